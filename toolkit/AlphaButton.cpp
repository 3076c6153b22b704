/*
 * Implements a button with an image, a text and an optional menu, which can also latch or repeat.
 * Mouse and focus events end in OnPress, OnTrackMouse and OnRelease, which change down_, run the
 * timers and notify the parent. down_ is the button's own state and is separate from Qt's
 * isDown(); painting looks at both. CalcLayout serves the size hint as well as painting. The menu
 * runs inside TrackDropDownMenu, which also has to finish the press, because the menu receives the
 * mouse release.
 */
#include "toolkit/AlphaButton.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cfloat>

#include "framework/Message.h"
#include "graphics/ImageFiles.h"
#include "platform/MenuCommand.h"
#include "toolkit/ControlId.h"
#include "toolkit/MenuResources.h"
#include "toolkit/ToolkitErrors.h"
#include "toolkit/ToolkitImages.h"

namespace {

// Location codes of the resource failures.
constexpr int kWhereImage = 1447, kWhereDownImage = 1468, kWhereMenu = 1535, kWhereArrow = 1593;

// The colour transform an image is drawn through (one at a time: the last
// one chosen wins).
enum class ImageFilter { None, Darken, Faded, Inverted };

// Converts to ARGB32 first, so that a scan line can be read as QRgb values whose colours are not
// premultiplied by alpha. With no filter or a null image the source is returned as it is.
QImage Filtered(const QImage& source, ImageFilter filter)
{
    if (filter == ImageFilter::None || source.isNull()) return source;
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            switch (filter) {
            case ImageFilter::Darken: // red, green and blue scaled by 0.6
                line[x] = qRgba(qRed(c) * 6 / 10, qGreen(c) * 6 / 10, qBlue(c) * 6 / 10, qAlpha(c));
                break;
            case ImageFilter::Faded: // alpha scaled by 0.4
                // Adding 5 before the division rounds to nearest: alpha 255 gives 1025 / 10 = 102.
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), (qAlpha(c) * 4 + 5) / 10);
                break;
            case ImageFilter::Inverted: // each colour channel c becomes 1 - c
                line[x] = qRgba(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c), qAlpha(c));
                break;
            case ImageFilter::None: break;
            }
        }
    }
    // Keeps the logical size equal to the source's, which the layout has already used.
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

QRect ImageBounds(const QImage* image)
{
    if (!image || image->isNull()) return {};
    const QSizeF s = ImageLogicalSize(*image);
    return QRect(0, 0, qRound(s.width()), qRound(s.height()));
}

// A margin larger than half the side becomes half the side.
QRect InsetClamped(const QRect& r, int dx, int dy)
{
    // A width of 5 with a margin of 4 uses 2 on each side and leaves 1, so the result never turns
    // inside out.
    dx = std::min(dx, r.width() / 2);
    dy = std::min(dy, r.height() / 2);
    return r.adjusted(dx, dy, -dx, -dy);
}

// The popup a menu opens: its first submenu, or the menu itself when it has none.
QMenu* FirstPopup(QMenu* menu)
{
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->menu()) return a->menu();
    return menu;
}

} // namespace

CAlphaButton::CAlphaButton(QWidget* parent) : CQVReceiver<QAbstractButton>(parent)
{
    repeatTimer_.setInterval(kRepeatInterval);
    menuTimer_.setInterval(kHoldDelay);
    // Holding opens the menu once, while the repeat timer goes on firing until it is stopped.
    menuTimer_.setSingleShot(true);
    connect(&repeatTimer_, &QTimer::timeout, this, [this] { OnTimer(kRepeatTimer); });
    connect(&menuTimer_, &QTimer::timeout, this, [this] { OnTimer(kMenuTimer); });
    arrow_ = LoadToolkitBitmap(kArrowBitmap);
    // The arrow is loaded for every button, with or without a menu, so a missing bitmap makes
    // construction fail.
    if (arrow_.isNull()) QVThrow<CQVXCantLoadResource>(1, 0, kWhereArrow);
    arrowBounds_ = ImageBounds(&arrow_);
}

CAlphaButton::CAlphaButton(Kind kind, int imageId, int downImageId, int, BackgroundStyle background, TextMode textMode,
                           QWidget* parent)
    : CAlphaButton(parent)
{
    kind_ = kind;
    imageMode_ = FitImage;
    background_ = background;
    textMode_ = textMode;
    // Can throw. The delegated constructor has completed by then, so the destructor still runs.
    LoadImages(imageId, downImageId);
}

