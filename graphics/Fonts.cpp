/*
 * Turns a face, a style and a size in points into a QFont by way of a LogFont. CreateFontFromStyle
 * fills the request and its quality, CreateFontWithFallback settles the face, and MakeQFont
 * translates the fields. ResolveFontFace works apart from these: it asks the substitution table
 * and remembers one successful answer under a mutex. GetDCFontPointSize goes the other way, from a
 * painter's font back to points.
 */
#include "graphics/Fonts.h"

#include "graphics/DrawingValues.h"
#include "graphics/FontSubstitution.h"
#include "graphics/PointConversion.h"
#include "graphics/TextRendering.h"
#include "platform/ResString.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace QVGraphics {

namespace {

constexpr std::uint32_t kIdBold = 1089;
constexpr std::uint32_t kIdItalic = 1090;
const QString kArial = QStringLiteral("Arial");

struct FaceCache {
    std::mutex lock;
    QString query;
    QString result;
};

FaceCache& Faces()
{
    static FaceCache cache;
    return cache;
}

// Any face at all: the last resort of the fallback is fontconfig's choice.
bool AnyFontInstalled() { return !InstalledFontFamilies().isEmpty(); }

QString CutFace(const QString& face) { return face.left(kMaxFaceLength); }

} // namespace

void FillLogFont(const QPaintDevice* device, TextStyle style, LogFont& lf, float points)
{
    const CQVPoint px = PointsToPixelsDC(CQVPoint(0.0f, points), device);
    lf.height = RoundToInt(px.fy);
    lf.weight = (style & Style::kBold) ? 700 : 400;
    lf.italic = (style & Style::kItalic) ? 1 : 0;
    lf.underline = (style & Style::kUnderline) ? 1 : 0;
    lf.strikeOut = (style & Style::kStrikeout) ? 1 : 0;
}

QFont MakeQFont(const LogFont& lf)
{
    QFont font(lf.faceName);
    // The sign is dropped, so -16 and 16 both give 16 pixels. Zero leaves QFont's default size, as
    // Qt accepts only positive pixel sizes.
    if (lf.height != 0) font.setPixelSize(std::max(1, std::abs(lf.height)));
    if (lf.weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.weight, 1, 1000)));
    font.setItalic(lf.italic != 0);
    font.setUnderline(lf.underline != 0);
    font.setStrikeOut(lf.strikeOut != 0);
    if (lf.quality == 3) font.setStyleStrategy(QFont::NoAntialias);
    else if (lf.quality >= 4) font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

std::optional<QFont> CreateFontFromStyle(TextStyle style, LogFont* out, const QString& face, float points)
{
    LogFont lf;
    FillLogFont(nullptr, style, lf, points);
    lf.height = std::abs(lf.height);
    lf.charSet = 1;
    int hint = 0, quality = 0;
    GetTextRenderingHint(nullptr, style, points, hint, quality);
    lf.quality = static_cast<std::uint8_t>(quality);
    lf.faceName = CutFace(face);
    std::optional<QFont> font = CreateFontWithFallback(lf);
    // The fallback does not change the request, so the caller sees the face it asked for, cut to
    // 31 characters, even when the font is "Arial" or none could be made.
    if (out) *out = lf;
    return font;
}

std::optional<QFont> CreateFontWithFallback(LogFont& lf)
{
    const LogFont requested = lf;
    if (IsFontFamilyInstalled(lf.faceName)) return MakeQFont(lf);
    LogFont attempt = requested;
    attempt.faceName = kArial;
    // This second attempt keeps the requested weight, slant and lines; only the last one below
    // drops them.
    if (IsFontFamilyInstalled(kArial)) return MakeQFont(attempt);
    // A plain font of the same size: fontconfig chooses the face.
    attempt.width = attempt.escapement = attempt.orientation = 0;
    attempt.weight = 400;
    attempt.italic = attempt.underline = attempt.strikeOut = 0;
    attempt.charSet = 1;
    attempt.outPrecision = attempt.clipPrecision = 0;
    int hint = 0, quality = 0;
    // The height may be negative, hence the absolute value. The quality is chosen again with style
    // 0 because bold and italic have just been removed.
    const float points = std::fabs(PixelsToPointsDC(CQVPoint(0.0f, float(requested.height))).fy);
    GetTextRenderingHint(nullptr, 0, points, hint, quality);
    attempt.quality = static_cast<std::uint8_t>(quality);
    attempt.pitchAndFamily = 0;
    if (AnyFontInstalled()) return MakeQFont(attempt);
    return std::nullopt;
}

bool ResolveFontFace(QString& out, const QString& requested)
{
    QString face = requested;
    face.replace(u'-', u' ');
    FaceCache& cache = Faces();
    {
        std::lock_guard lock(cache.lock);
        // An empty query marks an empty cache. Without the first test, an empty request would
        // match it and succeed with an empty face.
        if (!cache.query.isEmpty() && cache.query == face) {
            out = cache.result;
            return true;
        }
    }
    const QString found = SubstituteFontFace(face);
    if (found.isEmpty()) {
        // A failure is not remembered: the same request walks the table again, and the last
        // successful answer stays cached.
        out = kArial;
        return false;
    }
    out = found;
    std::lock_guard lock(cache.lock);
    cache.query = face;
    cache.result = found;
    return true;
}

void ClearFontFaceCache()
{
    FaceCache& cache = Faces();
    std::lock_guard lock(cache.lock);
    cache.query.clear();
    cache.result.clear();
}

void FormatFontDescription(const LogFont& lf, QString& text)
{
    text = lf.faceName;
    if (lf.weight >= 700) text += u' ' + Res(kIdBold);
    if (lf.italic) text += u' ' + Res(kIdItalic);
}

float GetDCFontPointSize(const QPainter* painter)
{
    if (!painter || !painter->device()) return 8.0f;
    const QPaintDevice* device = painter->device();
    const QFont& font = painter->font();
    // The em height in device pixels: the text height less the internal leading.
    double em = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * device->logicalDpiY() / 72.0;
    if (!(em > 0)) return 8.0f;
    // The integer quotient of the resolutions is 0 below the screen's: at least 1.
    const int quotient = std::max(1, ScreenResolution > 0 ? OutputResolution / ScreenResolution : 1);
    // The quotient is a whole number: output at 600 over a screen at 96 divides by 6, not by 6.25.
    const float points = PixelsToPointsDC(CQVPoint(0.0f, float(em)), device).fy / float(quotient);
    return points > 0 ? points : 8.0f;
}

} // namespace QVGraphics
