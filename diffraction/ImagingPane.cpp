/*
 * Draws the diffraction pattern for the screen, a printed page, a pixel image or SVG. On screen,
 * paintEvent fills the back colour and PaintLayers reruns the pattern and measurement painters
 * only where stale_ says so, then stacks their images with the picture, tools, subtitle and hover
 * label. InvalidateLayers marks what is stale and Redraw asks for the paint, so a change to the
 * pattern needs both. PrintLayers and RenderVectorImage run the same painters straight on their
 * target, past the cache. Two flags are shared: painting_ keeps PaintLayers and PrintLayers from
 * nesting, and printing_ switches GetPlotRect from the client area to the page.
 */
#include "diffraction/ImagingPane.h"

#include "diffraction/DiffractWnd.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/MeasurementOverlay.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "diffraction/ZeltaMainFrame.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/QVPen.h"
#include "graphics/TextBoxes.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"

#include <QBuffer>
#include <QCursor>
#include <QPainter>
#include <QPaintEvent>
#include <QSvgGenerator>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {
// The hook is one static for the whole process, built on first use, so all panes share it and
// whichever paints data first uses it up.
std::function<void()>& FirstPatternHook()
{
    static std::function<void()> hook;
    return hook;
}

// Floats are compared exactly on purpose: SyncPicture keeps a plain copy of the record, so an
// untouched record compares equal and any edit, however small, counts as a change.
bool SamePicture(const CBackgroundPictureFlatRec& a, const CBackgroundPictureFlatRec& b)
{
    return a.show == b.show && a.invert == b.invert && a.autoScale == b.autoScale && a.offset.x == b.offset.x &&
           a.offset.y == b.offset.y && a.scale == b.scale && a.opacity == b.opacity && a.angle == b.angle &&
           a.backColor == b.backColor && a.path == b.path && a.image == b.image;
}

// Puts the drawing resolution, the text scale and the plot scale back
// however a print or export ends.
class OutputGuard {
public:
    // Takes its copies at construction, so it must exist before the first of these values is
    // changed. Without plot settings only the two global values are put back.
    explicit OutputGuard(CPlotSettings* plot)
        : plot_(plot), resolution_(QVGraphics::OutputResolution), textScale_(QVGraphics::TextScale),
          scale_(plot ? plot->scale : 0.0f)
    {}
    ~OutputGuard()
    {
        QVGraphics::OutputResolution = resolution_;
        QVGraphics::TextScale = textScale_;
        if (plot_) plot_->scale = scale_;
    }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

private:
    CPlotSettings* plot_;
    int resolution_;
    float textScale_;
    float scale_;
};
} // namespace

CImagingPane::CImagingPane(QWidget* parent) : CQVReceiver<QWidget>(parent)
{
    setObjectName(QStringLiteral("Zelta Imaging Pane"));
    setFocusPolicy(Qt::StrongFocus);
    // Hovering over reflexions needs the moves without a button.
    setMouseTracking(true);
    // The pane paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The composite is marked out of date even during a paint, but update() is held back then:
    // asking for a new paint from inside one would keep the pane repainting without end.
    picture_.onRedraw = [this] {
        compositeValid_ = false;
        if (!painting_ && !suspended_) update();
    };
}

CImagingPane::~CImagingPane()
{
    // The picture is a member and outlives this destructor's body, so its callback, which holds
    // this pane's address, is cut off first.
    picture_.onRedraw = nullptr;
    // The Alt-key hook writes into this pane's flags while it is registered.
    if (!listenerId_.isNull()) CUtils::RemoveAltKeyListener(listenerId_);
    // Another widget may have taken the mouse since hasCapture_ was set; only a grab still held by
    // this pane is released.
    if (hasCapture_ && QWidget::mouseGrabber() == this) releaseMouse();
}

void CImagingPane::SetFirstPatternHook(std::function<void()> hook) { FirstPatternHook() = std::move(hook); }

CDiffractWnd* CImagingPane::GetDiffractWnd() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<CDiffractWnd*>(w)) return frame;
    return nullptr;
}

// The frame's answer is final, even when it is null; the pane's own document serves only a pane
// that stands outside any frame.
CPlotSettings* CImagingPane::GetPlotSettings() const
{
    if (CDiffractWnd* frame = GetDiffractWnd()) return frame->GetPlotSettings();
    if (doc_ && !doc_->closing) return &doc_->plot;
    return nullptr;
}

