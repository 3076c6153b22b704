// The preference store and the application's set: first start, version rules,
// upgrades, group saves observed on the store file, replacement of the set,
// and two processes saving at once.
#include "PrefTestEnv.h"
#include "framework-core/Version.h"

#include <QtGlobal>

#include <QtEndian>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <cstring>
#include <thread>
#include <type_traits>

#include <sys/wait.h>
#include <unistd.h>

using QVGraphics::CColor;

namespace {

RegValue F32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return PrefTest::U32(bits);
}
RegValue Zeros(int n) { return RegValue::Binary(QByteArray(n, '\0')); }
RegValue B(bool on) { return PrefTest::Bin({on ? 1 : 0}); }

// The running program's packed version, read as its version resource is.
std::uint32_t ProgramVersion()
{
    std::u16string name, legal, text;
    std::uint32_t packed = 0;
    EXPECT_TRUE(GetVersionInfoStrings(name, legal, text, packed));
    return packed;
}

// Every value the first start writes, in its stored form.
std::vector<std::pair<QString, RegValue>> FirstStartValues()
{
    using P = PrefTest;
    return {
        {"BasePrefsVersion", P::U32(23)},
        {"PrefsVersion", P::U32(CPreferences::kCurrentPrefsVersion)},
        {"AppVersionInt", P::U32(ProgramVersion())},
        {"UpdateCheckNotify", B(true)},
        {"UpdateCheckHadInternet", B(true)},
        {"UpdateCheckInterval", P::U32(0)},
        {"UpdateCheckLastCheck", P::Bin({0xB2, 0x07, 1, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"UpdateCheckLastUpdate", P::U32(0)},
        {"UpdateCheckLastUpgrade", P::U32(0)},
        {"FirstLaunch", B(true)},
        {"LastVisitedFolder", RegValue::Sz("")},
        {"LastFileType", P::Bin({})},
        {"CustomColors", P::Bin({})},
        {"ToolbarVis", B(true)},
        {"ToolbarLarge", B(false)},
        {"ToolbarShowIcon", B(true)},
        {"ToolbarShowText", B(true)},
        {"ToolbarState", P::Bin({})},
        {"HelpWinVisible", B(false)},
        {"HelpWinRect", Zeros(16)},
        {"MainFrameRect", Zeros(16)},
        {"MainFrameMaximized", B(false)},
        {"CurActionTool", P::U32(0x6E756C6Cu)},
        {"PrefsWinRect", Zeros(16)},
        {"ShowStereogram", B(true)},
        {"StereoWinWidth", P::U32(245)},
        {"ShowStereonet", B(true)},
        {"ShowSouthProjections", B(true)},
        {"LabelSouthProjections", B(true)},
        {"PlotReciprocalLatticeVectors", B(true)},
        {"PlotReciprocalLatticeTraces", B(false)},
        {"XStarColor", P::U32(0xFFFF0000u)},
        {"YStarColor", P::U32(0xFF009900u)},
        {"ZStarColor", P::U32(0xFF0000FFu)},
        {"StereoPaneColor", P::U32(0xFFFFFFFFu)},
        {"StereoImageColor", P::U32(0xFF000000u)},
        {"DiffractionMode", P::U32(3)},
        {"RadiationType", P::U32(1)},
        {"ShowHKL", B(false)},
        {"ShowLatticeAbsences", B(false)},
        {"ShowSpacegroupAbsences", B(false)},
        {"ShowOtherAbsences", B(false)},
        {"LabelForbidden", B(false)},
        {"ShowDMin", B(true)},
        {"ReflexionColor", P::U32(0)},
        {"PeakProfile", P::U32(1)},
        {"LabelFontName", RegValue::Sz("Arial")},
        {"LabelFontSize", F32(8.0f)},
        {"LabelFontStyle", P::U32(0)},
        {"OutlineLabels", B(true)},
        {"SpotColor", P::U32(0xFF000000u)},
        {"SelectionColor", P::U32(0xFFFFFF00u)},
        {"LabelColor", P::U32(0xFF0000FFu)},
        {"LabelOutlineColor", P::U32(0xFFFFFFFFu)},
        {"SpotWidth", F32(0.02f)},
        {"ElectronConvergence", F32(1.0f)},
        {"XScale", F32(400.0f)},
        {"IntyScaleFac", F32(100.0f)},
        {"RotatorAngle", F32(0.1f)},
        {"LambdaElectron", F32(0.037f)},
        {"LambdaXRay", F32(1.5406f)},
        {"LambdaLaueMin", F32(0.5f)},
        {"LambdaLaueMax", F32(5.0f)},
        {"LauePolarized", B(false)},
        {"DMin", F32(0.5f)},
        {"RestrictNumRefs", B(true)},
        {"MaxNumRefs", P::U32(20000)},
        {"CrystalThickness", F32(100.0f)},
        {"IntyLabelThreshold", F32(0.05f)},
        {"ExportRefsSortType", P::U32(2)},
        {"Gamma", F32(2.2f)},
        {"WinBackColor", P::U32(0xFFDDDDDDu)},
        {"CrosshairsColor", P::U32(0x4C1919FFu)},
        {"CrosshairsVisible", B(false)},
        {"GridOffset", Zeros(8)},
        {"GridColor", P::U32(0x4C1919FFu)},
        {"GridBearing", F32(0.0f)},
        {"GridVisible", B(false)},
        {"GridLocked", B(false)},
        {"GridBeta", F32(90.0f)},
        {"GridLengthX", F32(200.0f)},
        {"GridLengthY", F32(200.0f)},
        {"GridNumDivisionsX", P::U32(4)},
        {"GridNumDivisionsY", P::U32(4)},
        {"ProtractorOffset", Zeros(8)},
        {"ProtractorColor", P::U32(0x4C1919FFu)},
        {"ProtractorBearing", F32(0.0f)},
        {"ProtractorVisible", B(false)},
        {"ProtractorLocked", B(false)},
        {"ProtractorLengthLeft", F32(200.0f)},
        {"ProtractorLengthRight", F32(200.0f)},
        {"ProtractorAngle", F32(90.0f)},
        {"RulerOffset", Zeros(8)},
        {"RulerColor", P::U32(0x4C1919FFu)},
        {"RulerBearing", F32(0.0f)},
        {"RulerVisible", B(false)},
        {"RulerLocked", B(false)},
        {"RulerLength", F32(200.0f)},
        {"RulerNumDivisions", P::U32(4)},
        {"RulerUnits", P::U32(4)},
        {"RulerDisplay", P::U32(2)},
        {"ViewDirByUVW", B(true)},
        {"DontShowPictRotate", B(false)},
    };
}

class PreferencesTest : public PrefTest {};

// Equal values of a record field; rectangles by their edges.
template <class T>
bool Same(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, QVGraphics::CQVRect>) {
        const QVGraphics::Edges e = a.GetEdges(), f = b.GetEdges();
        return e.left == f.left && e.top == f.top && e.right == f.right && e.bottom == f.bottom;
    } else {
        return a == b;
    }
}

// The names of `a` that `b` lacks, sorted, one space after each.
std::string NamesIn(const std::set<QString>& a, const std::set<QString>& b)
{
    std::string out;
    for (const QString& name : a)
        if (!b.count(name)) out += name.toStdString() + ' ';
    return out;
}

// Collects the lines the program writes on standard error while alive.
struct WarningCatcher {
    bool taken = false;
    WarningCatcher() { testing::internal::CaptureStderr(); }
    ~WarningCatcher()
    {
        if (!taken) testing::internal::GetCapturedStderr();
    }
    QStringList Take()
    {
        taken = true;
        return QString::fromStdString(testing::internal::GetCapturedStderr()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(PreferencesTest, FirstStartWritesEveryPersistentValue)
{
    const auto prefs = CPreferences::Recreate(false);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(CPreferences::Get(), prefs);
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(prefs->storedPrefs);

    const auto expected = FirstStartValues();
    std::set<QString> expectedNames;
    for (const auto& [name, form] : expected) {
        expectedNames.insert(name);
        RegValue stored;
        if (!Stored(name, &stored)) continue; // named below
        EXPECT_EQ(stored, form) << name.toStdString();
    }
    // Nothing else: not the values saved one by one, the read-only options
    // or the values that live only while the program runs.
    const QStringList storedList = StoredTree().ValueNames(KeyPath());
    const std::set<QString> storedNames(storedList.begin(), storedList.end());
    EXPECT_EQ(NamesIn(expectedNames, storedNames), "") << "expected at first start and not stored";
    EXPECT_EQ(NamesIn(storedNames, expectedNames), "") << "stored at first start and not expected";

    std::set<QString> registered;
    for (const CPrefValue* v : prefs->Values()) registered.insert(v->Name());
    const std::set<QString> notStored = {"DontHidePalettes", "ReleaseNotesShown", "BGPictShow",  "BGPictInvert",
                                         "BGPictAutoScale",  "BGPictOffset",      "BGPictScale", "BGPictOpacity",
                                         "BGPictAngle",      "DontInitPalettes"};
    std::set<QString> known = expectedNames;
    known.insert(notStored.begin(), notStored.end());
    EXPECT_EQ(NamesIn(registered, known), "") << "registered values this test does not know";
    EXPECT_EQ(NamesIn(known, registered), "") << "values this test expects and the set does not register";
}

// Every stored setting of the records' tables is a value of the set, with
// the records' factory value, and the records read it back.
TEST_F(PreferencesTest, EveryTableRowIsAValueWithTheRecordsFactoryValue)
{
    CPreferences prefs(true);
    std::set<QString> missing;
    const auto row = [&](const char* name) {
        if (!prefs.Find(QString::fromLatin1(name))) missing.insert(QString::fromLatin1(name));
    };
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) row(#PrefName);
#include "records/PlotSettings.inc"
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check) row(#PrefName);
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section, tag, chunk) row(#PrefName);
#include "records/WindowState.inc"
#define ZP_TOOL_SETTING(Kind, Rec, member, PrefName, PrefType, group, read, check) row(#PrefName);
#include "records/ToolFlat.inc"
#define ZP_PICTURE_SETTING(member, PrefName, PrefType, group, read) row(#PrefName);
#include "records/BackgroundPictureFlat.inc"
    EXPECT_EQ(NamesIn(missing, {}), "") << "table rows the preference set lacks";

    // Records read from the factory set hold the factory records' values.
    const CPlotSettings factory(true), read(false, &prefs);
    const CWindowState factoryWindow(true), readWindow(false, &prefs);
    std::string differ;
#define ZP_PLOT_SETTING(Type, member, PrefName, factory_, group, tag, chunk, check)                                    \
    if (!Same(read.member, factory.member)) differ += #PrefName " ";
#include "records/PlotSettings.inc"
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory_, group, section, tag, chunk, check)                         \
    if (!Same(readWindow.member, factoryWindow.member)) differ += #PrefName " ";
#include "records/WindowState.inc"
    EXPECT_EQ(differ, "");
}

// Every row reaches the set: a record with a value off the factory one in
// each field of its table gives that value to the value of the row's name.
TEST_F(PreferencesTest, SetFromRecordsCopiesEveryTableRow)
{
    CPreferences prefs(true);
    CPlotSettings ps(true);
    CWindowState ws(true);
    // Each field moved off its factory value.
    const auto move = [](auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<T, bool>) field = !field;
        else if constexpr (std::is_same_v<T, float>) field = field * 0.5f + 0.25f;
        else if constexpr (std::is_enum_v<T>) field = T(std::int32_t(field) == 1 ? 2 : 1);
        else if constexpr (std::is_same_v<T, std::u16string>) field += u"x";
        else if constexpr (std::is_same_v<T, CColor>) field.argb ^= 0x00010203u;
        else if constexpr (std::is_same_v<T, QVGraphics::CQVRect>) field.SetRECT(QVGraphics::Edges{3, 4, 50, 60});
        else field = field + 7;
    };
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) move(ps.member);
#include "records/PlotSettings.inc"
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check) move(ws.member);
#include "records/WindowState.inc"
    ps.spotWidth = 0.1f; // moved the way above, past the most a spot may be
    prefs.SetFromRecords(&ps, &ws);
    const CPlotSettings back(false, &prefs);
    const CWindowState backWindow(false, &prefs);
    std::string lost;
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check)                                     \
    if (!Same(back.member, ps.member)) lost += #PrefName " ";
