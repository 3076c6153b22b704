// The tool base (angles, opacity, visibility, copies, the factory, clamping
// the position) and the crosshairs (hit test, drawing, preferences, reset).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "graphics/DrawingValues.h"
#include "toolkit/ColorPopup.h"
#include "tools/Crosshairs.h"
#include "tools/Grid.h"

#include "QtTestApp.h"
#include "ToolTestHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;

namespace {

// The opacity is the top byte of the colour word: 0x4C1919FF gives 0x4C, which is 76.
std::uint8_t Alpha(std::uint32_t argb) { return std::uint8_t(argb >> 24); }

} // namespace

// ---------------------------------------------------------------- base

TEST(ToolBase, AnglesFoldAndOnlyChangesRedraw)
{
    TestToolHost host;
    CGrid grid(&host);
    struct Case {
        float set, stored;
    } cases[] = {{360.0f, 0.0f}, {-90.0f, 270.0f}, {720.5f, 0.5f}, {-30.0f, 330.0f}, {45.0f, 45.0f}};
    // Bearings are kept in [0, 360), so a full turn is stored as 0 and -90 as 270. The last case
    // leaves the grid at 45, which the redraw checks below start from.
    for (const Case& c : cases) {
        grid.SetAngle(c.set);
        EXPECT_FLOAT_EQ(grid.GetBearing(), c.stored) << c.set;
    }
    // Counted from here because the calls in the loop caused redraws of their own.
    const int before = host.redraws;
    grid.SetAngle(45.0f);
    grid.SetAngle(405.0f); // the same bearing once folded
    EXPECT_EQ(host.redraws, before);
    // 45 - 50 = -5, which folds to 355. This is a real change, so exactly one redraw is added.
    grid.Rotate(-50.0f);
    EXPECT_FLOAT_EQ(grid.GetBearing(), 355.0f);
    EXPECT_EQ(host.redraws, before + 1);
}

TEST(ToolBase, OpacityStepsAndLimits)
{
    TestToolHost host;
    CGrid grid(&host);
    // The arithmetic below starts from this default, so another value ends the test here.
    ASSERT_EQ(Alpha(grid.GetColor()), 76);
    // 76 / 255 + 0.05 = 0.348; x 255 = 88.75, truncated.
    grid.ChangeOpacity(0.05f);
    EXPECT_EQ(Alpha(grid.GetColor()), 88);
    // Only the alpha byte may move; the default blue 0x1919FF has to survive the step.
    EXPECT_EQ(grid.GetColor() & 0xFFFFFFu, 0x1919FFu);

    grid.SetColor(0xFF102030u);
    // Taken after SetColor, so that only a redraw caused by ChangeOpacity would show.
    const int redraws = host.redraws;
    grid.ChangeOpacity(0.05f); // already full
    EXPECT_EQ(grid.GetColor(), 0xFF102030u);
    EXPECT_EQ(host.redraws, redraws);

    // Opacity outside [0, 1] is held at its limits rather than wrapped in the byte.
    struct Case {
        float opacity;
        std::uint8_t alpha;
    } cases[] = {{1.5f, 255}, {-0.2f, 0}, {0.5f, 127}, {0.0f, 0}, {1.0f, 255}};
    // The byte is truncated, not rounded: 0.5 x 255 = 127.5 gives 127. Without the limit 1.5 x 255
    // = 382 would leave 126 in the low byte.
    for (const Case& c : cases) {
        grid.SetOpacity(c.opacity);
        EXPECT_EQ(Alpha(grid.GetColor()), c.alpha) << c.opacity;
        EXPECT_EQ(grid.GetColor() & 0xFFFFFFu, 0x102030u);
    }
    grid.SetOpacity(0.0f);
    // The lower limit holds for steps as well: 0 - 0.05 stays at 0.
    grid.ChangeOpacity(-0.05f);
    EXPECT_EQ(Alpha(grid.GetColor()), 0);
}

TEST(ToolBase, ShowHideSelectAndHandleColour)
{
    TestToolHost host;
    CGrid grid(&host);
    grid.Show();
    grid.Select();
    EXPECT_TRUE(grid.IsSelected());
    // While the grid is shown and selected, its handles take its own colour. After Hide they are
    // grey 0x7F7F7F but still carry the grid's alpha.
    EXPECT_EQ(grid.GetHandleColor(), grid.GetColor());
    int redraws = host.redraws;
    grid.Show(); // already shown
    EXPECT_EQ(host.redraws, redraws);
    grid.Hide();
    // Hiding drops the selection too, so an invisible tool is not left selected.
    EXPECT_FALSE(grid.IsSelected());
    EXPECT_FALSE(grid.IsVisible());
    EXPECT_EQ(grid.GetHandleColor(), (grid.GetColor() & 0xFF000000u) | 0x7F7F7Fu);
    grid.ToggleVisible();
    EXPECT_TRUE(grid.IsVisible());
    grid.Lock();
    EXPECT_TRUE(grid.IsLocked());
    // Taken again because the calls since the last count may have redrawn; only the repeated Lock
    // is being measured.
    redraws = host.redraws;
    grid.Lock();
    EXPECT_EQ(host.redraws, redraws);
    grid.Unlock();
    EXPECT_FALSE(grid.IsLocked());
}

