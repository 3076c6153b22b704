/*
 * Fills a crystal record from a chunked binary file. Import points crystal_ at a local crystal and
 * calls Read, which takes in the header and the file map and then hands the listed chunks, in file
 * order, to their handlers. The walk sets blockEnd_ for each chunk, and the handlers measure their
 * reads against it through Need. File order matters: the atom and ellipsoid handlers use the site
 * list, and the symbol parser uses the cell angles if a cell has already been read. The caller's
 * crystal is assigned only after the final checks.
 */
#include "files/ZPCrystalFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "framework-core/FileExceptions.h"
#include "crystallography/CellCheck.h"
#include "crystallography/Intensities.h"
#include "crystallography/Recompute.h"
#include "framework-core/Status.h"
#include "crystallography/SymOp.h"
#include "framework-core/Utils.h"
#include "framework-core/Version.h"

namespace {

constexpr std::uint32_t kLogRed = 0xFFFF0000u;
constexpr float kOriginTolerance = 1.0f / 1024.0f;

// Smallest size of one record, used to bound a count by its block's bytes
// before anything is allocated.
constexpr std::uint64_t kSiteBytes = 30;        // "AUNI": no species, every fixed field
// 1 species count + 4 + 1 label length + 4 + 2 + 12 for the coordinates + 12 for three words + 1 =
// 37.
constexpr std::uint64_t kSiteBytes7 = 37;       // "AUN7": no species, empty label
constexpr std::uint64_t kAtomRecordBytes = 18;  // "ATOM": no trailing values
constexpr std::uint64_t kAtomRecordBytes7 = 29; // "ATO7": no trailing values
constexpr std::uint64_t kEllipsoidBytes = 32;   // "AUEL"

bool Small(const Vector3& v)
{
    return std::fabs(v[0]) < kOriginTolerance && std::fabs(v[1]) < kOriginTolerance && std::fabs(v[2]) < kOriginTolerance;
}

int NonZero(const Vector3& v)
{
    int n = 0;
    for (float c : v) n += std::fabs(c) >= kOriginTolerance ? 1 : 0;
    return n;
}

// A symmetric tensor stored as 11, 22, 33, 23, 13, 12 is positive definite
// when its three leading principal minors are (Sylvester's criterion); a
// not-a-number fails every comparison and is refused too.
bool PositiveDefinite(const float q[6])
{
    const double t11 = q[0], t22 = q[1], t33 = q[2], t23 = q[3], t13 = q[4], t12 = q[5];
    const double m1 = t11;
    const double m2 = t11 * t22 - t12 * t12;
    const double m3 = t11 * (t22 * t33 - t23 * t23) - t12 * (t12 * t33 - t23 * t13) + t13 * (t12 * t23 - t22 * t13);
    return m1 > 0.0 && m2 > 0.0 && m3 > 0.0;
}

// The lattice letter a symbol begins with; 'P' when it names none.
char16_t LatticeLetter(const std::u16string& symbol)
{
    // The first character that is not a space or tab decides: " r-3m" gives 'R', "Xa" gives 'P',
    // and a blank symbol falls through to 'P'.
    for (char16_t c : symbol) {
        if (c == u' ' || c == u'\t') continue;
        const char16_t up = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
        return std::u16string_view(u"PABCFIR").find(up) != std::u16string_view::npos ? up : u'P';
    }
    return u'P';
}

} // namespace

CZPCrystalFile::CZPCrystalFile(std::int32_t fileTypeCode) : CZeltaFile(fileTypeCode) { fileType = fileTypeCode; }

