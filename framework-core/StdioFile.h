// CFile: the program's file on a POSIX descriptor, the base of every binary
// and text file; CQVStdioFile<T>: a C stream under a file class, for the text
// files that are read line by line or written with formatted output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework-core/FileExceptions.h"
#include "framework-core/Utils.h"

class CFile {
public:
    // Open flags. The share bits are accepted and ignored: POSIX has no share modes.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;
    // Files read whole into memory are refused above this size (EFBIG).
    static constexpr std::uint64_t kMaxInMemorySize = 0x10000000; // 256 MB

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // An open file is closed without raising anything; a replacement begun by
    // Open is discarded, so the old file stays as it was.
    virtual ~CFile();

    // Opens the file; false on failure, with `error` (when given) describing it.
    // Opening for writing with modeCreate and without modeNoTruncate writes a
    // new file beside the old one, which Close renames over it.
    virtual bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr);
    // Returns the bytes read: fewer than asked only at the end of the file.
    virtual std::size_t Read(void* buffer, std::size_t count);
    virtual void Write(const void* buffer, std::size_t count);
    virtual std::uint64_t Seek(std::int64_t offset, SeekPosition from);
    virtual std::uint64_t GetPosition() const;
    virtual std::uint64_t GetLength() const;
    // Cuts or extends the file and leaves the position at the new end.
    virtual void SetLength(std::uint64_t length);
    // Forces written bytes to the disk.
    virtual void Flush();
    // Closes the file; a replacement is flushed to disk and renamed over the old file.
    virtual void Close();
    // Closes without raising anything and discards a replacement.
    virtual void Abort();

    virtual std::u16string GetFileName() const;  // the last path component
    virtual std::u16string GetFileTitle() const; // the file name without its extension
    virtual std::u16string GetFilePath() const { return filePath_; }
    virtual void SetFilePath(const std::u16string& path) { filePath_ = path; }
    virtual unsigned GetOpenFlags() const { return openFlags_; }
    virtual void SetOpenFlags(unsigned flags) { openFlags_ = flags; }

    bool IsOpen() const { return hFile != hFileNull; }
    // From now on a folder that cannot take the replacement refuses the open,
    // whatever WritesInPlaceWhenFolderIsLocked() says: WriteWholeFile's
    // promise that the old file stays whole holds for any file class.
    void RefuseWritingInPlace() { refuseInPlace_ = true; }

    int hFile = hFileNull;
    bool closeOnDelete = false;

protected:
    [[noreturn]] void ThrowError(int osError, int line) const;

    // Safe replacement of a file: the new content goes to a fresh hidden file
    // in the same folder, which is renamed over the target once it is
    // complete. Returns the new file's descriptor, or -1 with errno set. Where
    // no new file can be made because the folder refuses it (no write
    // permission), the target itself is opened, truncated, with `access`
    // (O_WRONLY or O_RDWR), unless WritesInPlaceWhenFolderIsLocked() says
    // no; a target that is not a regular file is always written in place.
    // Hidden files that earlier replacements of the same target left behind
    // (the process was killed) and that no one is writing are removed first.
    int BeginReplace(const std::string& targetUtf8, int access);
    // True (the default) where writing the old file in place is better than
    // no write at all; files that must never be left half-written say false.
    virtual bool WritesInPlaceWhenFolderIsLocked() const { return true; }
    bool IsReplacing() const { return !tempPath_.empty(); }
    // Renames the new file over the target; false with errno set on failure
    // (the new file is then removed).
    bool CommitReplace();
    void DiscardReplace();

private:
    std::u16string filePath_;
    unsigned openFlags_ = 0;
    std::string tempPath_;
    std::string targetPath_;
    int tempLock_ = -1; // holds the replacement's lock until it is renamed or discarded
    bool refuseInPlace_ = false;
};

// A helper for CQVStdioFile that holds what does not depend on its base.
class CQVStdioStream {
public:
    CQVStdioStream() = default;
    CQVStdioStream(const CQVStdioStream&) = delete;
    CQVStdioStream& operator=(const CQVStdioStream&) = delete;
    ~CQVStdioStream();

    // The mode string for the open flags; the flags get typeText (write
    // access) or typeBinary (read only).
    static std::string BuildMode(unsigned& flags);

    // Read only: the whole file is read into memory and streamed from there.
    // Writing: a stream over the descriptor with a 5 MB buffer; in text mode
    // every line feed is written as a carriage return and line feed.
    // On success the stream owns the descriptor; false with errno set leaves
    // it to the caller.
    bool OpenRead(int fd);
    bool OpenWrite(int fd, const std::string& mode, bool text);
    // Flushes the stream, forces what was written to the disk and closes the
    // stream and the descriptor. Returns 0, or the errno of the first failure.
    int Close();
    // The same without forcing anything to the disk or reporting failures.
    void Abort();

    FILE* stream = nullptr;
    int fd = -1;
    bool writing = false;
    std::string content;            // read only: the file's bytes
    std::unique_ptr<char[]> buffer; // writing: the stream's buffer
};

