/*
 * Draws a stereographic projection of the shown crystal's poles and traces over an optional
 * stereonet, and hosts the controls that edit the pole list, export the picture and turn the
 * crystal. The pole list and the crystal belong to the host and are fetched anew for each use, so
 * the pane keeps only view settings, input state and cached images. Draw lays out the square, sets
 * primitive_ and labelArea_, and only then calls the drawing methods that read them. On screen it
 * goes through buffer_, which RenderPixels later copies, while RenderVector runs the same path
 * straight into a recording. Edits and menu commands change the host's list, tell the host if the
 * list differs afterwards, then repaint and refresh the controls.
 */
#include "tools/StereogramPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "graphics/DrawingValues.h"
#include "graphics/ImageFiles.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics/TextEngine.h"
#include "graphics/CursorCache.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/ControlId.h"
#include "toolkit/ExportFile.h"
#include "toolkit/QVEdit.h"
#include "toolkit/QVFileDialog.h"
#include "tools/StereogramErrors.h"
#include "tools/StereogramHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CColor;
using QVGraphics::CopyImageToClipboard;
using QVGraphics::CQVPoint;
using QVGraphics::DrawScale;
using QVGraphics::DrawTextSingleLine;
using QVGraphics::EncodeImageForFile;
using QVGraphics::LabelHaloColor;
using QVGraphics::MeasureFormattedText;
using QVGraphics::PointsToPixels;
using QVGraphics::SaveImageToGlobal;
using QVGraphics::SmoothingForOutput;
using QVGraphics::ToQColor;

