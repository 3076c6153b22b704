/*
 * Starts queued files one process at a time, driven by a 100 ms timer. Add starts a file directly
 * when the chain is idle, else queues it; Tick decides on each poll whether the awaited process is
 * done with, and then starts the next. Probe asks that process over the instance socket, and a
 * good answer calls Tick again. awaited_ ties these together: while it holds a process id, nothing
 * else starts.
 */
#include "app/ProcessChain.h"

#include "app/CancelWatch.h"
#include "app/InstanceHandOver.h"
#include "framework-core/ErrorLine.h"
#include "framework/ProcessUtils.h"
#include "platform/InstanceSocket.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopedValueRollback>

CProcessChain::CProcessChain(Starter starter, Hold hold, CInstanceSocket* socket, QObject* parent)
    : QObject(parent), starter_(std::move(starter)), hold_(std::move(hold)), socket_(socket)
{
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &CProcessChain::Tick);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CProcessChain::Stop);
}

CProcessChain::~CProcessChain() { Stop(); }

bool CProcessChain::Add(const QString& file)
{
    if (awaited_ == 0 && files_.isEmpty()) return StartNow(file);
    files_ << file;
    SetWatch(true);
    timer_.start();
    return true;
}

void CProcessChain::Stop()
{
    // The pass-on gets the list before it is cleared. A second call, as from the destructor after
    // aboutToQuit, finds the list empty and writes nothing.
    if (!files_.isEmpty() && !(passOn_ && passOn_(files_)))
        WriteErrorLine(QStringLiteral("%1 files were left unopened: the program was closed before their turn")
                           .arg(files_.size())
                           .toStdString());
    files_.clear();
    awaited_ = 0;
    timer_.stop();
    SetWatch(false);
}

bool CProcessChain::StartNow(const QString& file)
{
    qint64 pid = 0;
    const bool started = starter_ && starter_(file, &pid);
    // With pid 0 awaited_ stays 0, so Tick's loop goes straight on to the next file.
    if (started && pid > 0) {
        awaited_ = pid;
        since_.start();
        timer_.start();
    }
    return started;
}

void CProcessChain::Tick()
{
    // A start may show an alert, whose loop runs the timer again.
    if (ticking_) return;
    const QScopedValueRollback<bool> ticking(ticking_, true);
    if (cancelled_) {
        // Escape: the rest is dropped, as the user asked.
        cancelled_ = false;
        watch_ = 0;
        files_.clear();
    }
    if (awaited_ != 0) {
        if (!IsProcessRunning(awaited_)) {
            awaited_ = 0;
        } else if (since_.elapsed() > kShowWaitMs) {
            WriteErrorLine(QStringLiteral("process %1 has shown no window in %2 s: the next file starts")
                               .arg(static_cast<long long>(awaited_))
                               .arg(kShowWaitMs / 1000)
                               .toStdString());
            awaited_ = 0;
        } else {
            Probe();
            return;
        }
    }
    // A close under way: nothing starts until it is cancelled.
    if (files_.isEmpty() || (hold_ && hold_())) {
        // Only an empty list stops the timer; while a close holds the files back, it keeps polling
        // so that a cancelled close is noticed.
        if (files_.isEmpty()) {
            timer_.stop();
            SetWatch(false);
        }
        return;
    }
    // A file that cannot start has been said; the next one goes on.
    while (!files_.isEmpty() && awaited_ == 0) StartNow(files_.takeFirst());
    if (files_.isEmpty()) SetWatch(false);
    if (files_.isEmpty() && awaited_ == 0) timer_.stop();
}

void CProcessChain::Probe()
{
    // A question may take 1000 ms and Tick comes every 100 ms, so no new round is asked while an
    // answer is out.
    if (!socket_ || probes_ > 0) return;
    // The dash keeps process 12 from matching the socket of process 123.
    const QString prefix = QString::number(awaited_) + u'-';
    for (const QString& peer : socket_->Peers()) {
        if (!QFileInfo(peer).fileName().startsWith(prefix)) continue;
        ++probes_;
        socket_->Post(peer, QString::fromLatin1(CInstanceHandOver::kWindowShown), QByteArray(), kProbeMs, this,
                      [this, pid = awaited_](CInstanceSocket::PostResult result, const QByteArray& reply) {
                          // Every result lowers the count, or Probe would stay blocked; a late
                          // answer about an earlier process is then ignored.
                          --probes_;
                          if (pid != awaited_ || result != CInstanceSocket::PostResult::kAnswered || reply != "1")
                              return;
                          awaited_ = 0;
                          Tick();
                      });
    }
}

void CProcessChain::SetWatch(bool on)
{
    if (on && watch_ == 0) {
        watch_ = CCancelWatches::Instance().AddCancelWatch(&cancelled_);
    } else if (!on && watch_ != 0) {
        CCancelWatches::Instance().RemoveCancelWatch(watch_);
        watch_ = 0;
        cancelled_ = false;
    }
}
