// Brings up the platform layer on the user-interface thread, once a
// QApplication exists and before its first window: the thread's message
// queue, the window stacking order, and no session bus started where the
// session has none. Returns false when there is no application object yet.
#pragma once

class CQVThreadQueue;

bool QVPlatformInit();

// Prepares the process before the application object is made: a write past
// the file-size limit fails with EFBIG and is reported like a full disk,
// instead of ending the process with SIGXFSZ; and where an X display is
// available and the user has chosen no window-system platform (neither
// QT_QPA_PLATFORM nor -platform), the program runs on xcb, also on a Wayland
// session, since the status window and the wait cursor work only there.
void QVPrepareProcess(int argc, char** argv);