#include "records/PlotSettings.inc"
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check)                          \
    if (!Same(backWindow.member, ws.member)) lost += #PrefName " ";
#include "records/WindowState.inc"
    EXPECT_EQ(lost, "") << "set from the records and not read back";
}

TEST_F(PreferencesTest, FactoryValuesComeFromTheRecords)
{
    CPreferences prefs(true);
    const CPlotSettings ps(true);
    const CWindowState ws(true);
    EXPECT_EQ(prefs.DiffractionMode.Get(), ps.mode);
    EXPECT_EQ(prefs.LabelFontName.Get().toStdU16String(), ps.labelFontName);
    EXPECT_EQ(prefs.LambdaXRay.Get(), ps.lambdaXRay);
    EXPECT_EQ(prefs.GridBeta.Get(), 90.0f);
    EXPECT_EQ(prefs.RulerUnits.Get(), QVTypes::RulerUnits::Millimetres);
    EXPECT_EQ(prefs.StereoWinWidth.Get(), ws.stereoWidth);
    EXPECT_EQ(prefs.XStarColor.Get(), ws.xAxisColor);
    EXPECT_TRUE(prefs.BGPictShow.Get());
    EXPECT_EQ(prefs.BGPictScale.Get(), 1.0f);
    EXPECT_EQ(prefs.WinBackColor.Get().argb, 0xFFDDDDDDu);
    EXPECT_TRUE(prefs.ViewDirByUVW.Get());

    // And the records built from the preferences give the factory records back.
    const CPlotSettings fromPrefs(false, &prefs);
    EXPECT_EQ(fromPrefs.poles, ps.poles);
    EXPECT_EQ(fromPrefs.gamma, ps.gamma);
    EXPECT_EQ(fromPrefs.picture.backColor, ps.picture.backColor);
    // ... except that crosshairs built from the preferences are opaque.
    EXPECT_EQ(fromPrefs.tools[3]->color, 0xFF1919FFu);
}

