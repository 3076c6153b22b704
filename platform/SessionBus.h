// The user's session bus, where there is one. Without one the bus library
// starts a bus of its own for the X display at the first call that asks for
// it, and that bus outlives the program; Qt asks as the first window shows
// (its accessibility bridge).
#pragma once

class CSessionBus {
public:
    // Whether the session has a bus: an address given
    // (DBUS_SESSION_BUS_ADDRESS), or one at the runtime folder's usual
    // place, where the bus library looks too.
    static bool Exists();
    // Without a bus, settles Qt's connection to it as one that failed: Qt
    // keeps its first try for the process, so nothing in it starts a bus.
    // The environment that other programs started later inherit is left
    // as it was. Called once the application object is made, before its
    // first window.
    static void KeepFromStartingOne();
};
