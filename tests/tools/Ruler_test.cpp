// The ruler: readings in each unit, its ticks, drags of its ends and body,
// commands, drawing, and its saved state.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>

#include "framework/AppPreferences.h"
#include "toolkit/CmdUI.h"
#include "tools/Ruler.h"

#include "QtTestApp.h"
#include "SessionRoundTrip.h"
#include "TestFolder.h"
#include "ToolTestHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVTypes::RulerDisplay;
using QVTypes::RulerUnits;

namespace {

// A ruler over a 400 x 300 plot at the origin: its centre at (200, 150).
struct RulerFixture : PlacedTool<CRuler> {
    // With this scale a 200-pixel ruler spans 200 / 400 = 0.5 1/Å, the reading expected in the
    // reciprocal row of the units test.
    RulerFixture() { host.settings.scale = 400.0f; }
};

} // namespace

TEST(Ruler, ReadingsInEachUnit)
{
    // Length 200 at 72 units per inch, four divisions, a scale of 400 pixels per 1/Å.
    const struct {
        RulerUnits units;
        RulerDisplay display;
        // Held as UTF-8 because of the delta and the ångström sign, so it goes through
        // QString::fromUtf8 before it is compared.
        const char* label;
        // The unrounded reading, checked to 1e-9, while the label shows it rounded: 200 * 25.4 /
        // 72 = 70.5555... appears as 70.56 mm.
        double value;
    } cases[] = {
        {RulerUnits::Millimetres, RulerDisplay::TotalLength, "70.56 mm", 200 * 25.4 / 72},
        {RulerUnits::Millimetres, RulerDisplay::DivisionLength, "\u0394=17.64 mm", 50 * 25.4 / 72},
        {RulerUnits::Centimetres, RulerDisplay::TotalLength, "7.06 cm", 200 * 2.54 / 72},
        {RulerUnits::Inches, RulerDisplay::TotalLength, "2.78 inches", 200.0 / 72},
        {RulerUnits::Pixels, RulerDisplay::TotalLength, "200.0 pixels", 200.0},
        {RulerUnits::Pixels, RulerDisplay::DivisionLength, "\u0394=50.0 pixels", 50.0},
        {RulerUnits::ReciprocalAngstroms, RulerDisplay::TotalLength, "0.500 1/\u00C5", 0.5},
    };
    // One ruler serves every row and keeps the units and display of the last one, which the
    // clipboard check after the loop relies on.
    RulerFixture f;
    for (const auto& c : cases) {
        f.tool.SetUnits(c.units);
        f.tool.SetDisplay(c.display);
        EXPECT_NEAR(f.tool.GetMeasuredValue(), c.value, 1e-9) << c.label;
        EXPECT_EQ(f.tool.LabelText(), QString::fromUtf8(c.label));
    }
    f.tool.Select();
    // Copy puts the bare number on the clipboard, with four decimals and no unit, where the label
    // reads 0.500 1/Å.
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kCopy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0.5000"));
}

TEST(Ruler, TicksAtEveryDivisionAndTenthsOnlyOnWideDivisions)
{
    RulerFixture f;
    const std::vector<double> majors = f.tool.MajorTicks();
    // Four divisions have five bounding ticks, both ends included. The count is asserted because
    // the loop below indexes up to 4.
    ASSERT_EQ(majors.size(), 5u);
    // Ticks are offsets along the ruler from its centre, so 200 pixels in four divisions give
    // -100, -50, 0, 50 and 100.
    for (int i = 0; i <= 4; ++i) EXPECT_DOUBLE_EQ(majors[std::size_t(i)], -100 + 50 * i);
    // Ten per division: 50-pixel divisions put the tenths 5 pixels apart, while 20-pixel ones
    // would leave only 2.
    EXPECT_EQ(f.tool.MinorTicks().size(), 40u);
    f.tool.numDivisions = 10; // 20-pixel divisions: no tenths
    EXPECT_TRUE(f.tool.MinorTicks().empty());

    // Drawn: each major tick hangs from the bar's top edge.
    f.tool.numDivisions = 4;
    QImage img(400, 300, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        // The painter's block ends before any pixel is read, so painting on the image is finished
        // by then.
        QPainter p(&img);
        f.tool.Draw(&p, f.host.plot);
    }
    // The reference colour is taken at x = 140, between the ticks at 100 and 150, so that it shows
    // the bar and no tick.
    const QColor body = img.pixelColor(200 - 60, 150 - 5);
    for (double x : majors) {
        // The bar's top edge is at y = 125; sampling 8 pixels below it meets a tick that hangs
        // from there.
        const QColor tick = img.pixelColor(int(200 + x), 150 - 25 + 8);
        EXPECT_LT(tick.lightness(), body.lightness() - 30) << x;
    }
    EXPECT_EQ(img.pixelColor(200, 150 - 40), QColor(Qt::white)); // above the bar
}