TEST_F(PreferencesTest, AGroupIsWrittenOnlyWhenItChanged)
{
    const auto prefs = CPreferences::Recreate(false);
    const FileStamp start = Stamp();

    // The first save point of a mask after the set is built writes its group.
    prefs->SaveOptionGroups();
    const FileStamp first = Stamp();
    EXPECT_NE(first.inode, start.inode);
    EXPECT_EQ(first.text, start.text);

    // Nothing changed: nothing written.
    prefs->SaveOptionGroups();
    EXPECT_EQ(Stamp(), first);

    // A member of the group changed: written.
    prefs->XScale.Set(800.0f);
    prefs->SaveOptionGroups();
    EXPECT_NE(Stamp().inode, first.inode);
    RegValue stored;
    ASSERT_TRUE(Stored("XScale", &stored));
    EXPECT_EQ(stored, F32(800.0f));

    // A value outside the group does not make it change, and is not written.
    const FileStamp second = Stamp();
    prefs->Gamma.Set(1.0f);
    prefs->SaveOptionGroups();
    EXPECT_EQ(Stamp(), second);
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored, F32(2.2f));

    // Overlapping masks keep their own checksums.
    EXPECT_TRUE(prefs->GroupChanged(0x0010));
    EXPECT_FALSE(prefs->GroupChanged(0x0010));
    // Bits 14 and 15 take no part in the change map.
    EXPECT_FALSE(prefs->GroupChanged(0xC010));
    // High bits never take part in a group save, and flags 0 are in no group.
    prefs->SaveGroup(0x8000, true);
    EXPECT_EQ(Stamp(), second);
    EXPECT_EQ(prefs->GroupChecksum(0x1000), 0u);
}

