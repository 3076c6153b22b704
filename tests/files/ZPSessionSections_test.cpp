// The session's plot settings, screen tools, stereogram, window and picture
// sections, read from hand-assembled byte fixtures, and the whole document
// round-tripped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "records/RecordDefaults.h"
#include "records/ToolFlat.h"
#include "ZPSessionTestSupport.h"

using namespace session;

namespace {

// Serves as bad input, not as an expected result: NaN is unequal even to itself, so an EXPECT_EQ
// against it would fail whatever the reader did.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a chunk with a one-byte payload, the form the flags take. The tests set a flag with 0xFF
// or with 1 and clear it with 0.
Bytes U8Chunk(std::string_view tag, unsigned v) { return Chunk(tag, Out().u8(v).b); }
// Builds a chunk with a two-byte payload, used for the enumeration codes in the plot section and
// for sizes such as "LSIZ" and "Wdth".
Bytes U16Chunk(std::string_view tag, unsigned v) { return Chunk(tag, Out().u16(v).b); }
// The number of values in the list sets the chunk's length: one float for "DMIN", two for "OFFS"
// or "WLAU". Passing too few or too many therefore produces a chunk of another size, with no check
// here.
Bytes Floats(std::string_view tag, std::initializer_list<float> v) { return Chunk(tag, Out().f32s(v).b); }

// Preferences that differ from every built-in value the tests look at, so a
// fallback to "the preference" is told apart from one to the built-in value.
class FakePreferences : public CRecordDefaults {
public:
    // Fills both tables once; the getters are const and just look names up. A name left out here,
    // such as a vertical grid length, is answered with false.
    FakePreferences()
    {
        // When a value here is changed, the literals in the tests change with it: 0.9 is expected
        // for d-min, 300 for the ruler length, 210 for the protractor arm, 2.0 and 0.5 for the
        // picture's scale and opacity.
        floats_ = {{u"DMin", 0.9f},
                   {u"SpotWidth", 0.04f},
                   {u"XScale", 500.0f},
                   {u"LambdaXRay", 1.79f},
                   {u"LambdaElectron", 0.02f},
                   {u"LambdaLaueMin", 0.4f},
                   {u"LambdaLaueMax", 4.0f},
                   {u"Gamma", 1.5f},
                   {u"LabelFontSize", 9.0f},
                   {u"IntyScaleFac", 70.0f},
                   {u"CrystalThickness", 80.0f},
                   {u"RulerLength", 300.0f},
                   {u"GridLengthX", 250.0f},
                   {u"ProtractorLengthLeft", 210.0f},
                   {u"BGPictScale", 2.0f},
                   {u"BGPictOpacity", 0.5f}};
        // Enumerations are held as their integer codes. The tests rely on three of them: sort type
        // 4 is IntensityAscending, ruler units 2 is Inches and ruler display 1 is DivisionLength.
        ints_ = {{u"DiffractionMode", 2}, {u"RadiationType", 3},      {u"ReflexionColor", 1},
                 {u"PeakProfile", 2},     {u"ExportRefsSortType", 4}, {u"RulerNumDivisions", 7},
                 {u"RulerUnits", 2},      {u"RulerDisplay", 1},       {u"GridNumDivisionsX", 6}};
    }
    // False means that no preference is stored. The output argument is left as it was, which is
    // the convention of every getter in this class.
    bool GetBool(std::u16string_view, bool&) const override { return false; }
    // The view is copied into a string because the map's default comparison takes its own key
    // type. A missing name returns false before out is touched.
    bool GetInt(std::u16string_view name, std::int32_t& out) const override
    {
        const auto it = ints_.find(std::u16string(name));
        if (it == ints_.end()) return false;
        out = it->second;
        return true;
    }
    // Knows one name, the reflexion cap. 12345 shows up again as the maxNumRefs expected from a
    // plot section without "NMAX".
    bool GetUInt(std::u16string_view name, std::uint32_t& out) const override
    {
        if (name != u"MaxNumRefs") return false;
        out = 12345;
        return true;
    }
    bool GetFloat(std::u16string_view name, float& out) const override
    {
        const auto it = floats_.find(std::u16string(name));
        if (it == floats_.end()) return false;
        out = it->second;
        return true;
    }
    bool GetColor(std::u16string_view, std::uint32_t&) const override { return false; }
    bool GetPoint(std::u16string_view, std::int32_t&, std::int32_t&) const override { return false; }
    bool GetRect(std::u16string_view, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) const override
    {
        return false;
    }
    // Supplies the label font alone. "Helvetica" is what the tests expect when the font chunk is
    // absent or empty.
    bool GetText(std::u16string_view name, std::u16string& out) const override
    {
        if (name != u"LabelFontName") return false;
        out = u"Helvetica";
        return true;
    }

private:
    // Keyed by preference name and unchanged after construction, so every test sees the same
    // preferences.
    std::map<std::u16string, float> floats_;
    std::map<std::u16string, std::int32_t> ints_;
};

// Fixture that gives each test the element table and the fake preferences. The preferences, the
// picture decoder and the font resolver are set through static or free functions and outlive a
// test, so whatever a body installs has to be undone in TearDown.
class SectionTest : public ::testing::Test {
protected:
    // Runs before the test body, so the preferences are already in place when the body builds its
    // first records or starts an import.
    void SetUp() override
    {
        LoadElements();
        SetRecordDefaults(std::make_shared<FakePreferences>());
    }
    // Undoes the shared settings even when the body stopped at a failed ASSERT. Clearing the
    // decoder also drops a function that may refer to locals of the finished test.
    void TearDown() override
    {
        SetRecordDefaults(nullptr);
        CZPSessionFile::SetPictureDecoder({});
        CZPSessionFile::SetFontResolver({});
        // TestFolder() derives the path from the running test, which is still known here, and
        // creates the folder if needed. A test that wrote no file therefore works too: an empty
        // folder is made and removed.
        std::filesystem::remove_all(TestFolder());
    }