namespace {

// Splits the poles into two drawing passes in Draw. The small negative limit puts a pole on the
// primitive whose z is 0, or slightly negative through rounding, in the later pass with the
// northern poles.
constexpr double kSouthZ = -0.00001;
const QString kArial = QStringLiteral("Arial");

// Height in pixels of a length in points at the painter's resolution; the vertical component is
// the one used, as the callers size text lines and gaps with it.
double PointsPx(const QPainter* p, float points) { return PointsToPixels(p, CQVPoint(points, points)).fy; }

// Stroke width of n units at the current output resolution.
double Units(double n) { return n * DrawScale(); }

// Flat caps end a line exactly at its last point, so arcs and diameters do not stick out beyond
// their end points by half a pen width.
QPen MakePen(std::uint32_t colour, double width)
{
    QPen pen(ToQColor(CColor(colour)), width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPolygonF ToPolygon(const std::vector<StereoPoint>& pts)
{
    QPolygonF poly;
    poly.reserve(static_cast<int>(pts.size()));
    for (const StereoPoint& s : pts) poly << QPointF(s.x, s.y);
    return poly;
}

} // namespace

// Keeps a bare pointer to the host, which must outlive the pane unless the other constructor takes
// ownership. A null host is allowed: HasData and Poles test for it.
CStereogramPane::CStereogramPane(IStereogramHost* host, QWidget* parent) : CQVReceiver<QWidget>(parent), host_(host)
{
    setObjectName(QStringLiteral("Zephyrolancia-CStereogramPane"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    // Without a preferences object the view settings stay at their initial member values.
    if (auto prefs = CPreferences::Get()) {
        showStereonet = prefs->ShowStereonet.Get();
        showSouthProjections = prefs->ShowSouthProjections.Get();
        labelSouthProjections = prefs->LabelSouthProjections.Get();
        plotVectors = prefs->PlotReciprocalLatticeVectors.Get();
        plotTraces = prefs->PlotReciprocalLatticeTraces.Get();
        paneColor = prefs->StereoPaneColor.Get().argb;
        imageColor = prefs->StereoImageColor.Get().argb;
        xStarColor = prefs->XStarColor.Get().argb;
        yStarColor = prefs->YStarColor.Get().argb;
        zStarColor = prefs->ZStarColor.Get().argb;
    }
    // Has to come before the height calculation, since BelowDrawing asks the finished buttons and
    // the frame for their size hints.
    BuildControls();
    // Everything below the drawing area, its top margin and a drawing area of
    // 110 pixels with its frame: what the pane needs to stay usable.
    minPaneHeight_ = kDrawingMargin + BelowDrawing() + 112;
    // LayoutControls and UpdateControls return at once while this flag is set, so it must be
    // cleared before the calls below or they would do nothing.
    updating_ = false;
    setMouseTracking(true);
    LayoutControls();
    // The index fields need their values before UpdateControls, which reads them to decide whether
    // Delete is enabled.
    SetEditedPole(0, 0, 1, false);
    UpdateControls();
}

// The delegated constructor works with the bare pointer while the parameter still owns the host.
// Ownership moves to the member afterwards; host_ keeps pointing at the same object, so it needs
// no change.
CStereogramPane::CStereogramPane(std::unique_ptr<IStereogramHost> host, QWidget* parent)
    : CStereogramPane(host.get(), parent)
{
    ownedHost_ = std::move(host);
}

CStereogramPane::~CStereogramPane() = default;

// Creates the widgets with the pane, the frame or a button as parent, so Qt deletes them with it.
// Handlers are connected here too, but enabling is left to UpdateControls.
void CStereogramPane::BuildControls()
{
    // Tooltip strings are numbered in parallel with the control ids: control 2205 takes string
    // 10700 + 5 = 10705. A new control that uses this helper needs a string at the matching
    // number.
    auto tip = [](int id) { return Res(10700u + static_cast<std::uint32_t>(id - 2200)); };
    // The stereonet's turn buttons and the Action button: image buttons with
    // their caption beside the art.
    auto imageButton = [this, &tip](int id, int imageId, const QString& text) {
        auto* b = new CAlphaButton(CAlphaButton::Push, imageId, -1, 0, CAlphaButton::Themed, CAlphaButton::TextRight,
                                   this);
        b->SetControlId(id);
        b->setText(text);
        b->setToolTip(tip(id));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    ccw_ = imageButton(kIdCCW, kImageCCW, QStringLiteral("CCW"));
    cw_ = imageButton(kIdCW, kImageCW, QStringLiteral("CW"));
    action_ = imageButton(kIdAction, kImageAction, QStringLiteral("Action"));
    reset_ = new QPushButton(Res(2709), this);
    QVSetControlId(reset_, kIdReset);
    reset_->setToolTip(tip(kIdReset));
    reset_->setFocusPolicy(Qt::NoFocus);
    // The pane's cursor follows the drawing area; its controls keep the arrow.
    for (QWidget* w : std::initializer_list<QWidget*>{ccw_, cw_, action_, reset_}) w->setCursor(Qt::ArrowCursor);
    // A positive step turns the net counterclockwise on screen, because the drawing code subtracts
    // the sine from y, which grows downwards.
    connect(ccw_, &QAbstractButton::clicked, this, [this] { OnStereonetTurn(1); });
    connect(cw_, &QAbstractButton::clicked, this, [this] { OnStereonetTurn(-1); });
    connect(reset_, &QPushButton::clicked, this, [this] { OnStereonetReset(); });

    actionMenu_ = new QMenu(this);
    struct Item {
        unsigned id;
        const char* text;
        bool checkable;
    };
    // The order here is the menu's order. A null text marks a separator, and its id of 0 is not
    // used.
    static const Item items[] = {
        {Cmd::kStereoStereonet, "Stereonet", true},
        {Cmd::kStereoSouthProjections, "Show South Projections", true},
        {Cmd::kStereoSouthLabels, "Show South Labels", true},
        {0, nullptr, false},
        {Cmd::kStereoShowPoles, "Show All Poles", false},
        {Cmd::kStereoHidePoles, "Hide All Poles", false},
        {Cmd::kStereoDeleteAll, "Delete All Poles", false},
        {0, nullptr, false},
        {Cmd::kStereoShowTraces, "Show All Traces", false},
        {Cmd::kStereoHideTraces, "Hide All Traces", false},
        {0, nullptr, false},
        {Cmd::kStereoShowLabels, "Show All Labels", false},
        {Cmd::kStereoHideLabels, "Hide All Labels", false},
        {0, nullptr, false},
        {Cmd::kStereoCopy, "Copy Stereogram", false},
        {Cmd::kStereoExportPixel, "Export Pixel Graphics", false},
        {Cmd::kStereoExportVector, "Export Vector Graphics", false},
    };
    for (const Item& it : items) {
        if (!it.text) {
            actionMenu_->addSeparator();
            continue;
        }
        QAction* a = actionMenu_->addAction(QString::fromUtf8(it.text));
        // The command id travels with the action, so the handler that runs when the menu opens can
        // look up each item's state without a second table.
        a->setData(it.id);
        a->setCheckable(it.checkable);
        if (it.id == Cmd::kStereoCopy) a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+G")));
        // An item nothing takes says so, as the frame's command route does.
        connect(a, &QAction::triggered, this, [this, id = it.id] {
            if (!OnCommand(id)) CQVXUnimplemented(2, 0, __LINE__).Report();
        });
    }
    // Enabled and checked states are computed each time the menu opens. Code that changes a
    // setting or the pole list therefore does not have to update the menu itself.
    connect(actionMenu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : actionMenu_->actions()) {
            if (a->isSeparator()) continue;
            const unsigned id = a->data().toUInt();
            a->setEnabled(IsCommandEnabled(id));
            if (a->isCheckable()) a->setChecked(IsCommandChecked(id));
        }
    });
    action_->AttachDropDownMenu(actionMenu_, this, true, 0);
    action_->SetMenuMode(CAlphaButton::DropDownArrow);

    auto* frame = new QGroupBox(this);
    // BelowDrawing, minimumSizeHint and LayoutControls find the frame by this id, so a change here
    // has to be made there as well.
    QVSetControlId(frame, 2214);
    frame->setCursor(Qt::ArrowCursor);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    auto* editLabel = new QLabel(Res(2706), frame);
    grid->addWidget(editLabel, 0, 0);
    auto* indexRow = new QHBoxLayout();
    const int ids[3] = {kIdH, kIdK, kIdL};
    for (int i = 0; i < 3; ++i) {
        edits_[i] = new CQVEdit<int>(frame);
        QVSetControlId(edits_[i], ids[i]);
        edits_[i]->SetRange(-999, 999);
        edits_[i]->setToolTip(Res(10700u + static_cast<std::uint32_t>(ids[i] - 2200)));
        edits_[i]->setMaximumWidth(44);
        // Qt emits textEdited for typing only, not for text set by code. Once the typed indices
        // match a pole in the list, its stored flags and colour are loaded into the controls, so a
        // following Show starts from them rather than from what was left there.
        connect(edits_[i], &QLineEdit::textEdited, this, [this] {
            const int found = Poles() ? FindPole(*Poles(), ReadPoleControls()) : -1;
            if (found >= 0) SetPoleControls((*Poles())[static_cast<size_t>(found)]);
            UpdateControls();
        });
        indexRow->addWidget(edits_[i]);
    }
    picker_ = new CAlphaButton(frame);
    picker_->SetControlId(kIdPicker);
    picker_->SetImageMode(CAlphaButton::NoImage);
    picker_->setFixedSize(22, edits_[0]->sizeHint().height());
    picker_->setToolTip(Res(10713));
    picker_->setFocusPolicy(Qt::NoFocus);
    pickerMenu_ = new QMenu(picker_);
    picker_->AttachDropDownMenu(pickerMenu_, this, false, 0);
    picker_->SetMenuMode(CAlphaButton::DropDownArrow);
    indexRow->addWidget(picker_);
    grid->addLayout(indexRow, 0, 1, 1, 3);

    color_ = new CColorButton(frame);
    QVSetControlId(color_, kIdColor);
    color_->setToolTip(Res(10708));
    color_->SetColor(CColor(0xFF0000FFu));
    grid->addWidget(new QLabel(Res(2712), frame), 1, 0);
    plane_ = new QRadioButton(Res(2711), frame);
    direction_ = new QRadioButton(Res(2713), frame);
    QVSetControlId(plane_, kIdPlane);
    QVSetControlId(direction_, kIdDirection);
    plane_->setToolTip(Res(10723));
    direction_->setToolTip(Res(10721));
    plane_->setChecked(true);
    grid->addWidget(plane_, 1, 1);
    grid->addWidget(direction_, 1, 2);
    grid->addWidget(color_, 1, 3);
    // Switching between plane and direction can make the same indices match another entry. Only
    // that entry's colour is taken over here; the three check boxes keep their state, unlike after
    // typing an index.
    for (QRadioButton* r : {plane_, direction_})
        connect(r, &QRadioButton::clicked, this, [this] {
            const int found = Poles() ? FindPole(*Poles(), ReadPoleControls()) : -1;
            if (found >= 0) color_->SetColor(CColor((*Poles())[static_cast<size_t>(found)].color));
            UpdateControls();
        });

    grid->addWidget(new QLabel(Res(2701), frame), 2, 0);
    poleBox_ = new QCheckBox(Res(2703), frame);
    traceBox_ = new QCheckBox(Res(2705), frame);
    labelBox_ = new QCheckBox(Res(2702), frame);
    symmetryBox_ = new QCheckBox(Res(2704), frame);
    const std::pair<QCheckBox*, int> boxes[] = {
        {poleBox_, kIdPole}, {traceBox_, kIdTrace}, {labelBox_, kIdLabel}, {symmetryBox_, kIdSymmetry}};
    for (auto [box, id] : boxes) {
        QVSetControlId(box, id);
        box->setToolTip(Res(10700u + static_cast<std::uint32_t>(id - 2200)));
        // Pole, trace and label start on and symmetry starts off, so a first edit applies to the
        // one entered pole and not to its symmetry equivalents.
        box->setChecked(id != kIdSymmetry);
        connect(box, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    }
    grid->addWidget(poleBox_, 2, 1);
    grid->addWidget(traceBox_, 2, 2);
    grid->addWidget(labelBox_, 2, 3);
    grid->addWidget(symmetryBox_, 3, 1, 1, 3);
    auto* buttons = new QHBoxLayout();
    delete_ = new QPushButton(Res(2700), frame);
    hide_ = new QPushButton(Res(2707), frame);
    show_ = new QPushButton(Res(2710), frame);
    const std::pair<QPushButton*, int> pushes[] = {{delete_, kIdDelete}, {hide_, kIdHide}, {show_, kIdShow}};
    for (auto [b, id] : pushes) {
        QVSetControlId(b, id);
        b->setToolTip(Res(10700u + static_cast<std::uint32_t>(id - 2200)));
        buttons->addWidget(b);
    }
    connect(delete_, &QPushButton::clicked, this, [this] { OnPoleEdit(PoleEdit::kDelete); });
    connect(hide_, &QPushButton::clicked, this, [this] { OnPoleEdit(PoleEdit::kHide); });
    connect(show_, &QPushButton::clicked, this, [this] { OnPoleEdit(PoleEdit::kShow); });
    grid->addLayout(buttons, 4, 0, 1, 4);
    // These are enabled and disabled together in UpdateControls. The picker and the three push
    // buttons are left out because they are set there one by one.
    editBlock_ = {frame,  editLabel,  edits_[0], edits_[1], edits_[2], color_,
                  plane_, direction_, poleBox_,  traceBox_, labelBox_, symmetryBox_};
}

// Works from size hints, so it is valid before the controls have been placed. The 16 pixels cover
// the steps of 5 that LayoutControls puts before the button row and before the frame, plus a
// little room at the bottom.
int CStereogramPane::BelowDrawing() const
{
    const QWidget* frame = QVFindControl(this, 2214);
    return ccw_->sizeHint().height() + (frame ? frame->sizeHint().height() : 0) + 16;
}

// The one source for the drawing area: painting, button layout, hit tests and the drag scale all
// call it. Neither side goes below 110, so a very small pane gets a rectangle that runs past its
// edge rather than an empty or negative one.
QRect CStereogramPane::DrawingRect() const
{
    const int w = std::max(width() - 2 * kDrawingMargin, 110);
    const int h = std::max(height() - 2 * kDrawingMargin - BelowDrawing(), 110);
    return QRect(kDrawingMargin, kDrawingMargin, w, h);
}

QSize CStereogramPane::minimumSizeHint() const
{
    // The editing block at the least width that shows its texts whole, with
    // the drawing area's margins beside it.
    const QWidget* frame = QVFindControl(this, 2214);
    const int w = frame ? frame->minimumSizeHint().width() + 2 * kDrawingMargin : 0;
    return {w, minPaneHeight_};
}

void CStereogramPane::LayoutControls()
{
    if (updating_) return;
    const QRect d = DrawingRect();
    int y = d.bottom() + 5;
    const int bh = ccw_->sizeHint().height();
    // The four buttons share the drawing area's width by their natural
    // widths; a narrow pane squeezes them alike rather than cutting one.
    const QAbstractButton* row[] = {ccw_, cw_, reset_, action_};
    int natural = 0;
    for (const QAbstractButton* b : row) natural += b->sizeHint().width();
    // Three gaps of 3 pixels separate the four buttons, hence 9.
    const int room = d.width() - 9;
    int x = d.left();
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        QAbstractButton* b = const_cast<QAbstractButton*>(row[i]);
        const int hint = b->sizeHint().width();
        // Integer division rounds each share down, and the last button takes what is left so that
        // the row ends flush with the drawing area. With room 200 and hints 50, 50, 70 and 85 (255
        // in all) the first three get 39, 39 and 54, and the last gets 200 - 132 = 68.
        int w = natural > 0 ? hint * room / natural : room / 4;
        if (i == 3) w = room - used;
        b->setGeometry(x, y, std::max(w, 20), bh);
        x += w + 3;
        used += w;
    }
    y += bh + 5;
    if (QWidget* frame = QVFindControl(this, 2214)) {
        const QSize s = frame->sizeHint();
        // The frame is centred under the drawing and never made wider than it, so in a narrow pane
        // its contents are squeezed.
        const int w = std::min(s.width(), d.width());
        frame->setGeometry(d.left() + (d.width() - w) / 2, y, w, s.height());
    }
}

void CStereogramPane::resizeEvent(QResizeEvent*)
{
    LayoutControls();
    UpdateControls();
}

// True only with a host that has reflexions and a crystal; code guarded by it may dereference
// host_ and the crystal pointer.
bool CStereogramPane::HasData() const { return host_ && host_->StereoHasReflexions() && host_->GetStereoCrystal(); }

// Points into the host's own plot settings, so writing through it edits the live list. Null
// without a host or settings, and callers have to test for that.
StereoPoleList* CStereogramPane::Poles() const
{
    CPlotSettings* ps = host_ ? host_->GetStereoPlotSettings() : nullptr;
    return ps ? &ps->poles : nullptr;
}

// ---- Drawing -------------------------------------------------------------

void CStereogramPane::GetLayout(const QPainter* painter, const QRectF* rect, QRectF& square, QRectF& title) const
{
    // A null rect stands for the pane's drawing area. The title strip on top is two 8 point lines
    // high, and the square is the largest that fits below it, centred both ways. If the strip is
    // 20 pixels in a 300 by 340 area, 320 remain in height, the side is 300, and the square starts
    // 20 + 10 = 30 pixels down.
    const QRectF r = rect ? *rect : QRectF(DrawingRect());
    const double t = 2.0 * PointsPx(painter, 8.0f);
    const double top = r.top() + t;
    const double h = std::round(r.height() - t);
    const double s = std::max(0.0, std::min(h, r.width()));
    square = QRectF(r.left() + (r.width() - s) / 2.0, top + (h - s) / 2.0, s, s);
    title = QRectF(r.left(), r.top(), r.width(), t);
}

void CStereogramPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // While the controls are being built or the host is printing, only the window background is
    // painted.
    if (updating_ || (host_ && host_->StereoIsPrinting())) return;
    p.save();
    Draw(&p, QRectF(DrawingRect()), true, true);
    p.restore();
}

// Draws everything in back-to-front order. With useBuffer the picture is made in buffer_ and then
// copied to the target; without it the target receives the drawing commands themselves, which a
// vector recording needs.
void CStereogramPane::Draw(QPainter* target, const QRectF& rect, bool withTitle, bool useBuffer)
{
    QPainter bufferPainter;
    QPainter* p = target;
    QRectF r = rect;
    if (useBuffer) {
        const double dpr = target->device() ? target->device()->devicePixelRatioF() : 1.0;
        // The buffer is made half as large again as needed and replaced only when it is too small,
        // so a resize does not allocate at each step. For a 200 by 200 area at ratio 1 it is 300
        // by 300, which serves until a side exceeds 300.
        if (buffer_.isNull() || buffer_.width() < rect.width() * dpr || buffer_.height() < rect.height() * dpr) {
            buffer_ = QImage(QSize(static_cast<int>(std::ceil(rect.width() * 1.5 * dpr)),
                                   static_cast<int>(std::ceil(rect.height() * 1.5 * dpr))),
                             QImage::Format_ARGB32_Premultiplied);
            // Must be set before the painter begins, so that the painter works in logical pixels
            // and the layout below is the same at each screen scale.
            buffer_.setDevicePixelRatio(dpr);
        }
        // Removes the previous picture, and also the undefined contents of a newly allocated
        // image.
        buffer_.fill(Qt::transparent);
        bufferPainter.begin(&buffer_);
        p = &bufferPainter;
        // Inside the buffer the area starts at 0,0; its position in the pane is applied only by
        // the final copy.
        r = QRectF(0, 0, rect.width(), rect.height());
    }

    QRectF square, title;
    GetLayout(p, &r, square, title);
    // RenderPixels later cuts this square out of the buffer, and LabelPosition keeps labels inside
    // labelArea_. Both must be set before any pole is drawn.
    lastSquare_ = square;
    labelArea_ = square;
    p->save();
    // Without the title, as in the vector export, nothing outside the plotting square is filled or
    // drawn.
    p->setClipRect(withTitle ? r : square, Qt::IntersectClip);
    p->setRenderHint(QPainter::Antialiasing, SmoothingForOutput());
    p->fillRect(withTitle ? r : square, ToQColor(CColor(paneColor)));
    if (withTitle)
        DrawTextSingleLine(p, Res(2708), kArial, 8.0f, 0x40600, CColor(imageColor),
                           static_cast<float>(title.center().x()), static_cast<float>(title.center().y()), false);

    // The primitive: inscribed in the plotting square less 10 points a side,
    // then 2 pixels in.
    double d = square.width() - 2.0 * PointsPx(p, 10.0f);
    d = std::max(0.0, d);
    // Stops the diameter from going negative in a tiny square. With d = 200 the inset is 2 and the
    // radius 98; with d = 3 it is 1.5 and the radius 0, which switches off the net, the ring and
    // the poles below.
    const double shrink = d < 4.0 ? d / 2.0 : 2.0;
    d -= 2.0 * shrink;
    primitive_ = {square.center().x(), square.center().y(), d / 2.0};

    if (showStereonet && primitive_.radius > 0.0) {
        // The screen uses the cached layer. The vector export draws the net directly, so its lines
        // stay lines instead of becoming an embedded image.
        if (useBuffer) DrawStereonetLayer(p, withTitle ? r : square);
        else DrawStereonet(p);
    }
    const double penWidth = Units(1.5);
    p->setPen(MakePen(imageColor, penWidth));
    p->setBrush(Qt::NoBrush);
    // The ring is drawn half a pen width inside, so its outer edge lies on the primitive: with
    // radius 98 and a 1.5 pen the path has radius 97.25.
    const double rr = std::max(0.0, primitive_.radius - penWidth / 2.0);
    if (primitive_.radius > 0.0) p->drawEllipse(QPointF(primitive_.cx, primitive_.cy), rr, rr);

    const StereoPoleList* poles = Poles();
    if (HasData() && poles && primitive_.radius > 0.0) {
        const CCrystal& crystal = *host_->GetStereoCrystal();
        // Each pole's vector is computed once and shared by the three passes below, so v and the
        // pole list must keep the same indices.
        std::vector<Vector3> v;
        v.reserve(poles->size());
        for (const StereoPole& pole : *poles) v.push_back(StereoPoleVector(crystal, pole));
        // Traces come first, then southern poles, then the others, so that no trace crosses a
        // marker and northern poles lie on top of southern ones.
        for (size_t i = 0; i < poles->size(); ++i)
            if ((*poles)[i].showTrace) DrawTrace(p, (*poles)[i], v[i], showSouthProjections);
        if (showSouthProjections)
            for (size_t i = 0; i < poles->size(); ++i)
                if ((*poles)[i].showPole && v[i][2] <= kSouthZ)
                    DrawPole(p, (*poles)[i], v[i], true, labelSouthProjections);
        for (size_t i = 0; i < poles->size(); ++i)
            if ((*poles)[i].showPole && v[i][2] > kSouthZ)
                DrawPole(p, (*poles)[i], v[i], showSouthProjections, labelSouthProjections);
    }
    p->restore();

    if (useBuffer) {
        // The painter is closed before the image it was drawing on is read.
        bufferPainter.end();
        // The source rectangle is in the buffer's device pixels, hence the ratio. It picks only
        // the used top left part of the larger buffer.
        target->drawImage(
            rect.topLeft(), buffer_,
            QRectF(0, 0, rect.width() * buffer_.devicePixelRatio(), rect.height() * buffer_.devicePixelRatio()));
    }
}

// Keeps the net in an image of its own, so that turning the crystal repaints the poles without
// computing the net's many curves again.
void CStereogramPane::DrawStereonetLayer(QPainter* p, const QRectF& clip)
{
    // The key has to hold everything DrawStereonet's result depends on. If that method starts to
    // use another setting, it must be added here, or the old picture would stay on screen after a
    // change.
    const StereonetKey key{
        clip,        buffer_.devicePixelRatio(), primitive_.cx, primitive_.cy,       primitive_.radius, stereonetAngle,
        DrawScale(), PointsPx(p, 5.0f),          imageColor,    SmoothingForOutput()};
    if (stereonet_.size() != buffer_.size() || !(key == stereonetKey_)) {
        stereonet_ = QImage(buffer_.size(), QImage::Format_ARGB32_Premultiplied);
        stereonet_.setDevicePixelRatio(buffer_.devicePixelRatio());
        stereonet_.fill(Qt::transparent);
        QPainter layer(&stereonet_);
        layer.setClipRect(clip);
        layer.setRenderHint(QPainter::Antialiasing, key.smooth);
        DrawStereonet(&layer);
        stereonetKey_ = key;
    }
    // The layer has the buffer's size and pixel ratio, so drawing it at the origin lines it up
    // exactly.
    p->drawImage(QPointF(0.0, 0.0), stereonet_);
}

void CStereogramPane::DrawStereonet(QPainter* p)
{
    CColor net(imageColor);
    net.Lighten(0.6f);
    const StereoPrimitive& pr = primitive_;
    p->save();
    // Keeps the width of the net's lines inside the primitive. The clip is lifted by restore
    // before the labels, which lie outside the circle.
    QPainterPath clip;
    clip.addEllipse(QPointF(pr.cx, pr.cy), pr.radius, pr.radius);
    p->setClipPath(clip, Qt::IntersectClip);
    const double width = Units(1.5);
    const double step = 10.0 * kDegToRad;
    // Steps of 10 degrees from 0 to 80. The first is a straight diameter, and each of the other
    // eight also draws its mirror image, giving 17 lines; the one at 90 degrees would be the
    // primitive itself.
    for (int i = 0; i < 9; ++i) DrawGreatCircle(p, stereonetAngle, step * i, net.argb, true, false, width);
    // The quarter turn puts the small circles around the axis on which the great circles meet.
    // Their opening angles run from 10 to 170 degrees.
    for (int j = 1; j <= 17; ++j) DrawSmallCircle(p, stereonetAngle + kHalfPi, 0.0, step * j, net.argb, width);
    p->setPen(MakePen(net.argb, Units(1.0)));
    p->drawEllipse(QPointF(pr.cx, pr.cy), 2.0, 2.0);
    p->restore();

    const double h = PointsPx(p, 5.0f);
    // Labels sit on a ring 1.2 letter heights outside the primitive.
    const double q = pr.radius + 1.2 * h;
    auto label = [&](const QString& text, double x, double y) {
        DrawTextSingleLine(p, text, kArial, 5.0f, 0x40200, CColor(imageColor), static_cast<float>(x),
                           static_cast<float>(y), false);
    };
    for (int i = 0; i <= 9; ++i) {
        // When the radius is no more than six letter heights, only every third label is drawn,
        // namely 90, 60, 30 and 0, so that they do not run into each other.
        if (!(6.0 * h < pr.radius) && i % 3 != 0) continue;
        const QString text = QString::number(90 - 10 * i);
        // Each label is written at the angle and at the point opposite.
        auto both = [&](double theta) {
            label(text, pr.cx + q * std::cos(theta), pr.cy - q * std::sin(theta) - h / 2.0);
            label(text, pr.cx - q * std::cos(theta), pr.cy + q * std::sin(theta) - h / 2.0);
        };
        both(step * i + stereonetAngle);
        // Fills the other two quadrants. Steps 0 and 9 are left out because their mirrored
        // positions coincide with ones already labelled: 180 - 0 is opposite 0, and 180 - 90 is 90
        // again.
        if (i >= 1 && i <= 8) both(kPi - step * i + stereonetAngle);
    }
}

// Draws the label first and the marker over it. A direction gets a square and brackets, a plane a
// circle and bare indices. Southern poles need showSouth, and their labels need labelSouth as
// well.
void CStereogramPane::DrawPole(QPainter* p, const StereoPole& pole, const Vector3& v, bool showSouth, bool labelSouth)
{
    const StereoProjected pr = StereoProject(primitive_, v);
    if (pr.southern && !showSouth) return;
    const double px = pr.point.x, py = pr.point.y;
    if (pole.showLabel && (!pr.southern || labelSouth)) {
        const QString base = pole.isDirection ? QStringLiteral("[%1 %2 %3]").arg(pole.h).arg(pole.k).arg(pole.l)
                                              : QStringLiteral("%1 %2 %3").arg(pole.h).arg(pole.k).arg(pole.l);
        std::u16string text = base.toStdU16String();
        // Negative indices are written with a bar in crystallography, so "-1 2 0" becomes "¯1 2 0"
        // before the Miller formatting is applied.
        for (char16_t& c : text)
            if (c == u'-') c = u'\u00AF';
        CUtils::FormatMillerIndex(text);
        const QString label = QString::fromStdU16String(text);
        const QPointF at = LabelPosition(p, label, px, py);
        // The halo colour is shared state outside this class, so it is set to white for this label
        // only and then put back for other drawing code.
        const CColor halo = LabelHaloColor;
        LabelHaloColor = CColor(0xFFFFFFFFu);
        DrawTextSingleLine(p, label, kArial, 7.0f, 0x20040010, CColor(pole.color), static_cast<float>(at.x()),
                           static_cast<float>(at.y()), false);
        LabelHaloColor = halo;
    }
    const QRectF box(px - 3.0, py - 3.0, 6.0, 6.0);
    p->setPen(Qt::NoPen);
    p->setBrush(ToQColor(CColor(pole.color)));
    if (pole.isDirection) p->drawRect(box);
    else p->drawEllipse(box);
    // A southern pole is hollow: the white 4 pixel shape inside the 6 pixel marker leaves a rim of
    // 1 pixel in the pole's colour.
    if (pr.southern) {
        p->setBrush(Qt::white);
        const QRectF inner = box.adjusted(1, 1, -1, -1);
        if (pole.isDirection) p->drawRect(inner);
        else p->drawEllipse(inner);
    }
    p->setBrush(Qt::NoBrush);
}

QPointF CStereogramPane::LabelPosition(QPainter* p, const QString& label, double px, double py) const
{
    // Up and to the right of the pole; a label that would run past the
    // plotting square (poles on or near the primitive) goes to the other side
    // of its pole, so that the pane's edge and the exports never cut it.
    QSizeF size;
    // Font, size and flags must match those DrawPole passes when drawing the label, or the
    // measured size would not fit the drawn text.
    MeasureFormattedText(p, label, kArial, 0x20040010, size, false, nullptr, 7.0f);
    double x = px + 3.0, y = py - 3.0 - PointsPx(p, 7.0f);
    const QRectF& area = labelArea_;
    if (area.isEmpty()) return {x, y};
    // With the area ending at 200, a label 30 wide for a pole at 190 would reach from 193 to 223,
    // so it moves left and starts at 190 - 3 - 30 = 157.
    if (x + size.width() > area.right()) x = px - 3.0 - size.width();
    if (y < area.top()) y = py + 3.0;
    // std::clamp requires a lower bound that is not above the upper one. The max keeps this true
    // for a label wider than the area, which then starts at the left edge.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    return {x, y};
}

// Draws the great circle that belongs to a pole. For a southern pole it appears only with southern
// projections on, and then with the sign of psi reversed, which DrawGreatCircle turns into a half
// turn of phi.
void CStereogramPane::DrawTrace(QPainter* p, const StereoPole& pole, const Vector3& v, bool showSouth)
{
    const StereoProjected pr = StereoProject(primitive_, v);
    double psi = pr.psi;
    if (pr.southern) {
        if (!showSouth) return;
        psi = -psi;
    } else if (v[2] < 0.0f) {
        // A pole slightly below the plane that still does not count as southern is treated as
        // lying in it, so its trace is a plain diameter.
        psi = 0.0;
    }
    DrawGreatCircle(p, pr.phi, psi, pole.color, showSouth, true, Units(1.5));
}

void CStereogramPane::DrawGreatCircle(QPainter* p, double phi, double psi, std::uint32_t colour, bool southHalf,
                                      bool dotted, double width)
{
    // A negative psi is the same circle seen from the opposite side: phi 100 and psi -30 degrees
    // become phi -80 and psi 30. The cases below can then rely on psi not being negative.
    if (psi < 0.0) {
        psi = -psi;
        phi -= kPi;
    }
    QPen pen = MakePen(colour, width);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const StereoPrimitive& pr = primitive_;
    // Within half a degree of 90 the circle practically coincides with the primitive, so it is
    // drawn as the ring itself, with the same inset as in Draw.
    if (psi > 89.5 * kDegToRad) {
        const double rr = std::max(0.0, pr.radius - width / 2.0);
        p->drawEllipse(QPointF(pr.cx, pr.cy), rr, rr);
        return;
    }
    // Near 0 the arc flattens into a diameter, so a straight line between its two end points on
    // the primitive replaces the sampled curve.
    if (psi <= 0.5 * kDegToRad) {
        const StereoPoint a = StereoPlot(pr, phi + kHalfPi, 0.0), b = StereoPlot(pr, phi - kHalfPi, 0.0);
        p->drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
        return;
    }
    std::vector<StereoPoint> pts = StereoGreatCircleSamples(pr, phi, psi);
    p->drawPolyline(ToPolygon(pts));
    if (southHalf) {
        // The other half of the circle is the first one mirrored through the centre: with the
        // centre at 100, a point at x = 130 goes to 70. Traces get it dotted, while the stereonet
        // passes dotted as false and keeps it solid.
        for (StereoPoint& s : pts) s = {2.0 * pr.cx - s.x, 2.0 * pr.cy - s.y};
        if (dotted) pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        p->drawPolyline(ToPolygon(pts));
    }
}

void CStereogramPane::DrawSmallCircle(QPainter* p, double phi, double eps, double alpha, std::uint32_t colour,
                                      double width)
{
    p->setPen(MakePen(colour, width));
    p->setBrush(Qt::NoBrush);
    p->drawPolyline(ToPolygon(StereoSmallCircleSamples(primitive_, phi, eps, alpha)));
}

// Cuts the plotting square out of the last screen picture instead of drawing again, so the result
// matches what was last painted and leaves out the title. Returns a null image before the first
// paint, which callers must handle.
QImage CStereogramPane::RenderPixels() const
{
    if (buffer_.isNull() || lastSquare_.isEmpty()) return QImage();
    const double dpr = buffer_.devicePixelRatio();
    const QRect src(static_cast<int>(lastSquare_.x() * dpr), static_cast<int>(lastSquare_.y() * dpr),
                    static_cast<int>(lastSquare_.width() * dpr), static_cast<int>(lastSquare_.height() * dpr));
    QImage out = buffer_.copy(src);
    // The copy carries over the screen's pixel ratio. Resetting it makes a 300 pixel square on a
    // screen of ratio 2 a plain 600 by 600 image.
    out.setDevicePixelRatio(1.0);
    return out;
}

// Records a new drawing without title or buffer. The layout is computed with the same painter Draw
// will use, so that the translation moves exactly that square to the origin.
QPicture CStereogramPane::RenderVector()
{
    QPicture picture;
    QPainter p(&picture);
    const QRectF r(DrawingRect());
    QRectF square, title;
    GetLayout(&p, &r, square, title);
    p.translate(-square.topLeft());
    Draw(&p, r, false, false);
    p.end();
    // The frame is the plotting square at the size of the pixel copy: what
    // the recording measures of itself is clipped and offset by the
    // translation, and would cut the top of the drawing off.
    picture.setBoundingRect(QRect(0, 0, static_cast<int>(square.width()), static_cast<int>(square.height())));
    return picture;
}

// ---- Stereonet buttons -----------------------------------------------------

void CStereogramPane::OnStereonetTurn(int direction)
{
    // Clicks in quick succession are counted across both buttons. The count rises after each turn,
    // so the first 16 turn the net by 1 degree each and the 17th and later ones by 4, until a
    // pause longer than kQuickClickMs starts the count again.
    if (!lastClick_.isValid() || lastClick_.elapsed() > kQuickClickMs) quickClicks_ = 0;
    const double degrees = quickClicks_ > 15 ? 4.0 : 1.0;
    stereonetAngle += direction * degrees * kDegToRad;
    ++quickClicks_;
    lastClick_.start();
    update();
}

void CStereogramPane::OnStereonetReset()
{
    // Works as a toggle: an angle of exactly 0 goes to 90 degrees, any other angle back to 0. A
    // net turned away and back may miss 0 through rounding, and then the first press gives 0.
    stereonetAngle = stereonetAngle == 0.0 ? kHalfPi : 0.0;
    update();
}

// ---- Pole editor -------------------------------------------------------------

StereoPole CStereogramPane::ReadPoleControls() const
{
    // Collects the editor's state into a pole without touching the list. An empty or half typed
    // field such as a lone minus counts as 0, and numbers are held within -999 to 999.
    StereoPole pole;
    int* idx[3] = {&pole.h, &pole.k, &pole.l};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = edits_[i]->text().trimmed().toInt(&ok);
        *idx[i] = ok ? std::clamp(v, -999, 999) : 0;
    }
    pole.isDirection = direction_->isChecked();
    pole.showPole = poleBox_->isChecked();
    pole.showTrace = traceBox_->isChecked();
    pole.showLabel = labelBox_->isChecked();
    pole.color = color_->GetColor().argb;
    return pole;
}

// Sets indices and kind only; flags and colour are SetPoleControls' part. Checking a radio button
// from code does not emit clicked, so callers run UpdateControls themselves afterwards.
void CStereogramPane::SetEditedPole(int h, int k, int l, bool isDirection)
{
    const int v[3] = {h, k, l};
    for (int i = 0; i < 3; ++i) edits_[i]->SetValue(std::clamp(v[i], -999, 999), true);
    (isDirection ? direction_ : plane_)->setChecked(true);
}

void CStereogramPane::SetPoleControls(const StereoPole& pole)
{
    poleBox_->setChecked(pole.showPole);
    traceBox_->setChecked(pole.showTrace);
    labelBox_->setChecked(pole.showLabel);
    color_->SetColor(CColor(pole.color));
}

void CStereogramPane::ApplyEdit(PoleEdit op, const StereoPole& pole)
{
    StereoPoleList* poles = Poles();
    if (!poles) return;
    // Symmetry needs the crystal; without one the edit falls back to the single pole. A non-null
    // list already implies a host, so host_ needs no test here.
    if (symmetryBox_->isChecked() && host_->GetStereoCrystal())
        ApplyPoleEditWithSymmetry(*poles, pole, op, *host_->GetStereoCrystal());
    else ApplyPoleEdit(*poles, pole, op);
}

void CStereogramPane::OnPoleEdit(PoleEdit op)
{
    const StereoPole pole = ReadPoleControls();
    // The indices 0 0 0 define neither a plane nor a direction, so the edit is dropped.
    if (pole.h == 0 && pole.k == 0 && pole.l == 0) return;
    if (!HasData()) return;
    const StereoPoleList* poles = Poles();
    // poles points at the live list while before is a copy, so comparing them after the edit shows
    // whether anything changed. An edit without effect does not notify the host.
    const StereoPoleList before = poles ? *poles : StereoPoleList{};
    ApplyEdit(op, pole);
    if (poles && *poles != before) host_->StereoPolesChanged();
    update();
    UpdateControls();
}

// Rebuilds the picker from the current list. Clearing removes the old actions, so pointers to them
// must not be kept beyond a call.
void CStereogramPane::FillPoleMenu()
{
    pickerMenu_->clear();
    const StereoPoleList* poles = Poles();
    if (!poles) return;
    int omitted = 0;
    const std::vector<PickerItem> items = BuildPickerItems(*poles, &omitted);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separatorBefore) pickerMenu_->addSeparator();
        QAction* a = pickerMenu_->addAction(QString::fromStdString(items[i].text));
        // ChoosePickerItem finds the entry by this number. Separators and the closing note about
        // omitted poles carry none.
        a->setData(static_cast<int>(i));
        QFont f = a->font();
        f.setStyleHint(QFont::Monospace);
        // A fixed width font keeps the padding in the item texts aligned.
        f.setFamily(QStringLiteral("monospace"));
        a->setFont(f);
        connect(a, &QAction::triggered, this, [this, i] { ChoosePickerItem(static_cast<int>(i)); });
    }
    if (omitted > 0) {
        // The menu holds at most 101 poles; say so rather than stop silently.
        pickerMenu_->addSeparator();
        QAction* a = pickerMenu_->addAction(
            QString::fromStdU16String(CUtils::Format(LoadResString(kStringPickerCut), omitted)));
        a->setEnabled(false);
    }
}