TEST_F(PreferencesTest, VersionRules)
{
    struct Case {
        const char* what;
        std::uint32_t storedVersion;
        bool savePrefsSwitch;
        bool badValue; // a stored value of the wrong size
        bool loads;    // the stored groups are read
        float gammaAfter;
        std::vector<std::uint32_t> alerts;
    } cases[] = {
        {"the current version loads", 6, false, false, true, 1.0f, {}},
        {"the previous version loads", 5, false, false, true, 1.0f, {}},
        {"the minimum version loads", 4, false, false, true, 1.0f, {}},
        {"below the minimum keeps the defaults silently", 3, false, false, false, 2.2f, {}},
        {"version 1 keeps the defaults silently", 1, false, false, false, 2.2f, {}},
        {"a newer set is reported, not loaded and kept", 7, false, false, false, 2.2f, {21383}},
        {"unless the SavePrefs switch was given", 7, true, false, true, 1.0f, {}},
        {"a failed read is reported, the rest loads", 6, false, true, true, 2.2f, {21381}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Store("PrefsVersion", U32(c.storedVersion));
        Store("Gamma", F32(1.0f));
        Store("DontHidePalettes", B(true));
        if (c.badValue) Store("Gamma", Bin({1, 2, 3}));
        CQVPreferences::SetSavePrefsSwitch(c.savePrefsSwitch);

        const FileStamp before = Stamp();
        const auto prefs = CPreferences::Recreate(false);
        EXPECT_EQ(prefs->Gamma.Get(), c.gammaAfter);
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(alertsUnderLock, 0);
        EXPECT_EQ(prefs->DontHidePalettes.Get(), c.loads);
        EXPECT_EQ(prefs->PrefsVersion.Get(), 6u);
        // A newer build's set, not taken, stays as it was; any other the
        // rebuild writes with the current version pair.
        if (c.storedVersion > 6 && !c.savePrefsSwitch) {
            EXPECT_EQ(Stamp(), before);
            continue;
        }
        RegValue stored;
        ASSERT_TRUE(Stored("PrefsVersion", &stored));
        EXPECT_EQ(stored, U32(6));
        ASSERT_TRUE(Stored("BasePrefsVersion", &stored));
        EXPECT_EQ(stored, U32(23));
        ASSERT_TRUE(Stored("Gamma", &stored));
        EXPECT_EQ(stored, F32(c.gammaAfter));
    }
}

// Every stored number has the range its uses can hold, checked as it is read:
// a value outside it is damaged, so the set keeps the default and says
// "Error reading preferences". One row per stored number: the values refused
// (the ends of int and just past the range) and the edges kept. A number
// every value of which is harmless is listed as open, with why.
TEST_F(PreferencesTest, EveryStoredNumberOutsideItsRangeIsRefused)
{
    using P = PrefTest;
    const auto f32 = [](float v) { return F32(v); };
    const RegValue intMin = P::U32(0x80000000u), intMax = P::U32(0x7FFFFFFFu);
    const auto rect = [](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        QByteArray bytes;
        for (std::int32_t v : {l, t, r, b})
            for (int i = 0; i < 4; ++i) bytes.append(char(std::uint32_t(v) >> (8 * i)));
        return RegValue::Binary(bytes);
    };
    const auto time = [](std::initializer_list<int> fields) {
        QByteArray bytes;
        for (int v : fields) bytes.append(char(v & 0xFF)).append(char(v >> 8));
        return RegValue::Binary(bytes);
    };
    const auto filter = [](std::int32_t index) {
        QByteArray bytes("\x01\x02\x03\x04", 4);
        for (int i = 0; i < 4; ++i) bytes.append(char(std::uint32_t(index) >> (8 * i)));
        return RegValue::Binary(bytes);
    };
    const float after5 = std::nextafter(5.0f, 6.0f);
    // A float's int ends are -0 (INT_MIN's bits) and a NaN (INT_MAX's).
    const std::vector<RegValue> positive = {intMin, intMax, f32(-1.0f), f32(INFINITY)};
    const std::vector<RegValue> finite = {intMax, f32(INFINITY), f32(-INFINITY)};
    const std::vector<RegValue> divisions = {intMin, intMax, P::U32(0), P::U32(0x10000)};
    const auto known = [&](std::uint32_t first, std::uint32_t last) {
        return std::vector<RegValue>{intMin, intMax, P::U32(first - 1), P::U32(last + 1)};
    };
    struct Case {
        const char* name;
        std::vector<RegValue> refused;
        std::vector<RegValue> kept;
    };
    const Case cases[] = {
        {"StereoWinWidth", {intMin, intMax, P::U32(0x1000000), P::U32(0x10000), P::U32(~0u)}, {P::U32(0), P::U32(0xFFFF)}},
        {"DiffractionMode", known(1, 7), {}},
        {"RadiationType", known(1, 3), {}},
        {"ReflexionColor", known(0, 3), {}},
        {"PeakProfile", known(1, 3), {}},
        {"ExportRefsSortType", known(1, 4), {}},
        {"RulerUnits", known(1, 5), {}},
        {"RulerDisplay", known(1, 2), {}},
        {"MaxNumRefs", {intMin, P::U32(0), P::U32(~0u)}, {intMax, P::U32(1)}},
        {"LabelFontSize", {intMin, intMax, f32(-1.0f), f32(INFINITY), f32(512.5f)}, {f32(512.0f)}},
        {"SpotWidth", {intMin, intMax, f32(-1.0f), f32(INFINITY), f32(std::nextafter(0.2f, 1.0f))}, {f32(0.2f)}},
        {"XScale", positive, {}},
        {"IntyScaleFac", positive, {}},
        {"LambdaXRay", positive, {}},
        {"LambdaElectron", positive, {}},
        {"LambdaLaueMin", positive, {}},
        {"LambdaLaueMax", positive, {}},
        {"DMin", positive, {}},
        {"CrystalThickness", positive, {}},
        {"Gamma", positive, {}},
        {"ElectronConvergence", {intMax, f32(-0.001f), f32(after5), f32(INFINITY)}, {intMin, f32(5.0f)}},
        {"IntyLabelThreshold", {intMax, f32(-0.001f), f32(INFINITY)}, {intMin}},
        {"RotatorAngle", finite, {intMin}},
        {"GridBearing", finite, {intMin}},
        {"GridBeta", finite, {intMin}},
        {"ProtractorBearing", finite, {intMin}},
        {"ProtractorAngle", finite, {intMin}},
        {"RulerBearing", finite, {intMin}},
        {"GridLengthX", positive, {}},
        {"GridLengthY", positive, {}},
        {"ProtractorLengthLeft", positive, {}},
        {"ProtractorLengthRight", positive, {}},
        {"RulerLength", positive, {}},
        {"GridNumDivisionsX", divisions, {P::U32(1), P::U32(0xFFFF)}},
        {"GridNumDivisionsY", divisions, {P::U32(0xFFFF)}},
        {"RulerNumDivisions", divisions, {P::U32(0xFFFF)}},
        {"MainFrameRect", {rect(INT32_MIN, 0, 0, 0), rect(0, 0, INT32_MAX, 10), rect(0, 0, 0x1000000, 10)}, {}},
        {"HelpWinRect", {rect(INT32_MIN, 0, 0, 0), rect(0, 0, 10, INT32_MAX)}, {}},
        {"PrefsWinRect", {rect(0, INT32_MIN, 10, 0), rect(0, 0, INT32_MAX, 10)}, {}},
        {"UpdateCheckLastCheck",
         {time({2024, 13, 1, 1, 0, 0, 0, 0}), time({2024, 2, 4, 30, 0, 0, 0, 0}), time({2024, 1, 1, 1, 24, 0, 0, 0}),
          time({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
         {time({2024, 2, 4, 29, 23, 59, 59, 999})}},
        {"LastFileType", {filter(INT32_MIN), filter(INT32_MAX), filter(-1), filter(0x10000)}, {filter(0xFFFF)}},
    };
    // Numbers whose every value is harmless.
    const std::set<QString> open = {
        "BasePrefsVersion",
        "PrefsVersion",
        "AppVersionInt",          // compared only; a newer set is refused whole
        "UpdateCheckInterval",    // replaced by the program's own before any use
        "UpdateCheckLastUpdate",  // compared only
        "UpdateCheckLastUpgrade", // compared only
        "ReleaseNotesShown",      // kept for the record, never read
        "CurActionTool",          // a code no tool has selects none
        "LabelFontStyle",         // style bits; others are ignored
        "GridOffset",
        "ProtractorOffset",
        "RulerOffset", // taken in floating point and held on the plot
        "BGPictOffset",
        "BGPictScale",
        "BGPictOpacity",
        "BGPictAngle",  // live only while the program runs
        "ToolbarState", // checked where the toolbar reads it, with its own alert
    };

    // The table and the open list name every stored number of the set.
    {
        CPreferences prefs(true);
        std::set<QString> listed = open, numbers;
        for (const Case& c : cases) listed.insert(QString::fromLatin1(c.name));
        for (const CPrefValue* v : prefs.Values()) {
            const bool notNumber = dynamic_cast<const CPrefScalar<bool>*>(v) ||
                                   dynamic_cast<const CPrefScalar<QString>*>(v) ||
                                   dynamic_cast<const CPrefScalar<CQVPath>*>(v) ||
                                   dynamic_cast<const CPrefScalar<CColor>*>(v) || v->Name() == "CustomColors";
            if (!notNumber) numbers.insert(v->Name());
        }
        EXPECT_EQ(NamesIn(numbers, listed), "") << "stored numbers with no range and not listed as open";
        EXPECT_EQ(NamesIn(listed, numbers), "") << "listed names that are no stored number";
    }

    std::map<QString, RegValue> factory;
    for (const auto& [name, value] : FirstStartValues()) factory[name] = value;
    // Pass k stores the k-th refused (or kept) value of every row at once.
    std::size_t passes = 0;
    for (const Case& c : cases) passes = std::max({passes, c.refused.size(), c.kept.size()});
    for (const bool refused : {true, false}) {
        for (std::size_t k = 0; k < passes; ++k) {
            SCOPED_TRACE(testing::Message() << (refused ? "refused" : "kept") << " values, pass " << k);
            TearDown();
            SetUp();
            std::vector<std::pair<const char*, RegValue>> given{{"PrefsVersion", U32(CPreferences::kCurrentPrefsVersion)}};
            for (const Case& c : cases) {
                const std::vector<RegValue>& values = refused ? c.refused : c.kept;
                if (k < values.size()) given.emplace_back(c.name, values[k]);
            }
            if (given.size() == 1) continue;
            ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([&](CRegistryTree& t) {
                t.CreateKey(KeyPath());
                for (const auto& [name, value] : given) t.SetValue(KeyPath(), name, value);
                return true;
            }));
            CPreferences::Recreate(false);
            EXPECT_EQ(alerts, refused ? std::vector<std::uint32_t>{CQVXBadPrefs::kCode} : std::vector<std::uint32_t>{});
            // The whole set is written back: the default in place of a refused value.
            for (const auto& [name, value] : std::span(given).subspan(1)) {
                SCOPED_TRACE(testing::Message() << name << " stored as " << value.bytes.toHex(' ').toStdString());
                RegValue stored;
                ASSERT_TRUE(Stored(name, &stored));
                EXPECT_EQ(stored, refused ? factory[name] : value);
            }
        }
    }
}

// A value stored as another type than its own is damaged like any other: its
// default stays and the set says "Error reading preferences" once. Every
// value of the set (numbers, flags, colours, places, times, records, texts,
// paths) in each form the store holds that is not its own.
TEST_F(PreferencesTest, AValueStoredAsAnotherTypeIsDamaged)
{
    struct Form {
        const char* what;
        RegValue forBinary; // in place of a value kept as bytes
        RegValue forText;   // in place of a text or a path
    };
    const Form forms[] = {
        {"a text, or bytes for a text", RegValue::Sz("5"), Bin({0x35, 0})},
        {"a dword", RegValue::Dword(5), RegValue::Dword(5)},
        {"a qword", RegValue::Qword(5), RegValue::Qword(5)},
        {"a list of texts", RegValue::MultiSz({"5"}), RegValue::MultiSz({"5"})},
        {"an expandable text, or no bytes for a text", RegValue::ExpandSz("5"), Bin({})},
    };
    std::map<QString, RegValue> factory;
    for (const auto& [name, value] : FirstStartValues()) factory[name] = value;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        TearDown();
        SetUp();
        {
            CPreferences prefs(true);
            ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([&](CRegistryTree& t) {
                t.CreateKey(KeyPath());
                for (const CPrefValue* v : prefs.Values()) {
                    const bool text = dynamic_cast<const CPrefScalar<QString>*>(v) ||
                                      dynamic_cast<const CPrefScalar<CQVPath>*>(v);
                    t.SetValue(KeyPath(), v->Name(), text ? form.forText : form.forBinary);
                }
                return t.SetValue(KeyPath(), "PrefsVersion", U32(CPreferences::kCurrentPrefsVersion));
            }));
            for (CPrefValue* v : prefs.Values()) {
                if (v == &prefs.PrefsVersion) continue;
                SCOPED_TRACE(v->Name().toStdString());
                const std::uint32_t before = v->Checksum(CQVCrc32::kInitial);
                EXPECT_EQ(v->Load(), CPrefValue::kInconsistent);
                EXPECT_EQ(v->Checksum(CQVCrc32::kInitial), before);
            }
        }
        // At start-up: one alert, and the defaults written in their own form.
        CPreferences::Recreate(false);
        EXPECT_EQ(alerts, std::vector<std::uint32_t>{CQVXBadPrefs::kCode});
        EXPECT_EQ(alertsUnderLock, 0);
        for (const auto& [name, value] : factory) {
            SCOPED_TRACE(name.toStdString());
            RegValue stored;
            ASSERT_TRUE(Stored(name, &stored));
            EXPECT_EQ(stored, value);
        }
    }

    // The version itself: the set cannot be read, and the user is told.
    TearDown();
    SetUp();
    Store("PrefsVersion", RegValue::Dword(CPreferences::kCurrentPrefsVersion));
    Store("Gamma", F32(1.0f));
    const auto prefs = CPreferences::Recreate(false);
    EXPECT_EQ(alerts, std::vector<std::uint32_t>{CQVXBadPrefs::kCode});
    EXPECT_EQ(prefs->Gamma.Get(), 2.2f);
    // Factory settings asked for read nothing and say nothing.
    alerts.clear();
    CPreferences::Recreate(true);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(PreferencesTest, ANewerBuildsSetIsChangedOnlyByASaveOnPurpose)
{
    const auto prefs = CPreferences::Recreate(false);
    // A newer build writes its set while this one runs.
    Store("PrefsVersion", U32(CPreferences::kCurrentPrefsVersion + 1));
    Store("Gamma", F32(1.0f));
    Store("NewerOnly", U32(7));
    const FileStamp newer = Stamp();

    // The save points, of one value, a group or the whole set, write nothing into it.
    WarningCatcher warnings;
    prefs->MainFrameRect.Set(QRect(10, 20, 500, 400));
    prefs->StereoWinWidth.Set(300);
    prefs->XScale.Set(800.0f);
    prefs->SaveMainFramePrefs();
    prefs->SaveGroup(CQVPreferences::kPlacementGroup, false);
    prefs->SaveGroup(CQVPreferences::kGeneralGroup, false);
    prefs->SaveOptionGroups();
    prefs->LastVisitedFolder.Save();
    prefs->SaveGroup(CQVPreferences::kSaveAllMask, true);
    EXPECT_EQ(Stamp(), newer);
    const QStringList said = warnings.Take();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith("zephyrolancia: the settings in")) << said[0].toStdString();

    // A save on purpose that the user lets replace it writes the whole set,
    // with this build's version.
    EXPECT_EQ(prefs->SaveOnPurpose(CQVPreferences::kGeneralGroup), CQVPreferences::SaveOutcome::kSaved);
    EXPECT_EQ(alerts, std::vector<std::uint32_t>{CQVXReplaceNewerPrefs::kCode});
    RegValue stored;
    ASSERT_TRUE(Stored("PrefsVersion", &stored));
    EXPECT_EQ(stored, U32(CPreferences::kCurrentPrefsVersion));
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored, F32(2.2f));
    ASSERT_TRUE(Stored("XScale", &stored));
    EXPECT_EQ(stored, F32(800.0f));
    // From then on the set is this build's, and single groups are written again.
    prefs->XScale.Set(900.0f);
    prefs->SaveOptionGroups();
    ASSERT_TRUE(Stored("XScale", &stored));
    EXPECT_EQ(stored, F32(900.0f));
}

