#include "platform/PrintJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework-core/ErrorLine.h"
#include "platform/PdfPrintFile.h"
#include "platform/PrintServerCall.h"
#include "platform/ResString.h"

namespace {

// Qt's print dialog keeps the job options it was given (page set, pages per
// sheet, ...) on the printer under this key, as name, value, name, value...
// It is Qt's own private key (its CUPS support's "CupsOptions"), not part of
// its API: should Qt move it, those options would be left out of the job
// without a word. The main menu's tests check that a page set chosen in the
// dialog reaches the job.
constexpr auto kQtCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

using JobOptionList = std::vector<std::pair<QByteArray, QByteArray>>;

JobOptionList JobOptions(QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    JobOptionList options{{"media", layout.pageSize().key().toLocal8Bit()}};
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
        const QStringList chosen = engine->property(kQtCupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
            options.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());
    }
    return options;
}

// The server's words on a request it did not grant, else its status's name.
QString ServerWords(ipp_t* answer)
{
    QString words;
    if (ipp_attribute_t* said = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT))
        words = QString::fromUtf8(ippGetString(said, 0, nullptr));
    if (words.isEmpty()) words = QString::fromUtf8(ippErrorString(ippGetStatusCode(answer)));
    while (words.endsWith(u'.')) words.chop(1);
    return words;
}

struct Job {
    QByteArray queue, title;
    JobOptionList options;
    QString document;
};

// Why a request had no answer: the wait ran out or was stopped, or the
// server went away. Not a refusal: nothing says the server saw the job.
QString Unanswered(const CPrintServerCall& call) { return call.Stopped() ? Res(20846) : Res(20844); }

// After a stop, a cancel waits this long at most: the run or the window
// waits on it.
constexpr int kCancelAfterStopMs = 1500;

// A job given up on once the server had made it would print when the server
// got to it. It is cancelled on a connection of its own, within a wait that
// no stop ends; where that fails, what is said adds that it may still print.
QString CancelGivenUp(const QByteArray& queue, int jobId, const CPrintServerCall& given)
{
    const int waitMs = given.Stopped() ? std::min(given.WaitMs(), kCancelAfterStopMs) : given.WaitMs();
    CPrintServerCall cancel(waitMs, false);
    if (http_t* http = cancel.Connect()) {
        cancel.Restart();
        if (cupsCancelJob2(http, queue.constData(), jobId, 0) == IPP_STATUS_OK) return QString();
    }
    return QStringLiteral("; ") + Res(20850) + u' ' + QString::number(jobId);
}

