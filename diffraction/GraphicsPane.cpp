/*
 * Hosts the imaging pane that draws the pattern, opens dropped files and runs page setup, print
 * and preview. The imaging pane is made by the first OnUpdate; until then printing and view
 * commands answer false. Command messages enter at OnQVMessage and go to the imaging pane first,
 * then to OnPrintCommand, which asks about the print server before it opens a dialog. Printed
 * pages end in PrintPage, which paints one page and then has the screen layers drawn afresh. The
 * printer, the dialog runner and the open handler are statics shared by all panes.
 */
#include "diffraction/GraphicsPane.h"

#include "diffraction/AskingPrintDialog.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/GraphicsPaneDrop.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "files/FileTypes.h"
#include "framework-core/TextConvert.h"
#include "graphics/ImageFiles.h"
#include "platform/PrintJob.h"
#include "platform/ResString.h"
#include "resources/menus/CommandIds.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace {
std::function<bool(std::int32_t, const QString&, bool)>& OpenHandler()
{
    static std::function<bool(std::int32_t, const QString&, bool)> handler;
    return handler;
}

std::int32_t DetectType(const QString& path) { return DetectFileType(path.toStdU16String()); }
} // namespace

CGraphicsPane::CGraphicsPane(QWidget* parent) : CQVReceiver<QWidget>(parent)
{
    setObjectName(QStringLiteral("Zelta Graphics Pane"));
    setFocusPolicy(Qt::StrongFocus);
    dropTarget_ = new CGraphicsPaneDrop(this);
    dropTarget_->setParent(this);
    dropTarget_->Register(this);
}

// Only revokes the registration; the drop target is a child of the pane, so Qt deletes it
// afterwards.
CGraphicsPane::~CGraphicsPane() { dropTarget_->Revoke(); }

void CGraphicsPane::SetOpenHandler(std::function<bool(std::int32_t, const QString&, bool)> handler)
{
    OpenHandler() = std::move(handler);
}

void CGraphicsPane::SetDocument(CZeltaDoc* doc)
{
    // Kept here as well as passed on, because the imaging pane may not exist yet; OnUpdate hands
    // it over when it makes one.
    doc_ = doc;
    if (imagingPane_) imagingPane_->SetDocument(doc);
}

CCrystal* CGraphicsPane::GetCrystal() const
{
    // A document that is closing counts as none, so callers must expect null. The crystal belongs
    // to the document and must not be deleted.
    if (!doc_ || doc_->closing) return nullptr;
    return &doc_->crystal;
}

void CGraphicsPane::OnUpdate()
{
    if (!imagingPane_) {
        // With nothrow, a failed allocation gives null and is raised as the program's own
        // exception. A child added to a widget already on screen stays hidden and gets no size
        // from resizeEvent, hence the explicit geometry and show() below.
        imagingPane_ = new (std::nothrow) CImagingPane(this);
        if (!imagingPane_) QVThrow<CQVXDiffWindow>(4, 0, __LINE__);
        imagingPane_->SetDocument(doc_);
        imagingPane_->setGeometry(rect());
        imagingPane_->show();
    }
    imagingPane_->UpdateFromDocument();
    if (isVisible()) imagingPane_->setFocus();
    imagingPane_->InvalidateLayers(CImagingPane::kAllLayers);
    imagingPane_->Redraw(CImagingPane::kRedraw);
}

bool CGraphicsPane::AcceptFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return false;
    switch (DetectType(path)) {
    case kFileTypeSession:
    case kFileTypeCrystal:
    case kFileTypeCrystal5:
    case kFileTypeLegacyCrystal: return true;
    default: return QVGraphics::IsImageFilePath(path);
    }
}