void CStereogramPane::ChoosePickerItem(int index)
{
    const QList<QAction*> actions = pickerMenu_->actions();
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->data().isValid() || a->data().toInt() != index) continue;
        int h, k, l;
        bool isDirection;
        // Reads the indices back from the item's text rather than from a position in the pole
        // list, so the choice does not depend on the list's order. Text that cannot be parsed
        // leaves the editor as it was.
        if (!ParsePickerText(a->text().toStdString(), h, k, l, isDirection)) return;
        SetEditedPole(h, k, l, isDirection);
        if (const StereoPoleList* poles = Poles()) {
            // The indices have just been put into the fields, so ReadPoleControls describes the
            // chosen pole and the lookup finds its stored flags and colour.
            const int found = FindPole(*poles, ReadPoleControls());
            if (found >= 0) SetPoleControls((*poles)[static_cast<size_t>(found)]);
        }
        UpdateControls();
        // UpdateControls has rebuilt the menu by now and the copied action list is out of date, so
        // the loop must not go on.
        return;
    }
}

// Call this after any change to the data, the pole list, the editor or the stereonet setting; it
// derives every enabled state from the current values.
void CStereogramPane::UpdateControls()
{
    if (updating_) return;
    // Must run before the picker is enabled below, since that depends on whether the menu has
    // entries.
    FillPoleMenu();
    const bool d = HasData();
    ccw_->setEnabled(d && showStereonet);
    cw_->setEnabled(d && showStereonet);
    reset_->setEnabled(d && showStereonet);
    // Stays available without data because the menu also holds view settings; IsCommandEnabled
    // disables the items that need poles.
    action_->setEnabled(true);
    for (QWidget* w : editBlock_) w->setEnabled(d);
    picker_->setEnabled(d && !pickerMenu_->isEmpty());
    const StereoPoleList* poles = Poles();
    // Only a pole that is in the list can be deleted, so this depends on the indices and the kind
    // now shown in the editor.
    delete_->setEnabled(d && poles && FindPole(*poles, ReadPoleControls()) >= 0);
    hide_->setEnabled(d);
    show_->setEnabled(d);
}

