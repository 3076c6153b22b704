// The document's records: factory values, construction from the preferences,
// copies, reset and the scale rule.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "records/PlotSettings.h"
#include "records/RecordDefaults.h"
#include "records/WindowState.h"

namespace {

using QVGraphics::CColor;

// Point and Rect are types of their own so that the variant can tell them from the other kinds of
// value. They carry integers as the interface hands them over.
struct Point {
    std::int32_t x, y;
};
struct Rect {
    std::int32_t l, t, r, b;
};
using Value = std::variant<bool, std::int32_t, std::uint32_t, float, CColor, Point, Rect, std::u16string>;

// A preference set as a table of names.
class FakeDefaults : public CRecordDefaults {
public:
    // std::less<> lets find take a string view directly, without building a string for the lookup.
    std::map<std::u16string, Value, std::less<>> values;

    // Succeeds when the name is there and holds exactly the type asked for; nothing is converted,
    // so a uint32 is not found by GetInt. On failure `out` keeps what it had.
    template <class T>
    bool Find(std::u16string_view name, T& out) const
    {
        auto it = values.find(name);
        if (it == values.end() || !std::holds_alternative<T>(it->second)) return false;
        out = std::get<T>(it->second);
        return true;
    }
    bool GetBool(std::u16string_view n, bool& out) const override { return Find(n, out); }
    bool GetInt(std::u16string_view n, std::int32_t& out) const override { return Find(n, out); }
    bool GetUInt(std::u16string_view n, std::uint32_t& out) const override { return Find(n, out); }
    bool GetFloat(std::u16string_view n, float& out) const override { return Find(n, out); }
    bool GetColor(std::u16string_view n, std::uint32_t& argb) const override
    {
        // Colours sit in the table as CColor and not as a number, so a colour asked for under the
        // name of a uint32 is refused.
        CColor c;
        if (!Find(n, c)) return false;
        argb = c.argb;
        return true;
    }
    bool GetPoint(std::u16string_view n, std::int32_t& x, std::int32_t& y) const override
    {
        // Read into a local first, so x and y change together or not at all.
        Point p{};
        if (!Find(n, p)) return false;
        x = p.x;
        y = p.y;
        return true;
    }
    bool GetRect(std::u16string_view n, std::int32_t& l, std::int32_t& t, std::int32_t& r, std::int32_t& b) const override
    {
        Rect v{};
        if (!Find(n, v)) return false;
        l = v.l, t = v.t, r = v.r, b = v.b;
        return true;
    }
    bool GetText(std::u16string_view n, std::u16string& out) const override { return Find(n, out); }
};

// Shared by the record built as a factory record and the one built without a source, which must
// agree. The floats are compared exactly: they are stored, not calculated, so rounding is no
// excuse for a difference.
void ExpectFactoryPlotValues(const CPlotSettings& ps)
{
    EXPECT_EQ(ps.mode, QVTypes::DiffractionMode::TEM);
    EXPECT_EQ(ps.radiation, QVTypes::RadiationType::Electrons);
    EXPECT_FALSE(ps.showHKL);
    EXPECT_FALSE(ps.showLatticeAbsences);
    EXPECT_FALSE(ps.showSpacegroupAbsences);
    EXPECT_FALSE(ps.showOtherAbsences);
    EXPECT_FALSE(ps.labelForbidden);
    EXPECT_TRUE(ps.showDMin);
    EXPECT_EQ(ps.reflexionColor, QVTypes::ReflexionColorType::Default);
    EXPECT_EQ(ps.peakProfile, QVTypes::PeakProfileType::Gaussian);
    EXPECT_EQ(ps.labelFontName, u"Arial");
    EXPECT_EQ(ps.labelFontSize, 8.0f);
    EXPECT_EQ(ps.labelFontStyle, 0u);
    EXPECT_TRUE(ps.outlineLabels);
    EXPECT_EQ(ps.spotColor.argb, 0xFF000000u);
    // Colours are packed as alpha, red, green and blue from the top byte down, so 0xFFFFFF00 is an
    // opaque yellow.
    EXPECT_EQ(ps.selectionColor.argb, 0xFFFFFF00u);
    EXPECT_EQ(ps.labelColor.argb, 0xFF0000FFu);
    EXPECT_EQ(ps.labelOutlineColor.argb, 0xFFFFFFFFu);
    EXPECT_EQ(ps.spotWidth, 0.02f);
    EXPECT_EQ(ps.electronConvergence, 1.0f);
    EXPECT_EQ(ps.scale, 400.0f);
    EXPECT_EQ(ps.saturation, 100.0f);
    EXPECT_EQ(ps.tiltStep, 0.1f);
    EXPECT_EQ(ps.plotOffset.fx, 0.0f);
    EXPECT_EQ(ps.plotOffset.x, 0);
    EXPECT_EQ(ps.extraFloats[0], 0.06f);
    EXPECT_EQ(ps.extraFloats[1], 1.0f);
    EXPECT_EQ(ps.extraFloats[2], 0.06f);
    EXPECT_EQ(ps.extraFloats[3], 0.03f);
    EXPECT_EQ(ps.lambdaElectron, 0.037f);
    EXPECT_EQ(ps.lambdaXRay, 1.5406f);
    EXPECT_EQ(ps.lambdaLaueMin, 0.5f);
    EXPECT_EQ(ps.lambdaLaueMax, 5.0f);
    EXPECT_FALSE(ps.lauePolarized);
    EXPECT_EQ(ps.dMin, 0.5f);
    EXPECT_TRUE(ps.restrictNumRefs);
    EXPECT_EQ(ps.maxNumRefs, 20000u);
    EXPECT_EQ(ps.crystalThickness, 100.0f);
    EXPECT_EQ(ps.intyLabelThreshold, 0.05f);
    EXPECT_EQ(ps.exportSortType, QVTypes::ReflexionSortType::DSpacing);
    EXPECT_EQ(ps.gamma, 2.2f);
}

// The order of the tools is part of what is checked. The casts further down rely on it: index 0 is
// the grid, 1 the protractor, 2 the ruler.
void ExpectFactoryTools(const CPlotSettings& ps)
{
    ASSERT_EQ(ps.tools.size(), 4u);
    const ToolKind order[] = {ToolKind::Grid, ToolKind::Protractor, ToolKind::Ruler, ToolKind::Crosshairs};
    for (int i = 0; i < 4; ++i) {
        const CToolFlatRec& t = *ps.tools[i];
        EXPECT_EQ(t.Kind(), order[i]) << i;
        EXPECT_EQ(t.position.x, 0);
        EXPECT_EQ(t.position.fy, 0.0f);
        // The top byte, 0x4C, is 76 of 255: the tools are drawn about 30 percent opaque.
        EXPECT_EQ(t.color, 0x4C1919FFu);
        EXPECT_EQ(t.bearing, 0.0f);
        EXPECT_FALSE(t.visible);
        EXPECT_FALSE(t.locked);
    }
    const auto& grid = static_cast<const CGridFlatRec&>(*ps.tools[0]);
    EXPECT_EQ(grid.beta, 90.0f);
    EXPECT_EQ(grid.lengthX, 200.0f);
    EXPECT_EQ(grid.lengthY, 200.0f);
    EXPECT_EQ(grid.numDivisionsX, 4);
    EXPECT_EQ(grid.numDivisionsY, 4);
    const auto& protractor = static_cast<const CProtractorFlatRec&>(*ps.tools[1]);
    EXPECT_EQ(protractor.lengthLeft, 200.0f);
    EXPECT_EQ(protractor.lengthRight, 200.0f);
    EXPECT_EQ(protractor.angle, 90.0f);
    const auto& ruler = static_cast<const CRulerFlatRec&>(*ps.tools[2]);
    EXPECT_EQ(ruler.length, 200.0f);
    EXPECT_EQ(ruler.numDivisions, 4);
    EXPECT_EQ(ruler.units, QVTypes::RulerUnits::Millimetres);
    EXPECT_EQ(ruler.display, QVTypes::RulerDisplay::TotalLength);
}

// A record without a picture still has `show` set; the empty path and the empty image are what say
// that there is none.
void ExpectFactoryPicture(const CBackgroundPictureFlatRec& p)
{
    EXPECT_TRUE(p.show);
    EXPECT_FALSE(p.invert);
    EXPECT_TRUE(p.autoScale);
    EXPECT_EQ(p.offset.x, 0);
    EXPECT_EQ(p.offset.fx, 0.0f);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.opacity, 1.0f);
    EXPECT_EQ(p.angle, 0.0f);
    EXPECT_EQ(p.backColor.argb, 0xFFDDDDDDu);
    EXPECT_TRUE(p.path.empty());
    EXPECT_TRUE(p.image.empty());
}

