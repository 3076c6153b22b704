// CZPTextListingFile: the base of the two text listings (the reflexion
// listing and cell report, type 17, and the zone-axis listing, type 18).
// A listing is a text file on a C stream, written with formatted output from
// the document's crystal and plot settings, and never read.
#pragma once
#include <cstdint>

#include "files/QVFile.h"
#include "framework-core/StdioFile.h"

class CCrystal;
class CPlotSettings;

class CZPTextListingFile : public CQVStdioFile<CZeltaFile> {
public:
    using CQVStdioFile<CZeltaFile>::CQVStdioFile;

    bool CanOpen() const override { return false; }
    bool CanSave() const override { return true; }

    // A listing is never read: false, nothing done.
    bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) override;
    // Keeps the crystal and the settings for Write and writes the listing into
    // the open file. A file that is not open reports CQVXFileNotOpen; a failed
    // write or flush reports the file error; either gives false, and a file
    // written only in part is abandoned, so the file it was to replace keeps
    // its old contents. False without a crystal, with nothing written.
    bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window, int flags) override;

    // A listing is never written over in place: cut short by a full disk or
    // a kill, it would destroy the old one. A folder that cannot take the
    // new file refuses the open.
    bool WritesInPlaceWhenFolderIsLocked() const override { return false; }

    using CQVFile::Read;
    using CQVFile::Write;
    void Read() override {}

protected:
    const CCrystal* crystal_ = nullptr;
    const CPlotSettings* settings_ = nullptr;
};