// ---- Action menu -------------------------------------------------------------

bool CStereogramPane::IsCommandChecked(unsigned id) const
{
    switch (id) {
    case Cmd::kStereoStereonet: return showStereonet;
    case Cmd::kStereoSouthProjections: return showSouthProjections;
    case Cmd::kStereoSouthLabels: return labelSouthProjections;
    default: return false;
    }
}

bool CStereogramPane::IsCommandEnabled(unsigned id) const
{
    const StereoPoleList* poles = HasData() ? Poles() : nullptr;
    // False without data, and also for an empty list. With three poles of which one is hidden,
    // both "Show All Poles" and "Hide All Poles" are enabled, as each would change something.
    auto any = [&](auto pred) { return poles && std::any_of(poles->begin(), poles->end(), pred); };
    switch (id) {
    case Cmd::kStereoShowPoles: return any([](const StereoPole& p) { return !p.showPole; });
    case Cmd::kStereoHidePoles: return any([](const StereoPole& p) { return p.showPole; });
    case Cmd::kStereoShowTraces: return any([](const StereoPole& p) { return !p.showTrace; });
    case Cmd::kStereoHideTraces: return any([](const StereoPole& p) { return p.showTrace; });
    case Cmd::kStereoShowLabels: return any([](const StereoPole& p) { return !p.showLabel; });
    case Cmd::kStereoHideLabels: return any([](const StereoPole& p) { return p.showLabel; });
    case Cmd::kStereoDeleteAll: return poles && !poles->empty();
    default: return true;
    }
}