CCrystal* CImagingPane::GetCrystal() const
{
    if (CDiffractWnd* frame = GetDiffractWnd()) return frame->GetCrystal();
    if (doc_ && !doc_->closing) return &doc_->crystal;
    return nullptr;
}

void CImagingPane::InvalidateLayers(int mask)
{
    // The overlay is drawn from positions the pattern painter writes into the reflexions, so a new
    // pattern makes it stale too: mask 1 becomes 3. The next line drops bits that name no layer,
    // so kAllLayers (65535) adds 7.
    if (mask & kPatternLayer) mask |= kOverlayLayer;
    stale_ |= mask & (kPatternLayer | kOverlayLayer | kThirdLayer);
    compositeValid_ = false;
}

void CImagingPane::Redraw(int flags)
{
    // Recorded before the suspension test, so LastRedrawFlags also tells of requests that were
    // dropped.
    lastFlags_ = flags;
    if (suspended_) return;
    // Only the exact value 391 on a visible pane paints before returning; every other request is
    // queued with update(), where Qt may merge several into one paint.
    if (flags == kRedrawNow && isVisible()) repaint();
    else update();
}

void CImagingPane::UpdateFromDocument()
{
    AttachTools();
    // Marking the layers draws nothing by itself; the graphics pane asks for the redraw once the
    // document's state has been taken.
    InvalidateLayers(kAllLayers);
    FrameCommands::InstallShortcuts(GetDiffractWnd());
}

void CImagingPane::SetSubtitle(const QString& text)
{
    if (text == subtitle_) return;
    subtitle_ = text;
    // The banner is drawn on the composite, so no layer is marked stale and neither painter runs
    // for a new text.
    compositeValid_ = false;
    update();
}

QVLResult CImagingPane::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgNewTool.Matches(message)) {
        // The toolkit's bar sends its own address with the code as wParam;
        // a code given as lParam is taken as it stands.
        const auto l = static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lParam));
        // The full width of lParam is tested as well, since the low 32 bits of a 64-bit address
        // could by chance equal a toolbar code.
        const bool lIsCode = static_cast<std::uintptr_t>(lParam) <= 0xFFFFFFFFu && IsToolbarCode(l);
        OnNewTool(lIsCode ? l : static_cast<std::uint32_t>(wParam));
    } else if (QVMsgDatasetRead.Matches(message)) {
        OnDatasetRead(reinterpret_cast<const CZeltaDoc*>(lParam));
    } else if (QVMsgStatusSetSubtitle.Matches(message)) {
        // The text arrives as the address of a zero-terminated UTF-16 string. It is copied into a
        // QString here, so the sender's buffer need last only for the call; null counts as empty
        // text.
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        OnStatusSetSubtitle(wParam != 0, text ? QString::fromUtf16(text) : QString());
    } else if (IsColorMessage(message)) {
        OnColorChosen(static_cast<std::uint32_t>(lParam));
    } else if (QVMsgIdle.Matches(message)) {
        if (underMouse()) {
            QVGraphics::CQVRect plot;
            GetPlotRect(plot);
            // The cursor position is global and the plot rectangle is in pane coordinates, so it
            // is mapped before the two are compared.
            const QPoint at = mapFromGlobal(QCursor::pos());
            if (plot.PtInRect(at.x(), at.y())) RefreshCursor();
        }
    }
    return 1;
}

int CImagingPane::GetTopLayerNumber() const { return 2 + VisibleToolCount(); }

void CImagingPane::PlaceHoverLabel(QVGraphics::CQVRect& box, const QVGraphics::CQVPoint& at,
                                   const QVGraphics::CQVRect& plot)
{
    box.CenterOn(at.fx, at.fy);
    // Lifts the centred box by half its height plus 5 pixels, clear of the spot. For a box 20 high
    // at y = 100, the top goes from 90 to 75 and the bottom lies at 95.
    box.SetY(box.fy - float(box.height / 2 + 5));
    if (box.left >= plot.left && box.right <= plot.right && box.top >= plot.top && box.bottom <= plot.bottom) return;
    // Any part outside is brought in, sideways as well as up and down.
    if (box.right > plot.right) box.SetX(float(plot.right - box.width));
    // Tested after the right edge so that the left one wins: a box 300 wide in a plot from 0 to
    // 200 is first moved to -100, then back to 0, and the start of the label stays visible.
    if (box.left < plot.left) box.SetX(float(plot.left));
    if (box.top < plot.top) box.SetY(float(plot.top));
    if (box.bottom > plot.bottom) box.SetY(float(plot.bottom - box.height));
}