// Create-Job, then the document; the job is taken once the server has
// answered its document with success: a server that goes away while the
// document comes gives no answer, which libcups's own print calls take for
// success. Empty when taken, else why not. Runs away from the events.
QString SubmitAway(const Job& job, CPrintServerCall& call)
{
    const QString refused = Res(20842) + QStringLiteral(": ");
    QFile file(job.document);
    if (!file.open(QIODevice::ReadOnly)) return Res(20843) + QStringLiteral(": ") + file.errorString();
    http_t* http = call.Connect();
    if (!http) return Unanswered(call);
    std::vector<cups_option_t> list;
    list.reserve(job.options.size());
    for (const auto& [name, value] : job.options)
        list.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     job.queue.constData());
    const QByteArray resource = "/printers/" + job.queue;
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!job.title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.constData());
    cupsEncodeOptions2(request, int(list.size()), list.data(), IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, int(list.size()), list.data(), IPP_TAG_JOB);
    call.Restart();
    // Unanswered, the job has no document, which a server never prints.
    ipp_t* created = cupsDoRequest(http, request, resource.constData());
    if (!created) return Unanswered(call);
    ipp_attribute_t* id = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER);
    const int jobId = id ? ippGetInteger(id, 0) : 0;
    const QString createWords = ServerWords(created);
    const bool createTaken = ippGetStatusCode(created) <= IPP_STATUS_OK_EVENTS_COMPLETE && jobId > 0;
    ippDelete(created);
    if (!createTaken) return refused + createWords;
    // The document is the PDF Qt's engine spooled.
    call.Restart();
    bool sent = cupsStartDocument(http, job.queue.constData(), jobId, job.title.constData(), CUPS_FORMAT_PDF, 1) ==
                HTTP_STATUS_CONTINUE;
    while (sent && !file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        sent = !chunk.isEmpty() &&
               cupsWriteRequestData(http, chunk.constData(), std::size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    ipp_t* answer = sent ? cupsGetResponse(http, resource.constData()) : nullptr;
    const bool taken = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (taken) {
        ippDelete(answer);
        return QString();
    }
    if (answer) {
        // Refused: the server answers, so the job it keeps goes on this connection.
        const QString why = refused + ServerWords(answer);
        ippDelete(answer);
        call.Restart();
        cupsCancelJob2(http, job.queue.constData(), jobId, 0);
        return why;
    }
    return Unanswered(call) + CancelGivenUp(job.queue, jobId, call);
}

// When a wait on the server last ran out.
QElapsedTimer& LastSilence()
{
    static QElapsedTimer since;
    return since;
}

bool SilentOfLate() { return LastSilence().isValid() && !LastSilence().hasExpired(CPrintJob::WaitMs()); }

// How a call that got no answer ended; a wait that ran out marks the server
// silent for the next wait's length.
CPrintJob::Server Outcome(const CPrintServerCall& call, bool answered)
{
    if (answered) return CPrintJob::Server::kAnswers;
    if (call.RanOut()) {
        LastSilence().start();
        return CPrintJob::Server::kSilent;
    }
    return call.Stopped() ? CPrintJob::Server::kStopped : CPrintJob::Server::kNone;
}

bool Submit(const Job& job, QString* why, QWidget* waitOver)
{
    CPrintServerCall call(CPrintJob::WaitMs());
    QString reason;
    call.Run([&](CPrintServerCall& talk) { reason = SubmitAway(job, talk); }, waitOver);
    if (call.RanOut()) LastSilence().start();
    if (reason.isEmpty()) return true;
    if (why) *why = reason;
    return false;
}

// Paints on `printer` into a spool file of ours and submits that as `job`.
bool SpoolAndSubmit(QPrinter& printer, Job job, const CPrintJob::Paint& paint, QString* why, QWidget* waitOver,
                    bool detached)
{
    // Not named ".pdf": a name of that ending would turn a printer of a
    // queue into Qt's PDF writer with its own page layout.
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/zephyrolancia-page-XXXXXX.spool"));
    if (!spool.open()) {
        if (why) *why = Res(20843) + QStringLiteral(": ") + spool.errorString();
        return false;
    }
    spool.close();
    printer.setOutputFileName(spool.fileName());
    const bool painted = paint(printer);
    // A printer of ours keeps its file: without one Qt would make it a
    // printer of the default queue, looking that up.
    if (!detached) printer.setOutputFileName(QString());
    if (!painted) {
        if (why) *why = Res(20843);
        return false;
    }
    job.document = spool.fileName();
    return Submit(job, why, waitOver);
}

// The attributes of a queue's default paper: its size and margins
// (hundredths of a millimetre) and its name.
void ReadPaper(ipp_t* answer, CPrintJob::Queue& queue)
{
    if (ipp_attribute_t* media = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO))
        queue.media = QByteArray(ippGetString(media, 0, nullptr));
    ipp_attribute_t* col = ippFindAttribute(answer, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* paper = col ? ippGetCollection(col, 0) : nullptr;
    ipp_attribute_t* sizeAttribute = paper ? ippFindAttribute(paper, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* size = sizeAttribute ? ippGetCollection(sizeAttribute, 0) : nullptr;
    const auto number = [](ipp_t* in, const char* name) {
        ipp_attribute_t* found = in ? ippFindAttribute(in, name, IPP_TAG_INTEGER) : nullptr;
        return found ? ippGetInteger(found, 0) / 100.0 : 0.0;
    };
    const double width = number(size, "x-dimension"), height = number(size, "y-dimension");
    if (width <= 0 || height <= 0) return;
    queue.layout = QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Millimeter), QPageLayout::Portrait,
                               QMarginsF(number(paper, "media-left-margin"), number(paper, "media-top-margin"),
                                         number(paper, "media-right-margin"), number(paper, "media-bottom-margin")),
                               QPageLayout::Millimeter);
}

// The number of queues the server has (none, one or more), -1 unanswered.
int CountQueues(http_t* http, CPrintServerCall& call)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
    call.Restart();
    ipp_t* answer = cupsDoRequest(http, request, "/");
    if (!answer) return -1;
    const int count = ippFindAttribute(answer, "printer-name", IPP_TAG_NAME) ? 1 : 0;
    ippDelete(answer);
    return count;
}