// A set that differs from the factory values everywhere.
FakeDefaults CustomDefaults()
{
    FakeDefaults d;
    auto& v = d.values;
    // The type given here must be the one the record asks for, since Find does not convert.
    // Enumerations are stored as int32, counts and flags as uint32.
    v[u"DiffractionMode"] = std::int32_t(5);
    v[u"RadiationType"] = std::int32_t(2);
    v[u"ShowHKL"] = true;
    v[u"ShowLatticeAbsences"] = true;
    v[u"ShowSpacegroupAbsences"] = true;
    v[u"ShowOtherAbsences"] = true;
    v[u"LabelForbidden"] = true;
    v[u"ShowDMin"] = false;
    v[u"ReflexionColor"] = std::int32_t(2);
    v[u"PeakProfile"] = std::int32_t(3);
    v[u"LabelFontName"] = std::u16string(u"DejaVu Sans");
    v[u"LabelFontSize"] = 11.5f;
    v[u"LabelFontStyle"] = std::uint32_t(3);
    v[u"OutlineLabels"] = false;
    v[u"SpotColor"] = CColor(0xFF112233u);
    v[u"SelectionColor"] = CColor(0xFF223344u);
    v[u"LabelColor"] = CColor(0xFF334455u);
    v[u"LabelOutlineColor"] = CColor(0xFF445566u);
    v[u"SpotWidth"] = 0.05f;
    v[u"ElectronConvergence"] = 2.0f;
    // Some preference names differ from the members they fill: XScale goes to scale, IntyScaleFac
    // to saturation and RotatorAngle to tiltStep.
    v[u"XScale"] = 800.0f;
    v[u"IntyScaleFac"] = 50.0f;
    v[u"RotatorAngle"] = 1.0f;
    v[u"LambdaElectron"] = 0.025f;
    v[u"LambdaXRay"] = 0.7107f;
    v[u"LambdaLaueMin"] = 0.3f;
    v[u"LambdaLaueMax"] = 3.0f;
    v[u"LauePolarized"] = true;
    v[u"DMin"] = 0.8f;
    v[u"RestrictNumRefs"] = false;
    v[u"MaxNumRefs"] = std::uint32_t(5000);
    v[u"CrystalThickness"] = 250.0f;
    v[u"IntyLabelThreshold"] = 0.1f;
    v[u"ExportRefsSortType"] = std::int32_t(3);
    v[u"Gamma"] = 1.8f;
    v[u"XStarColor"] = CColor(0xFF800000u);
    v[u"YStarColor"] = CColor(0xFF008000u);
    v[u"ZStarColor"] = CColor(0xFF000080u);
    v[u"PlotReciprocalLatticeVectors"] = false;
    v[u"PlotReciprocalLatticeTraces"] = true;
    v[u"GridOffset"] = Point{12, -7};
    v[u"GridColor"] = CColor(0x80FF0000u);
    // Outside 0 to 360 on purpose, like the protractor's 720.5 below: the record must hold 330 and
    // 0.5.
    v[u"GridBearing"] = -30.0f;
    v[u"GridVisible"] = true;
    v[u"GridLocked"] = true;
    v[u"GridBeta"] = 60.0f;
    v[u"GridLengthX"] = 150.0f;
    v[u"GridLengthY"] = 120.0f;
    v[u"GridNumDivisionsX"] = std::int32_t(3);
    v[u"GridNumDivisionsY"] = std::int32_t(5);
    v[u"ProtractorOffset"] = Point{-4, 9};
    v[u"ProtractorColor"] = CColor(0x8000FF00u);
    v[u"ProtractorBearing"] = 720.5f;
    v[u"ProtractorVisible"] = true;
    v[u"ProtractorLengthLeft"] = 100.0f;
    v[u"ProtractorLengthRight"] = 110.0f;
    v[u"ProtractorAngle"] = 45.0f;
    v[u"RulerLength"] = 300.0f;
    v[u"RulerNumDivisions"] = std::int32_t(10);
    v[u"RulerUnits"] = std::int32_t(5);
    v[u"RulerDisplay"] = std::int32_t(1);
    v[u"RulerBearing"] = 45.0f;
    // Partly transparent, which the record is expected to change to opaque while it keeps the
    // green.
    v[u"CrosshairsColor"] = CColor(0x4C00FF00u);
    v[u"CrosshairsVisible"] = true;
    v[u"BGPictShow"] = false;
    v[u"BGPictInvert"] = true;
    v[u"BGPictAutoScale"] = false;
    v[u"BGPictOffset"] = Point{3, 4};
    v[u"BGPictScale"] = 2.0f;
    v[u"BGPictOpacity"] = 0.5f;
    v[u"BGPictAngle"] = 15.0f;
    v[u"WinBackColor"] = CColor(0xFF101010u);
    v[u"MainFrameRect"] = Rect{10, 20, 810, 620};
    v[u"CurActionTool"] = std::uint32_t(0x726F7461u); // 'rota'
    v[u"ToolbarVis"] = true;
    v[u"ShowStereogram"] = false;
    v[u"ShowStereonet"] = false;
    v[u"ShowSouthProjections"] = false;
    v[u"LabelSouthProjections"] = false;
    v[u"StereoWinWidth"] = std::int32_t(300);
    return d;
}

