/*
 * Runs a two-pane splitter whose pane sizes are worked out here, in info_, and only then handed to
 * QSplitter. RecalcLayout is the centre: resizes, drags and showing or hiding a pane lead to it,
 * it settles curSize for both panes, and ApplySizes passes the result on. The handle turns mouse
 * events into StartTracking, TrackTo and StopTracking; TrackTo holds the bar within the minimums,
 * and SetSplitPosition decides at the end of the drag whether a pane is hidden. CreateStatic has
 * to run first: until then a resize goes to QSplitter and RecalcLayout does nothing.
 */
#include "toolkit/SplitterWnd.h"

#include "framework/Message.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// Rounds halves away from zero, saturating at the int range.
int RoundToInt(double v)
{
    const double r = std::round(v);
    // The tests are negated so that a NaN, which fails every comparison, returns here as the
    // smallest int instead of reaching the cast, where it would be undefined behaviour. In range,
    // 2.5 gives 3 and -2.5 gives -3.
    if (!(r > -2147483648.0)) return std::numeric_limits<int>::min();
    if (!(r < 2147483647.0)) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

} // namespace

// ---- ST_SplitterHandle ----

ST_SplitterHandle::ST_SplitterHandle(Qt::Orientation orientation, ST_SplitterWnd* parent)
    : QSplitterHandle(orientation, parent)
{
    UpdateCursor();
}

// The cast holds because the constructor accepts only an ST_SplitterWnd as the parent.
ST_SplitterWnd* ST_SplitterHandle::Owner() const { return static_cast<ST_SplitterWnd*>(splitter()); }