    // Reads the session into default records; expects success.
    Records Read(const Bytes& bytes, Outcome* outcome = nullptr)
    {
        // Each call starts from fresh records, so nothing from an earlier import in the same test
        // can pass for a value just read.
        Records r;
        // The check on the next line is an EXPECT because gtest's ASSERT macros need a function
        // returning void. After a failed import the records are still returned, and the caller's
        // own checks run on them.
        const Outcome out = ImportBytes(bytes, r);
        EXPECT_TRUE(out.ok) << "failure " << out.Failure();
        if (outcome) *outcome = out;
        return r;
    }
};

// Looks up a tool and casts it to its concrete record. The cast is unchecked, so R has to be the
// class that belongs to the kind, and a tool of that kind has to be in the list. The reference
// points into r, which is why callers keep the records in a named variable.
template <class R>
const R& Tool(const Records& r, ToolKind kind)
{
    const CToolFlatRec* t = r.settings.FindTool(kind);
    EXPECT_NE(t, nullptr);
    return static_cast<const R&>(*t);
}

} // namespace

// ---------------------------------------------------------------- plot settings

TEST_F(SectionTest, PlotSectionWithOnlyModeAndRadiationKeepsThePreferences)
{
    // The codes 5 and 2 differ from the preferences 2 and 3, so a match shows that the file's
    // values won. The remaining fields have no chunk and show what the plot section's reset puts
    // there.
    const Records r = Read(Session({Section("PLT_", {U16Chunk("PLT#", 5), U16Chunk("RAD#", 2)})}));
    const CPlotSettings& p = r.settings;
    EXPECT_EQ(p.mode, QVTypes::DiffractionMode::LaueFrontPlate);
    EXPECT_EQ(p.radiation, QVTypes::RadiationType::XRays);
    // Exact comparison is right here: the same float literal goes from the preference table to the
    // record without arithmetic.
    EXPECT_EQ(p.dMin, 0.9f);
    EXPECT_EQ(p.spotWidth, 0.04f);
    EXPECT_EQ(p.labelFontName, u"Helvetica");
    EXPECT_EQ(p.maxNumRefs, 12345u);
    EXPECT_EQ(p.exportSortType, QVTypes::ReflexionSortType::IntensityAscending);
    // The reset also rebuilt the poles and one tool of each kind.
    EXPECT_EQ(p.poles.size(), 3u);
    // The four are grid, protractor, ruler and crosshairs.
    EXPECT_EQ(p.tools.size(), 4u);
}

TEST_F(SectionTest, PlotSectionValues)
{
    // One section with several special cases: a flag that fans out, a y offset that changes sign,
    // a chunk longer than its data, an empty string and a scale below the minimum. The order
    // matters for "*ABS" and "*SAB", since the later chunk overrides part of the earlier one.
    const Bytes bytes = Session({Section(
        "PLT_", {U8Chunk("*ABS", 0xFF), U8Chunk("*SAB", 0x00), Floats("OFFS", {10.0f, 5.0f}), U16Chunk("LSIZ", 12),
                 Chunk("NMAX", Cat({Out().u8(0).u32(777).b, Bytes(3, 0xEE)})), Floats("DMIN", {0.25f}),
                 Chunk("BCOL", Out().color6(0xFF102030).b), Chunk("LFON", Bytes{}), Floats("SCAL", {5.0f})})});
    const Records r = Read(bytes);
    const CPlotSettings& p = r.settings;
    // "*ABS" sets all three; the later "*SAB" clears only its own.
    EXPECT_TRUE(p.showLatticeAbsences);
    EXPECT_TRUE(p.showOtherAbsences);
    EXPECT_FALSE(p.showSpacegroupAbsences);
    EXPECT_EQ(p.plotOffset.fx, 10.0f);
    // The file's y runs the other way: 5 in "OFFS" becomes -5 in the record.
    EXPECT_EQ(p.plotOffset.fy, -5.0f);
    // A point keeps whole-number coordinates beside the floats, and the reader has to update both.
    // Setting fx and fy alone would leave x and y stale.
    EXPECT_EQ(std::pair(p.plotOffset.x, p.plotOffset.y), std::pair(10, -5));
    EXPECT_EQ(p.labelFontSize, 12.0f);
    // "NMAX" is five bytes whatever its length says; the rest is passed over.
    EXPECT_FALSE(p.restrictNumRefs);
    // The stated length is 8: one flag byte, four for the count and three of 0xEE. The chunks
    // behind it are read correctly only if the reader moves on by the stated length, not by the
    // five bytes it used.
    EXPECT_EQ(p.maxNumRefs, 777u);
    EXPECT_EQ(p.dMin, 0.25f);
    // The back colour travels in the plot section but is kept in the picture record.
    EXPECT_EQ(p.picture.backColor.argb, 0xFF102030u);
    EXPECT_EQ(p.labelFontName, u"Helvetica"); // an empty face keeps the preference
    // A scale of 5 is valid but too small, so it is raised to the minimum. A scale of 0 is refused
    // instead and gives the preference, as the table of invalid values shows.
    EXPECT_EQ(p.scale, CPlotSettings::kMinScale);
}

