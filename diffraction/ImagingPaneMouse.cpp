// The imaging pane's mouse, wheel and keys: the toolbar's mouse tools, the
// hit test and hover over reflexions, the measuring tools, turning and
// zooming, and the cursors.
#include "diffraction/ImagingPane.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "crystallography/Matrix3.h"
#include "crystallography/ReflexionOrder.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/MeasurementOverlay.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "diffraction/ZeltaMainFrame.h"
#include "framework-core/AngleMath.h"
#include "framework-core/Status.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "platform/FloatPayload.h"
#include "framework/Sound.h"
#include "graphics/CursorCache.h"
#include "graphics/PointConversion.h"
#include "toolkit/MenuResources.h"
#include "tools/Tool.h"

namespace {

// Holds back status refreshes of this thread while it lives.
class StatusDisabler {
public:
    // Takes the status record of the calling thread, so an instance has to be created and
    // destroyed on the same thread.
    StatusDisabler() : record_(CStatus::GetThreadRecord())
    {
        // The max repairs a count that has gone below zero: -3 becomes 1, not -2, so that one
        // disabler is always enough to suspend. Disablers nest, each adding one.
        if (record_) record_->suspendCount = std::max(record_->suspendCount + 1, 1);
    }
    ~StatusDisabler()
    {
        // A count already at zero or below is left alone, so an unbalanced resume elsewhere is not
        // pushed further down. Of nested disablers only the outermost, which brings the count back
        // to 0, refreshes the status.
        if (!record_ || record_->suspendCount <= 0) return;
        if (--record_->suspendCount == 0) CStatus::Refresh();
    }
    // A copy would share the record and count down a second time for a single count up.
    StatusDisabler(const StatusDisabler&) = delete;
    StatusDisabler& operator=(const StatusDisabler&) = delete;

private:
    StatusThreadRecord* record_;
};

} // namespace

// ---- What the mouse acts with and on ----

std::uint32_t CImagingPane::GetToolbarItem(std::uint32_t group) const
{
    // The tool and the target are asked of the frame itself, so they have an answer even when it
    // has no toolbar. The other groups live in the toolbar alone and give kNone without one.
    CDiffractWnd* frame = GetDiffractWnd();
    if (!frame) return kNone;
    if (group == kToolGroup) return frame->GetCurrentTool();
    if (group == kTargetGroup) return frame->GetCurrentTarget();
    CQVToolbar* bar = frame->GetToolbar();
    return bar ? bar->GetActiveItem(group) : kNone;
}

bool CImagingPane::HasCrystalData() const
{
    CDiffractWnd* frame = GetDiffractWnd();
    return frame && frame->HasCrystalData();
}

bool CImagingPane::IsEmptyWindow() const
{
    CDiffractWnd* frame = GetDiffractWnd();
    // A pane without a frame counts as empty, so handlers that leave early on an empty window need
    // no frame check of their own.
    return !frame || frame->IsEmptyWindow();
}

bool CImagingPane::TargetsPicture() const
{
    CDiffractWnd* frame = GetDiffractWnd();
    return frame && frame->IsPictureTarget();
}

bool CImagingPane::TargetsSimulation() const
{
    CDiffractWnd* frame = GetDiffractWnd();
    return frame && frame->IsSimulationTarget();
}

// An empty window still takes the mouse while some tool is visible on it, as tools can be dragged
// without a crystal or picture. Handlers that need content check IsEmptyWindow again.
bool CImagingPane::CanInteract() const { return !IsEmptyWindow() || VisibleToolCount() > 0; }

// ---- Points and state ----

void CImagingPane::SetPoint(QVGraphics::CQVPoint& point, const QPointF& at)
{
    // Later code reads both forms of the position: the integer x and y for move drags and the
    // cursor, the float fx and fy for the hit test and rotation.
    point.SetF(float(at.x()), float(at.y()));
    point.tag = QVGraphics::CQVPoint::kInSync;
}

// Ends a drag or a measurement from whatever state it is in. The entries of picks_ stay as they
// are, since pickCount_ at 0 means none of them is read. The hover is not touched either;
// ClearHover does that.
void CImagingPane::ResetMouseState()
{
    dragArmed_ = false;
    buttonDown_ = false;
    doubleClick_ = false;
    altState_ = false;
    altDown_ = false;
    pickCount_ = 0;
    if (hasCapture_) {
        hasCapture_ = false;
        // Only a grab that this widget still holds is released, because another widget may have
        // taken the mouse since RotateToolDown.
        if (QWidget::mouseGrabber() == this) releaseMouse();
    }
}

Qt::KeyboardModifiers CImagingPane::LiveModifiers() const
{
    // While an event is being handled, its own modifiers win over the keyboard's present state,
    // which may have moved on since the event was queued. Zoom and ArrowToolMove read the
    // modifiers through here.
    if (eventModifiers_) return *eventModifiers_;
    return QGuiApplication::queryKeyboardModifiers();
}

// ---- Status texts ----

void CImagingPane::ShowStatusText(const std::u16string& format)
{
    // The status formats the text once more, as the messages were written for.
    CStatus::SetSubtitleV(format, nullptr);
    std::u16string shown;
    CUtils::FormatV(format, FormatArgs{}, shown);
    OnStatusSetSubtitle(true, QString::fromStdU16String(shown));
}

void CImagingPane::ClearStatusText()
{
    CStatus::ClearSubtitle(true);
    OnStatusSetSubtitle(true, QString());
}

void CImagingPane::DocumentChanged(int layers)
{
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->UpdateDisplay(layers, 1, 0, 1);
}

// ---- Reflexions ----

