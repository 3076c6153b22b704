/*
 * Keeps one guarded log window reference and, while it is set, installs a sink that turns each log
 * text into a message for that window; clearing the reference removes the sink.
 */
#include "framework/LogWindow.h"

#include "framework/Message.h"
#include "framework-core/Utils.h"

#include <QPointer>

#include <mutex>

namespace {

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

QPointer<QObject>& Window()
{
    static QPointer<QObject> window;
    return window;
}

void SendToLogWindow(const std::u16string& text, bool hasColour, std::uint32_t argb)
{
    QObject* window = GetLogWindow();
    if (!window) return;
    const QVLParam l = reinterpret_cast<QVLParam>(text.c_str());
    CQVMsgTarget msg(window, hasColour ? QVMsgLogStringColor.id : QVMsgLogString.id, l, hasColour ? argb : 0);
    // Sent rather than posted, because lParam points into text, which need not outlive this call.
    msg.Deliver(CQVMessage::kSent);
}

} // namespace

void SetLogWindow(QObject* window)
{
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window() = window;
    }
    SetLogSink(window ? LogSink(SendToLogWindow) : LogSink());
}

QObject* GetLogWindow()
{
    std::lock_guard<std::mutex> guard(Lock());
    return Window().data();
}
