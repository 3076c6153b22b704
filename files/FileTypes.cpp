/*
 * Ties numeric file type codes to extensions through one table, creates the file object for a code
 * and finds the code of an existing file. In DetectFileType the extension only chooses which
 * probes run first; the code comes from what a probe finds in the file. If that gives nothing, the
 * session, crystal and legacy probes run in turn. A probe reports through both its result and the
 * code it leaves, and callers have to look at the code, since a refused molecule file answers
 * false with its code set.
 */
#include "files/FileTypes.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <new>

#include "framework-core/FileExceptions.h"
#include "files/ReflexionListing.h"
#include "framework-core/TextConvert.h"
#include "files/ZPCrystalFile.h"
#include "files/ZPPre5CrystalFile.h"
#include "files/ZPSessionFile.h"
#include "files/ZoneAxisListing.h"

// Row order matters: GetDefaultExtension takes a code's first row, so code 12 gives ".dat", and
// detection tries candidates in this order, so "qvdf" gives 1 before 6. Extensions must be in
// lower case to be found. kFileTypeExtensionCount has to equal the number of rows, as a larger
// count would add rows with a null extension that the comparisons would read.
const FileTypeExtensionRec kFileTypeExtensions[kFileTypeExtensionCount] = {
    {1, u"qvdf"},
    {1, u"crystal"},
    {2, u"qvmf"},
    {2, u"molecule"},
    {4, u"qvd5"},
    {5, u"qvm5"},
    {6, u"qvdf"},
    {7, u"qvmf"},
    {3, u"qvtx"},
    {8, u"qvef"},
    {9, u"cache"},
    {10, u"diffract"},
    {10, u"marquellobrisan"},
    {11, u"mqdf"},
    {12, u"dat"},
    {12, u"txt"},
    {12, u"text"},
    {13, u"txt"},
    {13, u"text"},
    {14, u"txt"},
    {14, u"text"},
    {15, u"txt"},
    {15, u"text"},
    {16, u"zpdf"},
    {16, u"zephyrolancia"},
    {17, u"txt"},
    {18, u"txt"},
    {21, u"chem3d"},
    {21, u"cc1"},
    {21, u"cc2"},
    {19, u"str"},
    {19, u"atoms"},
    {20, u"ccl"},
    {22, u"cif"},
    {23, u"cssr"},
    {24, u"dlpoly"},
    {24, u"history"},
    {25, u"car"},
    {25, u"arc"},
    {26, u"fdat"},
    {26, u"csd"},
    {26, u"ccdb"},
    {27, u"gro"},
    {28, u"gsas"},
    {28, u"exp"},
    {29, u"icsd"},
    {30, u"dump"},
    {31, u"mcm"},
    {31, u"mm"},
    {32, u"mol"},
    {33, u"pdb"},
    {34, u"rint"},
    {34, u"asc"},
    {35, u"sdf"},
    {36, u"shelx"},
    {36, u"res"},
    {37, u"struplo"},
    {37, u"str"},
    {38, u"topas"},
    {39, u"vasp"},
    {39, u"poscar"},
    {39, u"contcar"},
    {40, u"vesta"},
    {41, u"wien2k"},
    {41, u"struct"},
    {42, u"xyz"},
    {43, u"bmp"},
    {44, u"dae"},
    {44, u"collada"},
    {45, u"emf"},
    {46, u"gif"},
    {47, u"html"},
    {47, u"htm"},
    {48, u"ico"},
    {50, u"jpg"},
    {50, u"jpeg"},
    {51, u"avi"},
    {52, u"mov"},
    {53, u"mov"},
    {54, u"png"},
    {56, u"rtf"},
    {55, u"stl"},
    {57, u"txt"},
    {57, u"text"},
    {58, u"tiff"},
    {58, u"tif"},
    {59, u"url"},
    {60, u"wmf"},
};

namespace {

// Changes A to Z only, so matching does not depend on the locale and other characters must agree
// exactly.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The codes that the extension pass and the legacy probe may report; another code left by a probe
// there becomes 0.
bool IsProbedType(std::int32_t type)
{
    switch (type) {
    case kFileTypeCrystal:
    case kFileTypeMolecule:
    case kFileTypeCrystal5:
    case kFileTypeMolecule5:
    case kFileTypeLegacyCrystal:
    case kFileTypeLegacyMolecule:
    case kFileTypeSession: return true;
    default: return false;
    }
}

// The probes as detection runs them: each leaves the code it found (0 when
// none) and answers whether the file is one the program reads. A failure of
// any kind is "not this type".
bool ProbeCrystal(const std::u16string& path, std::int32_t& type)
{
    try {
        return CZPCrystalFile::SniffCrystalFile(path, type);
    } catch (...) {
        // The probe may have stored a code before it failed, so the code is taken back.
        type = 0;
        return false;
    }
}

bool ProbeLegacy(const std::u16string& path, std::int32_t& type)
{
    try {
        // This handler has to stand before the general one, which would turn the refused molecule
        // file into an unknown one.
        return CZPPre5CrystalFile::SniffPre5File(path, type);
    } catch (const CQVXFileNoMoleculeDiffract&) {
        // The legacy probe refuses a legacy molecule file by raising; detection
        // reports it as its code and leaves the refusal to the caller.
        type = kFileTypeLegacyMolecule;
    } catch (...) {
        type = 0;
    }
    return false;
}

bool ProbeSession(const std::u16string& path, std::int32_t& type)
{
    return CZPSessionFile::SniffSessionFile(path, type);
}

} // namespace