TEST_F(SectionTest, FontSizeIsRoundedToWholePoints)
{
    // The value 8.5 pins down the rounding of halves: it has to give 9, where rounding half to
    // even would give 8. With 8.49 just below it, the switch from one size to the next is fixed
    // from both sides.
    for (auto [size, stored] : {std::pair{8.5f, 9u}, {8.49f, 8u}, {10.0f, 10u}}) {
        Records doc;
        doc.settings.labelFontSize = size;
        const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
        // The expected bytes are laid out by hand: tag, length 2, then the size as a two-byte
        // integer. A fraction has no place in that form, which is why the size is rounded at all.
        const Bytes lsiz = Out().tag("LSIZ").u32(2).u16(stored).b;
        EXPECT_NE(std::search(written.begin(), written.end(), lsiz.begin(), lsiz.end()), written.end()) << size;
        // What comes back is the rounded size, so a document with 8.5 does not return unchanged.
        EXPECT_EQ(Read(written).settings.labelFontSize, float(stored));
    }
}

TEST_F(SectionTest, InvalidPlotValuesFallBackToThePreferences)
{
    // Each case puts one refused value into an otherwise plain plot section. Several sit right at
    // a limit: modes 0 and 8 around the valid 1 to 7, font size 513, spot width 0.2001, a
    // convergence of exactly 90, and a reflexion cap of 0x80000000, one more than a signed 32-bit
    // integer can hold.
    const struct {
        const char* name;
        Bytes chunk;
    } cases[] = {
        {"mode 0", U16Chunk("PLT#", 0)},
        {"mode 8", U16Chunk("PLT#", 8)},
        {"radiation 4", U16Chunk("RAD#", 4)},
        {"colouring 4", U16Chunk("COL#", 4)},
        {"profile 0", U16Chunk("PRO#", 0)},
        {"sort order 5", U16Chunk("XSRT", 5)},
        {"d-min 0", Floats("DMIN", {0})},
        {"d-min negative", Floats("DMIN", {-1})},
        {"d-min NaN", Floats("DMIN", {kNaN})},
        {"scale 0", Floats("SCAL", {0})},
        {"X-ray wavelength 0", Floats("WXRD", {0})},
        {"electron wavelength -1", Floats("WTEM", {-1})},
        {"Laue band reversed", Floats("WLAU", {3, 1})},
        {"Laue band infinite", Floats("WLAU", {0.5f, INFINITY})},
        {"no reflexions", Chunk("NMAX", Out().u8(0xFF).u32(0).b)},
        {"reflexion cap past int", Chunk("NMAX", Out().u8(0xFF).u32(0x80000000u).b)},
        {"gamma 0", Floats("GAMM", {0})},
        {"spot width NaN", Floats("RSIZ", {kNaN})},
        {"spot width past the dialog's", Floats("RSIZ", {0.2001f})},
        {"font size 0", U16Chunk("LSIZ", 0)},
        {"font size past the font dialog's", U16Chunk("LSIZ", 513)},
        {"saturation 0", Floats("ISAT", {0})},
        {"thickness infinite", Floats("THCK", {INFINITY})},
        {"convergence 90°", Floats("CTEM", {90})},
        {"convergence 120°", Floats("CTEM", {120})},
        {"convergence NaN", Floats("CTEM", {kNaN})},
    };
    // The reference is made by Reset() under the same fake preferences, so the test demands that a
    // refused value leaves exactly what a reset gives, without listing every field.
    Records expected;
    expected.settings.Reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value after the bad one is still read.
        const Records r = Read(Session({Section("PLT_", {c.chunk, U8Chunk("*HKL", 0xFF)})}));
        EXPECT_TRUE(r.settings.showHKL);
        Diff d;
        // Works on a copy, so that the adjustments for one case do not carry over into the next.
        CPlotSettings want = expected.settings;
        want.showHKL = true;
        // The two "NMAX" cases hold a valid flag beside a refused count. Taking the flag from the
        // result leaves it out of the comparison, while the count is still compared.
        want.restrictNumRefs = r.settings.restrictNumRefs; // "NMAX" carries the flag as well
        ComparePlotSettings(d, want, r.settings);
        // Text() lists the names of the differing fields, so a failure shows directly which
        // setting was touched.
        EXPECT_EQ(d.Text(), "");
    }
}

