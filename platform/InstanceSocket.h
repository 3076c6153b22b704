// Messages between running instances of the program. Each instance listens
// on a local socket in a per-user folder of a channel (named after the
// product); the other instances are the sockets found there. A message is a
// name with a payload; sending it is a request that waits, with a time-out,
// for the receiver's reply, as a sent window message waits for its result.
//
// Only private folders are used (a folder another user could write to would
// let them answer in an instance's place and learn what it is told), and
// either end of a connection hangs up on a process of another user.
//
// While a send waits, the sender keeps handling its own incoming requests
// (user input stays queued), so two instances sending to each other, or two
// sockets of one process, do not lock up.
//
// A socket path longer than a socket address holds (a long runtime folder) is
// listened on and reached through its folder (SocketAddress.h).
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CSocketAddress;
class QLocalServer;
class QLocalSocket;

class CInstanceSocket : public QObject {
    Q_OBJECT
public:
    // Limits a receiver enforces on a request before it reads it.
    static constexpr int kMaxNameBytes = 256;
    static constexpr int kMaxPayloadBytes = 1 << 20;
    // A handler answers a request; `handled` false means "not for me" (the
    // sender then sees no reply).
    using Handler = std::function<QByteArray(const QByteArray& payload, bool& handled)>;

    explicit CInstanceSocket(const QString& channel, QObject* parent = nullptr);
    ~CInstanceSocket() override;

    // The per-user folder of a channel (RuntimeFolder.h), made when missing;
    // empty, with the reason, when it cannot be made or is not private.
    static QString ChannelFolder(const QString& channel, QString* why = nullptr);

    // Starts listening on a socket of its own in the channel's folder; false
    // (with ErrorText) when the folder or the socket cannot be made.
    bool Listen();
    bool IsListening() const;
    QString SocketPath() const { return path_; }
    QString ErrorText() const { return error_; }

    // Registers (or with an empty handler removes) the handler of a name.
    void SetHandler(const QString& name, Handler handler);

    // The sockets of the other instances in the channel's folder; none when
    // the folder is not private.
    QStringList Peers() const;

    struct Reply {
        QString peer;
        QByteArray data;
    };
    // Sends to one peer and waits at most timeoutMs for its reply; false when
    // it cannot be reached, is not in a private folder, runs as another user,
    // does not handle the name, or does not answer in time. A socket whose owner is gone is removed.
    bool SendTo(const QString& peer, const QString& name, const QByteArray& payload, int timeoutMs,
                QByteArray* reply = nullptr);
    // Sends to every other instance in turn, each with its own time-out; a
    // failed send is skipped. The number of peers that handled it.
    int SendToAll(const QString& name, const QByteArray& payload, int timeoutMs, std::vector<Reply>* replies = nullptr);

    // How a send without waiting ended: answered (the reply's data), not
    // handled by that peer, gone (connection refused or closed before the
    // answer, or no such socket), or no answer within the time-out.
    enum class PostResult { kAnswered, kNotHandled, kGone, kTimedOut };
    using PostDone = std::function<void(PostResult result, const QByteArray& reply)>;
    // Sends to one peer without waiting: the request is written when the
    // socket is writable and `done` runs later from the event loop, never
    // inside Post, and never once `context` is gone. timeoutMs <= 0 waits
    // for the answer as long as the peer keeps the connection open.
    void Post(const QString& peer, const QString& name, const QByteArray& payload, int timeoutMs, QObject* context,
              PostDone done);

    // Frames as they travel (for tests of malformed input).
    static QByteArray EncodeRequest(const QString& name, const QByteArray& payload);

    // Inside a handler: whether the request's sender has hung up already,
    // having stopped waiting for the answer (a request that waited in a busy
    // receiver's queue past its time-out). The sender then goes on as if
    // refused, so what the request asks for is done by it, not here.
    bool SenderGone() const;

private:
    void OnNewConnection();
    void OnReadable(QLocalSocket* socket);

    QString channel_;
    QString path_;
    QString error_;
    QLocalServer* server_ = nullptr;
    std::unique_ptr<CSocketAddress> address_; // the name the server listens on
    std::map<QString, Handler> handlers_;
    QLocalSocket* answering_ = nullptr; // the connection whose request a handler runs for
};
