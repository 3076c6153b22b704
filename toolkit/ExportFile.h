// Writing an export (a picture, a drawing or a listing) chosen in the export
// dialog: whole or not at all, and a failure said in the export's own words.
#pragma once
#include <QByteArray>
#include <QString>

#include "framework-core/Exception.h"

class CFileException;

// An export whose file could not be made or written. Arguments: the system's
// reason, the path.
QV_DECLARE_EXCEPTION(CQVXExportFailed, CQVXFile, 22788);

// Raises CQVXExportFailed (severity 2) for a file error met while exporting
// to `path`: the system's reason and the path.
[[noreturn]] void ThrowExportFailed(const CFileException& error, const QString& path, int line);
// Writes the bytes beside `path` and renames them over it once whole, or
// leaves any earlier file there as it was and raises CQVXExportFailed (also
// where the folder takes no new file: the old one is never written over in
// place).
void WriteExportFile(const QString& path, const QByteArray& bytes);
