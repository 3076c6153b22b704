// The protractor: its shape, the angle read back after drags, the wide-opening
// rules, the lock, presets, copy, drawing, and its saved state.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>

#include "framework/AppPreferences.h"
#include "toolkit/CmdUI.h"
#include "tools/Protractor.h"

#include "QtTestApp.h"
#include "SessionRoundTrip.h"
#include "TestFolder.h"
#include "ToolTestHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;

namespace {

constexpr double kHalfTurn = 3.14159265358979323846;

// A protractor over a 400 x 300 plot at the origin: its vertex at (200, 150).
struct ProtractorFixture : PlacedTool<CProtractor> {
    // Where an arm's handle lies for an opening `a` and arm length `len`,
    // worked out here in screen axes (y down) at bearing 0: the first arm to
    // the right with its band below, the second opened upwards by `a` with its
    // band on the far side.
    static QPointF Handle(int arm, double a, double len, QPointF v = {200, 150})
    {
        if (arm == 1) return v + QPointF(len - 23, 12.5);
        const double r = a * kHalfTurn / 180;
        const QPointF u(std::cos(r), -std::sin(r)), n(-std::sin(r), -std::cos(r));
        return v + u * (len - 23) + n * 12.5;
    }
};

} // namespace

TEST(Protractor, BuiltInShapeHasItsHandlesWhereTheGeometrySays)
{
    ProtractorFixture f;
    EXPECT_FLOAT_EQ(f.tool.angle, 90.0f);
    EXPECT_FLOAT_EQ(f.tool.GetBearing(), 0.0f);
    const QVGraphics::CQVRect plot = f.host.plot;
    EXPECT_LT(Dist(f.tool.HandlePoint(plot, 1), QPointF(377, 162.5)), 1e-3);
    EXPECT_LT(Dist(f.tool.HandlePoint(plot, 2), QPointF(187.5, -27)), 1e-3);
    EXPECT_GT(f.tool.MinimumArmLength(), 110.0f);
    // Both bands and the hub are the tool; the measured opening is not.
    EXPECT_TRUE(f.tool.HitTest(CQVPoint(300, 160)));
    EXPECT_TRUE(f.tool.HitTest(CQVPoint(190, 60)));
    EXPECT_TRUE(f.tool.HitTest(CQVPoint(200, 150)));
    EXPECT_FALSE(f.tool.HitTest(CQVPoint(300, 100)));

    // The padlock sits 4 pixels left of the label button on the first arm: a
    // press there locks the shape and starts no drag.
    const double icon = f.tool.MinimumArmLength() - 110.0;
    const CQVPoint lock(float(200 + 100 - 30 - 4 - icon / 2), 162.5f);
    EXPECT_FALSE(f.tool.BeginDrag(lock));
    EXPECT_TRUE(f.tool.IsLocked());
    EXPECT_TRUE(f.tool.IsSelected());
}

TEST(Protractor, OpeningAngleIsFoldedAndCappedAt180)
{
    ProtractorFixture f;
    const struct {
        float in, out;
    } cases[] = {{270, 180}, {-30, 180}, {360, 0}, {45, 45}, {180, 180}, {0, 0}};
    for (const auto& c : cases) {
        f.tool.SetOpeningAngle(c.in);
        EXPECT_FLOAT_EQ(f.tool.angle, c.out) << c.in;
    }
}

TEST(Protractor, AngleReadBackAfterDraggingTheSecondArm)
{
    // Target openings for the second arm's handle, and what the protractor
    // must read back: openings up to 180 as they are; 180-270 become 180 with
    // the bearing taken from the second arm less 180; beyond 270 become 0
    // with the bearing of the second arm.
    const struct {
        double target, angle, bearing;
    } cases[] = {{45, 45, 0}, {90, 90, 0}, {135, 135, 0}, {180, 180, 0}, {1, 1, 0}, {225, 180, 315}, {300, 0, 60}};
    for (const auto& c : cases) {
        ProtractorFixture f;
        f.DragFromTo(ProtractorFixture::Handle(2, 90, 200), ProtractorFixture::Handle(2, c.target, 200));
        EXPECT_NEAR(f.tool.angle, c.angle, 0.01) << c.target;
        EXPECT_NEAR(f.tool.GetBearing(), c.bearing, 0.01) << c.target;
        EXPECT_NEAR(f.tool.lengthRight, 200.0, 0.01) << c.target;
        EXPECT_NEAR(f.tool.lengthLeft, 200.0, 0.01) << c.target;
    }
}