void ST_SplitterHandle::UpdateCursor()
{
    if (Owner() && Owner()->IsLocked()) setCursor(Qt::ArrowCursor);
    else setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void ST_SplitterHandle::paintEvent(QPaintEvent*)
{
    // A sunken 3D frame: shadow at the top left, highlight at the bottom right.
    // A bar narrower than 5 pixels is given a wider grab area; only its
    // contents rectangle is drawn.
    QPainter p(this);
    const QRect r = contentsRect();
    p.fillRect(r, palette().color(QPalette::Button));
    if (r.width() < 2 || r.height() < 2) return;
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // The light lines come last, so the top right and bottom left corners, shared with the dark
    // lines, end up light.
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

int ST_SplitterHandle::BarPosition(QMouseEvent* event) const
{
    // The handle itself moves during a drag, so the position is taken in the splitter's
    // coordinates. With the bar gripped 1 pixel in and the mouse at 251, the leading edge is 250.
    const QPoint p = mapToParent(event->position().toPoint());
    return (orientation() == Qt::Horizontal ? p.x() : p.y()) - pressOffset_;
}

void ST_SplitterHandle::mousePressEvent(QMouseEvent* event)
{
    ST_SplitterWnd* s = Owner();
    // The base class is not called, so QSplitterHandle's own dragging does not start. An ignored
    // press goes on to the parent widget.
    if (!s || s->IsLocked() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The grip's distance from the bar's leading edge.
    const QPoint p = event->position().toPoint() - contentsRect().topLeft();
    pressOffset_ = orientation() == Qt::Horizontal ? p.x() : p.y();
    s->StartTracking();
}

void ST_SplitterHandle::mouseMoveEvent(QMouseEvent* event)
{
    ST_SplitterWnd* s = Owner();
    if (!s || s->IsLocked() || !s->IsTracking()) return;
    s->TrackTo(BarPosition(event));
}

void ST_SplitterHandle::mouseReleaseEvent(QMouseEvent* event)
{
    ST_SplitterWnd* s = Owner();
    // The second release of a double click stops here, because mouseDoubleClickEvent starts no
    // tracking.
    if (!s || event->button() != Qt::LeftButton || !s->IsTracking()) return;
    s->TrackTo(BarPosition(event));
    s->StopTracking(true);
}

void ST_SplitterHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Owner()) Owner()->OnBarDoubleClick();
}

// ---- ST_SplitterWnd ----

ST_SplitterWnd::ST_SplitterWnd(QWidget* parent) : CQVReceiver<QSplitter>(parent)
{
    setHandleWidth(kBarWidth);
    // Keeps QSplitter from squeezing a pane to nothing by itself; hiding is decided by HidePane.
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
}

ST_SplitterWnd::~ST_SplitterWnd() = default;

QSplitterHandle* ST_SplitterWnd::createHandle() { return new ST_SplitterHandle(orientation(), this); }

bool ST_SplitterWnd::CreateSplit(QWidget* parent, QWidget* firstView, QWidget* secondView)
{
    return CreateStatic(parent, 1, 2, firstView, secondView);
}

bool ST_SplitterWnd::CreateStatic(QWidget* parent, int rows, int cols, QWidget* firstView, QWidget* secondView)
{
    if (created_) return false;
    if (!((rows == 1 && cols == 2) || (rows == 2 && cols == 1))) return false;
    sideBySide_ = cols == 2;
    setOrientation(sideBySide_ ? Qt::Horizontal : Qt::Vertical);
    if (parent && parent != parentWidget()) setParent(parent);
    QWidget* views[2] = {firstView, secondView};
    for (int i = 0; i < 2; ++i) {
        QWidget* v = views[i] ? views[i] : new QWidget;
        panes_[i] = v;
        // addWidget makes the splitter the parent, so views passed in by the caller are deleted
        // with it too.
        addWidget(v);
        v->show();
        // Creation resets the pane's sizes, so SetPaneInfo has to be called afterwards; values set
        // earlier are lost.
        info_[i] = PaneInfo{};
        info_[i].curSize = kInitialPaneSize;
        setStretchFactor(i, 1);
    }
    created_ = true;
    return true;
}

QWidget* ST_SplitterWnd::GetPane(int index) const { return index == 0 || index == 1 ? panes_[index].data() : nullptr; }

ST_SplitterWnd::PaneInfo ST_SplitterWnd::GetPaneInfo(int index) const
{
    return index == 0 || index == 1 ? info_[index] : PaneInfo{};
}

void ST_SplitterWnd::SetPaneInfo(int index, int ideal, int minimum)
{
    if (index != 0 && index != 1) return;
    // Nothing is laid out here. The values count from the next RecalcLayout, which also raises an
    // ideal size that is below the minimum.
    info_[index].idealSize = ideal;
    info_[index].minSize = std::max(0, minimum);
}

void ST_SplitterWnd::SetLayoutListener(int index, std::unique_ptr<CSplitterLayoutListener> listener)
{
    // The previous listener is destroyed by the assignment, so a listener must not replace itself
    // from within OnSplitterLayout. A null pointer just removes it.
    if (index == 0 || index == 1) listeners_[index] = std::move(listener);
}

void ST_SplitterWnd::SetLocked(bool locked)
{
    // Set before StopTracking and UpdateCursor, since both read the lock.
    locked_ = locked;
    if (locked_ && tracking_) StopTracking(false);
    for (int i = 0; i < count(); ++i)
        if (auto* h = qobject_cast<ST_SplitterHandle*>(handle(i))) h->UpdateCursor();
}

int ST_SplitterWnd::GetOtherPaneSize(int firstSize) const
{
    const QRect inside = contentsRect();
    if (inside.width() <= 1 || inside.height() <= 1) return 0;
    // May be negative, so callers clamp it or compare it with a minimum: in an extent of 303, a
    // first pane of 200 leaves 100, and one of 310 leaves -10.
    return Extent(inside) - kGap - 2 * kBorderShare - firstSize;
}

int ST_SplitterWnd::GetTotalPaneSize() const
{
    if (!created_) return 0;
    const int border = Border();
    if (hidden_ >= 0) return info_[1 - hidden_].minSize + 2 * border;
    int total = kGap + 2 * (kBorderShare + border);
    switch (resizeMode_) {
    // The pane that does not take size changes counts with its current size, the other with its
    // minimum. With minimums 50 and 80, a first pane of 200 and the border on, this mode gives 5 +
    // 200 + 80 = 285, while KeepRatio gives 5 + 50 + 80 = 135.
    case SecondTakesChange: total += info_[0].curSize + info_[1].minSize; break;
    case FirstTakesChange: total += info_[0].minSize + info_[1].curSize; break;
    default: total += info_[0].minSize + info_[1].minSize; break;
    }
    return total;
}

QWidget* ST_SplitterWnd::ParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<QMainWindow*>(w)) return w;
    // Null when the splitter is itself the top-level window.
    return window() != this ? window() : nullptr;
}