// Registers a source for the process-wide lookups of one test.
struct ScopedDefaults {
    // The registered source is shared by the whole process. The destructor sets it to null and not
    // back to an earlier one, so two of these must not be nested.
    explicit ScopedDefaults(std::shared_ptr<const CRecordDefaults> s) { SetRecordDefaults(std::move(s)); }
    ~ScopedDefaults() { SetRecordDefaults(nullptr); }
};

} // namespace

TEST(PlotSettings, FactoryRecordHoldsTheFactoryValues)
{
    // A registered source must not reach a factory record.
    ScopedDefaults scoped(std::make_shared<FakeDefaults>(CustomDefaults()));
    const CPlotSettings ps(true);
    ExpectFactoryPlotValues(ps);
    ASSERT_EQ(ps.poles.size(), 3u);
    // The poles stand in the order z, y, x, in blue, green and red: the same colours a factory
    // CWindowState gives its axes.
    const CPlotSettings::StereoPole z{0, 0, 1, false, true, false, true, 0xFF0000FFu};
    const CPlotSettings::StereoPole y{0, 1, 0, false, true, false, true, 0xFF009900u};
    const CPlotSettings::StereoPole x{1, 0, 0, false, true, false, true, 0xFFFF0000u};
    EXPECT_EQ(ps.poles[0], z);
    EXPECT_EQ(ps.poles[1], y);
    EXPECT_EQ(ps.poles[2], x);
    ExpectFactoryTools(ps);
    ExpectFactoryPicture(ps.picture);
}

TEST(PlotSettings, WithoutASourceThePreferenceRecordKeepsTheBuiltIns)
{
    // The source is process-wide, so it is cleared here rather than relying on the tests that ran
    // before.
    SetRecordDefaults(nullptr);
    // False asks for the preferences. With no source registered and none passed, the built-in
    // values must remain.
    const CPlotSettings ps(false);
    ExpectFactoryPlotValues(ps);
    ExpectFactoryTools(ps);
    ExpectFactoryPicture(ps.picture);
}

