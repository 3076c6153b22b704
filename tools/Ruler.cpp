/*
 * A ruler laid over the plot: it keeps its length in pixels and turns it into the chosen unit only
 * when a value is shown or copied. The ends, body and ticks are laid out in a frame centred on the
 * ruler and mapped to the screen by Frame. BeginDrag notes which end is held; Drag then stretches
 * through SetFromEnds, turns a locked ruler through RotateAboutEnd, or moves it whole. Commands
 * change the units, display, divisions or bearing and ask for a redraw. Draw calls EnsurePlaced
 * first, which settles the minimum length that SetFromEnds applies.
 */
#include "tools/Ruler.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "framework-core/Utils.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "platform/ResString.h"
#include "records/PlotSettings.h"
#include "records/SettingCheck.h"
#include "toolkit/CmdUI.h"
#include "tools/ToolGeometry.h"
#include "tools/ToolFlatParts.h"
#include "tools/ToolHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;
using QVTypes::RulerDisplay;
using QVTypes::RulerUnits;
using ToolGeometry::Length;

namespace {

// Rounded half away from zero to a whole pixel.
double Whole(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Qt rejects a pixel size of 0 or less, hence the floor of 1. The tick labels ask for 7 * 96 / 72
// = 9.33 at a scale of 1 and get 9.
QFont LabelFont(double pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    return font;
}

} // namespace

CRuler::CRuler(IToolHost* owner)
    : CRulerFlatRec(PreferredToolState<CRulerFlatRec>(ToolKind::Ruler)), CTool(*this, owner)
{
    // The record comes in through the base class, not through SetFlat, so the floor of one
    // division has to be applied here as well.
    numDivisions = std::max(numDivisions, 1);
}

CRuler::CRuler(const FlatRec& rec) : CRulerFlatRec(rec), CTool(*this, nullptr)
{
    // The same floor for a record handed in directly.
    numDivisions = std::max(numDivisions, 1);
}

CRuler::~CRuler() = default;

std::unique_ptr<CToolFlatRec> CRuler::Clone() const { return CloneTool(*this); }

// When ReadSharedFlat returns null, the ruler's own fields keep their values.
void CRuler::SetFlat(const CToolFlatRec& rec)
{
    const CRulerFlatRec* own = ReadSharedFlat(*this, rec);
    if (!own) return;
    const CRulerFlatRec& r = *own;
    length = r.length;
    // A record from a file may say 0 divisions: one keeps the ticks defined.
    numDivisions = std::max(r.numDivisions, 1);
    units = r.units;
    display = r.display;
}

// The mirror of SetFlat: a field added to the record has to be copied in both.
void CRuler::GetFlat(CToolFlatRec& rec) const
{
    CRulerFlatRec* own = WriteSharedFlat(*this, rec);
    if (!own) return;
    CRulerFlatRec& r = *own;
    r.length = length;
    r.numDivisions = numDivisions;
    r.units = units;
    r.display = display;
}

// ---------------------------------------------------------------- values

double CRuler::DivisionValue() const
{
    // Converts the whole length first and divides by the divisions last. In pixels, a length of
    // 300 with 3 divisions gives 100.
    const double l = length;
    double v = l;
    switch (units) {
    case RulerUnits::Pixels: v = l; break;
    case RulerUnits::Inches: v = l / kBaseResolution; break;
    case RulerUnits::Centimetres: v = l * 2.54 / kBaseResolution; break;
    case RulerUnits::Millimetres: v = l * 25.4 / kBaseResolution; break;
    case RulerUnits::ReciprocalAngstroms: {
        const CPlotSettings* ps = GetPlotSettings();
        // The scale is taken as pixels per reciprocal angstrom: 300 pixels at a scale of 100 make
        // 3. Without settings or a positive scale the value is 0, which avoids a division by zero.
        v = ps && ps->scale > 0.0f ? l / ps->scale : 0.0;
        break;
    }
    }
    return v / std::max(numDivisions, 1);
}

double CRuler::GetMeasuredValue() const
{
    const double division = DivisionValue();
    // The total is rebuilt from the division value, so both displays rest on the same conversion:
    // 100 for one division, 100 * 3 = 300 for the total.
    return display == RulerDisplay::DivisionLength ? division : division * std::max(numDivisions, 1);
}

// Gives the decimals for the label and, where they fit, the tick labels. Draw may fall back to
// fewer.
const char16_t* CRuler::ValueFormat() const
{
    switch (units) {
    case RulerUnits::Pixels: return u"%.1f";
    case RulerUnits::ReciprocalAngstroms: return u"%.3f";
    default: return u"%.2f";
    }
}

QString CRuler::UnitText() const
{
    switch (units) {
    case RulerUnits::Pixels: return Res(1117);
    case RulerUnits::Inches: return Res(1108);
    case RulerUnits::Centimetres: return Res(1106);
    case RulerUnits::Millimetres: return Res(1110);
    case RulerUnits::ReciprocalAngstroms: return Res(1113);
    }
    // Reached only by a value outside the enumeration; the label then has no unit.
    return QString();
}

QString CRuler::LabelText() const
{
    const QString value = QString::fromStdU16String(CUtils::Format(ValueFormat(), GetMeasuredValue()));
    // U+0394 is the Greek capital delta. It marks the value as that of one division, so 100 pixels
    // per division begins with the delta, "=" and "100.0".
    const QString shown = display == RulerDisplay::DivisionLength ? QChar(0x0394) + QStringLiteral("=") + value : value;
    return shown + QLatin1Char(' ') + UnitText();
}

void CRuler::CopyLength() const
{
    // Follows the chosen display like the label does, but copies a bare number with four decimals,
    // without delta or unit.
    CUtils::CopyTextToClipboard(owner_ ? owner_->ToolWindow() : nullptr, CUtils::Format(u"%.4f", GetMeasuredValue()));
}

// ---------------------------------------------------------------- geometry

QPointF CRuler::Centre(const CQVRect& plot) const
{
    // As for the protractor, the position is an offset from the plot's centre, so the ruler stays
    // in place relative to it when the plot's rectangle changes.
    return QPointF(double(plot.fx) + plot.fwidth / 2.0 + position.fx, double(plot.fy) + plot.fheight / 2.0 + position.fy);
}

QTransform CRuler::Frame(const CQVRect& plot) const { return ToolGeometry::ToolFrame(Centre(plot), bearing); }

// The ends lie on the frame's x axis, half a length either side of the centre: for 300 pixels, at
// -150 and 150.
QPointF CRuler::EndA(const CQVRect& plot) const { return Frame(plot).map(QPointF(-length / 2.0, 0.0)); }

QPointF CRuler::EndB(const CQVRect& plot) const { return Frame(plot).map(QPointF(length / 2.0, 0.0)); }

QRectF CRuler::BodyRect() const
{
    // The body reaches past each end by half of kBodyExtra, which leaves room around the end
    // handles.
    const double w = length + kBodyExtra;
    return QRectF(-w / 2.0, -kBodyExtra / 2.0, w, kBodyExtra);
}

QRectF CRuler::LabelRect() const { return QRectF(-kLabelWidth / 2.0, kLabelTop, kLabelWidth, kLabelHeight); }

QRectF CRuler::LockRect() const { return ToolGeometry::LockBeside(LabelRect(), locked); }

// Gives one tick more than there are divisions, in order, and Draw indexes them from 1 to n. A
// length of 100 in 3 divisions gives -50, -17, 17 and 50; rounding away from zero keeps the two
// halves symmetrical.
std::vector<double> CRuler::MajorTicks() const
{
    std::vector<double> ticks;
    const int n = std::max(numDivisions, 1);
    const double d = double(length) / n;
    for (int i = 0; i <= n; ++i) ticks.push_back(Whole(-length / 2.0 + i * d));
    return ticks;
}

std::vector<double> CRuler::MinorTicks() const
{
    std::vector<double> ticks;
    const int n = std::max(numDivisions, 1);
    const double d = double(length) / n;
    // At 20 pixels or less a tenth of a division would be 2 pixels at most, too tight to read, so
    // there are no minor ticks.
    if (d <= 20.0) return ticks;
    // Steps of a tenth: divisions of 100 pixels get a tick every 10. The tenth one falls on the
    // next major tick.
    for (int i = 0; i < n; ++i)
        for (int k = 1; k <= 10; ++k) ticks.push_back(Whole(-length / 2.0 + i * d + k * d / 10.0));
    return ticks;
}

bool CRuler::HitTest(const CQVPoint& point) const
{
    // Mapped back into the tool frame, where the body is an upright rectangle at any bearing.
    const QPointF local = Frame(OwnerPlotRect()).inverted().map(QPointF(point.fx, point.fy));
    return BodyRect().contains(local);
}

void CRuler::Deselect()
{
    // Cleared before the base class acts, so that it finds no end still held.
    endAGrabbed_ = endBGrabbed_ = false;
    CTool::Deselect();
}

void CRuler::EnsurePlaced()
{
    if (placed_) return;
    // Worked out once, while it is still 0, from the lock and label widths, so that a ruler
    // dragged short keeps room for both.
    if (minimumLength_ == 0.0f) minimumLength_ = float(ToolGeometry::LockSize(false).width()) + kLabelWidth + 12.0f;
    CTool::EnsurePlaced();
}

// ---------------------------------------------------------------- mouse

bool CRuler::BeginDrag(const CQVPoint& point)
{
    // A press anywhere on the body gives true, the lock and label included; the protractor returns
    // false for those two.
    if (!HitTest(point)) return false;
    Select();
    const CQVRect plot = OwnerPlotRect();
    const QPointF p(point.fx, point.fy);
    const QPointF local = Frame(plot).inverted().map(p);
    if (LockRect().contains(local)) {
        if (locked) Unlock();
        else Lock();
        return true;
    }
    // The hit area is the rounded button itself, so a press in the corners of its rectangle falls
    // through to the ends or the body.
    QPainterPath button;
    button.addRoundedRect(LabelRect(), kLabelHeight / 2.0, kLabelHeight / 2.0);
    if (button.contains(local)) {
        // Set before the menu comes up so that Draw can show the button pressed, and restored to
        // its earlier value afterwards.
        const bool was = menuPressed_;
        menuPressed_ = true;
        RedrawOwner(true);
        ShowContextMenuAt(CQVPoint(float(p.x() - plot.fx), float(p.y() - plot.fy)));
        menuPressed_ = was;
        RedrawOwner();
        return true;
    }
    const double r = kHandleDiameter / 2.0;
    endAGrabbed_ = Length(local - QPointF(-length / 2.0, 0.0)) <= r;
    // The two handles can overlap on a short ruler; end A then wins, so at most one is held.
    endBGrabbed_ = !endAGrabbed_ && Length(local - QPointF(length / 2.0, 0.0)) <= r;
    RedrawOwner();
    return true;
}

// The bearing runs from A to B. Ends at (100, 100) and (400, 500) give a length of 500 and a
// centre of (250, 300).
void CRuler::SetFromEnds(const QPointF& a, const QPointF& b)
{
    const CQVRect plot = OwnerPlotRect();
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    // If the points are closer than the minimum, the ruler keeps the minimum length about their
    // midpoint, so its ends lie beyond the points given.
    length = std::max(float(std::hypot(dx, dy)), minimumLength_);
    const QPointF mid = (a + b) / 2.0;
    SetPosition(float(mid.x() - (double(plot.fx) + plot.fwidth / 2.0)),
                float(mid.y() - (double(plot.fy) + plot.fheight / 2.0)));
    // Two points that coincide have no direction, so the old bearing stays.
    if (dx != 0.0 || dy != 0.0) SetAngle(float(ToolGeometry::ScreenDirection(dx, dy)));
}

// The pivot is the screen point of the end opposite the held one, taken by the caller before the
// turn; pivotIsB tells which end to bring back to it.
void CRuler::RotateAboutEnd(const QPointF& pivot, const CQVPoint& current, const CQVPoint& delta, bool pivotIsB)
{
    const double a = ToolGeometry::DragTurn(pivot, current, delta);
    if (a == 0.0) return;
    Rotate(float(360.0 - a));
    // The turn is about the centre: shift the ruler back onto the pivot.
    const CQVRect plot = OwnerPlotRect();
    // Must be read after Rotate: it is where the pivot end has gone, and its distance from the
    // pivot is the shift needed.
    const QPointF now = pivotIsB ? EndB(plot) : EndA(plot);
    SetPosition(float(position.fx + pivot.x() - now.x()), float(position.fy + pivot.y() - now.y()));
}

void CRuler::Drag(const CQVPoint& current, CQVPoint delta, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ShiftModifier) {
        if (!ToolGeometry::KeepDominantAxis(delta)) return;
    } else if (delta.fx == 0.0f && delta.fy == 0.0f) {
        return;
    }
    const CQVRect plot = OwnerPlotRect();
    const QPointF d(delta.fx, delta.fy);
    if (endAGrabbed_) {
        // A locked ruler keeps its length, so pulling one end swings it about the other. Unlocked,
        // the other end stays put and the length follows the mouse.
        if (locked) RotateAboutEnd(EndB(plot), current, delta, true);
        else SetFromEnds(EndA(plot) + d, EndB(plot));
    } else if (endBGrabbed_) {
        if (locked) RotateAboutEnd(EndA(plot), current, delta, false);
        else SetFromEnds(EndA(plot), EndB(plot) + d);
    } else if (selected_) {
        // With neither end held the whole ruler moves, provided it is selected.
        SetPosition(position.fx + delta.fx, position.fy + delta.fy);
    }
    RedrawOwner();
}

