// A printer for the tests of print runs: a print server of its own on a local
// socket that the program's print system reaches when CUPS_SERVER names the
// socket. It offers one printer, also as the default, with a small PPD, and
// keeps every job it is sent: the document as <folder>/job-<n>.pdf and one
// line "<n>\t<job name>\t<bytes>" appended to <folder>/jobs.txt once the
// document has come whole. Only what the print system asks to find a printer
// and print a file is answered (IPP over HTTP/1.1: the printers, the default,
// a printer's attributes, Create-Job, Send-Document, Print-Job, the PPD).
// It can also fail as a real server does: "--refuse" answers every job as a
// queue that is not accepting jobs does (and says so of the printer);
// "--stop-after <n>" keeps n jobs, then ends, without an answer, once the
// document of the next one has come (a server that stops mid-run). A server
// that keeps its socket and never answers (stopped, or a hung network
// printer): "--silent" answers nothing, "--silent-at-job" nothing from the
// first job on; each makes the file <socket>.held once it holds a request
// unanswered, as "--late-document" does. "--silent-at-document"
// answers the job's creation and nothing from its document on (nor the
// cancel of it). "--no-default" offers the printer but sets no default.
// A slow server: "--late <ms>" sends every answer that much later;
// "--late-document <ms>" the answer to a document only, keeping the document
// then, unless the job was cancelled meanwhile. A cancelled job is a line
// "<n>" in <folder>/cancelled.txt and is never kept; a late document's job
// is a line "<n>" in <folder>/late.txt once its time is past.
// A server behind a firewall that drops packets: "--never-connect" listens
// on TCP instead, on a port of the loopback address whose queue of
// connections to accept is already full, so that a connect to it never
// completes; it prints "ready 127.0.0.1:<port>", the CUPS_SERVER to use.
// "--letter" describes the printer's paper (media-default, media-col-default)
// as US Letter with margins of 6.35 mm; without it the printer names none.
// The attributes of each job's requests (Create-Job or Print-Job, then
// Send-Document) are kept as lines "<name>=<first value>" in
// <folder>/job-<n>.attributes.
// Usage: printer_stand_in <socket> <folder> [<printer name>] [--refuse] [--stop-after <n>] [--silent]
//                         [--silent-at-job] [--silent-at-document] [--no-default] [--late <ms>]
//                         [--late-document <ms>] [--never-connect] [--letter]
// Prints "ready" on standard output once it listens; ends on SIGTERM.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString gFolder;
QString gSocket;
QByteArray gPrinter = "StandIn";
int gJobs = 0;
bool gRefuse = false;
int gStopAfter = -1;
bool gSilent = false;
bool gSilentAtJob = false;
bool gSilentAtDocument = false;
bool gNoDefault = false;
bool gLetter = false;
int gLateMs = 0;
int gLateDocumentMs = 0;
std::map<int, QByteArray> gJobNames;
std::set<int> gCancelled, gKept;

const char kPpd[] = "*PPD-Adobe: \"4.3\"\n"
                    "*FormatVersion: \"4.3\"\n"
                    "*FileVersion: \"1.0\"\n"
                    "*LanguageVersion: English\n"
                    "*LanguageEncoding: ISOLatin1\n"
                    "*PCFileName: \"STANDIN.PPD\"\n"
                    "*Manufacturer: \"Test\"\n"
                    "*Product: \"(Stand-in)\"\n"
                    "*ModelName: \"Stand-in\"\n"
                    "*ShortNickName: \"Stand-in\"\n"
                    "*NickName: \"Stand-in\"\n"
                    "*PSVersion: \"(3010.000) 0\"\n"
                    "*LanguageLevel: \"3\"\n"
                    "*ColorDevice: True\n"
                    "*DefaultColorSpace: RGB\n"
                    "*FileSystem: False\n"
                    "*Throughput: \"1\"\n"
                    "*LandscapeOrientation: Plus90\n"
                    "*TTRasterizer: Type42\n"
                    "*cupsFilter: \"application/vnd.cups-pdf 0 -\"\n"
                    "*DefaultResolution: 600dpi\n"
                    "*OpenUI *PageSize/Media Size: PickOne\n"
                    "*OrderDependency: 10 AnySetup *PageSize\n"
                    "*DefaultPageSize: A4\n"
                    "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                    "*CloseUI: *PageSize\n"
                    "*OpenUI *PageRegion: PickOne\n"
                    "*OrderDependency: 10 AnySetup *PageRegion\n"
                    "*DefaultPageRegion: A4\n"
                    "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                    "*CloseUI: *PageRegion\n"
                    "*DefaultImageableArea: A4\n"
                    "*ImageableArea A4/A4: \"18 18 577 824\"\n"
                    "*DefaultPaperDimension: A4\n"
                    "*PaperDimension A4/A4: \"595 842\"\n";

