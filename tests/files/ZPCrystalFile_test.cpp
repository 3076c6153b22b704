// The native crystal data file reader on hand-assembled byte fixtures and on
// the bundled sample crystals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CrystalFileBytes.h"
#include "CrystalFileImport.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/Report.h"
#include "crystallography/SymOp.h"
#include "framework-core/TextConvert.h"
#include "files/ZPCrystalFile.h"

using namespace fixture;

namespace {

// A crystal that no fixture holds: a failed read must leave it untouched.
CCrystal Marker()
{
    CCrystal c;
    c.a = 9.75f;
    c.sites = AllocSites(2);
    return c;
}

// Marker() does not set status, so 1 is what its crystal must already have from its construction.
// An import that succeeds sets kLoadedFlag instead.
bool IsMarker(const CCrystal& c) { return c.a == 9.75f && c.sites.size() == 2 && c.positions.empty() && c.status == 1; }

Outcome ImportPath(const std::filesystem::path& path)
{
    return ImportCrystalFile<CZPCrystalFile>(path, Marker(), IsMarker);
}

Outcome ImportBytes(const Bytes& bytes) { return ImportPath(WriteTemp(bytes, "native.qvdf")); }

// ---- chunk payloads, field by field

Bytes Cell(bool big, float a, float b, float c, float al, float be, float ga)
{
    return Out(big).f32s({a, b, c, al, be, ga}).b;
}

// The operator count sits at offset 34, behind 21 bytes of symbol, one zero byte and three floats
// of origin; the codes follow at 36, four bytes each. The caller must give exactly three origin
// values, since their number is neither stored nor checked here.
Bytes Symm(bool big, const std::string& symbol, std::initializer_list<float> origin,
           std::initializer_list<std::uint32_t> codes)
{
    Out o(big);
    o.fixed(symbol, 21).u8(0).f32s(origin).u16(static_cast<unsigned>(codes.size()));
    for (std::uint32_t c : codes) o.u32(c);
    return o.b;
}

// Serves both site layouts. atoms is only the number of positions the site claims; the position
// chunk is built separately, so a test can make the two disagree.
struct SiteSpec {
    std::string label;
    std::vector<std::pair<std::uint16_t, float>> species;
    float x, y, z;
    std::uint32_t atoms;
};

Bytes Auni(bool big, const std::vector<SiteSpec>& sites)
{
    Out o(big);
    o.u16(static_cast<unsigned>(sites.size()));
    for (const SiteSpec& s : sites) {
        o.u8(static_cast<unsigned>(s.species.size()));
        for (auto [code, occ] : s.species) o.u16(code).f32(occ);
        // A site takes 30 bytes plus six per species. The two 7s are not real indices:
        // ExpectRockSalt() wants last position 3 for Na1 and first position 4 for Cl1, which have
        // to be worked out from the atom counts.
        o.u8(0).fixed(s.label, 6).zeros(3).f32s({s.x, s.y, s.z}).u16(7).u16(7).u16(s.atoms).u8(0);
    }
    return o.b;
}

Bytes Aun7(bool big, const std::vector<SiteSpec>& sites)
{
    Out o(big);
    o.u32(static_cast<std::uint32_t>(sites.size()));
    for (const SiteSpec& s : sites) {
        o.u8(static_cast<unsigned>(s.species.size()));
        for (auto [code, occ] : s.species) o.u16(code).f32(occ);
        // In this layout the label carries its own length and has no padding. A site takes 37
        // bytes plus six per species plus the label, so 46 for Na1 with one element. 0xDEADBEEF is
        // filler that the reader has to step over.
        o.u32(0xDEADBEEF).u8(static_cast<unsigned>(s.label.size())).fixed(s.label, s.label.size()).u32(5);
        o.zeros(2).f32s({s.x, s.y, s.z}).u32(1).u32(2).u32(s.atoms).u8(0);
    }
    return o.b;
}

// Only Ato7() writes site. ATOM records carry no site index and belong to sites by their order and
// the per-site counts, so for Atom() the caller has to list them site by site.
struct Pos {
    std::uint32_t site;
    float x, y, z;
};

// "ATOM": per site the number of records, then the records (with `extra`
// trailing 16-bit values each).
Bytes Atom(bool big, const std::vector<std::uint16_t>& perSite, const std::vector<Pos>& records, unsigned extra = 0)
{
    Out o(big);
    o.u16(0);
    for (auto r : perSite) o.u16(r);
    for (const Pos& p : records) {
        o.u16(1).zeros(2).f32s({p.x, p.y, p.z}).u8(extra).u8(0);
        for (unsigned k = 0; k < extra; ++k) o.u16(k);
    }
    return o.b;
}

// The header gives both the number of stored records and count, the number of positions to expect.
// They are separate so that a test can have surplus records dropped or an error raised. The header
// is 20 bytes, a record 29 plus four per trailing value.
Bytes Ato7(bool big, std::uint32_t count, const std::vector<Pos>& records, unsigned extra = 0)
{
    Out o(big);
    o.u32(static_cast<std::uint32_t>(records.size())).u32(count).u32(0).u32(0).u32(0);
    for (const Pos& p : records) {
        o.u32(9).u32(p.site).u32(9).u8(9).f32s({p.x, p.y, p.z}).u32(extra);
        for (unsigned k = 0; k < extra; ++k) o.u32(k);
    }
    return o.b;
}

struct Adp {
    std::uint16_t type;
    float B;
    float q[6]; // stored order: 11, 22, 33, 23, 13, 12
};

// A given count replaces the real number of records in the header and leaves the records alone. A
// record takes 32 bytes: two 16-bit words, B and six floats.
Bytes Auel(bool big, const std::vector<Adp>& adps, std::optional<std::uint32_t> count = {})
{
    Out o(big);
    o.u32(count ? *count : static_cast<std::uint32_t>(adps.size()));
    for (const Adp& a : adps) {
        o.u16(0).u16(a.type).f32(a.B);
        for (float v : a.q) o.f32(v);
    }
    return o.b;
}

// An element code is the symbol's two ASCII letters, high byte first, so 0x4E61 is Na. A
// one-letter symbol leaves the low byte zero, as in 0x4F00 for O.
constexpr std::uint16_t kNa = 0x4E61, kCl = 0x436C, kO = 0x4F00;
// The bytes 00, 02, 04 stand for x, y, z and one more negates, so 0x010205 further down is
// -x,y,-z.
constexpr std::uint32_t kIdentity = 0x000204, kInversion = 0x010305;

// Rock salt as a version-7 file at the given level: 2 sites, 8 positions.
NativeFile RockSalt(int level, bool layout7 = true)
{
    NativeFile f;
    f.level = level;
    // Payloads must be in the byte order that the level implies, big-endian at 7 and 8 and
    // little-endian at 9, so level is set before big() is asked.
    const bool big = f.big();
    // Tests reach chunks by index: 0 is CELL, 2 is SYMM and 3 the sites. A change of order here
    // has to be followed there.
    f.chunks.push_back({"CELL", Cell(big, 5.6402f, 5.6402f, 5.6402f, 90, 90, 90)});
    // The first three floats are the view direction, the other nine the matrix U, numbered 1 to 9
    // so that a transposed read shows.
    f.chunks.push_back({"VIEW", Out(big).f32s({0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}).b});
    f.chunks.push_back({"SYMM", Symm(big, "F m -3 m", {0, 0, 0}, {kIdentity, kInversion})});
    const std::vector<SiteSpec> sites = {{"Na1", {{kNa, 1.0f}}, 0, 0, 0, 4}, {"Cl1", {{kCl, 1.0f}}, 0.5f, 0.5f, 0.5f, 4}};
    std::vector<Pos> pos;
    const float f4[4][3] = {{0, 0, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}};
    // Cl1 takes the four face-centring points moved by half a cell along each axis and wrapped at
    // 1. The second, (0, 0.5, 0.5), becomes (0.5, 0, 0), which ExpectRockSalt() looks for as
    // position 5.
    for (std::uint32_t s = 0; s < 2; ++s)
        for (const auto& t : f4)
            pos.push_back({s, std::fmod(t[0] + 0.5f * s, 1.0f), std::fmod(t[1] + 0.5f * s, 1.0f),
                           std::fmod(t[2] + 0.5f * s, 1.0f)});
    if (layout7) {
        f.chunks.push_back({"AUN7", Aun7(big, sites)});
        f.chunks.push_back({"ATO7", Ato7(big, 8, pos)});
    } else {
        f.chunks.push_back({"AUNI", Auni(big, sites)});
        f.chunks.push_back({"ATOM", Atom(big, {4, 4}, pos)});
    }
    return f;
}

// The pointer goes into f.chunks and must not be used once the vector has grown. Null means that
// no chunk has the tag.
Chunk* Find(NativeFile& f, const std::string& tag)
{
    for (Chunk& c : f.chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

void ExpectRockSalt(const CCrystal& c)
{
    EXPECT_FLOAT_EQ(c.a, 5.6402f);
    EXPECT_FLOAT_EQ(c.gamma, 90.0f);
    // SYMM lists only two operators, so 225 has to come from the symbol.
    EXPECT_EQ(c.spaceGroup.GetNumber(), 225);
    ASSERT_EQ(c.sites.size(), 2u);
    EXPECT_EQ(std::u16string(c.sites[1].label.text), u"Cl1");
    EXPECT_EQ(c.sites[1].species[0].type.Code(), kCl);
    EXPECT_EQ(c.sites[1].firstPosition, 4);
    EXPECT_EQ(c.sites[1].positionCount, 4);
    // The second index word: the site's last position.
    EXPECT_EQ(c.sites[0].fileWord, 3);
    EXPECT_EQ(c.sites[1].fileWord, 7);
    EXPECT_TRUE(c.sites[1].included);
    ASSERT_EQ(c.positions.size(), 8u);
    EXPECT_FLOAT_EQ(c.positions[5].y, 0.0f);
    EXPECT_FLOAT_EQ(c.positions[5].z, 0.0f);
    EXPECT_FLOAT_EQ(c.positions[5].x, 0.5f);
    EXPECT_EQ(c.status, CZPCrystalFile::kLoadedFlag);
    EXPECT_GT(c.volume, 179.0f); // the reciprocal cell and volume were computed
}

} // namespace

// ---------------------------------------------------------------- layouts and byte order

TEST(NativeCrystalFile, ReadsBothLayoutsInBothByteOrders)
{
    // Four files hold the same crystal: level 8 is big-endian and level 9 little-endian, each with
    // the 16-bit and the 32-bit chunk layout. One expectation function makes them agree.
    for (int level : {8, 9})
        for (bool layout7 : {false, true}) {
            SCOPED_TRACE("level " + std::to_string(level) + (layout7 ? " AUN7/ATO7" : " AUNI/ATOM"));
            const Outcome o = ImportBytes(RockSalt(level, layout7).Build());
            ASSERT_TRUE(o.ok) << Failure(o);
            ExpectRockSalt(o.crystal);
            EXPECT_FLOAT_EQ(o.crystal.viewDirection[2], 1.0f);
            EXPECT_FLOAT_EQ(o.crystal.U[1], 2.0f); // row by row
            EXPECT_FLOAT_EQ(o.crystal.U[3], 4.0f);
        }
}

TEST(NativeCrystalFile, ByteOrderFollowsTheLevel)
{
    // The little-endian bytes of a level-9 file labelled level 8: its map
    // offset reads byte-swapped and lands beyond the file.
    NativeFile f = RockSalt(9);
    // The level byte is changed after the build, so a trailer would no longer match and its
    // checksum error could hide the map error.
    f.trailer = false;
    Bytes bytes = f.Build();
    // An offset such as 0x00000200 now reads as 0x00020000, past the end of this small file.
    bytes[17] = 8;
    EXPECT_EQ(Failure(ImportBytes(bytes)), CQVXFileMapError::kCode);
}

TEST(NativeCrystalFile, ChecksumTrailer)
{
    NativeFile f = RockSalt(9);
    f.trailer = false;
    EXPECT_TRUE(ImportBytes(f.Build()).ok) << "no trailer";
    f.trailer = true;
    Bytes good = f.Build();
    EXPECT_TRUE(ImportBytes(good).ok) << "matching trailer";
    // Byte 20 lies in the 32-byte header, byte 40 behind it, and size - 9 is the last byte before
    // the 8-byte trailer, so the checksum has to cover the file right up to its trailer. A single
    // changed bit must be reported as a checksum failure, not as whatever the damaged content
    // leads to.
    for (std::size_t at : {std::size_t{20}, std::size_t{40}, good.size() - 9}) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        const Outcome o = ImportBytes(bad);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), CQVXFileCRCFailed::kCode) << "flipped byte at " << at;
    }
}