bool CGraphicsPane::OpenDroppedFile(const QString& path, bool manyFiles)
{
    // The replace question is skipped for a series of crystals or while Shift is held.
    const bool replace = !manyFiles && !(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    const std::int32_t type = DetectType(path);
    // An installed handler decides the result alone; without one, a null document means that the
    // file was not opened.
    if (OpenHandler()) return OpenHandler()(type, path, replace);
    return CZeltaDoc::OpenDocumentOrPicture(type, path) != nullptr;
}

bool CGraphicsPane::PrintTo(QPrinter& printer, QString* why)
{
    if (!imagingPane_) return false;
    // A file name means PDF here, whatever extension it has.
    if (!printer.outputFileName().isEmpty()) printer.setOutputFormat(QPrinter::PdfFormat);
    const auto paint = [this](QPrinter& page) { return PrintPage(page); };
    return CPrintJob::Print(printer, paint, why, this);
}

bool CGraphicsPane::PrintOnQueue(const CPrintJob::Queue& queue, const QString& title, QString* why)
{
    if (!imagingPane_) return false;
    return CPrintJob::PrintOnQueue(
        queue, title, [this](QPrinter& page) { return PrintPage(page); }, why);
}

QString CGraphicsPane::JobTitle() const
{
    if (doc_ && !doc_->SourcePath().isEmpty()) return QFileInfo(doc_->SourcePath()).fileName();
    return window()->windowTitle();
}

void CGraphicsPane::PrintAndReport(QPrinter& printer)
{
    // Set before PrintTo, since the name has to be known when the job starts.
    printer.setDocName(JobTitle());
    QString why;
    if (PrintTo(printer, &why)) return;
    // Names the file when printing to one, else the printer, and falls back to a stock text when
    // the job gave no reason.
    ReportNotPrinted(printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName(),
                     why.isEmpty() ? Res(20843) : why);
}

void CGraphicsPane::ReportNotPrinted(const QString& where, const QString& why)
{
    const QString file = doc_ && !doc_->SourcePath().isEmpty() ? doc_->SourcePath() : window()->windowTitle();
    CQVXPrintFailed(1, 0, __LINE__, file.toStdU16String(), where.toStdU16String(), why.toStdU16String()).Report();
}

bool CGraphicsPane::PrintPage(QPrinter& printer)
{
    if (!imagingPane_) return false;
    printer.setFromTo(1, 1);
    printing_ = true;
    bool ok = false;
    {
        // The inner block ends the painter's life before the screen is redrawn. The result is that
        // of end(), so a page whose begin() fails, or which cannot be finished, counts as not
        // printed.
        QPainter painter;
        if (painter.begin(&printer)) {
            imagingPane_->PrintLayers(&painter, painter.viewport());
            ok = painter.end();
        }
    }
    printing_ = false;
    // The screen shows the screen rendering again.
    imagingPane_->InvalidateLayers(CImagingPane::kAllLayers);
    imagingPane_->Redraw(CImagingPane::kRedraw);
    return ok;
}

void CGraphicsPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (imagingPane_) {
        imagingPane_->setGeometry(rect());
        if (isVisible()) imagingPane_->setFocus();
    }
}

void CGraphicsPane::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The pane passes the focus on, so setting it here, as the frame does after each command,
    // reaches the picture.
    if (imagingPane_) imagingPane_->setFocus();
}