// ---------------------------------------------------------------- commands

void CRuler::SetUnits(RulerUnits u)
{
    // Only the unit shown changes; the length itself stays in pixels, so switching back and forth
    // loses nothing.
    if (u == units) return;
    units = u;
    RedrawOwner();
}

void CRuler::SetDisplay(RulerDisplay d)
{
    if (d == display) return;
    display = d;
    RedrawOwner();
}

void CRuler::AddDivision()
{
    // At the upper limit the command beeps and changes nothing.
    if (numDivisions >= SettingCheck::kMaxDivisions) {
        QApplication::beep();
        return;
    }
    ++numDivisions;
    RedrawOwner();
}

void CRuler::RemoveDivision()
{
    // One division is the least there can be, as the tick spacing divides by the count.
    if (numDivisions <= 1) {
        QApplication::beep();
        return;
    }
    --numDivisions;
    RedrawOwner();
}

void CRuler::MakeHorizontal()
{
    // A second call turns a level ruler end for end: 0 becomes 180, and any other bearing, 180
    // included, becomes 0.
    SetAngle(bearing == 0.0f ? 180.0f : 0.0f);
    RedrawOwner();
}

void CRuler::MakeVertical()
{
    // The same toggle between 90 and 270.
    SetAngle(bearing == 90.0f ? 270.0f : 90.0f);
    RedrawOwner();
}