TEST_F(PreferencesTest, UpgradeFromVersion4SplitsTheAbsenceSwitch)
{
    Store("PrefsVersion", U32(4));
    Store("ShowAbsences", B(true));
    Store("ShowSpacegroupAbsences", B(false));
    const auto prefs = CPreferences::Recreate(false);
    EXPECT_TRUE(prefs->ShowLatticeAbsences.Get());
    EXPECT_TRUE(prefs->ShowSpacegroupAbsences.Get());
    EXPECT_TRUE(prefs->ShowOtherAbsences.Get());
    EXPECT_TRUE(alerts.empty());
    // The migrated values are written under their own names; the old one stays.
    RegValue stored;
    ASSERT_TRUE(Stored("ShowSpacegroupAbsences", &stored));
    EXPECT_EQ(stored, B(true));
    EXPECT_TRUE(Stored("ShowAbsences"));
}

// Version 5 took numbers that version 6's ranges refuse: a spot width or a
// label font size above the dialogs' most, brought in by a session and kept
// by Set as Defaults, and divisions that Add Division took past 65535. Its
// set loads with them clamped into the ranges, without "Error reading
// preferences". The fixture is the store version 5 wrote at its first start,
// with those values and a gamma set by the user.
TEST_F(PreferencesTest, UpgradeFromVersion5ClampsTheValuesItsRangesNoLongerTake)
{
    QFile fixture(QStringLiteral(ZP_SOURCE_DIR "/tests/framework/data/PrefsVersion5Store.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray text = fixture.readAll();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(UserFile()).absolutePath()));
    QFile store(UserFile());
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    ASSERT_EQ(store.write(text), text.size());
    store.close();

    const auto prefs = CPreferences::Recreate(false);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(prefs->SpotWidth.Get(), SettingCheck::kMaxSpotWidth);
    EXPECT_EQ(prefs->LabelFontSize.Get(), SettingCheck::kMaxFontSize);
    EXPECT_EQ(prefs->GridNumDivisionsX.Get(), SettingCheck::kMaxDivisions);
    EXPECT_EQ(prefs->GridNumDivisionsY.Get(), SettingCheck::kMaxDivisions);
    EXPECT_EQ(prefs->RulerNumDivisions.Get(), SettingCheck::kMaxDivisions);
    EXPECT_EQ(prefs->Gamma.Get(), 1.8f);
    // The records take them, and the set is written back as version 6's.
    EXPECT_EQ(CPlotSettings(false).spotWidth, SettingCheck::kMaxSpotWidth);
    const std::pair<const char*, RegValue> written[] = {
        {"PrefsVersion", U32(6)},
        {"SpotWidth", F32(0.2f)},
        {"LabelFontSize", F32(512.0f)},
        {"GridNumDivisionsX", U32(0xFFFF)},
        {"GridNumDivisionsY", U32(0xFFFF)},
        {"RulerNumDivisions", U32(0xFFFF)},
        {"Gamma", F32(1.8f)},
    };
    for (const auto& [name, value] : written) {
        SCOPED_TRACE(name);
        RegValue stored;
        ASSERT_TRUE(Stored(name, &stored));
        EXPECT_EQ(stored, value);
    }
}

// Only a set of an older version is clamped, and only in a value that version
// took; anything else outside its range stays damaged.
TEST_F(PreferencesTest, OnlyAnOlderSetsNarrowedValuesAreClamped)
{
    const RegValue intMin = U32(0x80000000u), intMax = U32(0x7FFFFFFFu);
    struct Case {
        const char* name;
        std::uint32_t version;
        RegValue stored;
        RegValue after;
        bool damaged;
    };
    const Case cases[] = {
        {"SpotWidth", 5, F32(0.3f), F32(0.2f), false},
        {"SpotWidth", 5, F32(0.1f), F32(0.1f), false},
        {"SpotWidth", 6, F32(0.3f), F32(0.02f), true},
        {"SpotWidth", 5, F32(-1.0f), F32(0.02f), true}, // version 5 refused these too
        {"SpotWidth", 5, F32(INFINITY), F32(0.02f), true},
        {"SpotWidth", 5, intMax, F32(0.02f), true}, // a NaN
        {"LabelFontSize", 4, F32(1000.0f), F32(512.0f), false},
        {"LabelFontSize", 6, F32(1000.0f), F32(8.0f), true},
        {"LabelFontSize", 5, F32(0.0f), F32(8.0f), true},
        {"GridNumDivisionsX", 5, U32(0), U32(1), false},
        {"GridNumDivisionsY", 5, intMin, U32(1), false},
        {"RulerNumDivisions", 5, intMax, U32(0xFFFF), false},
        {"RulerNumDivisions", 6, U32(0x10000), U32(4), true},
        {"GridNumDivisionsX", 5, RegValue::Sz("70000"), U32(4), true},
        {"StereoWinWidth", 5, intMin, U32(0), false},
        {"StereoWinWidth", 5, U32(70000), U32(0xFFFF), false},
        {"StereoWinWidth", 6, U32(70000), U32(245), true},
        {"GridLengthX", 5, F32(-1.0f), F32(200.0f), true}, // a range with no nearest value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " in version " << c.version << ", stored as "
                                        << c.stored.bytes.toHex(' ').toStdString());
        TearDown();
        SetUp();
        Store("PrefsVersion", U32(c.version));
        Store(c.name, c.stored);
        CPreferences::Recreate(false);
        EXPECT_EQ(alerts, c.damaged ? std::vector<std::uint32_t>{CQVXBadPrefs::kCode} : std::vector<std::uint32_t>{});
        RegValue stored;
        ASSERT_TRUE(Stored(c.name, &stored));
        EXPECT_EQ(stored, c.after);
    }
}

TEST_F(PreferencesTest, UpgradeFromVersion1)
{
    // A set of version 1 is below the minimum and is not loaded by the start-up
    // check; its migration, when run, converts the integer font size and the
    // old toolbar switch.
    Store("PrefsVersion", U32(1));
    Store("LabelFontSize", U32(10));
    Store("ShowToolbar", B(false));
    Store("ShowAbsences", B(true));
    CPreferences prefs(true);
    ASSERT_TRUE(prefs.LoadGroup(CQVPreferences::kLoadMask, false));
    EXPECT_TRUE(prefs.Upgrade(1, false));
    EXPECT_EQ(prefs.LabelFontSize.Get(), 10.0f);
    EXPECT_FALSE(prefs.ToolbarVis.Get());
    EXPECT_EQ(prefs.ToolbarVis.Name(), "ToolbarVis");
    EXPECT_TRUE(prefs.ShowOtherAbsences.Get());

    // Skipping the migration changes nothing.
    CPreferences untouched(true);
    EXPECT_TRUE(untouched.Upgrade(1, true));
    EXPECT_EQ(untouched.LabelFontSize.Get(), 8.0f);

    // At start-up the version-1 set keeps the defaults.
    const auto started = CPreferences::Recreate(false);
    EXPECT_EQ(started->LabelFontSize.Get(), 8.0f);
    EXPECT_TRUE(started->ToolbarVis.Get());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(PreferencesTest, TheOldUpdateCheckSwitchIsMigratedOnce)
{
    Store("PrefsVersion", U32(5));
    Store("UpdateCheckNotify", B(true));
    Store("UpdateCheckAuto", B(false));
    auto prefs = CPreferences::Recreate(false);
    EXPECT_FALSE(prefs->UpdateCheckNotify.Get());
    EXPECT_FALSE(Stored("UpdateCheckAuto"));

    // The user turns notification on again; it stays on at the next start.
    prefs->UpdateCheckNotify.Set(true);
    prefs->SaveUpdateCheckPrefs();
    prefs = CPreferences::Recreate(false);
    EXPECT_TRUE(prefs->UpdateCheckNotify.Get());
}

TEST_F(PreferencesTest, UpdateCheckValuesAlsoReachTheMachineKey)
{
    Store("Placeholder", B(true), RegRoot::LocalMachine); // the machine's key exists
    ASSERT_TRUE(CQVPreferences::CanUseMachinePrefs());
    const auto prefs = CPreferences::Recreate(false);
    prefs->UpdateCheckInterval.Set(86400);
    prefs->SaveUpdateCheckPrefs();
    RegValue stored;
    ASSERT_TRUE(Stored("UpdateCheckInterval", &stored));
    EXPECT_EQ(stored, U32(86400));
    ASSERT_TRUE(Stored("UpdateCheckInterval", &stored, RegRoot::LocalMachine));
    EXPECT_EQ(stored, U32(86400));
    EXPECT_FALSE(Stored("Gamma", nullptr, RegRoot::LocalMachine));
    EXPECT_FALSE(prefs->machineWide);
}

TEST_F(PreferencesTest, RestoreFactorySettingsKeepsTheStoreUntilTheNextSavePoint)
{
    Store("PrefsVersion", U32(5));
    Store("Gamma", F32(1.0f));
    auto prefs = CPreferences::Recreate(false);
    prefs->LastVisitedFolder.Set(CQVPath("/data/crystals"));
    prefs = CPreferences::Recreate(true);
    EXPECT_EQ(prefs->Gamma.Get(), 2.2f);
    EXPECT_TRUE(prefs->LastVisitedFolder.Get().path.isEmpty());
    // The command reads the folder back from the store into the new set.
    EXPECT_EQ(prefs->LastVisitedFolder.Load(), CPrefValue::kLoaded);
    EXPECT_EQ(prefs->LastVisitedFolder.Get().path, "/data/crystals");
    RegValue stored;
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored, F32(1.0f));
    // The next save point of the group writes the factory value.
    prefs->StoreDocumentSettings();
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored, F32(2.2f));
}