bool CImagingPane::ReflexionHitTest(const QVGraphics::CQVPoint& point, int& index) const
{
    // Set before any early return, so a caller that ignores the result still sees -1 for a miss.
    index = -1;
    const CCrystal* crystal = GetCrystal();
    const CPlotSettings* plot = GetPlotSettings();
    if (!crystal || !plot || crystal->reflexions.empty()) return false;
    QVGraphics::CQVRect r;
    GetPlotRect(r);
    // All four edges of the plot count as inside.
    if (point.fx < r.fx || point.fx > r.fx + r.fwidth || point.fy < r.fy || point.fy > r.fy + r.fheight) return false;
    const bool absences = plot->showLatticeAbsences || plot->showOtherAbsences || plot->showSpacegroupAbsences;
    // Without an absence display a reflexion of no intensity is not there
    // (the origin excepted).
    float best = absences ? -1.0f : 0.0f;
    // In TEM mode the spots compete by the intensity they are displayed with, in the other modes
    // by the plain intensity.
    const bool tem = plot->mode == QVTypes::DiffractionMode::TEM;
    const std::int32_t count = crystal->ReflexionCount();
    for (std::int32_t i : GetVisibleReflexions()) {
        // The visible list holds indices into the crystal's reflexions; an index that does not fit
        // the present array is passed over instead of read.
        if (i < 0 || i >= count) continue;
        const CCrystal::ReflexionRec& rec = crystal->reflexions[std::size_t(i)];
        const QVGraphics::CQVPoint at = Pattern::GetScreenPoint(rec);
        // The catch area is a square around the point, not a circle, with its border excluded. The
        // comparisons are negated so that a coordinate that is not a number is skipped too.
        if (!(std::fabs(at.fx - point.fx) < kHitDistance) || !(std::fabs(at.fy - point.fy) < kHitDistance)) continue;
        // The origin, once hit, stays the answer: it carries no intensity of
        // its own, so it would lose to any spot beside it.
        if (index >= 0 && crystal->reflexions[std::size_t(index)].status == 1) continue;
        const float value = tem ? rec.displayedIntensity : rec.intensity;
        // The strict comparison keeps the first of equals: with values 5, 9 and 9 in reach, the
        // first 9 wins. With absences shown, best starts at -1, so an intensity of 0 can win as
        // well. The origin, status 1, wins at any intensity.
        if (value > best || rec.status == 1) {
            index = i;
            best = value;
        }
    }
    return index >= 0;
}

std::u16string CImagingPane::IndexText(const CCrystal::ReflexionRec& r)
{
    // Minus signs become macrons first and FormatMillerIndex then works on the result, so -1
    // reaches it as a macron followed by 1. The replacement covers the whole text, including a
    // minus sign in the resource string itself.
    std::u16string text = CUtils::Format(LoadResString(2757), r.h, r.k, r.l);
    for (char16_t& c : text)
        if (c == u'-') c = u'\u00AF';
    CUtils::FormatMillerIndex(text);
    return text;
}

std::u16string CImagingPane::FormatReflexionInfo(const CCrystal::ReflexionRec& r, const CCrystal& crystal,
                                                 const CPlotSettings& plot)
{
    // The origin gets a fixed text and leaves here, so none of the spacing or angle arithmetic
    // below runs for it.
    if (r.status == 1) return LoadResString(2463);
    const int mode = int(plot.mode);
    // Modes 5 to 7 derive a wavelength from the direction of the reflexion; the others derive an
    // angle from a set wavelength. Mode 4 belongs to the second group here, although it shares the
    // intensity factor line with 5 to 7 below.
    const bool laue = mode >= 5 && mode <= 7;
    const std::u16string index = CUtils::Format(LoadResString(2757), r.h, r.k, r.l);
    std::u16string text;
    switch (r.status) {
    case 2: {
        // The amplitude is the length of the complex structure factor: parts of 3 and 4 give 5.
        // The products are taken in double to keep precision.
        const double f = std::sqrt(double(r.fReal) * r.fReal + double(r.fImag) * r.fImag);
        // The phase is the angle of the same complex number in degrees: a real part of 0 with an
        // imaginary part of 2 gives 90. atan2 also copes with a real part of zero, where a
        // division would not.
        const float phase = NormalizeAngle(-1, float(std::atan2(double(r.fImag), double(r.fReal)) * 180.0 / kPi));
        // Percent of the strongest reflexion, or 0 when the crystal has no positive maximum to
        // divide by.
        const double relative = crystal.maxIntensity > 0.0f ? double(r.intensity) / crystal.maxIntensity * 100.0 : 0.0;
        text = CUtils::Format(LoadResString(2462), index, f, double(phase), relative);
        if (mode >= 4 && mode <= 7) text += CUtils::Format(LoadResString(2460), double(r.intensityFactor));
        break;
    }
    case 3: text = CUtils::Format(LoadResString(2450), index); break;
    case 4: text = CUtils::Format(LoadResString(2452), index); break;
    default: text = CUtils::Format(LoadResString(2451), index); break;
    }
    const double dStar = r.dStar;
    // Shows the reciprocal length and the spacing it stands for: 0.5 gives 2. A length of zero
    // shows a spacing of 0 instead of dividing by it.
    text += CUtils::Format(LoadResString(2453), dStar, dStar > 0.0 ? 1.0 / dStar : 0.0);
    if (laue) {
        const double length = std::sqrt(double(r.gx) * r.gx + double(r.gy) * r.gy + double(r.gz) * r.gz);
        // The cosine of the angle between the reflexion's vector and the z axis. Rounding can push
        // the quotient just past 1, where acos has no answer, hence the clamp; a vector without
        // length is taken to lie along z.
        const double cosPhi = length > 0.0 ? std::clamp(double(r.gz) / length, -1.0, 1.0) : 1.0;
        const double thetaPrime = 90.0 - std::acos(cosPhi) * 180.0 / kPi;
        // Bragg's law solved for the wavelength. For g = (0, 0.8, 0.6) and dStar 1 the angle to z
        // is 53.13 degrees, theta is 36.87, its sine 0.6, and lambda comes to 1.2.
        const double lambda = dStar > 0.0 ? 2.0 * std::sin(thetaPrime * kPi / 180.0) / dStar : 0.0;
        text += CUtils::Format(LoadResString(2473), 2.0 * thetaPrime, lambda);
    } else {
        const double lambda = plot.radiation == QVTypes::RadiationType::Electrons ? plot.lambdaElectron : plot.lambdaXRay;
        // Bragg's law solved for theta: a wavelength of 1 and dStar of 1 give a sine of 0.5, theta
        // 30 and a shown angle of 60. Where the wavelength is too long for the spacing, the clamp
        // stops at 90 and the text shows 180.
        const double theta = std::asin(std::clamp(lambda * dStar / 2.0, -1.0, 1.0)) * 180.0 / kPi;
        text += CUtils::Format(LoadResString(2472), 2.0 * theta);
    }
    return text;
}

