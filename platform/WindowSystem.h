// What the X server knows of the program's windows and of the user's hands
// that Qt does not report. Without an X server (offscreen, Wayland) every
// answer is "no" or nothing.
#pragma once
#include <QRect>
#include <QWindow>

#include <functional>
#include <optional>

class CWindowSystem {
public:
    // Whether a mouse button is down anywhere on the screen. A window
    // manager moving or sizing a window grabs the pointer and the keyboard,
    // so the program neither sees the button nor keeps its activity
    // meanwhile; the X server still knows the button.
    static bool PointerButtonHeld();
    // Whether another program holds the keyboard while one of this
    // program's windows keeps the input focus: a window manager moving or
    // sizing a window by the keys, or showing its window menu. Qt reports
    // the program inactive then, though the user is still at its window.
    // Known from the focus events that came since WatchKeyboardGrabs().
    static bool KeyboardGrabbedAway();
    // Whether the X server's input focus is on one of the program's
    // windows. Qt's word that the program went inactive may come after the
    // focus has come back (a window manager's grab of the keyboard that
    // ended while the program was busy).
    static bool FocusIsOurs();
    // Starts following the focus events (needs a QGuiApplication); called
    // again it does nothing.
    static void WatchKeyboardGrabs();
    // Whether a window manager runs (it frames the windows it manages).
    static bool WindowManagerRunning();
    // Where the X server has a window's client area, in the screen's
    // pixels: a window manager may keep a window at a place of its own
    // without telling its client.
    static std::optional<QRect> ClientOnScreen(WId window);
    // The directions a window manager shows a window maximised in (its
    // _NET_WM_STATE): Qt reports a window maximised both ways only.
    static Qt::Orientations MaximisedDirections(WId window);
    // Whether a window manager shows a window maximised (either way or
    // both) or full screen: it may move the window before Qt has read the
    // state that explains the move.
    static bool LaidOutByWindowManager(WId window);
    // Marks a window not yet shown maximised in these directions, as a
    // window manager maps it then. Qt adds its own states to the marks.
    static void MarkMaximised(WId window, Qt::Orientations directions);
    // Calls `changed` with the window whenever a window manager's states of
    // one of the program's windows change (once the events that Qt reads
    // too have been handled). Set again, the last call holds.
    static void WatchStates(std::function<void(WId)> changed);
};