// Runs away from the events.
bool FindQueueAway(CPrintJob::Queue& queue, CPrintServerCall& call)
{
    http_t* http = call.Connect();
    if (!http) return false;
    QByteArray name = queue.name.section(u'/', 0, 0).toLocal8Bit();
    if (name.isEmpty()) {
        // The user's own default (lpoptions, LPDEST, PRINTER) first, else
        // the server's, as Qt's look-up took it.
        call.Restart();
        cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
        if (!dest) {
            if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) return false;
            const int queues = CountQueues(http, call);
            if (queues < 0) return false;
            queue.missing = queues == 0 ? QStringLiteral("this system offers no printer")
                                        : QStringLiteral("no default printer is set");
            return true;
        }
        name = dest->name;
        queue.name = QString::fromLocal8Bit(dest->name);
        if (dest->instance) queue.name += u'/' + QString::fromLocal8Bit(dest->instance);
        cupsFreeDests(1, dest);
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kWanted[] = {"media-default", "media-col-default"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    call.Restart();
    ipp_t* answer = cupsDoRequest(http, request, "/");
    if (!answer) return false;
    const ipp_status_t status = ippGetStatusCode(answer);
    if (status == IPP_STATUS_ERROR_NOT_FOUND) queue.missing = QStringLiteral("there is no printer of that name");
    else if (status > IPP_STATUS_OK_EVENTS_COMPLETE) queue.missing = ServerWords(answer);
    else ReadPaper(answer, queue);
    ippDelete(answer);
    return true;
}

} // namespace

void CPrintJob::SetStopAsked(bool (*asked)()) { CPrintServerCall::SetStopAsked(asked); }

int CPrintJob::WaitMs()
{
    constexpr int kDefaultMs = 30000, kLongestMs = 600000;
    static const char kVariable[] = "ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS";
    const QByteArray set = qgetenv(kVariable);
    if (set.isEmpty()) return kDefaultMs;
    bool ok = false;
    const int ms = set.toInt(&ok);
    if (ok && ms >= 1 && ms <= kLongestMs) return ms;
    // Said once for each value: the wait is asked for often.
    static QByteArray refused;
    if (set != refused) {
        refused = set;
        WriteErrorLine(std::string(kVariable) + "=" + set.toStdString() +
                       " is not used: it takes milliseconds from 1 to 600000; the print server is waited on for 30 s");
    }
    return kDefaultMs;
}

CPrintJob::Server CPrintJob::Ask(QWidget* waitOver)
{
    if (SilentOfLate()) return Server::kSilent;
    CPrintServerCall call(WaitMs());
    bool answered = false;
    call.Run(
        [&](CPrintServerCall& talk) {
            http_t* http = talk.Connect();
            if (!http) return;
            ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
            talk.Restart();
            ipp_t* answer = cupsDoRequest(http, request, "/");
            answered = answer != nullptr;
            ippDelete(answer);
        },
        waitOver);
    return Outcome(call, answered);
}

CPrintJob::Queue CPrintJob::FindQueue(const QString& name)
{
    Queue queue;
    queue.name = name;
    if (SilentOfLate()) {
        queue.server = Server::kSilent;
        return queue;
    }
    CPrintServerCall call(WaitMs());
    bool answered = false;
    call.Run([&](CPrintServerCall& talk) { answered = FindQueueAway(queue, talk); });
    queue.server = Outcome(call, answered);
    return queue;
}

std::unique_ptr<QPrinter> CPrintJob::DetachedPrinter()
{
    // Qt's printer looks up the default queue as it is made, on libcups's
    // connection of this thread. Pointed for that moment at a socket that
    // cannot be (a path below a file), the look-up fails at once and the
    // printer writes PDF; libcups then takes its server from the settings
    // again.
    cupsSetServer("/dev/null/no-print-server");
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    cupsSetServer(nullptr);
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

bool CPrintJob::PrintOnQueue(const Queue& queue, const QString& title, const Paint& paint, QString* why)
{
    const std::unique_ptr<QPrinter> printer = DetachedPrinter();
    if (queue.layout.isValid()) printer->setPageLayout(queue.layout);
    printer->setDocName(title);
    Job job;
    job.queue = queue.name.section(u'/', 0, 0).toLocal8Bit();
    job.title = title.toUtf8();
    job.options = JobOptions(*printer);
    // Two-sided or not, as the queue does by default; its own paper's name.
    std::erase_if(job.options, [](const auto& option) { return option.first == "sides"; });
    if (!queue.media.isEmpty())
        for (auto& [option, value] : job.options)
            if (option == "media") value = queue.media;
    return SpoolAndSubmit(*printer, std::move(job), paint, why, nullptr, true);
}

bool CPrintJob::Print(QPrinter& printer, const Paint& paint, QString* why, QWidget* waitOver)
{
    const bool toServer = printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
                          !printer.printerName().isEmpty();
    if (!toServer) {
        if (!printer.outputFileName().isEmpty()) return CPdfPrintFile::Print(printer, paint, why);
        if (paint(printer)) return true;
        if (why) *why = Res(20843);
        return false;
    }
    Job job;
    job.options = JobOptions(printer);
    // The server knows the queue by its name without the instance after "/".
    job.queue = printer.printerName().section(u'/', 0, 0).toLocal8Bit();
    job.title = printer.docName().toUtf8();
    return SpoolAndSubmit(printer, std::move(job), paint, why, waitOver, false);
}
