// Live tools through a session file and through the preferences.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "crystallography/Crystal.h"
#include "files/ZPSessionFile.h"
#include "framework-core/TextConvert.h"
#include "framework/AppPreferences.h"
#include "records/WindowState.h"
#include "tools/Crosshairs.h"
#include "tools/Grid.h"

#include "QtTestApp.h"
#include "SessionRoundTrip.h"
#include "TestFolder.h"
#include "ToolTestHost.h"

namespace {

// Each test gets a folder of its own, which is removed with all its content afterwards. The
// assertion stands before the settings are redirected, so an empty folder name ends the set-up
// there and the test body does not run.
class ToolPersistence : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTestFolder("tool-persistence");
        ASSERT_FALSE(folder_.empty());
        UsePrivateSettingsFolders(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string folder_;
};

CGrid& GridAt(CPlotSettings& s, std::size_t i)
{
    // at() throws for an index past the end, and the cast gives null for a plain record or a tool
    // of another kind, so a result here also proves that entry i is a live grid.
    CGrid* grid = dynamic_cast<CGrid*>(AsTool(s.tools.at(i).get()));
    EXPECT_NE(grid, nullptr) << i;
    return *grid;
}

} // namespace

TEST_F(ToolPersistence, ASessionKeepsItsToolsInTheirOrder)
{
    TestToolHost host;
    CPlotSettings settings(true);
    AdoptTools(settings, &host);
    // crosshairs, grid, protractor, ruler, a second grid
    std::rotate(settings.tools.begin(), settings.tools.begin() + 3, settings.tools.end());
    // The rotation has moved index 3, the crosshairs, to the front. With a second grid at index 4,
    // matching records by kind alone would mix up the two grids.
    settings.tools.push_back(MakeLiveTool(CGridFlatRec()));
    ASSERT_EQ(settings.tools.size(), 5u);

    // A cast to a reference throws std::bad_cast on the wrong kind, so no null check is needed.
    auto& crosshairs = dynamic_cast<CCrosshairs&>(*AsTool(settings.tools[0].get()));
    crosshairs.SetColor(0xFF336699u);
    crosshairs.Show();
    CGrid& first = GridAt(settings, 1);
    first.SetAngle(30.0f);
    first.SetPosition(10.5f, 20.25f);
    first.lengthX = 150.0f;
    first.beta = 75.0f;
    first.numDivisionsY = 6;
    first.SetColor(0x80FF0000u);
    first.Show();
    first.Lock();
    CGrid& second = GridAt(settings, 4);
    // lengthX is left alone here, so the 200 expected at the end shows that the first grid's 150
    // did not spill into this one.
    second.lengthY = 90.0f;
    second.numDivisionsX = 2;

    // This object starts with its own default tools; finding exactly five afterwards means that
    // the session replaced them instead of adding to them.
    CPlotSettings read(true);
    ASSERT_TRUE(ThroughSession(settings, folder_, read));

    const ToolKind kinds[] = {ToolKind::Crosshairs, ToolKind::Grid, ToolKind::Protractor, ToolKind::Ruler,
                              ToolKind::Grid};
    // A fatal check, because the loop below indexes five entries.
    ASSERT_EQ(read.tools.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read.tools[i]->Kind(), kinds[i]) << i;

    const auto* xh = dynamic_cast<const CCrosshairs*>(AsTool(read.tools[0].get()));
    ASSERT_NE(xh, nullptr) << "restored as a live tool";
    EXPECT_EQ(xh->GetColor(), 0xFF336699u);
    EXPECT_TRUE(xh->IsVisible());
    const CGrid& a = GridAt(read, 1);
    EXPECT_FLOAT_EQ(a.GetBearing(), 30.0f);
    EXPECT_FLOAT_EQ(a.GetPosition().fx, 10.5f);
    EXPECT_FLOAT_EQ(a.GetPosition().fy, 20.25f);
    // The integer coordinate is the rounded float: 10.5 gives 11, where truncation would give 10.
    EXPECT_EQ(a.GetPosition().x, 11);
    EXPECT_FLOAT_EQ(a.lengthX, 150.0f);
    EXPECT_FLOAT_EQ(a.beta, 75.0f);
    EXPECT_EQ(a.numDivisionsY, 6);
    EXPECT_EQ(a.GetColor(), 0x80FF0000u);
    EXPECT_TRUE(a.IsVisible());
    EXPECT_FALSE(a.IsLocked()); // the grid's section does not keep the lock
    // A restored tool has no owner until AdoptTools hands it one.
    EXPECT_EQ(a.GetOwner(), nullptr);
    const CGrid& b = GridAt(read, 4);
    EXPECT_FLOAT_EQ(b.lengthY, 90.0f);
    EXPECT_EQ(b.numDivisionsX, 2);
    EXPECT_FLOAT_EQ(b.lengthX, 200.0f);
}

TEST_F(ToolPersistence, PreferencesGiveBackTheToolsTheyWereTakenFrom)
{
    TestToolHost host;
    CPlotSettings settings(true);
    AdoptTools(settings, &host);
    // No rotation in this test: the grid is at index 0 and the crosshairs are at index 3.
    CGrid& grid = GridAt(settings, 0);
    grid.SetAngle(45.0f);
    grid.SetPosition(-12.0f, 7.0f);
    grid.lengthX = 240.0f;
    grid.lengthY = 160.0f;
    grid.beta = 110.0f;
    grid.numDivisionsX = 3;
    grid.numDivisionsY = 5;
    grid.SetColor(0x99123456u);
    grid.Show();
    grid.Lock();
    auto& crosshairs = dynamic_cast<CCrosshairs&>(*AsTool(settings.tools[3].get()));
    crosshairs.SetColor(0x4C00FF00u);
    crosshairs.Show();

    auto prefs = std::make_shared<CPreferences>(true);
    prefs->SetFromRecords(&settings, nullptr);
    // This must come before the tools below, whose constructors read the installed source. Locals
    // are destroyed in reverse order, so those tools are gone before the source is taken away.
    ScopedDefaults scope(prefs);

    CGrid back(&host);
    EXPECT_FLOAT_EQ(back.GetBearing(), 45.0f);
    EXPECT_FLOAT_EQ(back.GetPosition().fx, -12.0f);
    EXPECT_FLOAT_EQ(back.GetPosition().fy, 7.0f);
    EXPECT_FLOAT_EQ(back.lengthX, 240.0f);
    EXPECT_FLOAT_EQ(back.lengthY, 160.0f);
    EXPECT_FLOAT_EQ(back.beta, 110.0f);
    EXPECT_EQ(back.numDivisionsX, 3);
    EXPECT_EQ(back.numDivisionsY, 5);
    EXPECT_EQ(back.GetColor(), 0x99123456u);
    EXPECT_TRUE(back.IsVisible());
    // Unlike the session, the preferences do keep the lock.
    EXPECT_TRUE(back.IsLocked());
    CCrosshairs backCrosshairs(&host);
    EXPECT_EQ(backCrosshairs.GetColor(), 0xFF00FF00u); // opaque again
    EXPECT_TRUE(backCrosshairs.IsVisible());

    // The settings' own tools from the same preferences, live.
    CPlotSettings fromPrefs(false, prefs.get());
    // GridAt also checks that the list built from the preferences holds a live grid and not just a
    // flat record.
    const CGrid& rebuilt = GridAt(fromPrefs, 0);
    EXPECT_FLOAT_EQ(rebuilt.lengthX, 240.0f);
    EXPECT_EQ(rebuilt.numDivisionsY, 5);
}
