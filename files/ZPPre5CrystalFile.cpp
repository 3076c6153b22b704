/*
 * Reads the older crystal layout, in which records follow one another, each with its length in
 * front, and no map lists them. The base class's Import calls Read, which checks the first record
 * and the version, then walks the records to the end of the file, sets blockEnd_ for each and
 * picks a handler by tag. Cell, symbol, origin and the final checks are shared with the base
 * class. Sites have to come before atoms, because the atom handler sizes its list from the site
 * counts.
 */
#include "files/ZPPre5CrystalFile.h"

#include <cstring>
#include <limits>
#include <utility>

#include "framework-core/FileExceptions.h"
#include "framework-core/Status.h"
#include "crystallography/SymOp.h"
#include "framework-core/Version.h"

namespace {

// The tag and the 68 bytes after it; the length word itself is not counted.
constexpr std::uint64_t kHeaderRecordLength = 72;
constexpr std::uint64_t kLegacySiteBytes = 33;
constexpr std::uint64_t kLegacyAtomRecordBytes = 29; // no trailing values

} // namespace

CZPPre5CrystalFile::CZPPre5CrystalFile() : CZPCrystalFile(kTypeLegacyCrystal) {}

void CZPPre5CrystalFile::Read()
{
    if (crystal_ == nullptr) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
    nativeOrder_ = !IsBigEndian();

    // The first record: its length (not checked), the tag, then 68 bytes to offset 76.
    Seek(0, begin);
    Read32();
    const std::uint32_t tag = Read32BE();
    typeCode = tag;
    ReadBytes(68, nullptr);
    if (tag == kMagicMolecule) QVThrow<CQVXFileNoMoleculeDiffract>(2, 0, __LINE__);
    if (tag != kMagicCrystal) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    ReadBytes(4, nullptr);
    // 4 + 4 + 68 + 4 = 80 bytes have gone by, so the version field is at offset 80 and the record
    // walk starts behind it.
    versionText = ReadVersionField(10);
    const std::uint32_t packed = version;
    NormalizeVersionString(versionText);
    headerRead = true;

    if (fileType == kTypeMolecule) QVThrow<CQVXFileNoMoleculeDiffract>(2, 0, __LINE__);
    if (fileType != kTypeLegacyCrystal) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, GetFilePath());
    if (packed < PackVersion(2, 0, 0, u'b', 11)) QVThrow<CQVXFileObsolete2>(2, 0, __LINE__);
    CStatus::SetText(1302, versionText, GetFileName());

    // Records to the end of the file. Each record's length is checked against
    // the file, its handler reads only inside it, and reading goes on at its
    // end whatever the handler read.
    const std::uint64_t length = GetLength();
    for (;;) {
        const std::uint64_t start = GetPosition();
        if (length - start < 4) break; // the end of the file at a record boundary
        const std::uint32_t recordLength = Read32();
        // The length counts the tag, so a record without payload has length 4.
        if (recordLength < 4) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
        if (recordLength > length - start - 4) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
        // A cell record at 90 with length 28 has its tag at 94 and its 24 bytes of payload from
        // 98, and ends at 90 + 4 + 28 = 122.
        const std::uint64_t end = start + 4 + recordLength;
        const std::uint32_t recordTag = Read32BE();
        blockEnd_ = end;
        if (recordTag == Tag("ATOM")) ReadLegacyAtoms();
        else if (recordTag == Tag("AUCR")) ReadLegacySites();
        else if (recordTag == Tag("SYMM")) ReadLegacySymmetry();
        else if (recordTag == Tag("VIEW")) ReadLegacyView();
        else if (recordTag == Tag("CELL")) ReadCell();
        else if (recordTag == Tag("NOTE")) SkipNote();
        else if (recordTag == Tag("POLY")) SkipPolyhedra();
        // Records with an unknown tag take no branch above and are passed over by this seek. Each
        // turn moves on by at least 8 bytes, so the loop ends.
        Seek(static_cast<std::int64_t>(end), begin);
    }
    blockEnd_ = 0;
    CheckComplete();
    crystal_->status = static_cast<std::uint16_t>(crystal_->status | kLoadedFlag);
}