CAlphaButton::~CAlphaButton()
{
    // Only a menu loaded by SetDropDownMenu is owned; an attached one is left to its caller.
    if (ownsMenu_ && menu_) delete menu_.data();
}

void CAlphaButton::LoadImages(int imageId, int downImageId)
{
    QImage normal = LoadToolkitBitmap(imageId);
    if (normal.isNull()) QVThrow<CQVXCantLoadResource>(1, 0, kWhereImage);
    QImage down;
    // -1 means that there is no image for the down state. Both images are loaded before SetImages
    // is called, so a failure leaves the previous pair in place.
    if (downImageId != -1) {
        down = LoadToolkitBitmap(downImageId);
        if (down.isNull()) QVThrow<CQVXCantLoadResource>(1, 0, kWhereDownImage);
    }
    SetImages(normal, down);
}

void CAlphaButton::SetImages(const QImage& normal, const QImage& down)
{
    normal_ = normal;
    // The grey versions are made here once, so that painting a disabled button need not compute
    // them each time.
    normalGrey_ = QVGraphics::CreateGrayscaleBitmap(normal);
    down_img_ = down;
    downGrey_ = QVGraphics::CreateGrayscaleBitmap(down);
    updateGeometry();
    update();
}

void CAlphaButton::SetDropDownMenu(int menuId, int, QWidget* notify, bool checks)
{
    // Loaded before the old menu is deleted, so a failed load leaves the button with the menu it
    // had.
    QMenu* menu = QVLoadMenuResource(menuId, this);
    if (!menu) QVThrow<CQVXCantLoadResource>(1, 0, kWhereMenu);
    if (ownsMenu_ && menu_) delete menu_.data();
    AttachDropDownMenu(menu, notify, checks, 0);
    // Must follow the attach call, which clears this flag.
    ownsMenu_ = true;
}

void CAlphaButton::AttachDropDownMenu(QMenu* menu, QWidget* notify, bool checks, int position)
{
    // Passing the menu that is already set must not delete it; the button merely gives up its
    // ownership.
    if (ownsMenu_ && menu_ && menu_ != menu) delete menu_.data();
    ownsMenu_ = false;
    menu_ = menu;
    notify_ = notify;
    menuChecks_ = checks;
    menuPosition_ = position;
}

void CAlphaButton::SetControlId(int id)
{
    controlId_ = id;
    QVSetControlId(this, id);
}

void CAlphaButton::SetHAlign(unsigned style)
{
    style_ = (style_ & ~kHAlignMask) | (style & kHAlignMask);
    update();
}

void CAlphaButton::SetVAlign(unsigned style)
{
    style_ = (style_ & ~kVAlignMask) | (style & kVAlignMask);
    update();
}

void CAlphaButton::SetDown(bool down)
{
    if (down == down_) return;
    down_ = down;
    // Repaints at once instead of queueing, and does not notify the parent; callers that need that
    // call NotifyChanged themselves.
    repaint();
}

void CAlphaButton::SetImageMode(ImageMode mode)
{
    imageMode_ = mode;
    updateGeometry();
    update();
}

void CAlphaButton::SetBackgroundStyle(BackgroundStyle style)
{
    background_ = style;
    update();
}

void CAlphaButton::SetTextMode(TextMode mode)
{
    textMode_ = mode;
    updateGeometry();
    update();
}

// ---- Layout -------------------------------------------------------------------------