// The server goes away as a stopped one does: no answer, no socket.
[[noreturn]] void Stop()
{
    std::fflush(stdout);
    std::_Exit(0);
}

// IPP tags and operations used here.
enum : quint8 {
    kOperationGroup = 0x01,
    kJobGroup = 0x02,
    kEnd = 0x03,
    kPrinterGroup = 0x04,
    kInteger = 0x21,
    kBoolean = 0x22,
    kEnum = 0x23,
    kText = 0x41,
    kName = 0x42,
    kKeyword = 0x44,
    kUri = 0x45,
    kCharset = 0x47,
    kLanguage = 0x48,
    kMimeType = 0x49,
    kBeginCollection = 0x34,
    kEndCollection = 0x37,
    kMemberName = 0x4a,
};
enum : quint16 {
    kPrintJob = 0x0002,
    kValidateJob = 0x0004,
    kCreateJob = 0x0005,
    kSendDocument = 0x0006,
    kCancelJob = 0x0008,
    kGetJobAttributes = 0x0009,
    kGetPrinterAttributes = 0x000B,
    kCupsGetDefault = 0x4001,
    kCupsGetPrinters = 0x4002,
};

class IppWriter {
public:
    IppWriter(quint16 status, quint32 request)
    {
        Put16(0x0200);
        Put16(status);
        Put32(request);
        Tag(kOperationGroup);
        Add(kCharset, "attributes-charset", "utf-8");
        Add(kLanguage, "attributes-natural-language", "en");
    }
    void Tag(quint8 tag) { bytes_.append(char(tag)); }
    void Add(quint8 tag, const QByteArray& name, const QByteArray& value)
    {
        Tag(tag);
        Put16(quint16(name.size()));
        bytes_ += name;
        Put16(quint16(value.size()));
        bytes_ += value;
    }
    void AddInt(quint8 tag, const QByteArray& name, qint32 value)
    {
        QByteArray v(4, 0);
        qToBigEndian(value, v.data());
        Add(tag, name, v);
    }
    void AddBool(const QByteArray& name, bool value) { Add(kBoolean, name, QByteArray(1, value ? 1 : 0)); }
    QByteArray Finish()
    {
        Tag(kEnd);
        return bytes_;
    }

private:
    void Put16(quint16 v)
    {
        bytes_.append(char(v >> 8));
        bytes_.append(char(v & 0xFF));
    }
    void Put32(quint32 v)
    {
        Put16(quint16(v >> 16));
        Put16(quint16(v & 0xFFFF));
    }
    QByteArray bytes_;
};

void AddPrinter(IppWriter& out)
{
    out.Tag(kPrinterGroup);
    out.Add(kName, "printer-name", gPrinter);
    out.Add(kUri, "printer-uri-supported", "ipp://localhost/printers/" + gPrinter);
    out.Add(kUri, "device-uri", "file:///dev/null");
    out.Add(kText, "printer-info", "Stand-in");
    out.Add(kText, "printer-location", "");
    out.Add(kText, "printer-make-and-model", "Stand-in");
    out.AddInt(kEnum, "printer-state", 3);
    out.Add(kKeyword, "printer-state-reasons", "none");
    out.AddInt(kEnum, "printer-type", 0x0000000C); // local, colour, can print
    out.AddBool("printer-is-accepting-jobs", !gRefuse);
    out.AddBool("printer-is-shared", false);
    out.Add(kMimeType, "document-format-supported", "application/pdf");
    out.Add(kMimeType, "document-format-default", "application/pdf");
    if (!gLetter) return;
    // US Letter with margins of 6.35 mm, in hundredths of a millimetre.
    out.Add(kKeyword, "media-default", "na_letter_8.5x11in");
    out.Add(kBeginCollection, "media-col-default", "");
    out.Add(kMemberName, "", "media-size");
    out.Add(kBeginCollection, "", "");
    out.Add(kMemberName, "", "x-dimension");
    out.AddInt(kInteger, "", 21590);
    out.Add(kMemberName, "", "y-dimension");
    out.AddInt(kInteger, "", 27940);
    out.Add(kEndCollection, "", "");
    for (const char* margin : {"media-bottom-margin", "media-left-margin", "media-right-margin", "media-top-margin"}) {
        out.Add(kMemberName, "", margin);
        out.AddInt(kInteger, "", 635);
    }
    out.Add(kEndCollection, "", "");
}