QWidget* ST_SplitterWnd::GetActivePane(int* row, int* col) const
{
    auto answer = [&](int r, int c, QWidget* w) {
        if (row) *row = r;
        if (col) *col = c;
        return w;
    };
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return answer(-1, -1, nullptr);
    auto inList = [](const std::vector<QPointer<QWidget>>& list, const QWidget* w) {
        return std::any_of(list.begin(), list.end(), [w](const QPointer<QWidget>& p) { return p.data() == w; });
    };
    // The focus may sit in a child of a listed window.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        // Tested before the first pane at each level, so a window in both lists counts as no pane.
        // The widget returned on a match is the one with the focus, not the pane.
        if (inList(noPaneWindows, w)) return answer(-1, -1, nullptr);
        if (inList(firstPaneWindows, w) || w == panes_[0].data()) return answer(0, 0, focus);
        if (w == this) break;
    }
    // The second pane is the fallback: it is not compared with panes_[1], so any focus that
    // matched nothing above is reported as this one.
    return sideBySide_ ? answer(0, 1, focus) : answer(1, 0, focus);
}

void ST_SplitterWnd::HideColumn(int col, bool recalc)
{
    if (sideBySide_) HidePane(col, recalc);
}

void ST_SplitterWnd::HideRow(int row, bool recalc)
{
    if (!sideBySide_) HidePane(row, recalc);
}

void ST_SplitterWnd::ShowColumn()
{
    if (sideBySide_) ShowPane();
}

void ST_SplitterWnd::ShowRow()
{
    if (!sideBySide_) ShowPane();
}

void ST_SplitterWnd::HidePane(int index, bool recalc)
{
    if (!created_ || hidden_ >= 0 || (index != 0 && index != 1)) return;
    hidden_ = index;
    QWidget* pane = panes_[index].data();
    QWidget* other = panes_[1 - index].data();
    // The focus leaves with the pane.
    QWidget* focus = QApplication::focusWidget();
    if (pane && focus && (focus == pane || pane->isAncestorOf(focus)) && other) other->setFocus(Qt::OtherFocusReason);
    // The hidden pane keeps its size for when it is shown again.
    info_[index].idealSize = std::max(info_[index].curSize, info_[index].minSize);
    if (pane) pane->hide();
    // RecalcLayout passes false because it is already running and goes on with the new hidden_.
    if (recalc) RecalcLayout();
}

void ST_SplitterWnd::ShowPane()
{
    if (!created_ || hidden_ < 0) return;
    const int index = hidden_;
    hidden_ = -1;
    // The pane comes back with the size it had; the other gives way. The
    // sizes are set here, so the layout starts from them rather than
    // rescaling from the last extent.
    const int restored = info_[index].idealSize;
    // In an extent of 303, a pane coming back with 100 leaves 200 for the other.
    const int other = std::max(0, GetOtherPaneSize(restored));
    info_[index].curSize = info_[index].idealSize = restored;
    info_[1 - index].curSize = info_[1 - index].idealSize = other;
    if (QWidget* pane = panes_[index].data()) pane->show();
    // With no previous extent, RecalcLayout takes the first pane's ideal size and gives the second
    // the rest, whatever the resize mode.
    prevExtent_ = 0;
    RecalcLayout();
}

void ST_SplitterWnd::CaptureRatio()
{
    ratio_ = 1.0f;
    if (hidden_ < 0 && info_[0].curSize > 0 && info_[1].curSize > 0)
        ratio_ = static_cast<float>(info_[0].curSize) / static_cast<float>(info_[1].curSize);
}

void ST_SplitterWnd::resizeEvent(QResizeEvent* event)
{
    // Once the panes exist, QSplitter's own proportional resize is replaced
    // by RecalcLayout.
    if (!created_) {
        QSplitter::resizeEvent(event);
        return;
    }
    QFrame::resizeEvent(event);
    // Runs before the layout, so ratio_ describes the panes as they were before this resize. The
    // layout does not read it; it works from the current sizes.
    if (created_ && event->size().width() >= 1 && event->size().height() >= 1) CaptureRatio();
    RecalcLayout();
}

void ST_SplitterWnd::paintEvent(QPaintEvent* event)
{
    QSplitter::paintEvent(event);
    // The border in the window colour, twice the border wide (half of it
    // outside the widget), scaled with the screen's resolution.
    QPainter p(this);
    const qreal scale = logicalDpiX() / 96.0;
    const qreal w = 2.0 * kBorder * scale;
    QPen pen(palette().color(QPalette::Window), w);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()));
}