bool CZPCrystalFile::Import(CCrystal* crystal, CPlotSettings*, CWindowState*, int)
{
    if (!IsOpen() || crystal == nullptr) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);

    // Read into a fresh crystal: a damaged file leaves the caller's as it was.
    CCrystal fresh;
    crystal_ = &fresh;
    // These flags belong to one import. Left set from an earlier one, they would make ClaimBlock
    // refuse the first site block and let CheckComplete accept a missing cell.
    cellRead_ = sitesRead_ = positionsRead_ = false;
    try {
        CStatus status(1300u);
        Read();
        CalcReciprocalCell(fresh);
        ConvertUToBeta(fresh);
        // Clears the low byte and keeps the loaded flag that Read has just set: 0x0101 becomes
        // 0x0100.
        fresh.status = static_cast<std::uint16_t>(fresh.status & ~kStatusByte);
    } catch (CQVXFile& e) {
        crystal_ = nullptr;
        Abort();
        e.Report();
        return false;
    } catch (...) {
        crystal_ = nullptr;
        throw;
    }
    crystal_ = nullptr;
    *crystal = std::move(fresh);
    return true;
}

bool CZPCrystalFile::Export(const CCrystal*, const CPlotSettings*, const CWindowState*, int) { return true; }

// Called ahead of a read or an allocation, this turns a count that is too large into an error
// before it has any effect. Outside the walk blockEnd_ is 0 and a request above zero bytes raises,
// so the header and map readers do their own length checks.
void CZPCrystalFile::Need(std::uint64_t bytes) const
{
    if (bytes > Remaining()) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
}

std::uint64_t CZPCrystalFile::Remaining() const
{
    // A position at or past the end gives 0. Plain unsigned subtraction would wrap: position 104
    // with end 100 would look like a huge remainder.
    const std::uint64_t pos = GetPosition();
    return pos < blockEnd_ ? blockEnd_ - pos : 0;
}

void CZPCrystalFile::ClaimBlock(bool& seen) const
{
    // A second site or position block would be merged with the first and
    // leave counts and positions that no longer agree.
    if (seen) QVThrow<CQVXFileMapError>(2, 0, __LINE__);
    seen = true;
}

// ---------------------------------------------------------------- header and map

void CZPCrystalFile::ReadHeader(std::uint32_t& magic, std::u16string& version)
{
    // The fields lie at fixed offsets: magic 0, creator 4, platform 16, level 17, version text 18,
    // map offset 28. The first chunk may start at 32.
    Seek(0, begin);
    magic = Read32BE();
    typeCode = magic;
    if (magic == kMagicMolecule || magic == kMagicMolecule5) QVThrow<CQVXFileNoMoleculeDiffract>(2, 0, __LINE__);
    if (magic != kMagicCrystal && magic != kMagicCrystal5) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);

    char creator[12];
    ReadBytes(sizeof creator, creator);
    const std::uint8_t platform = Read8();
    const std::uint8_t level = Read8();
    // With a leading '(' only eleven letters of the name fit in the twelve bytes. The field has no
    // terminator, hence the comparison by length below.
    const bool fromMac = creator[0] == '(';
    if (std::memcmp(creator, "Quorvandelix", 12) != 0 && std::memcmp(creator, "(Quorvandeli", 12) != 0)
        QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);

    version = ReadVersionField(10);
    const std::uint32_t packed = this->version;
    NormalizeVersionString(version);

    if (fromMac) {
        writtenOnWindows = false;
        // The platform and level bytes are ignored for these files. The level is the top byte of
        // the packed version, so 0x07000000 gives level 7.
        formatLevel = static_cast<std::int32_t>(packed >> 24);
    } else {
        writtenOnWindows = platform == 'W';
        formatLevel = level;
    }
    if (!writtenOnWindows) {
        if (packed < PackVersion(5, 0, 0, u'b', 15)) QVThrow<CQVXFileObsolete5>(2, 0, __LINE__);
        if (packed > PackVersion(7, 0, 0, u'b', 0) && packed < PackVersion(7, 0, 0, u'b', 10))
            QVThrow<CQVXFileObsolete7>(2, 0, __LINE__);
    }
    if (formatLevel > 9) QVThrow<CQVXFileTooNew>(2, 0, __LINE__);
    // The byte order depends on formatLevel, so it is fixed here, before the first Read32. The
    // magic did not need it, as Read32BE has its own order.
    nativeOrder_ = !IsBigEndian();

    if (!VerifyChecksum()) QVThrow<CQVXFileCRCFailed>(2, 0, __LINE__);
    Seek(28, begin);
    fileMapOffset = Read32();
    dataStart = GetPosition();
    const std::uint64_t length = GetLength();
    if (fileMapOffset == 0 || fileMapOffset >= length || length <= dataStart) QVThrow<CQVXFileMapError>(2, 0, __LINE__);
    headerRead = true;
    if (chunkMap.empty()) ReadFileMap();
}