// The operation's attributes (first value each, also as text) and where
// its data begins.
struct IppRequest {
    quint16 operation = 0;
    quint32 id = 0;
    std::map<QByteArray, QByteArray> attributes;
    std::map<QByteArray, QByteArray> text;
    qsizetype dataStart = 0;
};

std::optional<IppRequest> ReadIpp(const QByteArray& body)
{
    if (body.size() < 9) return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    IppRequest r;
    r.operation = qFromBigEndian<quint16>(b + 2);
    r.id = qFromBigEndian<quint32>(b + 4);
    qsizetype pos = 8;
    while (pos < body.size()) {
        const quint8 tag = b[pos++];
        if (tag == kEnd) {
            r.dataStart = pos;
            return r;
        }
        if (tag < 0x10) continue; // a group begins
        if (pos + 2 > body.size()) return std::nullopt;
        const quint16 nameLength = qFromBigEndian<quint16>(b + pos);
        pos += 2;
        if (pos + nameLength + 2 > body.size()) return std::nullopt;
        QByteArray name = body.mid(pos, nameLength);
        pos += nameLength;
        const quint16 valueLength = qFromBigEndian<quint16>(b + pos);
        pos += 2;
        if (pos + valueLength > body.size()) return std::nullopt;
        if (!name.isEmpty()) {
            const QByteArray value = body.mid(pos, valueLength);
            r.attributes.emplace(name, value);
            const bool number = (tag == kInteger || tag == kEnum) && valueLength == 4;
            r.text.emplace(name, number            ? QByteArray::number(qFromBigEndian<qint32>(b + pos))
                                 : tag == kBoolean ? QByteArray(value == QByteArray(1, 1) ? "true" : "false")
                                                   : value);
        }
        pos += valueLength;
    }
    return std::nullopt;
}

void KeepDocument(int job, const QByteArray& name, const QByteArray& document)
{
    if (gCancelled.count(job)) return;
    gKept.insert(job);
    QFile out(QDir(gFolder).filePath(QStringLiteral("job-%1.pdf").arg(job)));
    if (out.open(QIODevice::WriteOnly)) out.write(document);
    out.close();
    QFile list(QDir(gFolder).filePath(QStringLiteral("jobs.txt")));
    if (list.open(QIODevice::Append))
        list.write(QByteArray::number(job) + '\t' + name + '\t' + QByteArray::number(document.size()) + '\n');
}

void KeepAttributes(int job, const IppRequest& r)
{
    QFile out(QDir(gFolder).filePath(QStringLiteral("job-%1.attributes").arg(job)));
    if (!out.open(QIODevice::Append)) return;
    for (const auto& [name, value] : r.text) out.write(name + '=' + value + '\n');
}

QByteArray Value(const IppRequest& r, const char* name)
{
    const auto it = r.attributes.find(name);
    return it == r.attributes.end() ? QByteArray() : it->second;
}

int JobOf(const IppRequest& r)
{
    const QByteArray id = Value(r, "job-id");
    return id.size() == 4 ? qFromBigEndian<qint32>(id.constData()) : 0;
}