void CImagingPane::DrawHoverLabel(QPainter* g, const QVGraphics::CQVRect& plot)
{
    if (!hovering_ || hoverLabel_.isEmpty()) return;
    std::u16string text = hoverLabel_.toStdU16String();
    // Each minus becomes a macron, the bar that crystallographers write over a negative index,
    // before the text is formatted.
    for (char16_t& c : text)
        if (c == u'-') c = u'\u00AF';
    CUtils::FormatMillerIndex(text);
    const QString label = QString::fromStdU16String(text);
    // An empty hoverRect_ means the label has not been placed yet. The call with true gets the
    // box's size, PlaceHoverLabel moves it, and later paints reuse the result until the rectangle
    // is emptied.
    if (!(hoverRect_.fwidth > FLT_EPSILON) || !(hoverRect_.fheight > FLT_EPSILON)) {
        QVGraphics::CQVRect box;
        QVGraphics::DrawShadowedBox(g, label, box, true, 8.0f, GetTopLayerNumber(), 0.8f);
        PlaceHoverLabel(box, hoverPoint_, plot);
        hoverRect_ = box;
    }
    QVGraphics::DrawShadowedBox(g, label, hoverRect_, false, 8.0f, GetTopLayerNumber(), 0.8f);
}

void CImagingPane::GetPlotRect(QVGraphics::CQVRect& out) const
{
    out.SetF(0, 0, float(width()), float(height()));
    if (!printing_) return;
    const float w = float(printRect_.width()), h = float(printRect_.height());
    float pw = w, ph = h;
    // A pane without width keeps no aspect: the whole page.
    if (width() > FLT_EPSILON && height() > FLT_EPSILON) {
        // Tries the page's full width first and falls back to its full height. A pane of 800 x 600
        // on a page of 2000 x 1000 would need a height of 1500, so the height stays 1000, the
        // width becomes 1333 and the plot starts 333 from the left.
        const float fitted = float(height()) * w / float(width());
        if (fitted <= h) {
            ph = fitted;
        } else {
            pw = float(width()) * h / float(height());
        }
    }
    out.SetF(printRect_.x() + (w - pw) / 2, printRect_.y() + (h - ph) / 2, pw, ph);
}

void CImagingPane::SyncPicture()
{
    const CPlotSettings* plot = GetPlotSettings();
    if (!plot) return;
    // pictureSynced_ forces the first load, when pictureShown_ is still a default record that
    // could happen to equal the document's.
    if (pictureSynced_ && SamePicture(pictureShown_, plot->picture)) return;
    pictureShown_ = plot->picture;
    pictureSynced_ = true;
    // The callback is taken off while the record is loaded, so that loading cannot ask for another
    // paint; the composite is marked out of date by hand below.
    auto redraw = std::move(picture_.onRedraw);
    picture_.SetFlat(plot->picture);
    picture_.onRedraw = std::move(redraw);
    compositeValid_ = false;
}

void CImagingPane::DrawBackgroundPicture(QPainter* g, const QVGraphics::CQVRect& plot)
{
    const bool smooth = g->testRenderHint(QPainter::Antialiasing);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);
    picture_.Draw(g, plot);
    g->setRenderHint(QPainter::Antialiasing, smooth);
}

