// Walks over the program's windows on Qt widgets: the top-level windows of the
// user-interface thread in their stacking order, and the child windows of a
// window. Qt does not report the window system's stacking order, so it is
// kept here: a window comes to the front when it is shown, activated or
// raised through QVRaiseWindow; windows that stay on top come before the
// others, and a window's owned top-level windows (tool windows and dialogs
// with it as parent) lie directly in front of it.
#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

// What the message walks need to know of a document frame window: whether it
// shows an active document. Frame windows implement it.
class IQVFrameWindow {
public:
    virtual ~IQVFrameWindow() = default;
    virtual bool HasActiveDocument() const = 0;
};

// Starts following activation and show events (needs a QApplication; called
// by QVPlatformInit). Windows shown before are placed behind.
void QVTrackWindowOrder();
// Brings a top-level window to the front of the stacking order and raises it.
void QVRaiseWindow(QWidget* window);

// Whether the calling thread is the user-interface thread: the thread of the
// application, which is one with widgets (a QApplication).
bool QVOnUiThread();
// The top-level windows of the calling thread, front first. Only the
// user-interface thread has windows; any other thread gets an empty list.
QList<QPointer<QWidget>> QVTopLevelWindows();
// Every descendant window of `parent` (child widgets, not owned top-level
// windows), each before its own children; with a null parent the top-level windows.
QList<QPointer<QWidget>> QVChildWindows(QWidget* parent);

// Floating windows that the palette walk reaches: tool windows and windows
// that stay on top.
bool QVIsToolOrTopmost(const QWidget* window);
