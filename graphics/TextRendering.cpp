/*
 * Chooses how text is rasterised from the painter's state, the style and the size; the one shared
 * state is RotatedLabelFlag, which has to be cleared after a rotated label or later text counts as
 * rotated too.
 */
#include "graphics/TextRendering.h"

#include <QPainter>

namespace QVGraphics {

bool RotatedLabelFlag = false;

namespace {

constexpr bool kDesktopSmoothing = true;
constexpr int kDesktopSmoothingType = 1; // standard; 2 would be ClearType

} // namespace

void GetTextRenderingHint(const QPainter* painter, TextStyle style, float size, int& hint, int& quality)
{
    hint = kHintSystemDefault;
    quality = 0;
    if (!kDesktopSmoothing) return;
    bool rotated = RotatedLabelFlag;
    if (painter && painter->isActive()) {
        const QTransform& t = painter->worldTransform();
        if (t.m12() != 0.0 || t.m21() != 0.0) rotated = true;
    }
    const bool sourceCopy = painter && painter->isActive() &&
                            painter->compositionMode() == QPainter::CompositionMode_Source;
    if (rotated || size > 18.0f || sourceCopy || (style & 0x10006030u) != 0) {
        hint = kHintAntiAlias;
        quality = 4;
        return;
    }
    // Type 1 gives the same pair as the forced case above, so those tests change the result once
    // kDesktopSmoothingType is something else.
    switch (kDesktopSmoothingType) {
    case 1:
        hint = kHintAntiAlias;
        quality = 4;
        break;
    case 2:
        hint = kHintClearType;
        quality = 5;
        break;
    default: break;
    }
}

} // namespace QVGraphics
