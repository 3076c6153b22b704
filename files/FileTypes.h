// File type codes: the table that ties them to file-name extensions, the
// queries over it, the factory that makes the file object for a code, and the
// detection that finds the code of an existing file from its extension and
// its first bytes.
//
// These stand in for the static operations of CQVFile (the extension queries
// and IsMoleculeFileType) and of CZeltaFile (CreateFileObject and
// DetectFileType); they live here so that the factory can see every file
// class without the file base knowing them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/QVFile.h"

// The type codes the program itself reads or writes.
inline constexpr std::int32_t kFileTypeCrystal = 1;
inline constexpr std::int32_t kFileTypeMolecule = 2;
inline constexpr std::int32_t kFileTypeCrystal5 = 4;
inline constexpr std::int32_t kFileTypeMolecule5 = 5;
inline constexpr std::int32_t kFileTypeLegacyCrystal = 6;
inline constexpr std::int32_t kFileTypeLegacyMolecule = 7;
inline constexpr std::int32_t kFileTypeSession = 16;
inline constexpr std::int32_t kFileTypeReflexionListing = 17;
inline constexpr std::int32_t kFileTypeZoneAxisListing = 18;
inline constexpr std::int32_t kFileTypeRichText = 56;

// One row of the extension table: a type code and an extension in lower case
// without its dot. A code may have several rows and an extension may belong
// to several codes.
struct FileTypeExtensionRec {
    std::int32_t type;
    const char16_t* extension;
};
inline constexpr std::size_t kFileTypeExtensionCount = 88;
extern const FileTypeExtensionRec kFileTypeExtensions[kFileTypeExtensionCount];

// True for the molecule data files (2, 5, 7, 21, 31, 32, 35, 42), which the
// program recognises and refuses.
bool IsMoleculeFileType(std::int32_t type);

// Every code whose extension equals `extension`, in table order; leading dots
// are dropped and case is ignored ("QVDF", ".qvdf" and "..QVDF" alike). True
// when any.
bool GetFileTypesForExtension(std::u16string_view extension, std::vector<std::int32_t>& types);
// The code's first extension in table order, with its dot; true when it has one.
bool GetDefaultExtension(std::int32_t type, std::u16string& extension);
// Every extension of the code in table order, each with its dot; true when any.
bool GetExtensionsForType(std::int32_t type, std::vector<std::u16string>& extensions);

// The extension of a path's last component, with its dot ("a/b.c.qvdf" gives
// ".qvdf"); empty when the name has no dot.
std::u16string GetPathExtension(std::u16string_view path);

// A new file object for the code: 1 and 4 a CZPCrystalFile with that code,
// 6 a CZPPre5CrystalFile, 16 a CZPSessionFile, 17 a CZPListingFile, 18 a
// CZPZoneAxisFile; null for any other code and when allocation fails.
std::unique_ptr<CZeltaFile> CreateFileObject(std::int32_t type);

// 0 when the path names a file that can be opened for reading (or anything
// else that is not a folder nor a regular file), else the errno value that
// says why not (EISDIR for a folder). Never raises.
int OpenForReadingError(const std::u16string& path);

// The type code of an existing file; 0 when it is not recognised, and for
// anything that is not a regular file (folders, pipes, devices) or cannot be
// read. The candidates of the path's extension are probed first, in table
// order; when none of them is confirmed the session, crystal and legacy
// probes run in turn. A molecule file is detected as its molecule code (2, 5
// or 7) so that the caller can refuse it with its own message. Never raises.
std::int32_t DetectFileType(const std::u16string& path);
