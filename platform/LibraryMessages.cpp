/*
 * Puts one filter in front of the message handler Qt had before and decides, on the thread that
 * reports a message, whether to keep, drop or forward it. The innermost hold of that thread comes
 * first, then the no-screen check, then the earlier handler. Holds form a stack through a
 * thread-local pointer, so each must end on its own thread and before the holds outside it.
 */
#include "platform/LibraryMessages.h"

#include "framework-core/ErrorLine.h"

#include <QMessageLogContext>

#include <atomic>
#include <mutex>

namespace {

QtMessageHandler gPrevious = nullptr;
std::once_flag gInstalled;
std::atomic<bool> gNoScreen{false};
thread_local CLibraryMessageHold* tHold = nullptr;

void Forward(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (gPrevious) {
        gPrevious(type, context, text);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    WriteErrorLineAsIs({line.constData(), std::size_t(line.size())});
}

// The notes of QPlatformWindow's defaults, which the offscreen and minimal
// platforms keep.
bool IsNoScreenNote(const QString& text)
{
    return text == QLatin1String("This plugin does not support propagateSizeHints()") ||
           text == QLatin1String("This plugin does not support raise()");
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A fatal message is not held: Qt ends the program once the handler returns, and the text
    // would be lost.
    if (tHold && type != QtFatalMsg) {
        tHold->Keep({type, QByteArray(context.category ? context.category : ""), text});
        return;
    }
    if (gNoScreen.load() && type == QtWarningMsg && IsNoScreenNote(text)) return;
    Forward(type, context, text);
}

void InstallOnce()
{
    std::call_once(gInstalled, [] { gPrevious = qInstallMessageHandler(&Filter); });
}

} // namespace

void InstallLibraryMessageFilter(bool noScreen)
{
    gNoScreen.store(noScreen);
    InstallOnce();
}

CLibraryMessageHold::CLibraryMessageHold() : outer_(tHold)
{
    InstallOnce();
    tHold = this;
}

CLibraryMessageHold::~CLibraryMessageHold() { tHold = outer_; }

void CLibraryMessageHold::PassOn()
{
    CLibraryMessageHold* const self = tHold;
    // With the outer hold current, a nested replay lands in that hold; were this one still
    // current, Filter would append to the list being walked.
    tHold = outer_;
    for (const Held& h : held_) {
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.isEmpty() ? nullptr : h.category.constData());
        Filter(h.type, context, h.text);
    }
    held_.clear();
    tHold = self;
}
