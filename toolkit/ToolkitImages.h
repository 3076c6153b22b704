// The toolkit's bitmap resources: our own SVG art, looked up by bitmap id.
#pragma once
#include <QImage>

// The image of bitmap resource `id` (":/toolbar/<id>.svg" or ".png"), drawn
// at twice its natural size with a device pixel ratio of 2, so that it stays
// sharp when a button scales it; a null image when there is none.
QImage LoadToolkitBitmap(int id);
// The question mark of the dialogs' help buttons.
inline constexpr int kHelpButtonBitmap = 2013;

// The image's size in device-independent pixels.
QSizeF ImageLogicalSize(const QImage& image);
