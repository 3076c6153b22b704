// Colour cells of the editable list: the colour button's swatch and popup.
#include "toolkit/SubEditList.h"

#include <QPainter>

using QVGraphics::CColor;

void CSubEditList::OpenColorPopup(CColor, QPoint) {}

void CSubEditList::PaintColorCell(QPainter*, const QRect&, CColor, bool, bool) {}
