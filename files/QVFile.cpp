/*
 * Reads and writes a file through one window of memory laid over CFile. A file opened for reading
 * only is loaded whole as a fixed view; a writable one gets a block-aligned buffer that moves
 * along the file. windowPos_ is the file offset of the window's first byte, windowValid_ the
 * number of bytes in use and cursor_ the place within them, so the current position is windowPos_
 * + cursor_. Changed bytes must pass through WriteBackWindow before the window moves, because
 * PlaceWindow forgets them. Without a window the calls go straight to CFile.
 */
#include "files/QVFile.h"

#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint64_t kSmallestBuffer = 16385;

// The write buffer is aligned to the file system's block size, so that it is
// written back in whole blocks.
std::size_t BufferAlignment(int fd)
{
    struct statvfs vfs {};
    if (fd >= 0 && ::fstatvfs(fd, &vfs) == 0) {
        const auto block = static_cast<std::size_t>(vfs.f_bsize);
        // aligned_alloc needs a power of two that suits a pointer; a block size that is not one,
        // or is above 1 MiB, gives way to 4096.
        if (block >= sizeof(void*) && block <= (1u << 20) && (block & (block - 1)) == 0) return block;
    }
    return 4096;
}

// aligned_alloc is asked for whole multiples of the alignment: 16385 bytes at 4096 become 20480.
std::uint64_t RoundUp(std::uint64_t size, std::uint64_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

} // namespace

// The window comes from malloc or aligned_alloc, and both are released with free, not delete.
void CQVFile::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

CQVFile::CQVFile(std::int32_t fileTypeCode) : fileType(fileTypeCode) { items.reserve(5); }

CQVFile::~CQVFile() = default;

bool CQVFile::Open(const std::u16string& path, unsigned flags, CFileException* error)
{
    // Opening again drops the earlier file without writing back its changed bytes; a caller that
    // wants them kept must Close first.
    if (IsOpen()) Abort();
    nativeOrder_ = !IsBigEndian();
    const unsigned adjusted = flags | kExtraOpenFlags;
    SetOpenFlags(adjusted);
    if (!CFile::Open(path, adjusted, error)) {
        SetOpenFlags(0);
        return false;
    }
    // The one way out after CFile::Open has succeeded: window, file handle and flags are all
    // undone, so the object can be opened again.
    auto fail = [&](const CFileException& e) {
        ReleaseWindow();
        CFile::Abort();
        if (error) *error = e;
        SetOpenFlags(0);
        return false;
    };
    try {
        const std::uint64_t length = CFile::GetLength();
        // The limit holds for read-only files alone, since these are held in memory whole; a
        // writable file needs only its buffer.
        if (!HasWriteAccess() && length > kMaxInMemorySize) return fail(CFileException(2, EFBIG, __LINE__, path));
        BuildWindow(HasWriteAccess() ? kWindowSize : std::min(length, kWindowSize));
        PlaceWindow();
    } catch (const CFileException& e) {
        return fail(e);
    }
    return true;
}

void CQVFile::BuildWindow(std::uint64_t size)
{
    ReleaseWindow();
    if (size == 0) return;
    if (!HasWriteAccess()) {
        // The whole file, read now: later changes to the file by others do not
        // reach this object.
        const std::uint64_t length = CFile::GetLength();
        if (length > 0) {
            auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
            if (bytes) {
                window_.reset(bytes);
                CFile::Seek(0, begin);
                // The size is what was really read, so a short read gives a shorter view rather
                // than unread bytes at its end.
                windowSize_ = CFile::Read(bytes, static_cast<std::size_t>(length));
                isView_ = true;
                return;
            }
        }
    }
    // Reached by writable files, and by a read-only file whose bytes did not fit into memory; the
    // latter is then read through a moving buffer like a writable one.
    const std::size_t alignment = BufferAlignment(hFile);
    for (size = RoundUp(size, alignment); size >= kSmallestBuffer; size = RoundUp(size / 2, alignment)) {
        if (auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, static_cast<std::size_t>(size)))) {
            window_.reset(p);
            windowSize_ = size;
            return;
        }
    }
}

