/*
 * Draws text boxes and balloons in two passes: a measuring call sets the size, the box is placed,
 * and a second call to the same routine paints it. Sizes come from MeasureFormattedText and glyphs
 * from DrawTextInRect, so both passes need the same text, size and style for the text to fit.
 * DrawMessageBanner runs both passes itself and places the balloon in between. The drop highlight
 * is separate and shares just the theme colour lookup and the DrawScale factor.
 */
#include "graphics/TextBoxes.h"

#include "graphics-types/Color.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics/RoundRectPath.h"
#include "graphics/Shadow.h"
#include "graphics/TextEngine.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace QVGraphics {

namespace {

constexpr TextStyle kBoxStyle = 0x610;    // centred both ways, overbar markup
constexpr TextStyle kBannerStyle = 0x630; // ... and arrow markup
constexpr int kInfoTextColour = 23;
constexpr int kHighlightColour = 13;
constexpr float kFocusBorder = 1.0f; // the desktop's focus border, in pixels
const QString kBalloonFace = QStringLiteral("Arial");

// Grows a size on each side (a negative growth shrinks it, by at most half),
// with a positive size at the origin.
CQVRect GrownAtOrigin(QSizeF measured, float dx, float dy)
{
    float w = float(measured.width()), h = float(measured.height());
    // The growth counts on both sides, so holding it at minus half the size stops the result at
    // zero: a width of 10 with dx of -8 is held at -5 and gives 0.
    dx = std::max(dx, -w / 2);
    dy = std::max(dy, -h / 2);
    return CQVRect::FromFloats(0, 0, std::fabs(w + 2 * dx), std::fabs(h + 2 * dy));
}

// The balloon of a text of several lines: each line on a line of its own, a
// line wider than the banner's limit wrapped within it, so that nothing is
// cut; grown as a one-line balloon is.
CQVRect MeasureBalloonLines(QPainter* painter, const QString& text, float size, TextStyle style, float limit)
{
    const CGraphicsState state(painter);
    // MeasureFormattedText measures on one line when the style is single-line without trimming, so
    // that flag has to go for the layout box to count.
    style = (style & ~(Style::kAlignRight | Style::kAlignBottom | Style::kSingleLine)) | Style::kCenterH |
            Style::kCenterV;
    const float m = PointsToPixels(painter, CQVPoint(0, size * TextScale)).fy / 2;
    // The later growth of m + 20 per side is taken off first: with a limit of 400 and m of 8,
    // lines wrap at 344 and grow back to 400. A limit of zero or less leaves the width practically
    // unbounded.
    const float room = limit > 0 ? std::max(limit - 2 * (m + 20), 1.0f) : 1e6f;
    CQVRect layout;
    layout.SetF(0, 0, room, 1e6f);
    layout.tag = CQVRect::kFloats;
    layout.Synchronize();
    QSizeF measured;
    MeasureFormattedText(painter, text, kBalloonFace, style, measured, true, &layout, size);
    return GrownAtOrigin(measured, m + 20, 15 - m);
}

CColor InfoTextColour()
{
    CColor c = CColor::FromThemeSysColor(kInfoTextColour);
    // Full alpha keeps the text opaque even where the box behind it is drawn with a low opacity.
    return CColor(c.argb | 0xFF000000u);
}

} // namespace

void DrawShadowedBox(QPainter* painter, const QString& text, CQVRect& box, bool measureOnly, float size, int shadowSize,
                     float opacity)
{
    if (!painter) return;
    const CGraphicsState state(painter);
    if (measureOnly) {
        QSizeF measured;
        MeasureFormattedText(painter, text, kDialogFace, kBoxStyle, measured, false, nullptr, size);
        const float grow = PointsToPixels(painter, CQVPoint(0, size)).fy / 2;
        box = GrownAtOrigin(measured, grow, grow);
        return;
    }
    CShadowRect shadow(box, shadowSize, opacity);
    shadow.Draw(painter, CQVPoint(box.fx, box.fy));
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int alpha = int(255.0f * std::clamp(opacity, 0.0f, 1.0f));
    painter->fillRect(QRectF(box.fx, box.fy, box.fwidth, box.fheight), QColor(255, 255, 255, alpha));
    DrawTextInRect(painter, text, kDialogFace, kBoxStyle, InfoTextColour(), box, false, size);
}

