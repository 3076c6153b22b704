// Small composite drawings of the panes and tools: a text box with a soft
// drop shadow, a rounded balloon with outline, shadow and text, the message
// banner that sets such a balloon near the bottom of a pane, and the frame
// that highlights a window while something is dragged over it. Each measures
// first (measureOnly) and draws second with the same routine, so callers can
// lay the box out before drawing it.
#pragma once
#include "graphics-types/QVRect.h"
#include "graphics/TextStyle.h"

#include <QString>

class QPainter;
class QWidget;

namespace QVGraphics {

// Measuring sets the box's size (at the origin); drawing fills the box, with
// its shadow, and writes the text centred in it in the dialog font.
void DrawShadowedBox(QPainter* painter, const QString& text, CQVRect& box, bool measureOnly, float size, int shadowSize,
                     float opacity);
// The same as a balloon with round ends in "Arial", the size scaled for
// printing; the style is centred both ways.
void DrawShadowedBalloon(QPainter* painter, const QString& text, CQVRect& box, bool measureOnly, float size,
                         TextStyle style, int shadowSize, float opacity);
// A balloon centred in the pane, 30 pixels above its bottom, never more than
// 80% of the pane wide: a longer line ends in an ellipsis, but a text of
// several lines shows each on a line of its own, wrapping one that is too
// wide. Answers where it was drawn; nothing for an empty text.
CQVRect DrawMessageBanner(QPainter* painter, const QString& text, float size, float opacity, const CQVRect& pane,
                          int shadowSize);
// The drop highlight over `rect`, or over the window's client area.
void DrawDropHighlight(QPainter* painter, const QWidget* window, const CQVRect* rect);

} // namespace QVGraphics