void CAlphaButton::CalcLayout(bool measure, const QImage* image, QSize size, QRect* bounds, QRect* imageRect,
                              QRect* textRect) const
{
    // When measuring, the parts are laid side by side from the origin and the widget's size is
    // ignored; otherwise they are placed inside the widget's rectangle. A part that is absent
    // stays an empty rectangle.
    QRect img, txt;
    if (imageMode_ == NoImage) img = QRect();
    else if (imageMode_ == FitImage && size.width() > 0 && size.height() > 0) img = QRect(QPoint(0, 0), size);
    else img = ImageBounds(image);

    if (textMode_ != NoText && !text().isEmpty()) {
        const QFontMetrics fm(font());
        txt = QRect(0, 0, fm.horizontalAdvance(text()), fm.height());
    }
    const bool hasArrow = menuMode_ == DropDownArrow || menuMode_ == PressAndHold;
    const bool below = textMode_ == TextBelow;
    // A gap is needed only between two parts, so an image or a text alone is not pushed off its
    // place.
    const int gap = (img.isEmpty() || txt.isEmpty()) ? 0 : (below ? kMarginY : kMarginX);

    if (measure) {
        // Without an image, room for the arrow is added to the text's width; beside an image
        // nothing is reserved.
        if (img.isEmpty() && hasArrow) txt.setWidth(txt.width() + arrowBounds_.width() + 3 * kMarginX);
        if (below) txt.moveTo(0, img.height() + gap);
        else if (textMode_ == TextLeft) img.moveTo(txt.width() + gap, 0);
        else txt.moveTo(img.width() + gap, 0);
    } else {
        const QRect area = InsetClamped(rect(), kMarginX, kMarginY);
        // Fit the image into what the text leaves, keeping its aspect ratio.
        if (imageMode_ == FitImage && !img.isEmpty()) {
            const double iw = img.width(), ih = img.height();
            double w = area.width(), h = area.height();
            if (textMode_ == TextBelow) h -= txt.height() + gap;
            else if (textMode_ != NoText) w -= txt.width() + gap;
            // The text may leave no room, or a negative amount. The image then keeps its natural
            // size, and the divisions below never see a zero.
            if (iw > FLT_EPSILON && ih > FLT_EPSILON && w > FLT_EPSILON && h > FLT_EPSILON) {
                // Tries the full width first. A 40 x 20 image in 30 x 30 becomes 30 x 15; in 30 x
                // 10 that height is too much, so it becomes 20 x 10.
                double fw = w, fh = w * ih / iw;
                if (fh > h) {
                    fh = h;
                    fw = h * iw / ih;
                }
                img.setSize(QSize(std::max(1, int(fw)), std::max(1, int(fh))));
            }
        }
        const unsigned hAlign = style_ & kHAlignMask, vAlign = style_ & kVAlignMask;
        auto alignX = [&](int width) {
            if (hAlign == kAlignLeft) return area.left();
            // QRect::right() is the last column inside, hence the + 1. With left 4 and width 20 it
            // is 23, so a part 10 wide starts at 14.
            if (hAlign == kAlignRight) return area.right() + 1 - width;
            return area.left() + (area.width() - width) / 2;
        };
        auto alignY = [&](int height) {
            if (vAlign == kAlignTop) return area.top();
            if (vAlign == kAlignBottom) return area.bottom() + 1 - height;
            return area.top() + (area.height() - height) / 2;
        };
        if (below) {
            // Image and text are aligned vertically as one block, but horizontally each for
            // itself.
            const int y = alignY(img.height() + gap + txt.height());
            img.moveTo(alignX(img.width()), y);
            txt.moveTo(alignX(txt.width()), y + img.height() + gap);
        } else {
            const bool left = textMode_ == TextLeft;
            // Side by side it is the other way round: one block horizontally, each part for itself
            // vertically.
            const int x = alignX(img.width() + gap + txt.width());
            if (left) {
                txt.moveTo(x, alignY(txt.height()));
                img.moveTo(x + txt.width() + gap, alignY(img.height()));
            } else {
                img.moveTo(x, alignY(img.height()));
                txt.moveTo(x + img.width() + gap, alignY(txt.height()));
            }
        }
    }
    if (imageRect) *imageRect = img;
    if (textRect) *textRect = txt;
    if (bounds) {
        QRect u;
        if (!img.isEmpty()) u = img;
        if (!txt.isEmpty()) u = u.isEmpty() ? txt : u.united(txt);
        *bounds = u;
    }
}

QRect CAlphaButton::CalcIdealSize(QSize size) const
{
    QRect bounds;
    // With no usable size the image counts with its natural size; otherwise FitImage takes the
    // given size as the image's.
    if (size.width() <= 0 || size.height() <= 0) CalcLayout(true, &normal_, QSize(), &bounds, nullptr, nullptr);
    else CalcLayout(true, nullptr, size, &bounds, nullptr, nullptr);
    bounds = bounds.adjusted(-kMarginX, -kMarginY, kMarginX, kMarginY).normalized();
    // Adding the margins moved the corner to negative coordinates; callers get a rectangle that
    // starts at the origin.
    bounds.moveTo(0, 0);
    return bounds;
}

// QSize() is -1 by -1, which selects the natural image size.
QSize CAlphaButton::sizeHint() const { return CalcIdealSize(QSize()).size(); }

// ---- Drawing ------------------------------------------------------------------------