template <class T>
class CQVStdioFile : public T {
public:
    static constexpr std::size_t kStreamBufferSize = 0x500000;

    using T::T;
    ~CQVStdioFile() override { AbortStream(); }

    bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr) override;
    // The size of the file on disk (which lags behind buffered output until Flush); 0 without a stream.
    std::uint64_t GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    // Stores the adjusted flags and returns the mode string for them.
    virtual std::string BuildMode();

    FILE* GetStream() const { return io_.stream; }
    const std::string& GetMode() const { return mode_; }
    // The whole file as read by a read-only open; empty otherwise.
    std::string_view GetView() const;

    // Formatted text output into the stream, as UTF-8.
    void WriteString(std::u16string_view text);
    template <class... A>
    void Printf(std::u16string_view format, A&&... args)
    {
        std::u16string text;
        CUtils::FormatV(format, MakeFormatArgs(std::forward<A>(args)...), text);
        WriteString(text);
    }

private:
    void AbortStream();

    CQVStdioStream io_;
    std::string mode_;
};

// Shared parts of the template, compiled once.
namespace StdioDetail {
bool PathExists(const std::string& utf8);
// Opens the descriptor for a mode string ("r", "w", "a", "r+", "w+", "a+"),
// starting a replacement through `beginReplace` for "w" and "w+". -1 with
// errno set.
int OpenForMode(const std::string& utf8, const std::string& mode,
                const std::function<int(const std::string&, int)>& beginReplace);
std::uint64_t DescriptorSize(int fd);
void CloseDescriptor(int fd);
} // namespace StdioDetail

template <class T>
std::string CQVStdioFile<T>::BuildMode()
{
    unsigned flags = this->GetOpenFlags();
    std::string mode = CQVStdioStream::BuildMode(flags);
    this->SetOpenFlags(flags);
    return mode;
}

template <class T>
bool CQVStdioFile<T>::Open(const std::u16string& path, unsigned flags, CFileException* error)
{
    if (io_.stream) Close();
    this->SetOpenFlags(flags);
    mode_ = BuildMode();
    flags = this->GetOpenFlags();
    this->SetFilePath(path);
    const std::string utf8 = PathToBytes(path);
    const bool write = (flags & 3) != 0;
    if (!(flags & CFile::modeCreate) && !StdioDetail::PathExists(utf8)) {
        this->SetOpenFlags(0);
        return false;
    }
    std::string fopenMode = mode_.substr(0, mode_.find_first_of("tbS"));
    const int fd = StdioDetail::OpenForMode(
        utf8, fopenMode, [this](const std::string& p, int access) { return this->BeginReplace(p, access); });
    bool ok = fd >= 0;
    if (ok) {
        ok = write ? io_.OpenWrite(fd, fopenMode, (flags & CFile::typeText) != 0) : io_.OpenRead(fd);
        if (!ok) {
            const int saved = errno;
            StdioDetail::CloseDescriptor(fd);
            errno = saved;
        }
    }
    if (!ok) {
        const int saved = errno;
        this->DiscardReplace();
        if (error) error->Set(saved, path);
        this->SetOpenFlags(0);
        return false;
    }
    this->hFile = fd;
    this->closeOnDelete = true;
    return true;
}

template <class T>
std::uint64_t CQVStdioFile<T>::GetLength() const
{
    if (!io_.stream || this->hFile == CFile::hFileNull) return 0;
    return StdioDetail::DescriptorSize(this->hFile);
}

template <class T>
void CQVStdioFile<T>::Flush()
{
    if (!io_.stream) return;
    if (std::fflush(io_.stream) != 0) this->ThrowError(errno, __LINE__);
}

template <class T>
void CQVStdioFile<T>::Close()
{
    if (!io_.stream) {
        T::Close();
        return;
    }
    const int err = io_.Close();
    this->hFile = CFile::hFileNull;
    this->closeOnDelete = false;
    if (err != 0) {
        this->DiscardReplace();
        this->ThrowError(err, __LINE__);
    }
    if (this->IsReplacing() && !this->CommitReplace()) this->ThrowError(errno, __LINE__);
}

template <class T>
void CQVStdioFile<T>::Abort()
{
    AbortStream();
    T::Abort();
}

template <class T>
void CQVStdioFile<T>::AbortStream()
{
    if (!io_.stream) return;
    io_.Abort();
    this->hFile = CFile::hFileNull;
    this->closeOnDelete = false;
    this->DiscardReplace();
}

template <class T>
std::string_view CQVStdioFile<T>::GetView() const
{
    if (!io_.stream || io_.writing) return {};
    return io_.content;
}

template <class T>
void CQVStdioFile<T>::WriteString(std::u16string_view text)
{
    if (!io_.stream) this->ThrowError(EBADF, __LINE__);
    const std::string utf8 = Utf16ToUtf8(text);
    if (!utf8.empty() && std::fwrite(utf8.data(), 1, utf8.size(), io_.stream) != utf8.size())
        this->ThrowError(errno ? errno : EIO, __LINE__);
}