// ---------------------------------------------------------------- header

TEST(NativeCrystalFile, HeaderChecks)
{
    // Mac pre-releases are refused up to a limit that differs by major version: 5.0.0b1 and
    // 7.0.0b5 are refused, 5.0.0b15 and 7.0.0b10 are read. The same 5.0.0b1 from Windows is read.
    // Molecule files get an error of their own instead of the bad-header one, for both magics.
    struct Case {
        const char* what;
        std::string magic, creator;
        char platform;
        int level;
        std::string version;
        std::uint32_t expected; // 0: read
    } cases[] = {
        {"QVD5 magic", "QVD5", "Quorvandelix", 'W', 9, "5.1.2", 0},
        {"unknown magic", "QVXX", "Quorvandelix", 'W', 9, "7.0.3", CQVXFileBadHeader::kCode},
        {"molecule file", "QVMF", "Quorvandelix", 'W', 9, "7.0.3", CQVXFileNoMoleculeDiffract::kCode},
        {"molecule file 5", "QVM5", "Quorvandelix", 'W', 9, "7.0.3", CQVXFileNoMoleculeDiffract::kCode},
        {"wrong creator", "QVDF", "Quorvandelia", 'W', 9, "7.0.3", CQVXFileBadHeader::kCode},
        {"bad version", "QVDF", "Quorvandelix", 'W', 9, "seven", CQVXFileBadVersion::kCode},
        {"Windows 5.0.0b1", "QVDF", "Quorvandelix", 'W', 9, "5.0.0b1", 0},
        {"Mac 5.0.0b1", "QVDF", "Quorvandelix", 'M', 9, "5.0.0b1", CQVXFileObsolete5::kCode},
        {"Mac 5.0.0b15", "QVDF", "Quorvandelix", 'M', 9, "5.0.0b15", 0},
        {"Mac 7.0.0b5", "QVDF", "Quorvandelix", 'M', 9, "7.0.0b5", CQVXFileObsolete7::kCode},
        {"Mac 7.0.0b10", "QVDF", "Quorvandelix", 'M', 9, "7.0.0b10", 0},
        {"level 10", "QVDF", "Quorvandelix", 'W', 10, "7.0.3", CQVXFileTooNew::kCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Level 10 has no fixture of its own: the file is built as level 9 and only its level byte
        // is raised. That spoils the checksum, which is why the eight trailer bytes are cut off
        // below.
        NativeFile f = RockSalt(c.level == 10 ? 9 : c.level);
        f.magic = c.magic;
        f.creator = c.creator;
        f.platform = c.platform;
        f.version = c.version;
        Bytes bytes = f.Build();
        if (c.level == 10) {
            bytes[17] = 10;
            bytes.resize(bytes.size() - 8); // keep the trailer out of it
        }
        const Outcome o = ImportBytes(bytes);
        if (c.expected == 0) {
            EXPECT_TRUE(o.ok) << Failure(o);
        } else {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(Failure(o), c.expected);
        }
    }
}

TEST(NativeCrystalFile, MacCreatorTakesTheLevelFromTheVersion)
{
    // "(Quorvandeli": not written on Windows, level = major version 7, so big-endian.
    NativeFile f = RockSalt(7);
    f.creator = "(Quorvandeli";
    // 'x' is neither 'W' nor 'M', so writtenOnWindows has to come out false because of the creator
    // text.
    f.platform = 'x';
    f.level = 7;
    f.version = "7.0.3";
    CZPCrystalFile file;
    const auto path = WriteTemp(f.Build(), "mac.qvdf");
    ASSERT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeRead));
    std::uint32_t magic = 0;
    std::u16string version;
    file.ReadHeader(magic, version);
    EXPECT_FALSE(file.writtenOnWindows);
    EXPECT_EQ(file.formatLevel, 7);
    EXPECT_TRUE(file.IsBigEndian());
    EXPECT_EQ(version, u"7.0.3");
    EXPECT_TRUE(ImportBytes(f.Build()).ok);
}