TEST(ToolBase, AssignCopiesTheSavedStateOfItsOwnKind)
{
    TestToolHost host;
    CGrid a(&host), b(&host);
    a.lengthX = 321.0f;
    a.numDivisionsY = 7;
    a.SetAngle(30.0f);
    a.SetPosition(12.0f, -4.0f);
    // Assigning a tool to itself must leave its fields as they were.
    a.Assign(a); // itself: nothing
    EXPECT_FLOAT_EQ(a.lengthX, 321.0f);
    b.Assign(a);
    EXPECT_FLOAT_EQ(b.lengthX, 321.0f);
    EXPECT_EQ(b.numDivisionsY, 7);
    EXPECT_FLOAT_EQ(b.GetBearing(), 30.0f);
    // Position and bearing travel along with the grid's own fields when both sides are grids.
    EXPECT_FLOAT_EQ(b.GetPosition().fx, 12.0f);

    // Across kinds only the base fields travel.
    CCrosshairs xh(&host);
    xh.SetColor(0xFF00FF00u);
    // The source is not a grid, so it has no lengthX to give: b takes the colour and keeps the 321
    // from the earlier copy.
    b.Assign(xh);
    EXPECT_EQ(b.GetColor(), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(b.lengthX, 321.0f);
    EXPECT_FALSE(b.IsSelected());
}

TEST(ToolBase, FactoryAndLiveRecords)
{
    TestToolHost host;
    const std::unique_ptr<CTool> grid = CreateTool(ToolKind::Grid, &host);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetKind(), ToolKind::Grid);
    EXPECT_EQ(grid->GetOwner(), &host);
    // The temporary unique_ptr lives until the end of the full expression, so the pointer is still
    // valid when it is compared.
    EXPECT_NE(dynamic_cast<CCrosshairs*>(CreateTool(ToolKind::Crosshairs, &host).get()), nullptr);

    // The plot settings make live tools of the kinds that have them.
    CPlotSettings settings(true);
    // The default order is relied on below: grid at index 0, crosshairs at index 3.
    ASSERT_EQ(settings.tools.size(), 4u);
    EXPECT_NE(dynamic_cast<CGrid*>(AsTool(settings.tools[0].get())), nullptr);
    EXPECT_NE(dynamic_cast<CCrosshairs*>(AsTool(settings.tools[3].get())), nullptr);
    settings.tools.erase(settings.tools.begin());
    // The grid was just erased, so FindTool has to create one. The next check shows that the new
    // record goes to the front of the list, not to its end.
    CToolFlatRec* created = settings.FindTool(ToolKind::Grid, true);
    EXPECT_EQ(created, settings.tools.front().get());
    EXPECT_NE(AsTool(created), nullptr);

    // A copy of the settings holds tools of its own; adopting gives them the pane.
    static_cast<CGridFlatRec&>(*settings.tools[0]).lengthX = 150.0f;
    // The pointers must differ while the values agree: lengthX 150 is carried over, but changing
    // one list must not reach into the other.
    CPlotSettings copy(settings);
    ASSERT_NE(AsTool(copy.tools[0].get()), nullptr);
    EXPECT_NE(copy.tools[0].get(), settings.tools[0].get());
    EXPECT_FLOAT_EQ(static_cast<const CGridFlatRec&>(*copy.tools[0]).lengthX, 150.0f);
    copy.tools[2] = MakeToolFlat(ToolKind::Grid); // a plain record
    // Adopting does two things: it sets the owner of the live tools, and it turns the plain grid
    // record put at index 2 into a live tool, which the last check of this test confirms.
    AdoptTools(copy, &host);
    // AsTool gives null for a record that is not a live tool; such entries have no owner to check.
    for (const auto& rec : copy.tools) {
        if (const CTool* tool = AsTool(rec.get())) {
            EXPECT_EQ(tool->GetOwner(), &host);
        }
    }
    EXPECT_NE(AsTool(copy.tools[2].get()), nullptr);
}