bool CAlphaButton::HighContrastInverted(const QPalette& palette)
{
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    // The weights add up to 1, so a grey face counts with its own level: 0x10 is about 0.06 and
    // inverts the image, 0x40 is about 0.25 and does not.
    return 0.2126 * face.redF() + 0.7152 * face.greenF() + 0.0722 * face.blueF() < 0.1;
}

void CAlphaButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter);
}

void CAlphaButton::DrawItem(QPainter& painter)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool disabled = !isEnabled();
    // Check and Radio look pressed as long as they are latched. An ImageToggle does not; it shows
    // its state through the down image.
    const bool pressedLook = isDown() || menuOpen_ || ((kind_ == Check || kind_ == Radio) && down_);
    const bool useDown = down_ && !down_img_.isNull();
    const QImage& image = useDown ? down_img_ : normal_;
    const QImage& grey = useDown ? downGrey_ : normalGrey_;

    QRect imageRect, textRect;
    CalcLayout(false, &image, QSize(), nullptr, &imageRect, &textRect);

    ImageFilter filter = ImageFilter::None;
    switch (background_) {
    case Custom: DrawBackground(painter, rect(), pressedLook); break;
    case Transparent:
        // A transparent button has no face to show the press on, so the image is darkened, unless
        // there is a down image to do it.
        if (pressedLook && down_img_.isNull()) filter = ImageFilter::Darken;
        break;
    case Themed:
    case Flat:
        if (background_ == Flat && !pressedLook) {
            painter.fillRect(rect(), palette().color(QPalette::Button));
        } else {
            QStyleOptionButton option;
            option.initFrom(this);
            // initFrom does not know the button's pressed look, so both bits are cleared and
            // exactly one is set.
            option.state &= ~(QStyle::State_Sunken | QStyle::State_Raised);
            option.state |= pressedLook ? QStyle::State_Sunken : QStyle::State_Raised;
            if (disabled) option.state &= ~QStyle::State_Enabled;
            if (background_ == Flat) option.features |= QStyleOptionButton::Flat;
            style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
        }
        break;
    }

    if (imageMode_ != NoImage && !image.isNull() && !imageRect.isEmpty()) {
        const QImage* source = &image;
        if (disabled) {
            source = &grey;
            filter = ImageFilter::Faded;
        }
        // Replaces the filter chosen before: a disabled button on a very dark face is drawn from
        // the grey image, inverted and not faded.
        if (HighContrastInverted(palette())) filter = ImageFilter::Inverted;
        painter.drawImage(QRectF(imageRect), Filtered(*source, filter));
    }

    if (textMode_ != NoText && !text().isEmpty()) {
        painter.setPen(palette().color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText));
        const int align = ((style_ & kHAlignMask) == kAlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        painter.drawText(textRect, align | Qt::TextSingleLine, text());
    }

    // Drawn last, so the arrow lies on top where it meets the image or text.
    if (menuMode_ == DropDownArrow || menuMode_ == PressAndHold) DrawDropDownArrow(painter, imageRect, textRect);
}

void CAlphaButton::DrawDropDownArrow(QPainter& painter, const QRect& imageRect, const QRect& textRect) const
{
    if (arrow_.isNull()) return;
    const int inset = background_ == Transparent ? 0 : 2;
    const QRect area = InsetClamped(rect(), inset, inset);
    const int w = arrowBounds_.width(), h = arrowBounds_.height();
    int x = area.right() + 1 - w, y = area.bottom() + 1 - h;
    const bool hasText = textMode_ != NoText && !textRect.isEmpty();
    if (textMode_ == TextBelow && hasText && !imageRect.isEmpty()) {
        // Centres the arrow on the image's lower edge: with the edge at 30 and an arrow 8 high, y
        // is 26. The upper limit below is never less than the top, because std::clamp needs
        // ordered limits.
        y = imageRect.bottom() + 1 - h / 2;
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - h));
    } else if (imageMode_ == NoImage && !hasText) {
        x = area.left() + (area.width() - w) / 2;
        y = area.top() + (area.height() - h) / 2;
    }
    painter.drawImage(QRectF(x, y, w, h), arrow_);
}

// ---- Mouse, focus and timers --------------------------------------------------------

void CAlphaButton::StoreMouse(QMouseEvent* event)
{
    lastPoint_ = event->position();
    lastButtons_ = event->buttons();
}

bool CAlphaButton::ParentFrameEnabled() const
{
    // False when the button is itself the top-level window, so it then counts as having no enabled
    // frame.
    const QWidget* frame = window();
    return frame && frame != this && frame->isEnabled();
}

