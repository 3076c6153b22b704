// The right-hand pane of the diffraction frame: the stereographic projection
// of the document's poles and their traces for the crystal's orientation,
// with a stereonet turned by three buttons, rotation of the crystal by drag
// and wheel, and an editor for the pole list.
#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QPicture>
#include <QPointF>
#include <QWidget>

#include <memory>

#include "platform/MessageEvent.h"
#include "tools/StereoPoles.h"
#include "tools/StereoProjection.h"

class IStereogramHost;
class QCheckBox;
class QMenu;
class QPainter;
class QPushButton;
class CAlphaButton;
class QRadioButton;
class CColorButton;
template <class T>
class CQVEdit;

class CStereogramPane : public CQVReceiver<QWidget> {
public:
    // Control ids.
    enum : int {
        kIdAction = 2200,
        kIdDelete = 2202,
        kIdLabel = 2204,
        kIdPole = 2205,
        kIdSymmetry = 2206,
        kIdTrace = 2207,
        kIdColor = 2208,
        kIdH = 2209,
        kIdK = 2210,
        kIdL = 2212,
        kIdPicker = 2213,
        kIdHide = 2215,
        kIdDrawing = 2216,
        kIdReset = 2217,
        kIdCCW = 2218,
        kIdCW = 2219,
        kIdShow = 2220,
        kIdPlane = 2221,
        kIdDirection = 2223
    };
    // Art of the turn buttons and the Action button.
    enum : int { kImageAction = 2002, kImageCCW = 3200, kImageCW = 3201 };
    static constexpr int kQuickClickMs = 250;

    explicit CStereogramPane(IStereogramHost* host, QWidget* parent = nullptr);
    // The pane keeps the host.
    explicit CStereogramPane(std::unique_ptr<IStereogramHost> host, QWidget* parent = nullptr);
    ~CStereogramPane() override;

    // The square plotting area and the title band for a rectangle (the
    // drawing area's when null).
    void GetLayout(const QPainter* painter, const QRectF* rect, QRectF& square, QRectF& title) const;
    // Draws the stereogram into `rect`.
    void Draw(QPainter* painter, const QRectF& rect, bool withTitle, bool useBuffer);
    // Pixel (1): the plotting square of the off-screen image, null before the
    // first screen drawing. Vector (2): a fresh recording.
    QImage RenderPixels() const;
    QPicture RenderVector();

    // The primitive of the last drawing.
    const StereoPrimitive& Primitive() const { return primitive_; }
    QRect DrawingRect() const;

    // Commands of the Action menu and its item states.
    bool OnCommand(unsigned id);
    bool IsCommandEnabled(unsigned id) const;
    bool IsCommandChecked(unsigned id) const;

    // Stereonet buttons and the pole editor's buttons.
    void OnStereonetTurn(int direction);
    void OnStereonetReset();
    void OnPoleEdit(PoleEdit op);
    // Edited pole from the index fields, type radios and check boxes.
    StereoPole ReadPoleControls() const;
    void SetEditedPole(int h, int k, int l, bool isDirection);
    void SetPoleControls(const StereoPole& pole);
    void UpdateControls();
    // The picker menu's texts (rebuilt by UpdateControls).
    QMenu* PickerMenu() const { return pickerMenu_; }
    void ChoosePickerItem(int index);

    // Turns the crystal and tells the windows (a drag and the wheel alike).
    void RotateCrystal(float dx, float dy, float dz);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

    // The editing block's width and the height that keeps every control and
    // a drawing area of about 110 pixels.
    QSize minimumSizeHint() const override;
    // The cursor id for a point of the pane: 2100 while dragging, 2101 over
    // the drawing area, 2105 (the arrow) elsewhere.
    std::uint32_t CursorIdAt(const QPointF& point) const;

    // Display flags and colours: read from the preferences, then exchanged
    // with the document's window state by the frame.
    bool showStereonet = true;
    bool showSouthProjections = true;
    bool labelSouthProjections = true;
    bool plotVectors = true;
    bool plotTraces = false;
    std::uint32_t paneColor = 0xFFFFFFFFu;
    std::uint32_t imageColor = 0xFF000000u;
    std::uint32_t xStarColor = 0xFFFF0000u;
    std::uint32_t yStarColor = 0xFF009900u;
    std::uint32_t zStarColor = 0xFF0000FFu;
    double stereonetAngle = 0.0; // radians
    int wheelAccumulator = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void BuildControls();
    void LayoutControls();
    void FillPoleMenu();
    void ApplyEdit(PoleEdit op, const StereoPole& pole);
    void DrawStereonet(QPainter* p);
    // The stereonet from a layer of the buffer's size, drawn again only when
    // what it depends on changes (it takes most of a repaint).
    void DrawStereonetLayer(QPainter* p, const QRectF& clip);
    void DrawPole(QPainter* p, const StereoPole& pole, const Vector3& v, bool showSouth, bool labelSouth);
    void DrawTrace(QPainter* p, const StereoPole& pole, const Vector3& v, bool showSouth);
    // Where a pole's label starts (its top-left corner), kept in the plotting
    // square.
    QPointF LabelPosition(QPainter* p, const QString& label, double px, double py) const;
    void DrawGreatCircle(QPainter* p, double phi, double psi, std::uint32_t colour, bool southHalf, bool dotted,
                         double width);
    void DrawSmallCircle(QPainter* p, double phi, double eps, double alpha, std::uint32_t colour, double width);
    bool HasData() const;
    // Height of the buttons and the editing block under the drawing area.
    int BelowDrawing() const;
    static constexpr int kDrawingMargin = 4;
    void UpdateCursor(const QPointF& point);
    StereoPoleList* Poles() const;

    std::unique_ptr<IStereogramHost> ownedHost_;
    IStereogramHost* host_;
    QImage buffer_;
    // What the stereonet layer was drawn with.
    struct StereonetKey {
        QRectF clip;
        double pixelRatio = 0.0, cx = 0.0, cy = 0.0, radius = 0.0, angle = 0.0, scale = 0.0, labelHeight = 0.0;
        std::uint32_t colour = 0;
        bool smooth = false;
        bool operator==(const StereonetKey&) const = default;
    };
    QImage stereonet_;
    StereonetKey stereonetKey_;
    QRectF lastSquare_;
    // The area a drawing keeps its pole labels in.
    QRectF labelArea_;
    StereoPrimitive primitive_;
    unsigned quickClicks_ = 0;
    QElapsedTimer lastClick_;
    bool dragging_ = false;
    QPointF previous_, current_;
    bool updating_ = true;
    int minPaneHeight_ = 0;
    std::uint32_t cursorId_ = 0;

    CAlphaButton* ccw_ = nullptr;
    CAlphaButton* cw_ = nullptr;
    QPushButton* reset_ = nullptr;
    CAlphaButton* action_ = nullptr;
    QMenu* actionMenu_ = nullptr;
    CAlphaButton* picker_ = nullptr;
    QMenu* pickerMenu_ = nullptr;
    CQVEdit<int>* edits_[3] = {};
    CColorButton* color_ = nullptr;
    QRadioButton* plane_ = nullptr;
    QRadioButton* direction_ = nullptr;
    QCheckBox* poleBox_ = nullptr;
    QCheckBox* traceBox_ = nullptr;
    QCheckBox* labelBox_ = nullptr;
    QCheckBox* symmetryBox_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* hide_ = nullptr;
    QPushButton* show_ = nullptr;
    QList<QWidget*> editBlock_;
};