TEST(Protractor, FirstArmAndVertexDragsReshapeIt)
{
    ProtractorFixture f;
    // The first arm turned down by 30 degrees (clockwise) and lengthened.
    const double r = 30 * kHalfTurn / 180;
    const QPointF u(std::cos(r), std::sin(r)), n(-std::sin(r), std::cos(r));
    f.DragFromTo(ProtractorFixture::Handle(1, 0, 200), QPointF(200, 150) + u * (250 - 23) + n * 12.5);
    EXPECT_NEAR(f.tool.GetBearing(), 30.0, 0.01);
    EXPECT_NEAR(f.tool.angle, 120.0, 0.01);
    EXPECT_NEAR(f.tool.lengthLeft, 250.0, 0.01);

    // The vertex moved: the arm ends stay, so both arms change.
    ProtractorFixture g;
    g.DragFromTo(QPointF(200, 150), QPointF(230, 150));
    EXPECT_FLOAT_EQ(g.tool.GetPosition().fx, 30.0f);
    EXPECT_EQ(g.tool.Grabbed(), 3);
    EXPECT_LT(g.tool.lengthLeft, 200.0f);
}

TEST(Protractor, ArmsStopAtTheirMinimumAndAHandleOnTheVertexStaysFinite)
{
    ProtractorFixture f;
    const float minimum = f.tool.MinimumArmLength();
    // Towards the vertex until the arm would be shorter than the minimum:
    // the shape is refused and the arm keeps its length.
    f.DragFromTo(ProtractorFixture::Handle(1, 0, 200), ProtractorFixture::Handle(1, 0, minimum - 10));
    EXPECT_NEAR(f.tool.lengthLeft, 200.0, 1e-3);

    // A handle point within 12.5 pixels of the vertex used to give a square
    // root of a negative number.
    CProtractor& t = f.tool;
    t.SetFromPoints(QPointF(205, 150), QPointF(200, 150), ProtractorFixture::Handle(2, 90, 200));
    EXPECT_TRUE(std::isfinite(t.angle));
    EXPECT_TRUE(std::isfinite(t.GetBearing()));
    EXPECT_TRUE(std::isfinite(t.lengthLeft));
}

TEST(Protractor, LockedOrCtrlDragsTurnTheWholeTool)
{
    ProtractorFixture f;
    f.tool.Lock();
    // The second arm's handle carried a quarter turn clockwise about the vertex.
    const QPointF from = ProtractorFixture::Handle(2, 90, 200);
    const QPointF rel = from - QPointF(200, 150);
    const QPointF to = QPointF(200, 150) + QPointF(-rel.y(), rel.x());
    f.DragFromTo(from, to);
    EXPECT_FLOAT_EQ(f.tool.angle, 90.0f);
    EXPECT_NEAR(f.tool.GetBearing(), 90.0, 0.01);

    ProtractorFixture g;
    // Ctrl turns by the angle the pointer swept about the vertex.
    g.DragFromTo(QPointF(350, 160), QPointF(350, 210), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(g.tool.angle, 90.0f);
    EXPECT_NEAR(g.tool.GetBearing(), (std::atan(60.0 / 150) - std::atan(10.0 / 150)) * 180 / kHalfTurn, 0.01);
}

TEST(Protractor, BodyDragMovesAndShiftKeepsTheDominantAxis)
{
    ProtractorFixture f;
    f.DragFromTo(QPointF(350, 160), QPointF(355, 162), Qt::ShiftModifier); // clear of the label button
    EXPECT_FLOAT_EQ(f.tool.GetPosition().fx, 5.0f);
    EXPECT_FLOAT_EQ(f.tool.GetPosition().fy, 0.0f);
}

TEST(Protractor, CommandsPresetsAndCopy)
{
    ProtractorFixture f;
    f.tool.Select();
    EXPECT_EQ(f.tool.AngleText(), QStringLiteral("90.0000"));
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kToolCopyMeasurement));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("90.0000"));

    ASSERT_TRUE(f.tool.OnCommand(Cmd::kProtractorPresetFirst + 1)); // 30 degrees
    EXPECT_FLOAT_EQ(f.tool.angle, 30.0f);
    for (unsigned id = Cmd::kProtractorPresetFirst; id <= Cmd::kProtractorPresetLast; ++id) {
        CQVCmdUI ui(id);
        ASSERT_TRUE(f.tool.OnUpdateCmdUI(ui));
        EXPECT_EQ(ui.check, id == Cmd::kProtractorPresetFirst + 1 ? 1 : 0) << id;
    }
    f.tool.SetOpeningAngle(30.01f);
    CQVCmdUI thirty(Cmd::kProtractorPresetFirst + 1);
    f.tool.OnUpdateCmdUI(thirty);
    EXPECT_EQ(thirty.check, 0);

    f.tool.SetAngle(40.0f);
    ASSERT_TRUE(f.tool.OnCommand(Cmd::kToolPerpendicular));
    EXPECT_FLOAT_EQ(f.tool.GetBearing(), 0.0f);
    EXPECT_FLOAT_EQ(f.tool.angle, 90.0f);
    EXPECT_FALSE(f.tool.OnCommand(Cmd::kToolAddDivision)); // the ruler's, not ours
    CQVCmdUI copy(Cmd::kCopy);
    f.tool.Deselect();
    ASSERT_TRUE(f.tool.OnUpdateCmdUI(copy));
    EXPECT_FALSE(copy.enabled);
}

