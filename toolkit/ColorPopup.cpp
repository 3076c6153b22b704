/*
 * Lets the user preview and pick a colour and reports it to the owner by message. Create fills the
 * shared palette, lays out the boxes, records the popup as holder and shows it. Pointer moves and
 * arrow keys go through HitTest or NextIndex to ChangeSelection, which updates current_ and
 * currentColor_ and sends a preview. Confirming, cancelling or closing leads to EndSelection,
 * which may run the colour dialog, sends one final message and closes. Custom colours are loaded
 * from the preferences in Create and written back by the destructor.
 */
#include "toolkit/ColorPopup.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <tuple>

#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "platform/MessageEvent.h"
#include "platform/ResString.h"
#include "toolkit/SysColors.h"

using QVGraphics::CColor;

namespace {

constexpr std::uint32_t kDefaultColor = 0xFF000000u; // "Automatic"

QColor SysQColor(int index) { return QColor::fromRgba(CColor::FromThemeSysColor(index).argb); }

std::vector<CColorPopup::ColorEntry>& SharedPalette()
{
    // One vector serves the whole process. It grows from 40 to 56 entries and never shrinks, so
    // code must go by entryCount_ or size(), and a pointer to a single entry may not survive the
    // growth.
    static std::vector<CColorPopup::ColorEntry> palette;
    return palette;
}

QPointer<CColorPopup>& Holder()
{
    // A QPointer, so the record turns null by itself when the popup is destroyed; it does not own
    // the popup.
    static QPointer<CColorPopup> holder;
    return holder;
}

// Fills the palette in two steps, each done at most once: the 40 fixed entries on the first call,
// the 16 custom ones on the first call that asks for them.
void BuildPalette(bool withCustom)
{
    std::vector<CColorPopup::ColorEntry>& palette = SharedPalette();
    if (palette.empty()) {
        std::vector<CColorPopup::ColorEntry> named = {
            {0xFFAA0000, QStringLiteral("Maroon")},
            {0xFFFF0000, QStringLiteral("Red")},
            {0xFFFF8080, QStringLiteral("Light Salmon")},
            {0xFFFF8C00, QStringLiteral("Dark Orange")},
            {0xFFFF9900, QStringLiteral("Orange")},
            {0xFFFFE0A0, QStringLiteral("Light Orange")},
            {0xFFFFD700, QStringLiteral("Gold")},
            {0xFF808000, QStringLiteral("Olive")},
            {0xFFFFFF00, QStringLiteral("Yellow")},
            {0xFFFFFFB8, QStringLiteral("Pale Yellow")},
            {0xFFCCFF66, QStringLiteral("Dark Green")},
            {0xFF7FFF00, QStringLiteral("Lime Green")},
            {0xFF004400, QStringLiteral("Dark Green")},
            {0xFF009900, QStringLiteral("Medium Green")},
            {0xFF00FF00, QStringLiteral("Green")},
            {0xFF008040, QStringLiteral("Dark Teal")},
            {0xFF408080, QStringLiteral("Turquoise")},
            {0xFF00FFFF, QStringLiteral("Cyan")},
            {0xFF0080C0, QStringLiteral("Dark Cyan")},
            {0xFF66CCFF, QStringLiteral("Light Blue")},
            {0xFF6495ED, QStringLiteral("Cornflower Blue")},
            {0xFF2161D7, QStringLiteral("Royal Blue")},
            {0xFF000044, QStringLiteral("Dark Blue")},
            {0xFF0000FF, QStringLiteral("Blue")},
            {0xFF8080FF, QStringLiteral("Medium Slate Blue")},
            {0xFF6633CC, QStringLiteral("Mauve")},
            {0xFF43007F, QStringLiteral("Blue Violet")},
            {0xFFCC00CC, QStringLiteral("Dark Magenta")},
            {0xFFBB22BB, QStringLiteral("Purple")},
            {0xFFFF00FF, QStringLiteral("Magenta")},
            {0xFFFF80FF, QStringLiteral("Light Pink")},
            {0xFFFF80C0, QStringLiteral("Pink")},
        };
        // By hue, then lightness, then saturation.
        auto key = [](const CColorPopup::ColorEntry& e) {
            float h = 0, l = 0, s = 0;
            CColor(e.color).GetHSL(&h, &l, &s);
            return std::make_tuple(h, l, s);
        };
        // Tuples compare hue first, then lightness, then saturation; entries with equal keys keep
        // the order of the list above.
        std::stable_sort(
            named.begin(), named.end(),
            [&](const CColorPopup::ColorEntry& a, const CColorPopup::ColorEntry& b) { return key(a) < key(b); });
        palette = std::move(named);
        const CColorPopup::ColorEntry greys[] = {
            {0xFFFFFFFF, QStringLiteral("White")},      {0xFFEEEEEE, QStringLiteral("Medium White")},
            {0xFFCCCCCC, QStringLiteral("Light Grey")}, {0xFFBBBBBB, QStringLiteral("Medium Grey")},
            {0xFF7F7F7F, QStringLiteral("Half Grey")},  {0xFF666666, QStringLiteral("Anthracite")},
            {0xFF444444, QStringLiteral("Carbon")},     {0xFF000000, QStringLiteral("Black")},
        };
        // The greys are added after the sort, so they stay together from white to black at indices
        // 32 to 39, the fifth row of eight. The 32 colours and 8 greys must add up to kNamedCount,
        // because custom entries are addressed from that index.
        palette.insert(palette.end(), std::begin(greys), std::end(greys));
    }
    // The exact size test keeps a second popup from adding the custom entries again. They start
    // out white until stored or dialog colours replace them.
    if (withCustom && palette.size() == std::size_t(CColorPopup::kNamedCount)) {
        for (int i = 1; i <= CColorPopup::kMaxCustom; ++i)
            palette.push_back({0xFFFFFFFFu, QStringLiteral("Custom color %1").arg(i)});
    }
}

// A box's 3-D edge: raised (light top-left) or sunken (dark top-left), one pixel.
void DrawEdge1(QPainter& p, const QRect& r, bool raised)
{
    const QColor tl = raised ? SysQColor(kSysBtnHighlight) : SysQColor(kSysBtnShadow);
    // The bottom and right lines are drawn last, so the top-right and bottom-left corner pixels
    // take this colour.
    const QColor br = raised ? SysQColor(kSysBtnShadow) : SysQColor(kSysBtnHighlight);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
}

} // namespace