TEST(PlotSettings, ReadsEveryFieldFromThePreferences)
{
    const FakeDefaults d = CustomDefaults();
    // The source is passed in directly, so this test needs no registration and leaves nothing
    // behind for others.
    const CPlotSettings ps(false, &d);
    EXPECT_EQ(ps.mode, QVTypes::DiffractionMode::LaueFrontPlate);
    EXPECT_EQ(ps.radiation, QVTypes::RadiationType::XRays);
    // Joined into one check because the five switches are false in a factory record and true in
    // the set.
    EXPECT_TRUE(ps.showHKL && ps.showLatticeAbsences && ps.showSpacegroupAbsences && ps.showOtherAbsences &&
                ps.labelForbidden);
    EXPECT_FALSE(ps.showDMin);
    EXPECT_EQ(ps.reflexionColor, QVTypes::ReflexionColorType::Intensity);
    EXPECT_EQ(ps.peakProfile, QVTypes::PeakProfileType::PseudoVoigt);
    EXPECT_EQ(ps.labelFontName, u"DejaVu Sans");
    EXPECT_EQ(ps.labelFontSize, 11.5f);
    EXPECT_EQ(ps.labelFontStyle, 3u);
    EXPECT_FALSE(ps.outlineLabels);
    EXPECT_EQ(ps.spotColor.argb, 0xFF112233u);
    EXPECT_EQ(ps.selectionColor.argb, 0xFF223344u);
    EXPECT_EQ(ps.labelColor.argb, 0xFF334455u);
    EXPECT_EQ(ps.labelOutlineColor.argb, 0xFF445566u);
    EXPECT_EQ(ps.spotWidth, 0.05f);
    EXPECT_EQ(ps.electronConvergence, 2.0f);
    EXPECT_EQ(ps.scale, 800.0f);
    EXPECT_EQ(ps.saturation, 50.0f);
    EXPECT_EQ(ps.tiltStep, 1.0f);
    EXPECT_EQ(ps.lambdaElectron, 0.025f);
    EXPECT_EQ(ps.lambdaXRay, 0.7107f);
    EXPECT_EQ(ps.lambdaLaueMin, 0.3f);
    EXPECT_EQ(ps.lambdaLaueMax, 3.0f);
    EXPECT_TRUE(ps.lauePolarized);
    EXPECT_EQ(ps.dMin, 0.8f);
    EXPECT_FALSE(ps.restrictNumRefs);
    EXPECT_EQ(ps.maxNumRefs, 5000u);
    EXPECT_EQ(ps.crystalThickness, 250.0f);
    EXPECT_EQ(ps.intyLabelThreshold, 0.1f);
    EXPECT_EQ(ps.exportSortType, QVTypes::ReflexionSortType::IntensityDescending);
    EXPECT_EQ(ps.gamma, 1.8f);
    // The extra floats are no preferences.
    EXPECT_EQ(ps.extraFloats[3], 0.03f);

    // The poles z*, y*, x* in their axis colours, showing what the stereogram
    // switches say.
    ASSERT_EQ(ps.poles.size(), 3u);
    // Index 0 is the z pole and takes ZStarColor; index 2 is the x pole and takes XStarColor.
    // Reading them in x, y, z order would swap the two.
    EXPECT_EQ(ps.poles[0].color, 0xFF000080u);
    EXPECT_EQ(ps.poles[1].color, 0xFF008000u);
    EXPECT_EQ(ps.poles[2].color, 0xFF800000u);
    for (const auto& pole : ps.poles) {
        // The set turns the lattice vectors off and the traces on, the reverse of the factory
        // state, and the poles are expected to show the same reversal.
        EXPECT_FALSE(pole.showPole);
        EXPECT_TRUE(pole.showTrace);
        EXPECT_TRUE(pole.showLabel);
        EXPECT_FALSE(pole.isDirection);
    }

    ASSERT_EQ(ps.tools.size(), 4u);
    const auto& grid = static_cast<const CGridFlatRec&>(*ps.tools[0]);
    EXPECT_EQ(grid.Kind(), ToolKind::Grid);
    // One stored pair fills several fields of the position: the 12 is expected in x, the -7 both
    // in y2 as an integer and in fy as a float.
    EXPECT_EQ(grid.position.x, 12);
    EXPECT_EQ(grid.position.y2, -7);
    EXPECT_EQ(grid.position.fy, -7.0f);
    EXPECT_EQ(grid.color, 0x80FF0000u);
    EXPECT_EQ(grid.bearing, 330.0f); // folded as the tool's SetAngle folds it
    EXPECT_TRUE(grid.visible);
    EXPECT_TRUE(grid.locked);
    EXPECT_EQ(grid.beta, 60.0f);
    EXPECT_EQ(grid.lengthX, 150.0f);
    EXPECT_EQ(grid.lengthY, 120.0f);
    EXPECT_EQ(grid.numDivisionsX, 3);
    EXPECT_EQ(grid.numDivisionsY, 5);
    const auto& protractor = static_cast<const CProtractorFlatRec&>(*ps.tools[1]);
    EXPECT_EQ(protractor.position.x2, -4);
    // 720.5 less two full turns of 360.
    EXPECT_EQ(protractor.bearing, 0.5f);
    EXPECT_TRUE(protractor.visible);
    EXPECT_FALSE(protractor.locked); // not in the set: stays as built
    EXPECT_EQ(protractor.lengthLeft, 100.0f);
    EXPECT_EQ(protractor.lengthRight, 110.0f);
    EXPECT_EQ(protractor.angle, 45.0f);
    const auto& ruler = static_cast<const CRulerFlatRec&>(*ps.tools[2]);
    EXPECT_EQ(ruler.length, 300.0f);
    EXPECT_EQ(ruler.numDivisions, 10);
    EXPECT_EQ(ruler.units, QVTypes::RulerUnits::ReciprocalAngstroms);
    EXPECT_EQ(ruler.display, QVTypes::RulerDisplay::DivisionLength);
    EXPECT_EQ(ruler.bearing, 45.0f);
    // RulerColor is not in the set, so the factory colour stays although other ruler values were
    // read.
    EXPECT_EQ(ruler.color, 0x4C1919FFu);
    const CToolFlatRec& crosshairs = *ps.tools[3];
    EXPECT_EQ(crosshairs.Kind(), ToolKind::Crosshairs);
    EXPECT_EQ(crosshairs.color, 0xFF00FF00u); // made fully opaque
    EXPECT_TRUE(crosshairs.visible);

    const CBackgroundPictureFlatRec& p = ps.picture;
    EXPECT_FALSE(p.show);
    EXPECT_TRUE(p.invert);
    EXPECT_FALSE(p.autoScale);
    EXPECT_EQ(p.offset.x, 3);
    EXPECT_EQ(p.offset.y2, 4);
    EXPECT_EQ(p.offset.fx, 3.0f);
    EXPECT_EQ(p.scale, 2.0f);
    EXPECT_EQ(p.opacity, 0.5f);
    EXPECT_EQ(p.angle, 15.0f);
    EXPECT_EQ(p.backColor.argb, 0xFF101010u);
    EXPECT_TRUE(p.path.empty());
}