bool CImagingPane::ClearReflexionSelection()
{
    CCrystal* crystal = GetCrystal();
    if (!crystal) return false;
    bool any = false;
    for (CCrystal::ReflexionRec& r : crystal->reflexions) {
        // The flag is read before it is cleared, because the result tells whether anything was
        // selected. ArrowToolDown needs that to decide on a redraw and on marking the document
        // changed.
        any = any || r.selected;
        r.selected = false;
    }
    return any;
}

int CImagingPane::SelectAllVisibleReflexions()
{
    CCrystal* crystal = GetCrystal();
    if (!crystal) return 0;
    int selected = 0;
    for (CCrystal::ReflexionRec& r : crystal->reflexions) {
        // Assigned rather than only set, so hidden reflexions lose a selection they had. The
        // result counts the visible ones, whether or not they were selected before.
        r.selected = r.visible;
        if (r.visible) ++selected;
    }
    return selected;
}

void CImagingPane::UpdateHover(const QVGraphics::CQVPoint& point)
{
    int index = -1;
    if (!ReflexionHitTest(point, index)) {
        ClearHover();
        return;
    }
    // The flag has to be set before RefreshCursor, since GetCursorId picks the hand from it.
    hovering_ = true;
    RefreshCursor();
    // Moving about within the same reflexion stops here, so the sound, the label and the redraw
    // come once per reflexion entered.
    if (index == hovered_) return;
    hovered_ = index;
    hoverLabel_.clear();
    hoverRect_ = QVGraphics::CQVRect();
    hoverPoint_ = QVGraphics::CQVPoint();
    // A sound player that has been set takes the place of the normal playback.
    if (SoundPlayer()) SoundPlayer()(kSoundTick);
    else LoadAndPlaySound(kSoundTick);
    CCrystal* crystal = GetCrystal();
    if (HasCrystalData() && crystal && index < crystal->ReflexionCount()) {
        const CCrystal::ReflexionRec& r = crystal->reflexions[std::size_t(index)];
        hoverLabel_ = QString::fromStdU16String(CUtils::Format(LoadResString(2303), r.h, r.k, r.l));
        // The label is anchored where the pointer entered the reflexion and does not follow it,
        // because later moves over the same reflexion return above.
        hoverPoint_ = current_;
    }
    InvalidateComposite();
    Redraw(kRedrawNow);
}

void CImagingPane::ClearHover()
{
    // Called on nearly every move that misses; without this return each of them would redraw the
    // pane.
    if (!hovering_) return;
    hovering_ = false;
    hoverLabel_.clear();
    hoverRect_ = QVGraphics::CQVRect();
    hoverPoint_ = QVGraphics::CQVPoint();
    // Forgetting the index lets UpdateHover treat a return to the same reflexion as a new one,
    // with its sound and label.
    hovered_ = -1;
    InvalidateComposite();
    Redraw(kRedrawNow);
}

// ---- Mouse events ----

void CImagingPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    OnButtonDown(event->position(), event->modifiers());
}

void CImagingPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so it has to go through OnButtonDown
    // as well. Otherwise two quick clicks with a measuring tool would make only one pick.
    if (event->button() != Qt::LeftButton || buttonDown_) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    doubleClick_ = true;
    OnButtonDown(event->position(), event->modifiers());
}

void CImagingPane::OnButtonDown(const QPointF& at, Qt::KeyboardModifiers modifiers)
{
    // For the life of this scope LiveModifiers answers with the modifiers of the press.
    EventModifiers scope(this, modifiers);
    previous_ = current_;
    SetPoint(current_, at);
    previousPress_ = press_;
    // Must be set before the tools run: ArrowToolDown and PickReflexion test press_ for the
    // reflexion that was hit.
    press_ = current_;
    setFocus(Qt::MouseFocusReason);
    if (!buttonDown_ && CanInteract()) {
        // Set before the switch, not after it, because a measuring tool may call ResetMouseState,
        // which clears the flag again. The release that follows then finds nothing to do.
        buttonDown_ = true;
        switch (GetMouseTool()) {
        case kMove: MoveToolDown(); break;
        case kRotate: RotateToolDown(modifiers & Qt::AltModifier); break;
        case kDistance: DistanceToolClick(modifiers & Qt::ShiftModifier); break;
        case kAngle: AngleToolClick(modifiers & Qt::ShiftModifier); break;
        case kArrow: ArrowToolDown(modifiers & Qt::ShiftModifier); break;
        default: break;
        }
    }
    RefreshCursor();
}

void CImagingPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    SetPoint(current_, event->position());
    if (buttonDown_ && CanInteract()) {
        buttonDown_ = false;
        const std::uint32_t tool = GetMouseTool();
        // Only dragging tools are reset here. A distance or angle measurement spans several
        // clicks, and ResetMouseState would throw away its picks at the first release.
        if ((tool == kArrow || tool == kMove || tool == kRotate) && dragArmed_) {
            // Takes back what MoveToolDown and RotateToolDown switched on for the length of the
            // drag.
            g_bRebuildOnSize = false;
            ResetMouseState();
        }
    }
    doubleClick_ = false;
    RefreshCursor();
}

void CImagingPane::mouseMoveEvent(QMouseEvent* event)
{
    EventModifiers scope(this, event->modifiers());
    // The last position moves along with each event, so the drag handlers see the step since the
    // previous move, not the distance from the press.
    previous_ = current_;
    SetPoint(current_, event->position());
    if (CanInteract()) {
        switch (GetMouseTool()) {
        case kDistance:
        // The measuring tools work by separate clicks, so a move only shows which reflexion the
        // next click would pick.
        case kAngle: UpdateHover(current_); break;
        case kArrow: ArrowToolMove(); break;
        case kMove: MoveToolDrag(event->modifiers() & Qt::ShiftModifier); break;
        case kRotate: RotateToolDrag(event->modifiers()); break;
        default: break;
        }
    }
    RefreshCursor();
}

void CImagingPane::wheelEvent(QWheelEvent* event)
{
    // Alt turns a vertical wheel into a horizontal one on some desktops.
    const QPoint angle = event->angleDelta();
    OnMouseWheel(angle.y() != 0 ? angle.y() : angle.x(), event->modifiers());
    event->accept();
}

void CImagingPane::OnMouseWheel(int delta, Qt::KeyboardModifiers modifiers)
{
    if (!CanInteract()) return;
    EventModifiers scope(this, modifiers);
    // Fine wheels and touchpads report parts of a notch, which add up here until a whole one is
    // reached. Two and a half notches' worth of delta makes two steps and leaves half a notch for
    // the next event. Turning back first uses up what is left over.
    wheelRemainder_ += delta;
    if (std::abs(wheelRemainder_) < kWheelNotch) return;
    const int notches = std::abs(wheelRemainder_) / kWheelNotch;
    const bool positive = wheelRemainder_ > 0;
    for (int i = 0; i < notches; ++i) {
        if (modifiers & Qt::ControlModifier) {
            // Steps compound, since each notch scales the result of the last: three notches up
            // give 1.02 cubed, about 1.061. With Shift held too, Zoom itself makes each step ten
            // times as large.
            Zoom(positive ? 0.02f : -0.02f);
        } else {
            const int unit = positive ? -1 : 1;
            // Ctrl goes before Shift and Shift before Alt, so with several held only one action
            // runs. Shift turns about z, Alt about y, and no modifier about x.
            if (modifiers & Qt::ShiftModifier) RotateByUnits(0, 0, unit, kWheelStep);
            else if (altDown_ || (modifiers & Qt::AltModifier)) RotateByUnits(0, unit, 0, kWheelStep);
            else RotateByUnits(unit, 0, 0, kWheelStep);
        }
        setFocus(Qt::OtherFocusReason);
    }
    // Keeps the part of a notch not yet used, with its sign, so that no wheel travel is lost
    // between events.
    wheelRemainder_ = (positive ? 1 : -1) * (std::abs(wheelRemainder_) % kWheelNotch);
}

// ---- Arrow tool ----

void CImagingPane::ArrowToolDown(bool shift)
{
    ClearStatusText();
    CCrystal* crystal = GetCrystal();
    bool changed = false;
    bool hadSelection = false;
    if (!shift && crystal) {
        // A plain click drops the old measuring marks and selection; Shift keeps them and adds to
        // the selection. Only marks or selections that really existed count as a change.
        changed = !crystal->vectorMarks.empty() || !crystal->angleMarks.empty();
        crystal->vectorMarks.clear();
        crystal->angleMarks.clear();
        hadSelection = ClearReflexionSelection();
        changed = changed || hadSelection;
    }
    // Tools are asked before reflexions because they are drawn over the pattern.
    CTool* tool = ToolHitTest(current_);
    // Called for a miss too: a null tool deselects all of them. The result is true only when a
    // tool moved to the front of the list, so deselecting alone does not mark the document
    // changed.
    if (SelectTool(tool)) changed = true;
    if (tool) {
        // The tool decides whether this spot starts a drag. If it refuses, dragArmed_ stays false
        // and later moves only hover.
        dragArmed_ = tool->BeginDrag(current_);
    } else {
        int index = -1;
        if (crystal && !crystal->reflexions.empty() && ReflexionHitTest(press_, index)) {
            CCrystal::ReflexionRec& r = crystal->reflexions[std::size_t(index)];
            changed = changed || !r.selected;
            r.selected = true;
            if (const CPlotSettings* plot = GetPlotSettings()) ShowStatusText(FormatReflexionInfo(r, *crystal, *plot));
            InvalidateLayers(kOverlayLayer);
            Redraw(kRedraw);
        } else {
            ClearStatusText();
            // A click on nothing redraws only if it took away a selection.
            if (hadSelection) {
                InvalidateLayers(kOverlayLayer);
                Redraw(kRedraw);
            }
        }
    }
    // A click that changed nothing leaves the document as it was.
    if (changed) DocumentChanged(kOverlayLayer);
}