TEST(ToolBase, PositionIsClampedToHalfThePlotOnDrawing)
{
    // A plot that does not start at the origin, as a printed page's.
    TestToolHost host(100, 50, 200, 100);
    CGrid grid(&host);
    grid.Show();
    // A position is an offset from the plot centre. The plot is 200 x 100, so x is held to
    // -100..100 and y to -50..50. Limits taken from the plot's own corners would give 300 and 50
    // instead.
    grid.SetPosition(500.0f, -500.0f);
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    // The clamping is expected as an effect of Draw, so the position is read only after this call.
    grid.Draw(&p, host.plot);
    p.end();
    EXPECT_FLOAT_EQ(grid.GetPosition().fx, 100.0f);
    EXPECT_FLOAT_EQ(grid.GetPosition().fy, -50.0f);
    EXPECT_EQ(grid.GetPosition().x, 100);
    EXPECT_EQ(grid.GetPosition().y, -50);
}

TEST(ToolBase, ChooseColourKeepsTheOpacity)
{
    TestToolHost host;
    CGrid grid(&host);
    std::uint32_t seed = 0;
    // The chooser gets the colour without its alpha, 0x1919FF, and hands back a plain RGB value.
    // The tool puts its own alpha 0x4C in front, which makes 0x4CABCDEF.
    CTool::SetColorChooser([&](std::uint32_t& rgb, QWidget* owner) {
        seed = rgb;
        EXPECT_EQ(owner, &host.window);
        rgb = 0x00ABCDEFu;
        return true;
    });
    EXPECT_TRUE(grid.OnCommand(Cmd::kToolChangeColour));
    EXPECT_EQ(seed, 0x1919FFu);
    EXPECT_EQ(grid.GetColor(), 0x4CABCDEFu);
    // This one writes a colour and still returns false. The result must be ignored, so the tool
    // may not let the chooser write straight into its own colour.
    CTool::SetColorChooser([](std::uint32_t& rgb, QWidget*) {
        rgb = 0x123456u;
        return false; // cancelled
    });
    grid.OnCommand(Cmd::kToolChangeColour);
    EXPECT_EQ(grid.GetColor(), 0x4CABCDEFu);
    // The chooser is static and would stay installed for later tests.
    CTool::SetColorChooser(nullptr);
}

TEST(ToolBase, LockIconsAreDrawn)
{
    for (bool locked : {true, false}) {
        const QImage& icon = CTool::LockIcon(locked);
        ASSERT_FALSE(icon.isNull());
        // Counts the pixels that are more than half opaque; an image that loads but is fully
        // transparent would fail the check on this number.
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) opaque += qAlpha(icon.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 30) << locked;
    }
    // Compares the images themselves, so one picture used for both states would fail.
    EXPECT_NE(CTool::LockIcon(true), CTool::LockIcon(false));
}

// ---------------------------------------------------------------- crosshairs

