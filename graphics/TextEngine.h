// The one text engine of the drawing code: a single line at a point, steered
// by a TextStyle, with what crystallographic labels need beyond plain text:
// overbars over characters between two U+00AF marks (negative indices),
// arrow heads over runs of '<' or '>' (direction symbols), reduced sub- and
// superscript lines, and a halo in LabelHaloColor drawn under the glyphs so
// the text reads over a picture. Drawing order: halo, overbars, arrows,
// glyphs. Fonts are set in whole pixels; sizes are given in points of the
// painter's device.
#pragma once
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "graphics/TextStyle.h"

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;

namespace QVGraphics {

// The face the engine falls back to: the desktop's dialog font.
extern const QString kDialogFace;

// The layout a style asks for: alignment 0 near, 1 centre, 2 far (left/top
// to right/bottom); trimming 0 none, 3 ellipsis at a character, 4 at a word,
// 5 in the middle of a path; noWrap for single lines.
struct TextFormat {
    int alignment = 0;
    int lineAlignment = 0;
    int trimming = 0;
    bool noWrap = false;
};
// The format of a style; also sets the painter's text anti-aliasing from
// GetTextRenderingHint.
TextFormat SetupStringFormat(QPainter* painter, TextStyle style, float size);

// Line metrics of a face at a size: the font (bold/italic/underline/strikeout
// from the style, em size in whole pixels of the painter's device), the em
// size in pixels before rounding, line height and ascent. False, with zeros,
// when the face is not installed.
struct FontMetrics {
    QFont font;
    float emPixels = 0;
    float lineHeight = 0;
    float ascent = 0;
};
bool GetFontMetrics(const QPainter* painter, const QString& face, TextStyle style, float size, FontMetrics& out);

// The engine. `length` -1 takes the whole text; a size of 0 is taken from the
// painter's clip height (6 points without one). With measureOnly nothing is
// drawn. `outSize`, when given, receives the width and height of the line.
void DrawFormattedText(QPainter* painter, const QString& text, int length, const QString& face, float size,
                       TextStyle style, CColor colour, float x, float y, bool scaleByTextScale, bool measureOnly,
                       QSizeF* outSize);

// One line at a point; nothing with the suppressed bit.
void DrawTextSingleLine(QPainter* painter, const QString& text, const QString& face, float size, TextStyle style,
                        CColor colour, float x, float y, bool scaleByTextScale);

// The size of a text: one line when the style has no trimming and is single
// line, or without a layout box with area; else wrapped within the box.
void MeasureFormattedText(QPainter* painter, const QString& text, const QString& face, TextStyle style, QSizeF& outSize,
                          bool scaleByTextScale, const CQVRect* layout, float size);

// The text aligned in a rectangle, wrapped when it does not fit on one line;
// each line break starts a new line.
void DrawTextInRect(QPainter* painter, const QString& text, const QString& face, TextStyle style, CColor colour,
                    const CQVRect& rect, bool scaleByTextScale, float size);

} // namespace QVGraphics
