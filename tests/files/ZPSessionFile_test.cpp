// The session container, its crystal section and its grid section, read
// from hand-assembled byte fixtures, written and compared byte by byte, and
// round-tripped.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cmath>
#include <cctype>
#include <limits>
#include <set>
#include <string>

#include "crystallography/Intensities.h"
#include "records/RecordDefaults.h"
#include "crystallography/SymOp.h"
#include "records/ToolFlat.h"
#include "ZPSessionTestSupport.h"
#include "ZPVersion.h"

using namespace session;

namespace {

// A quiet NaN compares unequal to everything, itself included. It therefore serves only as input
// here: the expectations look for a refusal or a fallback value, never for NaN itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- crystal sub-chunks, field by field

Bytes U8Chunk(std::string_view tag, unsigned v) { return Chunk(tag, Out().u8(v).b); }
// Floats go in list order with no count in front, so the reader must know how many a tag holds. A
// list that is too short gives a sub-chunk that ends before its value does.
Bytes Floats(std::string_view tag, std::initializer_list<float> v) { return Chunk(tag, Out().f32s(v).b); }

// The count is 16 bits wide and is taken from the list itself, so it always matches the codes that
// follow. Cases that need a wrong count build the SYMM chunk by hand instead.
Bytes Symm(std::initializer_list<std::uint32_t> codes)
{
    Out o;
    o.u16(static_cast<unsigned>(codes.size()));
    for (std::uint32_t c : codes) o.u32(c);
    return Chunk("SYMM", o.b);
}

// The symbol is stored with a closing NUL, which the chunk's length includes: "P 1" makes a chunk
// of 4 bytes.
Bytes Spgr(std::string_view symbol) { return Chunk("SPGR", Out().text(symbol).u8(0).b); }

// One site as the AUNI chunk stores it. first and count select a run in the ATOM list: first 1 and
// count 2 mean positions 1 and 2, so that list needs at least three entries. Nothing here checks
// the run, which lets a test describe a site whose positions are missing.
struct SiteSpec {
    std::vector<std::pair<std::uint16_t, float>> species;
    std::string label; // written with its NUL
    float x, y, z;
    std::int32_t first, word, count;
    bool included;
};

// Site records vary in length, since both the species list and the label do. A reader can find the
// next site only by taking each count in turn, so one wrong count shifts whatever follows it.
Bytes Auni(const std::vector<SiteSpec>& sites)
{
    Out o;
    o.s32(static_cast<std::int32_t>(sites.size()));
    for (const SiteSpec& s : sites) {
        o.u16(static_cast<unsigned>(s.species.size()));
        // A species code packs the element symbol into two bytes, the first letter in the high
        // one: 0x4E61 is read back as Na and 0x4C69 as Li. A one-letter symbol leaves the low byte
        // zero.
        for (auto [code, occ] : s.species) o.u16(code).f32(occ);
        // The length byte counts the NUL as well: "Na 1" is written as 5, four characters and the
        // NUL.
        o.u8(static_cast<unsigned>(s.label.size() + 1)).text(s.label).u8(0);
        o.f32s({s.x, s.y, s.z}).s32(s.first).s32(s.word).s32(s.count).bools({s.included});
    }
    return Chunk("AUNI", o.b);
}

// Positions are plain triples, with no link back to a site. Which site owns which triple follows
// from the first and count fields in AUNI alone, so the order of this list matters.
Bytes Atom(const std::vector<std::array<float, 3>>& positions)
{
    Out o;
    o.s32(static_cast<std::int32_t>(positions.size()));
    for (const auto& p : positions) o.f32s({p[0], p[1], p[2]});
    return Chunk("ATOM", o.b);
}

struct RefSpec {
    int h, k, l;
    float dStar, intensity;
    bool selected;
};

// Indices are stored as signed 16-bit values, so -32768 to 32767 is the range a fixture can hold.
// The five fixed floats after the intensity are fReal, fImag, gx, gy and gz; being all different,
// they show a field read from the wrong place. A gz of 5, for example, proves that the whole run
// was read.
Bytes Refs(const std::vector<RefSpec>& refs)
{
    Out o;
    o.s32(static_cast<std::int32_t>(refs.size()));
    for (const RefSpec& r : refs)
        o.s16(r.h).s16(r.k).s16(r.l).f32s({r.dStar, r.intensity, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}).bools({r.selected});
    return Chunk("REFS", o.b);
}

// REFT carries a count of its own, apart from the one in REFS. The two must agree, and keeping the
// builders separate lets a test make them differ.
Bytes Reft(std::initializer_list<unsigned> statuses)
{
    Out o;
    o.s32(static_cast<std::int32_t>(statuses.size()));
    for (unsigned s : statuses) o.u8(s);
    return Chunk("REFT", o.b);
}

// The index points into the REFS list and the value is the greatest intensity. An index of 2 with
// two reflexions is already out of range.
Bytes Imax(std::int32_t index, float value) { return Chunk("IMAX", Out().s32(index).f32(value).b); }

Bytes Xtl(std::initializer_list<Bytes> parts) { return Section("XTL_", parts); }

// A document that no fixture holds: a failed read must leave it as it is.
Records Marker()
{
    Records r;
    r.crystal.a = 9.75f;
    r.crystal.sites = AllocSites(2);
    r.crystal.status = 1;
    // With an empty tool list, a tool left behind by a failed read shows up as a difference.
    r.settings.tools.clear();
    r.settings.scale = 123.0f;
    r.window.title = u"Shown";
    return r;
}

// Imports the bytes into the marker; on failure the marker must be as it was.
Outcome ImportIntoMarker(const Bytes& bytes, Records& r)
{
    // Whatever the caller passed in is overwritten, so each case starts from the same document.
    // The copy taken next has to come before the import, or there would be nothing unchanged to
    // compare with.
    r = Marker();
    const Records before = r;
    Outcome out = ImportBytes(bytes, r);
    if (!out.ok) {
        // EXPECT and not ASSERT: the ASSERT macros return without a value and so cannot be used in
        // a function that returns an Outcome.
        EXPECT_EQ(Differences(before, r), "") << "a failed read changed the document";
    }
    return out;
}

// The four operator codes of P 1 21/c 1, beginning with the identity, which is also the one
// operator written for P 1. The index is not checked and must be 0 to 3.
std::uint32_t P21c(int i)
{
    static const std::uint32_t codes[] = {0x000204, 0x014245, 0x010305, 0x004344};
    return codes[i];
}

// Loads the element data before each test, since reading a crystal looks up its atom types, and
// clears the scratch folder afterwards so that no test sees a file left by another. Removing a
// folder that was never made is no error, so tests that write no file need no special care.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { LoadElements(); }
    void TearDown() override { std::filesystem::remove_all(TestFolder()); }
};

} // namespace

// ---------------------------------------------------------------- container