TEST(Crosshairs, HitTestTakesTheLinesThroughThePlotCentre)
{
    TestToolHost host(20, 10, 300, 200); // centre (170, 110)
    CCrosshairs xh(&host);
    // The reach is half a unit on either side, limits included, and the lines have no ends: 170.5
    // hits, 170.6 does not, and y = 900 still counts on the vertical line.
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {
        {170.5f, 40.0f, true},                           // 0.5 beside the vertical line
        {169.5f, 40.0f, true},   {170.6f, 40.0f, false}, // 0.6 beside it
        {60.0f, 110.5f, true},                           // the horizontal line
        {60.0f, 109.4f, false},  {170.0f, 900.0f, true}, // far outside the plot, on the line's extension
        {-400.0f, 110.0f, true}, {30.0f, 30.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(xh.HitTest(CQVPoint(c.x, c.y)), c.hit) << c.x << ", " << c.y;
    // The point lies on both lines, but crosshairs cannot be dragged, so a hit does not start a
    // drag.
    EXPECT_FALSE(xh.BeginDrag(CQVPoint(170.0f, 110.0f)));
    EXPECT_FALSE(xh.OnCommand(Cmd::kToolAddDivision));

    // Without an owner the lines cross at (0, 0).
    CCrosshairs loose(CToolFlatRec{});
    // 0.4 is within half a unit of the line x = 0; the next point, x = 170, was on the line only
    // with the host's plot.
    EXPECT_TRUE(loose.HitTest(CQVPoint(0.4f, 50.0f)));
    EXPECT_FALSE(loose.HitTest(CQVPoint(170.0f, 50.0f)));
}

TEST(Crosshairs, DrawnOpaqueAndSharpAcrossThePlot)
{
    TestToolHost host(10, 20, 180, 110);
    CCrosshairs xh(&host);
    xh.SetColor(0xFF0000FFu);
    xh.Show();
    QImage image(220, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true); // the crosshairs turn it off
    xh.Draw(&p, host.plot);
    // Painting has to be finished before the pixels are read.
    p.end();

    // Plot centre (100, 75), computed here; a pixel is "on" when it is pure line colour.
    auto isLine = [&](int x, int y) {
        // Nearly pure blue counts. White fails on red and green, and so does a half-blended
        // fringe, whose red and green lie near 128.
        const QRgb c = image.pixel(x, y);
        return qBlue(c) > 200 && qRed(c) < 40 && qGreen(c) < 40;
    };
    // Allows one pixel either way, since the rounding of a line to a pixel row or column is not
    // what is tested.
    auto lineNear = [&](int x, int y, bool vertical) {
        for (int d = -1; d <= 1; ++d)
            if (vertical ? isLine(x + d, y) : isLine(x, y + d)) return true;
        return false;
    };
    // The samples run from just inside the left edge at 10 to just inside the right edge at 190;
    // the y samples do the same between 20 and 130.
    for (int x : {12, 40, 99, 150, 187}) EXPECT_TRUE(lineNear(x, 75, false)) << x;
    for (int y : {22, 50, 110, 128}) EXPECT_TRUE(lineNear(100, y, true)) << y;
    // No anti-aliased fringe: the line is one or two rows of pure colour and nothing blue beyond.
    int rows = 0;
    // Each true result adds 1, so this counts the line's thickness in column 40, looking seven
    // rows to either side of the centre row 75.
    for (int y = 68; y <= 82; ++y) rows += isLine(40, y);
    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 2);
    // On white, blue and red are equal; a surplus of more than 30 would be a tint left by a wider
    // or blended line.
    for (int y : {66, 84}) EXPECT_FALSE(qBlue(image.pixel(40, y)) > qRed(image.pixel(40, y)) + 30) << y;
    // Nothing outside the plot rectangle.
    EXPECT_EQ(image.pixel(5, 75), qRgb(255, 255, 255));
    // This point is on the extension of the vertical line, six pixels above the plot, so it is
    // white only if the drawing stops at the plot's edge.
    EXPECT_EQ(image.pixel(100, 14), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(200, 75), qRgb(255, 255, 255));

    // Hidden: nothing drawn.
    xh.Hide();
    // A fresh image is needed because the first one still has the lines on it.
    QImage blank(220, 160, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    QPainter q(&blank);
    xh.Draw(&q, host.plot);
    q.end();
    EXPECT_EQ(blank.pixel(40, 75), qRgb(255, 255, 255));
}

TEST(Crosshairs, BuiltFromThePreferencesOpaqueAndResetToThem)
{
    // The test keeps a writable pointer to the same object the scope installs, so later changes to
    // the maps are seen by the tools.
    auto prefs = std::make_shared<MapDefaults>();
    prefs->colors[u"CrosshairsColor"] = 0x4C123456u;
    prefs->bools[u"CrosshairsVisible"] = true;
    // Installed before the crosshairs are built, because their constructor reads these values.
    ScopedDefaults scope(prefs);
    TestToolHost host;
    CCrosshairs xh(&host);
    EXPECT_EQ(xh.GetColor(), 0xFF123456u);
    EXPECT_TRUE(xh.IsVisible());

    // Changed after construction: Reset has to read the preferences again, not return to values
    // remembered from the constructor.
    prefs->bools[u"CrosshairsVisible"] = false;
    xh.SetColor(0xFF00FF00u);
    xh.Select();
    xh.Reset();
    EXPECT_FALSE(xh.IsVisible());
    EXPECT_FALSE(xh.IsSelected());
    // The stored alpha 0x4C is raised to 0xFF again on reset, as it was on construction.
    EXPECT_EQ(xh.GetColor(), 0xFF123456u);
}

TEST(Crosshairs, ContextMenuIsAColourPopupForTheOwner)
{
    TestToolHost host;
    CCrosshairs xh(&host);
    xh.SetColor(0xFF00FF00u);
    // The call returns with the popup still open, which lets the test go on and look for it.
    xh.ShowContextMenu(&host.window, 40, 50);
    CColorPopup* popup = nullptr;
    // The test is given no pointer to the popup, so it searches the top-level widgets; the
    // visibility check passes over popups that are not on screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CColorPopup*>(w); p && p->isVisible()) popup = p;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->InitialColor().argb, 0xFF00FF00u);
    popup->EndSelection(kMsgColorSelCancel);
    // Lets events that closing the popup may have queued run before the colour is checked.
    QApplication::processEvents();
    EXPECT_EQ(xh.GetColor(), 0xFF00FF00u);
}
