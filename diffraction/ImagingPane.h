// The child window of the graphics pane that shows the pattern. It keeps
// cached layers (the pattern, the measurement overlay drawn on it, a tools
// flag and the composite of them all); a paint rebuilds only the stale ones,
// so hovering or moving a tool recomposites without running the painters.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

#include "diffraction/BackgroundPicture.h"
#include "graphics-types/QVRect.h"
#include "graphics/ImageBuffer.h"
#include "platform/MessageEvent.h"

class CDiffractWnd;
class CPlotSettings;
class CZeltaDoc;

class CImagingPane : public CQVReceiver<QWidget> {
    Q_OBJECT
public:
    // Layer bits of InvalidateLayers and UpdateDisplay's mask.
    enum : int { kPatternLayer = 1, kOverlayLayer = 2, kThirdLayer = 4, kAllLayers = 65535 };
    // Redraw flags: invalidate, internal paint, erase, all children (135),
    // the same with update now (391), the main window after a command (261).
    enum : int { kRedraw = 135, kRedrawNow = 391, kRedrawFrame = 261 };
    // Kinds of RenderImage.
    enum : int { kPixelImage = 1, kVectorImage = 2 };
    static constexpr int kControlId = 6000;

    explicit CImagingPane(QWidget* parent = nullptr);
    ~CImagingPane() override;

    void SetDocument(CZeltaDoc* doc) { doc_ = doc; }
    CZeltaDoc* GetDocument() const { return doc_; }
    // The frame above the graphics pane; null when there is none.
    CDiffractWnd* GetDiffractWnd() const;
    // The document's plot settings; null without a document or while it closes.
    CPlotSettings* GetPlotSettings() const;

    // Marks layers stale; the pattern layer takes the overlay with it. Every
    // call also rebuilds the composite and the picture's rendering.
    void InvalidateLayers(int mask);
    int StaleLayers() const { return stale_; }
    // Redraws with the given flags: 391 paints before returning.
    void Redraw(int flags);
    bool IsPaintingSuspended() const { return suspended_; }
    void SetPaintingSuspended(bool suspended) { suspended_ = suspended; }
    // Takes the document's state (after a read or a new document).
    void UpdateFromDocument();
    // How many times the pane has been painted, and the last flags asked.
    int PaintCount() const { return paints_; }
    int LastRedrawFlags() const { return lastFlags_; }
    // How many times the pattern and the overlay painters ran for the cache.
    int PatternPasses() const { return patternPasses_; }
    int OverlayPasses() const { return overlayPasses_; }

    // The rectangle the pattern is drawn in: the client area, or while
    // printing the largest rectangle of the client's aspect centred on the page.
    void GetPlotRect(QVGraphics::CQVRect& out) const;
    // Puts the picture together on the window's painter (screen path).
    void PaintLayers(QPainter* target);
    // Draws the pattern onto a page rectangle of a printer or file painter:
    // the resolution follows the page and the scale is multiplied for it,
    // both restored afterwards, also when drawing fails. The cached layers
    // are neither used nor changed.
    void PrintLayers(QPainter* target, const QRect& pageRect);
    // The pattern as a pixel image (the last composite, plot rectangle only)
    // or as SVG bytes (background, pattern and overlay, no tools).
    QImage RenderPixelImage();
    QByteArray RenderVectorImage();

    // The status subtitle shown as a banner over the pattern.
    void SetSubtitle(const QString& text);
    const QString& GetSubtitle() const { return subtitle_; }

    CBackgroundPicture& Picture() { return picture_; }

    // Called once, on the first paint of the process that shows a document
    // with data (start-up measurement).
    static void SetFirstPatternHook(std::function<void()> hook);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Brings the live picture in line with the document's record of it.
    void SyncPicture();
    void DrawBackgroundPicture(QPainter* g, const QVGraphics::CQVRect& plot);

    CZeltaDoc* doc_ = nullptr;
    int stale_ = kPatternLayer | kOverlayLayer | kThirdLayer;
    bool suspended_ = false;
    bool painting_ = false;
    int paints_ = 0;
    int lastFlags_ = 0;
    int patternPasses_ = 0;
    int overlayPasses_ = 0;
    QVGraphics::CImageBuffer pattern_;
    QVGraphics::CImageBuffer overlay_;
    QVGraphics::CImageBuffer composite_;
    bool compositeValid_ = false;
    QRect printRect_;
    bool printing_ = false;
    QString subtitle_;
    CBackgroundPicture picture_;
    CBackgroundPicture::FlatRec pictureShown_;
    bool pictureSynced_ = false;
};
