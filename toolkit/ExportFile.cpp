#include "toolkit/ExportFile.h"

#include "framework-core/FileExceptions.h"
#include "framework-core/WholeFile.h"

void ThrowExportFailed(const CFileException& error, const QString& path, int line)
{
    // The headline says that the export failed and why, the advice names the
    // file that was not written.
    QVThrow<CQVXExportFailed>(2, unsigned(error.cause), line, SystemErrorText(error.cause), path.toStdU16String());
}

void WriteExportFile(const QString& path, const QByteArray& bytes)
{
    try {
        WriteWholeFile(path.toStdU16String(), bytes.constData(), std::size_t(bytes.size()));
    } catch (const CFileException& e) {
        ThrowExportFailed(e, path, __LINE__);
    }
}