TEST_F(SessionTest, HeaderAndContainerFaultsAreReportedAndLeaveTheDocument)
{
    // A session that reads without fault. The first cases each damage one spot of a copy, so the
    // reported code can be put down to that spot; the later ones are assembled from parts.
    const Bytes good = Session({});
    // The bytes come in by value, so good itself stays whole from one case to the next. The patch
    // overwrites in place and never changes the size; the offset is not checked and must lie
    // inside the buffer.
    auto with = [](Bytes b, std::size_t at, std::initializer_list<int> bytes) {
        for (int v : bytes) b[at++] = static_cast<std::uint8_t>(v);
        return b;
    };
    // Offsets of the PROG and FILE tags. A chunk is a 4-byte tag, a 4-byte length and its data.
    // The first chunk holds 39 bytes, so PROG starts at 8 + 39 = 47; PROG holds 11, so FILE starts
    // at 47 + 8 + 11 = 66. Lengths are stored with the high byte first: prog + 7 is the low byte
    // of PROG's length, while 0x7F at offset 4 makes the first length enormous. The platform byte
    // is the last of PROG's 11, at prog + 18.
    const std::size_t prog = 8 + 39, file = prog + 8 + 11;
    // The codes separate three kinds of fault: a header of the wrong form, a version or level that
    // cannot be read, and a file that ends too soon. A file that stops right after its header has
    // a code of its own. In the last case the two bytes 0x5354 are the "ST" of "STOP", so the walk
    // runs out in the middle of a tag.
    const struct {
        const char* name;
        Bytes bytes;
        std::uint32_t code;
    } cases[] = {
        {"first tag not VeVO", with(good, 3, {'X'}), CQVXFileBadHeader::kCode},
        {"VeVO length past the end", with(good, 4, {0x7F}), CQVXFileEOF::kCode},
        {"PROG tag", with(good, prog, {'P', 'R', 'O', 'X'}), CQVXFileBadHeader::kCode},
        {"PROG length 10", with(good, prog + 7, {10}), CQVXFileBadHeader::kCode},
        {"version text", with(good, prog + 8, {'v', 'e', 'r', 0}), CQVXFileBadVersion::kCode},
        {"platform byte", with(good, prog + 18, {'X'}), CQVXFileBadHeader::kCode},
        {"FILE tag", with(good, file, {'F', 'I', 'L', 'X'}), CQVXFileBadHeader::kCode},
        {"FILE length 3", with(good, file + 7, {3}), CQVXFileBadHeader::kCode},
        {"level 2", Cat({Header("1.0.0", 'W', 2), Title(u"D"), Out().tag("STOP").b}), CQVXFileTooNew::kCode},
        {"nothing after the header", Header(), CQVXFileMapError::kCode},
        {"no STOP", Cat({Header(), Title(u"D")}), CQVXFileEOF::kCode},
        {"title past the end", Cat({Header(), Out().tag("TITL").u32(100).wide(u"D").b}), CQVXFileEOF::kCode},
        {"chunk past the end", Cat({Header(), Title(u"D"), Out().tag("ABCD").u32(0x7FFFFFFF).b}), CQVXFileEOF::kCode},
        {"half a tag at the end", Cat({Header(), Title(u"D"), Out().u16(0x5354).b}), CQVXFileEOF::kCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        const Outcome out = ImportIntoMarker(c.bytes, r);
        EXPECT_FALSE(out.ok);
        // Container faults reach the user as one alert and a false result, not as an exception.
        EXPECT_FALSE(out.thrown.has_value());
        // Must hold before the first entry is used: ASSERT leaves the test here, where an EXPECT
        // would go on to index an empty list.
        ASSERT_EQ(out.reported.size(), 1u);
        EXPECT_EQ(out.reported[0], c.code);
        // The alert names the file.
        EXPECT_NE(out.advice[0].find(u"s.zpdf"), std::u16string::npos) << Utf16ToUtf8(out.advice[0]);
    }
}

// Opens the file through CZPSessionFile itself, because the platform, level and version are
// members of the file object and not part of the records. Level 1 is the highest accepted; the
// fault cases above show level 2 refused as too new.
TEST_F(SessionTest, LevelsZeroAndOneAndBothPlatformsAreRead)
{
    for (unsigned level : {0u, 1u}) {
        for (char platform : {'W', 'M'}) {
            SCOPED_TRACE(std::to_string(level) + platform);
            const auto path = WriteFile(Cat({Header("7.1.2b3", platform, level), Title(u"T"), Out().tag("STOP").b}));
            CZPSessionFile file;
            ASSERT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeRead));
            Records r;
            EXPECT_TRUE(file.Import(&r.crystal, &r.settings, &r.window, 0));
            EXPECT_EQ(file.writtenOnWindows, platform == 'W');
            EXPECT_EQ(file.formatLevel, static_cast<std::int32_t>(level));
            // The numeric part of "7.1.2b3" fills the upper three bytes, one number to a byte,
            // giving 0x070102. The shift drops the low byte, so the test says nothing about how
            // the "b3" is kept.
            EXPECT_EQ(file.version >> 8, 0x070102u);
            EXPECT_EQ(r.window.title, u"T");
        }
    }
}