void CZPCrystalFile::ReadFileMap()
{
    if (fileMapOffset == 0) QVThrow<CQVXFileMapError>(2, 0, __LINE__);
    const std::uint64_t length = GetLength();
    Seek(static_cast<std::int64_t>(fileMapOffset), begin);
    Read32BE(); // the map's own tag
    const unsigned count = Read16();
    if (4ull * count > length - GetPosition()) QVThrow<CQVXFileEOF>(2, 0, __LINE__);

    // Offsets lie between the first chunk and the map, in file order, each
    // at least a tag's length after the one before: a walk along them always
    // moves forward and ends.
    std::vector<std::uint64_t> offsets(count);
    for (unsigned i = 0; i < count; ++i) {
        offsets[i] = Read32();
        if (offsets[i] < kDataStart || offsets[i] > fileMapOffset || (i > 0 && offsets[i] < offsets[i - 1] + 4))
            QVThrow<CQVXFileMapError>(2, 0, __LINE__);
    }
    mapEntries_.clear();
    mapEntries_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The map stores no lengths, so a chunk runs to the next listed offset, and the last one
        // to the map, or to the end of the file if it is the map itself. With offsets 32, 100 and
        // 200, the map at 200 and a file of 230 bytes, the payload lengths are 64, 96 and 26.
        std::uint64_t next;
        if (i + 1 < count) next = offsets[i + 1];
        else next = offsets[i] == fileMapOffset ? length : fileMapOffset;
        if (next < offsets[i] + 4) QVThrow<CQVXFileMapError>(2, 0, __LINE__);
        Seek(static_cast<std::int64_t>(offsets[i]), begin);
        MapEntry entry{Read32BE(), offsets[i], next - offsets[i] - 4};
        // The list keeps repeated tags, unlike chunkMap, so a second site block does reach its
        // handler and is refused there by ClaimBlock.
        mapEntries_.push_back(entry);
        chunkMap.emplace(entry.tag, ChunkRec{entry.offset, entry.length, {}}); // the first entry of a tag is kept
    }
    Seek(static_cast<std::int64_t>(fileMapOffset), begin);
}

// ---------------------------------------------------------------- the walk

