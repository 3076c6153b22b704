// The process-wide cursor cache, filled once at graphics start-up: ids 2100
// to 2104 are our own art (":/bitmaps/<id>.svg" with its hot spot in
// "<id>.hotspot" as two numbers, 0 0 when absent), 2105 to 2110 the desktop's
// arrow, hand, I-beam, wait, north-south and west-east sizing cursors.
#pragma once
#include <QCursor>

#include <cstdint>

namespace QVGraphics {

constexpr std::uint32_t kCursorFirstSystem = 2105;
constexpr std::uint32_t kCursorLastSystem = 2110;

// Ids 2105 to 2110 give the desktop's shapes; any other id the art of that id.
bool LoadCursorByID(std::uint32_t id, QCursor& cursor);
// A cursor from the art of the id and its hot spot; false without art.
bool LoadBitmapCursor(std::uint32_t id, QCursor& cursor);
// The hot spot of the id's art, (0, 0) when it names none.
QPoint CursorHotSpot(std::uint32_t id);

// Loads ids 2500, 2501, ... until one fails, then 2100, 2101, ... likewise.
void LoadCursorCache();
// The cached cursor of the id, null when absent. Valid until ClearCursorCache.
const QCursor* FindCachedCursor(std::uint32_t id);
void ClearCursorCache();

// Makes `cursor` the program's cursor (over its own widgets' cursors; null
// gives them back) when it differs from the one set last, and answers the one
// it replaces (null when nothing changed). Callable from any thread: the
// cursor must outlive the call (a cached one does); off the user-interface
// thread the change is queued to it.
const QCursor* SetCursorLocked(const QCursor* cursor);
// The cursor set last through SetCursorLocked.
const QCursor* CurrentLockedCursor();

} // namespace QVGraphics