void DrawShadowedBalloon(QPainter* painter, const QString& text, CQVRect& box, bool measureOnly, float size,
                         TextStyle style, int shadowSize, float opacity)
{
    if (!painter) return;
    // DrawFormattedText tests kAlignRight before kCenterH, while DrawTextInRect tests them the
    // other way round, so a leftover right flag would pull the text off its centred anchor.
    style = (style & ~(Style::kAlignRight | Style::kAlignBottom)) | Style::kCenterH | Style::kCenterV;
    const CGraphicsState state(painter);
    if (measureOnly) {
        QSizeF measured;
        MeasureFormattedText(painter, text, kBalloonFace, style, measured, true, nullptr, size);
        const float m = PointsToPixels(painter, CQVPoint(0, size * TextScale)).fy / 2;
        const float h0 = float(box.height);
        box = GrownAtOrigin(measured, m + 20, 15 - m - h0 / 2);
        return;
    }
    QPainterPath path;
    CreateRoundRectPath(path, box, float(box.height) / 2);
    QPen pen(QColor(0xCC, 0xCC, 0xCC, 249), DrawScale());
    CShadowPath shadow(path, pen, shadowSize, opacity, true, true);
    shadow.Draw(painter, CQVPoint(box.fx, box.fy));
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The outline goes down before the fill, which then covers the inner half of the stroke. Its
    // alpha does not follow the opacity.
    painter->strokePath(path, pen);
    const int alpha = int(255.0f * std::clamp(opacity, 0.0f, 1.0f));
    painter->fillPath(path, QColor(255, 255, 255, alpha));
    DrawTextInRect(painter, text, kBalloonFace, style, InfoTextColour(), box, true, size);
}

CQVRect DrawMessageBanner(QPainter* painter, const QString& text, float size, float opacity, const CQVRect& pane,
                          int shadowSize)
{
    if (!painter || text.isEmpty()) return CQVRect();
    TextStyle style = kBannerStyle;
    CQVRect balloon;
    const float limit = 0.8f * pane.fwidth;
    if (text.contains(u'\n')) {
        balloon = MeasureBalloonLines(painter, text, size, style, limit);
    } else {
        DrawShadowedBalloon(painter, text, balloon, true, size, style, 2, 1.0f);
    }
    if (!text.contains(u'\n') && balloon.fwidth > limit && limit > 0) {
        // A long text stays within 80% of the pane and ends in an ellipsis.
        style |= Style::kTrimWord;
        // The one-line height is kept, and DrawTextInRect elides the text to this width. A pane
        // 500 wide caps the balloon at 400.
        balloon = CQVRect::FromFloats(0, 0, std::floor(limit), balloon.fheight);
    }
    balloon.CenterIn(pane);
    // Replaces the vertical position from CenterIn: in a pane 600 high starting at 0, a balloon 34
    // high gets y = 536.
    balloon.SetY(pane.fy + pane.fheight - (balloon.fheight + 30));
    const float gap = (pane.fy + pane.fheight) - (balloon.fy + balloon.fheight);
    if (gap < 5) balloon.SetY(balloon.fy - (5 - gap));
    DrawShadowedBalloon(painter, text, balloon, false, size, style, shadowSize, opacity);
    return balloon;
}

void DrawDropHighlight(QPainter* painter, const QWidget* window, const CQVRect* rect)
{
    if (!painter) return;
    const CGraphicsState state(painter);
    CColor colour = CColor::FromThemeSysColor(kHighlightColour);
    colour = CColor((colour.argb & 0x00FFFFFFu) | (127u << 24));
    const float p = kFocusBorder * DrawScale();
    CQVRect area;
    if (rect) area = *rect;
    else if (window) area = CQVRect::FromFloats(0, 0, float(window->width()), float(window->height()));
    else return;
    const QRectF outer(area.fx, area.fy, std::floor(area.fwidth - p), std::floor(area.fheight - p));
    // Inset pens: the stroke lies inside the frame.
    auto frame = [&](const QRectF& r, CColor c) {
        // The inset is capped at half of each side, so a rectangle narrower than the pen collapses
        // to a line instead of turning inside out.
        const double half = std::min<double>({p / 2.0, r.width() / 2, r.height() / 2});
        QPen pen(ToQColor(c), p);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(half, half, -half, -half));
    };
    frame(outer, colour);
    // The second, fainter frame starts where the first stroke ends: with p of 1 they cover 0 to 1
    // and 1 to 2 from the edge.
    const double inset = std::min<double>({p, outer.width() / 2, outer.height() / 2});
    frame(outer.adjusted(inset, inset, -inset, -inset), CColor((colour.argb & 0x00FFFFFFu) | (63u << 24)));
}

} // namespace QVGraphics
