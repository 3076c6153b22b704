// The grid's orientation fit: the cell reduction against the worked examples
// and a brute-force search, the information texts, fit navigation, and the
// closed loop from a simulated pattern back to its zone axis, whose cell is
// checked against an independent library (scripts/gen_zone_cells.py).
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

#include "crystallography/Crystal.h"
#include "crystallography/Recompute.h"
#include "crystallography/ZoneAxes.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "tools/Grid.h"
#include "tools/ToolErrors.h"

#include "QtTestApp.h"
#include "SampleCrystal.h"
#include "ToolTestHost.h"
#include "ZoneCellReference.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;

namespace {

constexpr double kHalfTurn = 3.14159265358979323846;

struct Cell {
    float lengthX, lengthY, beta, bearing;
    int nx, ny;
};

void SetCell(CGrid& g, const Cell& c)
{
    g.lengthX = c.lengthX;
    g.lengthY = c.lengthY;
    g.beta = c.beta;
    g.numDivisionsX = c.nx;
    g.numDivisionsY = c.ny;
    g.SetAngle(c.bearing);
    // A grid the user gives commands to is shown; a hidden one takes its banner down.
    g.visible = true;
}

// The cell's two side vectors (one cell, y up) from the grid's own fields.
std::pair<QPointF, QPointF> CellVectors(const CGrid& g)
{
    const double rho = -g.GetBearing() * kHalfTurn / 180, be = g.beta * kHalfTurn / 180;
    const double a = g.lengthX / g.numDivisionsX, b = g.lengthY / g.numDivisionsY;
    return {QPointF(a * std::cos(rho), a * std::sin(rho)), QPointF(b * std::cos(rho + be), b * std::sin(rho + be))};
}

double Length(QPointF p) { return std::hypot(p.x(), p.y()); }

std::u16string Subtitle() { return CStatus::GetSubtitle(); }

} // namespace

// ---------------------------------------------------------------- reduction

TEST(GridOptimize, WorkedExamples)
{
    struct Case {
        const char* name;
        Cell before;
        Cell after;
        float a, b, d;
    } cases[] = {
        {"reduced square", {200, 200, 90, 0, 4, 4}, {200, 200, 90, 0, 4, 4}, 50, 50, 70.71f},
        {"shorter side becomes X", {200, 100, 90, 0, 4, 4}, {100, 200, 90, 270, 4, 4}, 25, 50, 55.9f},
        {"shorter diagonal becomes X", {200, 200, 150, 0, 4, 4}, {103.53f, 200, 105, 285, 4, 4}, 25.88f, 50, 50},
        {"hexagonal cell", {300, 300, 120, 0, 3, 3}, {300, 300, 120, 0, 3, 3}, 100, 100, 100},
        // X = (60, 0), Y = (50, 86.6): Y - X = (-10, 86.6) is shorter than Y and becomes the new Y.
        {"turned and uneven", {120, 300, 60, 40, 2, 3}, {120, 261.53f, 96.59f, 40, 2, 3}, 60, 87.18f, 100},
    };
    for (const Case& c : cases) {
        TestToolHost host;
        CGrid grid(&host);
        SetCell(grid, c.before);
        float a = 0, b = 0, d = 0;
        grid.OptimizeGrid(&a, &b, &d);
        EXPECT_NEAR(grid.lengthX, c.after.lengthX, 0.01) << c.name;
        EXPECT_NEAR(grid.lengthY, c.after.lengthY, 0.01) << c.name;
        EXPECT_NEAR(grid.beta, c.after.beta, 0.01) << c.name;
        EXPECT_NEAR(grid.GetBearing(), c.after.bearing, 0.01) << c.name;
        EXPECT_NEAR(a, c.a, 0.01) << c.name;
        EXPECT_NEAR(b, c.b, 0.01) << c.name;
        EXPECT_NEAR(d, c.d, 0.01) << c.name;
    }
    // The command runs it without outputs and shows the cell.
    TestToolHost host;
    CGrid grid(&host);
    SetCell(grid, {200, 100, 90, 0, 4, 4});
    EXPECT_TRUE(grid.OnCommand(Cmd::kGridOptimize));
    EXPECT_EQ(Subtitle(), u"Grid unit: 25.0 x 50.0 pixels, β = 90.0°");
}

