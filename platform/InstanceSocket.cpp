#include "platform/InstanceSocket.h"
#include "platform/RuntimeFolder.h"
#include "platform/SocketAddress.h"
#include "framework-core/ErrorLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRequestMagic[4] = {'Z', 'P', 'I', 'M'};
constexpr char kReplyMagic[4] = {'Z', 'P', 'I', 'R'};
constexpr int kRequestHead = 4 + 2;
constexpr int kReplyHead = 4 + 1 + 4;
constexpr const char* kBufferProperty = "zpInstanceRequest";

std::atomic<int> gSocketCounter{0};

// The sockets this process listens on. A process ended by exit() (Qt ends it
// so when the X server goes away) never destroys their objects: the files are
// removed at exit instead, so no other instance meets a socket nobody answers.
// Never destroyed itself, as the exit handler runs amid static destruction.
struct ListeningSockets {
    std::mutex lock;
    std::vector<QByteArray> paths;
};
ListeningSockets& Listening()
{
    static auto* sockets = new ListeningSockets;
    return *sockets;
}
void RemoveListeningSocketsAtExit()
{
    ListeningSockets& s = Listening();
    std::lock_guard guard(s.lock);
    for (const QByteArray& path : s.paths) ::unlink(path.constData());
    s.paths.clear();
}
void AddListening(const QString& path)
{
    ListeningSockets& s = Listening();
    static const bool atExitRegistered = std::atexit(RemoveListeningSocketsAtExit) == 0;
    (void)atExitRegistered;
    std::lock_guard guard(s.lock);
    s.paths.push_back(QFile::encodeName(path));
}
void RemoveListening(const QString& path)
{
    ListeningSockets& s = Listening();
    std::lock_guard guard(s.lock);
    const auto found = std::find(s.paths.begin(), s.paths.end(), QFile::encodeName(path));
    if (found != s.paths.end()) s.paths.erase(found);
}

void AppendU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

quint32 ReadU32(const char* p) { return qFromLittleEndian<quint32>(p); }

enum class Parse { kIncomplete, kComplete, kBad };

// Whether the other end of a connection runs as this user (as it was when it
// connected or listened); another user's is refused and logged.
bool IsOwnUser(const QLocalSocket& socket, const QString& where)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
        WriteErrorLine(QStringLiteral("cannot tell who is at the other end of %1: %2")
                           .arg(where, QString::fromLocal8Bit(std::strerror(errno)))
                           .toStdString());
        return false;
    }
    if (cred.uid == ::geteuid()) return true;
    WriteErrorLine(QStringLiteral("refused a connection on %1 with process %2 of another user (%3)")
                       .arg(where)
                       .arg(int(cred.pid))
                       .arg(unsigned(cred.uid))
                       .toStdString());
    return false;
}

// A whole request in `buffer`: its name and payload; kBad for anything that is
// not one of ours or breaks the limits, before the payload is waited for.
Parse ParseRequest(const QByteArray& buffer, QString& name, QByteArray& payload)
{
    // A first read may end inside the magic or just behind it.
    const qsizetype magicSeen = std::min<qsizetype>(buffer.size(), sizeof kRequestMagic);
    if (std::memcmp(buffer.constData(), kRequestMagic, size_t(magicSeen)) != 0) return Parse::kBad;
    if (buffer.size() < kRequestHead) return Parse::kIncomplete;
    const int nameLen = qFromLittleEndian<quint16>(buffer.constData() + 4);
    if (nameLen == 0 || nameLen > CInstanceSocket::kMaxNameBytes) return Parse::kBad;
    const qsizetype lenAt = kRequestHead + nameLen;
    if (buffer.size() < lenAt + 4) return Parse::kIncomplete;
    const quint32 payloadLen = ReadU32(buffer.constData() + lenAt);
    if (payloadLen > quint32(CInstanceSocket::kMaxPayloadBytes)) return Parse::kBad;
    if (buffer.size() < lenAt + 4 + qsizetype(payloadLen)) return Parse::kIncomplete;
    if (buffer.size() > lenAt + 4 + qsizetype(payloadLen)) return Parse::kBad;
    name = QString::fromUtf8(buffer.constData() + kRequestHead, nameLen);
    payload = buffer.mid(lenAt + 4, payloadLen);
    return Parse::kComplete;
}