TEST(NativeCrystalFile, VersionTexts)
{
    // The header's version field, as the reader keeps it: packed, and as
    // normalised text (blanks around it in the field are not part of it).
    struct Case {
        const char* field;
        // Major, minor and patch take a byte each. The lowest byte is 0xFF for a release, 0x80
        // plus the number after b, or 0xC0 plus the number after f: 5.0.0B15 gives 0x0500008F and
        // 5.1.0f2 gives 0x050100C2. An absent patch counts as 0, and a b without a number is
        // dropped, which leaves a release.
        std::uint32_t packed;
        const char16_t* normal;
    } cases[] = {
        {"1.2.3", 0x010203FF, u"1.2.3"},  {"1.2.3b4", 0x01020384, u"1.2.3b4"},   {"1.2b3", 0x01020083, u"1.2.0b3"},
        {"5.1", 0x050100FF, u"5.1.0"},    {"5.0.0B15", 0x0500008F, u"5.0.0b15"}, {"5.1.0f2", 0x050100C2, u"5.1.0f2"},
        {"1.2.3b", 0x010203FF, u"1.2.3"}, {" 7.0.3  ", 0x070003FF, u"7.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        NativeFile f = RockSalt(9);
        f.version = c.field;
        CZPCrystalFile file;
        ASSERT_TRUE(file.Open(Utf8ToUtf16(WriteTemp(f.Build(), "version.qvdf").string()), CFile::modeRead));
        std::uint32_t magic = 0;
        std::u16string version;
        file.ReadHeader(magic, version);
        EXPECT_EQ(file.version, c.packed);
        EXPECT_EQ(version, c.normal);
    }
    // Major and minor are both needed: 5.1 is accepted above, 7 alone is not, nor is a text that
    // starts with the point.
    for (const char* bad : {"", "7", "seven", ".5"}) {
        NativeFile f = RockSalt(9);
        f.version = bad;
        const Outcome o = ImportBytes(f.Build());
        EXPECT_FALSE(o.ok) << bad;
        EXPECT_EQ(Failure(o), CQVXFileBadVersion::kCode) << bad;
    }
}

// ---------------------------------------------------------------- the file map

TEST(NativeCrystalFile, MapOffsetsMustWalkForward)
{
    // Rewrites the map's offsets; the chunks stay where they are.
    auto withOffsets = [](NativeFile f, auto edit) {
        f.trailer = false;
        Bytes b = f.Build();
        Out at(f.big());
        // The header keeps the map's position in bytes 28 to 31. The map itself is a four-letter
        // tag, a 16-bit count and 32-bit offsets, hence map + 4 for the count and map + 6 for the
        // list below. All are put together by hand in the file's byte order.
        const std::uint32_t map = f.big() ? (std::uint32_t(b[28]) << 24 | b[29] << 16 | b[30] << 8 | b[31])
                                          : (std::uint32_t(b[31]) << 24 | b[30] << 16 | b[29] << 8 | b[28]);
        std::vector<std::uint32_t> offsets;
        const bool big = f.big();
        const unsigned n = big ? (b[map + 4] << 8 | b[map + 5]) : (b[map + 5] << 8 | b[map + 4]);
        for (unsigned i = 0; i < n; ++i) {
            const std::uint8_t* p = &b[map + 6 + 4 * i];
            offsets.push_back(big ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                  : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]));
        }
        edit(offsets, map);
        // Everything before the map is copied unchanged and the new map replaces the rest, so the
        // position in the header stays right however many offsets follow.
        Out o(big);
        o.b.assign(b.begin(), b.begin() + map);
        o.tag("FMAP").u16(static_cast<unsigned>(offsets.size()));
        for (auto off : offsets) o.u32(off);
        return o.b;
    };
    const NativeFile salt = RockSalt(9);
    // Offsets must start behind the header, rise by at least the four bytes of a tag and stay
    // before the map. A doubled entry makes a step of 0, o[0] + 2 a step of 2. The 1000 added
    // zeros are refused, not passed over as unused entries.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&, std::uint32_t)> edit;
        std::uint32_t expected;
    } cases[] = {
        {"a tag listed twice", [](auto& o, auto) { o.insert(o.begin() + 1, o[1]); }, CQVXFileMapError::kCode},
        {"an offset inside the header", [](auto& o, auto) { o[0] = 4; }, CQVXFileMapError::kCode},
        {"offsets out of order", [](auto& o, auto) { std::swap(o[1], o[2]); }, CQVXFileMapError::kCode},
        {"an offset beyond the map", [](auto& o, auto map) { o.back() = map + 8; }, CQVXFileMapError::kCode},
        {"offsets closer than a tag", [](auto& o, auto) { o[1] = o[0] + 2; }, CQVXFileMapError::kCode},
        {"zero offsets", [](auto& o, auto) { o.resize(o.size() + 1000, 0); }, CQVXFileMapError::kCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = ImportBytes(withOffsets(salt, c.edit));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), c.expected);
    }
    // A chunk the map leaves out is not read (the walk used to jump back to
    // offset 4 and loop); SYMM is the third chunk.
    const Outcome o = ImportBytes(withOffsets(salt, [](auto& off, auto) { off.erase(off.begin() + 2); }));
    ASSERT_TRUE(o.ok) << Failure(o);
    // Without SYMM the crystal ends up in space group 1, although the chunk's bytes still lie
    // between two listed chunks.
    EXPECT_EQ(o.crystal.spaceGroup.GetNumber(), 1);
}