TEST(GridOptimize, AVeryObliqueCellIsRefusedAndTheGridKept)
{
    TestToolHost host;
    CGrid grid(&host);
    // Sides 1 and 300 pixels a hundredth of a degree apart: each pass takes
    // one side off the other, far more than 100 passes.
    SetCell(grid, {4, 1200, 0.01f, 10, 4, 4});
    try {
        grid.OptimizeGrid();
        FAIL() << "no exception";
    } catch (const CQVXCantOptimizeGrid& e) {
        EXPECT_EQ(e.code, 22760u);
        EXPECT_EQ(e.severity, 2u);
    }
    EXPECT_FLOAT_EQ(grid.lengthX, 4.0f);
    EXPECT_FLOAT_EQ(grid.lengthY, 1200.0f);
    EXPECT_FLOAT_EQ(grid.beta, 0.01f);
    EXPECT_FLOAT_EQ(grid.GetBearing(), 10.0f);
}

TEST(GridOptimize, AgreesWithABruteForceSearchOfTheLattice)
{
    std::mt19937 random(28);
    std::uniform_real_distribution<float> side(20.0f, 120.0f), angle(25.0f, 155.0f), turn(0.0f, 360.0f);
    std::uniform_int_distribution<int> divisions(1, 5);
    for (int trial = 0; trial < 300; ++trial) {
        TestToolHost host;
        CGrid grid(&host);
        const int nx = divisions(random), ny = divisions(random);
        SetCell(grid, {side(random) * nx, side(random) * ny, angle(random), turn(random), nx, ny});
        const auto [x, y] = CellVectors(grid);
        const double area = std::fabs(x.x() * y.y() - x.y() * y.x());

        // The shortest lattice vector m X + n Y, and the shortest not parallel to it.
        double first = 1e30, second = 1e30;
        QPointF shortest;
        for (int m = -10; m <= 10; ++m)
            for (int n = -10; n <= 10; ++n) {
                if (m == 0 && n == 0) continue;
                const QPointF v = m * x + n * y;
                if (Length(v) < first) {
                    first = Length(v);
                    shortest = v;
                }
            }
        for (int m = -10; m <= 10; ++m)
            for (int n = -10; n <= 10; ++n) {
                const QPointF v = m * x + n * y;
                if (m == 0 && n == 0) continue;
                if (std::fabs(v.x() * shortest.y() - v.y() * shortest.x()) < 1e-6 * first * Length(v)) continue;
                second = std::min(second, Length(v));
            }

        float a = 0, b = 0, d = 0;
        grid.OptimizeGrid(&a, &b, &d);
        SCOPED_TRACE(trial);
        EXPECT_NEAR(a, first, 1e-3 * first);
        EXPECT_NEAR(b, second, 1e-3 * second);
        const auto [rx, ry] = CellVectors(grid);
        EXPECT_NEAR(Length(rx), first, 1e-3 * first);
        EXPECT_NEAR(Length(ry), second, 1e-3 * second);
        // The same lattice: the reduced cell has the same area and its sides are
        // whole combinations of the old ones.
        EXPECT_NEAR(std::fabs(rx.x() * ry.y() - rx.y() * ry.x()), area, 1e-3 * area);
        for (const QPointF& v : {rx, ry}) {
            const double det = x.x() * y.y() - x.y() * y.x();
            const double m = (v.x() * y.y() - v.y() * y.x()) / det, n = (x.x() * v.y() - x.y() * v.x()) / det;
            EXPECT_NEAR(m, std::round(m), 1e-3);
            EXPECT_NEAR(n, std::round(n), 1e-3);
        }
        // The third output is the shorter diagonal of the reduced cell.
        EXPECT_NEAR(d, std::min(Length(rx + ry), Length(rx - ry)), 1e-3 * d);
        EXPECT_LE(grid.beta, 180.0f);
        EXPECT_GE(grid.beta, 0.0f);
    }
}

// ---------------------------------------------------------------- information