Parse ParseReply(const QByteArray& buffer, bool& handled, QByteArray& data)
{
    if (buffer.size() < kReplyHead) return Parse::kIncomplete;
    if (!buffer.startsWith(QByteArray(kReplyMagic, 4))) return Parse::kBad;
    const quint32 len = ReadU32(buffer.constData() + 5);
    if (len > quint32(CInstanceSocket::kMaxPayloadBytes)) return Parse::kBad;
    if (buffer.size() < kReplyHead + qsizetype(len)) return Parse::kIncomplete;
    handled = buffer.at(4) != 0;
    data = buffer.mid(kReplyHead, len);
    return Parse::kComplete;
}

} // namespace

CInstanceSocket::CInstanceSocket(const QString& channel, QObject* parent) : QObject(parent), channel_(channel) {}

CInstanceSocket::~CInstanceSocket()
{
    if (server_) {
        // Before the folder's descriptor goes: the server's name may pass through it.
        delete server_;
        QFile::remove(path_);
        RemoveListening(path_);
    }
}

QString CInstanceSocket::ChannelFolder(const QString& channel, QString* why)
{
    std::string reason;
    const std::string folder = RuntimeFolder::Find(QFile::encodeName(channel).toStdString(), &reason);
    if (folder.empty() && why) *why = QString::fromStdString(reason);
    return QFile::decodeName(QByteArray::fromStdString(folder));
}

bool CInstanceSocket::Listen()
{
    if (server_) return true;
    // The folder must be ours alone: another user's folder of the same name
    // would let them read what the instances tell each other.
    QString why;
    const QString folder = ChannelFolder(channel_, &why);
    if (folder.isEmpty()) {
        error_ = why;
        return false;
    }
    path_ = folder + QStringLiteral("/%1-%2.sock").arg(getpid()).arg(gSocketCounter.fetch_add(1));
    auto address = std::make_unique<CSocketAddress>(path_);
    if (address->Name().isEmpty()) {
        error_ = address->Error();
        path_.clear();
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (!server->listen(address->Name())) {
        error_ = server->errorString();
        delete server;
        path_.clear();
        return false;
    }
    server_ = server;
    address_ = std::move(address);
    AddListening(path_);
    connect(server_, &QLocalServer::newConnection, this, &CInstanceSocket::OnNewConnection);
    return true;
}

bool CInstanceSocket::IsListening() const { return server_ && server_->isListening(); }

void CInstanceSocket::SetHandler(const QString& name, Handler handler)
{
    if (handler) handlers_[name] = std::move(handler);
    else handlers_.erase(name);
}

QStringList CInstanceSocket::Peers() const
{
    QStringList peers;
    const QString folder = ChannelFolder(channel_);
    if (folder.isEmpty()) return peers;
    const QDir dir(folder);
    for (const QFileInfo& e : dir.entryInfoList({QStringLiteral("*.sock")}, QDir::System | QDir::Files, QDir::Name)) {
        if (e.filePath() != path_) peers.append(e.filePath());
    }
    return peers;
}

QByteArray CInstanceSocket::EncodeRequest(const QString& name, const QByteArray& payload)
{
    const QByteArray nameBytes = name.toUtf8();
    QByteArray out(kRequestMagic, 4);
    char len[2];
    qToLittleEndian(quint16(nameBytes.size()), len);
    out.append(len, 2);
    out.append(nameBytes);
    AppendU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

bool CInstanceSocket::SendTo(const QString& peer, const QString& name, const QByteArray& payload, int timeoutMs,
                             QByteArray* reply)
{
    const QByteArray nameBytes = name.toUtf8();
    if (nameBytes.isEmpty() || nameBytes.size() > kMaxNameBytes || payload.size() > kMaxPayloadBytes) return false;
    // Only a socket in a private folder of ours, and only to our own user:
    // what is sent may name the user's files.
    const CSocketAddress address(peer);
    if (address.Name().isEmpty()) return false;
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray buffer;
    bool done = false;
    bool handled = false;
    bool refused = false;
    QByteArray data;
    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        if (!IsOwnUser(socket, peer)) {
            socket.abort(); // also when connected at once, before the loop runs
            loop.quit();
            return;
        }
        socket.write(EncodeRequest(name, payload));
    });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        buffer += socket.readAll();
        const Parse p = ParseReply(buffer, handled, data);
        if (p == Parse::kIncomplete) return;
        done = p == Parse::kComplete;
        loop.quit();
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError e) {
        refused = e == QLocalSocket::ConnectionRefusedError;
        loop.quit();
    });
    QTimer::singleShot(std::max(timeoutMs, 0), &loop, &QEventLoop::quit);
    socket.connectToServer(address.Name());
    if (socket.state() != QLocalSocket::UnconnectedState) loop.exec(QEventLoop::ExcludeUserInputEvents);
    socket.abort();
    // Nobody listens on it any more: its instance ended without cleaning up.
    if (refused && peer != path_) QFile::remove(peer);
    if (!done || !handled) return false;
    if (reply) *reply = data;
    return true;
}