void CRuler::Reset()
{
    // Starts from a default-built record, not from the preferred state the owner constructor
    // reads.
    SetFlat(CRulerFlatRec());
    Show();
    RedrawOwner();
}

bool CRuler::OnCommand(unsigned id)
{
    switch (id) {
    case Cmd::kToolCopyMeasurement:
    case Cmd::kCopy: CopyLength(); return true;
    case Cmd::kRulerPixels: SetUnits(RulerUnits::Pixels); return true;
    case Cmd::kRulerInches: SetUnits(RulerUnits::Inches); return true;
    case Cmd::kRulerCentimetres: SetUnits(RulerUnits::Centimetres); return true;
    case Cmd::kRulerMillimetres: SetUnits(RulerUnits::Millimetres); return true;
    case Cmd::kRulerReciprocalAngstroms: SetUnits(RulerUnits::ReciprocalAngstroms); return true;
    case Cmd::kRulerTotalLength: SetDisplay(RulerDisplay::TotalLength); return true;
    case Cmd::kRulerDivisionLength: SetDisplay(RulerDisplay::DivisionLength); return true;
    case Cmd::kToolAddDivision: AddDivision(); return true;
    case Cmd::kToolRemoveDivision: RemoveDivision(); return true;
    case Cmd::kToolHorizontal: MakeHorizontal(); return true;
    case Cmd::kToolPerpendicular: MakeVertical(); return true;
    case Cmd::kRulerRotateLeft:
        Rotate(-90.0f);
        RedrawOwner();
        return true;
    case Cmd::kToolReset: Reset(); return true;
    case Cmd::kToolHide: Hide(); return true;
    // Commands not dealt with above go to the handling shared by the tools, along with the ruler's
    // own help id.
    default: return HandleSharedCommand(id, Cmd::kHelpRuler);
    }
}

