// How text is rasterised: the text-rendering hint and font quality for a
// style and size. The desktop's font smoothing is taken as on, at the
// standard (greyscale) setting: the X server offers no query of its own, and
// Qt renders greyscale unless the font configuration says otherwise.
#pragma once
#include "graphics/TextStyle.h"

class QPainter;

namespace QVGraphics {

enum TextHint : int { kHintSystemDefault = 0, kHintAntiAlias = 4, kHintClearType = 5 };

// Set by the rotated-label drawing around one label; read here.
extern bool RotatedLabelFlag;

// Writes the hint and the matching font quality (0 default, 4 anti-aliased,
// 5 ClearType). Anti-aliased when the text is rotated (the flag, or a
// rotation or shear in the painter's world transform), larger than 18
// points, drawn in source-copy composition, or styled with markup,
// sub/superscript or suppression; otherwise the desktop's smoothing type.
void GetTextRenderingHint(const QPainter* painter, TextStyle style, float size, int& hint, int& quality);

} // namespace QVGraphics