TEST(Ruler, EndDragsStretchOrTurnAndTheBodyMoves)
{
    {
        RulerFixture f;
        f.DragFromTo(QPointF(300, 150), QPointF(350, 150));
        EXPECT_EQ(f.tool.Grabbed(), 2);
        // End A stays at x = 100 while end B goes to 350, so the length becomes 250 and the centre
        // shifts by half the 50-pixel drag.
        EXPECT_NEAR(f.tool.length, 250.0, 1e-3);
        EXPECT_NEAR(f.tool.GetPosition().fx, 25.0, 1e-3);
        EXPECT_FLOAT_EQ(f.tool.GetBearing(), 0.0f);
    }
    {
        // Locked: end B swings about end A, which stays put, and the length holds.
        RulerFixture f;
        f.tool.Lock();
        // Seen from end A the pointer goes from (200, 0) to (200, 100), a clockwise turn of about
        // 26.57 degrees. It finishes about 224 pixels from A, yet the length must stay 200.
        f.DragFromTo(QPointF(300, 150), QPointF(300, 250));
        const QPointF a = f.tool.EndA(f.host.plot), b = f.tool.EndB(f.host.plot);
        EXPECT_LT(Dist(a, QPointF(100, 150)), 1e-3);
        EXPECT_NEAR(f.tool.length, 200.0, 1e-3);
        EXPECT_NEAR(f.tool.GetBearing(), std::atan(100.0 / 200.0) * 180 / 3.14159265358979323846, 0.01); // the swept angle
        EXPECT_NEAR(Dist(a, b), 200.0, 1e-3);
    }
    {
        RulerFixture f;
        // The target for end A lies 30 pixels closer to end B than the minimum length allows, so
        // the length has to stop at the minimum.
        f.DragFromTo(QPointF(100, 150), QPointF(100 + 200 - f.tool.MinimumLength() + 30, 150));
        EXPECT_NEAR(f.tool.length, f.tool.MinimumLength(), 1e-3); // not shorter than its minimum
    }
    // Shift keeps the larger component of the move and drops the other; on a tie, as in {3, 3},
    // the vertical one is kept.
    const struct {
        double dx, dy, mx, my;
    } shift[] = {{5, 2, 5, 0}, {2, 5, 0, 5}, {3, 3, 0, 3}};
    for (const auto& c : shift) {
        RulerFixture f;
        f.DragFromTo(QPointF(150, 140), QPointF(150 + c.dx, 140 + c.dy), Qt::ShiftModifier);
        EXPECT_FLOAT_EQ(f.tool.GetPosition().fx, float(c.mx)) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(f.tool.GetPosition().fy, float(c.my)) << c.dx << "," << c.dy;
    }
}