// Every row of the tables reaches its field: with a value off the factory one
// under each name, no field keeps its factory value.
TEST(PlotSettings, EveryTableRowIsReadFromThePreferences)
{
    // CustomDefaults has no entries for these five. Without them the two records would agree there
    // and the rows would be reported as unread.
    FakeDefaults d = CustomDefaults();
    d.values[u"ProtractorLocked"] = true;
    d.values[u"RulerOffset"] = Point{5, 6};
    d.values[u"RulerColor"] = CColor(0x80123456u);
    d.values[u"RulerVisible"] = true;
    d.values[u"RulerLocked"] = true;
    // The same fields are compared between a factory record and one read from the set. An equal
    // value means that the preference did not arrive.
    const CPlotSettings factory(true), read(false, &d);
    const CWindowState factoryWindow(true), readWindow(false, &d);
    // Collects the names, so that one run lists the rows that fail instead of stopping at the
    // first.
    std::string unread;
    const auto check = [&](const char* name, const auto& a, const auto& b) {
        // The parameters are const references, so decay_t is needed before the types can match.
        // Rectangles and points are compared field by field, and if constexpr keeps the == below
        // from being compiled for them.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, QVGraphics::CQVRect>) {
            if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
                unread += std::string(name) + ' ';
        } else if constexpr (std::is_same_v<std::decay_t<decltype(a)>, QVGraphics::CQVPoint>) {
            // A point counts as unread when its four fields all agree; one that differs is enough
            // to show that the value came through.
            if (a.x == b.x && a.y == b.y && a.fx == b.fx && a.fy == b.fy) unread += std::string(name) + ' ';
        } else {
            if (a == b) unread += std::string(name) + ' ';
        }
    };
