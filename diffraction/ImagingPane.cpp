#include "diffraction/ImagingPane.h"

#include "diffraction/ZeltaDoc.h"

#include <QPainter>
#include <QPaintEvent>

namespace {
std::function<void()>& FirstPatternHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

CImagingPane::CImagingPane(QWidget* parent) : CQVReceiver<QWidget>(parent)
{
    setObjectName(QStringLiteral("Zelta Imaging Pane"));
    setFocusPolicy(Qt::StrongFocus);
    // The pane paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CImagingPane::SetFirstPatternHook(std::function<void()> hook) { FirstPatternHook() = std::move(hook); }

void CImagingPane::InvalidateLayers(int mask)
{
    if (mask & kPatternLayer) mask |= kOverlayLayer;
    stale_ |= mask & (kPatternLayer | kOverlayLayer | kThirdLayer);
}

void CImagingPane::Redraw(int flags)
{
    lastFlags_ = flags;
    if (suspended_) return;
    if (flags == kRedrawNow && isVisible())
        repaint();
    else
        update();
}

void CImagingPane::UpdateFromDocument() { InvalidateLayers(kAllLayers); }

QVLResult CImagingPane::OnQVMessage(unsigned, QVWParam, QVLParam) { return 1; }

void CImagingPane::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter painter(this);
    QColor back(0xDD, 0xDD, 0xDD);
    if (doc_ && !doc_->closing) back = QColor::fromRgba(doc_->plot.picture.backColor.argb);
    painter.fillRect(event->rect(), back);
    stale_ = 0;
    if (doc_ && doc_->datasetRead && FirstPatternHook()) {
        auto hook = std::move(FirstPatternHook());
        FirstPatternHook() = nullptr;
        hook();
    }
}