void CImagingPane::ArrowToolMove()
{
    // The tool being dragged is looked for at the front because SelectTool put it there on the
    // press.
    CTool* front = FrontTool();
    if (front && front->IsSelected() && dragArmed_) {
        QVGraphics::CQVPoint delta(float(current_.x - previous_.x), float(current_.y - previous_.y));
        front->Drag(current_, delta, LiveModifiers());
    }
    if (!dragArmed_) {
        CTool* under = ToolHitTest(current_);
        // A tool under the pointer hides the reflexions beneath it from the hover. The crosshairs
        // do not, or the spots they cross could not be reached.
        if (under && under->GetKind() != ToolKind::Crosshairs) ClearHover();
        else UpdateHover(current_);
    } else {
        ClearHover();
    }
}

// ---- Move tool ----

void CImagingPane::MoveToolDown()
{
    if (IsEmptyWindow() || dragArmed_) return;
    g_bRebuildOnSize = true;
    dragArmed_ = true;
    ShowStatusText(std::u16string());
}

void CImagingPane::MoveToolDrag(bool shift)
{
    // Both flags are needed: the press armed the drag, and the button must still be down.
    if (!dragArmed_ || !buttonDown_) return;
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return;
    int dx = current_.x - previous_.x, dy = current_.y - previous_.y;
    // Shift ties the drag to one axis, judged anew for each move: a step of (5, -3) becomes (5,
    // 0), and (4, 4) becomes (0, 4).
    if (shift) {
        // Only the dominant axis; a tie goes vertical.
        if (std::abs(dx) > std::abs(dy)) dy = 0;
        else dx = 0;
    }
    if (dx == 0 && dy == 0) return;
    bool moved = false;
    int mask = 0;
    if (TargetsPicture()) {
        SyncPicture();
        // The picture's offset is kept in unscaled units, so screen pixels are divided by its
        // scale: 10 pixels at scale 2 move it by 5. The lower limit keeps a tiny or zero scale
        // from dividing to something huge.
        const float scale = std::max(picture_.GetScale(), 0.01f);
        QVGraphics::CQVPoint& offset = plot->picture.offset;
        offset.SetF(offset.fx + float(dx) / scale, offset.fy + float(dy) / scale);
        moved = true;
    }
    // Not an else: when both are targeted, one drag moves picture and simulation together. This
    // offset is in screen pixels and needs no division.
    if (TargetsSimulation()) {
        QVGraphics::CQVPoint& offset = plot->plotOffset;
        offset.SetF(offset.fx + float(dx), offset.fy + float(dy));
        mask = kPatternLayer | kOverlayLayer;
        moved = true;
    }
    // With the picture alone moved, the mask is still 0, so no pattern or overlay layer is named
    // for the update.
    if (moved)
        if (CDiffractWnd* frame = GetDiffractWnd()) frame->UpdateDisplay(mask, 2, 0, 1);
}

// ---- Rotate tool ----

void CImagingPane::RotateToolDown(bool alt)
{
    if (IsEmptyWindow()) return;
    if (!dragArmed_) {
        g_bRebuildOnSize = true;
        dragArmed_ = true;
        ClearStatusText();
    }
    // The grab keeps moves and the release coming when the pointer leaves the pane. It is not
    // taken from another widget that already has it, and ResetMouseState gives it back.
    if (!hasCapture_ && QWidget::mouseGrabber() == nullptr) {
        grabMouse();
        hasCapture_ = true;
    }
    altState_ = true;
    altDown_ = alt;
}

void CImagingPane::RotateToolDrag(Qt::KeyboardModifiers modifiers)
{
    if (!dragArmed_ || !buttonDown_) return;
    QVGraphics::CQVRect r;
    GetPlotRect(r);
    // Width and height are divisors below, so a plot without area cannot be dragged.
    if (!r.HasArea()) return;
    const float dx = current_.fx - previous_.fx, dy = current_.fy - previous_.fy;
    if (modifiers & Qt::ControlModifier) {
        // The larger movement chooses between saturation and zoom, and a tie zooms. Both steps are
        // fractions of the plot: dragging right over its full width in one move is a step of 1,
        // which doubles the saturation.
        if (std::abs(current_.x - previous_.x) > std::abs(current_.y - previous_.y)) StepSaturation(dx / r.fwidth);
        else Zoom(dy / r.fheight);
    } else if (modifiers & Qt::ShiftModifier) {
        // The turn is measured about the centre of the plot, from the previous pointer position to
        // the present one.
        const float angle = CalcDragRotationAngle(previous_.fx, previous_.fy, current_.fx, current_.fy,
                                                  r.fx + r.fwidth / 2, r.fy + r.fheight / 2);
        if (angle != 0.0f) ApplyRotation(0.0f, 0.0f, angle);
    } else {
        // A drag across the whole plot turns by 3.6 degrees.
        const float x = dy * 360.0f / r.fheight / 100.0f;
        // The axes cross over: horizontal movement turns about y and vertical movement about x.
        // Moving 50 pixels on a plot 500 wide gives 0.36 degrees.
        const float y = dx * 360.0f / r.fwidth / 100.0f;
        if (x != 0.0f || y != 0.0f) ApplyRotation(x, y, 0.0f);
    }
}

// ---- Distance and angle tools ----

// A click of the distance or angle tool: the first pick of a measurement
// clears the old marks unless Shift keeps them, and the selection goes. The
// reflexion under the press, or -1 (the pick is then reset).
int CImagingPane::PickReflexion(CCrystal& crystal, bool shift)
{
    if (pickCount_ == 0 && !shift) {
        crystal.vectorMarks.clear();
        crystal.angleMarks.clear();
    }
    // Earlier picks lose their highlight here as well; SelectPicks puts it back once the new pick
    // has been added.
    ClearReflexionSelection();
    int index = -1;
    if (ReflexionHitTest(press_, index)) return index;
    // A click beside every reflexion abandons the measurement, so the next hit counts as a first
    // pick.
    ResetMouseState();
    return -1;
}