bool IsMoleculeFileType(std::int32_t type)
{
    switch (type) {
    case 2:
    case 5:
    case 7:
    case 21:
    case 31:
    case 32:
    case 35:
    case 42: return true;
    default: return false;
    }
}

bool GetFileTypesForExtension(std::u16string_view extension, std::vector<std::int32_t>& types)
{
    // Emptied first, so a caller that reuses the vector never sees codes from an earlier query.
    types.clear();
    while (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    std::u16string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    for (const FileTypeExtensionRec& row : kFileTypeExtensions)
        if (lower == row.extension) types.push_back(row.type);
    return !types.empty();
}

// Leaves extension untouched when the code has no row. Code 39 has three rows and gives ".vasp",
// the first.
bool GetDefaultExtension(std::int32_t type, std::u16string& extension)
{
    for (const FileTypeExtensionRec& row : kFileTypeExtensions) {
        if (row.type != type) continue;
        extension = u".";
        extension += row.extension;
        return true;
    }
    return false;
}

bool GetExtensionsForType(std::int32_t type, std::vector<std::u16string>& extensions)
{
    extensions.clear();
    for (const FileTypeExtensionRec& row : kFileTypeExtensions)
        if (row.type == type) extensions.push_back(u"." + std::u16string(row.extension));
    return !extensions.empty();
}

// The dot is sought only after the last slash, so "a.b/c" has no extension. A name such as ".qvdf"
// is all extension, and "name." gives ".", which matches no row once its dot is dropped.
std::u16string GetPathExtension(std::u16string_view path)
{
    const std::size_t slash = path.find_last_of(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return {};
    return std::u16string(name.substr(dot));
}

std::unique_ptr<CZeltaFile> CreateFileObject(std::int32_t type)
{
    try {
        switch (type) {
        case kFileTypeCrystal:
        case kFileTypeCrystal5: return std::make_unique<CZPCrystalFile>(type);
        case kFileTypeLegacyCrystal: return std::make_unique<CZPPre5CrystalFile>();
        case kFileTypeSession: return std::make_unique<CZPSessionFile>();
        case kFileTypeReflexionListing: return std::make_unique<CZPListingFile>();
        case kFileTypeZoneAxisListing: return std::make_unique<CZPZoneAxisFile>();
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        // Only a lack of memory becomes null; any other exception from a constructor reaches the
        // caller.
        return nullptr;
    }
}

int OpenForReadingError(const std::u16string& path)
{
    if (path.empty()) return ENOENT;
    struct stat st {};
    // A failure must not come back as 0, which means readable, so EIO stands in when no cause was
    // set.
    if (::stat(PathToBytes(path).c_str(), &st) != 0) return errno != 0 ? errno : EIO;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A pipe or a device is not opened here (that could wait for ever); it is
    // no file of a known type.
    if (!S_ISREG(st.st_mode)) return 0;
    // The file is really opened, because stat succeeds even on a file that the user may not read.
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead, &error)) return error.cause != 0 ? error.cause : EIO;
    file.Abort();
    return 0;
}

std::int32_t DetectFileType(const std::u16string& path)
{
    // Only regular files are probed: a folder has no bytes, and opening a pipe
    // or a device to read it could wait for ever.
    struct stat st {};
    if (::stat(PathToBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;

    std::int32_t found = 0;
    std::vector<std::int32_t> candidates;
    if (GetFileTypesForExtension(GetPathExtension(path), candidates)) {
        for (const std::int32_t candidate : candidates) {
            // Starts at 0 for every candidate, so that a code left by one probe is not taken for
            // the next one's.
            std::int32_t type = 0;
            switch (candidate) {
            case kFileTypeCrystal:
            case kFileTypeMolecule:
            case kFileTypeCrystal5:
            case kFileTypeMolecule5: ProbeCrystal(path, type); break;
            case kFileTypeLegacyCrystal:
            case kFileTypeLegacyMolecule: ProbeLegacy(path, type); break;
            case kFileTypeSession: ProbeSession(path, type); break;
            // Continues the loop over the candidates: codes without a probe, such as those of
            // plain text formats, are passed over.
            default: continue;
            }
            // The first probe to leave a code ends the pass, even if that code differs from the
            // candidate: a ".qvdf" file tried as 1 may turn out to be 4. A code outside the probed
            // set counts as nothing found and leads on to the full round below.
            if (type != 0) {
                found = IsProbedType(type) ? type : 0;
                break;
            }
        }
    }
    if (found != 0) return found;

    // No candidate confirmed: every probe in turn. A native molecule file is
    // kept as such, so that it is refused as a molecule rather than as an
    // unknown file.
    std::int32_t type = 0;
    // A code ends the search even when the probe answers false, which keeps a refused file's type
    // for the caller.
    if (ProbeSession(path, type) || type != 0) return type;
    if (ProbeCrystal(path, type) || type != 0) return type;
    // The result is ignored on purpose: for a legacy molecule file it is false while the code is
    // 7.
    ProbeLegacy(path, type);
    return IsProbedType(type) ? type : 0;
}