int CInstanceSocket::SendToAll(const QString& name, const QByteArray& payload, int timeoutMs, std::vector<Reply>* replies)
{
    int count = 0;
    for (const QString& peer : Peers()) {
        QByteArray data;
        if (!SendTo(peer, name, payload, timeoutMs, &data)) continue;
        ++count;
        if (replies) replies->push_back({peer, data});
    }
    return count;
}

void CInstanceSocket::Post(const QString& peer, const QString& name, const QByteArray& payload, int timeoutMs,
                           QObject* context, PostDone done)
{
    const QByteArray nameBytes = name.toUtf8();
    // As for SendTo: only a socket in a private folder of ours, and only to our own user.
    auto address = std::make_shared<CSocketAddress>(peer);
    const bool valid = !nameBytes.isEmpty() && nameBytes.size() <= kMaxNameBytes &&
                       payload.size() <= kMaxPayloadBytes && !address->Name().isEmpty();
    // Owned by the context: gone with it, and then nothing is called.
    auto* socket = new QLocalSocket(context);
    auto buffer = std::make_shared<QByteArray>();
    const QString ownPath = path_;
    auto finished = std::make_shared<bool>(false);
    // The address lives as long as the connection's handlers: Qt may try the
    // name again while the peer's backlog is full.
    const auto finish = [socket, done, finished, address](PostResult result, const QByteArray& reply) {
        // Once only: an error or the time-out may follow the answer.
        if (*finished) return;
        *finished = true;
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
        done(result, reply);
    };
    connect(socket, &QLocalSocket::connected, socket, [socket, peer, finish, request = EncodeRequest(name, payload)] {
        if (IsOwnUser(*socket, peer)) socket->write(request);
        else finish(PostResult::kNotHandled, {});
    });
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finish] {
        *buffer += socket->readAll();
        bool handled = false;
        QByteArray data;
        const Parse p = ParseReply(*buffer, handled, data);
        if (p == Parse::kIncomplete) return;
        if (p == Parse::kComplete && handled) finish(PostResult::kAnswered, data);
        else finish(PostResult::kNotHandled, {});
    });
    connect(socket, &QLocalSocket::errorOccurred, socket, [peer, ownPath, finish](QLocalSocket::LocalSocketError e) {
        // Nobody listens on it any more: its instance ended without cleaning up.
        if (e == QLocalSocket::ConnectionRefusedError && peer != ownPath) QFile::remove(peer);
        finish(PostResult::kGone, {});
    });
    if (timeoutMs > 0) QTimer::singleShot(timeoutMs, socket, [finish] { finish(PostResult::kTimedOut, {}); });
    // Started from the event loop, so that `done` never runs inside Post.
    QTimer::singleShot(0, socket, [socket, name = address->Name(), valid, finish] {
        if (valid) socket->connectToServer(name);
        else finish(PostResult::kNotHandled, {});
    });
}

void CInstanceSocket::OnNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!IsOwnUser(*socket, path_)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        if (socket->bytesAvailable() > 0) OnReadable(socket);
    }
}

bool CInstanceSocket::SenderGone() const
{
    if (!answering_) return false;
    if (answering_->state() != QLocalSocket::ConnectedState) return true;
    // Qt learns of the hang-up only once it reads again; the kernel knows now.
    pollfd p{int(answering_->socketDescriptor()), POLLRDHUP, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void CInstanceSocket::OnReadable(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    QString name;
    QByteArray payload;
    const Parse p = ParseRequest(buffer, name, payload);
    if (p == Parse::kIncomplete) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    if (p == Parse::kBad) {
        socket->abort();
        return;
    }
    QPointer<QLocalSocket> guard(socket);
    bool handled = false;
    QByteArray answer;
    const auto it = handlers_.find(name);
    if (it != handlers_.end()) {
        const Handler handler = it->second;     // the handler may replace itself
        QLocalSocket* const outer = answering_; // a handler may wait on a send, which answers others
        answering_ = socket;
        answer = handler(payload, handled);
        answering_ = outer;
    }
    if (!guard) return;
    if (!handled) answer.clear();
    QByteArray out(kReplyMagic, 4);
    out.append(char(handled ? 1 : 0));
    AppendU32(out, quint32(answer.size()));
    out.append(answer);
    socket->write(out);
    socket->flush();
}