TEST(Ruler, CommandsAndTheirStates)
{
    RulerFixture f;
    // Horizontal and perpendicular set 0 and 90, but a ruler already at that bearing is turned
    // half round, to 180 or 270. Rotating left from 0 wraps to 270 instead of giving -90.
    const struct {
        float before;
        unsigned id;
        float after;
    } turns[] = {{0, Cmd::kToolHorizontal, 180},
                 {30, Cmd::kToolHorizontal, 0},
                 {90, Cmd::kToolPerpendicular, 270},
                 {10, Cmd::kToolPerpendicular, 90},
                 {0, Cmd::kRulerRotateLeft, 270}};
    for (const auto& t : turns) {
        f.tool.SetAngle(t.before);
        ASSERT_TRUE(f.tool.OnCommand(t.id));
        EXPECT_FLOAT_EQ(f.tool.GetBearing(), t.after) << t.before << " " << t.id;
    }
    f.tool.numDivisions = 1;
    // At the lower limit of one division the command still counts as handled and leaves the number
    // alone.
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kToolRemoveDivision));
    EXPECT_EQ(f.tool.numDivisions, 1);
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kToolAddDivision));
    EXPECT_EQ(f.tool.numDivisions, 2);
    // A session keeps divisions in 16 bits: one more would come back wrapped.
    f.tool.numDivisions = 0xFFFF;
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kToolAddDivision));
    EXPECT_EQ(f.tool.numDivisions, 0xFFFF);

    ASSERT_TRUE(f.tool.OnCommand(Cmd::kRulerInches));
    // The units behave as a radio group: after choosing inches, only that entry may carry a check.
    for (unsigned id : {Cmd::kRulerCentimetres, Cmd::kRulerInches, Cmd::kRulerReciprocalAngstroms,
                        Cmd::kRulerMillimetres, Cmd::kRulerPixels}) {
        CQVCmdUI ui(id);
        ASSERT_TRUE(f.tool.OnUpdateCmdUI(ui));
        EXPECT_EQ(ui.check, id == Cmd::kRulerInches ? 1 : 0) << id;
    }
    CQVCmdUI other(Cmd::kProtractorPresetFirst); // the protractor's presets are not ours
    EXPECT_FALSE(f.tool.OnUpdateCmdUI(other));
    EXPECT_FALSE(f.tool.OnCommand(Cmd::kProtractorPresetFirst));
}

TEST(Ruler, SavedStateComesBackFromASessionAndThePreferences)
{
    const std::string folder = MakeTestFolder("ruler-state");
    UsePrivateSettingsFolders(folder);
    TestToolHost host;
    CPlotSettings settings(true);
    AdoptTools(settings, &host);
    CRuler* live = nullptr;
    // The ruler is found by its dynamic type, not by its place in the list; tools of other types
    // cast to null and are passed over.
    for (auto& rec : settings.tools)
        if (auto* r = dynamic_cast<CRuler*>(AsTool(rec.get()))) live = r;
    ASSERT_NE(live, nullptr);
    // These values differ from the length of 200, four divisions and bearing 0 that the tests
    // above start with, so a field lost on the way would show.
    live->length = 300.0f;
    live->numDivisions = 6;
    live->SetUnits(RulerUnits::Inches);
    live->SetDisplay(RulerDisplay::DivisionLength);
    live->SetAngle(135.0f);
    live->Show();

    CPlotSettings read(true);
    ASSERT_TRUE(ThroughSession(settings, folder, read));
    const CRuler* back = nullptr;
    for (auto& rec : read.tools)
        if (auto* r = dynamic_cast<const CRuler*>(AsTool(rec.get()))) back = r;
    ASSERT_NE(back, nullptr) << "restored as a live ruler";
    EXPECT_FLOAT_EQ(back->length, 300.0f);
    EXPECT_EQ(back->numDivisions, 6);
    EXPECT_EQ(back->units, RulerUnits::Inches);
    EXPECT_EQ(back->display, RulerDisplay::DivisionLength);
    EXPECT_FLOAT_EQ(back->GetBearing(), 135.0f);

    auto prefs = std::make_shared<CPreferences>(true);
    // The preferences are filled from the original settings, not from the ones read back, so this
    // route is tested independently of the session.
    prefs->SetFromRecords(&settings, nullptr);
    {
        // The scope has to exist before the ruler is constructed: the ruler is handed only the
        // host, so the saved values must reach it through the defaults in force.
        ScopedDefaults scope(prefs);
        CRuler fromPrefs(&host);
        EXPECT_FLOAT_EQ(fromPrefs.length, 300.0f);
        EXPECT_EQ(fromPrefs.numDivisions, 6);
        EXPECT_EQ(fromPrefs.units, RulerUnits::Inches);
        EXPECT_EQ(fromPrefs.display, RulerDisplay::DivisionLength);
        EXPECT_FLOAT_EQ(fromPrefs.GetBearing(), 135.0f);
    }
    std::filesystem::remove_all(folder);
}
