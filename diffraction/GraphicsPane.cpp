#include "diffraction/GraphicsPane.h"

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

#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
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

CGraphicsPane::~CGraphicsPane() { dropTarget_->Revoke(); }

void CGraphicsPane::SetOpenHandler(std::function<bool(std::int32_t, const QString&, bool)> handler)
{
    OpenHandler() = std::move(handler);
}

void CGraphicsPane::SetDocument(CZeltaDoc* doc)
{
    doc_ = doc;
    if (imagingPane_) imagingPane_->SetDocument(doc);
}

CCrystal* CGraphicsPane::GetCrystal() const
{
    if (!doc_ || doc_->closing) return nullptr;
    return &doc_->crystal;
}

void CGraphicsPane::OnUpdate()
{
    if (!imagingPane_) {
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
    if (OpenHandler()) return OpenHandler()(type, path, replace);
    return CZeltaDoc::OpenDocumentOrPicture(type, path) != nullptr;
}

bool CGraphicsPane::PrintTo(QPrinter& printer, QString* why)
{
    if (!imagingPane_) return false;
    if (!printer.outputFileName().isEmpty()) printer.setOutputFormat(QPrinter::PdfFormat);
    const auto paint = [this](QPrinter& page) { return PrintPage(page); };
    return CPrintJob::Print(printer, paint, why);
}

void CGraphicsPane::PrintAndReport()
{
    QPrinter& printer = Printer();
    QString why;
    if (PrintTo(printer, &why)) return;
    if (why.isEmpty()) why = Res(20843);
    const QString file = doc_ && !doc_->GetPathName().isEmpty() ? doc_->GetPathName() : window()->windowTitle();
    const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    CQVXPrintFailed(1, 0, __LINE__, file.toStdU16String(), where.toStdU16String(), why.toStdU16String()).Report();
}

bool CGraphicsPane::PrintPage(QPrinter& printer)
{
    if (!imagingPane_) return false;
    printer.setFromTo(1, 1);
    printing_ = true;
    bool ok = false;
    {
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
    if (imagingPane_) imagingPane_->setFocus();
}

QPrinter& CGraphicsPane::Printer()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

std::function<bool(QDialog&)>& CGraphicsPane::DialogRunner()
{
    static std::function<bool(QDialog&)> runner = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    return runner;
}

bool CGraphicsPane::OnCommand(unsigned id) { return imagingPane_ && imagingPane_->OnViewCommand(id); }

bool CGraphicsPane::OnUpdateCommandUI(CQVCmdUI& ui) { return imagingPane_ && imagingPane_->OnUpdateCommandUI(ui); }

bool CGraphicsPane::OnPrintCommand(unsigned id)
{
    QWidget* frame = window();
    switch (id) {
    case Cmd::kPageSetup: {
        QPageSetupDialog dialog(&Printer(), this);
        if (DialogRunner()(dialog) && frame) frame->repaint();
        return true;
    }
    case Cmd::kPrint: {
        QPrintDialog dialog(&Printer(), this);
        dialog.setMinMax(1, 1);
        if (DialogRunner()(dialog)) PrintAndReport();
        if (frame) frame->repaint();
        return true;
    }
    case Cmd::kPrintPreview: {
        // The preview draws the page exactly as printing does, on the kept
        // printer's paper and margins.
        QPrintPreviewDialog dialog(&Printer(), this);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
            if (printer) PrintPage(*printer);
        });
        DialogRunner()(dialog);
        return true;
    }
    default: return false;
    }
}

QVLResult CGraphicsPane::OnQVMessage(unsigned message, QVWParam wParam, QVLParam)
{
    if (message == kMsgCommand) {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        return OnCommand(id) || OnPrintCommand(id) ? 1 : 0;
    }
    return 0;
}
