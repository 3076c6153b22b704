// What the X server knows of the program's windows and of the user's hands
// that Qt does not report. Without an X server (offscreen, Wayland) every
// answer is "no" or nothing.
#pragma once
#include <QRect>
#include <QWindow>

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
    // Starts following the focus events (needs a QGuiApplication); called
    // again it does nothing.
    static void WatchKeyboardGrabs();
    // Whether a window manager runs (it frames the windows it manages).
    static bool WindowManagerRunning();
    // Where the X server has a window's client area, in the screen's
    // pixels: a window manager may keep a window at a place of its own
    // without telling its client.
    static std::optional<QRect> ClientOnScreen(WId window);
    // Whether a window manager shows a window maximised (both ways) or full
    // screen (its _NET_WM_STATE): it may move the window before Qt has read
    // the state that explains the move.
    static bool LaidOutByWindowManager(WId window);
};