TEST(GridInfo, BasicAndExtendedTexts)
{
    TestToolHost host;
    CGrid grid(&host);
    SetCell(grid, {120, 200, 60, 30, 4, 4}); // cell 30 x 50, 60 degrees
    EXPECT_TRUE(grid.OnCommand(Cmd::kGridShowInfo));
    // Diagonals: sqrt(900 + 2500 - 3000 cos 60) = 43.6 and sqrt(3400 + 1500) = 70.0.
    EXPECT_EQ(Subtitle(),
              u"Grid unit: 30.0 x 50.0 pixels, β = 60.0°\nDiagonals: 43.6 x 70.0 pixels\nGrid bearing: 330.0°");
    EXPECT_TRUE(grid.OnCommand(Cmd::kGridShowExtendedInfo));
    // d1 = 30, d2 = 50, d3 = 43.6; d1^d2 = 120, d1^d3 = arccos((900 + 1900 - 2500) / (2 x 30 x 43.59)) = 83.4.
    EXPECT_EQ(Subtitle(), u"Distances: d₁=30.0 • d₂=50.0 • d₃=43.6 pixels\nRatios: d₂/d₁=1.67 • d₃/d₁=1.45 • "
                          u"d₃/d₂=0.87\nAngles: d₁^d₂=120.0° • d₁^d₃=83.4° • d₂^d₃=36.6°");
    grid.SetAngle(0);
    grid.OnCommand(Cmd::kGridShowInfo);
    EXPECT_NE(Subtitle().find(u"Grid bearing: 0.0°"), std::u16string::npos);
}

// ---------------------------------------------------------------- the fit

namespace {

// Stands in for the frame: takes "ChangeViewDir" as a direction or a plane
// normal as wParam says, and counts what it is sent.
class ViewDirReceiver : public CQVReceiver<QWidget> {
public:
    CCrystal* crystal = nullptr;
    std::vector<std::array<float, 3>> directions;
    std::vector<QVWParam> kinds;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override
    {
        if (!QVMsgChangeViewDir.Matches(message)) return 0;
        const auto* v = reinterpret_cast<const float*>(lParam);
        directions.push_back({v[0], v[1], v[2]});
        kinds.push_back(wParam);
        if (crystal && wParam == 1) {
            crystal->viewDirection = {v[0], v[1], v[2]};
            crystal->UpdateOrientation(true);
        }
        return 1;
    }
};

// A primitive monoclinic crystal (P 1 2/m 1) with one atom at the origin.
CCrystal Monoclinic()
{
    CCrystal c;
    const float angles[3] = {90.0f, 103.5f, 90.0f};
    EXPECT_TRUE(c.spaceGroup.Parse(u"P 1 2/m 1", 0, 0, 4.1f, 5.3f, 6.7f, angles));
    c.SetCell(4.1f, 5.3f, 6.7f, 90.0f, 103.5f, 90.0f);
    CCrystal::SiteRec site;
    site.species[0].type = CAtomType(std::u16string_view(u"Fe"));
    site.species[0].occupancy = 1.0f;
    site.included = true;
    site.firstPosition = 0;
    site.positionCount = 1;
    c.sites.push_back(site);
    c.positions.push_back({});
    return c;
}

Vector3 ViewVector(const CCrystal& c, int h, int k, int l)
{
    return Transform3(c.UGStar, {float(h), float(k), float(l)});
}

bool Seen(const CCrystal& c, const CCrystal::ReflexionRec& r)
{
    return r.status == 2 && r.intensity > 1.1920929e-07f * c.maxIntensity;
}

struct Zone {
    const char* name;
    int u, v, w;
    const char* crystal; // its row in the reference cells
};

// Simulates the zone's pattern turned in the plane, lays a 2 x 2 grid with its
// corner A on the direct beam and its sides on the two shortest seen spots
// (or on a cell of the other character), runs the fit and checks it against
// the zone chosen.
void ClosedLoop(const CCrystal& source, const Zone& zone, bool other)
{
    SCOPED_TRACE(std::string(zone.name) + (other ? ", other cell" : ""));
    TestToolHost host;
    host.settings.mode = QVTypes::DiffractionMode::TEM;
    host.settings.radiation = QVTypes::RadiationType::Electrons;
    host.settings.scale = 250.0f;
    host.settings.showHKL = true;
    host.settings.restrictNumRefs = false;

    // The observed pattern: the program's engine at the chosen zone, turned 23 degrees.
    CCrystal observed = source;
    observed.viewDirection = {float(zone.u), float(zone.v), float(zone.w)};
    observed.UpdateOrientation(true);
    observed.Rotate(0, 0, 23.0f);
    DiffractionSettings ds;
    ds.mode = kModeTEM;
    ds.radiation = kRadiationElectrons;
    ds.dMin = 0.5f;
    ds.restrictNumRefs = false;
    ASSERT_TRUE(UpdateDiffraction(&observed, &ds));

    // The cell of the seen spots: the two shortest seen zone reflexions that
    // make a cell holding every seen spot of the zone (in a zone with glide or
    // centring absences the two shortest spots need not).
    std::vector<const CCrystal::ReflexionRec*> seen;
    for (const CCrystal::ReflexionRec& r : observed.reflexions)
        if (Seen(observed, r) && r.h * zone.u + r.k * zone.v + r.l * zone.w == 0) seen.push_back(&r);
    std::sort(seen.begin(), seen.end(), [](auto* a, auto* b) { return a->dStar < b->dStar; });
    // A cell's area in units of the zone's plane: the common divisor of a × b.
    const auto area = [](const CCrystal::ReflexionRec* a, const CCrystal::ReflexionRec* b) {
        return std::gcd(std::gcd(std::labs(long(a->k) * b->l - long(a->l) * b->k),
                                 std::labs(long(a->l) * b->h - long(a->h) * b->l)),
                        std::labs(long(a->h) * b->k - long(a->k) * b->h));
    };
    long smallest = 0; // the area of the seen spots' lattice: the divisor of all
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j) smallest = std::gcd(smallest, area(seen[i], seen[j]));
    ASSERT_GT(smallest, 0);
    const CCrystal::ReflexionRec* p1 = nullptr;
    const CCrystal::ReflexionRec* p2 = nullptr;
    for (std::size_t j = 1; j < seen.size() && !p1; ++j)
        for (std::size_t i = 0; i < j && !p1; ++i)
            if (area(seen[i], seen[j]) == smallest) {
                p1 = seen[i];
                p2 = seen[j];
            }
    ASSERT_NE(p1, nullptr) << "no two seen spots make the cell";

