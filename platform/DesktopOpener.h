// Hands documents and addresses to the desktop's opener. Where the
// freedesktop opener (xdg-open) is installed it is started for the target
// and not waited for; its exit status comes back later, because xdg-open
// answers non-zero when no program could open the target, which Qt's own
// hand-over (it only starts the opener) never learns. The opener runs in a
// process of its own session, so it and what it starts outlive this program.
// Without xdg-open, QDesktopServices decides at once.
#pragma once
#include <QObject>
#include <QUrl>

#include <functional>

class CDesktopOpener {
public:
    using Failed = std::function<void()>;

    // False when the target could not be handed over at all. `failed` runs
    // later on this thread, from the event loop and never inside Open, when
    // the opener ended reporting failure; never once `context` is gone.
    static bool Open(const QUrl& target, QObject* context, Failed failed);
};
