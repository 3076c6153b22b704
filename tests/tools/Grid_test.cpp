// The grid: its shape, drawing, hit tests, handles, drags and its menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <set>

#include "framework-core/Status.h"
#include "toolkit/CmdUI.h"
#include "tools/Grid.h"

#include "QtTestApp.h"
#include "ToolTestHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;

namespace {

// Radians in 180 degrees: `angle * kHalfTurn / 180` turns degrees into radians, and `* 180 /
// kHalfTurn` turns an atan2 result back into degrees.
constexpr double kHalfTurn = 3.14159265358979323846;

// A grid over a 400 x 300 plot at the origin (centre (200, 150)), drawn once
// so it has its minimum size, shown and at its built-in shape.
struct GridFixture {
    // Declared before the grid, which keeps company with its address: members are built in this
    // order and destroyed in reverse, so the host exists for the whole life of the grid.
    TestToolHost host;
    CGrid grid{&host};

    GridFixture()
    {
        // Starting state for the tests: shown, unlocked, bearing 0, sides 200 x 200, 4 x 4
        // divisions, centred on the plot. The expected numbers in the tests are worked out from
        // these values.
        grid.Reset();
        grid.EnsurePlaced();
    }
    // Where a corner lies, worked out here: the X side `bearing` degrees
    // clockwise on screen, the Y side beta counter-clockwise from it.
    QPointF Corner(char name) const
    {
        // Both angles in radians. Screen y grows downwards, so a growing angle turns clockwise,
        // which is the sense of the bearing.
        const double b = grid.GetBearing() * kHalfTurn / 180, be = grid.beta * kHalfTurn / 180;
        const QPointF x(grid.lengthX * std::cos(b), grid.lengthX * std::sin(b));
        // Counter-clockwise on screen means subtracting beta. At bearing 0 and beta 90 this gives
        // (0, -200), a side pointing straight up.
        const QPointF y(grid.lengthY * std::cos(b - be), grid.lengthY * std::sin(b - be));
        // The grid's position is an offset from the plot centre (200, 150), not a point on the
        // plot.
        const QPointF g(200 + grid.GetPosition().fx, 150 + grid.GetPosition().fy);
        // The centre is half of both sides away from A. For the built-in grid: (200, 150) - (200,
        // -200) / 2 = (100, 250), the bottom left.
        const QPointF a = g - (x + y) / 2;
        switch (name) {
        case 'A': return a;
        case 'B': return a + x;
        case 'C': return a + x + y;
        // Any letter other than A, B or C gives corner D.
        default: return a + y;
        }
    }
    // Starts the drag that DragBy carries on; BeginDrag settles which handle is held. A failed
    // ASSERT leaves this helper only, so the calling test runs on.
    void Press(QPointF p) { ASSERT_TRUE(grid.BeginDrag(CQVPoint(float(p.x()), float(p.y())))); }
    // Drags from `from` by (dx, dy) in `steps` moves.
    void DragBy(QPointF from, double dx, double dy, int steps = 1, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QPointF at = from;
        // Each move is an equal share of the way: -190 in 19 steps is 10 pixels up at a time. The
        // step size matters where the grid refuses single moves, as at its minimum size.
        for (int i = 0; i < steps; ++i) {
            const QPointF d(dx / steps, dy / steps);
            at += d;
            // Drag takes the pointer after the move and the movement since the call before, so
            // `at` is advanced first. The caller must have pressed already; the hold lasts over
            // several DragBy calls.
            grid.Drag(CQVPoint(float(at.x()), float(at.y())), CQVPoint(float(d.x()), float(d.y())), mods);
        }
    }
};

void ExpectNear(QPointF a, QPointF b, double tol, const char* what)
{
    // The tolerance applies to x and y separately, not to the distance between the points.
    EXPECT_NEAR(a.x(), b.x(), tol) << what;
    EXPECT_NEAR(a.y(), b.y(), tol) << what;
}

// 0 for white and 255 for black, from the mean of the three channels; alpha is ignored. Pure red
// gives 255 - 85 = 170.
int Darkness(QRgb c) { return 255 - (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

} // namespace

TEST(Grid, BuiltInGridIsASquareOfFourByFourCellsOnThePlotCentre)
{
    GridFixture f;
    const CGrid::Corners k = f.grid.GetCorners(f.host.plot, true);
    ExpectNear(k.a, QPointF(100, 250), 1e-3, "A bottom left");
    ExpectNear(k.b, QPointF(300, 250), 1e-3, "B bottom right");
    ExpectNear(k.c, QPointF(300, 50), 1e-3, "C top right");
    ExpectNear(k.d, QPointF(100, 50), 1e-3, "D top left");
    EXPECT_EQ(f.grid.numDivisionsX, 4);
    EXPECT_EQ(f.grid.numDivisionsY, 4);
    EXPECT_TRUE(f.grid.IsVisible());
    EXPECT_FLOAT_EQ(f.grid.GetMinimumSize(), 24.0f);
    // The minimum size arrives with the first draw.
    CGrid fresh(&f.host);
    // A grid that has only been constructed has no minimum size yet, so the 24 above comes from
    // the fixture's set-up and not from the constructor.
    EXPECT_FLOAT_EQ(fresh.GetMinimumSize(), 0.0f);

    // Turned: every corner where the independent construction puts it.
    f.grid.SetAngle(30.0f);
    // Unequal sides, an oblique angle and a shifted centre (215, 140) together: swapped sides or a
    // wrong sign of beta, which a centred square could hide, would move a corner here.
    f.grid.beta = 70.0f;
    f.grid.lengthY = 120.0f;
    f.grid.SetPosition(15, -10);
    const CGrid::Corners t = f.grid.GetCorners(f.host.plot, true);
    ExpectNear(t.a, f.Corner('A'), 1e-3, "A");
    ExpectNear(t.b, f.Corner('B'), 1e-3, "B");
    ExpectNear(t.c, f.Corner('C'), 1e-3, "C");
    ExpectNear(t.d, f.Corner('D'), 1e-3, "D");
}

TEST(Grid, HitTestCoversTheWholeCellAreaAndTheHandlesOnlyWhenSelected)
{
    GridFixture f;
    f.grid.SetAngle(20.0f);
    // Inside an empty cell, away from every line.
    const QPointF cell = f.Corner('A') + (f.Corner('B') - f.Corner('A')) * 0.375 +
                         (f.Corner('D') - f.Corner('A')) * 0.375;
    // 0.375 of a side is one and a half of its four cells, the middle of the second cell in both
    // directions. The lines lie at multiples of 0.25, so only the area itself can give this hit.
    EXPECT_TRUE(f.grid.HitTest(CQVPoint(float(cell.x()), float(cell.y()))));
    // On corner D's handle but outside the outline: 3 pixels out along the diagonal.
    const QPointF d = f.Corner('D'), centre(200, 150);
    // The unit vector from the centre to D, times 3: a point just past the corner, still within
    // reach of its handle.
    const QPointF out = d + (d - centre) / std::hypot(d.x() - centre.x(), d.y() - centre.y()) * 3.0;
    const CQVPoint p(float(out.x()), float(out.y()));
    // The same point is tested before and after Select, so selection alone makes the difference.
    EXPECT_FALSE(f.grid.HitTest(p));
    f.grid.Select();
    EXPECT_TRUE(f.grid.HitTest(p));
    // About 243 pixels from the centre, while the corners are about 141 away: a selected grid
    // still has to miss here.
    EXPECT_FALSE(f.grid.HitTest(CQVPoint(5.0f, 5.0f)));
}

TEST(Grid, HandlesArePickedInTheirOrder)
{
    GridFixture f;
    f.grid.SetAngle(30.0f);
    f.grid.Select(); // the pane selects the front tool; its handles outside the outline then count
    const CGrid::Corners k = f.grid.GetCorners(f.host.plot, true);
    for (int h = 1; h <= 8; ++h) {
        // Nearly 2 pixels off the handle's centre, so the pick must accept points around a handle
        // and not just its exact middle.
        const QPointF p = CGrid::HandlePoint(k, h) + QPointF(1.5, -1.0);
        f.Press(p);
        EXPECT_EQ(f.grid.GetGrabbedHandle(), h);
        EXPECT_TRUE(f.grid.IsSelected());
    }
    f.Press(QPointF(200, 150));
    // 0 stands for the body: the press succeeded but no handle is held.
    EXPECT_EQ(f.grid.GetGrabbedHandle(), 0);
    EXPECT_FALSE(f.grid.BeginDrag(CQVPoint(2.0f, 2.0f)));
    f.grid.Deselect();
    EXPECT_EQ(f.grid.GetGrabbedHandle(), 0);
}

TEST(Grid, DrawnLinesLieWhereTheGeometrySaysAtBearing30)
{
    GridFixture f;
    f.grid.SetAngle(30.0f);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. White gives every untouched pixel a darkness of 0, on
    // which the thresholds below rely.
    image.fill(Qt::white);
    QPainter p(&image);
    f.grid.Draw(&p, f.host.plot);
    p.end();

    // The corners come from the fixture's own construction and not from GetCorners, so the drawing
    // is checked against separate arithmetic.
    const QPointF a = f.Corner('A'), b = f.Corner('B'), d = f.Corner('D');
    // Unselected lines are opaque grey: a dark pixel within a pixel of each point of a line.
    auto darkNear = [&](QPointF q) {
        // Takes the darkest of the 3 x 3 pixels around the point, since antialiasing and rounding
        // may put a line one pixel beside its computed place.
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::max(best, Darkness(image.pixel(int(std::floor(q.x())) + dx, int(std::floor(q.y())) + dy)));
        return best;
    };
    // These fractions keep clear of the corners and of the crossings at 0.25, 0.5 and 0.75; the
    // closest, 0.3, is 10 pixels from one. A dark pixel therefore belongs to the line under test.
    for (double t : {0.1, 0.3, 0.6, 0.9}) {
        // The cell tint is held below 90 further down, so a tinted cell without a line cannot pass
        // this threshold.
        EXPECT_GT(darkNear(a + (b - a) * t), 90) << "X side at " << t;
        EXPECT_GT(darkNear(a + (d - a) * t), 90) << "Y side at " << t;
        // A division line parallel to the X side, one cell up.
        EXPECT_GT(darkNear(a + (d - a) * 0.25 + (b - a) * t), 90) << "division at " << t;
    }
    // The X side points 30 degrees clockwise from the screen's x axis.
    EXPECT_NEAR(std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / kHalfTurn, 30.0, 1e-6);
    // Cells are tinted at the tool's opacity, not painted over.
    const QRgb inside = image.pixel(int((a + (b - a) * 0.375 + (d - a) * 0.375).x()),
                                    int((a + (b - a) * 0.375 + (d - a) * 0.375).y()));
    // The lower bound shows that the cell is filled at all, the upper one that the white still
    // shows through.
    EXPECT_GT(Darkness(inside), 10);
    EXPECT_LT(Darkness(inside), 90);
    // Outside the outline (on the side away from the shadow) the picture is untouched.
    const QPointF beyond = d + (d - QPointF(200, 150)) * 0.08;
    // Eight percent of the half diagonal puts the point about 11 pixels outside corner D, near
    // (160, 2) and still within the image.
    EXPECT_EQ(image.pixel(int(beyond.x()), int(beyond.y())), qRgb(255, 255, 255));
}

TEST(Grid, SelectedGridShowsItsHandlesInItsColour)
{
    GridFixture f;
    f.grid.SetColor(0xFFFF0000u);
    // The press on the body is what selects the grid here; no Select call comes before it.
    f.Press(QPointF(200, 150));
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    f.grid.Draw(&p, f.host.plot);
    p.end();
    // Edge handle 6 (middle of B-C) is a filled square in the tool colour, just outside the edge too.
    const QRgb c = image.pixel(302, 150);
    // The right edge lies at x = 300, so this pixel is 2 outside it. White also has a high red
    // value; the low green is what tells the handle from the background.
    EXPECT_GT(qRed(c), 200);
    EXPECT_LT(qGreen(c), 60);
}

TEST(Grid, DraggingTheBodyMovesItAndShiftKeepsTheDominantAxis)
{
    GridFixture f;
    f.Press(QPointF(210, 160));
    f.DragBy(QPointF(210, 160), 5, -3);
    EXPECT_FLOAT_EQ(f.grid.GetPosition().fx, 5.0f);
    EXPECT_FLOAT_EQ(f.grid.GetPosition().fy, -3.0f);

    struct Case {
        float dx, dy, mx, my;
    } cases[] = {
        {5, 5, 0, 5}, // a tie keeps the vertical movement
        {7, 3, 7, 0},
        {-2, 6, 0, 6},
        {-9, -1, -9, 0},
    };
    // The cases share one grid and one press, so the position adds up and each case compares with
    // the value before it. Every drag starts again at (210, 160) although the grid has moved: the
    // movement counts, not the pointer's place. For (7, 3) the larger part wins and y stays.
    for (const Case& c : cases) {
        const CQVPoint before = f.grid.GetPosition();
        f.DragBy(QPointF(210, 160), c.dx, c.dy, 1, Qt::ShiftModifier);
        EXPECT_FLOAT_EQ(f.grid.GetPosition().fx - before.fx, c.mx) << c.dx << ", " << c.dy;
        EXPECT_FLOAT_EQ(f.grid.GetPosition().fy - before.fy, c.my) << c.dx << ", " << c.dy;
    }
    EXPECT_FLOAT_EQ(f.grid.GetBearing(), 0.0f);
}

TEST(Grid, CornersAndCtrlTurnTheGridAboutItsCentre)
{
    struct Case {
        int handle;
        Qt::KeyboardModifiers mods;
        double turn; // degrees clockwise on screen
    } cases[] = {
        {5, Qt::NoModifier, 10.0},                                      // corner B
        {1, Qt::NoModifier, -25.0},                                     // corner D
        {7, Qt::NoModifier, 40.0},      {0, Qt::ControlModifier, 15.0}, // the body with Ctrl
        {6, Qt::ControlModifier, -5.0},                                 // an edge with Ctrl
    };
    // Each case gets a new fixture, so the turns do not add up.
    for (const Case& c : cases) {
        GridFixture f;
        f.grid.Select();
        const CGrid::Corners k = f.grid.GetCorners(f.host.plot, true);
        // The body has no handle point; (230, 120) is a place inside the grid, about 42 pixels
        // from its centre.
        const QPointF start = c.handle ? CGrid::HandlePoint(k, c.handle) : QPointF(230, 120);
        f.Press(start);
        ASSERT_EQ(f.grid.GetGrabbedHandle(), c.handle);
        // Move the pointer round the centre in small steps.
        const QPointF g(200, 150);
        // Radius and angle of the pointer about the grid's centre. Keeping the radius fixed makes
        // the movement a pure turn, and with y downwards a growing angle is clockwise, the sign
        // used in the table.
        const double r = std::hypot(start.x() - g.x(), start.y() - g.y());
        const double a0 = std::atan2(start.y() - g.y(), start.x() - g.x());
        QPointF at = start;
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            const double a = a0 + c.turn * kHalfTurn / 180 * i / steps;
            const QPointF next(g.x() + r * std::cos(a), g.y() + r * std::sin(a));
            const QPointF d = next - at;
            f.grid.Drag(CQVPoint(float(next.x()), float(next.y())), CQVPoint(float(d.x()), float(d.y())), c.mods);
            // The next movement must be measured from here, as Drag expects steps and not the
            // distance from the start.
            at = next;
        }
        // The bearing is kept from 0 up to 360, so a turn of -25 is expected as 335.
        const double expected = std::fmod(c.turn + 360.0, 360.0);
        EXPECT_NEAR(f.grid.GetBearing(), expected, 0.05) << c.handle;
        // Turning must leave the size and the centre alone.
        EXPECT_FLOAT_EQ(f.grid.lengthX, 200.0f);
        EXPECT_FLOAT_EQ(f.grid.GetPosition().fx, 0.0f);
    }
    // The status shows the bearing counter-clockwise.
    EXPECT_NE(CStatus::GetSubtitle().find(u"Grid bearing: 5.0°"), std::u16string::npos);
}

TEST(Grid, EdgeHandlesReshapeDownToTheMinimumSize)
{
    {
        // Edge 6 (B-C) dragged outward along X: the grid widens, its centre follows half way.
        GridFixture f;
        f.grid.SetAngle(30.0f);
        f.grid.Select();
        const QPointF start = CGrid::HandlePoint(f.grid.GetCorners(f.host.plot, true), 6);
        f.Press(start);
        ASSERT_EQ(f.grid.GetGrabbedHandle(), 6);
        const double b = 30 * kHalfTurn / 180;
        // 20 pixels along the turned X direction in four moves of 5, so nothing is pushed sideways
        // and beta must stay 90.
        f.DragBy(start, 20 * std::cos(b), 20 * std::sin(b), 4);
        EXPECT_NEAR(f.grid.lengthX, 220.0, 1e-3);
        EXPECT_NEAR(f.grid.lengthY, 200.0, 1e-3);
        EXPECT_NEAR(f.grid.beta, 90.0, 1e-3);
        EXPECT_NEAR(f.grid.GetBearing(), 30.0, 1e-3);
        // Half of the 20 pixels: the opposite edge A-D stays where it was only if the centre moves
        // by half the growth.
        EXPECT_NEAR(f.grid.GetPosition().fx, 10 * std::cos(b), 1e-3);
        EXPECT_NEAR(f.grid.GetPosition().fy, 10 * std::sin(b), 1e-3);
        // The unit is one cell: 220 / 4 = 55 and 200 / 4 = 50.
        EXPECT_NE(CStatus::GetSubtitle().find(u"Grid unit: 55.0 x 50.0 pixels, β = 90.0°"), std::u16string::npos);
    }
    {
        // Edge 8 (C-D) sideways along the edge shears the cell.
        GridFixture f;
        f.grid.Select();
        const QPointF start = CGrid::HandlePoint(f.grid.GetCorners(f.host.plot, true), 8);
        f.Press(start);
        f.DragBy(start, 200, 0);
        // The Y side goes from (0, -200) to (200, -200): 45 degrees from X and 200 times the root
        // of 2 long, while the height stays 200.
        EXPECT_NEAR(f.grid.beta, 45.0, 1e-3);
        EXPECT_NEAR(f.grid.lengthY, 200 * std::sqrt(2.0), 1e-2);
    }
    {
        // Edge 4 (A-B) pushed up towards the centre stops before the height falls below 24.
        GridFixture f;
        f.grid.Select();
        const QPointF start = CGrid::HandlePoint(f.grid.GetCorners(f.host.plot, true), 4);
        f.Press(start);
        ASSERT_EQ(f.grid.GetGrabbedHandle(), 4);
        f.DragBy(start, 0, -190, 19);
        // Each move takes 10 off the height: 17 moves bring 200 down to 30, and the next would
        // give 20, below the minimum of 24. That move is dropped whole and not cut short, so the
        // result is 30 and not 24.
        EXPECT_NEAR(f.grid.lengthY, 30.0, 1e-3);
        EXPECT_GE(f.grid.lengthY, 24.0f);
        EXPECT_NEAR(f.grid.lengthX, 200.0, 1e-3);
        // Further pushes are ignored, also across the far edge.
        f.DragBy(start, 0, -100, 5);
        // Moves of 20 would leave 10, so these are refused as well.
        EXPECT_NEAR(f.grid.lengthY, 30.0, 1e-3);
        EXPECT_NEAR(f.grid.beta, 90.0, 1e-3);
    }
}

TEST(Grid, MenuCommands)
{
    struct Case {
        const char* name;
        unsigned id;
        // Optional: nullptr leaves the grid in the fixture's state.
        std::function<void(CGrid&)> before;
        std::function<void(const CGrid&)> check;
    } cases[] = {
        {"add X", Cmd::kToolAddDivision, nullptr, [](const CGrid& g) { EXPECT_EQ(g.numDivisionsX, 5); }},
        {"add Y", Cmd::kGridAddDivisionY, nullptr, [](const CGrid& g) { EXPECT_EQ(g.numDivisionsY, 5); }},
        {"remove X", Cmd::kToolRemoveDivision, nullptr, [](const CGrid& g) { EXPECT_EQ(g.numDivisionsX, 3); }},
        {"remove the last X", Cmd::kToolRemoveDivision, [](CGrid& g) { g.numDivisionsX = 1; },
         [](const CGrid& g) { EXPECT_EQ(g.numDivisionsX, 1); }},
        {"remove the last Y", Cmd::kGridRemoveDivisionY, [](CGrid& g) { g.numDivisionsY = 1; },
         [](const CGrid& g) { EXPECT_EQ(g.numDivisionsY, 1); }},
        // A session keeps divisions in 16 bits: one more would come back wrapped.
        {"add past the most X", Cmd::kToolAddDivision, [](CGrid& g) { g.numDivisionsX = 0xFFFF; },
         [](const CGrid& g) { EXPECT_EQ(g.numDivisionsX, 0xFFFF); }},
        {"add past the most Y", Cmd::kGridAddDivisionY, [](CGrid& g) { g.numDivisionsY = 0xFFFF; },
         [](const CGrid& g) { EXPECT_EQ(g.numDivisionsY, 0xFFFF); }},
        {"hide", Cmd::kToolHide, [](CGrid& g) { g.Select(); },
         [](const CGrid& g) {
             // Hiding also ends the selection.
             EXPECT_FALSE(g.IsVisible());
             EXPECT_FALSE(g.IsSelected());
         }},
        {"horizontal", Cmd::kToolHorizontal,
         [](CGrid& g) {
             g.SetAngle(45);
             g.beta = 60;
         },
         [](const CGrid& g) {
             EXPECT_EQ(g.GetBearing(), 0.0f);
             // Horizontal turns the grid but keeps the cell's angle, unlike the perpendicular
             // command below, which sets both.
             EXPECT_EQ(g.beta, 60.0f);
         }},
        {"perpendicular", Cmd::kToolPerpendicular,
         [](CGrid& g) {
             g.SetAngle(30);
             g.beta = 60;
         },
         [](const CGrid& g) {
             EXPECT_EQ(g.GetBearing(), 0.0f);
             EXPECT_EQ(g.beta, 90.0f);
         }},
        {"less opaque", Cmd::kToolDecreaseOpacity, nullptr, [](const CGrid& g) { EXPECT_EQ(g.GetColor() >> 24, 63u); }},
        {"more opaque", Cmd::kToolIncreaseOpacity, nullptr, [](const CGrid& g) { EXPECT_EQ(g.GetColor() >> 24, 88u); }},
        {"reset", Cmd::kToolReset,
         [](CGrid& g) {
             g.Hide();
             g.SetAngle(12);
             g.lengthX = 17;
             g.numDivisionsY = 9;
             g.SetPosition(40, 40);
             g.Lock();
         },
         [](const CGrid& g) {
             EXPECT_TRUE(g.IsVisible());
             EXPECT_EQ(g.GetBearing(), 0.0f);
             EXPECT_EQ(g.lengthX, 200.0f);
             EXPECT_EQ(g.numDivisionsY, 4);
             EXPECT_EQ(g.GetPosition().fx, 0.0f);
             EXPECT_FALSE(g.IsLocked());
             EXPECT_EQ(g.GetColor(), CToolFlatRec::kDefaultColor);
         }},
    };
    for (const Case& c : cases) {
        GridFixture f;
        // Calling an empty std::function throws, so cases without a preparation are skipped here.
        if (c.before) c.before(f.grid);
        // True means that the command is the grid's own, not that something changed: removing the
        // last division also returns true.
        EXPECT_TRUE(f.grid.OnCommand(c.id)) << c.name;
        c.check(f.grid);
    }
    GridFixture f;
    EXPECT_TRUE(f.grid.OnCommand(Cmd::kHelpTools));
    // The help command is passed on to the host, which records the id.
    EXPECT_EQ(f.host.helps, std::vector<unsigned>{Cmd::kHelpTools});
    // Commands that are not the grid's return false and leave the grid unasked for any effect.
    EXPECT_FALSE(f.grid.OnCommand(Cmd::kShowLabels));
    EXPECT_FALSE(f.grid.OnCommand(34778));
}

TEST(Grid, MenuItemStates)
{
    GridFixture f;
    // Three results: 1 enabled, 0 disabled, -1 not answered by the grid.
    auto state = [&](unsigned id) {
        CQVCmdUI ui(id);
        // Starts as disabled, so a 1 shows that the grid enabled the item itself.
        ui.enabled = false;
        const bool owned = f.grid.OnUpdateCmdUI(ui);
        return owned ? (ui.enabled ? 1 : 0) : -1;
    };
    for (unsigned id : {34768u, 34770u, 34771u, 34772u, 34773u, 34774u, 34775u, 34776u, 34777u, 34783u, 34784u, 34785u,
                        34786u, 34787u})
        EXPECT_EQ(state(id), 1) << id;
    // OnCommand carries this command out, yet the grid gives no state for it, hence -1 and not 0.
    EXPECT_EQ(state(Cmd::kHelpTools), -1); // routing goes on
    EXPECT_EQ(state(34778), -1);

    struct Case {
        const char* name;
        QVTypes::DiffractionMode mode;
        bool data;
        std::size_t records, cursor;
        int calculate, best, next, previous;
    } cases[] = {
        {"no crystal", QVTypes::DiffractionMode::TEM, false, 3, 1, 0, 0, 0, 0},
        {"Laue mode", QVTypes::DiffractionMode::LaueFrontPlate, true, 3, 1, 0, 0, 0, 0},
        {"no fit yet", QVTypes::DiffractionMode::TEM, true, 0, 0, 1, 0, 0, 0},
        {"first", QVTypes::DiffractionMode::Precession, true, 3, 0, 1, 1, 1, 0},
        {"middle", QVTypes::DiffractionMode::TEM, true, 3, 1, 1, 1, 1, 1},
        {"last", QVTypes::DiffractionMode::TEM, true, 3, 2, 1, 1, 0, 1},
    };
    // One fixture serves all cases, so each pass sets the mode, the data flag, the list and the
    // cursor anew.
    for (const Case& c : cases) {
        f.host.settings.mode = c.mode;
        f.host.hasData = c.data;
        // Empty records are enough: the expected states depend on the number of records and the
        // cursor, not on what a record holds.
        f.host.fits.records.assign(c.records, ZoneAxisRec{});
        f.host.fits.cursor = c.cursor;
        EXPECT_EQ(state(Cmd::kCalculateOrientation), c.calculate) << c.name;
        EXPECT_EQ(state(Cmd::kBestFit), c.best) << c.name;
        // Next needs a record after the cursor and Previous one before it: with three records,
        // cursor 2 gives 0 and 1. Without a crystal or in Laue mode both are off even though the
        // list is filled.
        EXPECT_EQ(state(Cmd::kNextBestFit), c.next) << c.name;
        EXPECT_EQ(state(Cmd::kPreviousBestFit), c.previous) << c.name;
    }
}

TEST(Grid, ContextMenuHoldsEveryCommandWithItsState)
{
    GridFixture f;
    // Without data the orientation item must be disabled while the division item stays enabled, so
    // the menu has to take each state from the grid.
    f.host.hasData = false;
    // The menu is destroyed before the fixture's window, being declared later; a QObject deleted
    // first takes itself off its parent, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(f.grid.CreateContextMenu(&f.host.window));
    ASSERT_NE(menu, nullptr);
    std::set<unsigned> ids;
    QString nextText;
    for (QAction* a : menu->actions()) {
        const unsigned id = a->property("qvCommandId").toUInt();
        // An action without the property, such as a separator, yields 0 and is skipped.
        if (!id) continue;
        ids.insert(id);
        if (id == Cmd::kNextBestFit) nextText = a->text();
        if (id == Cmd::kCalculateOrientation) {
            EXPECT_FALSE(a->isEnabled());
        }
        if (id == Cmd::kToolAddDivision) {
            EXPECT_TRUE(a->isEnabled());
        }
    }
    const std::set<unsigned> expected = {Cmd::kToolChangeColour,
                                         Cmd::kToolAddDivision,
                                         Cmd::kToolRemoveDivision,
                                         Cmd::kToolHide,
                                         Cmd::kToolHorizontal,
                                         Cmd::kToolDecreaseOpacity,
                                         Cmd::kToolIncreaseOpacity,
                                         Cmd::kToolPerpendicular,
                                         Cmd::kToolReset,
                                         Cmd::kCalculateOrientation,
                                         Cmd::kBestFit,
                                         Cmd::kNextBestFit,
                                         Cmd::kPreviousBestFit,
                                         Cmd::kGridAddDivisionY,
                                         Cmd::kGridRemoveDivisionY,
                                         Cmd::kGridOptimize,
                                         Cmd::kGridShowInfo,
                                         Cmd::kGridShowExtendedInfo,
                                         Cmd::kHelpTools};
    // Compared as sets: the order in the menu is free, but a missing or an additional command
    // fails.
    EXPECT_EQ(ids, expected);
    // Qt shows the part after the tab as the shortcut, so label and key are checked together.
    EXPECT_EQ(nextText, QStringLiteral("Next Best Fit\tCtrl+Shift+N"));
}
