// The file exception family: every failure of the file layer and of the
// program's file formats is one of these classes. The roots CQVXFile and
// CQVXMemory live in Exception.h; CQVXZPFile is the root of the errors that
// concern the program's own data.
#pragma once
#include <cstdint>
#include <string>

#include "framework-core/Exception.h"

QV_DECLARE_EXCEPTION(CQVXFileBadHeader, CQVXFile, 21084);
QV_DECLARE_EXCEPTION(CQVXFileBadVersion, CQVXFile, 21085);
QV_DECLARE_EXCEPTION(CQVXFileCRCFailed, CQVXFile, 21088);
QV_DECLARE_EXCEPTION(CQVXFileEOF, CQVXFile, 21090);
QV_DECLARE_EXCEPTION(CQVXFileImportNoAtoms, CQVXFile, 21092);
QV_DECLARE_EXCEPTION(CQVXFileInvalid, CQVXFile, 21093);
QV_DECLARE_EXCEPTION(CQVXFileMapError, CQVXFile, 21095);
QV_DECLARE_EXCEPTION(CQVXFileNotOpen, CQVXFile, 21103);
QV_DECLARE_EXCEPTION(CQVXFileObsolete2, CQVXFile, 21105);
QV_DECLARE_EXCEPTION(CQVXFileObsolete5, CQVXFile, 21106);
QV_DECLARE_EXCEPTION(CQVXFileObsolete7, CQVXFile, 21107);
QV_DECLARE_EXCEPTION(CQVXFileStringTooLong, CQVXFile, 21112);
QV_DECLARE_EXCEPTION(CQVXFileTooManyAtoms, CQVXFile, 21113);
QV_DECLARE_EXCEPTION(CQVXFileTooNew, CQVXFile, 21115);
// One argument: the file's path.
QV_DECLARE_EXCEPTION(CQVXFileUnsupportedType, CQVXFile, 21117);
// A unit cell the engine cannot work with (lengths, angles or volume).
QV_DECLARE_EXCEPTION(CQVXFileBadCell, CQVXFile, 21118);
// A file that cannot be opened; arguments: the file's path and the system's
// reason (SystemErrorText).
QV_DECLARE_EXCEPTION(CQVXFileCantOpen, CQVXFile, 21120);
// A damaged scattering-factor table; arguments: the file's path, the line
// number and what is wrong there.
QV_DECLARE_EXCEPTION(CQVXFileASFDamaged, CQVXFile, 21119);

// Never raised by itself; it has no text of its own.
QV_DECLARE_EXCEPTION(CQVXZPFile, CQVException, 22748);
QV_DECLARE_EXCEPTION(CQVXFileBadADP, CQVXZPFile, 22749);
QV_DECLARE_EXCEPTION(CQVXFileNoMoleculeDiffract, CQVXZPFile, 22751);
QV_DECLARE_EXCEPTION(CQVXFileNumAtomsErr, CQVXZPFile, 22752);
QV_DECLARE_EXCEPTION(CQVXFileNumEllipsoidsErr, CQVXZPFile, 22753);
QV_DECLARE_EXCEPTION(CQVXFileNumPolesErr, CQVXZPFile, 22754);
QV_DECLARE_EXCEPTION(CQVXFileSessionInvalid, CQVXZPFile, 22756);
QV_DECLARE_EXCEPTION(CQVXFileSessionSiteMismatch, CQVXZPFile, 22757);

// An engine exception whose text belongs with the file family (the session's
// picture section and the picture drawing raise it).
QV_DECLARE_EXCEPTION(CQVXBackgroundPic, CQVXZPEngine, 22739);

// The system's text for an errno value (strerror).
std::u16string SystemErrorText(int osError);

// A failed system call on a file: the errno value (shown as the error number),
// the system's text for it (strerror) and the file's path. CFile raises it for
// every read, write, seek or close that fails, and Open fills one in when it
// is given an error object.
class CFileException : public CQVXFile {
public:
    static constexpr std::uint32_t kCode = 21087;

    CFileException();
    CFileException(unsigned severity, int osError, int line, std::u16string path);

    // Refills the error: errno value, path and the texts made from them.
    void Set(int osError, std::u16string path);

    int cause = 0; // the errno value
    std::u16string fileName;
};