void CZPCrystalFile::Read()
{
    if (crystal_ == nullptr) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
    std::uint32_t magic = typeCode;
    if (!headerRead) ReadHeader(magic, versionText);

    // Any other type code is replaced by the one the magic gives, with a red log line. Codes 1 and
    // 4 are left as they are, whichever crystal magic was read.
    if (fileType != kTypeCrystal && fileType != kTypeCrystal5) {
        LogResourceStringColor(1304, kLogRed);
        fileType = magic == kMagicCrystal5 ? kTypeCrystal5 : kTypeCrystal;
    }
    LogResourceString(writtenOnWindows ? 1303 : 1302, versionText, GetFileName());

    const std::pair<std::uint32_t, std::function<void()>> handlers[] = {
        {ZPTag("ATO7"), [this] { ReadAtoms7(); }},
        {ZPTag("ATOM"), [this] { ReadAtoms(); }},
        {ZPTag("AUEL"), [this] { ReadEllipsoids(); }},
        {ZPTag("AUN7"), [this] { ReadSites(true); }},
        {ZPTag("AUNI"), [this] { ReadSites(false); }},
        {ZPTag("CELL"), [this] { ReadCell(); }},
        {ZPTag("SYMM"), [this] { ReadSymmetry(); }},
        {ZPTag("VIEW"), [this] { ReadView(); }},
        {ZPTag("stop"), {}},
    };
    // Indexing also creates entries for tags the file does not list. They are never reached, as
    // the walk goes along mapEntries_ and only looks handlers up here.
    for (const auto& [tag, handler] : handlers) chunkMap[tag].handler = handler;

    // Walk the listed chunks in file order; each handler reads its payload
    // and never beyond it. Chunks without a handler are passed over.
    for (const MapEntry& entry : mapEntries_) {
        if (entry.tag == kTagFileMap) break;
        const auto it = chunkMap.find(entry.tag);
        if (it == chunkMap.end() || !it->second.handler) continue;
        Seek(static_cast<std::int64_t>(entry.offset + 4), begin);
        // The payload starts after the four tag bytes: a chunk at 100 with length 96 is read from
        // 104 and ends at 200. Since each chunk is sought afresh, a handler may leave trailing
        // bytes unread.
        blockEnd_ = entry.offset + 4 + entry.length;
        it->second.handler();
    }
    blockEnd_ = 0;
    CheckComplete();
    crystal_->status = static_cast<std::uint16_t>(crystal_->status | kLoadedFlag);
}

void CZPCrystalFile::CheckComplete() const
{
    // A file without a cell, or without atoms, describes no crystal: it has
    // lost its chunks or records, however well formed the rest is.
    if (!cellRead_) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
    // Runs before the test for empty lists, so sites that claim atoms without an atom chunk raise
    // the count error, not the no-atoms error.
    CheckPositions();
    if (crystal_->sites.empty() || crystal_->positions.empty()) QVThrow<CQVXFileImportNoAtoms>(2, 0, __LINE__);
}

void CZPCrystalFile::CheckPositions() const
{
    // Because firstPosition is a running sum, an equal total is enough to place each site's range
    // inside the list: counts 4, 8 and 2 start at 0, 4 and 12 and need exactly 14 positions.
    std::int64_t total = 0;
    for (const CCrystal::SiteRec& site : crystal_->sites) total += site.positionCount;
    if (total != static_cast<std::int64_t>(crystal_->positions.size())) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
}

// ---------------------------------------------------------------- chunk handlers

void CZPCrystalFile::ReadCell()
{
    Need(24);
    CCrystal& c = *crystal_;
    c.a = ReadFloat();
    c.b = ReadFloat();
    c.c = ReadFloat();
    c.alpha = ReadFloat();
    c.beta = ReadFloat();
    c.gamma = ReadFloat();
    // A cell the engine cannot work with is refused here rather than failing
    // later inside the engine.
    if (!IsCellUsable(c.a, c.b, c.c, c.alpha, c.beta, c.gamma)) QVThrow<CQVXFileBadCell>(2, 0, __LINE__);
    cellRead_ = true;
}

void CZPCrystalFile::ReadView()
{
    Need(48);
    for (float& v : crystal_->viewDirection) v = ReadFloat();
    for (float& v : crystal_->U) v = ReadFloat(); // row by row
}

std::optional<CSpaceGroup> CZPCrystalFile::ParseSymbol(const std::u16string& symbol) const
{
    const CCrystal& c = *crystal_;
    const float angles[3] = {c.alpha, c.beta, c.gamma};
    std::optional<CSpaceGroup> group(std::in_place);
    // Angles are passed only if a cell came earlier in the file; otherwise the parser gets a null
    // pointer. A failed parse empties the optional, which tells SetSpaceGroup to use the
    // operators.
    if (!group->Parse(symbol, 0, 0, c.a, c.b, c.c, cellRead_ ? angles : nullptr)) group.reset();
    return group;
}