void CImagingPane::SelectPicks(CCrystal& crystal) const
{
    // Relies on the picks still being valid indices into this crystal's reflexions; they are not
    // checked again.
    for (int i = 0; i < pickCount_; ++i) crystal.reflexions[std::size_t(picks_[i])].selected = true;
}

void CImagingPane::DistanceToolClick(bool shift)
{
    CCrystal* crystal = GetCrystal();
    const CPlotSettings* plot = GetPlotSettings();
    if (!HasCrystalData() || !crystal || !plot) return;
    const int index = PickReflexion(*crystal, shift);
    if (index >= 0) {
        picks_[pickCount_++] = index;
        SelectPicks(*crystal);
        // The line is stored only when its second end is known, so an abandoned distance leaves no
        // mark behind.
        if (pickCount_ == 2) crystal->vectorMarks.push_back({picks_[0], picks_[1]});
    }
    switch (pickCount_) {
    // Reached after a miss, since PickReflexion has set the count back to 0.
    case 0: ShowStatusText(LoadResString(2755)); break;
    case 1:
        ShowStatusText(CUtils::Format(LoadResString(2756), IndexText(crystal->reflexions[std::size_t(picks_[0])])));
        break;
    default: {
        const CCrystal::ReflexionRec& a = crystal->reflexions[std::size_t(picks_[0])];
        const CCrystal::ReflexionRec& b = crystal->reflexions[std::size_t(picks_[1])];
        // The distance lies in the plane of the pattern, and gz plays no part: points at (0.3, 0)
        // and (0, 0.4) are 0.5 apart.
        const double d = std::hypot(double(a.gx) - b.gx, double(a.gy) - b.gy);
        // Millimetres per pixel of this screen.
        const double mm = double(QVGraphics::PixelsToPointsDC(QVGraphics::CQVPoint(1000.0f, 0.0f), this).fx) / 72.0 *
                          25.4 / 1000.0;
        // The plot scale turns the reciprocal distance into pixels and mm turns those into
        // millimetres. If 1000 pixels measure 750 points, one pixel is 750 / 72 * 25.4 / 1000,
        // about 0.265 mm.
        ShowStatusText(CUtils::Format(LoadResString(2754), IndexText(a), d, double(plot->scale) * d * mm, IndexText(b)));
        // Sets the count back to 0, so the next click starts a new measurement. It has to come
        // after the text, which still needs the picks.
        ResetMouseState();
        break;
    }
    }
    DocumentChanged(kOverlayLayer);
}

void CImagingPane::AngleToolClick(bool shift)
{
    CCrystal* crystal = GetCrystal();
    if (!HasCrystalData() || !crystal) return;
    const int index = PickReflexion(*crystal, shift);
    if (index >= 0) {
        // The mark exists from the first pick on, with -1 for the corners not chosen yet; the
        // later clicks fill it in.
        if (pickCount_ == 0) crystal->angleMarks.push_back({-1, -1, -1});
        picks_[pickCount_++] = index;
        // Relies on the mark added at the first pick still being the last one in the list when the
        // second and third picks arrive.
        CCrystal::AngleMarkRec& mark = crystal->angleMarks.back();
        (pickCount_ == 1 ? mark.first : pickCount_ == 2 ? mark.second : mark.third) = index;
        SelectPicks(*crystal);
    }
    auto ref = [crystal](int i) -> const CCrystal::ReflexionRec& { return crystal->reflexions[std::size_t(i)]; };
    switch (pickCount_) {
    case 0: ShowStatusText(LoadResString(2750)); break;
    case 1: ShowStatusText(CUtils::Format(LoadResString(2751), IndexText(ref(picks_[0])))); break;
    case 2: ShowStatusText(CUtils::Format(LoadResString(2752), IndexText(ref(picks_[1])))); break;
    default: {
        const double angle = Pattern::VertexAngle(ref(picks_[0]), ref(picks_[1]), ref(picks_[2]));
        ShowStatusText(CUtils::Format(LoadResString(2753), IndexText(ref(picks_[0])), IndexText(ref(picks_[1])),
                                      IndexText(ref(picks_[2])), angle));
        // The finished mark stays in the crystal; only the picks and the mouse state are dropped.
        ResetMouseState();
        break;
    }
    }
    DocumentChanged(kOverlayLayer);
}

// ---- Turning, zooming and values ----

void CImagingPane::RotateByUnits(int dx, int dy, int dz, float step)
{
    const CPlotSettings* plot = GetPlotSettings();
    // A step of 0 stands for the plot's own tilt step, which is what the keys pass; the wheel
    // brings its own.
    if (step == 0.0f) step = plot ? plot->tiltStep : 0.0f;
    const float x = float(dx) * step, y = float(dy) * step;
    // The z turn runs against the sign of dz: with a step of 5, dz of 1 gives 355 and -1 gives 365
    // before folding. A dz of 0 gives 360, which has to fold to exactly 0 because ApplyRotation
    // compares z with 0.
    const float z = FoldDegrees(360.0f - float(dz) * step);
    ApplyRotation(x, y, z);
}