TEST_F(SectionTest, FontFacesFromOtherPlatformsAreResolved)
{
    // Maps one face and passes every other through. It stays installed for both reads below, so
    // the platform letter in the header is the one thing that differs between them.
    CZPSessionFile::SetFontResolver([](const std::u16string& face) { return face == u"Geneva" ? u"Sans" : face; });
    const Bytes plot = Section("PLT_", {Chunk("LFON", Out().wide(u"Geneva").b)});
    // Assembles the file from its parts because Session() uses the default header, whose platform
    // is 'W'.
    auto read = [&](char platform) {
        Records r;
        EXPECT_TRUE(ImportBytes(Cat({Header("1.0.0", platform), Title(u"T"), plot, Out().tag("STOP").b}), r).ok);
        return r.settings.labelFontName;
    };
    // A face from a 'W' file is kept as it stands, although the resolver would have changed it.
    EXPECT_EQ(read('W'), u"Geneva");
    EXPECT_EQ(read('M'), u"Sans");
}

// ---------------------------------------------------------------- screen tools

TEST_F(SectionTest, ProtractorAnglesTravelAsArmDirections)
{
    // The file holds the directions of the two arms, the record a bearing and an opening. Left is
    // 360 - bearing and right is angle - bearing: bearing 30 and angle 90 give 330 and 60. Reading
    // reverses it: 360 - 330 = 30, and 60 + 30 = 90.
    Records doc;
    auto& p = static_cast<CProtractorFlatRec&>(*doc.settings.FindTool(ToolKind::Protractor, true));
    p.bearing = 30;
    p.angle = 90;
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    // Looks for each sub-chunk with its tag and length, so the stored form is fixed by itself. A
    // reader and a writer that shared the same mistake would pass the read-back below but not
    // this.
    for (const Bytes& sub : {Out().tag("AngL").u32(4).f32(330).b, Out().tag("AngR").u32(4).f32(60).b})
        EXPECT_NE(std::search(written.begin(), written.end(), sub.begin(), sub.end()), written.end());
    const Records read = Read(written);
    const auto& back = Tool<CProtractorFlatRec>(read, ToolKind::Protractor);
    EXPECT_FLOAT_EQ(back.bearing, 30);
    EXPECT_FLOAT_EQ(back.angle, 90);

    // Without "AngR" the right arm lies at 0: the angle is the bearing, at most 180.
    for (auto [left, angle] : {std::pair{300.0f, 60.0f}, {90.0f, 180.0f}}) {
        // A left arm at 300 means a bearing of 60, hence an angle of 60. At 90 the bearing is 270,
        // which is more than a protractor can open, so the angle stops at 180.
        const Records r = Read(Session({Section("SPR_", {Floats("AngL", {left})})}));
        const auto& t = Tool<CProtractorFlatRec>(r, ToolKind::Protractor);
        EXPECT_FLOAT_EQ(t.angle, angle) << left;
    }
}