TEST(Protractor, DrawnBandsLieOnTheOuterSidesOfTheRaysAtBearing30)
{
    ProtractorFixture f;
    f.tool.SetColor(0xFFFF0000u);
    f.tool.SetAngle(30.0f);
    QImage img(400, 300, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        f.tool.Draw(&p, f.host.plot);
    }
    // Points in the tool frame turned by 30 degrees clockwise about the vertex.
    const double b = 30 * kHalfTurn / 180;
    auto at = [&](double x, double y) {
        return QPoint(int(std::lround(200 + x * std::cos(b) - y * std::sin(b))),
                      int(std::lround(150 + x * std::sin(b) + y * std::cos(b))));
    };
    auto inked = [&](QPoint p) { return img.pixelColor(p) != QColor(Qt::white); };
    EXPECT_TRUE(inked(at(160, 10)));   // first band, outside the opening
    EXPECT_FALSE(inked(at(160, -40))); // inside the opening
    EXPECT_TRUE(inked(at(-10, -160))); // second band
    EXPECT_FALSE(inked(at(40, -160)));
    EXPECT_TRUE(inked(at(0, -20))); // the hub ring
}

TEST(Protractor, SavedStateComesBackFromASessionAndThePreferences)
{
    const std::string folder = MakeTestFolder("protractor-state");
    UsePrivateSettingsFolders(folder);
    TestToolHost host;
    CPlotSettings settings(true);
    AdoptTools(settings, &host);
    CProtractor* live = nullptr;
    for (auto& rec : settings.tools)
        if (auto* p = dynamic_cast<CProtractor*>(AsTool(rec.get()))) live = p;
    ASSERT_NE(live, nullptr);
    live->angle = 47.5f;
    live->lengthLeft = 150.0f;
    live->lengthRight = 180.0f;
    live->SetAngle(20.0f);
    live->SetPosition(-30.0f, 12.0f);
    live->Show();

    CPlotSettings read(true);
    ASSERT_TRUE(ThroughSession(settings, folder, read));
    const CProtractor* back = nullptr;
    for (auto& rec : read.tools)
        if (auto* p = dynamic_cast<const CProtractor*>(AsTool(rec.get()))) back = p;
    ASSERT_NE(back, nullptr) << "restored as a live protractor";
    EXPECT_FLOAT_EQ(back->angle, 47.5f);
    EXPECT_FLOAT_EQ(back->lengthLeft, 150.0f);
    EXPECT_FLOAT_EQ(back->lengthRight, 180.0f);
    EXPECT_FLOAT_EQ(back->GetBearing(), 20.0f);
    EXPECT_FLOAT_EQ(back->GetPosition().fx, -30.0f);
    EXPECT_TRUE(back->IsVisible());

    auto prefs = std::make_shared<CPreferences>(true);
    prefs->SetFromRecords(&settings, nullptr);
    {
        ScopedDefaults scope(prefs);
        CProtractor fromPrefs(&host);
        EXPECT_FLOAT_EQ(fromPrefs.angle, 47.5f);
        EXPECT_FLOAT_EQ(fromPrefs.lengthRight, 180.0f);
        EXPECT_FLOAT_EQ(fromPrefs.GetBearing(), 20.0f);
        EXPECT_TRUE(fromPrefs.IsVisible());
    }
    std::filesystem::remove_all(folder);
}