// Of the nine matrix values, the second (i = 1) goes to U[3] and the fourth (i = 3) to U[1].
void CZPPre5CrystalFile::ReadLegacyView()
{
    Need(48);
    for (float& v : crystal_->viewDirection) v = ReadFloat();
    // Column by column: the transpose of the native order.
    for (int i = 0; i < 9; ++i) crystal_->U[(i % 3) * 3 + i / 3] = ReadFloat();
}

void CZPPre5CrystalFile::SkipNote()
{
    Need(4);
    const std::uint32_t count = Read32();
    // Read seeks past the note anyway; this check refuses a file whose note claims more bytes than
    // its record holds.
    Need(count);
    ReadBytes(count, nullptr);
}

void CZPPre5CrystalFile::ReadLegacySymmetry()
{
    Need(20 + 1);
    const std::u16string symbol = ReadNarrowField(20);
    Read8();
    std::optional<CSpaceGroup> group = ParseSymbol(symbol);
    ReadOrigin(group);
    Need(2);
    const unsigned count = Read16();
    // Operators are stored here as texts of 25 bytes, not as the 32-bit codes of the native chunk.
    Need(25ull * count);
    SymOpList ops(count);
    for (SymOpEntry& op : ops) {
        op.text = NormalizeOperatorText(ReadNarrowField(25));
        // A text without a code is refused only if the group has to be built
        // from the operators (SetSpaceGroup).
        SymOpCode code;
        if (TryParseOperatorCode(op.text, code)) op.code = code;
    }
    SetSpaceGroup(std::move(group), symbol, ops);
}

void CZPPre5CrystalFile::ReadLegacySites()
{
    // Sites after positions would leave positions no site owns.
    if (positionsRead_) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
    if (sitesRead_) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
    sitesRead_ = true;
    Need(2);
    const unsigned count = Read16();
    Need(count * kLegacySiteBytes);
    std::vector<CCrystal::SiteRec> sites = AllocSites(static_cast<std::int32_t>(count));

    std::int64_t total = 0;
    for (unsigned i = 0; i < count; ++i) {
        CCrystal::SiteRec& site = sites[i];
        // This layout has one species for a site, so it gets full occupancy and the other two
        // entries are blanked.
        site.species[0].type = CAtomType(Read16());
        site.species[0].asfIndex = 0;
        site.species[0].occupancy = 1.0f;
        for (int k = 1; k < 3; ++k) site.species[k] = CCrystal::SpeciesRec{}; // blank type, occupancy 0
        Read8();
        SetSiteLabel(site.label, ReadNarrowField(6).c_str());
        Read16();
        ReadBytes(3, nullptr);
        site.x = ReadFloat();
        site.y = ReadFloat();
        site.z = ReadFloat();
        Read16();
        Read16();
        // The count is a signed 16-bit number: 0xFFFF reads as -1 and is refused below.
        const auto atoms = static_cast<std::int16_t>(Read16());
        Read8();
        if (atoms < 0) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
        site.included = true;
        // The sum needs no overflow test: 65535 sites of 32767 atoms give 2147385345, which still
        // fits a signed 32-bit integer.
        site.firstPosition = static_cast<std::int32_t>(total);
        site.positionCount = atoms;
        site.fileWord = LastPositionWord(site);
        total += atoms;
    }
    crystal_->sites = std::move(sites);
}

