// CZPListingFile writes the reflexion listing and cell report of a crystal
// (file type 17): the direct and reciprocal cells, the symmetry with its
// general positions, the asymmetric unit, and every allowed reflexion with its
// structure factor, as UTF-8 text with CR LF line ends.
#pragma once
#include <cstdint>
#include <string>

#include "QVFile.h"
#include "StdioFile.h"

class CCrystal;
class CPlotSettings;

class CZPListingFile : public CQVStdioFile<CZeltaFile> {
public:
    static constexpr std::int32_t kFileType = 17;

    CZPListingFile() : CQVStdioFile<CZeltaFile>(kFileType) {}

    bool CanOpen() const override { return false; }
    bool CanSave() const override { return true; }

    // A listing is never read: false, nothing done.
    bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) override;
    // Writes the report of the crystal into the open file, in the settings'
    // reflexion sort order (array order without settings). A file that is not
    // open reports CQVXFileNotOpen; a failed write or flush reports the file
    // error; either gives false, and a file that was written only in part is
    // abandoned, so the file it was to replace keeps its old contents. False
    // without a crystal, with nothing written.
    bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window,
                int flags) override;

    using CQVFile::Read;
    using CQVFile::Write;
    void Read() override {}
    // The banner (once per object), a line feed, the report, then a flush.
    void Write() override;
    // The report body.
    void WriteListing();

    // The phase of F = x + iy in degrees, in [0, 360), computed in single
    // precision; F = 0 gives 270.
    static float PhaseDegrees(float x, float y);

    bool bannerWritten = false;

protected:
    const CCrystal* crystal_ = nullptr;
    const CPlotSettings* settings_ = nullptr;
};
