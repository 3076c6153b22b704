/*
 * Shows a colour as a bevelled swatch and lets the user pick another from a popup. A click opens
 * the popup, which reports back through OnQVMessage; the button updates its colour there and
 * passes the news on to its parent. popupOpen_ links the two halves: it is set on the click,
 * cleared by the end or cancel message, and keeps the button drawn pressed with a focus frame in
 * between. The drawing itself needs no button, so PaintSwatch takes everything as arguments.
 */
#include "toolkit/ColorButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "platform/ResString.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/ControlId.h"
#include "toolkit/SysColors.h"

using QVGraphics::CColor;

namespace {
constexpr int kEdge = 2; // the width of a 3-D edge
} // namespace

CColorButton::CColorButton(QWidget* parent) : CQVReceiver<QPushButton>(parent), moreText_(Res(1074))
{
    connect(this, &QPushButton::clicked, this, &CColorButton::OnClicked);
}

CColorButton::~CColorButton() = default;

void CColorButton::SetColor(CColor colour)
{
    color_ = colour;
    update();
}

void CColorButton::SendToParent(unsigned message, QVLParam lParam)
{
    // lParam holds a COLORREF in each of these notifications; without a parent they are dropped.
    if (QWidget* parent = parentWidget()) QVSendMessage(parent, message, QVWParam(QVControlId(this)), lParam);
}

void CColorButton::OnClicked()
{
    popupOpen_ = true;
    // The popup deletes itself when it closes.
    new CColorPopup(color_, this, autoText_, moreText_, mapToGlobal(QPoint(0, height())).x(),
                    mapToGlobal(QPoint(0, height())).y());
    update();
    SendToParent(kMsgColorPopupOpened, QVLParam(color_.ToCOLORREF()));
}

QVLResult CColorButton::OnQVMessage(unsigned message, QVWParam, QVLParam lParam)
{
    const std::uint32_t colorref = std::uint32_t(lParam);
    switch (message) {
    case kMsgColorChange:
        // Without tracking the button keeps its old colour during the preview, yet the parent
        // still hears of it.
        if (trackSelection_) color_ = CColor::FromCOLORREF(colorref);
        SendToParent(kMsgColorChange, lParam);
        update();
        return 0;
    case kMsgColorSelEnd: {
        popupOpen_ = false;
        const CColor before = color_;
        color_ = CColor::FromCOLORREF(colorref);
        SendToParent(kMsgColorPopupClosed, lParam);
        SendToParent(kMsgColorSelEnd, QVLParam(color_.ToCOLORREF()));
        // When tracking is on, color_ already holds the last preview, so ending on that same
        // colour sends no second change message.
        if (!(color_ == before)) SendToParent(kMsgColorChange, QVLParam(color_.ToCOLORREF()));
        update();
        return 0;
    }
    case kMsgColorSelCancel:
        popupOpen_ = false;
        // A tracked preview is taken back: the popup reports the initial colour.
        if (trackSelection_) color_ = CColor::FromCOLORREF(colorref);
        SendToParent(kMsgColorPopupClosed, lParam);
        SendToParent(kMsgColorSelCancel, lParam);
        update();
        return 0;
    default: return 0;
    }
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    unsigned flags = 0;
    if (isDown() || popupOpen_) flags |= kPressed;
    if (!isEnabled()) flags |= kDisabled;
    PaintSwatch(&p, flags, color_, style(), rect(), this);
    if (hasFocus() || popupOpen_) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void CColorButton::PaintSwatch(QPainter* painter, unsigned flags, CColor colour, const QStyle* style, const QRect& rect,
                               const QWidget* widget)
{
    if (!painter || rect.isEmpty()) return;
    const bool pressed = flags & kPressed;
    const bool disabled = flags & kDisabled;
    painter->save();
    if (style) {
        QStyleOptionButton opt;
        if (widget) opt.initFrom(widget);
        opt.rect = rect;
        // initFrom copies the widget's live state; these bits are cleared so that the flags alone
        // decide the look. Focus is drawn by paintEvent instead.
        opt.state &= ~(QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_Enabled | QStyle::State_HasFocus);
        opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        if (!disabled) opt.state |= QStyle::State_Enabled;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, painter, widget);
    } else {
        // A flat push frame: the face and a one-pixel border.
        painter->fillRect(rect, QColor::fromRgba(CColor::FromThemeSysColor(kSysBtnFace).argb));
        painter->setPen(QColor::fromRgba(CColor::FromThemeSysColor(kSysBtnShadow).argb));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines one pixel outside the rectangle, hence
        // the -1.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }

    const int edges = style ? 2 : 1;
    // The inset is 4 pixels with a style and 2 without, capped at half the size: a styled button 6
    // wide gets 3 per side, leaving an empty swatch that is skipped.
    const int dx = std::min(edges * kEdge, rect.width() / 2);
    const int dy = std::min(edges * kEdge, rect.height() / 2);
    const QRect swatch = rect.adjusted(dx, dy, -dx, -dy);
    if (!swatch.isEmpty()) {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (disabled) {
            QColor window = QColor::fromRgba(CColor::FromThemeSysColor(kSysWindow).argb);
            // At this alpha the bevel shows through, and the chosen colour is not shown at all.
            window.setAlpha(153); // round(255 x 0.6)
            painter->fillRect(swatch, window);
        } else {
            CColor light = colour, dark = colour;
            light.Lighten(0.6f);
            dark.Darken(0.3f);
            // Three overlapping fills leave a dark line at the top and left and a light one at the
            // right and bottom. In a 40 x 20 styled button the swatch is 32 x 12 and the plain
            // colour fills the inner 30 x 10.
            painter->fillRect(swatch, QColor::fromRgba(light.argb));
            painter->fillRect(swatch.adjusted(0, 0, -1, -1), QColor::fromRgba(dark.argb));
            painter->fillRect(swatch.adjusted(1, 1, -1, -1), QColor::fromRgba(colour.argb));
        }
    }
    painter->restore();
}
