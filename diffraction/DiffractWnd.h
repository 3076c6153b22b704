// The frame window of the document, the application's main window: the
// toolbar's place at the top, the info bar's at the bottom, and a splitter
// with the graphics pane and the stereogram pane. It keeps the window-state
// record in step with them and stores the values of the Change messages.
#pragma once
#include <QPointer>

#include <memory>

#include "diffraction/ZeltaDoc.h"
#include "diffraction/ZeltaMainFrame.h"

class CCrystal;
class CGraphicsPane;
class CImagingPane;
class CPlotSettings;
class CZeltaDoc;
class ST_SplitterWnd;

class CDiffractWnd : public CZeltaMainFrame {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kMinWidth = 400;
    static constexpr int kMinHeight = 300;
    static constexpr int kMinGraphicsPane = 150;
    // The stereogram pane's minimum until the pane itself says.
    static constexpr int kStereoMinSize = 100;
    static constexpr int kInfoBarId = 35380;
    static constexpr unsigned kCmdShowStereogram = 33770;
    static constexpr unsigned kCmdKeepOnScreen = 33769;
    static constexpr unsigned kCmdFileClose = 57602;
    static constexpr std::uint32_t kToolsGroup = 2818;

    // The frame of a document; without one it makes its own. It owns it.
    explicit CDiffractWnd(std::unique_ptr<CZeltaDoc> doc = nullptr, QWidget* parent = nullptr);
    ~CDiffractWnd() override;

    // Places and creates the window and its panes (not shown yet).
    bool CreateFrame();
    // The frame rectangle before creation: "MainFrameRect", 800 x 600 when
    // empty, kept on its screen, at least 400 x 300.
    static QRect InitialRect(const QRect& stored, const QRect& workArea);

    CZeltaDoc* GetDocument() const { return doc_.get(); }
    // Null while the document or the frame is closing.
    CPlotSettings* GetPlotSettings() const;
    CCrystal* GetCrystal() const;
    CGraphicsPane* GetGraphicsPane() const { return graphicsPane_; }
    CImagingPane* GetImagingPane() const;
    ST_SplitterWnd* GetSplitter() const { return splitter_; }
    QWidget* GetStereoPane() const { return stereoPane_; }
    QWidget* GetInfoBarPlace() const { return infoBar_; }
    // The application's main window, when it is a diffraction frame.
    static CDiffractWnd* GetMainDiffractWnd();

    QString BuildTitle() const;
    void UpdateTitle();
    bool HasCrystalData() const;
    bool HasBackgroundPicture() const;
    bool IsEmptyWindow() const;
    bool HasDocumentData() const override { return !IsEmptyWindow(); }
    bool HasDocument() const override { return doc_ != nullptr; }

    // Marks modified, recomputes when asked, stales the layers in the mask,
    // redraws (2: at once), then the title and "DocWndModified".
    void UpdateDisplay(int layerMask, int redraw, int recompute, int markModified);
    void Refresh();

    void GetWindowState(CWindowState& out) const override;
    const CPlotSettings* GetDocumentPlotSettings() const override { return GetPlotSettings(); }
    void SetWindowState(const CWindowState& state);
    void ResetViewFromPreferences();
    void LayoutSplitter();
    void ToggleStereogram();
    // The splitter says, also while it hides or shows the pane.
    bool IsStereogramShown() const;
    void SaveWindowPlacement() override;
    void SetActiveDocumentModified() override;
    // The smallest size the user may give the frame.
    QSize MinTrackSize() const;

    // The stereogram pane's display flags and axis colours, kept here until
    // the pane holds them.
    struct StereoFlags {
        bool stereonet = true, southProjections = true, labelSouth = true, vectors = true, traces = false;
        std::uint32_t xColor = 0xFFFF0000u, yColor = 0xFF009900u, zColor = 0xFF0000FFu;
    };
    StereoFlags stereoFlags;
    // The current mouse tool until the diffraction toolbar keeps it.
    std::uint32_t currentTool = 0x6E756C6Cu; // 'null'

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void OnFirstPaint() override;

private:
    bool OnCreateClient();
    void OnSizeChanged();
    // The Change messages' common tail.
    void ChangeTail(int layers, int flags);
    bool OnChangeMessage(unsigned message, QVWParam wParam, QVLParam lParam);
    void OnMenuCommand(unsigned id);

    std::unique_ptr<CZeltaDoc> doc_;
    ST_SplitterWnd* splitter_ = nullptr;
    CGraphicsPane* graphicsPane_ = nullptr;
    QWidget* stereoPane_ = nullptr;
    QWidget* infoBar_ = nullptr;
    int stereoMode_ = -1;
    bool stereoSideBySide_ = true;
    bool firstPaintPending_ = true;
    bool inPaint_ = false;
    bool inLayout_ = false;
};

// The engine's forms that take the window: the crystal of its graphics pane
// with its document's plot settings.
bool UpdateDiffraction(CDiffractWnd* window);
bool RecomputeDiffraction(CDiffractWnd* window);
