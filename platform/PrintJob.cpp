#include "platform/PrintJob.h"

#include <QDir>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/PdfPrintFile.h"
#include "platform/ResString.h"

namespace {

// Where Qt keeps the print dialog's own job options on the printer: name,
// value, name, value...
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

std::vector<std::pair<QByteArray, QByteArray>> JobOptions(QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    std::vector<std::pair<QByteArray, QByteArray>> options{{"media", layout.pageSize().key().toLocal8Bit()}};
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies()) options.emplace_back("Collate", "True");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    }
    if (landscape) options.emplace_back("landscape", "");
    if (QPrintEngine* engine = printer.printEngine()) {
        const QStringList chosen = engine->property(kCupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
            options.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());
    }
    return options;
}

// Why the server did not take a job: its own words, else `fallback`.
QString ServerReason(std::uint32_t fallback)
{
    QString words = cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? QString::fromUtf8(cupsLastErrorString())
                                                                    : QString();
    while (words.endsWith(u'.')) words.chop(1);
    return Res(20842) + QStringLiteral(": ") + (words.isEmpty() ? Res(fallback) : words);
}

// The job is taken once the server has answered its document with success:
// a server that goes away while the document comes gives no answer, which
// libcups's own print calls take for success.
bool Submit(QPrinter& printer, const QString& document, QString* why)
{
    std::vector<std::pair<QByteArray, QByteArray>> options = JobOptions(printer);
    std::vector<cups_option_t> list;
    list.reserve(options.size());
    for (auto& [name, value] : options) list.push_back({name.data(), value.data()});
    // The server knows the queue by its name without the instance after "/".
    const QByteArray queue = printer.printerName().section(u'/', 0, 0).toLocal8Bit();
    const QByteArray title = printer.docName().toLocal8Bit();
    QFile file(document);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why) *why = Res(20843) + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), int(list.size()), list.data());
    if (job <= 0) {
        if (why) *why = ServerReason(20844);
        return false;
    }
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(), CUPS_FORMAT_AUTO, 1) ==
                HTTP_STATUS_CONTINUE;
    while (sent && !file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        sent = !chunk.isEmpty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(),
                                                        std::size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    ipp_t* answer = sent ? cupsGetResponse(CUPS_HTTP_DEFAULT, ("/printers/" + queue).constData()) : nullptr;
    const bool taken = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(answer);
    if (taken) return true;
    const QString reason = ServerReason(20844);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
    if (why) *why = reason;
    return false;
}

} // namespace

bool CPrintJob::Print(QPrinter& printer, const Paint& paint, QString* why)
{
    const bool toServer = printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
                          !printer.printerName().isEmpty();
    if (!toServer) {
        if (!printer.outputFileName().isEmpty()) return CPdfPrintFile::Print(printer, paint, why);
        if (paint(printer)) return true;
        if (why) *why = Res(20843);
        return false;
    }
    // Not named ".pdf": a name of that ending would turn the printer into
    // Qt's PDF writer with its own page layout.
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/zephyrolancia-page-XXXXXX.spool"));
    if (!spool.open()) {
        if (why) *why = Res(20843) + QStringLiteral(": ") + spool.errorString();
        return false;
    }
    spool.close();
    printer.setOutputFileName(spool.fileName());
    const bool painted = paint(printer);
    printer.setOutputFileName(QString());
    if (!painted) {
        if (why) *why = Res(20843);
        return false;
    }
    return Submit(printer, spool.fileName(), why);
}