void CImagingPane::PaintLayers(QPainter* target)
{
    if (painting_ || !target) return;
    painting_ = true;
    QVGraphics::CGraphicsState state(target);
    CDiffractWnd* frame = GetDiffractWnd();
    SyncPicture();
    QVGraphics::CQVRect plot;
    GetPlotRect(plot);
    try {
        composite_.AllocateForGraphics(plot, target);
        // A newly allocated buffer does not hold the layer's drawing, so its bit is set here even
        // if nobody called InvalidateLayers.
        if (pattern_.NeedsRealloc(plot)) {
            pattern_.AllocateForGraphics(plot, target);
            stale_ |= kPatternLayer;
        }
        if (overlay_.NeedsRealloc(plot)) {
            overlay_.AllocateForGraphics(plot, target);
            stale_ |= kOverlayLayer;
        }
        if (stale_ & kPatternLayer) {
            pattern_.Clear();
            if (auto g = pattern_.GetGraphics()) {
                if (frame) Pattern::DrawPattern(g.get(), plot, frame);
                pattern_.dirty = true;
            }
            ++patternPasses_;
            // The pattern must be drawn before the overlay, and the overlay again after it,
            // because the measurement painter reads the positions just written.
            stale_ |= kOverlayLayer;
        }
        if (stale_ & kOverlayLayer) {
            overlay_.Clear();
            if (auto g = overlay_.GetGraphics()) {
                if (frame) Pattern::DrawMeasurementLayer(g.get(), plot, frame);
                overlay_.dirty = true;
            }
            ++overlayPasses_;
        }
        // Reached only when both layers are done; an exception while one is allocated or drawn
        // leaves the bits set, and the next paint tries again.
        stale_ = 0;
        if (auto g = composite_.GetGraphics()) {
            composite_.dirty = true;
            // The order here is the stacking order: picture at the bottom, then pattern, overlay,
            // tools and banner, with the hover label on top.
            DrawBackgroundPicture(g.get(), plot);
            const QRectF source(0, 0, plot.fwidth, plot.fheight);
            const QRectF place(plot.fx, plot.fy, plot.fwidth, plot.fheight);
            g->drawImage(place, pattern_.Image(), source);
            g->drawImage(place, overlay_.Image(), source);
            DrawTools(g.get(), plot);
            if (!subtitle_.isEmpty())
                QVGraphics::DrawMessageBanner(g.get(), subtitle_, 9.0f, 0.95f, plot, GetTopLayerNumber());
            DrawHoverLabel(g.get(), plot);
        }
        compositeValid_ = true;
        target->drawImage(QRectF(plot.fx, plot.fy, plot.fwidth, plot.fheight), composite_.Image(),
                          QRectF(0, 0, plot.fwidth, plot.fheight));
    } catch (const CQVException&) {
        // An image that cannot be made leaves the plot in its back colour.
        target->fillRect(rect(), QVGraphics::ToQColor(picture_.backColor));
    }
    painting_ = false;
}

void CImagingPane::PrintLayers(QPainter* target, const QRect& pageRect)
{
    if (!target || painting_) return;
    CPlotSettings* settings = GetPlotSettings();
    OutputGuard guard(settings);
    painting_ = true;
    printing_ = true;
    // The page rectangle and printing_ must be set before GetPlotRect is called below, which
    // otherwise answers with the client area.
    printRect_ = pageRect;
    struct Reset {
        CImagingPane* pane;
        ~Reset()
        {
            pane->painting_ = false;
            pane->printing_ = false;
        }
    } reset{this};
    SyncPicture();
    QVGraphics::CQVRect plot;
    GetPlotRect(plot);
    // A pane without width gives no ratio: draw at the screen's own resolution.
    const int clientWidth = width();
    // Scales the screen's resolution by the plot's enlargement: a plot 2400 wide from a pane 800
    // wide gives three times ScreenResolution. The lower limit of 1 below catches a tiny page,
    // where the integer division gives 0.
    const int resolution = clientWidth > 0 ? int(std::lround(plot.fwidth)) * QVGraphics::ScreenResolution / clientWidth
                                           : QVGraphics::ScreenResolution;
    QVGraphics::OutputResolution = std::max(resolution, 1);
    // Comes after OutputResolution is set, since the enlargement is that of the page. The guard
    // puts the old scale back, so repeated prints do not multiply it again.
    if (settings) settings->scale = settings->scale * QVGraphics::DrawScale();
    // Label sizes are points, which the text engine turns into pixels at the
    // page's own resolution; of the page's enlargement of the screen picture
    // only what that resolution does not already give is left to apply, so
    // the labels keep their size relative to the pattern.
    const int pageDpi = target->device() ? target->device()->logicalDpiY() : 0;
    // With an enlargement of 6, a screen of 96 dpi and a page of 600 dpi this gives 6 * 96 / 600 =
    // 0.96. A device that reports no resolution gets the whole enlargement.
    QVGraphics::TextScale = pageDpi > 0 ? QVGraphics::DrawScale() * float(logicalDpiY()) / float(pageDpi)
                                        : QVGraphics::DrawScale();
    QVGraphics::CGraphicsState state(target);
    target->setClipRect(QRectF(plot.fx, plot.fy, plot.fwidth, plot.fheight));
    CDiffractWnd* frame = GetDiffractWnd();
    DrawBackgroundPicture(target, plot);
    if (frame) {
        // The page pass writes page positions into the reflexions; the
        // screen's hit tests and overlay keep reading the screen's.
        CCrystal* crystal = frame->GetCrystal();
        CCrystal::ReflexionList screen;
        if (crystal) screen = crystal->reflexions;
        Pattern::DrawPattern(target, plot, frame);
        Pattern::DrawMeasurementLayer(target, plot, frame);
        // The saved list goes back only if the count is unchanged; a list of another length would
        // no longer match the crystal's reflexions.
        if (crystal && crystal->reflexions.size() == screen.size()) crystal->reflexions = std::move(screen);
    }
    // The page's pass fitted the picture to the page: the screen fits it again.
    auto redraw = std::move(picture_.onRedraw);
    // The callback is off here because it would mark the composite out of date, though printing
    // left its pixels as they were.
    picture_.Redraw();
    picture_.onRedraw = std::move(redraw);
}

