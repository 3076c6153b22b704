// The child window of the graphics pane that shows the pattern. It keeps three
// cached layers (the pattern, the overlay drawn on it and a third layer above
// both); the painters fill them. Until they do, the pane paints the plot's
// background colour.
#pragma once
#include <QWidget>

#include <functional>

#include "platform/MessageEvent.h"

class CZeltaDoc;

class CImagingPane : public CQVReceiver<QWidget> {
    Q_OBJECT
public:
    // Layer bits of InvalidateLayers and UpdateDisplay's mask.
    enum : int { kPatternLayer = 1, kOverlayLayer = 2, kThirdLayer = 4, kAllLayers = 65535 };
    // Redraw flags: invalidate, internal paint, erase, all children (135),
    // the same with update now (391), the main window after a command (261).
    enum : int { kRedraw = 135, kRedrawNow = 391, kRedrawFrame = 261 };
    static constexpr int kControlId = 6000;

    explicit CImagingPane(QWidget* parent = nullptr);

    void SetDocument(CZeltaDoc* doc) { doc_ = doc; }
    CZeltaDoc* GetDocument() const { return doc_; }

    // Marks layers stale; the pattern layer takes the overlay with it.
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

    // Called once, on the first paint of the process that shows a document
    // with data (start-up measurement).
    static void SetFirstPatternHook(std::function<void()> hook);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CZeltaDoc* doc_ = nullptr;
    int stale_ = kPatternLayer | kOverlayLayer | kThirdLayer;
    bool suspended_ = false;
    int paints_ = 0;
    int lastFlags_ = 0;
};