// An owner that is no widget gives a popup without a parent; messages still reach it through
// owner_.
CColorPopup::CColorPopup(CColor initial, QObject* owner, const QString& autoText, const QString& moreText, int x, int y)
    : QWidget(qobject_cast<QWidget*>(owner), Qt::Popup)
{
    Create(initial, owner, autoText, moreText, x, y);
}

CColorPopup::CColorPopup(CColor initial, QObject* owner, int x, int y)
    : QWidget(qobject_cast<QWidget*>(owner), Qt::Popup)
{
    // The empty text is what hides the "Automatic" box in this form.
    Create(initial, owner, QString(), Res(1074), x, y);
}

void CColorPopup::Create(CColor initial, QObject* owner, const QString& autoText, const QString& moreText, int x, int y)
{
    // Closing deletes the popup, so it has to be created with new and must not be used by its
    // creator after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, move events would come only while a button is held, and hovering would
    // preview nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    owner_ = owner;
    initialColor_ = currentColor_ = initial;
    autoText_ = autoText;
    moreText_ = moreText;
    showAuto_ = !autoText.isEmpty();
    showMore_ = !moreText.isEmpty();

    margin_ = 2; // the width of a 3-D edge
    boxSize_ = 18;
    // Keeps at least 5 pixels for the swatch between the edges: 18 - 2 * 2 - 2 leaves 12, so the
    // size stays 18.
    if (boxSize_ - 2 * margin_ - 2 < 5) boxSize_ = 2 * margin_ + 7;

    // Must come before the stored colours are copied, since those are written to indices 40 and
    // up, which exist only once the custom entries have been added.
    BuildPalette(showMore_);
    const std::vector<ColorEntry>& palette = SharedPalette();
    // The palette may already hold 56 entries from an earlier popup, so a popup without the "More
    // Colours..." box limits itself to the first 40.
    entryCount_ = showMore_ ? int(palette.size()) : kNamedCount;
    customCount_ = 0;
    if (showMore_) {
        if (const std::shared_ptr<CPreferences> prefs = CPreferences::Get()) {
            const auto stored = prefs->CustomColors.Get();
            // Stored colours beyond 16 are ignored. With fewer, only the first n custom entries
            // are replaced and the others keep what the shared palette held.
            const int n = int(std::min<std::size_t>(stored.size(), kMaxCustom));
            std::vector<ColorEntry>& shared = SharedPalette();
            for (int i = 0; i < n; ++i) shared[std::size_t(kNamedCount + i)].color = stored[std::size_t(i)].argb;
            customCount_ = n;
        }
    }
    // Rounds up to whole rows: 56 entries give 63 / 8 = 7 rows, 40 give 47 / 8 = 5.
    rows_ = (entryCount_ + kColumns - 1) / kColumns;

    SetWindowSize(x, y);

    // The first entry equal in all 32 bits, alpha included, is marked as initial, so opaque white
    // finds the grey row's White before a white custom entry. A colour not in the grid marks the
    // "More Colours..." box, or none when that is hidden.
    initial_ = showMore_ ? kMoreBox : kNoBox;
    for (int i = 0; i < entryCount_; ++i) {
        if (palette[std::size_t(i)].color == initial.argb) {
            initial_ = i;
            break;
        }
    }
    current_ = kNoBox;

    Holder() = this;
    show();
    setFocus(Qt::PopupFocusReason);
}