void CImagingPane::ApplyRotation(float x, float y, float z)
{
    CPlotSettings* plot = GetPlotSettings();
    bool acted = false;
    if (TargetsPicture() && plot) {
        // A picture is flat and can only turn about z. With the simulation targeted as well, a
        // tilt passes the picture by and goes on to the crystal; with the picture alone it is
        // reported as an error.
        if (z == 0.0f) {
            if (!TargetsSimulation()) {
                CQVXPictureZRotation error(2, 0, __LINE__);
                error.Report();
                // The alert ends a drag: its release went to the alert.
                ResetMouseState();
                return;
            }
        } else {
            plot->picture.angle = NormalizeAngle(-1, plot->picture.angle - z);
            picture_.Redraw();
            acted = true;
        }
    }
    if (TargetsSimulation()) {
        if (CCrystal* crystal = GetCrystal()) {
            crystal->Rotate(x, y, z);
            // The message carries the address of the crystal's angles, so it has to be sent after
            // Rotate has updated them.
            CQVMsgGeneral(QVMsgPlotMoved.id, QVLParam(&crystal->rotationAngles), 0, false).Deliver(CQVMessage::kSent);
            acted = true;
        }
    }
    // When neither target took the turn, the pane still redraws itself.
    if (!acted) {
        InvalidateComposite();
        Redraw(kRedraw);
    }
}

void CImagingPane::Zoom(float step)
{
    if (IsEmptyWindow()) return;
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return;
    // Shift makes the step ten times as large, so Ctrl+Shift+Up, with 0.1, becomes 1 and doubles
    // the scale.
    if (LiveModifiers() & Qt::ShiftModifier) step *= 10.0f;
    // A step down of a half or more (Ctrl+Shift+Down is -1) shrinks by the
    // inverse of the same step up, so that no single step reaches the
    // smallest scale or turns the picture's scale negative.
    const float factor = step >= -0.5f ? 1.0f + step : 1.0f / (1.0f - step);
    bool zoomed = false;
    if (TargetsPicture()) {
        ZoomPicture(factor);
        zoomed = true;
    }
    // With both targeted, picture and simulation take the same factor, which keeps their sizes in
    // proportion.
    if (TargetsSimulation()) {
        plot->SetScale(plot->scale * factor);
        zoomed = true;
    }
    if (zoomed) CQVMsgGeneral(QVMsgChangeScale.id, QVPackFloat(plot->scale), 0, false).Deliver(CQVMessage::kSent);
}

void CImagingPane::ZoomPicture(float factor)
{
    CPlotSettings* plot = GetPlotSettings();
    if (!plot) return;
    // Automatic scaling is switched off first, as the scale is now set by hand.
    SetPictureAutoScale(false);
    // The lower limit keeps the scale positive, so later factors can still enlarge the picture.
    plot->picture.scale = std::max(plot->picture.scale * factor, 0.01f);
    picture_.Redraw();
}

namespace {

// A value step of the simulation: only with a crystal shown and targeted.
void StepValue(CImagingPane* pane, float CPlotSettings::*field, float step, float lo, float hi,
               const CQVRegisteredMessage& message)
{
    CPlotSettings* plot = pane->GetPlotSettings();
    const std::uint32_t target = pane->GetTarget();
    if (!plot || !pane->HasCrystalData() || (target != CImagingPane::kSimulation && target != CImagingPane::kBoth))
        return;
    // The step is relative: 0.1 takes 20 to 22 and -0.1 takes it to 18. A value of 0 would stay 0
    // whatever the step.
    float value = (1.0f + step) * (plot->*field);
    // The limits apply only when lo is below hi, so a caller passes two equal values to go without
    // them.
    if (lo < hi) value = std::clamp(value, lo, hi);
    // The new value is not written to the settings here; it travels in the message, and storing it
    // is up to whoever handles that.
    CQVMsgGeneral(message.id, QVPackFloat(value), 0, false).Deliver(CQVMessage::kSent);
}

} // namespace

void CImagingPane::StepConvergence(float step)
{
    StepValue(this, &CPlotSettings::electronConvergence, step, CPlotSettings::kMinConvergence,
              CPlotSettings::kMaxConvergence, QVMsgChangeConvergence);
}

void CImagingPane::StepSaturation(float step)
{
    // Equal limits switch the clamping in StepValue off, so the value goes out as computed.
    StepValue(this, &CPlotSettings::saturation, step, 0.0f, 0.0f, QVMsgChangeSaturation);
}

void CImagingPane::StepSpotSize(float step)
{
    // The lower limit is above zero because a relative step could never bring a spot width back
    // from 0.
    StepValue(this, &CPlotSettings::spotWidth, step, 0.0001f, SettingCheck::kMaxSpotWidth, QVMsgChangeSpotSize);
}

// ---- Keys ----

void CImagingPane::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Declared first and so destroyed last: whatever the key sets off, the status refreshes once
    // at the end.
    StatusDisabler quiet;
    EventModifiers scope(this, modifiers);
    const bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    const bool keypad = modifiers & Qt::KeypadModifier;
    // The keypad's digits (with Num Lock) act as its arrows.
    if (keypad) {
        switch (key) {
        case Qt::Key_4: key = Qt::Key_Left; break;
        case Qt::Key_8: key = Qt::Key_Up; break;
        case Qt::Key_6: key = Qt::Key_Right; break;
        case Qt::Key_2: key = Qt::Key_Down; break;
        case Qt::Key_1:
        // The corner keys turn about z at once, whatever other modifiers are held: 1 and 9 one
        // way, 3 and 7 the other.
        case Qt::Key_9: RotateByUnits(0, 0, 1, 0.0f); return;
        case Qt::Key_3:
        case Qt::Key_7: RotateByUnits(0, 0, -1, 0.0f); return;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Left:
        if (ctrl) StepSaturation(-0.1f);
        else shift ? RotateByUnits(0, 0, -1, 0.0f) : RotateByUnits(0, -1, 0, 0.0f);
        return;
    case Qt::Key_Up:
        if (ctrl) Zoom(0.1f);
        else shift ? RotateByUnits(0, 0, -1, 0.0f) : RotateByUnits(-1, 0, 0, 0.0f);
        return;
    case Qt::Key_Right:
        if (ctrl) StepSaturation(0.1f);
        else shift ? RotateByUnits(0, 0, 1, 0.0f) : RotateByUnits(0, 1, 0, 0.0f);
        return;
    case Qt::Key_Down:
        if (ctrl) Zoom(-0.1f);
        else shift ? RotateByUnits(0, 0, 1, 0.0f) : RotateByUnits(1, 0, 0, 0.0f);
        return;
    default: break;
    }
    // Keys without a meaning of their own are offered to the toolbar as shortcuts.
    if (CDiffractWnd* frame = GetDiffractWnd())
        if (CQVToolbar* bar = frame->GetToolbar()) bar->SelectItemByShortcut(unsigned(key));
}