TEST_F(PreferencesTest, RestoreLastSavedRereadsAndRewrites)
{
    Store("PrefsVersion", U32(5));
    Store("Gamma", F32(1.0f));
    auto prefs = CPreferences::Recreate(false);
    prefs->Gamma.Set(3.0f);
    prefs->RestoreSaved();
    prefs = CPreferences::Get();
    EXPECT_EQ(prefs->Gamma.Get(), 1.0f);
    RegValue stored;
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored, F32(1.0f));
}

TEST_F(PreferencesTest, RecordsReadTheApplicationSet)
{
    Store("PrefsVersion", U32(5));
    Store("DiffractionMode", U32(6));
    Store("RulerLength", F32(321.0f));
    Store("MainFrameRect", Bin({5, 0, 0, 0, 6, 0, 0, 0, 105, 0, 0, 0, 206, 0, 0, 0}));
    CPreferences::Recreate(false);
    const CPlotSettings ps(false);
    EXPECT_EQ(ps.mode, QVTypes::DiffractionMode::LaueBackPlate);
    EXPECT_EQ(static_cast<const CRulerFlatRec&>(*ps.tools[2]).length, 321.0f);
    const CWindowState ws(false);
    EXPECT_EQ(ws.frame.left, 5);
    EXPECT_EQ(ws.frame.bottom, 206);
    EXPECT_EQ(ws.frame.width, 100);
    CPreferences::Release();
    EXPECT_EQ(CPlotSettings(false).mode, QVTypes::DiffractionMode::TEM);
}