void ST_SplitterWnd::RecalcLayout()
{
    if (!created_ || inLayout_) return;
    // Returning before prevExtent_ changes means the next layout measures its change from the last
    // extent actually laid out, not from a minimised one.
    if (QWidget* w = window(); w && w->isMinimized()) return;
    const QRect inside = contentsRect();
    if (inside.width() <= 0 || inside.height() <= 0) return;
    // Blocks nested layouts, whether asked for by a listener or caused by the widget changes in
    // ApplySizes. Listeners run before info_ is read, so minimums they set count in this pass.
    inLayout_ = true;
    for (auto& l : listeners_)
        if (l) l->OnSplitterLayout(this);

    const int E = Extent(inside);
    const int P = prevExtent_ > 0 ? prevExtent_ : 0;
    for (PaneInfo& i : info_) i.idealSize = std::max(i.idealSize, i.minSize);

    if (hidden_ < 0) {
        int first = info_[0].idealSize;
        if (tracking_) {
            first = info_[0].idealSize;
        } else if (resizeMode_ == KeepRatio || P <= 0) {
            int second = info_[1].idealSize;
            if (P > 0) {
                const double f = info_[0].curSize, s = info_[1].curSize;
                const double r = (f > 0 && s > 0) ? f / s : 1.0;
                // Growing from 303 to 363 with panes of 200 and 100 gives T = min(360, 300 + 60) =
                // 360 and r = 2, hence 240 and 120.
                const int T = std::min(E - kGap, info_[0].curSize + info_[1].curSize + (E - P));
                // One size is rounded and the other is the remainder, so the two add up to T
                // exactly.
                if (info_[0].idealSize > info_[1].idealSize) {
                    first = RoundToInt(T * r / (r + 1.0));
                    second = T - first;
                } else {
                    second = RoundToInt(T / (r + 1.0));
                    first = T - second;
                }
            } else {
                second = GetOtherPaneSize(first);
            }
            const int min0 = info_[0].minSize, min1 = info_[1].minSize;
            // The pane that is short borrows from the other. If the lender then falls below its
            // own minimum, it is the lender that is hidden: with minimums of 80, sizes 60 and 90
            // become 80 and 70, and the second pane goes.
            if (first < min0) {
                second -= min0 - first;
                first = min0;
            } else if (second < min1) {
                first -= min1 - second;
                second = min1;
            }
            if (first < min0) {
                first = min0;
                HidePane(0, false);
            }
            if (second < min1 && hidden_ < 0) HidePane(1, false);
        } else {
            // One pane takes the whole change.
            const int taker = resizeMode_ == SecondTakesChange ? 1 : 0;
            // With the second pane at 100 and the extent shrinking from 303 to 243, size is 40.
            // Against a minimum of 50 the collapse flag holds it at 50 and the first pane drops to
            // 190; without the flag the pane is hidden.
            int size = info_[taker].curSize + (E - P);
            const bool collapse = taker == 0 ? collapseFirst_ : collapseSecond_;
            if (size < info_[taker].minSize) {
                if (collapse) size = info_[taker].minSize;
                else HidePane(taker, false);
            }
            first = taker == 0 ? size : GetOtherPaneSize(size);
        }
        first = std::clamp(first, 0, E);
        if (hidden_ == 0) {
            // The visible pane gets the whole extent, gap included, because the bar disappears
            // with the hidden pane.
            info_[0].curSize = 0;
            info_[1].curSize = E;
        } else if (hidden_ == 1) {
            info_[0].curSize = E;
            info_[1].curSize = 0;
        } else {
            info_[0].curSize = first;
            info_[1].curSize = std::max(0, GetOtherPaneSize(first));
        }
    } else {
        info_[hidden_].curSize = 0;
        info_[1 - hidden_].curSize = E;
    }
    // The hidden pane's ideal size is left alone, since ShowPane restores the pane from it.
    if (hidden_ == 0) info_[1].idealSize = info_[1].curSize;
    else info_[0].idealSize = info_[0].curSize;

    ApplySizes();
    prevExtent_ = E;
    inLayout_ = false;
    // Sent after inLayout_ is cleared, so a receiver may ask for another layout.
    CQVMsgTarget(ParentFrame(), QVMsgSplitterRecalcLayout.id, reinterpret_cast<QVLParam>(this)).Deliver();
}