TEST(NativeCrystalFile, MapOffsetInTheHeader)
{
    // 0 points back at the magic. 0xFFFFFFF0 lies so near the top of 32 bits that adding 16 to it
    // wraps round to 0, where a sum could pass for a position inside the file.
    for (std::uint32_t map : {0u, 0xFFFFFFF0u}) {
        Bytes b = RockSalt(9).Build();
        b.resize(b.size() - 8);
        Out at(false);
        at.u32(map);
        std::copy(at.b.begin(), at.b.end(), b.begin() + 28);
        EXPECT_EQ(Failure(ImportBytes(b)), CQVXFileMapError::kCode) << map;
    }
    // A file no longer than its header.
    Bytes header = RockSalt(9).Build();
    header.resize(32);
    EXPECT_FALSE(ImportBytes(header).ok);
}

TEST(NativeCrystalFile, ChunksInAnyOrderAndUnknownOnesSkipped)
{
    NativeFile f = RockSalt(9);
    // The space group must not depend on a cell already being known, and a 13-byte chunk with an
    // unknown tag must not disturb the chunks after it.
    std::swap(f.chunks[0], f.chunks[2]); // SYMM before CELL
    f.chunks.insert(f.chunks.begin() + 1, Chunk{"XTRA", Bytes(13, 0xAB)});
    const Outcome o = ImportBytes(f.Build());
    ASSERT_TRUE(o.ok) << Failure(o);
    ExpectRockSalt(o.crystal);
}

TEST(NativeCrystalFile, SecondSiteOrPositionChunkIsRefused)
{
    // A file may have one site chunk and one position chunk, whichever layout they use. The AUNI
    // and ATOM rounds put an old-layout chunk beside the new one, so comparing tags alone would
    // not catch them.
    for (const char* extra : {"AUN7", "AUNI", "ATO7", "ATOM"}) {
        SCOPED_TRACE(extra);
        NativeFile f = RockSalt(9);
        NativeFile old = RockSalt(9, false);
        const std::string tag = extra;
        const Chunk* source = Find(tag[3] == '7' ? f : old, tag);
        // Copied out first, since source may point into f.chunks, which push_back() can move.
        const Chunk copy = *source;
        f.chunks.push_back(copy);
        const Outcome o = ImportBytes(f.Build());
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), CQVXFileMapError::kCode);
    }
}

TEST(NativeCrystalFile, RepeatedCellIsReadAgain)
{
    NativeFile f = RockSalt(9);
    // Unlike the site and position chunks, CELL may come twice. The later one wins, so a is 4 and
    // not 5.6402.
    f.chunks.push_back({"CELL", Cell(false, 4, 4, 4, 90, 90, 90)});
    const Outcome o = ImportBytes(f.Build());
    ASSERT_TRUE(o.ok);
    EXPECT_FLOAT_EQ(o.crystal.a, 4.0f);
}

// ---------------------------------------------------------------- counts against bytes

TEST(NativeCrystalFile, CountsAreBoundedByTheirChunk)
{
    // Every count is checked against the bytes left in its chunk before
    // anything is allocated or read.
    const Chunk oneSite{"AUN7", Aun7(false, {{"O", {{kO, 1}}, 0, 0, 0, 1}})};
    const Chunk twoSites{"AUN7", Aun7(false, {{"O", {{kO, 1}}, 0, 0, 0, 0}, {"O", {{kO, 1}}, 0, 0, 0, 0}})};
    // Some counts only fail if the arithmetic is wide enough: 0x40000000 trailing values of four
    // bytes make 2^32, which is 0 in 32 bits. Others are plainly too large, such as 255 species of
    // six bytes with 60 bytes left. The ATO7 position count is held against the sites' atoms
    // instead, so it gives the atom-count error and not end of file. There, 12 + 29 zeros are the
    // rest of the header and one record.
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        std::uint32_t expected;
    } cases[] = {
        {"AUNI site count", {{"AUNI", Out(false).u16(65535).zeros(40).b}}, CQVXFileEOF::kCode},
        {"AUN7 site count", {{"AUN7", Out(false).u32(0xFFFFFFFF).zeros(40).b}}, CQVXFileEOF::kCode},
        {"species count", {{"AUN7", Out(false).u32(1).u8(255).zeros(60).b}}, CQVXFileEOF::kCode},
        {"label length", {{"AUN7", Out(false).u32(1).u8(0).u32(0).u8(200).zeros(36).b}}, CQVXFileEOF::kCode},
        {"operator count",
         {{"SYMM", Out(false).fixed("P 1", 21).u8(0).f32s({0, 0, 0}).u16(65535).u32(kIdentity).b}},
         CQVXFileEOF::kCode},
        {"ATOM record counts", {oneSite, {"ATOM", Out(false).u16(0).u16(65535).zeros(40).b}}, CQVXFileEOF::kCode},
        {"ATOM trailing values",
         {oneSite, {"ATOM", Out(false).u16(0).u16(1).u16(0).zeros(2).f32s({0, 0, 0}).u8(200).u8(0).b}},
         CQVXFileEOF::kCode},
        {"ATO7 record count", {oneSite, {"ATO7", Out(false).u32(0x7FFFFFFF).u32(1).zeros(12 + 29).b}}, CQVXFileEOF::kCode},
        {"ATO7 position count",
         {oneSite, {"ATO7", Out(false).u32(1).u32(0x7FFFFFFF).zeros(12 + 29).b}},
         CQVXFileNumAtomsErr::kCode},
        {"ATO7 trailing values",
         {oneSite,
          {"ATO7", Out(false).u32(1).u32(1).zeros(12).u32(0).u32(0).u32(0).u8(0).f32s({0, 0, 0}).u32(0x40000000).b}},
         CQVXFileEOF::kCode},
        {"AUEL count", {twoSites, {"AUEL", Out(false).u32(2).zeros(8).b}}, CQVXFileEOF::kCode},
        {"CELL too short", {{"CELL", Out(false).f32s({5, 5, 5}).b}}, CQVXFileEOF::kCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The payloads above are little-endian, which a default NativeFile has to match. A valid
        // CELL goes first, so that the damaged chunk is what causes the error.
        NativeFile f;
        f.chunks.push_back({"CELL", Cell(false, 5, 5, 5, 90, 90, 90)});
        f.chunks.insert(f.chunks.end(), c.chunks.begin(), c.chunks.end());
        const Outcome o = ImportBytes(f.Build());
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), c.expected);
    }
}