    const QPointF centre(200, 150);
    auto screen = [&](const CCrystal::ReflexionRec& r, double sign) {
        const Vector3 g = ViewVector(observed, r.h, r.k, r.l);
        return QPointF(centre.x() + sign * host.settings.scale * g[0], centre.y() - sign * host.settings.scale * g[1]);
    };
    const QPointF s1 = screen(*p1, 1);
    QPointF s2 = screen(*p2, 1);
    // The Y side counter-clockwise of X on screen (y up), or reversed to turn the cell's character.
    const QPointF x = s1 - centre;
    QPointF y = s2 - centre;
    // Y counter-clockwise of X on the screen (y up); with `other` the cell of
    // the other character: Y - X for an acute cell, Y + X for an obtuse one.
    if (x.x() * -y.y() - -x.y() * y.x() < 0) y = -y;
    if (other) {
        const double dot = x.x() * y.x() + x.y() * y.y();
        y = dot > 0 ? y - x : y + x;
    }

    CGrid grid(&host);
    grid.Show();
    grid.EnsurePlaced();
    grid.numDivisionsX = grid.numDivisionsY = 2;
    grid.lengthX = float(2 * Length(x));
    grid.lengthY = float(2 * Length(y));
    const double dirX = std::atan2(-x.y(), x.x()) * 180 / kHalfTurn, dirY = std::atan2(-y.y(), y.x()) * 180 / kHalfTurn;
    grid.beta = FoldDegrees(float(dirY - dirX));
    grid.SetAngle(-float(dirX));
    const QPointF g = centre + x + y; // A on the direct beam
    grid.SetPosition(float(g.x() - 200), float(g.y() - 150));
    const CGrid::Corners placed = grid.GetCorners(host.plot, true);
    ASSERT_NEAR(placed.a.x(), centre.x(), 1e-3);
    ASSERT_NEAR(placed.b.x(), (centre + 2 * x).x(), 1e-3);
    ASSERT_NEAR(placed.d.y(), (centre + 2 * y).y(), 1e-3);

    CGrid reduced(static_cast<const CGridFlatRec&>(grid));
    reduced.OptimizeGrid();
    const float reducedBeta = reduced.beta;

    // The document's crystal looks elsewhere before the fit.
    host.crystal = source;
    host.crystal.viewDirection = {1, 0, 0};
    host.crystal.UpdateOrientation(true);
    ASSERT_TRUE(UpdateDiffraction(&host.crystal, &ds));
    ViewDirReceiver frame;
    frame.crystal = &host.crystal;
    frame.show();

