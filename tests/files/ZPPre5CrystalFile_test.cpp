// The legacy crystal data file reader on hand-assembled big-endian records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CrystalFileBytes.h"
#include "CrystalFileImport.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"
#include "files/ZPPre5CrystalFile.h"

using namespace fixture;

namespace {

// A crystal that no fixture holds: a failed read must leave it untouched.
CCrystal Marker()
{
    // The values only need to differ from anything the fixtures produce: no cell here has b = 7.5,
    // and sites stay empty although every accepted file brings at least one.
    CCrystal c;
    c.b = 7.5f;
    c.positions = AllocPositions(3);
    return c;
}

// Comparing floats with == is sound here, since 7.5 is held exactly in binary and a kept marker is
// never recomputed.
bool IsMarker(const CCrystal& c) { return c.b == 7.5f && c.positions.size() == 3 && c.sites.empty(); }

Outcome Import(const Bytes& bytes)
{
    return ImportCrystalFile<CZPPre5CrystalFile>(WriteTemp(bytes, "legacy.qvdf"), Marker(), IsMarker);
}

// The 90-byte header: the first record (72 bytes) and the version text.
Out Header(const std::string& version = "4.0.2", const std::string& tag = "QVDF")
{
    // The length word counts what follows it, not itself: 4 for the tag, 3, 12 and 53 make 72.
    // With the word the first record takes 76 bytes, and the second word and 10 bytes of version
    // text bring the header to 90.
    Out o(true);
    o.u32(72).tag(tag).zeros(3).fixed("QUORVANDELIX", 12).zeros(53);
    o.u32(0).fixed(version, 10);
    return o;
}

// Appends one record to the stream. The stored length covers tag and payload but not the length
// word, so a 24-byte cell payload is written with length 28. The tag must be four characters long,
// because the 4 is fixed.
void Record(Out& o, const std::string& tag, const Bytes& payload)
{
    o.u32(static_cast<std::uint32_t>(4 + payload.size())).tag(tag).raw(payload);
}

// The header and a cubic cell: every file that is to be read needs a cell.
Out HeaderAndCell(const std::string& version = "4.0.2", const std::string& tag = "QVDF")
{
    Out o = Header(version, tag);
    Record(o, "CELL", Out(true).f32s({4, 4, 4, 90, 90, 90}).b);
    return o;
}

struct LegacySite {
    std::string label;
    std::uint16_t type;
    float x, y, z;
    int atoms; // signed 16-bit in the file
};

// Builds a site payload: a 16-bit count, then 33 bytes for each site. The atom count sits near the
// end of the entry as a signed value, which lets a test write -2.
Bytes Aucr(const std::vector<LegacySite>& sites)
{
    Out o(true);
    o.u16(static_cast<unsigned>(sites.size()));
    for (const LegacySite& s : sites)
        o.u16(s.type).u8(0).fixed(s.label, 6).u16(3).zeros(3).f32s({s.x, s.y, s.z}).u16(1).u16(2).s16(s.atoms).u8(0);
    return o.b;
}

struct Rec {
    float x, y, z;
    unsigned extra = 0; // trailing 16-bit values
};

// Builds a position payload. The counts for the sites come first, then all records in one run with
// no mark between sites, so only the counts tell which site a record belongs to. The two arguments
// are not checked against each other, which lets tests write counts that disagree with the
// records.
Bytes Atom(const std::vector<std::uint16_t>& perSite, const std::vector<Rec>& records)
{
    Out o(true);
    o.u16(0);
    for (auto r : perSite) o.u16(r);
    for (const Rec& r : records) {
        // A record has no fixed size: this byte says how many 16-bit values stand before the
        // coordinates. It takes 29 bytes with none and 35 with three, so a reader that ignores the
        // count loses its place in all later records.
        o.u32(1).u16(2).zeros(2).fixed("label", 6).u8(r.extra);
        for (unsigned k = 0; k < r.extra; ++k) o.u16(k);
        o.u16(0).f32s({r.x, r.y, r.z});
    }
    return o.b;
}

// Builds a symmetry payload of 35 fixed bytes plus 25 for each operator, so two operators give 85.
// The symbol and the operators are independent, and tests can pair a known symbol with operators
// that do not fit it.
Bytes Symm(const std::string& symbol, const std::vector<std::string>& ops,
           std::initializer_list<float> origin = {0, 0, 0})
{
    Out o(true);
    o.fixed(symbol, 20).u8(0).f32s(origin).u16(static_cast<unsigned>(ops.size()));
    for (const std::string& op : ops) o.fixed(op, 25);
    return o.b;
}

// An element type is its symbol in two ASCII bytes, first letter high: 0x54 is T and 0x69 is i. A
// one-letter symbol leaves the low byte zero.
constexpr std::uint16_t kTi = 0x5469, kO = 0x4F00;

// Rutile: every record kind, the view given column by column.
Out Rutile()
{
    Out o = Header();
    Record(o, "CELL", Out(true).f32s({4.5937f, 4.5937f, 2.9587f, 90, 90, 90}).b);
    Record(o, "VIEW", Out(true).f32s({0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}).b);
    Record(o, "NOTE", Out(true).u32(5).fixed("hello", 5).b);
    // Two operators are far fewer than this group has, so the number 136 the test expects has to
    // come from the symbol.
    Record(o, "SYMM", Symm("P 42/m n m", {"x, y, z", "-x, -y, -z"}));
    // The oxygen label holds a space, which the reader is expected to drop. The site declares 4
    // atoms while the position record below carries 5 for it.
    Record(o, "AUCR", Aucr({{"Ti1", kTi, 0, 0, 0, 2}, {"O 1", kO, 0.30478f, 0.30478f, 0, 4}}));
    Record(o, "ATOM",
           Atom({2, 5}, {{0, 0, 0, 1},
                         {0.5f, 0.5f, 0.5f},
                         {0.30478f, 0.30478f, 0},
                         {0.69522f, 0.69522f, 0, 3},
                         {0.80478f, 0.19522f, 0.5f},
                         {0.19522f, 0.80478f, 0.5f},
                         {0.9f, 0.9f, 0.9f}}));
    // Each polyhedron entry has its own length, which covers six leading bytes and what they
    // announce. Here the second byte is 1 and adds 4 bytes, giving 10; the next entry announces
    // nothing and has length 6.
    Record(o, "POLY", Out(true).u16(2).u32(6 + 4).raw({0, 1, 0, 0, 0, 0}).raw({0, 1, 2, 3}).u32(6).zeros(6).b);
    return o;
}

} // namespace

