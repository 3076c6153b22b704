// The first pane of the diffraction frame: the document's view. It hosts and
// sizes the imaging pane, takes dropped session, crystal and picture files
// through its drop target, and prints the pattern on one page.
#pragma once
#include <QStringList>
#include <QWidget>

#include "platform/MessageEvent.h"
#include "platform/PrintJob.h"
#include "toolkit/CmdUI.h"

class CCrystal;
class CGraphicsPaneDrop;
class CImagingPane;
class CZeltaDoc;
class QDialog;
class QPrinter;

class CGraphicsPane : public CQVReceiver<QWidget>, public IQVCommandHandler, public IQVCmdUIHandler {
    Q_OBJECT
public:
    explicit CGraphicsPane(QWidget* parent = nullptr);
    ~CGraphicsPane() override;

    void SetDocument(CZeltaDoc* doc);
    CZeltaDoc* GetDocument() const { return doc_; }
    // The document's crystal; null without a document or while it closes.
    CCrystal* GetCrystal() const;
    CImagingPane* GetImagingPane() const { return imagingPane_; }
    bool IsImagingCreated() const { return imagingPane_ != nullptr; }

    // The first and every later update from the document: creates the
    // imaging pane on the first (22761 when it cannot be), then lets it take
    // the document's state and redraws it.
    void OnUpdate();

    // Whether a dropped path is taken: an existing file (not a folder) that is
    // a session, a crystal, a legacy crystal or a picture.
    static bool AcceptFile(const QString& path);
    // Opens one dropped file through the application's open road: asking
    // before it replaces the window's crystal unless it is one of several
    // crystals or Shift is held.
    bool OpenDroppedFile(const QString& path, bool manyFiles);
    // The pane's drop target.
    CGraphicsPaneDrop* DropTarget() const { return dropTarget_; }
    // The open road the pane hands dropped files to; the application sets it.
    static void SetOpenHandler(std::function<bool(std::int32_t type, const QString& path, bool replace)> handler);

    // Prints the pattern on one page; a printer set to a file writes PDF.
    // True once the page is written or the print server took the job; else
    // false with the reason in `why`.
    bool PrintTo(QPrinter& printer, QString* why = nullptr);
    // Prints the pattern on one page to `queue`, the job named `title`, from
    // a printer of ours that no call of Qt's ties to the queue; as PrintTo.
    bool PrintOnQueue(const CPrintJob::Queue& queue, const QString& title, QString* why);

    // The frame's command route reaches the imaging pane (and through it the
    // screen tools) here.
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommandUI(CQVCmdUI& ui) override;
    // The print path, run by the commands the frame posts here: Page Setup
    // (Cmd::kPageSetup), Print (Cmd::kPrint) and Print Preview (Cmd::kPrintPreview). False for other ids.
    bool OnPrintCommand(unsigned id);
    // The printer and page the user chose, kept for the session.
    static QPrinter& Printer();
    // Runs a print, page or preview dialog modally; true when accepted.
    // Replaceable by tests.
    static std::function<bool(QDialog&)>& DialogRunner();
    bool IsPrinting() const { return printing_; }

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // One page of the pattern on the printer as it is set up (print and preview).
    bool PrintPage(QPrinter& printer);
    // Prints on `printer` (the kept one, or the preview's on its print
    // button), the job named after the document; a page not printed (a job
    // the print server refused, a server that did not answer) is said in an
    // alert naming the document, the printer and why.
    void PrintAndReport(QPrinter& printer);
    // Says in that alert that `where` was not printed on for `why`.
    void ReportNotPrinted(const QString& where, const QString& why);
    // The document's name for the print server's queue: its file's name, else
    // the window's title.
    QString JobTitle() const;

    CZeltaDoc* doc_ = nullptr;
    CImagingPane* imagingPane_ = nullptr;
    CGraphicsPaneDrop* dropTarget_ = nullptr;
    bool printing_ = false;
};
