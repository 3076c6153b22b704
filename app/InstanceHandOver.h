// The instances of the program and what passes between them: each running
// instance listens on its own socket in the per-user channel named after the
// product; a second start asks the others "AreYouMe" and "HasEmptyWindow"
// (500 ms each) and hands its command line to the first one whose window is
// still empty and that will keep it ("ProcessShellCmd", the record inside the
// request); a refused record is opened by the sender itself. A copy
// started for a file answers "WindowShown" once a window of it is on the
// screen (CProcessChain waits for it).
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "platform/InstanceSocket.h"

class CInstanceHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeTimeoutMs = 500;
    static constexpr const char* kAreYouMe = "AreYouMe";
    static constexpr const char* kHasEmptyWindow = "HasEmptyWindow";
    static constexpr const char* kProcessShellCmd = "ProcessShellCmd";
    static constexpr const char* kActivate = "Activate";
    static constexpr const char* kWindowShown = "WindowShown";
    // The cross-process lock that serialises the instance checks, and the
    // channel of the instance sockets.
    static constexpr const char16_t* kQueryMutexName = u"Zephyrolancia--Query-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";
    static QString ChannelName();

    explicit CInstanceHandOver(QObject* parent = nullptr);
    ~CInstanceHandOver() override;

    CInstanceSocket* Socket() const { return socket_; }
    // Listens, answering the probes for the main window and handing a
    // received record to the receiver; false (with the reason) when the
    // socket cannot be made.
    bool Listen(QString* error = nullptr);

    // The first instance's side: takes a record; false refuses it with the
    // reason, which is logged.
    using Receiver = std::function<bool(const QByteArray& record, QString& reason)>;
    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
    // Whether this instance would open a record's files now. Until it says so
    // (its start-up is still running, its own file may fail and end it; or it
    // is closing) its window counts as not empty and records are refused
    // unlogged, so the sender goes on by itself. Unset: always.
    void SetTakesFiles(std::function<bool()> takesFiles) { takesFiles_ = std::move(takesFiles); }

    // The second instance's side.
    // No other instance answers "AreYouMe".
    bool IsOnlyInstance();
    // The first other instance whose window shows nothing; empty when none.
    QString FindOtherInstanceWindow();
    // Hands the record over; true when the instance took it.
    bool ForwardCommandLine(const QString& peer, const QByteArray& record);
    // Asks an instance to bring its window to the front.
    bool Activate(const QString& peer);

    // The last record refused, and why (for tests and the log).
    QString LastRefusal() const { return lastRefusal_; }

private:
    QString FirstPeerAnswering(const char* name);
    bool TakesFiles() const { return !takesFiles_ || takesFiles_(); }

    CInstanceSocket* socket_ = nullptr;
    Receiver receiver_;
    std::function<bool()> takesFiles_;
    QString lastRefusal_;
};

// The name of a cross-process object with the suffix of its scope: 0 none,
// 1 the desktop ("-" and the display), 2 the logon session ("-%08x%08x" of
// the session id), 3 the user ("-" host "-" user name). A part that cannot be
// read adds no suffix.
QString MakeScopedObjectName(const QString& name, int scope);
// The scope of this program's instances: per user.
constexpr int GetInstanceScope() { return 3; }
// The mutex form of the single-instance test: true when this is the only
// instance (or, with activate, when none could be brought forward).
bool CheckSingleInstance(CInstanceHandOver& handOver, int scope, bool activate, QString* other);