TEST(LegacyCrystalFile, ReadsEveryRecordKind)
{
    const Outcome o = Import(Rutile().b);
    ASSERT_TRUE(o.ok) << Failure(o);
    const CCrystal& c = o.crystal;
    EXPECT_FLOAT_EQ(c.a, 4.5937f);
    EXPECT_FLOAT_EQ(c.c, 2.9587f);
    EXPECT_EQ(c.spaceGroup.GetNumber(), 136);
    // Column by column: the transpose of the native row order.
    const Matrix3 expected = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c.U[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(c.viewDirection[2], 1.0f);
    ASSERT_EQ(c.sites.size(), 2u);
    const CCrystal::SiteRec& ox = c.sites[1];
    EXPECT_EQ(std::u16string(ox.label.text), u"O1");
    EXPECT_EQ(ox.species[0].type.Code(), kO);
    EXPECT_FLOAT_EQ(ox.species[0].occupancy, 1.0f);
    EXPECT_EQ(ox.species[1].type.Code(), 0);
    EXPECT_FLOAT_EQ(ox.species[1].occupancy, 0.0f);
    EXPECT_FLOAT_EQ(ox.x, 0.30478f);
    // Positions of all sites share one array: titanium takes 0 and 1, so oxygen starts at 2 and
    // its four end at 5, the value expected in fileWord.
    EXPECT_EQ(ox.firstPosition, 2);
    EXPECT_EQ(ox.positionCount, 4);
    // The second index word: the site's last position.
    EXPECT_EQ(c.sites[0].fileWord, 1);
    EXPECT_EQ(ox.fileWord, 5);
    EXPECT_TRUE(ox.included);
    // The fifth record of the oxygen site is read and dropped.
    ASSERT_EQ(c.positions.size(), 6u);
    // The first record carries one extra value, so this coordinate is right only if that value was
    // skipped by its count. Position 5 checks the same after the record with three.
    EXPECT_FLOAT_EQ(c.positions[1].x, 0.5f);
    EXPECT_FLOAT_EQ(c.positions[3].x, 0.69522f);
    EXPECT_FLOAT_EQ(c.positions[5].y, 0.80478f);
    EXPECT_EQ(c.status, CZPCrystalFile::kLoadedFlag);
}

TEST(LegacyCrystalFile, RecordBoundaries)
{
    // A record with more payload than its handler reads: reading goes on at
    // the record's end, so the next record is read whole.
    {
        Out o = Header();
        // The surplus begins with a word that, taken as a record length, would run far past the
        // end of the file. A reader that went on after the six floats instead of at the record's
        // end would therefore fail.
        Record(o, "CELL", Out(true).f32s({5, 5, 5, 90, 90, 90}).u32(0x53594D4D).zeros(20).b);
        // A tag without a handler is skipped by its length. The odd payload size puts the next
        // record at an odd offset, so records are not padded or aligned.
        Record(o, "XTRA", Bytes(11, 0xEE));
        Record(o, "AUCR", Aucr({{"O1", kO, 0.1f, 0.2f, 0.3f, 1}}));
        Record(o, "ATOM", Atom({1}, {{0.1f, 0.2f, 0.3f}}));
        const Outcome r = Import(o.b);
        ASSERT_TRUE(r.ok) << Failure(r);
        EXPECT_FLOAT_EQ(r.crystal.positions[0].z, 0.3f);

        // Up to three bytes after the last record end the walk; four and more begin a record.
        for (std::size_t tail : {1, 3}) {
            Bytes b = o.b;
            b.insert(b.end(), tail, 0);
            EXPECT_TRUE(Import(b).ok) << tail;
        }
        Bytes b = o.b;
        Out more(true);
        // Length 12 promises 8 bytes after the tag, and none follow.
        more.u32(12).tag("NOTE");
        b.insert(b.end(), more.b.begin(), more.b.end());
        EXPECT_EQ(Failure(Import(b)), CQVXFileEOF::kCode) << "a record running past the end";
    }
    // The length must be at least 4, as it includes the tag. The largest value here fits a signed
    // 32-bit integer, but adding it to an offset of 90 or more would overflow one, so the end
    // check must not be done in that type.
    struct Case {
        const char* what;
        std::uint32_t length;
        std::uint32_t expected;
    } cases[] = {
        {"length below the tag's", 3, CQVXFileInvalid::kCode},
        {"length zero", 0, CQVXFileInvalid::kCode},
        {"length beyond the file", 0x7FFFFFF0, CQVXFileEOF::kCode},
    };
    for (const Case& c : cases) {
        Out o = Header();
        o.u32(c.length).tag("CELL").f32s({5, 5, 5, 90, 90, 90});
        EXPECT_EQ(Failure(Import(o.b)), c.expected) << c.what;
    }
    // A handler never reads past its record: a cell record of 12 bytes.
    Out o = Header();
    // The note record that follows is exactly 12 bytes long, the size of the three missing floats.
    // A handler that read across the boundary would find six values and not notice, so the
    // end-of-file error shows that the limit is the record, not the file.
    Record(o, "CELL", Out(true).f32s({5, 5, 5}).b);
    Record(o, "NOTE", Out(true).u32(0).b);
    EXPECT_EQ(Failure(Import(o.b)), CQVXFileEOF::kCode);
}

TEST(LegacyCrystalFile, HeaderAndVersion)
{
    // The headers are not const because the loop appends a site and a position to each. Every file
    // is thus complete, and only its version text or tag can decide the result.
    struct Case {
        const char* what;
        Out header;
        std::uint32_t expected; // 0: read
    } cases[] = {
        {"2.0.0b11", HeaderAndCell("2.0.0b11"), 0},
        {"2.0.0b10", HeaderAndCell("2.0.0b10"), CQVXFileObsolete2::kCode},
        {"version text", HeaderAndCell("two"), CQVXFileBadVersion::kCode},
        {"molecule file", HeaderAndCell("4.0.2", "QVMF"), CQVXFileNoMoleculeDiffract::kCode},
        {"other tag", HeaderAndCell("4.0.2", "QVD5"), CQVXFileBadHeader::kCode},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record(c.header, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
        Record(c.header, "ATOM", Atom({1}, {{0, 0, 0}}));
        const Outcome o = Import(c.header.b);
        if (c.expected == 0) {
            EXPECT_TRUE(o.ok) << Failure(o);
        } else {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(Failure(o), c.expected);
        }
    }
    Bytes shortFile = Header().b;
    // The cut falls inside the first record, which needs 76 bytes.
    shortFile.resize(50);
    EXPECT_EQ(Failure(Import(shortFile)), CQVXFileEOF::kCode);
}

TEST(LegacyCrystalFile, SitesAndAtoms)
{
    // Builds a file from two payloads; an empty one leaves its record out, except that atomsFirst
    // always writes the position record, ahead of the sites.
    auto file = [](const Bytes& sites, const Bytes& atoms, bool atomsFirst = false) {
        Out o = HeaderAndCell();
        if (atomsFirst) Record(o, "ATOM", atoms);
        if (!sites.empty()) Record(o, "AUCR", sites);
        if (!atomsFirst && !atoms.empty()) Record(o, "ATOM", atoms);
        return o.b;
    };
    const Bytes one = Aucr({{"O1", kO, 0, 0, 0, 2}});
    // One above the limit, and still within the signed 16-bit field. The file holds no position
    // records, so the error code also shows that the limit is reported ahead of the missing
    // records.
    const Bytes big = Aucr({{"O1", kO, 0, 0, 0, 20001}});
    // The two oversized counts must end in an end-of-file error: 4000 sites would need 132000
    // bytes where 40 follow, and 60000 records at 29 bytes or more cannot fit in 30.
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t expected;
    } cases[] = {
        {"negative atom count", file(Aucr({{"O1", kO, 0, 0, 0, -2}}), {}), CQVXFileNumAtomsErr::kCode},
        {"no atoms", file(Aucr({{"O1", kO, 0, 0, 0, 0}}), Atom({0}, {})), CQVXFileImportNoAtoms::kCode},
        {"positions before sites", file(one, Atom({}, {}), true), CQVXFileImportNoAtoms::kCode},
        {"more than 20000 atoms", file(big, Atom({0}, {})), CQVXFileTooManyAtoms::kCode},
        {"fewer records than atoms", file(one, Atom({1}, {{0, 0, 0}})), CQVXFileNumAtomsErr::kCode},
        {"site count beyond the record", file(Out(true).u16(4000).zeros(40).b, {}), CQVXFileEOF::kCode},
        {"record counts beyond the record", file(one, Out(true).u16(0).u16(60000).zeros(30).b), CQVXFileEOF::kCode},
        {"sites without positions", file(one, {}), CQVXFileNumAtomsErr::kCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Import(c.bytes);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), c.expected);
    }
    // A second site or position record is refused, as are sites after positions.
    Out twice = HeaderAndCell();
    Record(twice, "AUCR", one);
    Record(twice, "ATOM", Atom({2}, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    Out again = twice;
    Record(again, "ATOM", Atom({2}, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}}));
    EXPECT_EQ(Failure(Import(again.b)), CQVXFileInvalid::kCode);
    Out later = twice;
    Record(later, "AUCR", one);
    EXPECT_EQ(Failure(Import(later.b)), CQVXFileInvalid::kCode);
    // The base file reads on its own, so both refusals above come from the record added to it.
    EXPECT_TRUE(Import(twice.b).ok);
}