void CZPCrystalFile::ReadOrigin(const std::optional<CSpaceGroup>& group)
{
    Need(12);
    Vector3 o;
    for (float& v : o) v = ReadFloat();
    float shift[3] = {0.0f, 0.0f, 0.0f};
    // The group's own shift is taken off when that leaves no more nonzero components than before.
    // Stored (1/4, 1/4, 0) with shift (1/4, 0, 0) becomes (0, 1/4, 0), one component against two.
    // Stored (1/2, 0, 0) with shift (1/4, 1/4, 1/4) would have three against one and stays as it
    // is.
    if (group && group->GetOriginShift(shift) && !Small(o)) {
        const Vector3 d = {o[0] - shift[0], o[1] - shift[1], o[2] - shift[2]};
        if (Small(d) || NonZero(d) <= NonZero(o)) o = d;
    }
    crystal_->originShift = o;
}

void CZPCrystalFile::SetSpaceGroup(std::optional<CSpaceGroup>&& group, const std::u16string& symbol, const SymOpList& ops)
{
    if (group) {
        crystal_->spaceGroup = std::move(*group);
        return;
    }
    try {
        crystal_->spaceGroup = CSpaceGroup(ops, LatticeLetter(symbol));
    } catch (const CQVXSymOpTerm&) {
        // Raised again as a file error so that Import closes the file, reports it and returns
        // false.
        QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
    }
}

void CZPCrystalFile::ReadSymmetry()
{
    Need(21 + 1);
    const std::u16string symbol = ReadNarrowField(21);
    Read8();
    std::optional<CSpaceGroup> group = ParseSymbol(symbol);
    ReadOrigin(group);
    Need(2);
    const unsigned count = Read16();
    Need(4ull * count);
    SymOpList ops(count);
    // The operator code is the low 24 bits. The top byte is dropped, so 0x12000345 and 0x00000345
    // give the same text.
    for (SymOpEntry& op : ops) op.text = FormatOperatorCode(static_cast<SymOpCode>(Read32() & 0xFFFFFFu));
    SetSpaceGroup(std::move(group), symbol, ops);
}

void CZPCrystalFile::ReadSites(bool layout7)
{
    ClaimBlock(sitesRead_);
    Need(layout7 ? 4 : 2);
    const std::uint32_t count = layout7 ? Read32() : Read16();
    // The constant is 64 bits wide, so the product cannot wrap for a 32-bit count. It is only a
    // lower bound: species and labels vary in length, which is why the parts of a record are
    // checked again below.
    Need(count * (layout7 ? kSiteBytes7 : kSiteBytes));
    std::vector<CCrystal::SiteRec> sites = AllocSites(static_cast<std::int32_t>(count));

    std::int64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        CCrystal::SiteRec& site = sites[i];
        Need(1);
        const unsigned species = Read8();
        Need(6ull * species);
        for (unsigned k = 0; k < species; ++k) {
            const std::uint16_t code = Read16();
            const float occupancy = ReadFloat();
            // At most three species are kept. Further ones are read and dropped so that the fields
            // after them stay in step: five species take 30 bytes, and two are lost.
            if (k < 3) {
                site.species[k].type = CAtomType(code);
                site.species[k].occupancy = occupancy;
            }
        }
        if (species == 0) {
            CStatus::SetText(1305, static_cast<long>(i));
            site.species[0].type = CAtomType(std::uint16_t{0});
            site.species[0].occupancy = 1.0f;
        }

        std::u16string label;
        if (layout7) {
            Need(4 + 1);
            Read32();
            const unsigned length = Read8();
            Need(length + 4ull);
            label = ReadNarrowField(length);
            Read32();
            Need(2);
            ReadBytes(2, nullptr);
        } else {
            Need(1 + 6 + 3);
            Read8();
            label = ReadNarrowField(6);
            ReadBytes(3, nullptr);
        }
        SetSiteLabel(site.label, label.c_str());

        Need(12);
        site.x = ReadFloat();
        site.y = ReadFloat();
        site.z = ReadFloat();
        std::uint32_t atoms;
        if (layout7) {
            Need(12 + 1);
            Read32();
            Read32();
            atoms = Read32();
        } else {
            Need(6 + 1);
            Read16();
            Read16();
            atoms = Read16();
        }
        Read8();

        site.included = true;
        // Taken before the site's own count is added. Sites with 4 and 8 atoms get first positions
        // 0 and 4, and fileWord 3 and 11.
        site.firstPosition = static_cast<std::int32_t>(total);
        total += atoms;
        // Tested before the cast of atoms: a total within the signed 32-bit range also bounds this
        // count and the next first position.
        if (total > std::numeric_limits<std::int32_t>::max()) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
        site.positionCount = static_cast<std::int32_t>(atoms);
        site.fileWord = LastPositionWord(site);
    }
    crystal_->sites = std::move(sites);
}

