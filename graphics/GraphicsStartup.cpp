/*
 * Builds the shared drawing resources in one GraphicsGlobals object and takes them down again.
 * InitGdiPlus makes the brushes, cursors and reference image and gives the session reader two
 * callbacks, which ShutdownGdiPlus withdraws. The started flag lets a repeated call of either
 * return at once.
 */
#include "graphics/GraphicsStartup.h"

#include "files/ZPSessionFile.h"
#include "framework-core/Exception.h"
#include "framework/Preferences.h"
#include "graphics/CursorCache.h"
#include "graphics/DrawingValues.h"
#include "graphics/Fonts.h"
#include "graphics/ImageFiles.h"
#include "platform/RegistryStore.h"

#include <array>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside QVGraphics.
static void InitGraphicsResources() { Q_INIT_RESOURCE(cursors); }

namespace QVGraphics {

namespace {

struct GraphicsGlobals {
    bool started = false;
    bool dciRequested = false;
    std::array<QBrush, kHatchBrushCount> hatch;
    QImage reference;
};

GraphicsGlobals& Globals()
{
    static GraphicsGlobals g;
    return g;
}

// Ordered dither thresholds: the first n cells of this order spread evenly
// over the 8 x 8 cell, so each density is an even grey.
constexpr int kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};
// Black cells out of 64 for each step: 20% is 12.8, rounded to 13, and 60% is 38.4, rounded to 38.
// The dither table holds each value from 0 to 63 once, so testing for less than n blackens exactly
// n cells.
constexpr int kHatchBlackCells[kHatchBrushCount] = {0, 13, 26, 38, 51, 64};

bool ReadDciSwitch()
{
    CRegistryKey key;
    if (!key.Open(RegRoot::CurrentUser, QString::fromUtf16(CQVPreferences::kProgramKey), true)) return false;
    RegValue value;
    if (!key.QueryValue(QStringLiteral("EnableGDIPlusDCI"), &value)) return false;
    return value.type == RegType::Binary && !value.bytes.isEmpty() && value.bytes.at(0) != 0;
}

void PlugSessionHooks()
{
    // The picture is decoded only to learn whether it can be. A CQVException becomes false here,
    // so it does not travel into the session reader.
    CZPSessionFile::SetPictureDecoder([](const std::vector<std::uint8_t>& bytes) {
        try {
            const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            return !LoadImageFromGlobal(data).isNull();
        } catch (const CQVException&) {
            return false;
        }
    });
    // The result flag can be ignored: on failure the resolver has already written "Arial".
    CZPSessionFile::SetFontResolver([](const std::u16string& face) {
        QString resolved;
        ResolveFontFace(resolved, QString::fromStdU16String(face));
        return resolved.toStdU16String();
    });
}

} // namespace

QImage HatchPattern(int index)
{
    QImage pattern(8, 8, QImage::Format_ARGB32_Premultiplied);
    const int black = kHatchBlackCells[qBound(0, index, kHatchBrushCount - 1)];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, kBayer8[y][x] < black ? 0xFF000000u : 0xFFFFFFFFu);
    return pattern;
}

bool InitGdiPlus()
{
    GraphicsGlobals& g = Globals();
    if (g.started) return true;
    // Must come before the cursors are loaded, because their hot spots are read from resource
    // paths.
    InitGraphicsResources();
    g.hatch[0] = QBrush(Qt::white);
    for (int i = 1; i < kHatchBrushCount - 1; ++i) g.hatch[i] = QBrush(HatchPattern(i));
    g.hatch[kHatchBrushCount - 1] = QBrush(Qt::black);
    LoadCursorCache();
    g.reference = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    g.reference.setPixel(0, 0, 0xFF000000u);
    LabelHaloColor = CColor(0xBFFFFFFFu);
    g.dciRequested = ReadDciSwitch();
    PlugSessionHooks();
    // Set last, so that if a step above throws, the next call builds everything again.
    g.started = true;
    return true;
}

// Call it while the application object still exists, so that the override cursor can be given
// back.
void ShutdownGdiPlus()
{
    GraphicsGlobals& g = Globals();
    if (!g.started) return;
    g.reference = QImage();
    ClearCursorCache();
    g.hatch = {};
    CZPSessionFile::SetPictureDecoder(nullptr);
    CZPSessionFile::SetFontResolver(nullptr);
    g.started = false;
}

bool IsGraphicsStarted() { return Globals().started; }

const QBrush& HatchBrush(int index)
{
    return Globals().hatch[static_cast<std::size_t>(qBound(0, index, kHatchBrushCount - 1))];
}

QImage& ReferenceBitmap() { return Globals().reference; }

bool IsGdiPlusDciRequested() { return Globals().dciRequested; }

} // namespace QVGraphics
