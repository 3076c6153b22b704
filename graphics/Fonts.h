// Fonts for dialogs, menus, the print path and the text engine, built from a
// size in points and a TextStyle; the face a request resolves to; a font's
// description for the user.
#pragma once
#include "graphics/TextStyle.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <optional>

class QPaintDevice;
class QPainter;

namespace QVGraphics {

// A font request as documents and settings hold it: height in pixels
// (negative: the em height, as requested), weight 0-1000 (400 normal, 700
// bold), quality 0 default, 3 not anti-aliased, 4 anti-aliased, 5 ClearType;
// the face is at most 31 characters.
struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    QString faceName;
};
constexpr int kMaxFaceLength = 31;

// Height = the size in points converted with PointsToPixelsDC (vertical),
// rounded half away from zero; weight 700 with bold, else 400; italic,
// underline and strikeout from the style. Other fields are left alone.
void FillLogFont(const QPaintDevice* device, TextStyle style, LogFont& lf, float points);

// The font of a request as Qt draws it.
QFont MakeQFont(const LogFont& lf);

// A font of the face, style and size (see the .cpp); `out`, when given,
// receives the request as filled. Empty when no font can be made at all.
std::optional<QFont> CreateFontFromStyle(TextStyle style, LogFont* out, const QString& face, float points);
// The font of the request, else the same in "Arial", else a plain "Arial" of
// the same size. `lf` is left as it came. Empty when no font is installed.
std::optional<QFont> CreateFontWithFallback(LogFont& lf);

// Writes the face to use for `face` (hyphens read as blanks): the face when
// installed, else its first installed substitute. False, with "Arial", when
// neither exists. The last successful query is remembered.
bool ResolveFontFace(QString& out, const QString& face);
void ClearFontFaceCache();

// The face, then " Bold" for a weight of 700 or more, then " Italic".
void FormatFontDescription(const LogFont& lf, QString& text);

// The point size of the painter's font on its device, for the current output
// scale; 8.0 when it cannot be told.
float GetDCFontPointSize(const QPainter* painter);

} // namespace QVGraphics