// Returns false only for an unknown id, which the caller reports. A command that failed or was
// cancelled still counts as taken and returns true.
bool CStereogramPane::OnCommand(unsigned id)
{
    StereoPoleList* poles = Poles();
    const StereoPoleList before = poles ? *poles : StereoPoleList{};
    // Takes the flag as a pointer to member, so one loop serves poles, traces and labels.
    auto setAll = [&](bool StereoPole::*field, bool value) {
        if (poles)
            for (StereoPole& p : *poles) p.*field = value;
    };
    try {
        switch (id) {
        case Cmd::kStereoStereonet: showStereonet = !showStereonet; break;
        case Cmd::kStereoSouthProjections: showSouthProjections = !showSouthProjections; break;
        case Cmd::kStereoSouthLabels: labelSouthProjections = !labelSouthProjections; break;
        case Cmd::kStereoShowPoles: setAll(&StereoPole::showPole, true); break;
        case Cmd::kStereoHidePoles: setAll(&StereoPole::showPole, false); break;
        case Cmd::kStereoShowTraces: setAll(&StereoPole::showTrace, true); break;
        case Cmd::kStereoHideTraces: setAll(&StereoPole::showTrace, false); break;
        case Cmd::kStereoShowLabels: setAll(&StereoPole::showLabel, true); break;
        case Cmd::kStereoHideLabels: setAll(&StereoPole::showLabel, false); break;
        case Cmd::kStereoDeleteAll: {
            if (!poles || poles->empty()) break;
            CQVXStereoDeleteAll question(3, 0, __LINE__);
            // The list is cleared only if the question is answered with yes; otherwise it equals
            // the copy and the host hears nothing.
            if (question.Report()) poles->clear();
            break;
        }
        case Cmd::kStereoCopy: {
            const QImage image = RenderPixels();
            if (image.isNull() || !CopyImageToClipboard(image, this)) ThrowCopyGraphicsFailed(__LINE__);
            break;
        }
        case Cmd::kStereoExportPixel:
        case Cmd::kStereoExportVector: {
            CQVFileDialog::ExportRequest request;
            request.nameSuffix = Res(2402);
            if (host_) request.documentTitle = host_->StereoDocumentTitle();
            int type = id == Cmd::kStereoExportPixel ? 49 : 45;
            QString path;
            // Cancelling the dialog leaves the switch before anything is rendered.
            if (!CQVFileDialog::DoExportDialog(this, request, type, path)) break;
            // As the pattern's exports: a name without an image format and a
            // file that cannot be written are said as such, and an earlier
            // file stays as it was.
            QByteArray bytes;
            if (id == Cmd::kStereoExportPixel) {
                const QImage image = RenderPixels();
                if (image.isNull()) ThrowCopyGraphicsFailed(__LINE__);
                // The picture is encoded completely in memory before the file is written, so an
                // encoding failure throws before the target is touched.
                bytes = EncodeImageForFile(image, path);
                if (bytes.isEmpty()) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, path.toStdU16String());
            } else {
                bytes = SaveImageToGlobal(RenderVector());
                if (bytes.isEmpty()) ThrowCopyGraphicsFailed(__LINE__);
            }
            WriteExportFile(path, bytes);
            break;
        }
        default: return false;
        }
    } catch (CQVException& e) {
        // Errors of copying and exporting end here as a message to the user. The repaint and
        // refresh below are skipped.
        e.Report();
        return true;
    }
    // The view toggles leave the list equal to its copy, so for them only this pane is repainted
    // and the host is not told of a pole change.
    if (poles && *poles != before && host_) host_->StereoPolesChanged();
    update();
    setFocus();
    UpdateControls();
    return true;
}