TEST_F(PreferencesTest, SetFromRecordsLeavesTheValuesOfAbsentTools)
{
    CPreferences prefs(true);
    prefs.RulerLength.Set(111.0f);
    prefs.RulerColor.Set(CColor(0xFF00FF00u));
    CPlotSettings ps(true);
    ps.tools.erase(ps.tools.begin() + 2); // no ruler
    ps.gamma = 1.7f;
    static_cast<CGridFlatRec&>(*ps.tools[0]).lengthX = 99.0f;
    prefs.SetFromRecords(&ps, nullptr);
    EXPECT_EQ(prefs.RulerLength.Get(), 111.0f);
    EXPECT_EQ(prefs.RulerColor.Get().argb, 0xFF00FF00u);
    EXPECT_EQ(prefs.Gamma.Get(), 1.7f);
    EXPECT_EQ(prefs.GridLengthX.Get(), 99.0f);

    // Without plot settings only the window's values are taken.
    CWindowState ws(true);
    ws.stereoWidth = 333;
    ws.frame.SetRECT(QVGraphics::Edges{1, 2, 301, 402});
    prefs.SetFromRecords(nullptr, &ws);
    EXPECT_EQ(prefs.StereoWinWidth.Get(), 333);
    EXPECT_EQ(prefs.MainFrameRect.Get(), QRect(1, 2, 300, 400));
    EXPECT_EQ(prefs.Gamma.Get(), 1.7f);
}

