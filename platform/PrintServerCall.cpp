#include "platform/PrintServerCall.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "platform/ResString.h"

namespace {

std::atomic<bool (*)()> gStopAsked{nullptr};

// How often the caller looks whether the talk has ended or a stop is asked.
constexpr int kPollMs = 50;

} // namespace

CPrintServerCall::CPrintServerCall(int waitMs, bool stoppable)
    : waitMs_(waitMs), stoppable_(stoppable), http_(nullptr, &httpClose)
{}

CPrintServerCall::~CPrintServerCall() = default;

void CPrintServerCall::SetStopAsked(bool (*asked)()) { gStopAsked = asked; }

bool CPrintServerCall::StopAsked()
{
    const auto asked = gStopAsked.load();
    return asked && asked();
}

void CPrintServerCall::Stop()
{
    if (!stoppable_) return;
    stop_ = true;
    std::atomic_ref<int>(cancel_).store(1);
}

void CPrintServerCall::Restart() { deadline_ = QDeadlineTimer(waitMs_).deadline(); }

bool CPrintServerCall::Expired() const { return QDeadlineTimer::current().deadline() >= deadline_.load(); }

int CPrintServerCall::KeepWaiting(http_t*, void* data)
{
    auto* call = static_cast<CPrintServerCall*>(data);
    if (call->stoppable_ && StopAsked()) call->Stop();
    if (call->stop_) return 0;
    if (!call->Expired()) return 1;
    call->ranOut_ = true;
    return 0;
}

http_t* CPrintServerCall::Connect()
{
    http_.reset();
    Restart();
    // The connect polls the cancel flag, which Stop sets, not KeepWaiting.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, waitMs_, &cancel_);
    const int error = errno;
    if (!http) {
        // A connect that never completes (a firewall dropping packets) is a
        // server that does not answer, not one that is not there.
        if (!stop_ && (error == ETIMEDOUT || Expired())) ranOut_ = true;
        return nullptr;
    }
    httpSetTimeout(http, 0.25, KeepWaiting, this);
    http_.reset(http);
    return http;
}

void CPrintServerCall::Run(const std::function<void(CPrintServerCall&)>& talk, QWidget* over)
{
    std::packaged_task<void()> task([&] { talk(*this); });
    const std::future<void> ended = task.get_future();
    // A std::thread: its join orders what the talk wrote before what the
    // caller reads for ThreadSanitizer too (a QThread's join is inside Qt).
    std::thread thread(std::move(task));
    const auto done = [&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // A server that answers at once is not waited on with the events going
    // on, which would run commands posted meanwhile inside this one.
    if (ended.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kPollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stoppable_ && StopAsked()) Stop();
            if (done()) loop.quit();
        });
        poll.start();
        QPointer<QProgressDialog> shown;
        QTimer later;
        later.setSingleShot(true);
        if (stoppable_ && over && over->isVisible()) {
            QObject::connect(&later, &QTimer::timeout, &loop, [&] {
                shown = new QProgressDialog(Res(20845), Res(20847), 0, 0, over->window());
                shown->setWindowTitle(over->window()->windowTitle()); // not the executable's name
                shown->setAttribute(Qt::WA_DeleteOnClose);
                shown->setWindowModality(Qt::ApplicationModal);
                shown->setMinimumDuration(0);
                QObject::connect(shown.data(), &QProgressDialog::canceled, &loop, [&] {
                    Stop();
                    loop.quit();
                });
                shown->show();
                loop.quit(); // on with the user's input, which the wait's modality now holds
            });
            later.start(300); // half a second after the start
        }
        // Until the wait shows, the user's input waits too, for the same reason.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (shown && !done() && !stop_) loop.exec();
        later.stop();
        if (!done()) {
            // Stopped, or the application ends: libcups gives up within a
            // poll; the window goes on painting meanwhile (an application
            // that ends runs no loop).
            Stop();
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (shown) {
            shown->disconnect();
            shown->close();
        }
    }
    thread.join();
}