void CZPCrystalFile::ReadAtoms()
{
    ClaimBlock(positionsRead_);
    CCrystal& c = *crystal_;
    const std::size_t siteCount = c.sites.size();
    // One word, then a 16-bit record count for each site already read. An atom chunk ahead of the
    // site chunk finds no sites and ends at the test for a total below 1.
    Need(2 + 2ull * siteCount);
    Read16();
    std::vector<std::uint32_t> records(siteCount);
    std::uint64_t recordTotal = 0;
    for (std::uint32_t& r : records) {
        r = Read16();
        recordTotal += r;
    }
    Need(recordTotal * kAtomRecordBytes);

    std::int64_t total = 0;
    for (std::size_t i = 0; i < siteCount; ++i) {
        total += c.sites[i].positionCount;
        // A site with fewer records than atoms would keep positions at the origin.
        if (static_cast<std::uint32_t>(c.sites[i].positionCount) > records[i])
            QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
    }
    if (total < 1) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
    std::vector<CCrystal::PositionRec> positions = AllocPositions(static_cast<std::int32_t>(total));

    std::size_t next = 0;
    for (std::size_t i = 0; i < siteCount; ++i) {
        for (std::uint32_t j = 0; j < records[i]; ++j) {
            Need(kAtomRecordBytes);
            Read16();
            ReadBytes(2, nullptr);
            CCrystal::PositionRec p;
            p.x = ReadFloat();
            p.y = ReadFloat();
            p.z = ReadFloat();
            const unsigned extra = Read8();
            Read8();
            Need(2ull * extra);
            ReadBytes(2ull * extra, nullptr);
            // Surplus records are read but not stored: 6 records for a site of 4 atoms fill 4
            // positions. Since no site has fewer records than atoms, next ends at exactly total
            // and cannot run past the list.
            if (j < static_cast<std::uint32_t>(c.sites[i].positionCount)) positions[next++] = p;
        }
    }
    c.positions = std::move(positions);
}

void CZPCrystalFile::ReadAtoms7()
{
    ClaimBlock(positionsRead_);
    CCrystal& c = *crystal_;
    Need(20);
    const std::uint32_t records = Read32();
    const std::uint32_t count = Read32();
    ReadBytes(12, nullptr);
    Need(static_cast<std::uint64_t>(records) * kAtomRecordBytes7);
    // Every position needs a record of its own.
    if (count > records) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
    std::vector<CCrystal::PositionRec> positions = AllocPositions(static_cast<std::int32_t>(count));

    std::uint64_t stored = 0;
    std::int64_t previousSite = -1;
    std::uint64_t counter = 0;
    for (std::uint32_t r = 0; r < records; ++r) {
        Need(kAtomRecordBytes7);
        Read32();
        const std::uint32_t siteIndex = Read32();
        Read32();
        Read8();
        CCrystal::PositionRec p;
        p.x = ReadFloat();
        p.y = ReadFloat();
        p.z = ReadFloat();
        const std::uint32_t extra = Read32();
        Need(4ull * extra);
        ReadBytes(4ull * extra, nullptr);

        if (siteIndex >= c.sites.size()) QVThrow<CQVXFileInvalid>(2, 0, __LINE__);
        // counter numbers the records in a run of the same site. previousSite starts at -1, which
        // no index equals, so the first record opens a run even for site 0. A site of 2 atoms with
        // 3 records in a row stores two and drops the third.
        if (static_cast<std::int64_t>(siteIndex) != previousSite) {
            previousSite = siteIndex;
            counter = 0;
        }
        if (counter < static_cast<std::uint64_t>(c.sites[siteIndex].positionCount)) {
            // The site counts come from another chunk and may ask for more positions than were
            // allocated from the count in this one.
            if (stored >= count) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
            positions[stored++] = p;
        }
        ++counter;
    }
    if (stored != count) QVThrow<CQVXFileNumAtomsErr>(2, 0, __LINE__);
    c.positions = std::move(positions);
}