// Starts the window afresh and forgets unwritten changes, so callers write back first. A view
// always covers the file from offset 0; a buffer begins empty at CFile's current position, which
// the caller must have set.
void CQVFile::PlaceWindow()
{
    cursor_ = 0;
    dirty_ = false;
    if (!window_) return;
    if (isView_) {
        windowValid_ = windowSize_;
        windowPos_ = 0;
    } else {
        windowValid_ = 0;
        windowPos_ = CFile::GetPosition();
    }
}

void CQVFile::ReleaseWindow()
{
    window_.reset();
    windowSize_ = windowValid_ = windowPos_ = cursor_ = 0;
    isView_ = false;
    dirty_ = false;
}

void CQVFile::WriteBackWindow()
{
    // Writes everything from the window's start up to windowValid_, including bytes that were only
    // read. dirty_ is cleared last, so a write that raises leaves the changes marked.
    if (!window_ || isView_ || !dirty_ || windowValid_ == 0) return;
    CFile::Seek(static_cast<std::int64_t>(windowPos_), begin);
    CFile::Write(window_.get(), static_cast<std::size_t>(windowValid_));
    dirty_ = false;
}

std::size_t CQVFile::Read(void* buffer, std::size_t count)
{
    if (!window_) return CFile::Read(buffer, count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // cursor_ never passes windowValid_, so the difference cannot wrap round.
    std::size_t done = static_cast<std::size_t>(std::min<std::uint64_t>(count, windowValid_ - cursor_));
    if (done > 0) std::memcpy(out, window_.get() + cursor_, done);
    cursor_ += done;
    const std::size_t rest = count - done;
    // A count below the one asked for means that the end of the file was reached.
    if (rest == 0 || isView_ || GetPosition() >= GetLength()) return done;

    // The window is used up: write back what was changed in it, then move it on.
    WriteBackWindow();
    windowPos_ = CFile::Seek(static_cast<std::int64_t>(windowPos_ + windowValid_), begin);
    // With 100 bytes left in a 65536-byte window, a read of 300 takes those 100, refills the
    // window behind them and copies 200 more, leaving cursor_ at 200. A rest larger than the
    // window goes directly into the caller's buffer, and an empty window is placed after it.
    if (rest <= windowSize_) {
        windowValid_ = CFile::Read(window_.get(), static_cast<std::size_t>(windowSize_));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, windowValid_));
        std::memcpy(out + done, window_.get(), n);
        cursor_ = n;
        done += n;
    } else {
        done += CFile::Read(out + done, rest);
        PlaceWindow();
    }
    return done;
}

void CQVFile::Write(const void* buffer, std::size_t count)
{
    if (!window_) {
        CFile::Write(buffer, count);
        return;
    }
    if (isView_) ThrowError(EBADF, __LINE__);
    // Data that does not fit goes to the file directly: in a 65536-byte window with cursor_ at
    // 65000, 536 bytes still fit and 537 do not. Earlier changes are written first, so that the
    // newer bytes win where the two overlap.
    if (count > windowSize_ - cursor_) {
        WriteBackWindow();
        CFile::Seek(static_cast<std::int64_t>(windowPos_ + cursor_), begin);
        CFile::Write(buffer, count);
        PlaceWindow();
        return;
    }
    std::memcpy(window_.get() + cursor_, buffer, count);
    cursor_ += count;
    // Overwriting bytes in the middle must not shorten the part in use, hence the maximum.
    windowValid_ = std::max(windowValid_, cursor_);
    dirty_ = true;
}

