// The frame window of the document, the application's main window: the
// toolbar's place at the top, the info bar's at the bottom, and a splitter
// with the graphics pane and the stereogram pane. It keeps the window-state
// record in step with them and stores the values of the Change messages.
#pragma once
#include <QPointer>

#include <memory>

#include "diffraction/LiveLink.h"
#include "diffraction/ZeltaDoc.h"
#include "diffraction/ZeltaMainFrame.h"
#include "toolkit/CmdUI.h"

class CCrystal;
class CGraphicsPane;
class CImagingPane;
class CPlotSettings;
class CZeltaDoc;
class ST_SplitterWnd;
class CInfoBar;
class CZeltaToolbar;
class CStereogramPane;

class CDiffractWnd : public CZeltaMainFrame, public IQVCmdUIHandler, public CDiffractLink {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kMinWidth = 400;
    static constexpr int kMinHeight = 300;
    static constexpr int kMinGraphicsPane = 150;
    // The stereogram pane's minimum until the pane itself says.
    static constexpr int kStereoMinSize = 100;
    static constexpr std::uint32_t kToolsGroup = 2818;

    // The frame of a document; without one it makes its own. It owns it.
    explicit CDiffractWnd(std::unique_ptr<CZeltaDoc> doc = nullptr, QWidget* parent = nullptr);
    ~CDiffractWnd() override;

    // Places and creates the window and its panes (not shown yet).
    bool CreateFrame();
    // The frame rectangle before creation: "MainFrameRect", 800 x 600 centred
    // on the screen when empty, kept on its screen, at least 400 x 300.
    static QRect InitialRect(const QRect& stored, const QRect& workArea);

    CZeltaDoc* GetDocument() const { return doc_.get(); }
    // Null while the document or the frame is closing.
    CPlotSettings* GetPlotSettings() const;
    CCrystal* GetCrystal() const;
    CGraphicsPane* GetGraphicsPane() const { return graphicsPane_; }
    CImagingPane* GetImagingPane() const;
    ST_SplitterWnd* GetSplitter() const { return splitter_; }
    CStereogramPane* GetStereoPane() const { return stereoPane_; }
    QWidget* GetInfoBarPlace() const { return infoBar_; }
    CInfoBar* GetInfoBar() const;
    CZeltaToolbar* GetDiffractionToolbar() const;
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
    // The status subtitle goes on to the imaging pane's banner.
    void OnStatusSetSubtitle(bool redraw, const QString& text) override;
    // After a recompute: when the user declined the list asked for, the
    // banner says so and what is shown instead; a later recompute that was
    // not declined takes that line away.
    void ShowListDeclined(bool declined);
    // The smallest size the user may give the frame.
    QSize MinTrackSize() const;

    // The toolbar's active mouse tool (its "Tools" group) and what moving,
    // turning and zooming act on (its "Selection" group: 'simu', 'pict' or
    // 'both'); 'null' when there is none.
    std::uint32_t GetCurrentTool() const;
    std::uint32_t GetCurrentTarget() const;
    // The picture is the target: 'both', or 'pict' while a picture is shown.
    bool IsPictureTarget() const;
    // The simulation is the target: crystal data, and 'simu' or 'both'.
    bool IsSimulationTarget() const;
    // The mouse tool of a frame made without a toolbar.
    std::uint32_t currentTool = 0x6E756C6Cu; // 'null'

    // The command route, for a command (`update` null) or its update: the
    // active pane, the other pane (none while the stereogram is hidden), the
    // toolbar, the frame's own commands, then the application. True when one
    // of them took it.
    bool OnCmdMsg(unsigned id, CQVCmdUI* update);
    bool OnUpdateCommandUI(CQVCmdUI& ui) override { return OnCmdMsg(ui.m_nID, &ui); }
    // A menu item, key or posted command: runs it unless its update disables
    // it; false when it is disabled or nothing took it.
    bool ExecuteCommand(unsigned id);
    // The frame's own commands and their states.
    bool OnMenuCommand(unsigned id);
    bool OnUpdateMenuCommand(CQVCmdUI& ui);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool GetLinkOrientation(std::array<float, 9>& u) const override;
    bool SetLinkOrientation(const std::array<float, 9>& u) override;
    bool AcceptsOrientation(const std::array<float, 9>& u) override;
    void OnLinkPartnerLost(std::uint32_t window) override;
    void TellLinkLost(int waits);
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A key no pane took (the stereogram's focus after a drag there): the
    // keys of the selected tool's menu still act on it.
    void keyPressEvent(QKeyEvent* event) override;
    void OnFirstPaint() override;

private:
    bool OnCreateClient();
    void OnSizeChanged();
    // The Change messages' common tail.
    void ChangeTail(int layers, int flags);
    bool OnChangeMessage(unsigned message, QVWParam wParam, QVLParam lParam);

    std::unique_ptr<CZeltaDoc> doc_;
    ST_SplitterWnd* splitter_ = nullptr;
    CGraphicsPane* graphicsPane_ = nullptr;
    CStereogramPane* stereoPane_ = nullptr;
    QWidget* infoBar_ = nullptr;
    QPointer<QWidget> activeView_; // the pane that last had the focus
    int stereoMode_ = -1;
    bool stereoSideBySide_ = true;
    bool firstPaintPending_ = true;
    bool inPaint_ = false;
    bool inLayout_ = false;
    // A "linked window lost" alert is waiting or open.
    bool linkLostAlert_ = false;
    // The banner line of a declined list, while it is shown.
    QString declinedLine_;
};

// The engine's forms that take the window: the crystal of its graphics pane
// with its document's plot settings.
bool UpdateDiffraction(CDiffractWnd* window);
bool RecomputeDiffraction(CDiffractWnd* window);