void CAlphaButton::KillTimers(bool repeat, bool menu)
{
    if (repeat) repeatTimer_.stop();
    if (menu) menuTimer_.stop();
}

bool CAlphaButton::IsTimerRunning(int id) const
{
    if (id == kRepeatTimer) return repeatTimer_.isActive();
    if (id == kMenuTimer) return menuTimer_.isActive();
    return false;
}

void CAlphaButton::mousePressEvent(QMouseEvent* event)
{
    if (swallowPress_ && event->button() == Qt::LeftButton) {
        swallowPress_ = false;
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    StoreMouse(event);
    pressed_ = true;
    // Qt's handler goes first so that isDown() is set when OnPress repaints. OnPress may open the
    // menu and then returns only after the menu has closed.
    QAbstractButton::mousePressEvent(event);
    OnPress();
}

void CAlphaButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second click of a double click as a press of its own, so
    // the parent gets two clicks without posting one.
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mouseDoubleClickEvent(event);
        return;
    }
    StoreMouse(event);
    pressed_ = true;
    QAbstractButton::mousePressEvent(event);
    OnDoubleDown();
}

void CAlphaButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    // Read before Qt's handler, which clears isDown(). Qt also emits clicked() there, so click
    // handlers run before OnRelease restores the state.
    const bool hadPress = pressed_ || repeatTimer_.isActive() || isDown();
    StoreMouse(event);
    QAbstractButton::mouseReleaseEvent(event);
    if (hadPress) OnRelease();
}

void CAlphaButton::mouseMoveEvent(QMouseEvent* event)
{
    StoreMouse(event);
    QAbstractButton::mouseMoveEvent(event);
    OnTrackMouse();
}

void CAlphaButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    // Losing the focus ends the press, except while the menu is open or the button is repeating in
    // an enabled window; otherwise the button would pop up under its own menu.
    if (!((menuOpen_ || repeatTimer_.isActive()) && ParentFrameEnabled())) OnRelease();
}

void CAlphaButton::contextMenuEvent(QContextMenuEvent* event)
{
    if (menuMode_ == ContextOnly && menu_) {
        event->accept();
        TrackDropDownMenu();
        return;
    }
    QAbstractButton::contextMenuEvent(event);
}

void CAlphaButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void CAlphaButton::OnPress()
{
    if (!isEnabled()) return;
    pressed_ = true;
    // Remembered for OnRelease and OnTrackMouse, which use it to undo the press.
    downAtPress_ = down_;
    // A Push that is up goes down and a latched Check goes up, but a Radio that is already down
    // stays down.
    if (!down_ || kind_ == Check || kind_ == ImageToggle) {
        down_ = !down_;
        repaint();
    }
    if (kind_ == Repeat) {
        if (!repeatTimer_.isActive()) repeatTimer_.start();
        // A repeating button notifies at the press as well as at the release, and never opens a
        // menu from here.
        NotifyChanged();
        return;
    }
    switch (menuMode_) {
    case DropDownArrow:
    case DropDown: TrackDropDownMenu(); break;
    case PressAndHold:
        // If the button is released before the delay ends, OnRelease stops this timer and the
        // press is an ordinary click.
        if (!menuTimer_.isActive()) menuTimer_.start();
        break;
    case ContextOnly: break;
    }
}

void CAlphaButton::OnRelease()
{
    pressed_ = false;
    if (!isEnabled()) return;
    KillTimers(kind_ == Repeat, menuMode_ == PressAndHold);
    // Push and Repeat return to the state before the press; Check, Radio and ImageToggle keep the
    // new one.
    if (kind_ == Push || kind_ == Repeat) SetDown(downAtPress_);
    NotifyChanged();
}

void CAlphaButton::OnTrackMouse()
{
    if (!pressed_ || !isEnabled()) return;
    const QPointF p = lastPoint_;
    const bool inside = p.x() >= 0 && p.y() >= 0 && p.x() <= width() && p.y() <= height();
    if (inside) return;
    // Leaving the button ends the press for good: later moves return at the top, so coming back in
    // does not press it again.
    pressed_ = false;
    KillTimers(true, true);
    // Goes up again only if it was this press that put it down.
    if (!downAtPress_ && down_) {
        down_ = false;
        repaint();
    }
    NotifyChanged();
}