TEST_F(SectionTest, ToolSections)
{
    {
        // A ruler section with only "*Rul": the built-in state, visible.
        const Records r = Read(Session({Section("SRU_", {U8Chunk("*Rul", 1)})}));
        const auto& ruler = Tool<CRulerFlatRec>(r, ToolKind::Ruler);
        EXPECT_TRUE(ruler.visible);
        EXPECT_EQ(ruler.position.fx, 0.0f);
        EXPECT_EQ(ruler.bearing, 0.0f);
        EXPECT_EQ(ruler.length, 200.0f);
        EXPECT_EQ(ruler.numDivisions, 4);
        EXPECT_EQ(ruler.units, QVTypes::RulerUnits::Millimetres);
        EXPECT_EQ(ruler.display, QVTypes::RulerDisplay::TotalLength);
        EXPECT_EQ(ruler.color, CToolFlatRec::kDefaultColor);
    }
    {
        // Values the ruler cannot draw with fall back to its preferences.
        const Records r = Read(
            Session({Section("SRU_", {U16Chunk("NDiv", 0), U8Chunk("Uni?", 9), U8Chunk("Dsp?", 0),
                                      Floats("RLen", {kNaN}), Floats("Angl", {kNaN}), Floats("xCen", {INFINITY, 1})})}));
        const auto& ruler = Tool<CRulerFlatRec>(r, ToolKind::Ruler);
        EXPECT_EQ(ruler.numDivisions, 7);
        EXPECT_EQ(ruler.units, QVTypes::RulerUnits::Inches);
        EXPECT_EQ(ruler.display, QVTypes::RulerDisplay::DivisionLength);
        EXPECT_EQ(ruler.length, 300.0f);
        // The fake preferences hold neither a bearing nor a position, so these two end at 0. One
        // infinite coordinate is enough to lose the position.
        EXPECT_EQ(ruler.bearing, 0.0f);
        EXPECT_EQ(ruler.position.fx, 0.0f);
    }
    {
        Records before;
        // The colour is set before the import, so the check shows that the section resets the tool
        // instead of leaving what the record held.
        before.settings.FindTool(ToolKind::Crosshairs, true)->color = 0xFF00FF00u;
        // Crosshairs without "Colr" get the built-in colour again.
        const Bytes bytes = Session({Section("SXH_", {U8Chunk("*XHs", 0xFF)})});
        ASSERT_TRUE(ImportBytes(bytes, before).ok);
        const CToolFlatRec& xh = *before.settings.FindTool(ToolKind::Crosshairs);
        EXPECT_TRUE(xh.visible);
        EXPECT_EQ(xh.color, CToolFlatRec::kDefaultColor);
    }
    {
        // Two protractors are both written and both come back, in their
        // order, ahead of the kinds no section named; a protractor section
        // read into a list without one adds it.
        Records doc;
        doc.settings.tools.clear();
        // The two lengths mark the protractors, so the checks below can tell which of them came
        // back first.
        for (float length : {120.0f, 140.0f}) {
            auto p = std::make_unique<CProtractorFlatRec>();
            p->lengthLeft = length;
            doc.settings.tools.push_back(std::move(p));
        }
        const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
        const Bytes tag = Out().tag("SPR_").b;
        int sections = 0;
        // The condition moves the iterator to the next hit and ends the loop when there is none.
        // The ++it steps off the hit's first byte; without it the same hit would be found forever.
        for (auto it = written.begin(); (it = std::search(it, written.end(), tag.begin(), tag.end())) != written.end();
             ++it)
            ++sections;
        EXPECT_EQ(sections, 2);
        Records back;
        back.settings.tools.clear();
        // An ASSERT, because the checks that follow index the tool list and would run past its end
        // after a failed import.
        ASSERT_TRUE(ImportBytes(written, back).ok);
        // The plot section's reset made one of each kind; the sections replace its protractor.
        ASSERT_EQ(back.settings.tools.size(), 5u);
        const ToolKind order[] = {ToolKind::Protractor, ToolKind::Protractor, ToolKind::Grid, ToolKind::Ruler,
                                  ToolKind::Crosshairs};
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(back.settings.tools[i]->Kind(), order[i]) << i;
        EXPECT_FLOAT_EQ(static_cast<const CProtractorFlatRec&>(*back.settings.tools[0]).lengthLeft, 120.0f);
        EXPECT_FLOAT_EQ(static_cast<const CProtractorFlatRec&>(*back.settings.tools[1]).lengthLeft, 140.0f);
        Records none;
        none.settings.tools.clear();
        // A length of 0 is refused and gives the preference, 210. With no plot section in the file
        // there is no reset to add the other kinds, so the list ends with this one tool.
        ASSERT_TRUE(ImportBytes(Session({Section("SPR_", {Floats("LenL", {0})})}), none).ok);
        ASSERT_EQ(none.settings.tools.size(), 1u);
        EXPECT_FLOAT_EQ(Tool<CProtractorFlatRec>(none, ToolKind::Protractor).lengthLeft, 210.0f);
    }
}

// ---------------------------------------------------------------- stereogram

namespace {

// A pole is an "hkl " chunk followed by its attribute chunks at the same level, not nested inside
// it. The reader applies an attribute to the pole read last, so the order of the parts carries the
// meaning.
Bytes Pole(int h, int k, int l, std::initializer_list<Bytes> attributes = {})
{
    Bytes out = Chunk("hkl ", Out().s32(h).s32(k).s32(l).b);
    for (const Bytes& a : attributes) out.insert(out.end(), a.begin(), a.end());
    return out;
}

} // namespace

