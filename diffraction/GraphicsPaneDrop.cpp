/*
 * Checks a batch of dropped files before the first is opened, then passes each one on to the
 * graphics pane. BeginDrop runs OnDropFiles, which may ask the user and notes in manyFiles_
 * whether several files other than pictures come together; DoOpenFile later hands that flag on
 * with each path.
 */
#include "diffraction/GraphicsPaneDrop.h"

#include "diffraction/DiffractionErrors.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "graphics/ImageFiles.h"

CGraphicsPaneDrop::CGraphicsPaneDrop(CGraphicsPane* pane) : pane_(pane) {}

bool CGraphicsPaneDrop::AcceptFile(QWidget*, const QString& path) { return CGraphicsPane::AcceptFile(path); }

bool CGraphicsPaneDrop::OnDropFiles(const std::list<QString>& paths)
{
    // Only what will be opened counts: a dropped folder may hold other files.
    int files = 0, pictures = 0;
    for (const QString& p : paths) {
        if (!CGraphicsPane::AcceptFile(p)) continue;
        ++files;
        if (QVGraphics::IsImageFilePath(p)) ++pictures;
    }
    if (files > kManyFiles) {
        CQVXFileLotsOfFiles question(3, 0, __LINE__, static_cast<long>(files));
        const bool go = question.Report();
        if (QWidget* frame = pane_ ? pane_->window() : nullptr) frame->repaint();
        if (!go) return false;
    }
    // One crystal dropped with two pictures gives 3 - 2 = 1, so the flag stays false and the pane
    // may still ask before replacing.
    manyFiles_ = files - pictures > 1;
    return true;
}

bool CGraphicsPaneDrop::BeginDrop(QWidget* window, std::list<QString>& list)
{
    if (!OnDropFiles(list)) return false;
    return CQVDropTarget::BeginDrop(window, list);
}

bool CGraphicsPaneDrop::DoOpenFile(QWidget*, QPoint, const QString& path)
{
    return pane_ && pane_->OpenDroppedFile(path, manyFiles_);
}

void CGraphicsPaneDrop::ShowDropHighlight(QWidget* window, QPoint point, bool on)
{
    CImagingPane* imaging = pane_ ? pane_->GetImagingPane() : nullptr;
    if (!window || !imaging) {
        CQVDropTarget::ShowDropHighlight(window, point, on);
        return;
    }
    if (on) {
        QVGraphics::CQVRect plot;
        imaging->GetPlotRect(plot);
        // The plot rectangle is in the imaging pane's coordinates but the highlight is placed in
        // the window's, so the pane's origin is added.
        const QPoint origin = imaging->mapTo(window, QPoint(0, 0));
        ShowHighlightIn(window, QRect(origin.x() + plot.x, origin.y() + plot.y, plot.width, plot.height));
    } else {
        HideHighlight();
        imaging->Redraw(CImagingPane::kRedrawNow);
    }
}
