// CZPZoneAxisFile writes the zone-axis listing of a crystal (file type 18):
// the cell, then for every lattice direction [UVW] the shortest reciprocal
// lattice vectors of its zone (systematic absences taken into account) with
// their lengths, the angles between them and the ratios of their lengths, as
// UTF-8 text with CR LF line ends.
#pragma once
#include <cstdint>

#include "DiffractionSettings.h"
#include "QVFile.h"
#include "StdioFile.h"
#include "ZoneAxes.h"

class CCrystal;
class CPlotSettings;

class CZPZoneAxisFile : public CQVStdioFile<CZeltaFile> {
public:
    static constexpr std::int32_t kFileType = 18;

    CZPZoneAxisFile() : CQVStdioFile<CZeltaFile>(kFileType) {}

    bool CanOpen() const override { return false; }
    bool CanSave() const override { return true; }

    // A listing is never read: false, nothing done.
    bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) override;
    // Writes the zone axes of the crystal into the open file; the settings
    // give the radiation the zones are judged with (the built-in settings
    // without them). Failures as for the reflexion listing: reported, false,
    // and a file written only in part is abandoned. False without a crystal.
    bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window,
                int flags) override;

    using CQVFile::Read;
    using CQVFile::Write;
    void Read() override {}
    // The banner (on every call), the report, then a flush.
    void Write() override;
    // The report body.
    void WriteZoneAxisListing();
    // One zone axis, as the report lists it.
    void WriteZoneAxis(const ZoneAxisRec& zone);

    // The simulation settings of the document's plot settings.
    static DiffractionSettings MakeDiffractionSettings(const CPlotSettings& settings);

protected:
    const CCrystal* crystal_ = nullptr;
    const CPlotSettings* settings_ = nullptr;
};