TEST_F(SectionTest, PoleSection)
{
    {
        // An announced count of 0 empties the list, including the three poles the plot section's
        // reset has just put there.
        const Records r = Read(Session({Section("PLT_", {}), Section("STD_", {Chunk("nPOL", Out().u32(0).b)})}));
        EXPECT_TRUE(r.settings.poles.empty());
    }
    {
        // No "STD_": the poles of the plot section's reset stay.
        const Records r = Read(Session({Section("PLT_", {})}));
        ASSERT_EQ(r.settings.poles.size(), 3u);
        EXPECT_EQ(std::tuple(r.settings.poles[0].h, r.settings.poles[0].k, r.settings.poles[0].l), std::tuple(0, 0, 1));
    }
    {
        // The first pole has no attributes and shows the defaults; the second changes every one of
        // them. Checking both proves that attributes neither leak back to the pole before nor get
        // applied from the stray "Vec?" at the front.
        const Records r = Read(
            Session({Section("STD_", {U8Chunk("Vec?", 0xFF), // nothing to apply to yet
                                      Chunk("nPOL", Out().u32(2).b), Pole(-1, 1, 0),
                                      Pole(2, -3, 4,
                                           {U8Chunk("Vec?", 0xFF), U8Chunk("*Pol", 0), U8Chunk("*Trc", 0),
                                            U8Chunk("*Lbl", 0), Chunk("pCol", Out().color6(0xFF123456).b)})})}));
        ASSERT_EQ(r.settings.poles.size(), 2u);
        const auto& a = r.settings.poles[0];
        EXPECT_EQ(std::tuple(a.h, a.k, a.l), std::tuple(-1, 1, 0));
        EXPECT_FALSE(a.isDirection);
        EXPECT_TRUE(a.showPole && a.showTrace && a.showLabel);
        EXPECT_EQ(a.color, 0xFF0000FFu);
        const auto& b = r.settings.poles[1];
        EXPECT_TRUE(b.isDirection);
        EXPECT_FALSE(b.showPole || b.showTrace || b.showLabel);
        EXPECT_EQ(b.color, 0xFF123456u);
    }
    {
        // A huge announced count reserves no more than the section can hold.
        const Records r = Read(Session({Section("STD_", {Chunk("nPOL", Out().u32(0xFFFFFFFF).b), Pole(1, 1, 1)})}));
        EXPECT_EQ(r.settings.poles.size(), 1u);
    }
    // Two ways to exceed the count: three poles after an announced two, and a pole with no count
    // at all.
    for (const Bytes& bad :
         {Section("STD_", {Chunk("nPOL", Out().u32(2).b), Pole(1, 0, 0), Pole(0, 1, 0), Pole(0, 0, 1)}),
          Section("STD_", {Pole(1, 0, 0)})}) {
        Records r;
        r.settings.poles.clear();
        // A full copy taken before the import. The pole list is empty at this point, so even one
        // pole stored before the error was noticed would show up as a difference.
        const Records before = r;
        const Outcome out = ImportBytes(Session({bad}), r);
        EXPECT_EQ(out.Failure(), CQVXFileNumPolesErr::kCode);
        // Failure() gives the code either way; this line makes sure the error left Import as an
        // exception and was not just reported.
        EXPECT_TRUE(out.thrown.has_value());
        EXPECT_EQ(Differences(before, r), "");
    }
}

TEST_F(SectionTest, StereogramAndWindowSections)
{
    Records r;
    // The opposite of the factory value, so a section that reset the window state would be
    // noticed.
    r.window.showStereonet = false;
    const Bytes bytes = Session({Section("STG_", {U16Chunk("Wdth", 0x0118), U8Chunk("*RLt", 0xFF)}),
                                 Section("WIN_", {Chunk("RECT", Out().s16(-5).s16(10).s16(500).s16(700).b),
                                                  U8Chunk("*TBr", 0xFF), U16Chunk("WTl#", 4)})});
    ASSERT_TRUE(ImportBytes(bytes, r).ok);
    // 0x0118 is 256 + 24 = 280.
    EXPECT_EQ(r.window.stereoWidth, 280);
    EXPECT_TRUE(r.window.plotTraces);
    EXPECT_FALSE(r.window.showStereonet); // no sub-chunk: the value stays
    // "RECT" stores top, left, bottom, right as signed 16-bit numbers. The four values differ and
    // one is negative, so a swapped edge or an unsigned read fails. The width follows from them:
    // 700 - 10 = 690.
    EXPECT_EQ(r.window.frame.top, -5);
    EXPECT_EQ(r.window.frame.left, 10);
    EXPECT_EQ(r.window.frame.bottom, 500);
    EXPECT_EQ(r.window.frame.right, 700);
    EXPECT_EQ(r.window.frame.width, 690);
    EXPECT_TRUE(r.window.toolbarShown);
    EXPECT_EQ(r.window.tool, 0x64697374u); // 'dist'
    // The file holds a small code and the record a four-character value. Code 4 is in the table
    // and gives 'dist'; code 9 is not and gives no tool.
    EXPECT_EQ(Read(Session({Section("WIN_", {U16Chunk("WTl#", 9)})})).window.tool, CWindowState::kNoTool);

    // A tool code outside the table is written as 0.
    Records doc;
    doc.window.tool = 0x7A6F6F6Du; // 'zoom'
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    const Bytes wtl = Out().tag("WTl#").u32(2).u16(0).b;
    EXPECT_NE(std::search(written.begin(), written.end(), wtl.begin(), wtl.end()), written.end());
}

