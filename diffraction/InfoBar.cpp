/*
 * Places the row of value buttons, decides which are visible and enabled, and keeps their captions
 * in step with the document. ButtonPlace derives fixed places from the font and the widest
 * captions, LayoutButtons applies them, and resizeEvent and OnQVMessage start the updates. The
 * count textUpdates_ and the flags inEnabling_ and inModified_ make nested calls return early, so
 * an update that sets off another cannot recurse.
 */
#include "diffraction/InfoBar.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

#include "diffraction/DiffractWnd.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "toolkit/ControlId.h"

namespace {

// The widest caption each button is given room for, left to right.
struct Slot {
    int controlId;
    const char16_t* widest;
};
// The order here is the order on screen. ButtonPlace adds up the widths of the slots before the
// one asked for, so a longer text moves every button to its right.
const Slot kSlots[] = {
    {CInfoViewButton::kControlId, u"[ -00.00 -00.00 -00.00 ]"},
    {CInfoMagButton::kControlId, u"10000 pixel/Å⁻¹"},
    {CInfoSatButton::kControlId, u"100000000"},
    {CInfoSpotSizeButton::kControlId, u"0.0000 1/Å"},
    {CInfoTiltButton::kControlId, u"180.00°"},
    {CInfoCounterButton::kControlId, u"000.00° 000.00° 000.00°"},
};

// A whole-number scale of at least 1: 96 dpi gives 1, 120 dpi still gives 1 (1.25 + 0.5 is cut to
// 1), 144 dpi gives 2.
int Unit(const QWidget* w) { return std::max(1, int(w->logicalDpiX() / 96.0 + 0.5)); }

struct Guard {
    explicit Guard(int& n) : count(n) { ++count; }
    ~Guard() { --count; }
    int& count;
};

} // namespace

CInfoBar::CInfoBar(QWidget* parent)
    : CQVReceiver<QWidget>(parent), view_(this), mag_(this), sat_(this), spot_(this), tilt_(this), counter_(this)
{
    setObjectName(QStringLiteral("Zelta Info Bar"));
    QVSetControlId(this, kControlId);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    EnableToolTips(true);
    LayoutButtons();
    UpdateEnabling();
    RefreshCaptions();
}

CInfoBar::~CInfoBar() = default;

QSize CInfoBar::sizeHint() const
{
    // The counter is the last slot, so its right edge ends the row; QRect::right() is left + width
    // - 1, hence the + 1.
    return QSize(ButtonPlace(CInfoCounterButton::kControlId).right() + 1, kHeight * Unit(this));
}

QRect CInfoBar::ButtonPlace(int controlId) const
{
    const int u = Unit(this);
    const int icon = 18 * u, height = 22 * u, top = 2 * u, gap = 4 * u;
    const int arrow = 10 * u; // the drop-down arrow at the right end
    const QFontMetrics fm(font());
    int x = 2 * u;
    for (const Slot& s : kSlots) {
        const int width = CAlphaButton::kMarginX * 3 + icon + fm.horizontalAdvance(QString::fromUtf16(s.widest)) +
                          arrow + CAlphaButton::kMarginX;
        // At unit 1 the first button starts at x = 2 and the second at 2 + width + 4. An id found
        // in no slot ends in the empty rectangle below.
        if (s.controlId == controlId) return QRect(x, top, width, height);
        x += width + gap;
    }
    return {};
}

void CInfoBar::LayoutButtons()
{
    const QRect client = rect();
    // Counter first, view last, as the bar has always checked them.
    CInfoValueButton* const order[] = {&counter_, &tilt_, &sat_, &spot_, &mag_, &view_};
    for (CInfoValueButton* b : order) {
        const QRect place = ButtonPlace(b->GetControlId());
        if (b->geometry() != place) b->setGeometry(place);
        // Even a partly cut button is hidden: in a bar 500 pixels wide the last usable column is
        // 499.
        b->setVisible(client.contains(place));
    }
}

void CInfoBar::UpdateEnabling()
{
    if (inEnabling_) return;
    inEnabling_ = true;
    auto* frame = qobject_cast<CDiffractWnd*>(CQVDocWnd::GetDocWnd(this));
    // No diffraction frame counts as no data. The other four buttons are left alone, since they
    // can show preferences without a document.
    const bool data = frame && frame->HasCrystalData();
    view_.setEnabled(data);
    counter_.setEnabled(data);
    inEnabling_ = false;
}

void CInfoBar::RefreshCaptions()
{
    if (textUpdates_ > 0) return;
    // Keeps the count above zero for the whole loop, so a resize or refresh set off by a new
    // caption returns at once.
    Guard guard(textUpdates_);
    for (CInfoValueButton* b : {static_cast<CInfoValueButton*>(&view_), static_cast<CInfoValueButton*>(&mag_),
                                static_cast<CInfoValueButton*>(&sat_), static_cast<CInfoValueButton*>(&spot_),
                                static_cast<CInfoValueButton*>(&tilt_), static_cast<CInfoValueButton*>(&counter_)})
        b->RefreshCaption();
}

bool CInfoBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && HandleToolTipEvent(event)) return true;
    return CQVReceiver<QWidget>::event(event);
}

void CInfoBar::resizeEvent(QResizeEvent* event)
{
    CQVReceiver<QWidget>::resizeEvent(event);
    if (textUpdates_ > 0) return;
    LayoutButtons();
    UpdateEnabling();
}

QVLResult CInfoBar::OnQVMessage(unsigned message, QVWParam, QVLParam lParam)
{
    if (QVMsgDatasetRead.Matches(message)) {
        // A file read with no change of the user's brings no "DocWndModified".
        UpdateEnabling();
        RefreshCaptions();
        return 1;
    }
    if (QVMsgDocWndModified.Matches(message)) {
        QWidget* mine = CQVDocWnd::GetDocWnd(this);
        // lParam identifies the document window that changed; a notice about another window
        // updates nothing here but still counts as handled.
        if (!inModified_ && mine && QVLParam(mine) == lParam) {
            inModified_ = true;
            UpdateEnabling();
            // Dialogs and restored settings write the records without a
            // Change message: the captions follow the document here too.
            RefreshCaptions();
            inModified_ = false;
        }
        return 1;
    }
    if (QVMsgSplitterRecalcLayout.Matches(message)) {
        LayoutButtons();
        UpdateEnabling();
        return 1;
    }
    return 0;
}