// ---- Crystal rotation --------------------------------------------------------

void CStereogramPane::RotateCrystal(float dx, float dy, float dz)
{
    // Without a crystal nothing is turned and no message goes out.
    CCrystal* crystal = host_ ? host_->GetStereoCrystal() : nullptr;
    if (!crystal) return;
    repaint();
    crystal->Rotate(dx, dy, dz);
    // A wheel step is announced as a drag is, so that the pattern, the link
    // and the rotation counter follow both.
    CQVMsgGeneral(QVMsgPlotMoved.sync, QVLParam(&crystal->rotationAngles), 0, false).Deliver();
}

void CStereogramPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && HasData() && DrawingRect().contains(event->position().toPoint()) &&
        !dragging_) {
        dragging_ = true;
        // Both points start at the press, so the first move measures only the distance covered
        // since then.
        previous_ = current_ = event->position();
        UpdateCursor(event->position());
    }
    QWidget::mousePressEvent(event);
}

std::uint32_t CStereogramPane::CursorIdAt(const QPointF& point) const
{
    // Tested first, so that the drag cursor stays while the pointer is pulled outside the drawing
    // area.
    if (dragging_) return 2100;
    if (DrawingRect().contains(point.toPoint())) return 2101;
    return QVGraphics::kCursorFirstSystem; // the arrow
}