// The session has a title and no sections, so the crystal already in the records is kept. Import
// still runs its closing steps on that crystal, which is why the setup has to supply what those
// steps need: a space group, intensities and a reciprocal cell.
TEST_F(SessionTest, TitleOnlyKeepsTheRecordsAndStillFinishesTheCrystal)
{
    Records r;
    // This group has a 2-fold screw axis along b, so 0 k 0 is absent for odd k. That makes (0 1 0)
    // below a forbidden reflexion although it has some intensity.
    ASSERT_TRUE(r.crystal.spaceGroup.Parse(u"P 1 21/c 1", 0, 0, 5, 6, 7));
    // Weakness is judged against the strongest intensity. The four reflexions are chosen to get
    // different statuses: the origin 1, (1 0 0) at half the maximum 2, the forbidden (0 1 0) 4,
    // and (2 0 0) with no intensity 5.
    r.crystal.maxIntensity = 10.0f;
    for (auto [h, k, l, inty] : {std::tuple{0, 0, 0, 10.0f}, {1, 0, 0, 5.0f}, {0, 1, 0, 1.0f}, {2, 0, 0, 0.0f}}) {
        CCrystal::ReflexionRec x;
        x.h = h, x.k = k, x.l = l, x.intensity = inty;
        r.crystal.reflexions.push_back(x);
    }
    r.crystal.sites = AllocSites(1);
    r.crystal.sites[0].displacementType = 2;
    r.crystal.applyDisplacementFactors = true;
    // Turning Uij into betas uses the reciprocal cell lengths, so a usable reciprocal cell is set
    // by hand; no cell chunk in this session would supply one.
    r.crystal.aStar = r.crystal.bStar = r.crystal.cStar = 0.2f;
    r.crystal.alphaStar = r.crystal.betaStar = r.crystal.gammaStar = 90.0f;
    r.settings.electronConvergence = 2.0f;
    // Taken before the import, so that a setting changed by the read shows against it. The two
    // intended changes, the title and the convergence reset to 0, are then entered by hand.
    Records expected = r;

    const Outcome out = ImportBytes(Session({}, u"New title"), r);
    ASSERT_TRUE(out.ok);
    expected.window.title = u"New title";
    expected.settings.electronConvergence = 0.0f;
    // Settings and window are compared whole. The crystal is left out because the closing steps
    // are meant to change it; its statuses and displacement type are checked one by one below.
    Diff d;
    ComparePlotSettings(d, expected.settings, r.settings);
    CompareWindows(d, expected.window, r.window);
    EXPECT_EQ(d.Text(), "");
    // Classified and weak-marked without stored statuses; Uij turned into betas.
    std::vector<std::int32_t> statuses;
    for (const auto& x : r.crystal.reflexions) statuses.push_back(x.status);
    EXPECT_EQ(statuses, (std::vector<std::int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(r.crystal.sites[0].displacementType, 3);
}

// Each case puts something odd before or inside the grid section and a plain cell after it. The
// cell length a = 3 can be read only if the walk arrives at exactly the right byte, so one check
// covers each way of skipping.
TEST_F(SessionTest, ChunksAreWalkedByTheirLengths)
{
    // A one-byte sub-chunk takes 9 bytes, 4 for the tag, 4 for the length and 1 for the value. The
    // hand-written section lengths below are sums of this: 9 + 4 + 6 is the sub-chunk, the end tag
    // and six trailing bytes.
    const Bytes grid = Section("SGR_", {U8Chunk("*Grd", 0xFF)});
    const Bytes cell = Xtl({Floats("DCEL", {3, 4, 5, 90, 90, 90})});
    // gridVisible tells whether the grid flag was reached. It is false only where "STOP" comes
    // before the flag inside the section. The SGR_ tag within SES_ must not be taken for a grid,
    // as SES_ is passed over as a whole.
    const struct {
        const char* name;
        Bytes bytes;
        bool gridVisible;
    } cases[] = {
        {"unknown tag and SES_ skipped",
         Session({Chunk("ABCD", Bytes(7, 0x55)), Section("SES_", {Chunk("SGR_", Bytes(3, 1))}), grid, cell}), true},
        // A section with bytes after its end tag, inside its length.
        {"section with trailing bytes",
         Session({Cat({Out().tag("SGR_").u32(9 + 4 + 6).b, U8Chunk("*Grd", 0xFF), Out().tag("_SGR").b, Bytes(6, 0xEE)}),
                  cell}),
         true},
        // "STOP" inside a section ends it; the walk goes on by the section's length.
        {"STOP inside a section", Session({Section("SGR_", {Out().tag("STOP").b, U8Chunk("*Grd", 0xFF)}), cell}), false},
        // No end tag: the section's length ends it.
        {"section without its end tag", Session({Cat({Out().tag("SGR_").u32(9).b, U8Chunk("*Grd", 0xFF)}), cell}), true},
        // A sub-chunk longer than its value: the rest is passed over.
        {"sub-chunk with extra bytes",
         Session({Section("SGR_", {Chunk("*Grd", {0xFF, 0, 0, 0}), Floats("LenX", {50})}), cell}), true},
        // An odd title length leaves one byte of the title chunk unread.
        {"odd title length",
         Cat({Header(), Out().tag("TITL").u32(5).wide(u"ab").u8('!').b, grid, cell, Out().tag("STOP").b}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        const Outcome out = ImportBytes(c.bytes, r);
        ASSERT_TRUE(out.ok) << out.Failure();
        EXPECT_FLOAT_EQ(r.crystal.a, 3.0f);
        const auto* g = static_cast<const CGridFlatRec*>(r.settings.FindTool(ToolKind::Grid));
        // The pointer is used on the next line, so a missing grid has to end the test here.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->visible, c.gridVisible);
    }
    // Two UTF-16 units take 4 of the 5 bytes. The fifth is passed over: it neither becomes part of
    // the title nor shifts the tag that follows.
    Records r;
    ASSERT_TRUE(ImportBytes(Cat({Header(), Out().tag("TITL").u32(5).wide(u"ab").u8('!').b, Out().tag("STOP").b}), r).ok);
    EXPECT_EQ(r.window.title, u"ab");
}

TEST_F(SessionTest, SubChunkClaimingMoreThanItsSectionIsTheEndOfTheFile)
{
    Records r;
    // The section's 12 bytes are exactly the tag, the length and one float. LenX claims 40, and
    // although more bytes follow in the file, a sub-chunk may not reach outside its section.
    const Bytes bytes = Session({Cat({Out().tag("SGR_").u32(12).b, Out().tag("LenX").u32(40).f32(1).b})});
    const Outcome out = ImportIntoMarker(bytes, r);
    // Failure() gives one code for the outcome, so the test does not depend on whether the fault
    // was reported or thrown.
    EXPECT_EQ(out.Failure(), CQVXFileEOF::kCode);
}

// ---------------------------------------------------------------- crystal section

TEST_F(SessionTest, CellOnlySectionResetsTheRest)
{
    // The records start with sites, a cubic group and a nonzero status. Unlike a session without a
    // crystal section, one that has it replaces the crystal whole: what the section does not name
    // returns to its default and is not kept.
    Records r;
    r.crystal.sites = AllocSites(3);
    ASSERT_TRUE(r.crystal.spaceGroup.Parse(u"F m -3 m", 0, 0, 4, 4, 4));
    r.crystal.status = 0x0101;
    ASSERT_TRUE(ImportBytes(Session({Xtl({Floats("DCEL", {3, 4, 5, 80, 95, 100})})}), r).ok);
    const CCrystal& c = r.crystal;
    const std::array<float, 6> cell{c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
    // Exact comparison is sound here, because small whole numbers have exact float values.
    EXPECT_EQ(cell, (std::array<float, 6>{3, 4, 5, 80, 95, 100}));
    EXPECT_TRUE(c.sites.empty());
    EXPECT_EQ(c.spaceGroup.GetNumber(), 1);
    EXPECT_EQ(c.status, 0);
}

TEST_F(SessionTest, SpaceGroupFromSymbolAndOperators)
{
    // The same code as P21c(2). Paired with the identity it makes a list of two operators that
    // does not fit the symbol P 1 21/c 1.
    const std::uint32_t inversion = 0x010305;
    // The operators decide the symmetry, and the symbol only helps to find the table entry. The
    // same four operators give number 14 with their own symbol but 0 with a symbol the table
    // lacks, and in both cases all four are kept. A symbol without operators is not expanded: the
    // result is P 1 with its single operator.
    const struct {
        const char* name;
        Bytes section;
        int number; // 0: a group outside the table
        std::size_t ops;
    } cases[] = {
        {"symbol and operators agree",
         Xtl({U8Chunk("LTYP", 'P'), Spgr("P 1 21/c 1"), Symm({P21c(0), P21c(1), P21c(2), P21c(3)})}), 14, 4},
        {"operators decide against the symbol",
         Xtl({U8Chunk("LTYP", 'P'), Spgr("P 1 21/c 1"), Symm({P21c(0), inversion})}), 0, 2},
        {"symbol without operators gives P 1", Xtl({Spgr("P 1 21/c 1")}), 1, 1},
        {"neither gives P 1", Xtl({}), 1, 1},
        {"symbol cut to 20 characters",
         Xtl({Spgr("P 1 21/c 1 and then more"), Symm({P21c(0), P21c(1), P21c(2), P21c(3)})}), 0, 4},
        {"missing lattice letter is primitive", Xtl({Symm({P21c(0), inversion})}), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        ASSERT_TRUE(ImportBytes(Session({c.section}), r).ok);
        EXPECT_EQ(r.crystal.spaceGroup.GetNumber(), c.number);
        EXPECT_EQ(r.crystal.spaceGroup.GetOperators().size(), c.ops);
        EXPECT_EQ(r.crystal.spaceGroup.GetLatticeType(), u'P');
    }
}

TEST_F(SessionTest, SitesPositionsAndDisplacements)
{
    // The first site mixes four species and has a blank in its label; the second has a label
    // longer than a site keeps. Their runs, position 0 for the first and positions 1 and 2 for the
    // second, use up the three positions given below.
    const Bytes sites = Auni({
        {{{0x4E61, 0.5f}, {0x4B00, 0.25f}, {0x4C69, 0.125f}, {0x4300, 0.0625f}}, "Na 1", 0.1f, 0.2f, 0.3f, 0, 7, 1, true},
        {{{0x4F00, 1.0f}}, "Oxygen123", 0.5f, 0.5f, 0.5f, 1, -3, 2, false},
    });
    // Each ADPs entry is a 16-bit type and B, followed by six tensor terms only for types that
    // have them. Type 1 stops after B, so the entry of type 3 starts directly behind it. Entries
    // go by site order and carry no site number.
    Out adps;
    adps.s32(2).u16(1).f32(0.75f).u16(3).f32(0.5f).f32s({1, 2, 3, 4, 5, 6});
    const Bytes bytes = Session(
        {Xtl({Floats("DCEL", {4, 4, 4, 90, 90, 90}), U8Chunk("ADP?", 1), sites, Chunk("ADPs", adps.b),
              Atom({{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.5f}})})});
    Records r;
    ASSERT_TRUE(ImportBytes(bytes, r).ok);
    const CCrystal& c = r.crystal;
    // Guards the indexing of both sites below.
    ASSERT_EQ(c.sites.size(), 2u);
    const auto& na = c.sites[0];
    EXPECT_EQ(na.species[0].type, CAtomType(u"Na"));
    EXPECT_EQ(na.species[2].type, CAtomType(u"Li"));
    EXPECT_FLOAT_EQ(na.species[2].occupancy, 0.125f);
    EXPECT_EQ(std::u16string(na.label.text), u"Na1");            // the blank is dropped
    EXPECT_EQ(std::u16string(c.sites[1].label.text), u"Oxygen"); // six characters kept
    EXPECT_EQ(c.sites[1].fileWord, -3);
    EXPECT_EQ(c.sites[1].positionCount, 2);
    EXPECT_FALSE(c.sites[1].included);
    EXPECT_GE(na.species[0].asfIndex, 0); // atom types looked up
    // Type 1: B, and the U terms cleared; type 3: betas in the order 11 22 33 23 13 12.
    EXPECT_EQ(na.displacementType, 1);
    EXPECT_FLOAT_EQ(na.B, 0.75f);
    EXPECT_EQ(na.U11, 0.0f);
    const auto& o = c.sites[1];
    // The six stored numbers are all different, so two exchanged terms would show. The 23 term
    // comes before 13 and 12, which is easily swapped when this code is changed.
    EXPECT_EQ((std::array<float, 6>{o.b11, o.b22, o.b33, o.b23, o.b13, o.b12}), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(c.applyDisplacementFactors);
    ASSERT_EQ(c.positions.size(), 3u);
    EXPECT_FLOAT_EQ(c.positions[2].y, 0.75f);
}

// Reads the same reflexions twice, first with a REFT chunk and then without one. Stored statuses
// are taken as they are; only when they are missing does the import work them out from the group
// and the intensities.
TEST_F(SessionTest, ReflexionsKeepStoredStatusesOrGetThemComputed)
{
    // The second reflexion has the lowest and highest 16-bit indices, which would come out wrong
    // if they were read as unsigned.
    const Bytes refs = Refs({{0, 0, 0, 0, 9, false}, {-5, 32767, -32768, 0.5f, 9, true}, {1, 0, 0, 0.2f, 1e-30f, false}});
    const Bytes group = Cat({Spgr("P 1 21/c 1"), Symm({P21c(0), P21c(1), P21c(2), P21c(3)})});
    {
        Records r;
        // The stored status 3 of the second reflexion differs from the 2 computed for it in the
        // next block, so this shows that stored values are not recomputed.
        ASSERT_TRUE(ImportBytes(Session({Xtl({group, refs, Reft({1, 3, 5}), Imax(0, 9)})}), r).ok);
        const auto& x = r.crystal.reflexions;
        ASSERT_EQ(x.size(), 3u);
        EXPECT_EQ(std::tuple(x[1].h, x[1].k, x[1].l), std::tuple(-5, 32767, -32768));
        EXPECT_TRUE(x[1].selected);
        EXPECT_EQ(std::tuple(x[0].status, x[1].status, x[2].status), std::tuple(1, 3, 5));
        EXPECT_FLOAT_EQ(x[1].gz, 5.0f);
    }
    {
        Records r;
        // The group has to be in the section, since forbidden reflexions are judged by it. With a
        // maximum of 9, the intensity 1e-30 counts as too weak although it is not zero, hence
        // status 5.
        ASSERT_TRUE(ImportBytes(Session({Xtl({group, refs, Imax(0, 9)})}), r).ok);
        const auto& x = r.crystal.reflexions;
        // Origin; (-5 32767 -32768) allowed; (1 0 0) allowed but far too weak.
        EXPECT_EQ(std::tuple(x[0].status, x[1].status, x[2].status), std::tuple(1, 2, 5));
    }
}

TEST_F(SessionTest, UnknownDisplacementTypeClearsTheTensorAndReadsOn)
{
    // Each site owns one position, 0 and 1 in turn, which fits the two entries of the ATOM chunk.
    const Bytes sites = Auni(
        {{{{0x4E61, 1.0f}}, "Na", 0, 0, 0, 0, 0, 1, true}, {{{0x4F00, 1.0f}}, "O", 0.5f, 0.5f, 0.5f, 1, 1, 1, true}});
    Out adps;
    // Type 7 has B and nothing more; the next site's record follows at once.
    adps.s32(2).u16(7).f32(0.5f).u16(2).f32(0.25f).f32s({0.01f, 0.02f, 0.03f, 0, 0, 0});
    Records r;
    // RCEL is needed for the second site: betas scale with the squares of the reciprocal lengths,
    // so with zero lengths b11 would be zero and the last check would fail.
    const Bytes bytes = Session(
        {Xtl({Floats("DCEL", {4, 4, 4, 90, 90, 90}), Floats("RCEL", {0.25f, 0.25f, 0.25f, 90, 90, 90}),
              U8Chunk("ADP?", 1), sites, Chunk("ADPs", adps.b), Atom({{0, 0, 0}, {0.5f, 0.5f, 0.5f}})})});
    const Outcome out = ImportBytes(bytes, r);
    ASSERT_TRUE(out.ok) << out.Failure();
    const auto& s = r.crystal.sites;
    // The unknown type is kept as read and not replaced by a known one, while B is still taken
    // over.
    EXPECT_EQ(s[0].displacementType, 7);
    EXPECT_FLOAT_EQ(s[0].B, 0.5f);
    EXPECT_EQ((std::array<float, 6>{s[0].U11, s[0].U22, s[0].U33, s[0].U23, s[0].U13, s[0].U12}),
              (std::array<float, 6>{}));
    // Uij of the second site, read in its place and turned into betas by Import.
    EXPECT_EQ(s[1].displacementType, 3);
    EXPECT_FLOAT_EQ(s[1].B, 0.25f);
    EXPECT_GT(s[1].b11, 0.0f);
}

TEST_F(SessionTest, ClearedCellReadsBackAndDisplacementsOfNoSitesAreNotWritten)
{
    // A document saved before any structure was loaded: its all-zero cell
    // stands for no cell, and its displacement flag without sites writes no
    // "ADPs" that the reader would refuse.
    Records doc;
    doc.crystal.applyDisplacementFactors = true;
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    // Only the four tag bytes are searched for, so the chunk would be found whatever length it
    // had. A search that returns the end means that the tag is nowhere in the file.
    const Bytes adps = Out().tag("ADPs").b;
    EXPECT_EQ(std::search(written.begin(), written.end(), adps.begin(), adps.end()), written.end());
    Records back;
    const Outcome out = ImportBytes(written, back);
    ASSERT_TRUE(out.ok) << out.Failure();
    EXPECT_EQ(back.crystal.a, 0.0f);
    // The flag has a chunk of its own, "ADP?", so it survives even though no ADPs chunk is
    // written.
    EXPECT_TRUE(back.crystal.applyDisplacementFactors);
}

TEST_F(SessionTest, CrystalSubChunksInAnyOrderWithUnknownOnes)
{
    // VECS comes before the REFS list it points into, and its mark 1 is valid only once the two
    // reflexions are known. Marks can therefore not be range-checked when they are read; that has
    // to wait until the list is there. The unknown ZZZZ chunk is skipped by its length.
    const Bytes bytes = Session(
        {Xtl({Chunk("ZZZZ", Bytes(9, 0xAB)), Chunk("VECS", Out().u32(1).s32(1).s32(-1).b), U8Chunk("LTYP", 'P'),
              Chunk("LVL#", Out().u16(2).b), Refs({{1, 0, 0, 1, 1, false}, {2, 0, 0, 2, 1, false}}), Reft({2, 4}),
              Floats("XROT", {10, 20, 30})})});
    Records r;
    ASSERT_TRUE(ImportBytes(bytes, r).ok);
    EXPECT_EQ(r.crystal.layer, 2);
    EXPECT_EQ(r.crystal.reflexions[1].status, 4);
    ASSERT_EQ(r.crystal.vectorMarks.size(), 1u);
    EXPECT_EQ(r.crystal.vectorMarks[0].second, -1);
    EXPECT_EQ(r.crystal.rotationAngles[2], 30.0f);
}

// Tells apart three groups of faults: values that are present but make no sense, cells that cannot
// exist, and counts or lengths that claim more than their chunk holds. Each case damages one
// thing, and in each the marker document must come through unchanged.
TEST_F(SessionTest, DamagedCrystalDataIsRefusedAndLeavesTheDocument)
{
    // Sound building blocks. The site uses position 0 alone, so together with this one position it
    // is consistent, and a case that leaves the position out fails for that reason.
    const Bytes onePosition = Atom({{0, 0, 0}});
    const Bytes oneSite = Auni({{{{0x4E61, 1.0f}}, "Na", 0, 0, 0, 0, 0, 1, true}});
    const Bytes twoRefs = Refs({{1, 0, 0, 1, 1, false}, {2, 0, 0, 2, 1, false}});
    // Displacement entries for one and for two sites. The first is well formed, so it is refused
    // only for standing before the site list; the second has one entry more than there are sites
    // and gets the mismatch code.
    Out adpOne;
    adpOne.s32(1).u16(1).f32(1.0f);
    Out adpTwo;
    adpTwo.s32(2).u16(1).f32(1.0f).u16(1).f32(1.0f);
    const std::uint32_t invalid = CQVXFileSessionInvalid::kCode, eof = CQVXFileEOF::kCode;
    // The operator case brings the bytes for all 193 codes, so the number itself is refused and
    // not a short chunk, which would give the end-of-file code. Angles of 120, 120 and 120 add up
    // to 360 and make a flat cell: with cos = -0.5, the factor 1 - 3cos² + 2cos³ is 1 - 0.75 -
    // 0.25 = 0, so the volume vanishes. A list of n entries takes the indices 0 to n - 1, and -1
    // is accepted too, so the bad indices lie just outside either end.
    const struct {
        const char* name;
        Bytes section;
        std::uint32_t code;
    } cases[] = {
        {"ADPs before any site", Xtl({Chunk("ADPs", adpOne.b), oneSite, onePosition}), invalid},
        {"ADPs for more sites", Xtl({oneSite, onePosition, Chunk("ADPs", adpTwo.b)}), CQVXFileSessionSiteMismatch::kCode},
        {"ADPs of no sites", Xtl({Chunk("ADPs", Out().s32(0).b)}), invalid},
        {"ADPs after an empty site list", Xtl({Chunk("AUNI", Out().s32(0).b), Chunk("ADPs", Out().s32(0).b)}), invalid},
        {"REFT count", Xtl({twoRefs, Reft({2})}), invalid},
        {"REFT status 0", Xtl({twoRefs, Reft({2, 0})}), invalid},
        {"REFT status 6", Xtl({twoRefs, Reft({6, 2})}), invalid},
        {"site positions past the list", Xtl({oneSite}), invalid},
        {"site with a negative count", Xtl({Auni({{{}, "X", 0, 0, 0, 0, 0, -1, true}})}), invalid},
        {"Imax index past the list", Xtl({twoRefs, Imax(2, 1)}), invalid},
        {"Imax index below -1", Xtl({twoRefs, Imax(-2, 1)}), invalid},
        {"distance mark past the list", Xtl({twoRefs, Chunk("VECS", Out().u32(1).s32(0).s32(2).b)}), invalid},
        {"angle mark past the list", Xtl({twoRefs, Chunk("ANGS", Out().u32(1).s32(0).s32(1).s32(5).b)}), invalid},
        {"layer 4", Xtl({Chunk("LVL#", Out().u16(4).b)}), invalid},
        {"layer -1", Xtl({Chunk("LVL#", Out().u16(0xFFFF).b)}), invalid},
        {"cell not a number", Xtl({Floats("DCEL", {3, kNaN, 5, 90, 90, 90})}), invalid},
        {"cell length 0", Xtl({Floats("DCEL", {0, 4, 5, 90, 90, 90})}), CQVXFileBadCell::kCode},
        {"cell length -5", Xtl({Floats("DCEL", {-5, 4, 5, 90, 90, 90})}), CQVXFileBadCell::kCode},
        {"cell length 5e6", Xtl({Floats("DCEL", {5e6f, 4, 5, 90, 90, 90})}), CQVXFileBadCell::kCode},
        {"cell length 1e-10", Xtl({Floats("DCEL", {3, 1e-10f, 5, 90, 90, 90})}), CQVXFileBadCell::kCode},
        {"cell angle 0", Xtl({Floats("DCEL", {3, 4, 5, 0, 90, 90})}), CQVXFileBadCell::kCode},
        {"cell angles 120 120 120", Xtl({Floats("DCEL", {3, 4, 5, 120, 120, 120})}), CQVXFileBadCell::kCode},
        // Only a crystal without sites keeps the empty cell of a cleared one.
        {"sites in an all-zero cell", Xtl({Floats("DCEL", {0, 0, 0, 0, 0, 0}), oneSite, onePosition}),
         CQVXFileBadCell::kCode},
        {"sites without a cell", Xtl({oneSite, onePosition}), CQVXFileBadCell::kCode},
        {"infinite position", Xtl({Atom({{0, std::numeric_limits<float>::infinity(), 0}})}), invalid},
        {"too many operators", Xtl({Chunk("SYMM", Cat({Out().u16(193).b, Bytes(4 * 193, 0)}))}), invalid},
        {"lattice letter", Xtl({U8Chunk("LTYP", 'Q'), Symm({P21c(0)})}), invalid},
        {"site count beyond its chunk", Xtl({Chunk("AUNI", Out().s32(1000000).b)}), eof},
        {"reflexion count beyond its chunk", Xtl({Chunk("REFS", Out().s32(0x7FFFFFFF).b)}), eof},
        {"position count beyond its chunk", Xtl({Chunk("ATOM", Out().s32(3).f32s({0, 0, 0}).b)}), eof},
        {"mark count beyond its chunk", Xtl({Chunk("ANGS", Out().u32(0xFFFFFFFF).b)}), eof},
        {"operator count beyond its chunk", Xtl({Chunk("SYMM", Out().u16(2).u32(P21c(0)).b)}), eof},
        {"species count beyond its site", Xtl({Chunk("AUNI", Out().s32(1).u16(900).b)}), eof},
        {"label beyond its site", Xtl({Chunk("AUNI", Cat({Out().s32(1).u16(0).u8(200).b, Bytes(30, 'a')}))}), eof},
        {"value longer than its sub-chunk", Xtl({Chunk("DCEL", Out().f32s({1, 2, 3, 4, 5}).b)}), eof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        const Outcome out = ImportIntoMarker(Session({c.section}), r);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.Failure(), c.code);
        // Some of these faults leave the import as exceptions and others are reported. A thrown
        // one carries its own advice text, which has to name the file as the alerts do.
        if (out.thrown) {
            EXPECT_NE(out.thrownAdvice.find(u"s.zpdf"), std::u16string::npos);
        }
    }
}

// ---------------------------------------------------------------- grid section

TEST_F(SessionTest, GridSection)
{
    // Each row lists the sub-chunks and then the whole expected state, so a value the section does
    // not name is checked against its default. The bearing is stored negated and brought into one
    // turn: 330 gives 30. Beta is folded into one turn first and then held at 180, so -90 becomes
    // 270 and ends at 180. The whole-number centre is rounded from the float one: 10.5 and 20.25
    // give 11 and 20. Unusable values such as zero divisions count as absent.
    const struct {
        const char* name;
        std::vector<Bytes> parts;
        float bearing, beta, lengthX;
        int divX;
        float cx, cy;
        int ix, iy;
        std::uint32_t color;
        bool visible;
    } cases[] = {
        {"empty section: defaults", {}, 0, 90, 200, 4, 0, 0, 0, 0, 0x4C1919FF, false},
        {"bearing stored negated", {Floats("AngX", {330})}, 30, 90, 200, 4, 0, 0, 0, 0, 0x4C1919FF, false},
        {"beta above 180", {Floats("Beta", {200})}, 0, 180, 200, 4, 0, 0, 0, 0, 0x4C1919FF, false},
        {"beta -90 folds to 270", {Floats("Beta", {-90})}, 0, 180, 200, 4, 0, 0, 0, 0, 0x4C1919FF, false},
        {"centre with y negated", {Floats("xCen", {10.5f, -20.25f})}, 0, 90, 200, 4, 10.5f, 20.25f, 11, 20, 0x4C1919FF, false},
        {"everything",
         {U8Chunk("*Grd", 1), Floats("LenX", {55}), Chunk("DivX", Out().u16(7).b),
          Chunk("Colr", Out().color16(0x80102030).b)},
         0,
         90,
         55,
         7,
         0,
         0,
         0,
         0,
         0x80102030,
         true},
        // Values that would divide by zero or are not numbers fall back.
        {"no divisions", {Chunk("DivX", Out().u16(0).b)}, 0, 90, 200, 4, 0, 0, 0, 0, 0x4C1919FF, false},
        {"zero and NaN lengths",
         {Floats("LenX", {0}), Floats("AngX", {kNaN}), Floats("Beta", {kNaN})},
         0,
         90,
         200,
         4,
         0,
         0,
         0,
         0,
         0x4C1919FF,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes section = Out().tag("SGR_").b;
        Bytes body;
        for (const Bytes& p : c.parts) body.insert(body.end(), p.begin(), p.end());
        // The section is put together by hand because its parts are in a vector. The length covers
        // the body and the 4-byte end tag but not the opening tag or the length field itself, so
        // an empty section has length 4.
        section = Cat({section, Out().u32(static_cast<std::uint32_t>(body.size() + 4)).b, body, Out().tag("_SGR").b});
        Records r;
        // A locked grid before: the section's state replaces it whole.
        static_cast<CGridFlatRec*>(r.settings.FindTool(ToolKind::Grid, true))->locked = true;
        ASSERT_TRUE(ImportBytes(Session({section}), r).ok);
        const auto& g = static_cast<const CGridFlatRec&>(*r.settings.FindTool(ToolKind::Grid));
        EXPECT_FLOAT_EQ(g.bearing, c.bearing);
        EXPECT_FLOAT_EQ(g.beta, c.beta);
        EXPECT_FLOAT_EQ(g.lengthX, c.lengthX);
        EXPECT_EQ(g.numDivisionsX, c.divX);
        // No case contains a DivY chunk, so the default of 4 has to hold throughout, even where
        // DivX is set to 7.
        EXPECT_EQ(g.numDivisionsY, 4);
        EXPECT_FLOAT_EQ(g.position.fx, c.cx);
        EXPECT_FLOAT_EQ(g.position.fy, c.cy);
        EXPECT_EQ(std::pair(g.position.x, g.position.y), std::pair(c.ix, c.iy));
        EXPECT_EQ(g.color, c.color);
        EXPECT_EQ(g.visible, c.visible);
        EXPECT_FALSE(g.locked);
    }
}

TEST_F(SessionTest, EachGridSectionRestoresAGridOfItsOwnInTheFilesOrder)
{
    Records r;
    r.settings.tools.clear();
    // A ruler is already present and the session has no section for it, so it must survive the
    // read and move behind the restored grids.
    r.settings.tools.push_back(MakeToolFlat(ToolKind::Ruler));
    // The sections set different lengths. If the second were read over the first, or took its
    // values over, the lengths would mix and the default of 200 would be missing from one of them.
    const Bytes bytes = Session({Section("SGR_", {Floats("LenX", {10})}), Section("SGR_", {Floats("LenY", {20})})});
    ASSERT_TRUE(ImportBytes(bytes, r).ok);
    // The two grids, then the ruler no section named.
    ASSERT_EQ(r.settings.tools.size(), 3u);
    // These checks make the static_casts below valid; casting a tool of another kind to
    // CGridFlatRec would be undefined behaviour.
    ASSERT_EQ(r.settings.tools[0]->Kind(), ToolKind::Grid);
    ASSERT_EQ(r.settings.tools[1]->Kind(), ToolKind::Grid);
    EXPECT_EQ(r.settings.tools[2]->Kind(), ToolKind::Ruler);
    const auto& first = static_cast<const CGridFlatRec&>(*r.settings.tools[0]);
    const auto& second = static_cast<const CGridFlatRec&>(*r.settings.tools[1]);
    EXPECT_FLOAT_EQ(first.lengthX, 10.0f);
    EXPECT_FLOAT_EQ(first.lengthY, 200.0f);
    EXPECT_FLOAT_EQ(second.lengthX, 200.0f); // each section starts from the defaults
    EXPECT_FLOAT_EQ(second.lengthY, 20.0f);
}

// ---------------------------------------------------------------- writer

namespace {

// A small document whose every byte the format fixes.
Records SmallDocument()
{
    Records r;
    r.window.title = u"Ab";
    // The file has another edge order: top, left, bottom, right. These edges are therefore stored
    // as 10, 20, 400, 300.
    r.window.frame.SetRECT(QVGraphics::Edges{20, 10, 300, 400}); // left, top, right, bottom
    r.window.tool = 0x726F7461u;                                 // 'rota'
    // Leaves the grid added below as the only tool, so the document has exactly one grid section.
    r.settings.tools.clear();
    auto grid = std::make_unique<CGridFlatRec>();
    grid->visible = true;
    grid->position = QVGraphics::CQVPoint(10.5f, 20.25f);
    grid->lengthX = 150;
    grid->lengthY = 75;
    grid->bearing = 30;
    grid->beta = 60;
    grid->numDivisionsX = 3;
    grid->numDivisionsY = 5;
    grid->color = 0xFF336699;
    r.settings.tools.push_back(std::move(grid));
    CCrystal& c = r.crystal;
    c.a = 4, c.b = 5, c.c = 6, c.alpha = c.beta = c.gamma = 90;
    // c* is 0.125 and not 1/6, the reciprocal of c = 6. The fixture stores the same 0.125, so the
    // writer has to output the stored reciprocal cell and not derive it from the direct one.
    c.aStar = 0.25f, c.bStar = 0.2f, c.cStar = 0.125f, c.alphaStar = c.betaStar = c.gammaStar = 90;
    c.volume = 120, c.density = 1500;
    c.sites = AllocSites(1);
    c.sites[0].species[0].type = CAtomType(u"Fe");
    c.sites[0].species[0].occupancy = 1;
    SetSiteLabel(c.sites[0].label, u"Fe1");
    c.sites[0].x = 0.5f;
    // The run of one position starting at 0 matches the single entry of c.positions. With any
    // other run the fixture would be refused when it is read back.
    c.sites[0].firstPosition = 0;
    c.sites[0].fileWord = 2;
    c.sites[0].positionCount = 1;
    c.sites[0].included = true;
    c.sites[0].displacementType = 1;
    c.sites[0].B = 0.5f;
    c.sites[0].U11 = c.sites[0].U22 = c.sites[0].U33 = 0; // not stored for an isotropic site
    c.applyDisplacementFactors = true;
    c.positions = AllocPositions(1);
    c.positions[0].x = 0.5f;
    CCrystal::ReflexionRec x;
    // The status is written to its own chunk, REFT, and not into the reflexion's record, so the
    // fixture holds it apart from the indices.
    x.status = 2, x.h = -1, x.k = 0, x.l = 2, x.dStar = 0.5f, x.intensity = 8, x.fReal = 2, x.fImag = -2;
    x.gx = 1, x.gy = 2, x.gz = 3, x.selected = true;
    c.reflexions.push_back(x);
    // Both belong to the single reflexion above, index 0 and intensity 8, and go out together as
    // IMAX.
    c.maxIntensity = 8, c.strongestReflexion = 0;
    c.layer = 1;
    // The marks name reflexion 0 first and fill their other places with -1, which the reader
    // accepts as an index.
    c.vectorMarks.push_back({0, -1});
    c.angleMarks.push_back({0, -1, -1});
    return r;
}

// Spells out the file by hand, in the order in which the writer emits its chunks. Reading accepts
// other orders, but writing is held to this one. Flags are stored as 0xFF for true, although the
// reader also takes 1. A new setting that gets a chunk needs an entry here at the same place.
Bytes SmallDocumentFixture()
{
    Out o;
    // The version text comes from the program's own constant, so a new version number does not
    // break the fixture. The title length counts bytes: two UTF-16 units make 4, with no NUL.
    o.raw(Header(ZP_VERSION_TEXT)).tag("TITL").u32(4).wide(u"Ab");
    // The window as CWindowState(true) holds it, frame and tool set.
    o.raw(Section("WIN_", {Chunk("RECT", Out().s16(10).s16(20).s16(400).s16(300).b), U8Chunk("*TBr", 0),
                           Chunk("WTl#", Out().u16(1).b)}));
    o.raw(Section("STG_", {U8Chunk("VIS?", 0xFF), Chunk("Wdth", Out().u16(245).b), U8Chunk("*NET", 0xFF),
                           U8Chunk("*Sth", 0xFF), U8Chunk("LSth", 0xFF), U8Chunk("*RLv", 0xFF), U8Chunk("*RLt", 0),
                           Chunk("cXst", Out().color6(0xFFFF0000).b), Chunk("cYst", Out().color6(0xFF009900).b),
                           Chunk("cZst", Out().color6(0xFF0000FF).b)}));
    // The factory plot settings.
    o.raw(Section("PLT_", {Chunk("PLT#", Out().u16(3).b),
                           Chunk("RAD#", Out().u16(1).b),
                           U8Chunk("*HKL", 0),
                           U8Chunk("*LAB", 0),
                           U8Chunk("*SAB", 0),
                           U8Chunk("*OAB", 0),
                           Chunk("COL#", Out().u16(0).b),
                           Chunk("PRO#", Out().u16(1).b),
                           U8Chunk("LABS", 0),
                           U8Chunk("*MIN", 0xFF),
                           Chunk("LFON", Out().wide(u"Arial").b),
                           Chunk("LSIZ", Out().u16(8).b),
                           U8Chunk("OUTL", 0xFF),
                           Chunk("BCOL", Out().color6(0xFFDDDDDD).b),
                           Chunk("RCOL", Out().color6(0xFF000000).b),
                           Chunk("SCOL", Out().color6(0xFFFFFF00).b),
                           Chunk("LCOL", Out().color6(0xFF0000FF).b),
                           Chunk("OCOL", Out().color6(0xFFFFFFFF).b),
                           Floats("RSIZ", {0.02f}),
                           Floats("CTEM", {1.0f}),
                           Floats("SCAL", {400}),
                           Floats("OFFS", {0.0f, -0.0f}),
                           Floats("ISAT", {100}),
                           Floats("ANGL", {0.1f}),
                           Floats("WXRD", {1.5406f}),
                           Floats("WTEM", {0.037f}),
                           Floats("WLAU", {0.5f, 5.0f}),
                           U8Chunk("LPOL", 0),
                           Floats("DMIN", {0.5f}),
                           Chunk("NMAX", Out().u8(0xFF).u32(20000).b),
                           Floats("THCK", {100}),
                           Floats("LMIN", {0.05f}),
                           Chunk("XSRT", Out().u16(2).b),
                           Floats("GAMM", {2.2f})}));
    // The grid as the file has it: the centre's y negated, and the bearing of 30 turned into 330.
    o.raw(Section("SGR_",
                  {U8Chunk("*Grd", 0xFF), Floats("xCen", {10.5f, -20.25f}), Floats("LenX", {150}), Floats("LenY", {75}),
                   Floats("AngX", {330}), Floats("Beta", {60}), Chunk("DivX", Out().u16(3).b),
                   Chunk("DivY", Out().u16(5).b), Chunk("Colr", Out().color16(0xFF336699).b)}));
    o.raw(Section("PIC_", {U8Chunk("*Pic", 0xFF), U8Chunk("Invt", 0), U8Chunk("AScl", 0xFF), Floats("Scal", {1}),
                           Floats("Offs", {0.0f, -0.0f}), Floats("Opcy", {1}), Floats("Rotn", {0})}));
    // This chunk stands directly in the container and not within a section, so it has no end tag.
    o.tag("nPAT").u32(4).u32(1);
    // A 3 by 3 identity as nine floats. The four matrix chunks of the crystal section share it,
    // since the document leaves those matrices at their defaults.
    const Bytes identity = Out().f32s({1, 0, 0, 0, 1, 0, 0, 0, 1}).b;
    // Written out field by field and not through Auni, in the same layout: one site, one species,
    // 0x4665 for Fe, and a label length of 4 for "Fe1" with its NUL.
    Out site;
    site.s32(1).u16(1).u16(0x4665).f32(1).u8(4).text("Fe1").u8(0).f32s({0.5f, 0, 0}).s32(0).s32(2).s32(1).u8(0xFF);
    // Type 1 ends after B. Adding tensor terms here would make the chunk 24 bytes longer than what
    // the writer gives for an isotropic site.
    Out adps;
    adps.s32(1).u16(1).f32(0.5f);
    // The seven floats are d*, intensity, fReal, fImag, gx, gy and gz, followed by the selected
    // flag. The status of 2 is left to REFT.
    Out refs;
    refs.s32(1).s16(-1).s16(0).s16(2).f32s({0.5f, 8, 2, -2, 1, 2, 3}).u8(0xFF);
    o.raw(Xtl({U8Chunk("LTYP", 'P'),
               Chunk("SPGR", Out().text("P 1").u8(0).b),
               U8Chunk("#ORG", 0),
               Floats("OSHF", {0, 0, 0}),
               U8Chunk("ASYM", 0),
               Chunk("SYMM", Out().u16(1).u32(0x000204).b),
               Floats("DCEL", {4, 5, 6, 90, 90, 90}),
               Floats("RCEL", {0.25f, 0.2f, 0.125f, 90, 90, 90}),
               Floats("DVOL", {120}),
               Floats("DENS", {1500}),
               U8Chunk("ADP?", 0xFF),
               Chunk("AUNI", site.b),
               Chunk("ADPs", adps.b),
               Chunk("ATOM", Out().s32(1).f32s({0.5f, 0, 0}).b),
               Chunk("REFS", refs.b),
               Chunk("REFT", Out().s32(1).u8(2).b),
               Chunk("IMAX", Out().u32(0).f32(8).b),
               Floats("VIEW", {0, 0, 1}),
               Chunk("LVL#", Out().u16(1).b),
               Chunk("DMTR", identity),
               Chunk("RMTR", identity),
               Chunk("DOMX", identity),
               Chunk("ROMX", identity),
               Floats("XROT", {0, 0, 0}),
               Chunk("VECS", Out().u32(1).s32(0).s32(-1).b),
               Chunk("ANGS", Out().u32(1).s32(0).s32(-1).s32(-1).b)}));
    // The three axis poles z*, y*, x* of the factory settings.
    auto pole = [](int h, int k, int l, std::uint32_t color) {
        // A pole has no enclosing chunk of its own; it is a run of sub-chunks that starts with its
        // indices. The same tags therefore repeat within the section, and their order decides
        // which pole a value belongs to.
        return Cat({Chunk("hkl ", Out().s32(h).s32(k).s32(l).b), U8Chunk("Vec?", 0), U8Chunk("*Pol", 0xFF),
                    U8Chunk("*Trc", 0), U8Chunk("*Lbl", 0xFF), Chunk("pCol", Out().color6(color).b)});
    };
    // nPOL has to equal the number of runs that follow it.
    o.raw(Section("STD_", {Chunk("nPOL", Out().u32(3).b), pole(0, 0, 1, 0xFF0000FF), pole(0, 1, 0, 0xFF009900),
                           pole(1, 0, 0, 0xFFFF0000)}));
    // The closing tag stands alone, without a length. A file that lacks it is refused as ending
    // too soon.
    o.tag("STOP");
    return o.b;
}

} // namespace

TEST_F(SessionTest, WriterEmitsEveryByteTheFormatFixes)
{
    const Records doc = SmallDocument();
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    const Bytes expected = SmallDocumentFixture();
    // Tags of chunks (four letters, digits or #*_?) the writer wrote and the
    // fixture lacks, and the other way: a new or changed setting shows by its
    // chunk's tag.
    auto tags = [](const Bytes& b) {
        // Slides over every byte offset and does not follow the chunk lengths, so it works even
        // when the lengths are wrong. It can also pick up four bytes of data that look like a tag.
        // That does no harm while both files hold the same data, and it only adds noise to the
        // message when they differ. Tags with a blank, such as "hkl ", are not collected.
        std::set<std::string> found;
        auto tagChar = [](std::uint8_t c) { return std::isalnum(c) || c == '#' || c == '*' || c == '_' || c == '?'; };
        // Written as i + 4 <= size because size() - 4 would wrap around to a huge number for a
        // buffer shorter than four bytes.
        for (std::size_t i = 0; i + 4 <= b.size(); ++i)
            if (tagChar(b[i]) && tagChar(b[i + 1]) && tagChar(b[i + 2]) && tagChar(b[i + 3]))
                found.insert(std::string(b.begin() + std::ptrdiff_t(i), b.begin() + std::ptrdiff_t(i) + 4));
        return found;
    };
    // Compared as sets, so the failure message names the chunks that differ and not just a byte
    // position. A value that grew or a chunk written twice leaves the sets alike and shows in the
    // size instead.
    const std::set<std::string> writtenTags = tags(written), fixtureTags = tags(expected);
    std::string onlyWritten, onlyFixture;
    for (const std::string& t : writtenTags)
        if (!fixtureTags.count(t)) onlyWritten += " \"" + t + "\"";
    for (const std::string& t : fixtureTags)
        if (!writtenTags.count(t)) onlyFixture += " \"" + t + "\"";
    EXPECT_EQ(onlyWritten + onlyFixture, "") << "chunks written and not in the fixture:" << onlyWritten
                                             << "; in the fixture and not written:" << onlyFixture;
    ASSERT_EQ(written.size(), expected.size());

    // And the fixture reads back as the document.
    Records back;
    // Reads the hand-made bytes and not the writer's output, so a mistake shared by writer and
    // reader cannot hide itself.
    ASSERT_TRUE(ImportBytes(expected, back).ok);
    Records want = doc;
    // The crystal's status is not stored in the file, and a read crystal starts at 0.
    want.crystal.status = 0;
    Diff d;
    CompareCrystals(d, want.crystal, back.crystal);
    // The plot section's reset rebuilds one tool of each kind; the grid
    // section then restores the grid. Compare the grid alone.
    CPlotSettings onlyGrid = back.settings;
    onlyGrid.tools.clear();
    onlyGrid.tools.push_back(back.settings.FindTool(ToolKind::Grid)->Clone());
    ComparePlotSettings(d, want.settings, onlyGrid);
    CompareWindows(d, want.window, back.window);
    EXPECT_EQ(d.Text(), "");
}

TEST_F(SessionTest, SpaceGroupSymbolIsCutToTwentyCharacters)
{
    Records doc;
    // An operator list that has no short name in the table. Its symbol is built from the operators
    // and is therefore long enough to be cut.
    SymOpList ops;
    for (std::uint32_t code : {0x000204u, 0x010305u}) ops.push_back({FormatOperatorCode(code), code});
    doc.crystal.spaceGroup = CSpaceGroup(ops, u'P');
    // Without a symbol longer than 20 characters the rest of the test would prove nothing, so this
    // stops it.
    ASSERT_GT(doc.crystal.spaceGroup.GetSymbol(CSpaceGroup::kSymbolFull).size(), 20u);
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    // Searches for the tag and its length together: 21 is the 20 characters kept and the NUL. A
    // symbol written at another length would not be found.
    const Bytes spgr = Out().tag("SPGR").u32(21).b;
    const auto at = std::search(written.begin(), written.end(), spgr.begin(), spgr.end());
    ASSERT_NE(at, written.end());
    // Skips the 8 bytes of tag and length and then the 20 characters, which puts the NUL at offset
    // 28 from the tag.
    EXPECT_EQ(*(at + 8 + 20), 0); // 20 characters and the NUL
    Records back;
    ASSERT_TRUE(ImportBytes(written, back).ok);
    // The cut symbol costs nothing, because the group is rebuilt from its operators.
    EXPECT_TRUE(back.crystal.spaceGroup.IsSameAs(doc.crystal.spaceGroup));
}

// ---------------------------------------------------------------- round trip

TEST_F(SessionTest, CrystalGridAndTitleRoundTrip)
{
    const Records doc = FilledRecords();
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    Records back;
    // Has to succeed before the grid is looked up in back and used through a reference.
    ASSERT_TRUE(ImportBytes(written, back).ok);
    Diff d;
    CompareCrystals(d, doc.crystal, back.crystal);
    // The grid is compared field by field and its locked state is left out: the section does not
    // store it, and a restored grid comes back unlocked.
    const auto& g = static_cast<const CGridFlatRec&>(*doc.settings.FindTool(ToolKind::Grid));
    const auto& h = static_cast<const CGridFlatRec&>(*back.settings.FindTool(ToolKind::Grid));
    d.Point("grid.position", g.position, h.position);
    d.Field("grid.color", g.color, h.color);
    d.Float("grid.bearing", g.bearing, h.bearing);
    d.Field("grid.visible", g.visible, h.visible);
    d.Float("grid.beta", g.beta, h.beta);
    d.Float("grid.lengthX", g.lengthX, h.lengthX);
    d.Float("grid.lengthY", g.lengthY, h.lengthY);
    d.Field("grid.divX", g.numDivisionsX, h.numDivisionsX);
    d.Field("grid.divY", g.numDivisionsY, h.numDivisionsY);
    d.Field("title", doc.window.title, back.window.title);
    EXPECT_EQ(d.Text(), "");
    // Checked on its own, since the group must be found in the table again and not merely have the
    // same operators.
    EXPECT_TRUE(back.crystal.spaceGroup.IsInTable());
}

// The file can hold Uij, but the import turns them into betas, so this type does not come back as
// it went out. That is why the case is kept apart from the full comparison above.
TEST_F(SessionTest, UijSitesComeBackAsBetas)
{
    Records doc = FilledRecords();
    CCrystal::SiteRec& s = doc.crystal.sites[1];
    s.displacementType = 2;
    // The three diagonal terms differ and the cross terms are zero. A positive U11 has to give a
    // positive b11, which is all that is checked, so the test does not depend on rounding.
    s.U11 = 0.01f, s.U22 = 0.02f, s.U33 = 0.03f, s.U12 = s.U13 = s.U23 = 0.0f;
    Records back;
    ASSERT_TRUE(ImportBytes(WriteSession(doc.crystal, doc.settings, doc.window), back).ok);
    const CCrystal::SiteRec& t = back.crystal.sites[1];
    EXPECT_EQ(t.displacementType, 3);
    EXPECT_GT(t.b11, 0.0f);
}
