// CZPZoneAxisFile writes the zone-axis listing of a crystal (file type 18):
// the cell, then for every lattice direction [UVW] the shortest reciprocal
// lattice vectors of its zone (systematic absences taken into account) with
// their lengths, the angles between them and the ratios of their lengths, as
// UTF-8 text with CR LF line ends.
#pragma once
#include <cstdint>

#include "crystallography/DiffractionSettings.h"
#include "files/TextListingFile.h"
#include "crystallography/ZoneAxes.h"

class CZPZoneAxisFile : public CZPTextListingFile {
public:
    static constexpr std::int32_t kFileType = 18;

    CZPZoneAxisFile() : CZPTextListingFile(kFileType) {}

    // The banner (on every call), the report, then a flush. Export writes
    // with it; the settings give the radiation the zones are judged with (the
    // built-in settings without them).
    using CQVFile::Write;
    void Write() override;
    // The report body.
    void WriteZoneAxisListing();
    // One zone axis, as the report lists it.
    void WriteZoneAxis(const ZoneAxisRec& zone);
};
