/*
 * Lets running instances of the program find each other over a named channel and pass work between
 * them. The constructor installs the answering side, one handler per message, before Listen can
 * open the channel; the other methods are the asking side, which sends a message to a peer and
 * takes one particular reply as yes. CheckSingleInstance builds on both at start-up, with a named
 * mutex around its probe whose name MakeScopedObjectName widens or narrows.
 */
#include "app/InstanceHandOver.h"

#include "framework-core/ErrorLine.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/NamedMutex.h"

#include <QFile>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

// The asking side compares with this exact reply, so an empty or unknown answer counts as no.
const QByteArray kYes("1");
const QByteArray kNo("0");

// The main window's answer to a probe: the message's own id means yes.
bool MainWindowAnswers(const CQVRegisteredMessage& message)
{
    QWidget* main = GetMainWnd();
    // An instance without a main window answers no, so one that is still starting is not counted
    // by IsOnlyInstance.
    if (!main) return false;
    return QVSendMessage(main, message.sync, 0, 0) == QVLResult(message.sync);
}

// Keeps the object name short: a host name of 200 characters adds only its first 64.
QString Bounded(const QString& text) { return text.left(64); }

} // namespace

QString CInstanceHandOver::ChannelName()
{
    // Instances meet only under the same name, so changing this string cuts them off from those
    // that use the old one.
    return QStringLiteral("zephyrolancia-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5");
}

CInstanceHandOver::CInstanceHandOver(QObject* parent)
    : QObject(parent), socket_(new CInstanceSocket(ChannelName(), this))
{
    socket_->SetHandler(QString::fromLatin1(kAreYouMe), [](const QByteArray&, bool& handled) {
        handled = true;
        return MainWindowAnswers(QVMsgAreYouMe) ? kYes : kNo;
    });
    socket_->SetHandler(QString::fromLatin1(kHasEmptyWindow), [this](const QByteArray&, bool& handled) {
        handled = true;
        // Both conditions must hold for a yes, and the window is not asked at all while files are
        // not taken.
        return TakesFiles() && MainWindowAnswers(QVMsgHasEmptyWindow) ? kYes : kNo;
    });
    // Each refusal answers no, which makes ForwardCommandLine return false at the sender. The
    // reason is kept in lastRefusal_, but only a record the receiver turned down, or one that met
    // no receiver, also goes to the error output.
    socket_->SetHandler(QString::fromLatin1(kProcessShellCmd), [this](const QByteArray& record, bool& handled) {
        handled = true;
        if (!TakesFiles()) {
            // Nothing wrong with the record: the sender opens it by itself.
            lastRefusal_ = QStringLiteral("this instance is starting or closing");
            return kNo;
        }
        if (socket_->SenderGone()) {
            // It waited here past the sender's time-out: the sender has
            // opened the files itself, and taking them too would open each twice.
            lastRefusal_ = QStringLiteral("the sender stopped waiting");
            return kNo;
        }
        // This text stands when no receiver is set; a receiver that refuses can replace it with
        // its own reason.
        QString reason = QStringLiteral("this instance takes no command lines");
        if (receiver_ && receiver_(record, reason)) return kYes;
        lastRefusal_ = reason;
        WriteErrorLine(QStringLiteral("refused a command line from another instance (%1 bytes): %2")
                           .arg(record.size())
                           .arg(reason)
                           .toStdString());
        return kNo;
    });
    socket_->SetHandler(QString::fromLatin1(kWindowShown), [](const QByteArray&, bool& handled) {
        handled = true;
        // The main window, or a start-up alert before it: exposed means the
        // window system has put it on the screen.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(),
                                       [](QWindow* w) { return w->isVisible() && w->isExposed(); });
        return shown ? kYes : kNo;
    });
    socket_->SetHandler(QString::fromLatin1(kActivate), [](const QByteArray&, bool& handled) {
        handled = true;
        QWidget* main = GetMainWnd();
        // A hidden window is not forced onto the screen; the peer gets a no instead.
        if (!main || !main->isVisible()) return kNo;
        // Restored first, because raising and activating do not bring back a minimized window.
        if (main->isMinimized()) main->showNormal();
        main->raise();
        main->activateWindow();
        return kYes;
    });
}

CInstanceHandOver::~CInstanceHandOver() = default;

bool CInstanceHandOver::Listen(QString* error)
{
    if (socket_->Listen()) return true;
    if (error) *error = socket_->ErrorText();
    return false;
}