QImage CImagingPane::RenderPixelImage()
{
    if (!compositeValid_ || composite_.Image().isNull()) {
        // The scratch image only gives PaintLayers a painter to work on and is then dropped; the
        // result is read from composite_. Each side is at least 1, as Qt cannot paint on an image
        // without size.
        QImage scratch(std::max(width(), 1), std::max(height(), 1), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        PaintLayers(&p);
    }
    QVGraphics::CQVRect plot;
    GetPlotRect(plot);
    if (composite_.Image().isNull()) return QImage();
    // Only the plot's part: the buffer may have headroom.
    return composite_.Image()
        .copy(0, 0, std::min(int(plot.fwidth), composite_.Image().width()),
              std::min(int(plot.fheight), composite_.Image().height()))
        .convertToFormat(QImage::Format_ARGB32);
}

QByteArray CImagingPane::RenderVectorImage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVGraphics::CQVRect plot;
    GetPlotRect(plot);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(plot.width, plot.height));
    svg.setViewBox(QRect(0, 0, plot.width, plot.height));
    svg.setResolution(QVGraphics::ScreenResolution);
    {
        QPainter p;
        if (!p.begin(&svg)) return QByteArray();
        SyncPicture();
        DrawBackgroundPicture(&p, plot);
        // Unlike PrintLayers, this keeps no copy of the reflexions: the plot is the client area,
        // so the positions written are those of the screen.
        if (CDiffractWnd* frame = GetDiffractWnd()) {
            Pattern::DrawPattern(&p, plot, frame);
            Pattern::DrawMeasurementLayer(&p, plot, frame);
        }
        // The generator writes the finished SVG when painting ends, so bytes is complete only
        // after this call.
        p.end();
    }
    // The picture's buffer now holds what the generator drew.
    compositeValid_ = false;
    return bytes;
}

void CImagingPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (suspended_) return;
    // With the flag off the buffers are kept, and PaintLayers decides at the next paint whether
    // they still fit the plot.
    if (g_bRebuildOnSize) {
        InvalidateLayers(kAllLayers);
        pattern_.FreeBitmap();
        overlay_.FreeBitmap();
        composite_.FreeBitmap();
    }
}

void CImagingPane::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter painter(this);
    QColor back(0xDD, 0xDD, 0xDD);
    if (doc_ && !doc_->closing) back = QColor::fromRgba(doc_->plot.picture.backColor.argb);
    // The pane is set as opaque, so Qt erases nothing beneath it. This fill is all that shows
    // without a document, while one closes or while painting is suspended.
    painter.fillRect(event->rect(), back);
    if (doc_ && !doc_->closing && !suspended_) PaintLayers(&painter);
    if (doc_ && doc_->datasetRead && FirstPatternHook()) {
        auto hook = std::move(FirstPatternHook());
        // Cleared before the call, so a paint started from within the hook cannot run it a second
        // time; a std::function that was moved from is not sure to be empty.
        FirstPatternHook() = nullptr;
        hook();
    }
}
