// Brings up the platform layer on the user-interface thread, once a
// QApplication exists: the thread's message queue and the window stacking
// order. Returns false when there is no application object yet.
#pragma once

class CQVThreadQueue;

bool QVPlatformInit();