void CZPPre5CrystalFile::ReadLegacyAtoms()
{
    if (positionsRead_) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
    positionsRead_ = true;
    CCrystal& c = *crystal_;
    Need(2);
    Read16();
    std::int64_t total = 0;
    for (const CCrystal::SiteRec& site : c.sites) total += site.positionCount;
    // Also reached when no site record came before this one, since the sum over no sites is 0.
    if (total == 0) QVThrow<CQVXFileImportNoAtoms>(2, 0, __LINE__);
    if (total > kMaxAtoms) QVThrow<CQVXFileTooManyAtoms>(2, 0, __LINE__);

    const std::size_t siteCount = c.sites.size();
    Need(2ull * siteCount);
    std::vector<std::uint32_t> records(siteCount);
    std::uint64_t recordTotal = 0;
    for (std::uint32_t& r : records) {
        r = Read16();
        recordTotal += r;
    }
    Need(recordTotal * kLegacyAtomRecordBytes);
    std::vector<CCrystal::PositionRec> positions = AllocPositions(static_cast<std::int32_t>(total));

    std::int64_t stored = 0;
    for (std::size_t i = 0; i < siteCount; ++i) {
        for (std::uint32_t j = 0; j < records[i]; ++j) {
            Need(kLegacyAtomRecordBytes);
            Read32();
            Read16();
            ReadBytes(2, nullptr);
            ReadBytes(6, nullptr);
            const unsigned extra = Read8();
            // The trailing values stand in front of a word and the coordinates, so all three are
            // checked together before the first of them is read.
            Need(2ull * extra + 2 + 12);
            ReadBytes(2ull * extra, nullptr);
            Read16();
            CCrystal::PositionRec p;
            p.x = ReadFloat();
            p.y = ReadFloat();
            p.z = ReadFloat();
            if (j < static_cast<std::uint32_t>(c.sites[i].positionCount)) {
                if (stored >= total) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
                positions[static_cast<std::size_t>(stored++)] = p;
            }
        }
    }
    // A site short of records is caught here, by the sum: atoms 4 and 2 with records 3 and 5 store
    // 3 + 2 = 5 of 6 positions.
    if (stored != total) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
    c.positions = std::move(positions);
}

void CZPPre5CrystalFile::SkipPolyhedra()
{
    Need(2);
    const unsigned count = Read16();
    for (unsigned i = 0; i < count; ++i) {
        Need(4 + 6);
        const std::uint32_t size = Read32();
        std::uint8_t faces[6];
        ReadBytes(6, faces);
        std::uint64_t vertices = 0;
        // The six counts are weighted by 3 to 8. Counts 0, 6, 0, 0, 0, 0 give 4 * 6 = 24 bytes,
        // and size must then be 24 + 6 = 30.
        for (int k = 0; k < 6; ++k) vertices += static_cast<std::uint64_t>(k + 3) * faces[k];
        // size < 6 is tested first, since the unsigned subtraction would wrap around.
        if (size < 6 || vertices != size - 6ull) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
        Need(vertices);
        ReadBytes(vertices, nullptr);
    }
}

bool CZPPre5CrystalFile::SniffPre5File(const std::u16string& path, std::int32_t& type)
{
    type = 0;
    // Just enough for the test below: the name starts at 11 and has 12 characters, 11 + 12 = 23.
    unsigned char head[23];
    std::size_t got = 0;
    try {
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
        got = file.Read(head, sizeof head);
        file.Close();
    } catch (const CQVXFile&) {
        return false;
    }
    if (got < 8) return false;
    auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(head[at]) << 24 | static_cast<std::uint32_t>(head[at + 1]) << 16 |
               static_cast<std::uint32_t>(head[at + 2]) << 8 | head[at + 3];
    };
    if (be32(0) != kHeaderRecordLength) return false;
    // This stands outside the try block, so the error reaches the caller: the probe answers false
    // for a file it cannot read but raises for a molecule file.
    if (be32(4) == kMagicMolecule) QVThrow<CQVXFileNoMoleculeDiffract>(2, 0, __LINE__);
    // The comparison runs only when all 23 bytes were read, so it never looks at unset ones.
    if (be32(4) == kMagicCrystal && got == sizeof head && std::memcmp(head + 11, "QUORVANDELIX", 12) == 0)
        type = kTypeLegacyCrystal;
    return type == kTypeLegacyCrystal;
}