CColorPopup::~CColorPopup()
{
    // Clears the record only if it still names this popup; a newer popup may have taken it over.
    if (Holder() == this) Holder() = nullptr;
    if (showMore_) {
        if (const std::shared_ptr<CPreferences> prefs = CPreferences::Get()) {
            std::deque<CColor> colours;
            const std::vector<ColorEntry>& palette = SharedPalette();
            // Writes back as many custom colours as were loaded, or all 16 after an accepted
            // colour dialog.
            for (int i = 0; i < customCount_; ++i)
                colours.push_back(CColor(palette[std::size_t(kNamedCount + i)].color));
            prefs->CustomColors.Set(colours);
        }
    }
}

const std::vector<CColorPopup::ColorEntry>& CColorPopup::Palette()
{
    // The result has 40 entries, or 56 once a popup with custom colours has been created in this
    // process.
    BuildPalette(false);
    return SharedPalette();
}

CColorPopup* CColorPopup::CaptureHolder() { return Holder(); }

// Only the record is cleared; the popup stays open and can still finish through EndSelection.
void CColorPopup::ReleaseCaptureHolder() { Holder() = nullptr; }

// Stacks the "Automatic" box, the grid and the "More Colours..." box from top to bottom. Seven
// rows of 18 pixels with margins of 2 make 148 by 130 before the text boxes; both text boxes share
// the size of the larger text.
void CColorPopup::SetWindowSize(int x, int y)
{
    int textW = 0, textH = 0;
    if (showAuto_ || showMore_) {
        const QFontMetrics fm(font());
        for (const QString* t : {&autoText_, &moreText_}) {
            if (t->isEmpty()) continue;
            textW = std::max(textW, fm.horizontalAdvance(*t));
            textH = std::max(textH, fm.height());
        }
        textW += 2 * margin_;
        textH += 2 + 4 * margin_;
    }
    int width = kColumns * boxSize_ + 2 * margin_;
    int height = rows_ * boxSize_ + 2 * margin_;
    if (showAuto_) {
        width = std::max(width, textW + 2 * margin_);
        autoRect_ = QRect(QPoint(margin_, margin_), QPoint(width - margin_ - 1, 2 * margin_ + textH - 1));
        // This growth equals autoRect_.height() + margin_, the amount by which BoxRect and HitTest
        // shift the grid down; the three must change together. A text 16 high gives textH 26, a
        // box of 28 and a shift of 30.
        height += textH + 2 * margin_;
    }
    if (showMore_) {
        width = std::max(width, textW + 2 * margin_);
        moreRect_ = QRect(margin_, height, width - 2 * margin_, textH);
        height += textH + 2 * margin_;
    }
    if (showAuto_) autoRect_.setRight(width - margin_ - 1);
    QRect window(x, y, width, height);
    CUtils::KeepRectOnMonitor(window);
    setGeometry(window);
    setFixedSize(window.size());
}

