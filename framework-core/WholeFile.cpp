#include "framework-core/WholeFile.h"

#include "framework-core/FileExceptions.h"
#include "framework-core/TextConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool WriteWholeFile(CFile& file, const std::u16string& path, unsigned flags, const std::function<bool()>& fill)
{
    // A file its owner made read-only is not replaced behind its back: the
    // rename would need only the folder's permission.
    const std::string target = PathToBytes(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) != 0)
        throw CFileException(2, errno, __LINE__, path);
    file.RefuseWritingInPlace();
    CFileException error;
    const unsigned open = (flags & ~unsigned(CFile::modeNoTruncate)) | CFile::modeCreate | CFile::modeWrite;
    if (!file.Open(path, open, &error)) throw error;
    try {
        if (!fill()) {
            file.Abort();
            return false;
        }
        file.Close(); // forced to the disk, then renamed over the target
    } catch (...) {
        file.Abort();
        throw;
    }
    return true;
}

void WriteWholeFile(const std::u16string& path, const void* bytes, std::size_t size)
{
    CWholeFile file;
    WriteWholeFile(file, path, CFile::typeBinary, [&] {
        file.Write(bytes, size);
        return true;
    });
}