void CZPCrystalFile::ReadEllipsoids()
{
    CCrystal& c = *crystal_;
    Need(4);
    const std::uint32_t count = Read32();
    // The records carry no site index and are matched to the sites by order, so there must be one
    // for each site, and the site chunk has to come first.
    if (count != c.sites.size()) QVThrow<CQVXFileNumEllipsoidsErr>(2, 0, __LINE__);
    Need(static_cast<std::uint64_t>(count) * kEllipsoidBytes);

    bool refused = false;
    for (CCrystal::SiteRec& site : c.sites) {
        Read16();
        const std::uint16_t type = Read16();
        site.displacementType = type;
        site.B = ReadFloat();
        // Stored in the order 11, 22, 33, 23, 13, 12: each goes where its name says.
        float q[6];
        for (float& v : q) v = ReadFloat();
        // Type 2 fills the U fields and type 3 the b fields. For other types the six values are
        // read only to reach the next record.
        if (type == 2 || type == 3) {
            if (PositiveDefinite(q)) {
                float* t[6] = {&site.U11, &site.U22, &site.U33, &site.U23, &site.U13, &site.U12};
                if (type == 3) {
                    t[0] = &site.b11;
                    t[1] = &site.b22;
                    t[2] = &site.b33;
                    t[3] = &site.b23;
                    t[4] = &site.b13;
                    t[5] = &site.b12;
                }
                for (int k = 0; k < 6; ++k) *t[k] = q[k];
            } else {
                // The site stays without the tensor, and type 0 also keeps it from switching on
                // the displacement factors below.
                site.displacementType = 0;
                refused = true;
            }
        }
        if (site.displacementType >= 1 && site.displacementType <= 3) c.applyDisplacementFactors = true;
    }
    if (refused) {
        // One alert for the chunk, however many sites were refused. It is reported and not thrown,
        // so the import goes on.
        CQVXFileBadADP alert(2, 0, __LINE__);
        alert.Report();
    }
}

// ---------------------------------------------------------------- probe

bool CZPCrystalFile::SniffCrystalFile(const std::u16string& path, std::int32_t& type)
{
    type = 0;
    try {
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
        unsigned char b[4];
        if (file.Read(b, 4) == 4) {
            // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
            // not fit a signed int. The bytes Q V D F give 0x51564446.
            const std::uint32_t magic = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                                        static_cast<std::uint32_t>(b[2]) << 8 | b[3];
            if (magic == kMagicCrystal) type = kTypeCrystal;
            else if (magic == kMagicMolecule) type = kTypeMolecule;
            else if (magic == kMagicCrystal5) type = kTypeCrystal5;
            else if (magic == kMagicMolecule5) type = kTypeMolecule5;
        }
        file.Close();
    } catch (...) {
        // A probe never fails: what cannot be read is not a crystal file.
    }
    // Molecule files give false but keep their code in type, so a caller can tell them from
    // unknown files.
    return type == kTypeCrystal || type == kTypeCrystal5;
}
