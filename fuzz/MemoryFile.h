// A fuzz input as a file without touching the disk: an anonymous memory file
// reached through its /proc path, so the readers run exactly as on a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "framework-core/TextConvert.h"

class MemoryFile {
public:
    explicit MemoryFile(const char* name = "zp-fuzz-input") : fd_(memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Appends the bytes; false when the file could not take them all.
    bool Fill(const std::uint8_t* data, std::size_t size)
    {
        std::size_t done = 0;
        while (fd_ >= 0 && done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }
    bool ok() const { return fd_ >= 0; }
    std::string Path8() const { return "/proc/self/fd/" + std::to_string(fd_); }
    std::u16string Path() const { return Utf8ToUtf16(Path8()); }

private:
    int fd_;
};