QByteArray Answer(const IppRequest& r, const QByteArray& body)
{
    const auto value = [&](const char* name) { return Value(r, name); };
    switch (r.operation) {
    case kCupsGetDefault:
        if (gNoDefault) return IppWriter(0x0406, r.id).Finish(); // client-error-not-found
        [[fallthrough]];
    case kCupsGetPrinters:
    case kGetPrinterAttributes: {
        // Another printer's attributes: there is none.
        const QByteArray uri = value("printer-uri");
        if (r.operation == kGetPrinterAttributes && uri.contains("/printers/") && !uri.endsWith("/printers/" + gPrinter))
            return IppWriter(0x0406, r.id).Finish();
        IppWriter out(0x0000, r.id);
        AddPrinter(out);
        return out.Finish();
    }
    case kValidateJob: return IppWriter(0x0000, r.id).Finish();
    case kCreateJob:
    case kPrintJob: {
        if (gRefuse) {
            IppWriter out(0x0506, r.id); // client-error-not-accepting-jobs
            out.Add(kText, "status-message", "Destination \"" + gPrinter + "\" is not accepting jobs.");
            return out.Finish();
        }
        if (r.operation == kPrintJob && gJobs == gStopAfter) Stop();
        const int job = ++gJobs;
        gJobNames[job] = value("job-name");
        KeepAttributes(job, r);
        if (r.operation == kPrintJob) KeepDocument(job, gJobNames[job], body.mid(r.dataStart));
        IppWriter out(0x0000, r.id);
        out.Tag(kJobGroup);
        out.AddInt(kInteger, "job-id", job);
        out.Add(kUri, "job-uri", "ipp://localhost/jobs/" + QByteArray::number(job));
        out.AddInt(kEnum, "job-state", r.operation == kPrintJob ? 9 : 3);
        return out.Finish();
    }
    case kCancelJob: {
        const int job = JobOf(r);
        if (gKept.count(job)) return IppWriter(0x0404, r.id).Finish(); // client-error-not-possible
        if (job > 0 && job <= gJobs && gCancelled.insert(job).second) {
            QFile list(QDir(gFolder).filePath(QStringLiteral("cancelled.txt")));
            if (list.open(QIODevice::Append)) list.write(QByteArray::number(job) + '\n');
        }
        return IppWriter(0x0000, r.id).Finish();
    }
    case kSendDocument: {
        const int job = JobOf(r);
        if (job > gStopAfter && gStopAfter >= 0) Stop();
        KeepAttributes(job, r);
        KeepDocument(job, gJobNames[job], body.mid(r.dataStart));
        IppWriter out(0x0000, r.id);
        out.Tag(kJobGroup);
        out.AddInt(kInteger, "job-id", job);
        out.AddInt(kEnum, "job-state", 9);
        return out.Finish();
    }
    case kGetJobAttributes: {
        IppWriter out(0x0000, r.id);
        out.Tag(kJobGroup);
        out.AddInt(kEnum, "job-state", 9);
        return out.Finish();
    }
    default: return IppWriter(0x0501, r.id).Finish(); // operation not supported
    }
}

QByteArray Reply(const char* status, const char* type, const QByteArray& body, bool headOnly)
{
    QByteArray reply = QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    if (!headOnly) reply += body;
    return reply;
}