// Each row of the .inc file is a call of this macro, so defining it as a check turns the table
// into a list of tests, and a new row is covered as soon as the set has a value for it. The
// parameters end in an underscore because one called `factory` or `check` would replace the local
// of that name in the body.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory_, group, tag, chunk, check_)                                   \
    check(#PrefName, read.member, factory.member);
#include "records/PlotSettings.inc"
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory_, group, section, tag, chunk, check_)                        \
    check(#PrefName, readWindow.member, factoryWindow.member);
// These rows have fewer columns than the ones above, so they need a macro of their own, but they
// are compared in the same way.
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory_, section, tag, chunk)                                 \
    check(#PrefName, readWindow.member, factoryWindow.member);
#include "records/WindowState.inc"
// The row names both the kind to look for and the type to cast to. The two must belong together,
// as static_cast does not check.
#define ZP_TOOL_SETTING(Kind, Rec, member, PrefName, PrefType, group, read_, check_)                                   \
    check(#PrefName, static_cast<const Rec&>(*read.FindTool(ToolKind::Kind)).member,                                   \
          static_cast<const Rec&>(*factory.FindTool(ToolKind::Kind)).member);
#include "records/ToolFlat.inc"
#define ZP_PICTURE_SETTING(member, PrefName, PrefType, group, read_)                                                   \
    check(#PrefName, read.picture.member, factory.picture.member);
#include "records/BackgroundPictureFlat.inc"
    // Comparing with an empty text makes the failure message print the collected names.
    EXPECT_EQ(unread, "") << "settings whose preference does not reach the record";
}

// A stored value its row's check refuses keeps the built-in value.
TEST(PlotSettings, RefusedStoredValuesKeepTheBuiltIns)
{
    // Starts from an empty set, so what is refused below is the only input, and the expected
    // values can come from nowhere but the built-ins.
    FakeDefaults d;
    d.values[u"DiffractionMode"] = std::int32_t(99);
    // Zero is refused here, while the full set stores 3 under the same name and has it accepted.
    d.values[u"ExportRefsSortType"] = std::int32_t(0);
    d.values[u"DMin"] = -1.0f;
    d.values[u"XScale"] = 0.0f;
    // Comparisons with NaN are false, so a check written as "refuse if below the minimum" would
    // let it through. The same goes for the NaN among the convergence cases.
    d.values[u"LabelFontSize"] = std::nanf("");
    d.values[u"IntyLabelThreshold"] = -0.25f;
    d.values[u"MaxNumRefs"] = std::uint32_t(0);
    // Infinity is above zero, so a test for a positive number alone would accept it.
    d.values[u"Gamma"] = INFINITY;
    const CPlotSettings ps(false, &d);
    EXPECT_EQ(ps.mode, QVTypes::DiffractionMode::TEM);
    EXPECT_EQ(ps.exportSortType, QVTypes::ReflexionSortType::DSpacing);
    EXPECT_EQ(ps.dMin, 0.5f);
    EXPECT_EQ(ps.scale, 400.0f);
    EXPECT_EQ(ps.labelFontSize, 8.0f);
    EXPECT_EQ(ps.intyLabelThreshold, 0.05f);
    EXPECT_EQ(ps.maxNumRefs, 20000u);
    EXPECT_EQ(ps.gamma, 2.2f);
}

// A stored beam convergence is taken only inside the range the user may set;
// any other keeps the built-in value.
TEST(PlotSettings, StoredConvergenceOutsideItsRangeKeepsTheBuiltIn)
{
    // Both ends, 0 and 5, belong to the range, and 5.001 is just outside. A refused value is not
    // pulled to the nearest end: 90 gives the built-in 1, not 5.
    const struct {
        float stored, taken;
    } cases[] = {{0.0f, 0.0f},   {5.0f, 5.0f},  {2.5f, 2.5f},     {90.0f, 1.0f},        {120.0f, 1.0f},
                 {5.001f, 1.0f}, {-0.5f, 1.0f}, {INFINITY, 1.0f}, {std::nanf(""), 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        FakeDefaults d;
        d.values[u"ElectronConvergence"] = c.stored;
        const CPlotSettings ps(false, &d);
        EXPECT_EQ(ps.electronConvergence, c.taken);
    }
}

// The record holds its tools through pointers, so a copy has to clone them. If the pointers were
// shared, a change to one document's tools would show in the other.
TEST(PlotSettings, CopiesOwnTheirTools)
{
    const FakeDefaults d = CustomDefaults();
    CPlotSettings source(false, &d);
    // A fourth pole and some image bytes, which no preference supplies: the copy can only have
    // them from the source.
    source.poles.push_back({1, 1, 1, true, true, true, false, 0xFF123456u});
    source.picture.image = {1, 2, 3};
    // The target already has four tools of its own. Assignment must replace them, so the count
    // stays at four and does not become eight.
    CPlotSettings copy(true);
    copy = source;
    ASSERT_EQ(copy.tools.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(copy.tools[i].get(), source.tools[i].get());
        EXPECT_EQ(copy.tools[i]->Kind(), source.tools[i]->Kind());
    }
    EXPECT_EQ(static_cast<const CGridFlatRec&>(*copy.tools[0]).numDivisionsY, 5);
    // If the two records shared the grid, the source would now show 9 as well and the next check
    // would fail.
    static_cast<CGridFlatRec&>(*copy.tools[0]).numDivisionsY = 9;
    EXPECT_EQ(static_cast<const CGridFlatRec&>(*source.tools[0]).numDivisionsY, 5);
    EXPECT_EQ(copy.poles, source.poles);
    EXPECT_EQ(copy.picture.image, source.picture.image);
    EXPECT_EQ(copy.labelFontName, u"DejaVu Sans");
    EXPECT_EQ(copy.mode, QVTypes::DiffractionMode::LaueFrontPlate);

    // The copy constructor is a separate path from the assignment above and must clone too.
    const CPlotSettings constructed(source);
    EXPECT_NE(constructed.tools[2].get(), source.tools[2].get());
    EXPECT_EQ(static_cast<const CRulerFlatRec&>(*constructed.tools[2]).numDivisions, 10);

    const CPlotSettings& same = copy;
    // An assignment that emptied its own list before cloning from the source would find nothing
    // left to clone here. The four poles are the three standard ones and the one added.
    copy = same; // self-assignment keeps everything
    EXPECT_EQ(copy.tools.size(), 4u);
    EXPECT_EQ(copy.poles.size(), 4u);
}

TEST(PlotSettings, ResetStartsAgainFromThePreferences)
{
    FakeDefaults d;
    d.values[u"Gamma"] = 1.5f;
    // Each part is put out of its normal state first: a plain field, an extra pole, a missing tool
    // and a picture path. Reset has to repair them all.
    CPlotSettings ps(true);
    ps.dMin = 3.0f;
    ps.poles.push_back({2, 2, 2, false, true, false, true, 0});
    ps.tools.erase(ps.tools.begin());
    ps.picture.path = u"/tmp/x.png";
    ps.Reset(&d);
    EXPECT_EQ(ps.gamma, 1.5f);
    EXPECT_EQ(ps.dMin, 0.5f); // not in the set: the built-in, not the old value
    EXPECT_EQ(ps.poles.size(), 3u);
    EXPECT_EQ(ps.tools.size(), 4u);
    EXPECT_TRUE(ps.picture.path.empty());

    // Loading the defaults again rebuilds the poles instead of adding to them.
    ps.LoadDefaults(true);
    EXPECT_EQ(ps.poles.size(), 3u);
}

TEST(PlotSettings, FindToolCreatesAMissingToolAtTheFront)
{
    FakeDefaults d;
    // Differs from the factory length of 200, so the length shows that the new ruler was built
    // from the preferences and not from the factory values.
    d.values[u"RulerLength"] = 123.0f;
    ScopedDefaults scoped(std::make_shared<FakeDefaults>(d));
    CPlotSettings ps(true);
    ps.tools.erase(ps.tools.begin() + 2); // the ruler
    // With false the call just looks and returns null for a missing tool; with true it creates
    // one.
    EXPECT_EQ(ps.FindTool(ToolKind::Ruler, false), nullptr);
    CToolFlatRec* ruler = ps.FindTool(ToolKind::Ruler, true);
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ps.tools.front().get(), ruler);
    EXPECT_EQ(static_cast<CRulerFlatRec*>(ruler)->length, 123.0f);
    // Asking again must return the tool made before and not insert another, which the count of
    // four confirms.
    EXPECT_EQ(ps.FindTool(ToolKind::Ruler, true), ruler);
    EXPECT_EQ(ps.tools.size(), 4u);
    // Inserting the ruler in front moved the grid from index 0 to index 1, so an index kept from
    // before the call would now be wrong.
    EXPECT_EQ(ps.FindTool(ToolKind::Grid, false), ps.tools[1].get());
}

// The scale is held between 10 and 10000, and the offset is multiplied by the stored scale over
// the old one, not by the requested one. From 400, a request for 5 stores 10, and an offset of 40
// becomes 40 * 10 / 400 = 1. A request for 20000 stores 10000, and 4 becomes 4 * 25 = 100.
TEST(PlotSettings, SetScaleClampsAndZoomsTheOffset)
{
    struct Case {
        float from, to, stored, offsetIn, offsetOut;
    } cases[] = {
        {400.0f, 5.0f, 10.0f, 40.0f, 1.0f},     {400.0f, 20000.0f, 10000.0f, 4.0f, 100.0f},
        {400.0f, 800.0f, 800.0f, 10.5f, 21.0f}, {400.0f, -800.0f, 10.0f, 40.0f, 1.0f},
        {0.0f, 100.0f, 100.0f, 7.0f, 0.0f}, // nothing to zoom from: back to the centre
    };
    for (const Case& c : cases) {
        CPlotSettings ps(true);
        ps.scale = c.from;
        // The opposite sign for y shows that both axes are scaled and that a negative offset keeps
        // its sign.
        ps.plotOffset = QVGraphics::CQVPoint(c.offsetIn, -c.offsetIn);
        ps.SetScale(c.to);
        EXPECT_EQ(ps.scale, c.stored) << c.to;
        // The offset is a product and may be rounded, so a few units in the last place are
        // allowed; the stored scale above must match exactly.
        EXPECT_FLOAT_EQ(ps.plotOffset.fx, c.offsetOut) << c.to;
        EXPECT_FLOAT_EQ(ps.plotOffset.fy, -c.offsetOut) << c.to;
        // The integer fields have to be made again from the scaled floats, or the two forms of the
        // same point would drift apart.
        EXPECT_EQ(ps.plotOffset.x, QVGraphics::RoundToInt(ps.plotOffset.fx)) << c.to;
        EXPECT_EQ(ps.plotOffset.tag, 0) << c.to;
    }
    CPlotSettings ps(true);
    // NaN compares false with both limits, so clamping alone could store it. The earlier scale
    // must stay.
    ps.SetScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ps.scale, 400.0f);
}