TEST(NativeCrystalFile, AtomRecordsAgainstSiteCounts)
{
    const std::vector<SiteSpec> one = {{"O1", {{kO, 1.0f}}, 0.1f, 0.2f, 0.3f, 2}};
    const std::vector<SiteSpec> two = {{"O1", {{kO, 1.0f}}, 0.1f, 0.2f, 0.3f, 2}, {"O2", {{kO, 1.0f}}, 0, 0, 0, 1}};
    // Records beyond a site's own count are dropped, but count must equal both the sites' total
    // and the positions stored. With two atoms for site 0 and one for site 1, records for 0, 0, 0,
    // 1 keep x 0.1, 0.2 and 0.7. Records for 0, 1, 0, 0 are refused, although there too site 0 has
    // just one too many: dropping does not extend to a site taken up again after another.
    struct Case {
        const char* what;
        std::vector<SiteSpec> sites;
        bool layout7;
        Bytes atoms;
        std::uint32_t expected; // 0: read
        std::vector<float> xs;  // the x of each stored position
    } cases[] = {
        {"ATOM with extra records dropped",
         one,
         false,
         Atom(false, {3}, {{0, 0.1f, 0, 0}, {0, 0.2f, 0, 0}, {0, 0.3f, 0, 0}}, 2),
         0,
         {0.1f, 0.2f}},
        {"ATOM with fewer records than atoms", one, false, Atom(false, {1}, {{0, 0.1f, 0, 0}}), CQVXFileNumAtomsErr::kCode, {}},
        {"ATOM without atoms", {{"O1", {{kO, 1.0f}}, 0, 0, 0, 0}}, false, Atom(false, {0}, {}), CQVXFileNumAtomsErr::kCode, {}},
        {"ATO7 in site order",
         two,
         true,
         Ato7(false, 3, {{0, 0.1f, 0, 0}, {0, 0.2f, 0, 0}, {1, 0.7f, 0, 0}}, 1),
         0,
         {0.1f, 0.2f, 0.7f}},
        {"ATO7 drops records past a site's count",
         two,
         true,
         Ato7(false, 3, {{0, 0.1f, 0, 0}, {0, 0.2f, 0, 0}, {0, 0.9f, 0, 0}, {1, 0.7f, 0, 0}}),
         0,
         {0.1f, 0.2f, 0.7f}},
        {"ATO7 site index outside the table", two, true, Ato7(false, 1, {{2, 0.1f, 0, 0}}), CQVXFileInvalid::kCode, {}},
        {"ATO7 stores more than its count",
         two,
         true,
         Ato7(false, 2, {{0, 0.1f, 0, 0}, {0, 0.2f, 0, 0}, {1, 0.7f, 0, 0}}),
         CQVXFileNumAtomsErr::kCode,
         {}},
        {"ATO7 a site revisited past the count",
         two,
         true,
         Ato7(false, 3, {{0, 0.1f, 0, 0}, {1, 0.7f, 0, 0}, {0, 0.2f, 0, 0}, {0, 0.3f, 0, 0}}),
         CQVXFileNumAtomsErr::kCode,
         {}},
        {"ATO7 stores fewer than its count",
         two,
         true,
         Ato7(false, 3, {{0, 0.1f, 0, 0}, {1, 0.7f, 0, 0}}),
         CQVXFileNumAtomsErr::kCode,
         {}},
        {"ATO7 count short of the sites' atoms",
         two,
         true,
         Ato7(false, 2, {{0, 0.1f, 0, 0}, {0, 0.2f, 0, 0}}),
         CQVXFileNumAtomsErr::kCode,
         {}},
        {"sites without a position chunk", two, true, {}, CQVXFileNumAtomsErr::kCode, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeFile f;
        f.chunks.push_back({"CELL", Cell(false, 5, 6, 7, 90, 100, 90)});
        f.chunks.push_back({c.layout7 ? "AUN7" : "AUNI", c.layout7 ? Aun7(false, c.sites) : Auni(false, c.sites)});
        // An empty payload means no position chunk at all. That differs from Atom(false, {0}, {}),
        // whose four bytes say that the one site has no records.
        if (!c.atoms.empty()) f.chunks.push_back({c.layout7 ? "ATO7" : "ATOM", c.atoms});
        const Outcome o = ImportBytes(f.Build());
        if (c.expected) {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(Failure(o), c.expected);
            continue;
        }
        ASSERT_TRUE(o.ok) << Failure(o);
        ASSERT_EQ(o.crystal.positions.size(), c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i) EXPECT_FLOAT_EQ(o.crystal.positions[i].x, c.xs[i]);
    }
}

// ---------------------------------------------------------------- sites

TEST(NativeCrystalFile, SiteSpeciesAndLabels)
{
    // Labels lose every blank, inside as well as around the text, and are cut to six characters,
    // so Oxygen12 becomes Oxygen. The bytes of a species that is not kept must still be read past,
    // or the label and coordinates behind it would come out wrong.
    NativeFile f;
    f.chunks.push_back({"CELL", Cell(false, 5, 5, 5, 90, 90, 90)});
    f.chunks.push_back(
        {"AUN7",
         Aun7(false,
              {{"  Fe 12 ", {{0x4665, 0.5f}, {0x4E69, 0.25f}, {0x436F, 0.125f}, {kO, 0.125f}}, 0.25f, 0.5f, 0.75f, 1},
               {"Oxygen12", {}, 0, 0, 0, 1}})});
    f.chunks.push_back({"ATO7", Ato7(false, 2, {{0, 0.25f, 0.5f, 0.75f}, {1, 0, 0, 0}})});
    const Outcome o = ImportBytes(f.Build());
    ASSERT_TRUE(o.ok) << Failure(o);
    const CCrystal::SiteRec& fe = o.crystal.sites[0];
    EXPECT_EQ(std::u16string(fe.label.text), u"Fe12");
    EXPECT_EQ(fe.species[0].type.Code(), 0x4665);
    EXPECT_EQ(fe.species[2].type.Code(), 0x436F); // the fourth species was skipped, not stored
    EXPECT_FLOAT_EQ(fe.species[2].occupancy, 0.125f);
    EXPECT_FLOAT_EQ(fe.z, 0.75f);
    const CCrystal::SiteRec& o2 = o.crystal.sites[1];
    EXPECT_EQ(std::u16string(o2.label.text), u"Oxygen");
    EXPECT_EQ(o2.species[0].type.Code(), 0); // no species: type 0 with occupancy 1
    EXPECT_FLOAT_EQ(o2.species[0].occupancy, 1.0f);
    EXPECT_EQ(o2.firstPosition, 1);

    // The older layout's six-byte label field.
    NativeFile g = RockSalt(8, false);
    // Level 8 is big-endian, hence true. Both sites keep four atoms because the ATOM chunk from
    // RockSalt() stays in place with its eight records.
    g.chunks[3].payload = Auni(true, {{"Na 1 ", {{kNa, 1.0f}}, 0, 0, 0, 4}, {"Cl1", {{kCl, 1.0f}}, 0.5f, 0.5f, 0.5f, 4}});
    const Outcome p = ImportBytes(g.Build());
    ASSERT_TRUE(p.ok) << Failure(p);
    EXPECT_EQ(std::u16string(p.crystal.sites[0].label.text), u"Na1");
}

TEST(NativeCrystalFile, CellOutsideAnyCrystalIsRefused)
{
    // Lengths the engine cannot invert, angles of no cell, and not-a-numbers
    // are refused as an invalid cell; the edges of the length range are read.
    struct Case {
        float cell[6];
        bool read;
    } cases[] = {
        {{0, 5, 5, 90, 90, 90}, false},
        {{5, -1, 5, 90, 90, 90}, false},
        {{5, 5, 5, 0, 90, 90}, false},
        {{5, 5, 5, 90, 180, 90}, false},
        {{5, 5, 5, 120, 120, 120}, false},
        {{NAN, 5, 5, 90, 90, 90}, false},
        {{5e6f, 5, 5, 90, 90, 90}, false},
        {{5, 1e-10f, 5, 90, 90, 90}, false},
        {{5, 5, 3e38f, 90, 90, 90}, false},
        {{5, 5, INFINITY, 90, 90, 90}, false},
        {{5, 5, 5, 90, 90, NAN}, false},
        {{5, 5, 5, 90, 90, 0.01f}, false},
        {{1e-4f, 5, 5, 90, 90, 90}, true},
        {{5, 5, 1e6f, 90, 90, 90}, true},
        {{5, 5, 5, 119.5f, 119.5f, 119.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell[0] << " " << c.cell[1] << " " << c.cell[2] << " " << c.cell[3] << " "
                                        << c.cell[4] << " " << c.cell[5]);
        NativeFile f = RockSalt(9);
        f.chunks[0].payload = Cell(false, c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
        const Outcome o = ImportBytes(f.Build());
        EXPECT_EQ(o.ok, c.read);
        if (!c.read) {
            EXPECT_EQ(Failure(o), CQVXFileBadCell::kCode);
        }
    }
}

TEST(NativeCrystalFile, FileWithoutCellOrAtomsIsRefused)
{
    auto without = [](std::initializer_list<const char*> tags) {
        NativeFile f = RockSalt(9);
        for (const char* tag : tags) std::erase_if(f.chunks, [&](const Chunk& c) { return c.tag == tag; });
        return f;
    };
    const Chunk emptySite{"AUN7", Aun7(false, {{"O", {{kO, 1}}, 0, 0, 0, 0}})};
    // These files agree with themselves, since no atoms are claimed and none stored, so no count
    // check fails and the import has to notice that the crystal is empty. Taking away ATO7 alone
    // leaves sites that claim eight atoms, which is a count error instead.
    NativeFile noPositions = without({"AUN7", "ATO7"});
    noPositions.chunks.push_back(emptySite);
    noPositions.chunks.push_back({"ATO7", Ato7(false, 0, {})});
    NativeFile noSites = without({"AUN7", "ATO7"});
    noSites.chunks.push_back({"AUN7", Aun7(false, {})});
    noSites.chunks.push_back({"ATO7", Ato7(false, 0, {})});
    const struct {
        const char* what;
        NativeFile file;
        std::uint32_t expected;
    } cases[] = {
        {"no cell chunk", without({"CELL"}), CQVXFileInvalid::kCode},
        {"no site or position chunks", without({"AUN7", "ATO7"}), CQVXFileImportNoAtoms::kCode},
        {"a site without atoms and no positions", noPositions, CQVXFileImportNoAtoms::kCode},
        {"no sites and no positions", noSites, CQVXFileImportNoAtoms::kCode},
        {"sites but no position chunk", without({"ATO7"}), CQVXFileNumAtomsErr::kCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = ImportBytes(c.file.Build());
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), c.expected);
    }
}

TEST(NativeCrystalFile, SecondIndexWordOfASiteWithoutPositions)
{
    // An empty site between two others: its word is first - 1.
    NativeFile f = RockSalt(9, false);
    // X claims no atoms and so uses up no positions: it starts at 4, like the site after it, and
    // its last position comes out as 4 - 1 = 3.
    f.chunks[3].payload = Auni(false, {{"Na1", {{kNa, 1.0f}}, 0, 0, 0, 4},
                                       {"X", {{kO, 1.0f}}, 0.1f, 0.1f, 0.1f, 0},
                                       {"Cl1", {{kCl, 1.0f}}, 0.5f, 0.5f, 0.5f, 4}});
    const Chunk* atoms = Find(f, "ATOM");
    ASSERT_NE(atoms, nullptr);
    // Per site the record counts 4, 0, 4: rewrite the count block, keep the records.
    Bytes payload = atoms->payload;
    const Bytes counts = Out(false).u16(0).u16(4).u16(0).u16(4).b;
    // The old block is three 16-bit words, a leading 0 and one count for each of two sites. The
    // new one has four words, so it is exchanged by erasing and inserting, not overwritten in
    // place.
    payload.erase(payload.begin(), payload.begin() + 6);
    payload.insert(payload.begin(), counts.begin(), counts.end());
    Find(f, "ATOM")->payload = payload;
    const Outcome o = ImportBytes(f.Build());
    ASSERT_TRUE(o.ok) << Failure(o);
    ASSERT_EQ(o.crystal.sites.size(), 3u);
    EXPECT_EQ(o.crystal.sites[0].fileWord, 3);
    EXPECT_EQ(o.crystal.sites[1].firstPosition, 4);
    EXPECT_EQ(o.crystal.sites[1].fileWord, 3);
    EXPECT_EQ(o.crystal.sites[2].firstPosition, 4);
    EXPECT_EQ(o.crystal.sites[2].fileWord, 7);
}

// ---------------------------------------------------------------- symmetry

TEST(NativeCrystalFile, OriginIsAdjustedToTheOriginChoice)
{
    // F d -3 m has the origin-choice shift (-1/8, -1/8, -1/8).
    struct Case {
        const char* symbol;
        // With s = -1/8, o - s adds 1/8 to each component. It replaces o unless it has more
        // non-zero components: (0.25, 0, 0) would become (0.375, 0.125, 0.125), three against one,
        // and is kept as it is, while (-0.125, -0.125, 0.5) becomes (0, 0, 0.625), one against
        // three. On a tie o - s is taken.
        Vector3 origin, expected;
    } cases[] = {
        {"F d -3 m [2]", {0, 0, 0}, {0, 0, 0}},
        {"F d -3 m [2]", {-0.125f, -0.125f, -0.125f}, {0, 0, 0}},
        {"F d -3 m", {0.25f, 0, 0}, {0.25f, 0, 0}},                    // o - s has more non-zero components
        {"F d -3 m", {-0.125f, -0.125f, 0.5f}, {0, 0, 0.625f}},        // fewer: o - s
        {"F d -3 m", {0.125f, 0.125f, 0.125f}, {0.25f, 0.25f, 0.25f}}, // as many: o - s
        {"P 21/c", {0.25f, 0, 0}, {0.25f, 0, 0}},                      // no origin choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        NativeFile f = RockSalt(9);
        f.chunks[2].payload = Symm(false, c.symbol, {c.origin[0], c.origin[1], c.origin[2]}, {kIdentity});
        const Outcome o = ImportBytes(f.Build());
        ASSERT_TRUE(o.ok) << Failure(o);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(o.crystal.originShift[i], c.expected[i], 1e-6) << i;
    }
}

TEST(NativeCrystalFile, UnknownSymbolTakesTheOperators)
{
    NativeFile f = RockSalt(9);
    // P 1 2 1 by its operators: x,y,z and -x,y,-z.
    f.chunks[2].payload = Symm(false, "Q 99", {0, 0, 0}, {kIdentity, 0x010205});
    const Outcome o = ImportBytes(f.Build());
    ASSERT_TRUE(o.ok) << Failure(o);
    const SymOpList ops = o.crystal.spaceGroup.GetOperators();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ParseOperatorCode(ops[1]), 0x010205u);
}

TEST(NativeCrystalFile, RhombohedralSymbolFollowsTheCell)
{
    for (bool hexagonal : {true, false}) {
        NativeFile f = RockSalt(9);
        // One symbol covers two settings. Angles of 90, 90, 120 mean hexagonal axes, where the
        // lattice is R-centred; three equal edges with equal angles mean rhombohedral axes and a
        // primitive lattice. The number is 167 either way. The rock-salt sites stay in the file,
        // and the import accepts them although they do not fit this group.
        f.chunks[0].payload = hexagonal ? Cell(false, 4.76f, 4.76f, 12.99f, 90, 90, 120)
                                        : Cell(false, 5.13f, 5.13f, 5.13f, 55.3f, 55.3f, 55.3f);
        f.chunks[2].payload = Symm(false, "R -3 c", {0, 0, 0}, {kIdentity});
        const Outcome o = ImportBytes(f.Build());
        ASSERT_TRUE(o.ok) << Failure(o);
        EXPECT_EQ(o.crystal.spaceGroup.GetNumber(), 167);
        EXPECT_EQ(o.crystal.spaceGroup.GetCentringType(), hexagonal ? u'R' : u'P');
    }
}

// ---------------------------------------------------------------- displacement parameters

TEST(NativeCrystalFile, DisplacementParameters)
{
    // A bad tensor does not fail the import: the site falls back to type 0, keeps its B, and an
    // alert is reported. The indefinite row passes a check of its diagonal (1, 1, 1) and
    // determinant (5), but its leading 2 by 2 minor is 1 - 4 = -3, so the test for definiteness
    // has to look further.
    struct Case {
        const char* what;
        Adp adp;
        std::int32_t type; // after the import (U becomes beta)
        bool reported;     // the bad-parameter alert
    } cases[] = {
        {"none", {0, 0.5f, {0, 0, 0, 0, 0, 0}}, 0, false},
        {"isotropic", {1, 0.75f, {0, 0, 0, 0, 0, 0}}, 1, false},
        {"U by name", {2, 0.5f, {0.01f, 0.02f, 0.03f, 0.004f, 0.005f, 0.006f}}, 3, false},
        {"beta by name", {3, 0.5f, {0.01f, 0.02f, 0.03f, 0.004f, 0.005f, 0.006f}}, 3, false},
        // Positive diagonal and determinant (eigenvalues 5, -1, -1) but not definite.
        {"indefinite", {2, 0.5f, {1, 1, 1, 2, 2, 2}}, 0, true},
        {"negative diagonal", {3, 0.5f, {-1, 1, 1, 0, 0, 0}}, 0, true},
        {"not a number", {2, 0.5f, {NAN, 1, 1, 0, 0, 0}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeFile f;
        f.chunks.push_back({"CELL", Cell(false, 4, 5, 6, 90, 90, 90)});
        f.chunks.push_back({"AUN7", Aun7(false, {{"O1", {{kO, 1.0f}}, 0, 0, 0, 1}})});
        f.chunks.push_back({"ATO7", Ato7(false, 1, {{0, 0, 0, 0}})});
        f.chunks.push_back({"AUEL", Auel(false, {c.adp})});
        const Outcome o = ImportBytes(f.Build());
        ASSERT_TRUE(o.ok) << Failure(o);
        // back() needs a non-empty list, hence the check in front of it.
        EXPECT_EQ(!o.reported.empty() && o.reported.back() == CQVXFileBadADP::kCode, c.reported);
        const CCrystal::SiteRec& s = o.crystal.sites[0];
        EXPECT_EQ(s.displacementType, c.type);
        EXPECT_FLOAT_EQ(s.B, c.adp.B);
        // With a single site the crystal-wide switch must follow that site's final type, so a
        // rejected tensor leaves it off.
        EXPECT_EQ(o.crystal.applyDisplacementFactors, c.type != 0);
        if (c.adp.type == 2 && c.type == 3) {
            EXPECT_FLOAT_EQ(s.U11, 0.01f);
            EXPECT_FLOAT_EQ(s.U23, 0.004f); // stored fourth
            EXPECT_FLOAT_EQ(s.U13, 0.005f);
            EXPECT_FLOAT_EQ(s.U12, 0.006f); // stored sixth
            // beta_ij is proportional to a*_i a*_j U_ij (a* = 1/4, b* = 1/5,
            // c* = 1/6 here): U12 and U23 must not have changed places.
            EXPECT_NEAR(s.b12 / s.b23, (0.006 / (4 * 5)) / (0.004 / (5 * 6)), 1e-4);
        }
        if (c.adp.type == 3 && c.type == 3) {
            EXPECT_FLOAT_EQ(s.b23, 0.004f);
            EXPECT_FLOAT_EQ(s.b12, 0.006f);
        }
    }
}

TEST(NativeCrystalFile, EllipsoidCountMustMatchTheSites)
{
    NativeFile f = RockSalt(9);
    // One record and a count of 1 agree with each other, so only the comparison with the two sites
    // can fail.
    f.chunks.push_back({"AUEL", Auel(false, {{1, 0.5f, {}}}, 1)});
    const Outcome o = ImportBytes(f.Build());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(Failure(o), CQVXFileNumEllipsoidsErr::kCode);
}

// ---------------------------------------------------------------- import and probe

TEST(NativeCrystalFile, ImportNeedsAnOpenFile)
{
    CZPCrystalFile file;
    CCrystal c;
    EXPECT_THROW(file.Import(&c, nullptr, nullptr, 0), CQVXFileNotOpen);
}

TEST(NativeCrystalFile, Probe)
{
    // Four bytes are enough to decide, so QVMF with nothing behind it is recognised. Molecule
    // files get a type, 2 or 5, but the answer is false for them. An unknown tag and a file too
    // short to hold one both give type 0.
    struct Case {
        Bytes bytes;
        std::int32_t type;
        bool answer;
    } cases[] = {
        {Out(true).tag("QVDF").zeros(8).b, 1, true},  {Out(true).tag("QVMF").b, 2, false},
        {Out(true).tag("QVD5").b, 4, true},           {Out(true).tag("QVM5").b, 5, false},
        {Out(true).tag("VeVO").zeros(8).b, 0, false}, {Bytes{'Q', 'V'}, 0, false},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that type is written even when the answer is false.
        std::int32_t type = -1;
        EXPECT_EQ(CZPCrystalFile::SniffCrystalFile(Utf8ToUtf16(WriteTemp(c.bytes, "probe").string()), type), c.answer);
        EXPECT_EQ(type, c.type);
    }
    std::int32_t type = -1;
    EXPECT_FALSE(CZPCrystalFile::SniffCrystalFile(u"/nonexistent/crystal.qvdf", type));
    EXPECT_EQ(type, 0);
}

// ---------------------------------------------------------------- the bundled samples

namespace {

// The published structures as the samples hold them.
struct Sample {
    const char* file;
    float a, b, c, alpha, beta, gamma;
    int number;        // IT number
    char16_t centring; // lattice centring used for the positions
    std::size_t sites, positions;
    const char16_t* label; // the first site
    float x, y, z;         // its coordinates
    int adpType;           // of the first site after the import
};

// The position counts are sums over all sites in one cell: Quartz has 3 Si and 6 O, which makes 9.
// Corundum is given on hexagonal axes, so its centring is R. An adpType of 3 is beta, the form
// that an anisotropic site has after the import even if the file stores U.
const Sample kSamples[] = {
    {"NaCl.qvd5", 5.6402f, 5.6402f, 5.6402f, 90, 90, 90, 225, u'F', 2, 8, u"Na1", 0, 0, 0, 0},
    {"Silicon.qvdf", 5.431020511f, 5.431020511f, 5.431020511f, 90, 90, 90, 227, u'F', 1, 8, u"Si1", 0.125f, 0.125f,
     0.125f, 0},
    {"Corundum.qvdf", 4.7602f, 4.7602f, 12.9933f, 90, 90, 120, 167, u'R', 2, 30, u"Al1", 0, 0, 0.35216f, 0},
    {"Rutile.qvdf", 4.5937f, 4.5937f, 2.9587f, 90, 90, 90, 136, u'P', 2, 6, u"Ti1", 0, 0, 0, 0},
    {"Quartz.qvdf", 4.916f, 4.916f, 5.4054f, 90, 90, 120, 154, u'P', 2, 9, u"Si1", 0.4697f, 0, 2.0f / 3.0f, 3},
    {"CaTschermak.qvdf", 9.609f, 8.652f, 5.274f, 90, 106.06f, 90, 15, u'C', 6, 40, u"T", 0.28802f, 0.09693f, 0.21337f, 3},
    {"Kyanite.qvdf", 7.12f, 7.8479f, 5.5738f, 89.974f, 101.117f, 106.0f, 2, u'P', 16, 32, u"Al1", 0.32533f, 0.70412f,
     0.45812f, 3},
};

// Distance between fractional points modulo whole translations.
float PeriodicGap(float a, float b)
{
    // 0.99995 and 0.00003 differ by 0.99992 but lie only 0.00008 apart across the cell edge, which
    // is what min() picks. floor() takes out whole cells first, because the images computed below
    // are not wrapped into 0 to 1.
    const float d = std::fabs(a - b);
    const float f = d - std::floor(d);
    return std::min(f, 1.0f - f);
}

} // namespace

TEST(NativeCrystalFile, SampleCrystals)
{
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const Outcome o = ImportPath(std::filesystem::path(ZP_SOURCE_DIR) / "resources" / "samples" / s.file);
        ASSERT_TRUE(o.ok) << Failure(o);
        EXPECT_TRUE(o.reported.empty());
        const CCrystal& c = o.crystal;
        EXPECT_FLOAT_EQ(c.a, s.a);
        EXPECT_FLOAT_EQ(c.b, s.b);
        EXPECT_FLOAT_EQ(c.c, s.c);
        EXPECT_FLOAT_EQ(c.alpha, s.alpha);
        EXPECT_FLOAT_EQ(c.beta, s.beta);
        EXPECT_FLOAT_EQ(c.gamma, s.gamma);
        EXPECT_TRUE(c.spaceGroup.IsInTable());
        EXPECT_EQ(c.spaceGroup.GetNumber(), s.number);
        EXPECT_EQ(c.spaceGroup.GetCentringType(), s.centring);
        ASSERT_EQ(c.sites.size(), s.sites);
        // Asserted and not merely expected, because the position loop below indexes into this
        // list.
        ASSERT_EQ(c.positions.size(), s.positions);
        EXPECT_EQ(std::u16string(c.sites[0].label.text), s.label);
        EXPECT_NEAR(c.sites[0].x, s.x, 1e-6);
        EXPECT_NEAR(c.sites[0].y, s.y, 1e-6);
        EXPECT_NEAR(c.sites[0].z, s.z, 1e-6);
        EXPECT_EQ(c.sites[0].displacementType, s.adpType);

        // Every stored position is an image of its site under the group's
        // general positions, and each site's images are all there.
        const std::vector<SymOpMatrix> gps = c.spaceGroup.GetGeneralPositions();
        for (const CCrystal::SiteRec& site : c.sites) {
            std::vector<CCrystal::PositionRec> images;
            for (const SymOpMatrix& m : gps) {
                CCrystal::PositionRec p;
                float* out[3] = {&p.x, &p.y, &p.z};
                for (int r = 0; r < 3; ++r)
                    *out[r] = m.r[r][0] * site.x + m.r[r][1] * site.y + m.r[r][2] * site.z + m.t[r];
                bool seen = false;
                for (const auto& q : images)
                    seen = seen || (PeriodicGap(p.x, q.x) < 1e-4f && PeriodicGap(p.y, q.y) < 1e-4f &&
                                    PeriodicGap(p.z, q.z) < 1e-4f);
                if (!seen) images.push_back(p);
            }
            // This count and the loop after it belong together: the loop alone would accept a list
            // that is too short, the count alone positions in the wrong places.
            EXPECT_EQ(images.size(), static_cast<std::size_t>(site.positionCount)) << Utf16ToUtf8(site.label.text);
            for (std::int32_t i = 0; i < site.positionCount; ++i) {
                const CCrystal::PositionRec& p = c.positions[static_cast<std::size_t>(site.firstPosition + i)];
                bool found = false;
                for (const auto& q : images)
                    found = found || (PeriodicGap(p.x, q.x) < 1e-4f && PeriodicGap(p.y, q.y) < 1e-4f &&
                                      PeriodicGap(p.z, q.z) < 1e-4f);
                EXPECT_TRUE(found) << Utf16ToUtf8(site.label.text) << " position " << i;
            }
        }
    }
}

TEST(NativeCrystalFile, SampleDisplacementAndMixedSite)
{
    const auto dir = std::filesystem::path(ZP_SOURCE_DIR) / "resources" / "samples";
    const Outcome quartz = ImportPath(dir / "Quartz.qvdf");
    ASSERT_TRUE(quartz.ok);
    // Site 1 is the oxygen. Its three off-diagonal values all differ, so a mix-up of the stored
    // order 23, 13, 12 would show.
    const CCrystal::SiteRec& o1 = quartz.crystal.sites[1];
    EXPECT_FLOAT_EQ(o1.U12, 0.00973f); // Levien et al. (1980)
    EXPECT_FLOAT_EQ(o1.U13, -0.00291f);
    EXPECT_FLOAT_EQ(o1.U23, -0.00408f);
    EXPECT_TRUE(quartz.crystal.applyDisplacementFactors);

    const Outcome cats = ImportPath(dir / "CaTschermak.qvdf");
    ASSERT_TRUE(cats.ok);
    // On a mixed site the species must keep their stored order, since each occupancy belongs to
    // the element at the same index.
    const CCrystal::SiteRec& t = cats.crystal.sites[0];
    EXPECT_EQ(t.species[0].type.Code(), 0x5369); // Si
    EXPECT_EQ(t.species[1].type.Code(), 0x416C); // Al
    EXPECT_FLOAT_EQ(t.species[0].occupancy, 0.5f);
    EXPECT_FLOAT_EQ(t.species[1].occupancy, 0.5f);
    EXPECT_FLOAT_EQ(t.U12, -0.00016f);
    EXPECT_FLOAT_EQ(t.U23, -0.00044f);
}

TEST(NativeCrystalFile, SecondImportOfTheSameFile)
{
    CZPCrystalFile file;
    ASSERT_TRUE(file.Open(Utf8ToUtf16(WriteTemp(RockSalt(9).Build(), "twice.qvdf").string()), CFile::modeRead));
    CCrystal first, second;
    ASSERT_TRUE(file.Import(&first, nullptr, nullptr, 0));
    // The first import has already read through the open file, so this one has to go back to the
    // header by itself. It fills a fresh crystal, so nothing in the result can be left over from
    // the first.
    ASSERT_TRUE(file.Import(&second, nullptr, nullptr, 0));
    ExpectRockSalt(second);
}
