// The drop target of the graphics pane: session, crystal and picture files
// dragged onto the pattern (the frame registers it on the whole window, so a
// drop on the stereogram or a bar counts too). More than 20 files need the
// user's Continue; a
// batch of crystals opens without the replace question (Shift skips it for
// one file too), and Escape or a click stops a batch before its next file.
// The highlight frame lies inside the pattern's plot rectangle.
#pragma once
#include "toolkit/QVDropTarget.h"

class CGraphicsPane;

class CGraphicsPaneDrop : public CQVDropTarget {
    Q_OBJECT
public:
    // More files than this need the user's Continue.
    static constexpr int kManyFiles = 20;

    explicit CGraphicsPaneDrop(CGraphicsPane* pane);

    bool AcceptFile(QWidget* window, const QString& path) override;
    // The many-files question, then the batch's cancel watch; false refuses the drop.
    bool BeginDrop(QWidget* window, std::list<QString>& list) override;
    // Opens one file through the pane's open road.
    bool DoOpenFile(QWidget* window, QPoint point, const QString& path) override;
    // On: the frame inside the imaging pane's plot rectangle (the pane's own
    // rectangle before it exists). Off: the imaging pane is repainted at once.
    void ShowDropHighlight(QWidget* window, QPoint point, bool on) override;

    // Checks a drop of these files before any is opened; false refuses it.
    bool OnDropFiles(const std::list<QString>& paths);
    // More than one file that is not a picture is being opened.
    bool ManyFiles() const { return manyFiles_; }

private:
    CGraphicsPane* pane_;
    bool manyFiles_ = false;
};
