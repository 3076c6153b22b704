/*
 * Reads and writes files on POSIX descriptors, and saves a file by writing a hidden temporary
 * beside it and renaming that over the target. CFile::Open picks between a plain open and
 * BeginReplace; Close then syncs, closes and calls CommitReplace, while Abort and the destructor
 * call DiscardReplace. tempPath_, targetPath_ and tempLock_ carry the replacement between these
 * calls, and an empty tempPath_ means there is none. CQVStdioStream puts a C stream over a
 * descriptor: reading works on a copy in memory, writing goes through the cookie functions.
 * Failures travel in errno, so cleanup must preserve it.
 */
#include "framework-core/StdioFile.h"

#include "framework-core/TextConvert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr std::size_t kMaxIo = 1u << 30; // bytes per read or write call

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Forces a rename to the disk; failures are not worth more than the rename.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool SyncFailed(int fd)
{
    // Pipes and character devices cannot be synchronised, and need not be.
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
}

void ReleaseLock(int& fd)
{
    if (fd >= 0) ::close(fd); // closing the last descriptor releases the flock
    fd = -1;
}

// The name of a replacement of `target`: "." target "." six hex digits ".tmp".
bool IsReplacementOf(const std::string& entry, const std::string& target)
{
    // For "a.txt" head is 7, so ".a.txt.0f3a9c.tmp" must have 7 + 6 + 4 = 17 characters. The
    // length is tested first, which keeps the indexes below in range.
    const std::size_t head = target.size() + 2;
    if (entry.size() != head + 6 + 4 || entry[0] != '.' || entry.compare(1, target.size(), target) != 0 ||
        entry[head - 1] != '.' || entry.compare(head + 6, 4, ".tmp") != 0)
        return false;
    for (std::size_t i = head; i < head + 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Removes the replacements of `target` in `folder` that a killed save left
// behind: those whose lock no one holds. One being written by a live save
// (of this or another process) is locked and stays.
void RemoveStaleReplacements(const std::string& folder, const std::string& target)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!IsReplacementOf(name, target)) continue;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of that name from
        // blocking the open.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // LOCK_NB makes flock fail at once while another save holds the lock, and the file is then
        // kept.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A directory opens read-only without complaint; refuse it as the system
// would refuse to read it.
int RefuseFolder(int fd)
{
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// The C stream of a writing CQVStdioFile: the descriptor, and in text mode
// every line feed written as CR LF.
struct StreamCookie {
    int fd;
    bool text;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kMaxIo));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Counts as an error, or the loop might never end.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t CookieRead(void* c, char* buf, size_t size)
{
    auto* cookie = static_cast<StreamCookie*>(c);
    for (;;) {
        const ssize_t n = ::read(cookie->fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Returns the count of bytes taken from buf, as fopencookie expects, not of those written: in text
// mode "a\nb\n" goes out as 6 bytes and returns 4. A failure returns 0, even if part was written.
// A line feed that already follows a carriage return still gets another.
ssize_t CookieWrite(void* c, const char* buf, size_t size)
{
    auto* cookie = static_cast<StreamCookie*>(c);
    if (!cookie->text) return WriteAll(cookie->fd, buf, size) ? static_cast<ssize_t>(size) : 0;
    std::string out;
    out.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') out.push_back('\r');
        out.push_back(buf[i]);
    }
    return WriteAll(cookie->fd, out.data(), out.size()) ? static_cast<ssize_t>(size) : 0;
}

int CookieSeek(void* c, off64_t* offset, int whence)
{
    auto* cookie = static_cast<StreamCookie*>(c);
    const off64_t r = ::lseek64(cookie->fd, *offset, whence);
    if (r < 0) return -1;
    *offset = r;
    return 0;
}

int CookieClose(void* c)
{
    auto* cookie = static_cast<StreamCookie*>(c);
    // Linux releases the descriptor even when close reports EINTR, so that is not a failure and
    // close is not retried.
    const int r = ::close(cookie->fd);
    delete cookie;
    return r == 0 || errno == EINTR ? 0 : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// CFile

CFile::~CFile()
{
    if (IsOpen() && closeOnDelete) ::close(hFile);
    hFile = hFileNull;
    DiscardReplace();
}

void CFile::ThrowError(int osError, int line) const { throw CFileException(2, osError, line, filePath_); }

bool CFile::Open(const std::u16string& path, unsigned flags, CFileException* error)
{
    // Opening again drops a replacement in progress; call Close first to keep it.
    if (IsOpen()) Abort();
    filePath_ = path;
    const std::string utf8 = PathToBytes(path);
    const unsigned accessBits = flags & 3;
    const int access = accessBits == 0 ? O_RDONLY : accessBits == 1 ? O_WRONLY : O_RDWR;
    const bool create = (flags & modeCreate) != 0;
    int fd;
    // 0x1001 (modeCreate with modeWrite) takes this path. With modeNoTruncate added, or without
    // modeCreate, the file itself is opened and its old bytes stay.
    if (accessBits != 0 && create && !(flags & modeNoTruncate)) {
        fd = BeginReplace(utf8, access);
    } else {
        fd = RefuseFolder(::open(utf8.c_str(), access | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
    }
    if (fd < 0) {
        if (error) error->Set(errno, path);
        return false;
    }
    hFile = fd;
    closeOnDelete = true;
    return true;
}

int CFile::BeginReplace(const std::string& target, int access)
{
    DiscardReplace();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    // Truncates the target at once and leaves tempPath_ empty, so Close has nothing to rename.
    auto direct = [&] { return ::open(target.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); };
    // A device or pipe is written in place: renaming over it would replace it.
    if (exists && !S_ISREG(st.st_mode)) return direct();

    std::string real = target;
    if (exists) {
        // Through a symbolic link the linked file is replaced, not the link.
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
        }
    }
    // The temporary sits in the target's own folder because rename cannot cross file systems:
    // "/d/a.txt" is written as "/d/.a.txt.0f3a9c.tmp".
    const std::string prefix = FolderOf(real) + "/." + NameOf(real) + ".";
    RemoveStaleReplacements(FolderOf(real), NameOf(real));
    std::random_device rd;
    int fd = -1;
    // O_EXCL makes a name in use fail with EEXIST, and another is drawn, up to 100 times; other
    // errors end the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", rd() & 0xFFFFFFu);
        const std::string candidate = prefix + suffix + ".tmp";
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tempPath_ = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        // Only a permission failure falls back to the target itself; a full disk, for example,
        // does not.
        if ((errno == EACCES || errno == EPERM) && !refuseInPlace_ && WritesInPlaceWhenFolderIsLocked())
            return direct();
        return -1;
    }
    // The lock tells a later save that this file is being written; it stays
    // with a second descriptor, since the stream closes its own before the
    // rename.
    tempLock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The duplicate shares one open file description with fd, so the lock lasts until both are
    // closed.
    if (tempLock_ >= 0) ::flock(tempLock_, LOCK_EX | LOCK_NB);
    // A new file gets 0666 less the umask; the old file's permissions are copied so that a 0600
    // file stays 0600.
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    targetPath_ = real;
    return fd;
}

// The content has to be synced and closed by the caller before this, because rename makes the new
// file visible under the old name.
bool CFile::CommitReplace()
{
    if (tempPath_.empty()) return true;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        const int saved = errno;
        DiscardReplace();
        errno = saved;
        return false;
    }
    SyncFolder(FolderOf(targetPath_));
    // From here the name no longer belongs to a temporary, and DiscardReplace must not unlink it.
    tempPath_.clear();
    targetPath_.clear();
    ReleaseLock(tempLock_);
    return true;
}

void CFile::DiscardReplace()
{
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    targetPath_.clear();
    ReleaseLock(tempLock_);
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    if (!IsOpen()) ThrowError(EBADF, __LINE__);
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(hFile, p + done, std::min(count - done, kMaxIo));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowError(errno, __LINE__);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, std::size_t count)
{
    if (!IsOpen()) ThrowError(EBADF, __LINE__);
    if (!WriteAll(hFile, static_cast<const char*>(buffer), count)) ThrowError(errno, __LINE__);
}

std::uint64_t CFile::Seek(std::int64_t offset, SeekPosition from)
{
    if (!IsOpen()) ThrowError(EBADF, __LINE__);
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off64_t r = ::lseek64(hFile, offset, whence);
    if (r < 0) ThrowError(errno, __LINE__);
    return static_cast<std::uint64_t>(r);
}

std::uint64_t CFile::GetPosition() const
{
    if (!IsOpen()) ThrowError(EBADF, __LINE__);
    const off64_t r = ::lseek64(hFile, 0, SEEK_CUR);
    if (r < 0) ThrowError(errno, __LINE__);
    return static_cast<std::uint64_t>(r);
}

std::uint64_t CFile::GetLength() const
{
    if (!IsOpen()) ThrowError(EBADF, __LINE__);
    struct stat st {};
    if (::fstat(hFile, &st) != 0) ThrowError(errno, __LINE__);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::SetLength(std::uint64_t length)
{
    // Seek takes a signed offset, and a larger length would turn negative.
    if (length > static_cast<std::uint64_t>(INT64_MAX)) ThrowError(EFBIG, __LINE__);
    // The qualified call bypasses overrides; it also throws when the file is not open. ftruncate
    // does not move the position, so it stays at the new end.
    CFile::Seek(static_cast<std::int64_t>(length), begin);
    if (::ftruncate(hFile, static_cast<off_t>(length)) != 0) ThrowError(errno, __LINE__);
}

void CFile::Flush()
{
    if (IsOpen() && SyncFailed(hFile)) ThrowError(errno, __LINE__);
}

void CFile::Close()
{
    if (!IsOpen()) {
        DiscardReplace();
        return;
    }
    // hFile is cleared before anything can throw, so that the destructor does not close the
    // descriptor a second time.
    const int fd = hFile;
    hFile = hFileNull;
    closeOnDelete = false;
    int err = 0;
    // Synced before the rename, so that a crash does not leave the target's name on incomplete
    // content.
    if (IsReplacing() && SyncFailed(fd)) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        DiscardReplace();
        ThrowError(err, __LINE__);
    }
    if (!CommitReplace()) ThrowError(errno, __LINE__);
}

void CFile::Abort()
{
    if (IsOpen()) ::close(hFile);
    hFile = hFileNull;
    closeOnDelete = false;
    DiscardReplace();
}

std::u16string CFile::GetFileName() const
{
    const auto slash = filePath_.find_last_of(u'/');
    return slash == std::u16string::npos ? filePath_ : filePath_.substr(slash + 1);
}

// Only the last extension goes: "a.tar.gz" gives "a.tar". A leading dot starts no extension, so
// ".profile" stays whole.
std::u16string CFile::GetFileTitle() const
{
    std::u16string name = GetFileName();
    const auto dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

// ---------------------------------------------------------------------------
// CQVStdioStream

CQVStdioStream::~CQVStdioStream() { Abort(); }

// Read-only flags give "rbS"; modeWrite gives "wtS", or "atS" with modeNoTruncate. Bit 0x0002 is
// tested before 0x0001, so both together count as read and write. CQVStdioFile::Open cuts the mode
// at the first of t, b and S before using it.
std::string CQVStdioStream::BuildMode(unsigned& flags)
{
    const bool write = (flags & 3) != 0;
    if (write) flags = (flags | CFile::typeText) & ~static_cast<unsigned>(CFile::typeBinary);
    else flags = (flags | CFile::typeBinary) & ~static_cast<unsigned>(CFile::typeText);
    std::string mode;
    if (flags & CFile::modeReadWrite) {
        if (flags & CFile::modeNoTruncate) mode = "a+";
        else if (flags & CFile::modeCreate) mode = "w+";
        else mode = "r+";
    } else if (flags & CFile::modeWrite) {
        mode = (flags & CFile::modeNoTruncate) ? "a" : "w";
    } else {
        mode = "r";
    }
    mode += (flags & CFile::typeText) ? "t" : "b";
    mode += "S";
    return mode;
}

bool CQVStdioStream::OpenRead(int descriptor)
{
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) return false;
    // Refuses a large regular file before reading; the check in the loop covers pipes and files
    // that grow meanwhile.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > CFile::kMaxInMemorySize) {
        errno = EFBIG;
        return false;
    }
    std::string bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > CFile::kMaxInMemorySize) {
            errno = EFBIG;
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    content = std::move(bytes);
    // The stream reads straight from content, so content must not change until the stream is
    // closed.
    stream = ::fmemopen(content.data(), content.size(), "r");
    if (!stream) {
        content.clear();
        return false;
    }
    fd = descriptor;
    writing = false;
    return true;
}

bool CQVStdioStream::OpenWrite(int descriptor, const std::string& mode, bool text)
{
    // CookieClose deletes this when the stream is closed; if no stream can be made, it is deleted
    // here.
    auto* cookie = new StreamCookie{descriptor, text};
    const cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
    stream = ::fopencookie(cookie, mode.c_str(), io);
    if (!stream) {
        const int saved = errno;
        delete cookie;
        errno = saved;
        return false;
    }
    // When memory is short the stream keeps its default buffer. setvbuf has to come before the
    // first output.
    buffer.reset(new (std::nothrow) char[CQVStdioFile<CFile>::kStreamBufferSize]);
    if (buffer) std::setvbuf(stream, buffer.get(), _IOFBF, CQVStdioFile<CFile>::kStreamBufferSize);
    fd = descriptor;
    writing = true;
    return true;
}

int CQVStdioStream::Close()
{
    if (!stream) return 0;
    int err = 0;
    if (writing) {
        // The order matters: fflush hands the buffered text to the descriptor, fsync forces it to
        // the disk, and fclose closes the descriptor. err keeps the first failure.
        if (std::fflush(stream) != 0) err = errno;
        if (SyncFailed(fd) && err == 0) err = errno;
        if (std::fclose(stream) != 0 && err == 0) err = errno; // closes the descriptor
    } else {
        // This stream covers memory only, so the descriptor is closed on its own.
        std::fclose(stream);
        ::close(fd);
    }
    stream = nullptr;
    fd = -1;
    buffer.reset(); // only once the stream that used it is gone
    content.clear();
    content.shrink_to_fit();
    return err;
}

void CQVStdioStream::Abort()
{
    if (!stream) return;
    // fclose still writes out buffered text. In a replacement it lands in the temporary, which
    // CQVStdioFile then discards; in append mode it reaches the file.
    std::fclose(stream);
    if (!writing) ::close(fd);
    stream = nullptr;
    fd = -1;
    buffer.reset();
    content.clear();
    content.shrink_to_fit();
}

// ---------------------------------------------------------------------------

bool StdioDetail::PathExists(const std::string& utf8)
{
    struct stat st {};
    return ::stat(utf8.c_str(), &st) == 0;
}

int StdioDetail::OpenForMode(const std::string& utf8, const std::string& mode,
                             const std::function<int(const std::string&, int)>& beginReplace)
{
    // Expects the mode without its t, b or S letters: "r" is known here, "rb" ends in EINVAL. Only
    // the two w modes go through beginReplace; the append modes add to the existing file.
    if (mode == "w") return beginReplace(utf8, O_WRONLY);
    if (mode == "w+") return beginReplace(utf8, O_RDWR);
    int flags = O_CLOEXEC;
    if (mode == "r") flags |= O_RDONLY;
    else if (mode == "r+") flags |= O_RDWR;
    else if (mode == "a") flags |= O_WRONLY | O_CREAT | O_APPEND;
    else if (mode == "a+") flags |= O_RDWR | O_CREAT | O_APPEND;
    else {
        errno = EINVAL;
        return -1;
    }
    return RefuseFolder(::open(utf8.c_str(), flags, 0666));
}

std::uint64_t StdioDetail::DescriptorSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void StdioDetail::CloseDescriptor(int fd)
{
    if (fd >= 0) ::close(fd);
}