std::uint64_t CQVFile::Seek(std::int64_t offset, SeekPosition from)
{
    if (!window_) return CFile::Seek(offset, from);
    const std::int64_t base = from == begin     ? 0
                              : from == current ? static_cast<std::int64_t>(GetPosition())
                                                : static_cast<std::int64_t>(GetLength());
    // Tested before the sum is used: a position past INT64_MAX or before the start of the file
    // raises EINVAL and moves nothing.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) ThrowError(EINVAL, __LINE__);
    std::uint64_t target = static_cast<std::uint64_t>(base + offset);
    // The place just past the last valid byte still counts as inside, so appending does not move
    // the window. At windowPos_ 4096 with 100 valid bytes, 4096 to 4196 only change cursor_.
    if (target < windowPos_ || target > windowPos_ + windowValid_) {
        if (isView_) {
            target = windowValid_; // a read-only file ends where its bytes end
        } else {
            WriteBackWindow();
            CFile::Seek(static_cast<std::int64_t>(target), begin);
            PlaceWindow();
        }
    }
    // After a move windowPos_ equals the target, so cursor_ becomes 0.
    cursor_ = target - windowPos_;
    return target;
}

std::uint64_t CQVFile::GetPosition() const { return window_ ? windowPos_ + cursor_ : CFile::GetPosition(); }

std::uint64_t CQVFile::GetLength() const
{
    if (!window_) return CFile::GetLength();
    if (isView_) return windowValid_;
    // Bytes not yet written back count too: with 1000 bytes on disk and 300 valid ones from offset
    // 900, the length is 1200.
    return std::max(CFile::GetLength(), windowPos_ + windowValid_);
}

void CQVFile::SetLength(std::uint64_t length)
{
    if (!window_ || isView_) {
        CFile::SetLength(length);
        return;
    }
    // Written back before the change of length; afterwards these bytes would undo a truncation.
    WriteBackWindow();
    CFile::SetLength(length);
    PlaceWindow();
}

void CQVFile::Flush()
{
    if (!IsOpen() || !HasWriteAccess()) return;
    WriteBackWindow();
    CFile::Flush();
}

void CQVFile::Close()
{
    // Has to come before ReleaseWindow, which frees the changed bytes. If it raises, the file
    // stays open with its window.
    Flush();
    ReleaseWindow();
    CFile::Close();
}

void CQVFile::Abort()
{
    ReleaseWindow();
    CFile::Abort();
}

std::u16string CQVFile::GetFileTitle() const
{
    const std::u16string title = titleOverride.empty() ? CFile::GetFileTitle() : titleOverride;
    // A file with fewer than two selected items is named by its title alone. Otherwise the current
    // item's name replaces the title, or, if it has none, its number counted from 1 is added.
    if (GetItemCount(false) < 2) return title;
    if (!currentItemName.empty()) return currentItemName;
    return CUtils::Format(LoadResString(1083), title, currentItem + 1);
}

int CQVFile::GetItemCount(bool all) const
{
    // A file without an item list counts as one item, while a list with nothing selected can give
    // 0.
    if (items.empty()) return 1;
    if (all) return static_cast<int>(items.size());
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const ItemRec& r) { return r.selected; }));
}

int CQVFile::CountItemsInFile(const std::u16string& path)
{
    bool openedHere = false;
    // When a file is already open, path is not looked at: the open file is scanned and stays open.
    if (!IsOpen()) {
        if (!Open(path, typeBinary | shareDenyWrite)) return 0;
        openedHere = true;
    }
    int count = 0;
    try {
        if (ScanItems()) count = GetItemCount(false);
    } catch (...) {
        // Closes only what this call opened, then passes the error on.
        if (openedHere) Abort();
        throw;
    }
    if (openedHere) Close();
    return count;
}

// Sets the float value and both rounded integers together; changing one alone would leave them at
// odds.
void SetFloatPointX(QVGraphics::CQVPoint& point, float x)
{
    point.fx = x;
    point.x = point.x2 = QVGraphics::RoundToInt(x);
}

void SetFloatPointY(QVGraphics::CQVPoint& point, float y)
{
    point.fy = y;
    point.y = point.y2 = QVGraphics::RoundToInt(y);
}