TEST(LegacyCrystalFile, TwentyThousandAtomsAreAccepted)
{
    Out o = HeaderAndCell();
    Record(o, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 20000}}));
    // All records share one point, and the expected size of 20000 shows that coinciding positions
    // are not merged. Together with the refusal of 20001 this fixes the limit as inclusive.
    std::vector<Rec> records(20000, Rec{0.25f, 0.5f, 0.75f});
    Record(o, "ATOM", Atom({20000}, records));
    const Outcome r = Import(o.b);
    ASSERT_TRUE(r.ok) << Failure(r);
    EXPECT_EQ(r.crystal.positions.size(), 20000u);
}

TEST(LegacyCrystalFile, Polyhedra)
{
    // An entry's length must equal 6 plus what its leading bytes announce: the first adds 3 bytes
    // per unit, the second 4, the last 8. The first case gives 6 + 3 + 8 = 17 and is read. The
    // second states 9 but announces 13, and the third states less than 6, so both are invalid. The
    // last two are consistent in themselves but run out of record: 2046 bytes announced with 10
    // present, and three entries counted with one present.
    struct Case {
        Bytes payload;
        std::uint32_t expected;
    } cases[] = {
        {Out(true).u16(1).u32(6 + 3 + 8).raw({1, 0, 0, 0, 0, 1}).zeros(11).b, 0},
        {Out(true).u16(1).u32(6 + 3).raw({1, 1, 0, 0, 0, 0}).zeros(7).b, CQVXFileInvalid::kCode},
        {Out(true).u16(1).u32(2).zeros(6).b, CQVXFileInvalid::kCode},
        {Out(true).u16(1).u32(6 + 255 * 8).raw({0, 0, 0, 0, 0, 255}).zeros(10).b, CQVXFileEOF::kCode},
        {Out(true).u16(3).u32(6).zeros(6).b, CQVXFileEOF::kCode},
    };
    for (const Case& c : cases) {
        Out o = HeaderAndCell();
        Record(o, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
        Record(o, "ATOM", Atom({1}, {{0, 0, 0}}));
        Record(o, "POLY", c.payload);
        const Outcome r = Import(o.b);
        EXPECT_EQ(r.ok, c.expected == 0);
        if (c.expected) {
            EXPECT_EQ(Failure(r), c.expected);
        }
    }
}

TEST(LegacyCrystalFile, OperatorsBuildAnUnknownGroup)
{
    Out o = Header();
    Record(o, "CELL", Out(true).f32s({5, 6, 7, 90, 95, 90}).b);
    Record(o, "SYMM", Symm("unknown", {"x,y,z", "-x, y+1/2, -z"}));
    Record(o, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
    Record(o, "ATOM", Atom({1}, {{0, 0, 0}}));
    const Outcome r = Import(o.b);
    ASSERT_TRUE(r.ok) << Failure(r);
    EXPECT_FALSE(r.crystal.spaceGroup.IsInTable());
    // With a symbol that names no group, the operators in the file become the group: the identity
    // and a twofold screw axis along b, which suits the cell's single oblique angle of 95.
    EXPECT_EQ(r.crystal.spaceGroup.GetOperators().size(), 2u);

    // An operator no code can hold is refused only when the group needs it.
    Out bad = Header();
    Record(bad, "SYMM", Symm("unknown", {"x,y,z", "x+y, y, z"}));
    EXPECT_EQ(Failure(Import(bad.b)), CQVXFileInvalid::kCode);
    Out named = HeaderAndCell();
    Record(named, "SYMM", Symm("P 1", {"x+y, y, z"}));
    Record(named, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
    Record(named, "ATOM", Atom({1}, {{0, 0, 0}}));
    EXPECT_TRUE(Import(named.b).ok);
}

TEST(LegacyCrystalFile, FileCutShortOrWithoutACellIsRefused)
{
    // The walk ends cleanly at any record boundary, so a file cut there
    // looks whole: what it lost decides.
    Out noCell = Header();
    Record(noCell, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
    Record(noCell, "ATOM", Atom({1}, {{0, 0, 0}}));
    Out badCell = Header();
    // Three angles of 120 add up to 360, which puts the axes in one plane. With cosines of -0.5
    // the volume term is 1 - 0.75 - 0.25 = 0, although every length and angle looks plausible
    // alone.
    Record(badCell, "CELL", Out(true).f32s({5, 5, 5, 120, 120, 120}).b);
    Record(badCell, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
    Record(badCell, "ATOM", Atom({1}, {{0, 0, 0}}));
    Out sitesOnly = HeaderAndCell();
    Record(sitesOnly, "AUCR", Aucr({{"O1", kO, 0, 0, 0, 1}}));
    const Bytes rutile = Rutile().b;
    // The first case lacks both cell and atoms and expects the code for the missing cell, so that
    // check comes ahead of the one for atoms.
    const struct {
        const char* what;
        Bytes bytes;
        std::uint32_t expected;
    } cases[] = {
        {"cut after the header", Header().b, CQVXFileInvalid::kCode},
        {"cut after the cell", HeaderAndCell().b, CQVXFileImportNoAtoms::kCode},
        {"cut after the sites", sitesOnly.b, CQVXFileNumAtomsErr::kCode},
        {"no cell record", noCell.b, CQVXFileInvalid::kCode},
        {"cell of no volume", badCell.b, CQVXFileBadCell::kCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Import(c.bytes);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Failure(o), c.expected);
    }
}

TEST(LegacyCrystalFile, Probe)
{
    // Type 6 stands for a recognised file and 0 for anything else. The bare header is enough for a
    // match, so probing asks for neither cell nor atoms, and short or empty files give a plain no
    // instead of an exception.
    struct Case {
        Bytes bytes;
        std::int32_t type;
    } cases[] = {
        {Header().b, 6},
        {Out(true).u32(72).tag("QVDF").zeros(3).fixed("QUORVANDELIA", 12).b, 0},
        {Out(true).u32(70).tag("QVDF").zeros(3).fixed("QUORVANDELIX", 12).b, 0},
        {Out(true).u32(72).tag("QVDF").zeros(3).fixed("QUORV", 5).b, 0},
        {Out(true).tag("QVDF").zeros(40).b, 0},
        {Bytes{}, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the probe writes the type even when it answers no.
        std::int32_t type = -1;
        EXPECT_EQ(CZPPre5CrystalFile::SniffPre5File(Utf8ToUtf16(WriteTemp(c.bytes, "probe").string()), type),
                  c.type == 6);
        EXPECT_EQ(type, c.type);
    }
    std::int32_t type = -1;
    // A molecule file is the exception to the plain no: the probe throws, so callers trying
    // several formats must be ready for it.
    EXPECT_THROW(
        CZPPre5CrystalFile::SniffPre5File(Utf8ToUtf16(WriteTemp(Header("4.0.2", "QVMF").b, "mol").string()), type),
        CQVXFileNoMoleculeDiffract);
    // A file that cannot be opened counts as not recognised and does not throw.
    EXPECT_FALSE(CZPPre5CrystalFile::SniffPre5File(u"/nonexistent/file.qvdf", type));
    EXPECT_EQ(type, 0);
}