bool CRuler::OnUpdateCmdUI(CQVCmdUI& ui)
{
    const unsigned id = ui.m_nID;
    if (id == Cmd::kCopy) {
        ui.Enable(selected_);
        return true;
    }
    // The range test relies on the numeric order of the ids in CommandIds.h; a tool command placed
    // outside it would need its own test.
    if ((id >= Cmd::kToolChangeColour && id <= Cmd::kToolReset) || id == Cmd::kRulerRotateLeft) {
        ui.Enable(true);
        return true;
    }
    if (id == Cmd::kRulerDivisionLength || id == Cmd::kRulerTotalLength) {
        ui.Enable(true);
        // Compares two truths so that one line serves both rows. With the total shown, the
        // division row gives true == false, unchecked, and the total row false == false, checked.
        ui.SetCheck((id == Cmd::kRulerDivisionLength) == (display == RulerDisplay::DivisionLength) ? 1 : 0);
        return true;
    }
    // Every case that goes on past the switch sets this; other ids leave through the default.
    RulerUnits u;
    switch (id) {
    case Cmd::kRulerCentimetres: u = RulerUnits::Centimetres; break;
    case Cmd::kRulerInches: u = RulerUnits::Inches; break;
    case Cmd::kRulerReciprocalAngstroms: u = RulerUnits::ReciprocalAngstroms; break;
    case Cmd::kRulerMillimetres: u = RulerUnits::Millimetres; break;
    case Cmd::kRulerPixels: u = RulerUnits::Pixels; break;
    default: return false;
    }
    ui.Enable(true);
    ui.SetCheck(units == u ? 1 : 0);
    return true;
}

