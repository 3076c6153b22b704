/*
 * Keeps one process-wide map of cursors by id and tracks which of them is shown. LoadCursorCache
 * fills the map; callers then find an id and pass the pointer to SetCursorLocked, which records it
 * under a mutex and hands the visible change to the application's thread. The map has no lock of
 * its own, so loading and clearing must not overlap with lookups.
 */
#include "graphics/CursorCache.h"

#include "graphics/ImageFiles.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QThread>

#include <map>
#include <mutex>

namespace QVGraphics {

namespace {

std::map<std::uint32_t, QCursor>& Cursors()
{
    static std::map<std::uint32_t, QCursor> cache;
    return cache;
}

struct LockedCursorState {
    std::mutex lock;
    const QCursor* current = nullptr;
};

LockedCursorState& CursorState()
{
    static LockedCursorState state;
    return state;
}

// User-interface thread: the override cursor that this module set, if any.
bool g_overrideSet = false;

// Qt stacks override cursors: here the first is pushed, later ones replace it and null pops it.
// Setting A, then B, then null makes one push, one change and one pop.
void ApplyOnUiThread(const QCursor* cursor)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (cursor) {
        if (g_overrideSet) QGuiApplication::changeOverrideCursor(*cursor);
        else QGuiApplication::setOverrideCursor(*cursor);
        g_overrideSet = true;
    } else if (g_overrideSet) {
        QGuiApplication::restoreOverrideCursor();
        g_overrideSet = false;
    }
}

} // namespace

QPoint CursorHotSpot(std::uint32_t id)
{
    QFile file(QStringLiteral(":/bitmaps/%1.hotspot").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return QPoint(0, 0);
    const QList<QByteArray> parts = file.readAll().simplified().split(' ');
    if (parts.size() != 2) return QPoint(0, 0);
    bool okX = false, okY = false;
    const int x = parts[0].toInt(&okX), y = parts[1].toInt(&okY);
    if (!okX || !okY || x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) return QPoint(0, 0);
    return QPoint(x, y);
}

bool LoadBitmapCursor(std::uint32_t id, QCursor& cursor)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || id > 0xFFFF) return false;
    const QImage art = LoadBitmapResource(static_cast<int>(id));
    if (art.isNull()) return false;
    const QPoint hot = CursorHotSpot(id);
    cursor = QCursor(QPixmap::fromImage(art), hot.x(), hot.y());
    return true;
}

bool LoadCursorByID(std::uint32_t id, QCursor& cursor)
{
    switch (id) {
    case 2105: cursor = QCursor(Qt::ArrowCursor); return true;
    case 2106: cursor = QCursor(Qt::PointingHandCursor); return true;
    case 2107: cursor = QCursor(Qt::IBeamCursor); return true;
    case 2108: cursor = QCursor(Qt::WaitCursor); return true;
    case 2109: cursor = QCursor(Qt::SizeVerCursor); return true;
    case 2110: cursor = QCursor(Qt::SizeHorCursor); return true;
    default: return LoadBitmapCursor(id & 0xFFFFu, cursor);
    }
}

void LoadCursorCache()
{
    auto& cache = Cursors();
    // The run from 2100 reaches the desktop shapes at 2105 only when the art of 2100 to 2104 loads
    // without a gap, because the first id that fails ends its run.
    for (std::uint32_t first : {2500u, 2100u}) {
        for (std::uint32_t id = first;; ++id) {
            QCursor cursor;
            if (!LoadCursorByID(id, cursor)) break;
            cache[id] = cursor;
        }
    }
}

const QCursor* FindCachedCursor(std::uint32_t id)
{
    auto& cache = Cursors();
    const auto it = cache.find(id);
    return it == cache.end() ? nullptr : &it->second;
}

void ClearCursorCache()
{
    {
        LockedCursorState& state = CursorState();
        std::lock_guard lock(state.lock);
        // The pointer is forgotten and the override given back before the map is emptied, since
        // both refer to cursors that the map owns.
        state.current = nullptr;
    }
    ApplyOnUiThread(nullptr);
    Cursors().clear();
}

const QCursor* SetCursorLocked(const QCursor* cursor)
{
    LockedCursorState& state = CursorState();
    std::lock_guard lock(state.lock);
    // Compares addresses, not shapes. A null answer can also mean that no cursor was set before,
    // so it does not prove that nothing changed.
    if (cursor == state.current) return nullptr;
    const QCursor* previous = state.current;
    state.current = cursor;
    QCoreApplication* app = QCoreApplication::instance();
    // The change is posted while the lock is still held, so changes queued from several threads
    // run in the order in which they were recorded.
    if (app && QThread::currentThread() != app->thread()) {
        // Qt's cursors belong to the user-interface thread; the change follows
        // the order of the calls.
        QMetaObject::invokeMethod(
            app, [cursor] { ApplyOnUiThread(cursor); }, Qt::QueuedConnection);
    } else {
        ApplyOnUiThread(cursor);
    }
    return previous;
}

const QCursor* CurrentLockedCursor()
{
    LockedCursorState& state = CursorState();
    std::lock_guard lock(state.lock);
    return state.current;
}

} // namespace QVGraphics
