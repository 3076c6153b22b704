/*
 * Saves a painter's pen, brush or font when a guard is made, sets the new one, and puts the old
 * one back in the destructor. The guards keep only a pointer, so the painter must outlive them.
 * Those that touch the same property have to end in reverse order, as nested scopes do, or an
 * inner value would be left behind.
 */
#include "graphics/SelectionGuards.h"

#include "graphics-types/Color.h"
#include "graphics/QVPen.h"

#include <QPainter>

namespace QVGraphics {

namespace {

QColor FromColorRef(std::uint32_t colorref) { return ToQColor(CColor::FromCOLORREF(colorref)); }

QPen OnePixelPen(std::uint32_t colorref)
{
    QPen pen(FromColorRef(colorref));
    pen.setWidth(1);
    // Cosmetic keeps the line one device pixel wide whatever the painter's scale.
    pen.setCosmetic(true);
    return pen;
}

} // namespace

CPenSelector::CPenSelector(QPainter* painter, std::uint32_t colorref) : painter_(painter)
{
    previous_ = painter_->pen();
    painter_->setPen(OnePixelPen(colorref));
}

CPenSelector::~CPenSelector() { painter_->setPen(previous_); }

// Leaves previous_ alone, so the destructor still restores the pen from before the guard.
void CPenSelector::SetColor(std::uint32_t colorref) { painter_->setPen(OnePixelPen(colorref)); }

CBrushSelector::CBrushSelector(QPainter* painter, std::uint32_t colorref) : painter_(painter)
{
    previous_ = painter_->brush();
    painter_->setBrush(colorref == kHollow ? QBrush(Qt::NoBrush) : QBrush(FromColorRef(colorref)));
}

CBrushSelector::~CBrushSelector() { painter_->setBrush(previous_); }

CFontSelector::CFontSelector(QPainter* painter, bool bold) : painter_(painter)
{
    const QFont current = painter_->font();
    const bool isBold = current.weight() == QFont::Bold;
    // previous_ stays empty here, which tells the destructor to leave the font alone. Asking for
    // normal on a font of weight 600 also ends here.
    if (isBold == bold) return;
    previous_ = current;
    QFont changed = current;
    changed.setWeight(bold ? QFont::Bold : QFont::Normal);
    painter_->setFont(changed);
}

CFontSelector::~CFontSelector()
{
    if (previous_) painter_->setFont(*previous_);
}

CTextColorSelector::CTextColorSelector(QPainter* painter, const std::optional<QFont>& font,
                                       std::optional<std::uint32_t> colorref)
    : painter_(painter)
{
    if (font) {
        previousFont_ = painter_->font();
        painter_->setFont(*font);
    }
    if (colorref) {
        previousPen_ = painter_->pen();
        QPen pen = painter_->pen();
        // Only the colour changes in the copy, so the pen keeps its width and style.
        pen.setColor(FromColorRef(*colorref));
        painter_->setPen(pen);
    }
}

CTextColorSelector::~CTextColorSelector()
{
    if (previousFont_) painter_->setFont(*previousFont_);
    if (previousPen_) painter_->setPen(*previousPen_);
}

} // namespace QVGraphics