QRect CColorPopup::BoxRect(int index) const
{
    if (index == kMoreBox) return showMore_ ? moreRect_ : QRect();
    if (index == kAutoBox) return showAuto_ ? autoRect_ : QRect();
    if (index < 0 || index >= entryCount_) return QRect();
    // Index 42 is row 5, column 2: without the "Automatic" box its top is 5 * 18 + 2 = 92 and its
    // left 2 * 18 + 2 = 38.
    int top = (index / kColumns) * boxSize_ + margin_;
    if (showAuto_) top += autoRect_.height() + margin_;
    return QRect((index % kColumns) * boxSize_ + margin_, top, boxSize_, boxSize_);
}

int CColorPopup::HitTest(QPoint point) const
{
    if (showMore_ && moreRect_.contains(point)) return kMoreBox;
    if (showAuto_ && autoRect_.contains(point)) return kAutoBox;
    const int x = point.x() - margin_;
    const int y = point.y() - margin_ - (showAuto_ ? autoRect_.height() + margin_ : 0);
    // Negative offsets must be refused before dividing, as -5 / 18 is 0 and would hit the first
    // box. An x past the eighth column would otherwise count as a box of the next row.
    if (x < 0 || y < 0 || x >= kColumns * boxSize_) return kNoBox;
    // The reverse of BoxRect: point (40, 95) without the "Automatic" box gives 93 / 18 = 5 and 38
    // / 18 = 2, so index 42.
    const int index = (y / boxSize_) * kColumns + x / boxSize_;
    return index < entryCount_ ? index : kNoBox;
}

void CColorPopup::Notify(unsigned message, CColor colour)
{
    // The owner may be destroyed while the popup is open; owner_ is then null and nothing is sent.
    // The colour loses its alpha and swaps byte order: 0xFFFF8C00 goes out as 0x00008CFF.
    if (owner_) QVSendMessage(owner_, message, 0, QVLParam(colour.ToCOLORREF()));
}

void CColorPopup::ChangeSelection(int index)
{
    // Anything past the grid, or an index naming no box, is "More Colours...".
    if (index >= entryCount_ || index < kAutoBox) index = kMoreBox;
    // A hidden text box cannot become current. Without "More Colours...", index 40 is turned into
    // kMoreBox above and ends here, with no change and no message.
    if ((index == kMoreBox && !showMore_) || (index == kAutoBox && !showAuto_)) return;
    const int previous = current_;
    current_ = index;
    if (previous != kNoBox) update(BoxRect(previous));
    update(BoxRect(current_));
    // The "More Colours..." box has no colour of its own, so moving onto it takes the preview back
    // to the initial colour.
    if (index == kMoreBox) currentColor_ = initialColor_;
    else if (index == kAutoBox) currentColor_ = CColor(kDefaultColor);
    else if (index >= 0) currentColor_ = CColor(SharedPalette()[std::size_t(index)].color);
    Notify(kMsgColorChange, currentColor_);
}

// Treats the boxes as a ring: "Automatic", the grid, "More Colours...", then "Automatic" again,
// leaving out hidden boxes. With nothing current, Right and Down start at the first grid box, Left
// and Up at the last.
int CColorPopup::NextIndex(int key) const
{
    const int last = entryCount_ - 1;
    const int c = current_;
    // Returns the first listed box that is shown. Grid indices are never skipped, so each list
    // ends with one.
    auto first = [&](std::initializer_list<int> options) {
        for (int o : options) {
            if (o == kAutoBox && !showAuto_) continue;
            if (o == kMoreBox && !showMore_) continue;
            return o;
        }
        return 0;
    };
    switch (key) {
    case Qt::Key_Right:
        if (c == kAutoBox) return 0;
        if (c == kMoreBox) return first({kAutoBox, 0});
        if (c == kNoBox) return 0;
        if (c + 1 > last) return first({kMoreBox, kAutoBox, 0});
        return c + 1;
    case Qt::Key_Left:
        if (c == kAutoBox) return first({kMoreBox, last});
        if (c == kMoreBox || c == kNoBox) return last;
        if (c == 0) return first({kAutoBox, kMoreBox, last});
        return c - 1;
    case Qt::Key_Up:
        if (c == kAutoBox) return first({kMoreBox, last});
        if (c == kMoreBox || c == kNoBox) return last;
        if (c >= kColumns) return c - kColumns;
        return first({kAutoBox, kMoreBox, last});
    case Qt::Key_Down:
        if (c == kMoreBox) return first({kAutoBox, 0});
        if (c == kAutoBox || c == kNoBox) return 0;
        // Down keeps the column while a box lies below: with 56 entries 10 goes to 18, but 50
        // would give 58, past 55, and leaves the grid.
        if (c + kColumns <= last) return c + kColumns;
        return first({kMoreBox, kAutoBox, 0});
    default: return c;
    }
}