QString CInstanceHandOver::FirstPeerAnswering(const char* name)
{
    // Peers are asked one after another and the first yes ends the search. Each silent one can
    // cost the full time-out, so three of them delay the result by up to three times
    // kProbeTimeoutMs. A failed send is passed over like a no.
    for (const QString& peer : socket_->Peers()) {
        QByteArray reply;
        if (socket_->SendTo(peer, QString::fromLatin1(name), QByteArray(), kProbeTimeoutMs, &reply) && reply == kYes)
            return peer;
    }
    return QString();
}

bool CInstanceHandOver::IsOnlyInstance() { return FirstPeerAnswering(kAreYouMe).isEmpty(); }

QString CInstanceHandOver::FindOtherInstanceWindow() { return FirstPeerAnswering(kHasEmptyWindow); }

bool CInstanceHandOver::ForwardCommandLine(const QString& peer, const QByteArray& record)
{
    // On false the caller still has the files to open. That includes a reply that came too late,
    // which is why the receiving handler checks whether the sender is gone.
    if (peer.isEmpty()) return false;
    QByteArray reply;
    return socket_->SendTo(peer, QString::fromLatin1(kProcessShellCmd), record, kProbeTimeoutMs, &reply) && reply == kYes;
}

bool CInstanceHandOver::Activate(const QString& peer)
{
    QByteArray reply;
    return socket_->SendTo(peer, QString::fromLatin1(kActivate), QByteArray(), kProbeTimeoutMs, &reply) && reply == kYes;
}

// Scope 1 separates by display, 2 by logon session, 3 by host and user. When the distinguishing
// part cannot be determined the plain name is returned, so the object is then shared more widely
// rather than missing.
QString MakeScopedObjectName(const QString& name, int scope)
{
    switch (scope) {
    case 1: {
        QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty()) return name;
        // The Wayland variable may hold a whole path, and a slash does not belong in an object
        // name: "/tmp/wl-0" becomes "_tmp_wl-0". With only DISPLAY set to ":0" the suffix is
        // "-:0".
        return name + u'-' + display.replace(u'/', u'_');
    }
    case 2: {
        // The kernel's audit session of the process: one per logon.
        QFile f(QStringLiteral("/proc/self/sessionid"));
        if (!f.open(QIODevice::ReadOnly)) return name;
        bool ok = false;
        const qulonglong id = f.readAll().trimmed().toULongLong(&ok);
        // All bits set is the kernel's mark for a process without an audit session, so it
        // distinguishes nothing.
        if (!ok || id == 0xFFFFFFFFull) return name;
        // High half first, each padded to eight hex digits: session 300 gives "-000000000000012c".
        return name + QString::asprintf("-%08x%08x", unsigned(id >> 32), unsigned(id & 0xFFFFFFFFu));
    }
    case 3: {
        char hostName[256] = {};
        // One byte less than the zeroed buffer, so the name is terminated even when it is cut off.
        if (gethostname(hostName, sizeof hostName - 1) != 0) return name;
        const QString host = Bounded(QString::fromLocal8Bit(hostName));
        const passwd* pw = getpwuid(getuid());
        if (host.isEmpty() || !pw || !pw->pw_name || !*pw->pw_name) return name;
        return name + u'-' + host + u'-' + Bounded(QString::fromLocal8Bit(pw->pw_name));
    }
    default: return name;
    }
}

// True tells the caller to carry on as an instance of its own, false to leave the work to the
// other one. False is possible only with `activate`; without it another instance is merely named
// in `other`.
bool CheckSingleInstance(CInstanceHandOver& handOver, int scope, bool activate, QString* other)
{
    if (other) other->clear();
    CNamedMutex query(MakeScopedObjectName(QString::fromUtf16(CInstanceHandOver::kQueryMutexName), scope).toStdString());
    bool another = false;
    // The lock keeps two starting instances from probing at the same moment and is released before
    // anything else is done. If it is not obtained, the peers are searched below as if another
    // instance had answered.
    if (query.IsValid() && query.Lock(activate ? 0 : 3000)) {
        another = !handOver.IsOnlyInstance();
        query.Unlock();
        if (!another) return true;
    }
    // Nobody wants the peer and the result would be true anyway, so a second round of probes is
    // spared.
    if (!other && !activate) return true;
    QString peer;
    // Asked again because IsOnlyInstance tells only whether a peer answered, not which. The peer
    // may have quit since, and then `other` stays empty.
    for (const QString& p : handOver.Socket()->Peers()) {
        QByteArray reply;
        if (handOver.Socket()->SendTo(p, QString::fromLatin1(CInstanceHandOver::kAreYouMe), QByteArray(),
                                      CInstanceHandOver::kProbeTimeoutMs, &reply) &&
            reply == "1") {
            peer = p;
            break;
        }
    }
    if (activate && !peer.isEmpty()) handOver.Activate(peer);
    if (other) *other = peer;
    return !activate;
}