// Runs on each mouse move and returns at once if the cursor is unchanged. The id is stored before
// loading, so a cursor that cannot be loaded is not tried again on each move; the default cursor
// is shown instead.
void CStereogramPane::UpdateCursor(const QPointF& point)
{
    const std::uint32_t id = CursorIdAt(point);
    if (id == cursorId_) return;
    cursorId_ = id;
    // Declared outside the condition because cursor may point to it until setCursor has copied it.
    QCursor loaded;
    const QCursor* cursor = QVGraphics::FindCachedCursor(id);
    if (!cursor && QVGraphics::LoadCursorByID(id, loaded)) cursor = &loaded;
    if (cursor) setCursor(*cursor);
    else unsetCursor();
}

void CStereogramPane::leaveEvent(QEvent* event)
{
    // Forgets the current cursor, so the first move after the pointer returns sets it again.
    // During a drag the id is kept, as the drag goes on outside the pane.
    if (!dragging_) cursorId_ = 0;
    QWidget::leaveEvent(event);
}

void CStereogramPane::mouseMoveEvent(QMouseEvent* event)
{
    // With mouse tracking on, moves also arrive with no button pressed. The points and the cursor
    // are updated for them too, but only a drag goes on to turn the crystal.
    previous_ = current_;
    current_ = event->position();
    UpdateCursor(current_);
    if (!dragging_ || current_ == previous_) return;
    const QRect d = DrawingRect();
    // The shorter side sets the scale. DrawingRect keeps it at 110 or more, so the divisions below
    // are never by zero.
    const double s = std::min(d.width(), d.height());
    const QPointF c = QRectF(d).center();
    if (event->modifiers() & Qt::ShiftModifier) {
        // With Shift held, the crystal turns about the third axis by the angle that the pointer
        // sweeps around the centre of the drawing area.
        const float a = CalcDragRotationAngle(static_cast<float>(previous_.x()), static_cast<float>(previous_.y()),
                                              static_cast<float>(current_.x()), static_cast<float>(current_.y()),
                                              static_cast<float>(c.x()), static_cast<float>(c.y()));
        RotateCrystal(0.0f, 0.0f, a);
    } else {
        const double dx = current_.x() - previous_.x(), dy = current_.y() - previous_.y();
        // A drag across the whole shorter side turns by 90 degrees: with 300 pixels, moving 10 to
        // the right gives 10 * 90 / 300 = 3 degrees. Horizontal movement drives the second angle
        // and vertical movement the first.
        RotateCrystal(static_cast<float>(dy * 90.0 / s), static_cast<float>(dx * 90.0 / s), 0.0f);
    }
}

void CStereogramPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        UpdateCursor(event->position());
    }
    QWidget::mouseReleaseEvent(event);
}

void CStereogramPane::wheelEvent(QWheelEvent* event)
{
    // Accepted even without data, so that the wheel does not scroll a parent widget while the
    // pointer is over the pane.
    event->accept();
    if (!HasData()) return;
    wheelAccumulator += event->angleDelta().y();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // One wheel notch is 120 units, but fine-grained devices send less. The remainder is kept:
    // three events of 50 add up to 150, which gives one step of 2 degrees and leaves 30 for the
    // next event.
    while (std::abs(wheelAccumulator) >= 120) {
        const float sign = wheelAccumulator > 0 ? 1.0f : -1.0f;
        if (mods & Qt::ShiftModifier) RotateCrystal(0.0f, 0.0f, 2.0f * sign);
        else if (mods & Qt::ControlModifier) RotateCrystal(0.0f, -2.0f * sign, 0.0f);
        else RotateCrystal(-2.0f * sign, 0.0f, 0.0f);
        wheelAccumulator -= wheelAccumulator > 0 ? 120 : -120;
        setFocus();
    }
}

// Returns 1 for the two messages handled here and 0 for any other.
QVLResult CStereogramPane::OnQVMessage(unsigned message, QVWParam, QVLParam)
{
    if (QVMsgDatasetRead.Matches(message)) {
        // A new crystal (also one replacing the shown one) is drawn at once,
        // not at the next turn.
        if (!updating_) {
            // New data can change what HasData returns and which poles exist, so the controls are
            // refreshed along with the drawing.
            UpdateControls();
            update();
        }
        return 1;
    }
    if (QVMsgDocWndModified.Matches(message)) {
        // Paints immediately instead of queueing an update. The controls are left alone here.
        repaint();
        return 1;
    }
    return 0;
}