void CColorPopup::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // If no box was made current, currentColor_ still holds the initial colour, and that is what
    // gets confirmed.
    case Qt::Key_Space: EndSelection(kMsgColorSelEnd); return;
    case Qt::Key_Escape:
        currentColor_ = initialColor_;
        EndSelection(kMsgColorSelCancel);
        return;
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Down: ChangeSelection(NextIndex(event->key())); return;
    default: QWidget::keyPressEvent(event);
    }
}

void CColorPopup::mouseMoveEvent(QMouseEvent* event)
{
    const int index = HitTest(event->position().toPoint());
    // Moves within one box send no repeated preview, and moving onto a margin leaves the last box
    // current.
    if (index != kNoBox && index != current_) ChangeSelection(index);
}

void CColorPopup::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere, also outside, waits for its release: that decides.
    pressedHere_ |= event->button();
    event->accept();
}

void CColorPopup::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of the press that opened the popup (a right-click opens it
    // on the press) is no choice: the popup stays open for one.
    if (!(pressedHere_ & event->button())) {
        event->accept();
        return;
    }
    pressedHere_ &= ~event->button();
    // Any point inside the window confirms the current box, even a margin; only a release outside
    // cancels.
    EndSelection(rect().contains(event->position().toPoint()) ? kMsgColorSelEnd : kMsgColorSelCancel);
}

void CColorPopup::closeEvent(QCloseEvent* event)
{
    // Closed from outside (another window activated, the owner going away):
    // the choice is cancelled.
    if (!ended_ && !inColorDialog_) EndSelection(kMsgColorSelCancel);
    QWidget::closeEvent(event);
}

bool CColorPopup::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = HitTest(help->pos());
        // Only grid boxes have names to show; the text boxes have negative indices and are treated
        // like empty space.
        if (index >= 0)
            QToolTip::showText(help->globalPos(), SharedPalette()[std::size_t(index)].name, this, BoxRect(index));
        else QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::ApplicationDeactivate && !inColorDialog_ && !ended_) {
        EndSelection(kMsgColorSelCancel);
        return true;
    }
    return QWidget::event(event);
}

void CColorPopup::EndSelection(unsigned message)
{
    // The dialog runs its own event loop, so a close can arrive while this call is still active;
    // the flags keep it from sending a second final message.
    if (ended_ || inColorDialog_) return;
    if (Holder() == this) Holder() = nullptr;
    if (message == kMsgColorSelEnd && current_ == kMoreBox) {
        inColorDialog_ = true;
        hide(); // the dialog takes the input; the popup's grab ends
        std::vector<ColorEntry>& palette = SharedPalette();
        // With no custom colours loaded, the dialog keeps the ones it already has; otherwise all
        // 16 palette entries are handed over.
        if (customCount_ > 0) {
            for (int i = 0; i < kMaxCustom; ++i)
                QColorDialog::setCustomColor(i, QColor::fromRgba(palette[std::size_t(kNamedCount + i)].color));
        }
        QColorDialog dialog(QColor::fromRgba(initialColor_.argb), qobject_cast<QWidget*>(owner_.data()));
        if (dialog.exec() == QDialog::Accepted) {
            // Alpha is forced to opaque so that the value can match palette entries, which Create
            // compares in all 32 bits.
            currentColor_ = CColor(dialog.selectedColor().rgba() | 0xFF000000u);
            customCount_ = kMaxCustom;
            for (int i = 0; i < kMaxCustom; ++i)
                palette[std::size_t(kNamedCount + i)].color = QColorDialog::customColor(i).rgba() | 0xFF000000u;
        } else {
            // A dismissed dialog cancels the whole selection, and the palette's custom entries
            // stay as they were.
            message = kMsgColorSelCancel;
        }
        inColorDialog_ = false;
    }
    // Sends the initial colour with the cancel message, so the owner can undo what it took over
    // from previews.
    if (message == kMsgColorSelCancel) currentColor_ = initialColor_;
    // Set before the message and close(), since closeEvent would otherwise start a cancel of its
    // own.
    ended_ = true;
    Notify(message, currentColor_);
    close();
}