    ASSERT_TRUE(grid.OnCommand(Cmd::kCalculateOrientation));
    ASSERT_FALSE(host.fits.records.empty());
    EXPECT_EQ(host.fits.cursor, 0u);
    ASSERT_FALSE(frame.directions.empty());
    for (QVWParam kind : frame.kinds) EXPECT_EQ(kind, 1) << "the view is sent as a direction";

    // First in the list: the zone chosen or one its symmetry makes alike.
    const ZoneAxisRec& best = host.fits.records.front();
    std::vector<Vector3> equivalents;
    source.GetEquivalentDirections({float(zone.u), float(zone.v), float(zone.w)}, true, equivalents);
    bool found = false;
    for (const Vector3& e : equivalents)
        found = found || (std::lround(e[0]) == best.u && std::lround(e[1]) == best.v && std::lround(e[2]) == best.w);
    EXPECT_TRUE(found) << "best [" << best.u << " " << best.v << " " << best.w << "]";

    // The fitted pattern: every node of the grid within a pixel of a point of
    // the lattice of the seen spots (a node may fall on an absent reflexion).
    const QPointF e1 = screen(*p1, 1) - centre, e2 = screen(*p2, 1) - centre;
    const CGrid::Corners k = grid.GetCorners(host.plot, true);
    const QPointF ex = (k.b - k.a) / grid.numDivisionsX, ey = (k.d - k.a) / grid.numDivisionsY;
    for (int i = 0; i <= grid.numDivisionsX; ++i)
        for (int j = 0; j <= grid.numDivisionsY; ++j) {
            const QPointF node = k.a + i * ex + j * ey;
            double nearest = 1e30;
            for (int m = -12; m <= 12; ++m)
                for (int n = -12; n <= 12; ++n) nearest = std::min(nearest, Length(centre + m * e1 + n * e2 - node));
            EXPECT_LT(nearest, 1.0) << "node " << i << ", " << j;
        }
    // The cell is the zone's as the independent library gives it.
    const ZoneCellReference* reference = nullptr;
    for (const ZoneCellReference& r : kZoneCells)
        if (std::string(r.crystal) == zone.crystal && r.u == zone.u && r.v == zone.v && r.w == zone.w) reference = &r;
    ASSERT_NE(reference, nullptr);
    const double a = grid.lengthX / grid.numDivisionsX, b = grid.lengthY / grid.numDivisionsY;
    EXPECT_NEAR(b / a, reference->ratio, 1e-4 * reference->ratio);
    EXPECT_NEAR(a / host.settings.scale, reference->dStar1, 1e-4 * reference->dStar1);
    EXPECT_NEAR(std::min(std::fabs(grid.beta - reference->angle), std::fabs(grid.beta - (180 - reference->angle))), 0.0,
                0.01);
    // The cell keeps the acute or obtuse character it had once reduced, the
    // scale is the pattern's and the crystal was turned.
    if (std::fabs(reducedBeta - 90.0f) > 0.5f) {
        EXPECT_EQ(grid.beta > 90.0f, reducedBeta > 90.0f) << reducedBeta;
    } else EXPECT_NEAR(grid.beta, 90.0f, 0.01f);
    EXPECT_NEAR(host.settings.scale, 250.0f, 0.05f);
    EXPECT_EQ(host.turns, 1);
    EXPECT_NE(Subtitle().find(u"View direction: [ "), std::u16string::npos);
}

} // namespace

class GridFitLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadSampleElements(); }
    static const CCrystal& Salt()
    {
        static const CCrystal salt = ReadSample("NaCl.qvd5");
        return salt;
    }
};

TEST_F(GridFitLoop, CubicAt001)
{
    ASSERT_FALSE(Salt().positions.empty());
    for (bool other : {false, true}) ClosedLoop(Salt(), {"NaCl [001]", 0, 0, 1, "NaCl.qvd5"}, other);
}

TEST_F(GridFitLoop, CubicAt111)
{
    for (bool other : {false, true}) ClosedLoop(Salt(), {"NaCl [111]", 1, 1, 1, "NaCl.qvd5"}, other);
}

TEST_F(GridFitLoop, CubicAt113)
{
    for (bool other : {false, true}) ClosedLoop(Salt(), {"NaCl [113]", 1, 1, 3, "NaCl.qvd5"}, other);
}