TEST_F(PreferencesTest, AReplacedSetStaysAliveForItsReaders)
{
    CPreferences::Recreate(false);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop) {
            const std::shared_ptr<CPreferences> prefs = CPreferences::Get();
            if (!prefs) continue;
            for (int i = 0; i < 50; ++i) {
                if (prefs->LabelFontName.Get() != "Arial" || prefs->Gamma.Get() != 2.2f) std::abort();
                CPlotSettings ps(false);
                (void)ps;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 10; ++i) CPreferences::Recreate(i % 2 == 0);
    while (reads < 5) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_GE(reads.load(), 5);
}

// ---- Two processes saving at once ------------------------------------------------------

namespace {

const char* const kMarked[] = {
    "StereoWinWidth", "GridNumDivisionsX", "GridNumDivisionsY",   "RulerNumDivisions",     "CurActionTool",
    "LabelFontStyle", "MaxNumRefs",        "UpdateCheckInterval", "UpdateCheckLastUpdate", "UpdateCheckLastUpgrade"};

void SetMarks(CPreferences& prefs, std::uint32_t mark)
{
    for (const char* name : kMarked) {
        CPrefValue* v = prefs.Find(QString::fromLatin1(name));
        if (auto* i = dynamic_cast<CPrefScalar<int>*>(v)) i->Set(int(mark));
        else if (auto* u = dynamic_cast<CPrefScalar<unsigned>*>(v)) u->Set(mark);
        else std::abort();
    }
}

constexpr int kWriterRounds = 40;

} // namespace

// Run by the fork test in each child process; skipped otherwise.
TEST(PrefsForkWriter, Run)
{
    const char* writer = std::getenv("ZP_PREFS_WRITER");
    if (!writer) GTEST_SKIP() << "run by PreferencesTest.TwoProcessesSavingAtOnce";
    const std::uint32_t id = std::uint32_t(std::atoi(writer));
    CPreferences prefs(true);
    for (int round = 0; round < kWriterRounds; ++round) {
        SetMarks(prefs, id * 1000 + std::uint32_t(round));
        prefs.SaveGroup(CQVPreferences::kSaveAllMask, true);
    }
}

TEST_F(PreferencesTest, TwoProcessesSavingAtOnce)
{
    std::vector<pid_t> children;
    for (int id = 1; id <= 2; ++id) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("ZP_PREFS_WRITER", std::to_string(id).c_str(), 1);
            char self[] = "/proc/self/exe";
            char filter[] = "--gtest_filter=PrefsForkWriter.Run";
            char* argv[] = {self, filter, nullptr};
            ::execv(self, argv);
            ::_exit(127);
        }
        children.push_back(pid);
    }

    // While they write, every look at the store finds a whole file holding
    // one writer's group, never a mix.
    int looks = 0, mixed = 0, alive = int(children.size());
    std::vector<int> statuses;
    const auto check = [&] {
        CRegistryTree tree;
        if (!CRegistryStore(RegRoot::CurrentUser).Read(tree)) return;
        ++looks;
        std::set<std::uint32_t> marks;
        for (const char* name : kMarked) {
            RegValue v;
            if (tree.GetValue(KeyPath(), name, &v) && v.bytes.size() == 4)
                marks.insert(qFromLittleEndian<quint32>(v.bytes.constData()));
            else marks.insert(0xFFFFFFFFu);
        }
        if (marks.size() != 1) ++mixed;
    };
    while (alive > 0) {
        check();
        for (pid_t& pid : children) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                statuses.push_back(status);
                pid = 0;
                --alive;
            }
        }
    }
    check();
    for (int status : statuses) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_GT(looks, 1);
    EXPECT_EQ(mixed, 0);
    EXPECT_TRUE(alerts.empty()); // no damaged store was found

    // The last write was one writer's last round.
    RegValue v;
    ASSERT_TRUE(Stored("MaxNumRefs", &v));
    const std::uint32_t last = qFromLittleEndian<quint32>(v.bytes.constData());
    EXPECT_TRUE(last == 1000 + kWriterRounds - 1 || last == 2000 + kWriterRounds - 1) << last;
    const QStringList leftovers = QDir(QFileInfo(UserFile()).absolutePath()).entryList({"*.damaged*"});
    EXPECT_TRUE(leftovers.isEmpty());
}
