// CZPPre5CrystalFile reads the legacy crystal data file written before
// version 5 into the same crystal model as the native reader, sharing its
// import, cell handler and origin adjustment.
#pragma once
#include <cstdint>
#include <string>

#include "files/ZPCrystalFile.h"

// The legacy crystal data file: big-endian length-prefixed records to the end
// of the file, no map and no checksum.
class CZPPre5CrystalFile : public CZPCrystalFile {
public:
    // More positions are refused (20000 are accepted).
    static constexpr std::int64_t kMaxAtoms = 20000;

    CZPPre5CrystalFile();

    bool IsBigEndian() const override { return true; }
    using CQVFile::Read;
    void Read() override;

    // The probe of file detection: type 6 for a legacy crystal file (first
    // record of length 72 tagged "QVDF" with the creator "QUORVANDELIX"), else
    // 0. A legacy molecule file raises CQVXFileNoMoleculeDiffract; file system
    // errors are swallowed.
    static bool SniffPre5File(const std::u16string& path, std::int32_t& type);

private:
    void ReadLegacyView();
    void SkipNote();
    void ReadLegacySymmetry();
    void ReadLegacySites();
    void ReadLegacyAtoms();
    void SkipPolyhedra();
};
