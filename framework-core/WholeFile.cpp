#include "framework-core/WholeFile.h"

#include "framework-core/FileExceptions.h"

bool WriteWholeFile(CFile& file, const std::u16string& path, unsigned flags, const std::function<bool()>& fill)
{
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