void CColorPopup::PaintTextBox(QPainter& p, int index) const
{
    const QRect r = BoxRect(index);
    if (r.isEmpty()) return;
    QRect box = r;
    if (index == kMoreBox) {
        // Etched separator above the box.
        p.fillRect(QRect(QPoint(r.left(), r.top() + 2 * margin_), r.bottomRight()), SysQColor(kSysBtnFace));
        const int x = r.left() + 2 * margin_, w = r.width() - 4 * margin_;
        p.fillRect(QRect(x, r.top(), w, 1), SysQColor(kSysBtnShadow));
        p.fillRect(QRect(x, r.top() + 1, w, 1), SysQColor(kSysBtnHighlight));
    } else {
        p.fillRect(r, SysQColor(kSysBtnFace));
    }
    const bool isCurrent = current_ == index, isInitial = initial_ == index;
    p.fillRect(box.adjusted(1, 1, -1, -1), isInitial && !isCurrent ? SysQColor(k3DLight) : SysQColor(kSysBtnFace));
    p.setPen(SysQColor(kSysBtnShadow));
    p.setBrush(Qt::NoBrush);
    // drawRect paints one pixel more than the rectangle's width and height, hence the extra -1
    // that keeps the frame even on all sides.
    p.drawRect(box.adjusted(2 * margin_, 2 * margin_, -2 * margin_ - 1, -2 * margin_ - 1));
    // The current box is raised and the initial one sunken; a box that is both shows as current.
    if (isCurrent) DrawEdge1(p, box, true);
    else if (isInitial) DrawEdge1(p, box, false);
    p.setPen(SysQColor(kSysBtnText));
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, index == kMoreBox ? moreText_ : autoText_);
}

void CColorPopup::PaintBox(QPainter& p, int index) const
{
    const QRect r = BoxRect(index);
    const bool isCurrent = current_ == index, isInitial = initial_ == index;
    p.fillRect(r, isInitial && !isCurrent ? SysQColor(kSysBtnHighlight) : SysQColor(kSysBtnFace));
    if (isCurrent) DrawEdge1(p, r, true);
    else if (isInitial) DrawEdge1(p, r, false);
    // An inset of 3 on each side leaves a 12 by 12 swatch in the 18-pixel box.
    const QRect swatch = r.adjusted(margin_ + 1, margin_ + 1, -margin_ - 1, -margin_ - 1);
    // fromRgb ignores alpha, so a stored colour that is not opaque is still painted solid.
    p.fillRect(swatch, QColor::fromRgb(SharedPalette()[std::size_t(index)].color));
    p.setPen(SysQColor(kSysBtnShadow));
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
}

void CColorPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), SysQColor(kSysBtnFace));
    if (showAuto_) PaintTextBox(p, kAutoBox);
    for (int i = 0; i < entryCount_; ++i) PaintBox(p, i);
    if (showMore_) PaintTextBox(p, kMoreBox);
    // Raised outer edge of the window.
    const QRect r = rect();
    // The window edge is two pixels wide, the same as margin_, so drawing it last covers no box.
    // The dark lines follow the light ones and win at the shared corners.
    p.fillRect(QRect(0, 0, r.width(), 1), SysQColor(k3DLight));
    p.fillRect(QRect(0, 0, 1, r.height()), SysQColor(k3DLight));
    p.fillRect(QRect(1, 1, r.width() - 2, 1), SysQColor(kSysBtnHighlight));
    p.fillRect(QRect(1, 1, 1, r.height() - 2), SysQColor(kSysBtnHighlight));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), SysQColor(kSysDarkShadow));
    p.fillRect(QRect(r.width() - 1, 0, 1, r.height()), SysQColor(kSysDarkShadow));
    p.fillRect(QRect(1, r.height() - 2, r.width() - 2, 1), SysQColor(kSysBtnShadow));
    p.fillRect(QRect(r.width() - 2, 1, 1, r.height() - 2), SysQColor(kSysBtnShadow));
}