// ---------------------------------------------------------------- drawing

void CRuler::Draw(QPainter* g, const CQVRect& plot)
{
    EnsurePlaced();
    // Placement comes before this test, so it happens even for a hidden ruler. Without plot
    // settings nothing is drawn.
    if (!g || !visible || !GetPlotSettings()) return;
    ClampPosition();
    const QVGraphics::CGraphicsState state(g);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);

    const float scale = QVGraphics::DrawScale();
    const QPen black(QColor(0, 0, 0, int(GetOpacity() * 255)), 0.5 * scale);
    QPainterPath local;
    // Under the odd-even rule the circles cut holes in the body, so the pattern shows through at
    // both ends.
    local.setFillRule(Qt::OddEvenFill);
    local.addRect(BodyRect());
    const double r = kHandleDiameter / 2.0;
    local.addEllipse(QPointF(-length / 2.0, 0.0), r, r);
    local.addEllipse(QPointF(length / 2.0, 0.0), r, r);
    const QTransform frame = Frame(plot);
    const QPainterPath screen = frame.map(local);
    // Kept from one draw to the next; Set below passes it the present outline and opacity.
    if (!shadow_) shadow_ = std::make_unique<QVGraphics::CShadowPath>(screen, black, kShadowSize, 1.0f, true, false);
    shadow_->Set(screen, black, depth_, GetOpacity(), true, false);
    const QRectF bounds = screen.boundingRect();
    shadow_->Draw(g, CQVPoint(float(bounds.left()), float(bounds.top())));
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);
    g->fillPath(screen, QColor::fromRgba(GetHandleColor()));
    g->strokePath(screen, black);

    // The shadow and body above were drawn in screen coordinates; what follows uses the tool frame
    // and turns with the ruler.
    g->setTransform(frame, true);
    const QRectF body = BodyRect();
    // A bevel along the long edges, and guide lines at the ends.
    g->setPen(QPen(QColor(255, 255, 255, 64), 1.0));
    g->drawLine(QPointF(body.left(), body.top() + 1), QPointF(body.right(), body.top() + 1));
    g->drawLine(QPointF(body.left(), body.bottom() - 1), QPointF(body.right(), body.bottom() - 1));
    g->setPen(QPen(QColor(255, 255, 255, 32), 1.0));
    g->drawLine(QPointF(body.left(), body.top() + 2), QPointF(body.right(), body.top() + 2));
    g->drawLine(QPointF(body.left(), body.bottom() - 2), QPointF(body.right(), body.bottom() - 2));
    g->setPen(QPen(QColor(0, 0, 0, 102), 1.0));
    g->drawLine(QPointF(-length / 2.0, body.top()), QPointF(length / 2.0, body.top()));
    for (double x : {-length / 2.0, length / 2.0}) {
        g->drawLine(QPointF(x - 3, -r - 3), QPointF(x - 3, r + 3));
        g->drawLine(QPointF(x + 3, -r - 3), QPointF(x + 3, r + 3));
    }

    // Ticks from the top edge down.
    const double top = body.top();
    g->setPen(QPen(Qt::black, 0.5 * scale));
    for (double x : MajorTicks()) g->drawLine(QPointF(x, top), QPointF(x, top + kMajorTick));
    for (double x : MinorTicks()) g->drawLine(QPointF(x, top), QPointF(x, top + kMinorTick));

    // Tick labels where they fit, each ending just left of its tick.
    const QFont small = LabelFont(7.0 * scale * 96.0 / 72.0);
    g->setFont(small);
    const QFontMetricsF fm(small);
    const int n = std::max(numDivisions, 1);
    const double d = double(length) / n;
    const double division = DivisionValue();
    // Values count up from the left end, which stands for 0 and gets no label.
    const auto text = [&](const char16_t* format, int i) {
        return QString::fromStdU16String(CUtils::Format(format, i * division));
    };
    auto widest = [&](const char16_t* format) {
        double w = 0;
        for (int i = 1; i <= n; ++i) w = std::max(w, fm.horizontalAdvance(text(format, i)));
        return w;
    };
    const char16_t* format = ValueFormat();
    // If the widest label leaves less than 4 pixels in a division, one with fewer decimals is
    // tried; pixels already have one and stay as they are. If that is still too wide, no tick
    // labels are drawn, so they never run together.
    if (d - widest(format) < 4.0) format = units == RulerUnits::ReciprocalAngstroms ? u"%.2f" : u"%.1f";
    if (d - widest(format) >= 4.0) {
        const std::vector<double> majors = MajorTicks();
        for (int i = 1; i <= n; ++i) {
            const QString label = text(format, i);
            // The box ends 2 pixels left of the tick and starts below the minor ticks, so the text
            // touches neither.
            const QRectF box(majors[std::size_t(i)] - 2 - fm.horizontalAdvance(label), top + kMinorTick + 1,
                             fm.horizontalAdvance(label), fm.height());
            g->drawText(box, Qt::AlignRight | Qt::AlignTop, label);
        }
    }
    // The number of divisions followed by a delta, centred just above the label button.
    const QString count = QString::number(n) + QChar(0x0394);
    g->drawText(QRectF(-length / 2.0, kLabelTop - fm.height() - 1, length, fm.height()), Qt::AlignHCenter, count);

    // The held end.
    if (endAGrabbed_ || endBGrabbed_) {
        // BeginDrag never sets both flags, so testing A is enough to pick the end.
        const double x = endAGrabbed_ ? -length / 2.0 : length / 2.0;
        g->setPen(QPen(QColor(255, 255, 0), 1.5 * scale));
        g->drawEllipse(QPointF(x, 0), r - 3, r - 3);
        g->drawLine(QPointF(x - 4, 0), QPointF(x + 4, 0));
        g->drawLine(QPointF(x, -4), QPointF(x, 4));
    }

    // The label button and the lock.
    ToolGeometry::DrawLabelButton(g, LabelRect(), ToolGeometry::LabelFill(color, selected_, menuPressed_, 127),
                                  LabelText(), false);
    // Placed by the same rectangle that BeginDrag tests for the lock.
    g->drawImage(LockRect(), LockIcon(locked));
}