// ---------------------------------------------------------------- picture

TEST_F(SectionTest, PictureSettings)
{
    Records doc;
    // The stored rotation is 360 - angle, so 90 is written as 270 and comes back as 90.
    doc.settings.picture.angle = 90;
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    const Bytes pict = Out().tag("PICT").b;
    // Without an image no "PICT" chunk is written, although the other picture settings are.
    EXPECT_EQ(std::search(written.begin(), written.end(), pict.begin(), pict.end()), written.end());
    const Bytes rotn = Out().tag("Rotn").u32(4).f32(270).b;
    EXPECT_NE(std::search(written.begin(), written.end(), rotn.begin(), rotn.end()), written.end());
    EXPECT_EQ(Read(written).settings.picture.angle, 90.0f);

    // Each row gives the scale and opacity expected after one chunk. An opacity outside 0 to 1
    // goes to the nearer end, but NaN has no nearer end and takes the preference, 0.5. Unusable
    // scales take the preference, 2.0. The value without a chunk is the built-in 1.0.
    const struct {
        const char* name;
        Bytes chunk;
        float scale, opacity;
    } cases[] = {
        {"opacity above 1", Floats("Opcy", {1.5f}), 1.0f, 1.0f},
        {"opacity below 0", Floats("Opcy", {-0.5f}), 1.0f, 0.0f},
        {"opacity NaN", Floats("Opcy", {kNaN}), 1.0f, 0.5f},
        {"scale 0", Floats("Scal", {0}), 2.0f, 1.0f},
        {"scale negative", Floats("Scal", {-3}), 2.0f, 1.0f},
        {"scale infinite", Floats("Scal", {INFINITY}), 2.0f, 1.0f},
        {"scale kept", Floats("Scal", {0.25f}), 0.25f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Records r = Read(Session({Section("PIC_", {c.chunk})}));
        EXPECT_EQ(r.settings.picture.scale, c.scale);
        EXPECT_EQ(r.settings.picture.opacity, c.opacity);
    }
    // The back colour comes from "BCOL", whatever the picture section holds.
    const Records r = Read(Session(
        {Section("PLT_", {Chunk("BCOL", Out().color6(0xFF405060).b)}), Section("PIC_", {U8Chunk("Invt", 0xFF)})}));
    EXPECT_EQ(r.settings.picture.backColor.argb, 0xFF405060u);
    EXPECT_TRUE(r.settings.picture.invert);
}

TEST_F(SectionTest, EmbeddedImage)
{
    const Bytes png = FakePng(4, 3);
    // Lays out the picture chunk: format tag, byte count n, width 4, height 3, then the data.
    // Since n is given separately from the data, a case can announce more bytes than it delivers.
    auto pict = [](std::string_view format, std::uint32_t n, const Bytes& data, std::optional<std::uint32_t> length = {}) {
        return Chunk("PICT", Cat({Out().tag(format).u32(n).u32(4).u32(3).b, data}), length);
    };
    const Bytes after = U8Chunk("Invt", 0xFF); // read after the picture in every case
    const std::uint32_t alert = CQVXBackgroundPic::kCode;
    // Two outcomes without an image are kept apart. Another format or an empty picture is passed
    // over silently; a byte count beyond the chunk, or a chunk that ends inside its 16-byte
    // header, raises the alert. The case with one byte too many fixes that limit exactly.
    const struct {
        const char* name;
        Bytes chunk;
        bool image;
        std::optional<std::uint32_t> reported;
    } cases[] = {
        {"PNG bytes", pict("PNGf", static_cast<std::uint32_t>(png.size()), png), true, {}},
        {"another format", pict("JPEG", static_cast<std::uint32_t>(png.size()), png), false, {}},
        {"no bytes", pict("PNGf", 0, {}), false, {}},
        {"more bytes than the chunk", pict("PNGf", 0x7FFFFFF0u, png), false, alert},
        {"one byte more than the chunk", pict("PNGf", static_cast<std::uint32_t>(png.size() + 1), png), false, alert},
        {"chunk too short for its header", Chunk("PICT", Out().tag("PNGf").u32(5).b), false, alert},
        {"chunk too short for its format", Chunk("PICT", Out().u16(0x504E).b), false, alert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> decoded;
        // The function holds a reference to this iteration's list, so it may run only until the
        // iteration ends. The next iteration installs its own before importing, and the last one
        // is replaced below.
        CZPSessionFile::SetPictureDecoder([&](const std::vector<std::uint8_t>& bytes) {
            decoded.push_back(bytes);
            return true;
        });
        Outcome out;
        const Records r = Read(Session({Section("PIC_", {c.chunk, after})}), &out);
        EXPECT_TRUE(r.settings.picture.invert);
        EXPECT_EQ(r.settings.picture.image.empty(), !c.image);
        if (c.image) {
            // The decoder saw the bytes unchanged, and the record keeps them.
            ASSERT_EQ(decoded.size(), 1u);
            EXPECT_EQ(decoded[0], png);
            EXPECT_EQ(r.settings.picture.image, png);
        } else {
            // A refused picture must not reach the decoder at all, not even with the bytes that
            // were there.
            EXPECT_TRUE(decoded.empty());
        }
        // Compares the whole list, so a second alert for the same picture would fail as well.
        EXPECT_EQ(out.reported, c.reported ? std::vector<std::uint32_t>{*c.reported} : std::vector<std::uint32_t>{});
    }

    // Bytes the decoder refuses: an alert, no image, and the reading goes on.
    CZPSessionFile::SetPictureDecoder([](const std::vector<std::uint8_t>&) { return false; });
    Outcome out;
    const Records r = Read(
        Session({Section("PIC_", {pict("PNGf", static_cast<std::uint32_t>(png.size()), png), after})}), &out);
    EXPECT_TRUE(r.settings.picture.image.empty());
    EXPECT_TRUE(r.settings.picture.invert);
    EXPECT_EQ(out.reported, std::vector<std::uint32_t>{alert});

    // A file that fails after its picture shows only its own error.
    Records damaged;
    // The chunk "ABCD" announces 99 bytes and the file ends right after its length, which makes
    // the import fail. The picture before it would have raised an alert in a file that reads to
    // its end.
    const Outcome failed = ImportBytes(
        Cat({Header(), Title(u"T"), Section("PIC_", {pict("PNGf", 0x7FFFFFF0u, png)}), Out().tag("ABCD").u32(99).b}),
        damaged);
    EXPECT_EQ(failed.reported, std::vector<std::uint32_t>{CQVXFileEOF::kCode});
}

TEST_F(SectionTest, PictureBytesThatAreNotPngAreNotWritten)
{
    Records doc;
    // Four bytes without the PNG signature. The writer leaves them out, as reading them back as
    // "PNGf" data would be wrong.
    doc.settings.picture.image = {1, 2, 3, 4};
    const Bytes written = WriteSession(doc.crystal, doc.settings, doc.window);
    const Bytes pict = Out().tag("PICT").b;
    EXPECT_EQ(std::search(written.begin(), written.end(), pict.begin(), pict.end()), written.end());
    EXPECT_TRUE(Read(written).settings.picture.image.empty());
}

// ---------------------------------------------------------------- the whole document

TEST_F(SectionTest, EveryRecordRoundTrips)
{
    SetRecordDefaults(nullptr); // the reader's resets must not hide a field that was not stored
    // Its values differ from the factory ones, so a field that the writer or the reader skips
    // comes back at its default and is named in the comparison.
    const Records doc = FilledRecords();
    Records back;
    ASSERT_TRUE(ImportBytes(WriteSession(doc.crystal, doc.settings, doc.window), back).ok);
    EXPECT_EQ(Differences(doc, back), "");
}

// The round trip above proves a setting only where the filled document holds
// something other than its factory value: a new row of a settings table that
// the session carries must be given one there.
TEST_F(SectionTest, TheFilledDocumentMovesEverySettingTheSessionCarries)
{
    const Records doc = FilledRecords();
    const Records factory;
    std::string unchanged;
    // Adds a name when the filled and the factory value are equal. Rows whose tag is not four
    // characters long have no chunk of their own in the session and are passed over. Comparing
    // through Diff uses the same notion of equality as the round trip.
    const auto check = [&](const char* name, const char* tag, const auto& a, const auto& b) {
        Diff d;
        d.Value(name, a, b);
        if (std::string_view(tag).size() == 4 && d.Empty()) unchanged += std::string(name) + ' ';
    };
// Each row of the table becomes one call of the lambda. The parameters factory_ and check_ end in
// an underscore because the body uses the names factory and check itself; a parameter spelled the
// same would be replaced by the row's text.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory_, group, tag, chunk, check_)                                   \
    check(#member, tag, doc.settings.member, factory.settings.member);
#define ZP_PLOT_CARRIED(Type, member, factory_, tag, chunk)                                                            \
    check(#member, tag, doc.settings.member, factory.settings.member);
// Takes a path instead of a member, as it is simply placed after "settings." and can reach into a
// nested record.
#define ZP_PLOT_CHUNK(path, tag, chunk, check_) check(#path, tag, doc.settings.path, factory.settings.path);
#include "records/PlotSettings.inc"
// Window rows go through the same lambda, with the values taken from the window record. They name
// their section besides the tag; it is not needed for this check.
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory_, group, section, tag, chunk, check_)                        \
    check(#member, tag, doc.window.member, factory.window.member);
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory_, section, tag, chunk)                                 \
    check(#member, tag, doc.window.member, factory.window.member);
#include "records/WindowState.inc"
    EXPECT_EQ(unchanged, "") << "FilledRecords leaves these at their factory values";
}
