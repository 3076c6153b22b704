/*
 * Pairs the save of an active painter with one restore, at scope exit, on request or before a
 * rebinding. Restore clears the pointer and both flags, so a second call does nothing.
 */
#include "graphics/GraphicsState.h"

#include <QPainter>

namespace QVGraphics {

CGraphicsState::CGraphicsState(QPainter* painter, bool owns) : painter_(painter), owns_(owns)
{
    if (painter_ && painter_->isActive()) {
        painter_->save();
        saved_ = true;
    }
}

CGraphicsState::~CGraphicsState()
{
    if (painter_) Restore();
}

void CGraphicsState::Restore()
{
    if (!painter_) return;
    // Only an active painter still has a saved state to restore, and this must precede the
    // deletion.
    if (saved_ && painter_->isActive()) painter_->restore();
    if (owns_) delete painter_;
    painter_ = nullptr;
    owns_ = false;
    saved_ = false;
}

QPainter* CGraphicsState::Rebind(QPainter* painter)
{
    // A painter owned before the rebinding is ended and deleted: nobody else
    // holds it.
    Restore();
    painter_ = painter;
    owns_ = painter != nullptr;
    if (painter_ && painter_->isActive()) {
        painter_->save();
        saved_ = true;
    }
    return painter_;
}

} // namespace QVGraphics