void CAlphaButton::OnTimer(int id)
{
    if (id == kRepeatTimer) {
        if (ParentFrameEnabled()) {
            // Ticks post clicks only during a live press; a disabled window stops the timer
            // altogether.
            if (down_ && pressed_) PostClick();
        } else {
            repeatTimer_.stop();
        }
    } else if (id == kMenuTimer) {
        menuTimer_.stop();
        TrackDropDownMenu();
    }
}

// ---- Notifications and the menu ------------------------------------------------------

void CAlphaButton::NotifyChanged()
{
    if (QWidget* parent = parentWidget())
        CQVMsgTarget(parent, QVMsgAlphaButtonChanged.id, 0, QVWParam(controlId_)).Deliver();
}

void CAlphaButton::PostClick()
{
    // Queued, so clicked() is emitted from the event loop after the timer handler has returned,
    // and is dropped if the button is destroyed first. down_ is read at that time, not now.
    QMetaObject::invokeMethod(
        this, [this] { emit clicked(down_); }, Qt::QueuedConnection);
}

QPoint CAlphaButton::MenuPoint(const QRect& w, const QSize& size) const
{
    // Right and bottom are made exclusive. For a button at (100, 50) sized 80 x 20 and a menu of
    // 120 x 90, r is 180 and b is 70: position 6 gives (60, 70), position 5 gives (180, 15), and
    // the default gives (100, 70).
    const int l = w.left(), t = w.top(), r = w.right() + 1, b = w.bottom() + 1;
    const int mw = size.width(), mh = size.height();
    switch (menuPosition_) {
    case 1: return {l - mw, t};
    case 2: return {l - mw, (t + b) / 2 - mh / 2};
    case 4: return {r, t};
    case 5: return {r, (t + b) / 2 - mh / 2};
    case 6: return {r - mw, b};
    case 7: return {(r + l) / 2 - mw / 2, b};
    default: return {l, b};
    }
}

QAction* CAlphaButton::ExecMenu(QMenu* popup, const QPoint& at)
{
    // The click that closes the menu must not reach the button again.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    // Blocks in an event loop of its own until the menu closes, and returns null if nothing was
    // chosen.
    return popup->exec(at);
}

QAction* CAlphaButton::TrackDropDownMenu()
{
    QMenu* popup = FirstPopup(menu_);
    if (!popup) return nullptr;
    QWidget* owner = notify_ ? notify_.data() : parentWidget();
    const QRect windowRect(mapToGlobal(QPoint(0, 0)), size());
    const QPoint at = MenuPoint(windowRect, popup->sizeHint());

    const bool wasOpen = menuOpen_;
    menuOpen_ = true;
    // Shows the pressed look before ExecMenu blocks.
    repaint();
    QAction* chosen = nullptr;
    try {
        chosen = ExecMenu(popup, at);
    } catch (...) {
        // The flag must be put back here too, or the button would go on looking pressed.
        menuOpen_ = wasOpen;
        throw;
    }
    menuOpen_ = wasOpen;
    // The owner's reaction to the command may delete this button; self then turns null, and no
    // member may be touched after that.
    QPointer<CAlphaButton> self(this);

    const unsigned command = QVCommandId(chosen);
    if (command != 0 && owner) {
        // Mode 1 sends the owner the command with the control's id and also returns the action; in
        // other modes the command is posted and the caller gets null.
        if (menuNotifyMode_ == 1)
            CQVMsgTarget(owner, QVMsgAlphaButtonMenuItem.id, QVLParam(command), QVWParam(controlId_)).Deliver();
        else QVPostMessage(owner, kMsgCommand, command, 0);
    }
    if (!self) return nullptr;
    // Presses already queued (the click that closed the menu) are dropped.
    swallowPress_ = true;
    // The reset is queued behind the events already posted, so a press made later is handled
    // normally.
    QMetaObject::invokeMethod(
        this, [this] { swallowPress_ = false; }, Qt::QueuedConnection);
    // This is Qt's setDown(), not SetDown(): it clears isDown() and leaves down_ to OnRelease.
    setDown(false); // the release went to the menu
    // These menus were opened by a press, so the release must be carried out here. ContextOnly
    // opens without a press and only needs a repaint.
    if (menuMode_ == DropDownArrow || menuMode_ == DropDown || menuMode_ == PressAndHold) OnRelease();
    else update();
    return menuNotifyMode_ == 1 ? chosen : nullptr;
}

QVLResult CAlphaButton::OnQVMessage(unsigned, QVWParam, QVLParam) { return 0; }