TEST_F(GridFitLoop, CorundumAtAZoneWithGlideAbsences)
{
    // [1 -2 0]: (0 0 3) is absent (the glide) and (0 0 6) is the shortest seen
    // spot, but no cell side; the zone's cell, which the fit must find, has the
    // absent (0 0 3) for its short side.
    static const CCrystal corundum = ReadSample("Corundum.qvdf");
    for (bool other : {false, true}) ClosedLoop(corundum, {"corundum [1 -2 0]", 1, -2, 0, "Corundum.qvdf"}, other);
}

TEST_F(GridFitLoop, MonoclinicAtAGeneralZone)
{
    const CCrystal monoclinic = Monoclinic();
    for (bool other : {false, true}) ClosedLoop(monoclinic, {"monoclinic [1 2 3]", 1, 2, 3, "Monoclinic"}, other);
}

TEST_F(GridFitLoop, MonoclinicAtTheMirrorImageOfThatZone)
{
    // The list holds [1 2 3] first with the same lengths: fitting this
    // pattern with it means looking from the other side.
    const CCrystal monoclinic = Monoclinic();
    for (bool other : {false, true}) ClosedLoop(monoclinic, {"monoclinic [1 -2 3]", 1, -2, 3, "Monoclinic"}, other);
}

TEST(GridFit, NavigationStepsThroughTheListAndStopsAtItsEnds)
{
    LoadSampleElements();
    TestToolHost host;
    host.crystal = ReadSample("NaCl.qvd5");
    DiffractionSettings ds;
    ds.dMin = 0.5f;
    ASSERT_TRUE(UpdateDiffraction(&host.crystal, &ds));
    ViewDirReceiver frame;
    frame.crystal = &host.crystal;
    frame.show();
    CGrid grid(&host);
    grid.Show();

    // Nothing to step through yet.
    grid.OnCommand(Cmd::kNextBestFit);
    grid.OnCommand(Cmd::kPreviousBestFit);
    grid.OnCommand(Cmd::kBestFit);
    EXPECT_TRUE(frame.directions.empty());

    ASSERT_TRUE(grid.OnCommand(Cmd::kCalculateOrientation));
    const std::size_t size = host.fits.records.size();
    ASSERT_GT(size, 3u);
    auto applied = [&] { return frame.directions.back(); };
    auto record = [&](std::size_t i) {
        const ZoneAxisRec& r = host.fits.records[i];
        return std::array<float, 3>{float(r.u), float(r.v), float(r.w)};
    };
    auto same = [](std::array<float, 3> a, std::array<float, 3> b) {
        return a == b || (a[0] == -b[0] && a[1] == -b[1] && a[2] == -b[2]); // possibly from the other side
    };
    EXPECT_TRUE(grid.OnCommand(Cmd::kNextBestFit));
    EXPECT_EQ(host.fits.cursor, 1u);
    EXPECT_TRUE(same(applied(), record(1)));
    grid.OnCommand(Cmd::kPreviousBestFit);
    EXPECT_EQ(host.fits.cursor, 0u);
    EXPECT_TRUE(same(applied(), record(0)));
    const std::size_t sent = frame.directions.size();
    grid.OnCommand(Cmd::kPreviousBestFit); // at the first: nothing
    EXPECT_EQ(frame.directions.size(), sent);
    host.fits.cursor = size - 1;
    grid.OnCommand(Cmd::kNextBestFit); // at the last: nothing
    EXPECT_EQ(frame.directions.size(), sent);
    EXPECT_EQ(host.fits.cursor, size - 1);
    grid.OnCommand(Cmd::kBestFit);
    EXPECT_EQ(host.fits.cursor, 0u);
    EXPECT_TRUE(same(applied(), record(0)));

    // A cell that cannot be reduced leaves list and view alone.
    host.fits.cursor = 2;
    SetCell(grid, {4, 1200, 0.01f, 10, 4, 4});
    const std::size_t before = frame.directions.size();
    EXPECT_THROW(grid.OnCommand(Cmd::kCalculateOrientation), CQVXCantOptimizeGrid);
    EXPECT_EQ(frame.directions.size(), before);
    EXPECT_EQ(host.fits.cursor, 2u);
    EXPECT_EQ(host.fits.records.size(), size);
}
