// CWholeFile: a file that takes the place of its target only once written
// whole. Where the folder cannot take the new file beside the target, the
// open fails rather than writing the old file over in place, which a full
// disk or a kill would leave cut short. WriteWholeFile: the one way the
// program writes a file of the user's (sessions, listings, exports, PDFs,
// the desktop registration's files).
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "framework-core/StdioFile.h"

class CWholeFile : public CFile {
protected:
    bool WritesInPlaceWhenFolderIsLocked() const override { return false; }
};

// Writes the file at `path` whole through `file`: opens it (modeCreate,
// modeWrite and `flags`; modeNoTruncate is dropped) on a fresh hidden file
// beside the target, lets `fill` write into it, then forces it to the disk
// and renames it over the target. Nothing is ever written over in place: a
// folder that takes no new file refuses the open (EACCES), as does a target
// the user may not write; only a target that is no regular file (a device, a
// pipe) is written directly. On any failure
// the fresh file is removed and an earlier file at `path` stays byte for byte
// as it was, and:
// - false when `fill` returned false (it has said why itself);
// - a file error of the open, of a write, of the flush or of the rename
//   raises CFileException, with the system's reason;
// - whatever else `fill` raises passes on.
bool WriteWholeFile(CFile& file, const std::u16string& path, unsigned flags, const std::function<bool()>& fill);
// The same for bytes held in memory (a CWholeFile, binary).
void WriteWholeFile(const std::u16string& path, const void* bytes, std::size_t size);