TEST(PlotSettings, WavelengthAndLaueMode)
{
    CPlotSettings ps(true);
    // Values 2 and 3 share the X-ray wavelength, 1 has the electron one, and 0 and 4 give 0, so a
    // caller that divides by the wavelength has to expect that.
    const struct {
        std::int32_t radiation;
        float wavelength;
    } radiations[] = {{1, 0.037f}, {2, 1.5406f}, {3, 1.5406f}, {0, 0.0f}, {4, 0.0f}};
    for (const auto& r : radiations) {
        ps.radiation = QVTypes::RadiationType(r.radiation);
        EXPECT_EQ(ps.GetWavelength(), r.wavelength) << r.radiation;
    }
    // Runs past both ends of the Laue modes 5 to 7, so a range that is off by one on either side
    // fails.
    for (std::int32_t mode = 0; mode <= 8; ++mode) {
        ps.mode = QVTypes::DiffractionMode(mode);
        EXPECT_EQ(ps.IsLaueMode(), mode >= 5 && mode <= 7) << mode;
    }
}

// The result lies from 0 up to but not including 360: -0.25 becomes 359.75, 720.5 becomes 0.5, and
// both 360 and -360 become 0.
TEST(ToolFlat, FoldDegrees)
{
    const struct {
        float in, out;
    } cases[] = {{-30.0f, 330.0f}, {720.5f, 0.5f},   {360.0f, 0.0f},  {-90.0f, 270.0f},
                 {0.0f, 0.0f},     {359.5f, 359.5f}, {-360.0f, 0.0f}, {-0.25f, 359.75f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(FoldDegrees(c.in), c.out) << c.in;
    // An infinite angle has no remainder: fmod would give NaN, which would then spread into the
    // drawing angles. Both inputs must give 0 instead.
    EXPECT_EQ(FoldDegrees(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(FoldDegrees(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(ToolFlat, ClonesKeepTheirKind)
{
    for (ToolKind kind : {ToolKind::Crosshairs, ToolKind::Grid, ToolKind::Protractor, ToolKind::Ruler}) {
        // The record is handled through its base type, so Clone has to make the derived one.
        // Copying the base part alone would lose the kind.
        auto rec = MakeToolFlat(kind);
        rec->bearing = 12.0f;
        auto copy = rec->Clone();
        EXPECT_EQ(copy->Kind(), kind);
        EXPECT_EQ(copy->bearing, 12.0f);
    }
}

TEST(WindowState, FactoryStateAndPreferences)
{
    // Registered for the whole test, so the factory record below must ignore it, while the records
    // read from the preferences must use it without being given a source.
    ScopedDefaults scoped(std::make_shared<FakeDefaults>(CustomDefaults()));
    const CWindowState ws(true);
    EXPECT_EQ(ws.title, u"Untitled");
    EXPECT_EQ(ws.frame.left, 0);
    EXPECT_EQ(ws.frame.bottom, 0);
    EXPECT_EQ(ws.frame.fwidth, 0.0f);
    EXPECT_EQ(ws.tool, 0x6E756C6Cu); // 'null'
    EXPECT_FALSE(ws.toolbarShown);
    EXPECT_TRUE(ws.stereoShown);
    EXPECT_TRUE(ws.showStereonet);
    EXPECT_TRUE(ws.showSouthProjections);
    EXPECT_TRUE(ws.labelSouthProjections);
    EXPECT_TRUE(ws.plotVectors);
    EXPECT_FALSE(ws.plotTraces);
    EXPECT_EQ(ws.stereoWidth, 245);
    EXPECT_EQ(ws.xAxisColor.argb, 0xFFFF0000u);
    EXPECT_EQ(ws.yAxisColor.argb, 0xFF009900u);
    EXPECT_EQ(ws.zAxisColor.argb, 0xFF0000FFu);

    // No source is passed, so the values have to come from the registered one.
    const CWindowState fromPrefs(false);
    EXPECT_EQ(fromPrefs.title, u"Untitled");
    EXPECT_EQ(fromPrefs.frame.left, 10);
    EXPECT_EQ(fromPrefs.frame.top, 20);
    EXPECT_EQ(fromPrefs.frame.right, 810);
    EXPECT_EQ(fromPrefs.frame.bottom, 620);
    // The set stores the four edges 10, 20, 810 and 620; the sizes are derived as 810 - 10 = 800
    // and 620 - 20 = 600. They are kept as integers and as floats, and both have to follow.
    EXPECT_EQ(fromPrefs.frame.width, 800);
    EXPECT_EQ(fromPrefs.frame.height, 600);
    EXPECT_EQ(fromPrefs.frame.fx, 10.0f);
    EXPECT_EQ(fromPrefs.frame.fheight, 600.0f);
    EXPECT_EQ(fromPrefs.tool, 0x726F7461u);
    EXPECT_TRUE(fromPrefs.toolbarShown);
    EXPECT_FALSE(fromPrefs.stereoShown);
    EXPECT_FALSE(fromPrefs.showStereonet);
    EXPECT_FALSE(fromPrefs.showSouthProjections);
    EXPECT_FALSE(fromPrefs.labelSouthProjections);
    EXPECT_FALSE(fromPrefs.plotVectors);
    EXPECT_TRUE(fromPrefs.plotTraces);
    EXPECT_EQ(fromPrefs.stereoWidth, 300);
    EXPECT_EQ(fromPrefs.xAxisColor.argb, 0xFF800000u);
    EXPECT_EQ(fromPrefs.zAxisColor.argb, 0xFF000080u);

    CWindowState ws2(true);
    // The set holds no title, so the reset must bring back the built-in one and not keep this.
    ws2.title = u"Quartz";
    ws2.ResetFromPreferences();
    EXPECT_EQ(ws2.stereoWidth, 300);
    EXPECT_EQ(ws2.title, u"Untitled");
}

// A title is custom unless it is empty or exactly the built-in text. The comparison minds case, so
// "untitled" in small letters counts as the user's own.
TEST(WindowState, CustomTitle)
{
    CWindowState ws(true);
    const struct {
        const char16_t* title;
        bool custom;
    } cases[] = {{u"", false}, {u"Untitled", false}, {u"Quartz", true}, {u"untitled", true}};
    for (const auto& c : cases) {
        ws.title = c.title;
        EXPECT_EQ(ws.HasCustomTitle(), c.custom);
    }
}
