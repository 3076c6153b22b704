#include "platform/PrintJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPointer>
#include <QPrintEngine>
#include <QPrinter>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cups/cups.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/PdfPrintFile.h"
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

// One wait on the server, bounded by its deadline and stopped at once when
// asked. libcups calls KeepWaiting each time its poll of the connection
// (a quarter second) passes without the server.
struct ServerWait {
    std::atomic<bool> stop{false};
    std::atomic<bool> ranOut{false};
    std::atomic<qint64> deadline{0};
    void Restart() { deadline = QDeadlineTimer(CPrintJob::WaitMs()).deadline(); }
};

std::atomic<bool (*)()> gStopAsked{nullptr};

int KeepWaiting(http_t*, void* data)
{
    auto* wait = static_cast<ServerWait*>(data);
    if (const auto asked = gStopAsked.load(); asked && asked()) wait->stop = true;
    if (wait->stop) return 0;
    if (QDeadlineTimer::current().deadline() < wait->deadline) return 1;
    wait->ranOut = true;
    return 0;
}

using Connection = std::unique_ptr<http_t, decltype(&httpClose)>;

// A connection of our own to the print server, every wait on it bounded.
Connection Connect(ServerWait& wait)
{
    wait.Restart();
    Connection http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, CPrintJob::WaitMs(), nullptr),
        &httpClose);
    if (http) httpSetTimeout(http.get(), 0.25, KeepWaiting, &wait);
    return http;
}

// Runs `work` on a thread of its own while this thread's events go on, so a
// window keeps answering; past half a second a wait that can be stopped
// shows over `over` when it is visible. The application's end (a signal)
// stops the wait too.
void AwayFromEvents(const std::function<void()>& work, ServerWait& wait, QWidget* over)
{
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    bool done = false;
    QObject::connect(
        thread.get(), &QThread::finished, &loop,
        [&] {
            done = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QPointer<QProgressDialog> shown;
    QTimer later;
    later.setSingleShot(true);
    if (over && over->isVisible()) {
        QObject::connect(&later, &QTimer::timeout, &loop, [&] {
            shown = new QProgressDialog(Res(20845), Res(20847), 0, 0, over->window());
            shown->setWindowTitle(over->window()->windowTitle()); // not the executable's name
            shown->setAttribute(Qt::WA_DeleteOnClose);
            shown->setWindowModality(Qt::ApplicationModal);
            shown->setMinimumDuration(0);
            QObject::connect(shown.data(), &QProgressDialog::canceled, &loop, [&] {
                wait.stop = true;
                loop.quit();
            });
            shown->show();
            loop.quit(); // on with the user's input, which the wait's modality now holds
        });
        later.start(500);
    }
    thread->start();
    // A server that answers at once is not waited on with the events going
    // on, which would run commands posted meanwhile inside this one.
    // Until the wait shows, the user's input waits too, for the same reason.
    if (!thread->wait(QDeadlineTimer(200))) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (shown && !done && !wait.stop) loop.exec();
    }
    // Stopped (or the application ends): libcups gives up within a poll.
    if (!thread->isFinished()) wait.stop = true;
    thread->wait();
    later.stop();
    if (shown) {
        shown->disconnect();
        shown->close();
    }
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
QString Unanswered(const ServerWait& wait) { return wait.stop && !wait.ranOut ? Res(20846) : Res(20844); }

// Create-Job, then the document; the job is taken once the server has
// answered its document with success: a server that goes away while the
// document comes gives no answer, which libcups's own print calls take for
// success. Empty when taken, else why not. Runs away from the events.
QString SubmitAway(const Job& job, ServerWait& wait)
{
    const QString refused = Res(20842) + QStringLiteral(": ");
    QFile file(job.document);
    if (!file.open(QIODevice::ReadOnly)) return Res(20843) + QStringLiteral(": ") + file.errorString();
    const Connection http = Connect(wait);
    if (!http) return Res(20844);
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
    wait.Restart();
    ipp_t* created = cupsDoRequest(http.get(), request, resource.constData());
    if (!created) return Unanswered(wait);
    ipp_attribute_t* id = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER);
    const int jobId = id ? ippGetInteger(id, 0) : 0;
    const QString createWords = ServerWords(created);
    const bool createTaken = ippGetStatusCode(created) <= IPP_STATUS_OK_EVENTS_COMPLETE && jobId > 0;
    ippDelete(created);
    if (!createTaken) return refused + createWords;
    // The document is the PDF Qt's engine spooled.
    wait.Restart();
    bool sent = cupsStartDocument(http.get(), job.queue.constData(), jobId, job.title.constData(), CUPS_FORMAT_PDF, 1) ==
                HTTP_STATUS_CONTINUE;
    while (sent && !file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        sent = !chunk.isEmpty() &&
               cupsWriteRequestData(http.get(), chunk.constData(), std::size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    ipp_t* answer = sent ? cupsGetResponse(http.get(), resource.constData()) : nullptr;
    const bool taken = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    const QString why = taken ? QString() : answer ? refused + ServerWords(answer) : Unanswered(wait);
    ippDelete(answer);
    if (!taken && !wait.ranOut && !wait.stop) {
        wait.Restart();
        cupsCancelJob2(http.get(), job.queue.constData(), jobId, 0);
    }
    return why;
}

// When a wait on the server last ran out.
QElapsedTimer& LastSilence()
{
    static QElapsedTimer since;
    return since;
}

bool Submit(QPrinter& printer, const QString& document, QString* why, QWidget* waitOver)
{
    Job job;
    job.options = JobOptions(printer);
    // The server knows the queue by its name without the instance after "/".
    job.queue = printer.printerName().section(u'/', 0, 0).toLocal8Bit();
    job.title = printer.docName().toUtf8();
    job.document = document;
    ServerWait wait;
    QString reason;
    AwayFromEvents([&] { reason = SubmitAway(job, wait); }, wait, waitOver);
    if (wait.ranOut) LastSilence().start();
    if (reason.isEmpty()) return true;
    if (why) *why = reason;
    return false;
}

} // namespace

void CPrintJob::SetStopAsked(bool (*asked)()) { gStopAsked = asked; }

int CPrintJob::WaitMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", &ok);
    return ok && ms > 0 ? ms : 30000;
}

CPrintJob::Server CPrintJob::Ask(QWidget* waitOver)
{
    if (LastSilence().isValid() && !LastSilence().hasExpired(WaitMs())) return Server::kSilent;
    ServerWait wait;
    Server found = Server::kNone;
    AwayFromEvents(
        [&] {
            const Connection http = Connect(wait);
            if (!http) return;
            ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
            wait.Restart();
            ipp_t* answer = cupsDoRequest(http.get(), request, "/");
            found = answer ? Server::kAnswers : wait.ranOut || wait.stop ? Server::kSilent : Server::kNone;
            ippDelete(answer);
        },
        wait, waitOver);
    if (found == Server::kSilent && wait.ranOut) LastSilence().start();
    return found;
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
    return Submit(printer, spool.fileName(), why, waitOver);
}
