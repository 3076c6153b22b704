/*
 * Starts the engine on settings the test has written itself and checks the state left behind. The
 * fixture points the XDG folders at a private place, so Store fills the very settings that
 * start-up later reads. The test then spoils the process-wide resolution, OpenMP and crystal
 * defaults, calls InitEngineAtStartup, and looks at those globals, at the loaded preferences and
 * at one small recompute. The order matters: store first, spoil next, and start up while no
 * preference set exists yet.
 */
#include "graphics/EngineStartup.h"

#include "framework/AppPreferences.h"
#include "graphics/DrawingValues.h"
#include "QtTestApp.h"
#include "platform/RegistryStore.h"
#include "TestFolder.h"

#include "../crystallography/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>
#include <string>

#include <omp.h>
#include <sys/stat.h>

namespace {

// A private settings store and lock folder for the program's preferences.
class EngineStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = MakeTestFolder("startup");
        ASSERT_FALSE(tmpl.empty());
        dir = QString::fromStdString(tmpl);
        ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmpl + "/etc").c_str(), 1);
        ::mkdir((tmpl + "-run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (tmpl + "-run").c_str(), 1);
    }
    void TearDown() override
    {
        // The preference set belongs to the whole process; one left behind would break the null
        // check made before start-up.
        CPreferences::Release();
        QDir(dir).removeRecursively();
        // The runtime folder stands beside the test folder, not inside it, so it needs its own
        // removal.
        QDir(dir + QStringLiteral("-run")).removeRecursively();
    }
    static void Store(const char* name, const RegValue& value)
    {
        const QString key = QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences");
        // A failed assertion returns from this helper alone: the test is marked as failed but its
        // body goes on.
        ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([&](CRegistryTree& t) {
            t.CreateKey(key);
            return t.SetValue(key, QString::fromLatin1(name), value);
        }));
    }
    static RegValue U32(std::uint32_t v)
    {
        // Least significant byte first: 23 is stored as 17 00 00 00 in hex.
        QByteArray b;
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
        return RegValue::Binary(b);
    }
    static RegValue F32(float f)
    {
        // Copies the bit pattern, not the value: 1.25f is 0x3FA00000 and is stored as 00 00 A0 3F.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    QString dir;
};

TEST_F(EngineStartupTest, PreparesTheEngineForTheFirstRecompute)
{
    // What an earlier run left in the settings: a coarser resolution limit.
    Store("BasePrefsVersion", U32(23));
    Store("PrefsVersion", U32(5));
    Store("DMin", F32(1.25f));
    // What start-up must undo.
    QVGraphics::ScreenResolution = QVGraphics::OutputResolution = 72;
    omp_set_dynamic(1);
    omp_set_num_threads(4);
    CCrystal::defaultPosition = CCrystal::PositionRec{0.5f, 0.5f, 0.5f};
    CCrystal::defaultSite.B = 7.0f;
    ASSERT_EQ(CPreferences::Get(), nullptr);

    ASSERT_TRUE(InitEngineAtStartup());

    const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    EXPECT_EQ(QVGraphics::ScreenResolution, dpi);
    EXPECT_EQ(QVGraphics::OutputResolution, dpi);
    EXPECT_EQ(omp_get_dynamic(), 0);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(CCrystal::defaultPosition.x, 0.0f);
    EXPECT_EQ(CCrystal::defaultPosition.z, 0.0f);
    EXPECT_EQ(CCrystal::defaultSite.B, 0.1f);
    EXPECT_EQ(CCrystal::defaultSite.U11, 1.0f);

    // The preference set is in place, loaded from the store.
    const std::shared_ptr<CPreferences> prefs = CPreferences::Get();
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(prefs->storedPrefs);
    EXPECT_EQ(prefs->DMin.Get(), 1.25f);

    // A small crystal recomputed with the settings the preferences give.
    engine_test::LoadFixtureTable();
    CCrystal nacl = engine_test::MakeFixtureCrystal(kNaClCell, engine_test::RowOf(225), kNaClSites,
                                                    std::size(kNaClSites));
    DiffractionSettings settings;
    settings.mode = kModeReciprocalLattice;
    settings.radiation = kRadiationXRays;
    settings.lambdaXRay = prefs->LambdaXRay.Get();
    settings.dMin = prefs->DMin.Get();
    ASSERT_TRUE(UpdateDiffraction(&nacl, &settings));
    ASSERT_FALSE(nacl.reflexions.empty());
    // A smallest spacing of 1.25 is a largest dStar of 1 / 1.25 = 0.8; the small addition allows
    // for float rounding.
    for (const CCrystal::ReflexionRec& r : nacl.reflexions) EXPECT_LE(r.dStar, 1.0f / 1.25f + 1e-5f);

    // The engine's loops run on the calling thread alone.
    int threads = 0;
#pragma omp parallel
    {
#pragma omp single
        // One thread writes the count, so the shared variable has no competing writers.
        threads = omp_get_num_threads();
    }
    EXPECT_EQ(threads, 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
}

} // namespace