QPrinter& CGraphicsPane::Printer()
{
    // One printer for the whole run, so what page setup changes holds for later prints and
    // previews. It is built on first use, which in OnPrintCommand comes after the server has been
    // asked.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

std::function<bool(QDialog&)>& CGraphicsPane::DialogRunner()
{
    // Can be replaced through the returned reference; true stands for an accepted dialog.
    static std::function<bool(QDialog&)> runner = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    return runner;
}

bool CGraphicsPane::OnCommand(unsigned id) { return imagingPane_ && imagingPane_->OnViewCommand(id); }

bool CGraphicsPane::OnUpdateCommandUI(CQVCmdUI& ui) { return imagingPane_ && imagingPane_->OnUpdateCommandUI(ui); }

bool CGraphicsPane::OnPrintCommand(unsigned id)
{
    // Other ids leave before the server is asked, so they cost no wait.
    if (id != Cmd::kPageSetup && id != Cmd::kPrint && id != Cmd::kPrintPreview) return false;
    // Qt's dialogs and the kept printer's setup ask the print server and
    // would wait on a silent one for ever. With no server at all they find
    // none at once (and a file can still be printed to).
    switch (CPrintJob::Ask(this)) {
    // True although nothing was printed: the command was recognised and its failure reported.
    case CPrintJob::Server::kSilent: ReportNotPrinted(QStringLiteral("default"), Res(20844)); return true;
    case CPrintJob::Server::kStopped: ReportNotPrinted(QStringLiteral("default"), Res(20846)); return true;
    default: break;
    }
    QWidget* frame = window();
    switch (id) {
    case Cmd::kPageSetup: {
        QPageSetupDialog dialog(&Printer(), this);
        if (DialogRunner()(dialog) && frame) frame->repaint();
        return true;
    }
    case Cmd::kPrint: {
        CAskingPrintDialog dialog(&Printer(), this);
        dialog.setMinMax(1, 1);
        if (DialogRunner()(dialog)) PrintAndReport(Printer());
        else if (!dialog.Unanswered().isEmpty()) ReportNotPrinted(Printer().printerName(), dialog.Unanswered());
        if (frame) frame->repaint();
        return true;
    }
    default: {
        // The preview draws the page exactly as printing does, on the kept
        // printer's paper and margins. Its print button paints again on the
        // printer itself (not on the preview's picture engine): that page
        // goes the road of File > Print, which knows whether the server took
        // it, and a page not printed is said once the preview has closed.
        QPrintPreviewDialog dialog(&Printer(), this);
        // Filled when the preview asks for a page on the real printer, and used only after the
        // dialog has closed. It stays valid because the kept printer is static.
        QPrinter* toPrint = nullptr;
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* printer) {
            if (!printer) return;
            const QPaintEngine* engine = printer->paintEngine();
            if (engine && engine->type() == QPaintEngine::Picture) PrintPage(*printer);
            else toPrint = printer;
        });
        // Its print button opens a print dialog of Qt's, whose OK would ask
        // the server without bound: ours asks first. The button is told by
        // the words Qt gives it, in the language Qt speaks.
        QString unanswered;
        const QString printWords = QCoreApplication::translate("QPrintPreviewDialog", "Print");
        for (QAction* action : dialog.findChildren<QAction*>()) {
            if (action->text() != printWords) continue;
            // Cuts the action's link to the preview dialog, so Qt's own print dialog no longer
            // opens; the connection below takes its place.
            QObject::disconnect(action, nullptr, &dialog, nullptr);
            connect(action, &QAction::triggered, &dialog, [&] {
                CAskingPrintDialog print(&Printer(), &dialog);
                if (print.exec() == QDialog::Accepted) {
                    // print() raises paintRequested with the printer's own engine, so toPrint is
                    // set before accept() closes the preview.
                    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) preview->print();
                    dialog.accept();
                } else if (!print.Unanswered().isEmpty()) {
                    unanswered = print.Unanswered();
                    dialog.reject();
                }
            });
        }
        // The return value is not needed; toPrint and unanswered tell what happened.
        DialogRunner()(dialog);
        if (toPrint) PrintAndReport(*toPrint);
        else if (!unanswered.isEmpty()) ReportNotPrinted(Printer().printerName(), unanswered);
        return true;
    }
    }
}

QVLResult CGraphicsPane::OnQVMessage(unsigned message, QVWParam wParam, QVLParam)
{
    if (message == kMsgCommand) {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        // The id is the low 16 bits of wParam. The imaging pane is asked first, and the print
        // commands are tried only if it declines; 1 means handled.
        return OnCommand(id) || OnPrintCommand(id) ? 1 : 0;
    }
    return 0;
}