// One client connection: requests one after another, each with its body of a
// given length or in chunks.
class Connection : public QObject {
public:
    explicit Connection(QLocalSocket* socket) : socket_(socket)
    {
        socket_->setParent(this);
        connect(socket_, &QLocalSocket::readyRead, this, &Connection::Read);
        connect(socket_, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void Read()
    {
        buffer_ += socket_->readAll();
        while (Step()) {
        }
    }
    // Takes what the buffer holds of the request; true when it may hold more.
    bool Step()
    {
        if (!inBody_) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) return false;
            const QList<QByteArray> lines = buffer_.left(end).split('\n');
            buffer_.remove(0, end + 4);
            requestLine_ = lines.value(0).trimmed();
            length_ = 0;
            chunked_ = false;
            bool expect = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0) continue;
                const QByteArray key = line.left(colon).trimmed().toLower();
                const QByteArray val = line.mid(colon + 1).trimmed();
                if (key == "content-length") length_ = val.toLongLong();
                else if (key == "transfer-encoding" && val.toLower() == "chunked") chunked_ = true;
                else if (key == "expect" && val.toLower() == "100-continue") expect = true;
            }
            body_.clear();
            inBody_ = true;
            if (expect && !gSilent) socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (chunked_) {
            while (true) {
                const qsizetype lineEnd = buffer_.indexOf("\r\n");
                if (lineEnd < 0) return false;
                bool ok = false;
                const qint64 size = buffer_.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok) return Fail();
                if (buffer_.size() < lineEnd + 2 + size + 2) return false;
                body_ += buffer_.mid(lineEnd + 2, size);
                buffer_.remove(0, lineEnd + 2 + size + 2);
                if (size == 0) break;
            }
        } else {
            if (buffer_.size() < length_) return false;
            body_ = buffer_.left(length_);
            buffer_.remove(0, length_);
        }
        inBody_ = false;
        Respond();
        return true;
    }
    bool Fail()
    {
        socket_->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket_->disconnectFromServer();
        return false;
    }
    void Respond()
    {
        const QList<QByteArray> parts = requestLine_.split(' ');
        const QByteArray method = parts.value(0), path = parts.value(1);
        if (gSilent && method != "POST") return;
        if (method == "GET" || method == "HEAD") {
            if (path == "/printers/" + gPrinter + ".ppd") return Send("200 OK", "text/plain", kPpd, method == "HEAD");
            return Send("404 Not Found", "text/plain", QByteArray(), false);
        }
        const std::optional<IppRequest> request = ReadIpp(body_);
        if (method != "POST" || !request) return Send("400 Bad Request", "text/plain", QByteArray(), false);
        if (gSilentAtJob && (request->operation == kCreateJob || request->operation == kPrintJob)) gSilent = true;
        if (gSilentAtDocument && request->operation == kSendDocument) gSilent = true;
        if (gSilent) {
            // The request is taken, and nothing comes back; a test is told
            // that one is now held unanswered.
            QFile held(gSocket + ".held");
            held.open(QIODevice::WriteOnly);
            return;
        }
        if (gLateDocumentMs > 0 && request->operation == kSendDocument) {
            // The document is kept, and answered, only then.
            QFile held(gSocket + ".held");
            held.open(QIODevice::WriteOnly);
            // The server prints it also when the client has gone meanwhile.
            QTimer::singleShot(gLateDocumentMs, qApp,
                               [socket = QPointer<QLocalSocket>(socket_), r = *request, body = body_] {
                                   const QByteArray answer = Answer(r, body);
                                   // Tells a test that the late answer is past.
                                   QFile late(QDir(gFolder).filePath(QStringLiteral("late.txt")));
                                   if (late.open(QIODevice::Append)) late.write(QByteArray::number(JobOf(r)) + '\n');
                                   if (socket) socket->write(Reply("200 OK", "application/ipp", answer, false));
                               });
            return;
        }
        Send("200 OK", "application/ipp", Answer(*request, body_), false);
    }
    void Send(const char* status, const char* type, const QByteArray& body, bool headOnly)
    {
        const QByteArray reply = Reply(status, type, body, headOnly);
        if (gLateMs <= 0) {
            socket_->write(reply);
            return;
        }
        QTimer::singleShot(gLateMs, this, [socket = QPointer<QLocalSocket>(socket_), reply] {
            if (socket) socket->write(reply);
        });
    }

    QLocalSocket* socket_;
    QByteArray buffer_, body_, requestLine_;
    qint64 length_ = 0;
    bool chunked_ = false;
    bool inBody_ = false;
};

// Listens on a port of the loopback address with a queue of one connection
// to accept, and fills it: the kernel drops every further connect's first
// packet, so that connect stays unanswered until it gives up.
int NeverConnect()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("printer_stand_in: cannot listen");
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(filler, F_SETFL, O_NONBLOCK);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    std::printf("ready 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: printer_stand_in <socket> <folder> [<printer name>] [--refuse] [--stop-after <n>] "
                   "[--silent] [--silent-at-job] [--silent-at-document] [--no-default] [--late <ms>] "
                   "[--late-document <ms>] [--never-connect] [--letter]\n",
                   stderr);
        return 2;
    }
    gFolder = args[2];
    bool neverConnect = false;
    for (qsizetype i = 3; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--refuse")) gRefuse = true;
        else if (args[i] == QLatin1String("--stop-after") && i + 1 < args.size()) gStopAfter = args[++i].toInt();
        else if (args[i] == QLatin1String("--silent")) gSilent = true;
        else if (args[i] == QLatin1String("--silent-at-job")) gSilentAtJob = true;
        else if (args[i] == QLatin1String("--silent-at-document")) gSilentAtDocument = true;
        else if (args[i] == QLatin1String("--no-default")) gNoDefault = true;
        else if (args[i] == QLatin1String("--letter")) gLetter = true;
        else if (args[i] == QLatin1String("--late") && i + 1 < args.size()) gLateMs = args[++i].toInt();
        else if (args[i] == QLatin1String("--late-document") && i + 1 < args.size())
            gLateDocumentMs = args[++i].toInt();
        else if (args[i] == QLatin1String("--never-connect")) neverConnect = true;
        else gPrinter = args[i].toUtf8();
    }
    QDir().mkpath(gFolder);
    if (neverConnect) return NeverConnect();
    gSocket = args[1];
    QLocalServer::removeServer(args[1]);
    QLocalServer server;
    if (!server.listen(args[1])) {
        std::fprintf(stderr, "printer_stand_in: cannot listen on %s: %s\n", qPrintable(args[1]),
                     qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* s = server.nextPendingConnection()) new Connection(s);
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
