// CZPCrystalFile reads the native crystal data file ("QVDF", and "QVD5" for
// the version-5 family) into a CCrystal: cell, space group and origin, the
// sites with their species and displacement parameters, the atom positions in
// the cell and the viewing orientation. The file is a 32-byte header, tagged
// chunks, a file map "FMAP" listing them, and an optional "CRCK" trailer.
//
// The readers treat every byte as untrusted: counts are bounded by the bytes
// of their chunk or record before anything is allocated, offsets and indices
// are checked before use, and the crystal handed to the caller is replaced
// only when the whole file was read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crystallography/Crystal.h"
#include "files/QVFile.h"

class CZPCrystalFile : public CZeltaFile {
public:
    // Magics and chunk tags as big-endian 32-bit values.
    static constexpr std::uint32_t Tag(const char (&t)[5]) { return ZPTag(t); }
    static constexpr std::uint32_t kMagicCrystal = ZPTag("QVDF");
    static constexpr std::uint32_t kMagicCrystal5 = ZPTag("QVD5");
    static constexpr std::uint32_t kMagicMolecule = ZPTag("QVMF");
    static constexpr std::uint32_t kMagicMolecule5 = ZPTag("QVM5");
    static constexpr std::uint32_t kTagFileMap = ZPTag("FMAP");

    // File type codes of the crystal files.
    static constexpr std::int32_t kTypeCrystal = 1;
    static constexpr std::int32_t kTypeMolecule = 2;
    static constexpr std::int32_t kTypeCrystal5 = 4;
    static constexpr std::int32_t kTypeMolecule5 = 5;
    static constexpr std::int32_t kTypeLegacyCrystal = 6;

    // The two bytes of CCrystal::status: the status byte (1 after a reset,
    // cleared once a file has been read) and the loaded flag (set when a
    // crystal data file has been read whole).
    static constexpr std::uint16_t kStatusByte = 0x00FF;
    static constexpr std::uint16_t kLoadedFlag = 0x0100;

    // Offset of the first chunk: everything before is the header.
    static constexpr std::uint64_t kDataStart = 32;

    CZPCrystalFile() : CZPCrystalFile(kTypeCrystal) {}
    explicit CZPCrystalFile(std::int32_t fileTypeCode);

    // Levels 0 to 8 are big-endian, level 9 little-endian.
    bool IsBigEndian() const override { return formatLevel < 9; }

    // Reads the open file into the crystal. The crystal is replaced only when
    // the whole file was read; a file error (CQVXFile and its family) closes
    // the file, is reported once and gives false. Errors of the program's own
    // data (CQVXZPFile) pass on to the caller. Raises CQVXFileNotOpen when the
    // file is not open. The other records are not used.
    bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) override;
    // The crystal files are never written: true, nothing written.
    bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window, int flags) override;

    using CQVFile::Read;
    using CQVFile::Write;
    // Reads the whole file into the crystal given to Import.
    void Read() override;
    void Write() override {}

    // Reads the header (once per object) and then the file map.
    void ReadHeader(std::uint32_t& magic, std::u16string& version);
    // Reads the map at the file-map offset into the ordered chunk list and
    // the chunk map, then returns to the map's offset.
    void ReadFileMap();

    // The probe of file detection: the file's first four bytes as a type code
    // (1 "QVDF", 2 "QVMF", 4 "QVD5", 5 "QVM5", else 0). True only for 1 and 4.
    // Never raises.
    static bool SniffCrystalFile(const std::u16string& path, std::int32_t& type);

    // The header's version text, normalised.
    std::u16string versionText;

protected:
    // One listed chunk: its tag, the offset of its tag and its payload length.
    struct MapEntry {
        std::uint32_t tag = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // The crystal being filled (not owned); set while Import runs.
    CCrystal* crystal_ = nullptr;

    // The end of the chunk or record being read: handlers never read past it.
    std::uint64_t blockEnd_ = 0;
    // Raises CQVXFileEOF unless `bytes` more bytes lie before blockEnd_.
    void Need(std::uint64_t bytes) const;
    std::uint64_t Remaining() const;

    // Handlers shared with the legacy reader.
    void ReadCell();
    // The group a symbol names (a null group when it names none), with the
    // cell read so far deciding the axes of R symbols.
    std::optional<CSpaceGroup> ParseSymbol(const std::u16string& symbol) const;
    // Reads three floats as the origin shift and adjusts them to the origin
    // choice of the symbol's group.
    void ReadOrigin(const std::optional<CSpaceGroup>& group);
    // The crystal's space group: the symbol's, else one built from the operators.
    void SetSpaceGroup(std::optional<CSpaceGroup>&& group, const std::u16string& symbol, const SymOpList& ops);
    // Each site's positions must lie inside the position list.
    void CheckPositions() const;
    // After the walk: a cell was read, there are sites and positions, and
    // they agree (CheckPositions).
    void CheckComplete() const;
    // A site's second index word: the index of its last position, first +
    // count - 1 (so first - 1 for a site without positions).
    static std::int32_t LastPositionWord(const CCrystal::SiteRec& site)
    {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(site.firstPosition) + site.positionCount - 1);
    }
    // Marks a site or position block as read; a second one is refused.
    void ClaimBlock(bool& seen) const;

    bool cellRead_ = false;
    bool sitesRead_ = false;
    bool positionsRead_ = false;

private:
    void ReadView();
    void ReadSymmetry();
    void ReadSites(bool layout7);
    void ReadAtoms();
    void ReadAtoms7();
    void ReadEllipsoids();

    std::vector<MapEntry> mapEntries_;
};