bool CImagingPane::RunToolKey(int key, Qt::KeyboardModifiers modifiers)
{
    CTool* tool = FrontTool();
    // Only a tool that is at the front, shown and selected gets keys; a hidden one must not
    // swallow them.
    if (!tool || !tool->IsVisible() || !tool->IsSelected()) return false;
    // The keypad flag is taken out because menu shortcuts are written without it, and the
    // comparison would otherwise fail for keypad keys.
    const QKeySequence sequence(QKeyCombination(modifiers & ~Qt::KeypadModifier, Qt::Key(key)));
    const unsigned id = QVMenuKeyCommand(tool->MenuId(), sequence);
    if (id == 0) return false;
    // As the menu item would: a disabled item's key does nothing either.
    if (CDiffractWnd* frame = GetDiffractWnd()) frame->ExecuteCommand(id);
    // True even if the command had no effect, so that the key does not go on to HandleKey and turn
    // or zoom the pattern as well.
    return true;
}

void CImagingPane::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    // Has to follow the base call, which marks the event as ignored; an ignored key would travel
    // on to the parent widget.
    event->accept();
    // The keys the selected tool's menu names act on the tool, before the
    // pane's own (Ctrl+Shift+arrows are the grid's and the ruler's divisions).
    if (!RunToolKey(event->key(), event->modifiers())) HandleKey(event->key(), event->modifiers());
    RefreshCursor();
}

void CImagingPane::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
    RefreshCursor();
}

// ---- Focus ----

void CImagingPane::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Coming back from another program finds the listener still in place, as focusOutEvent left
    // it, and changes nothing. Without a listener the reason does not matter and one is added.
    if (event->reason() != Qt::ActiveWindowFocusReason || listenerId_.isNull()) {
        altState_ = false;
        // The listener is given the addresses of two of the pane's flags. The id is kept so that
        // focusOutEvent can remove it, and testing it prevents a second registration.
        if (listenerId_.isNull()) listenerId_ = CUtils::AddAltKeyListener(&altDown_, &altState_, this);
    }
}

void CImagingPane::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Focus leaving for another program changes nothing.
    if (event->reason() == Qt::ActiveWindowFocusReason) return;
    // Focus moving to another widget ends a drag and discards a half-finished measurement.
    ResetMouseState();
    if (!listenerId_.isNull()) {
        CUtils::RemoveAltKeyListener(listenerId_);
        listenerId_ = QUuid();
    }
}

// ---- Cursors ----

std::uint32_t CImagingPane::GetCursorId() const
{
    QVGraphics::CQVRect r;
    GetPlotRect(r);
    // During a drag the tool's cursor stays even when the pointer leaves the plot.
    const bool capture = hasCapture_ || buttonDown_;
    if (!capture && !r.PtInRect(current_.x, current_.y)) return kCursorSystemArrow;
    const std::uint32_t tool = GetMouseTool();
    switch (tool) {
    case kMove: return kCursorMove;
    case kRotate: return buttonDown_ ? kCursorRotating : kCursorRotate;
    case kArrow:
    case kDistance:
    case kAngle:
        // A reflexion under the pointer shows the hand, whichever of the three tools is active.
        if (hovering_) return kCursorHand;
        if (tool == kAngle) return kCursorAngle;
        if (tool == kDistance) return kCursorDistance;
        // The two ids mark whether the arrow is over free pattern or over a tool or dragging;
        // CursorForId gives both the same shape.
        return !dragArmed_ && !ToolHitTest(current_) ? kCursorArrow : kCursorSystemArrow;
    default: return kCursorSystemArrow;
    }
}

void CImagingPane::RefreshCursor()
{
    const std::uint32_t id = GetCursorId();
    // Runs after every move and key, so the widget's cursor is set only when the id really
    // changes.
    if (id == cursorId_) return;
    cursorId_ = id;
    setCursor(CursorForId(id));
}

QCursor CImagingPane::CursorForId(std::uint32_t id)
{
    // The move and arrow tools use the desktop's own shapes; the measuring
    // tools and rotation our own art.
    switch (id) {
    case kCursorMove: return QCursor(Qt::SizeAllCursor);
    case kCursorArrow: return QCursor(Qt::ArrowCursor);
    case kCursorDistance: id = 2102; break;
    case kCursorAngle: id = 2103; break;
    case kCursorSystemArrow: return QCursor(Qt::ArrowCursor);
    case kCursorHand: return QCursor(Qt::PointingHandCursor);
    // Other ids, the rotation cursors among them, are used unchanged for the lookup below.
    default: break;
    }
    // The cache is tried first, then loading by id; if both fail the plain arrow is returned, so
    // the caller always gets a usable cursor.
    if (const QCursor* cached = QVGraphics::FindCachedCursor(id)) return *cached;
    QCursor loaded;
    if (QVGraphics::LoadCursorByID(id, loaded)) return loaded;
    return QCursor(Qt::ArrowCursor);
}
