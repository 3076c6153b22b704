// CZPListingFile writes the reflexion listing and cell report of a crystal
// (file type 17): the direct and reciprocal cells, the symmetry with its
// general positions, the asymmetric unit, and every allowed reflexion with its
// structure factor, as UTF-8 text with CR LF line ends.
#pragma once
#include <cstdint>

#include "files/TextListingFile.h"

class CZPListingFile : public CZPTextListingFile {
public:
    static constexpr std::int32_t kFileType = 17;

    CZPListingFile() : CZPTextListingFile(kFileType) {}

    // The banner (once per object), a line feed, the report, then a flush.
    // Export writes with it, in the settings' reflexion sort order (array
    // order without settings).
    using CQVFile::Write;
    void Write() override;
    // The report body.
    void WriteListing();

    bool bannerWritten = false;
};