void ST_SplitterWnd::ApplySizes()
{
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        QWidget* pane = panes_[i].data();
        if (!pane) continue;
        const bool shouldShow = hidden_ != i;
        // True when the pane is in the wrong state. isHidden is the pane's own flag, whereas
        // isVisible would also be false while a parent is hidden.
        if (pane->isHidden() == shouldShow) {
            pane->setVisible(shouldShow);
            changed = true;
        }
    }
    // The bar of a hidden pane goes at once, not at the next layout request.
    if (changed || (hidden_ >= 0 && handle(1) && !handle(1)->isHidden()) ||
        (hidden_ < 0 && handle(1) && handle(1)->isHidden()))
        refresh();
    setSizes({hidden_ == 0 ? 0 : info_[0].curSize, hidden_ == 1 ? 0 : info_[1].curSize});
}

void ST_SplitterWnd::SetSplitPosition(int pos, int)
{
    if (!created_ || hidden_ >= 0) return;
    // Splitter coordinates to the first pane's.
    pos -= Origin();
    if (pos < info_[0].minSize) {
        if (collapseFirst_) {
            pos = info_[0].minSize;
        } else {
            HidePane(0, true);
            return;
        }
    }
    if (GetOtherPaneSize(pos) < info_[1].minSize) {
        if (collapseSecond_) {
            // With an extent of 303 and a second minimum of 50 the bar stops at 250. If both panes
            // stop at their minimums and there is no room for both, the first pane's minimum wins.
            int largest = Extent(contentsRect()) - kGap - 2 * kBorderShare - info_[1].minSize;
            if (collapseFirst_) largest = std::max(largest, info_[0].minSize);
            pos = std::max(largest, 0);
            info_[0].curSize = info_[0].idealSize = pos;
            info_[1].curSize = info_[1].idealSize = std::max(0, GetOtherPaneSize(pos));
        } else {
            HidePane(1, true);
            return;
        }
    }
    // The bar goes there; the second pane takes the rest.
    info_[0].idealSize = pos;
    info_[0].curSize = pos;
    info_[1].curSize = std::max(0, GetOtherPaneSize(pos));
    const bool wasTracking = tracking_;
    // Makes RecalcLayout take the first pane's ideal size as it stands, rather than apply the
    // ratio or the resize mode to the old sizes.
    tracking_ = true;
    RecalcLayout();
    tracking_ = wasTracking;
}

void ST_SplitterWnd::StartTracking()
{
    if (locked_ || hidden_ >= 0) return;
    tracking_ = true;
    trackPos_ = info_[0].curSize + Origin();
}

void ST_SplitterWnd::TrackTo(int pos)
{
    if (locked_ || !tracking_) return;
    // Kept unclamped, so that StopTracking can tell a drag past a minimum from one that stopped at
    // it.
    trackPos_ = pos;
    // While dragging, the bar follows within the minimums; the rules that hide
    // a pane apply where the drag ends.
    const int origin = Origin();
    const int lo = info_[0].minSize;
    // When the minimums do not both fit, hi becomes lo; std::clamp needs lo to be no greater than
    // hi.
    const int hi = std::max(lo, Extent(contentsRect()) - kGap - 2 * kBorderShare - info_[1].minSize);
    const int first = std::clamp(pos - origin, lo, hi);
    info_[0].idealSize = first;
    RecalcLayout();
}

void ST_SplitterWnd::StopTracking(bool accept)
{
    if (!tracking_) return;
    // Cleared first, so the layouts below follow the normal rules again.
    tracking_ = false;
    if (locked_ || !accept) {
        // A drag that is not accepted does not jump back: the layout starts from the sizes last
        // tracked.
        RecalcLayout();
        return;
    }
    SetSplitPosition(trackPos_, 0);
    // The children redraw what they postponed while the bar moved.
    CQVMsgChild(this, QVMsgExitSizeMove.id, 6).Deliver();
}

void ST_SplitterWnd::OnBarDoubleClick()
{
    CQVMsgTarget(ParentFrame(), QVMsgSplitterDoubleClick.id, reinterpret_cast<QVLParam>(this)).Deliver();
}
