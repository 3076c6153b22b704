// Colour cells of the editable list: the colour button's swatch and the
// colour popup.
#include "toolkit/ColorButton.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/SubEditList.h"

#include <QPainter>

using QVGraphics::CColor;

void CSubEditList::OpenColorPopup(CColor colour, QPoint globalPos)
{
    // The popup deletes itself when it ends; it reports to the list.
    new CColorPopup(colour, this, globalPos.x(), globalPos.y());
}

void CSubEditList::PaintColorCell(QPainter* painter, const QRect& content, CColor colour, bool pressed, bool disabled)
{
    const unsigned flags = disabled ? CColorButton::kDisabled : pressed ? CColorButton::kPressed : 0u;
    CColorButton::PaintSwatch(painter, flags, colour, style(), content, this);
}
