// The stereogram pane: where poles and traces land for known orientations,
// the stereonet buttons, rotation by drag and wheel, copy and export.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "crystallography/Crystal.h"
#include "framework/Message.h"
#include "graphics/ImageFiles.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "tools/StereogramHost.h"
#include "tools/StereogramPane.h"

#include "QtTestApp.h"
#include "resources/menus/CommandIds.h"

// The cursor art lives in the graphics library's resources.
static void InitCursorArt() { Q_INIT_RESOURCE(cursors); }

namespace {

// Draws a stereogram pane into images and compares pixels with positions worked out in the tests,
// then drives its buttons, menus, mouse and wheel and looks at the state they leave. The host owns
// the crystal and the plot settings, and the pane reaches them through pointers, so a test changes
// the host, draws, and reads either the image or the host again. The drawing tests ask for the
// primitive circle after a draw. Small pixel helpers allow for anti-aliasing, so positions are
// checked within a pixel or a few.
struct Host : IStereogramHost {
    CCrystal crystal;
    CPlotSettings settings{true};
    bool valid = true;
    // The getters are const but hand out pointers through which the pane edits, hence the cast.
    // Pole edits and rotations land in the host's own records, where the tests read them.
    CCrystal* GetStereoCrystal() const override { return const_cast<CCrystal*>(&crystal); }
    CPlotSettings* GetStereoPlotSettings() const override { return const_cast<CPlotSettings*>(&settings); }
    bool StereoHasReflexions() const override { return valid; }
};

class PlotMovedCounter : public CQVReceiver<QWidget> {
public:
    int count = 0;
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam) override
    {
        // Messages other than this one are answered with 1 too, but leave the count alone.
        if (QVMsgPlotMoved.Matches(message)) ++count;
        return 1;
    }
};

// Colours are 0xAARRGGBB, so 0xFFFF0000 is the opaque red that the pixel checks look for. The
// label is off because its text would add ink of the same colour near the pole.
StereoPole Pole(int h, int k, int l, bool dir, std::uint32_t colour, bool pole = true, bool trace = false)
{
    StereoPole p;
    p.h = h;
    p.k = k;
    p.l = l;
    p.isDirection = dir;
    p.color = colour;
    p.showPole = pole;
    p.showTrace = trace;
    p.showLabel = false;
    return p;
}

// Independent stereographic projection of a view-frame vector.
QPointF Expected(const StereoPrimitive& pr, double x, double y, double z)
{
    // psi is the height above the plane of projection, and dropping the sign of z makes a southern
    // vector land where its mirror image in that plane would. For (1, 0, 1) n is 1.414 and psi 45
    // degrees, so r = radius * tan(22.5 degrees), about 0.414 of the radius, straight to the right
    // of the centre.
    const double n = std::sqrt(x * x + y * y + z * z);
    const double psi = std::asin(std::fabs(z) / n);
    const double r = pr.radius * std::tan((M_PI / 2 - psi) / 2);
    const double phi = std::atan2(y, x);
    // Image rows grow downwards while the view's y points up, so the sine is subtracted.
    return {pr.cx + r * std::cos(phi), pr.cy - r * std::sin(phi)};
}

bool Near(QRgb a, QRgb b, int tol = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// How far a pixel lies from white towards the colour (an anti-aliased line
// over two pixels leaves each about half way), 0 when it is off that line.
double Coverage(QRgb pixel, QRgb colour)
{
    const double d[3] = {255.0 - qRed(colour), 255.0 - qGreen(colour), 255.0 - qBlue(colour)};
    const double q[3] = {255.0 - qRed(pixel), 255.0 - qGreen(pixel), 255.0 - qBlue(pixel)};
    // Both colours are taken as offsets from white, and t is how far the pixel's offset reaches
    // along the colour's. Against red, pixel (255, 128, 128) has offset (0, 127, 127) and gives t
    // = 127/255, about 0.5. A black pixel also gives t = 1 but lies 255 off the line in its red
    // channel, so it counts as 0. The colour must not be white, or dd would be zero.
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / dd;
    double off = 0;
    for (int i = 0; i < 3; ++i) off = std::max(off, std::fabs(q[i] - t * d[i]));
    return off < 40 ? t : 0.0;
}

// The distance from p to the nearest pixel of the colour (at least a third
// covered), searched within `reach`.
double DistanceToColour(const QImage& img, QPointF p, QRgb colour, int reach)
{
    // This value comes back unchanged when no pixel matches, so a test that expects a distance
    // above 100 is asking for no such colour within reach. Distances run from pixel centres, hence
    // the 0.5 added below.
    double best = 1e9;
    for (int y = int(p.y()) - reach; y <= int(p.y()) + reach; ++y)
        for (int x = int(p.x()) - reach; x <= int(p.x()) + reach; ++x) {
            if (!img.rect().contains(x, y) || Coverage(img.pixel(x, y), colour) < 0.33) continue;
            best = std::min(best, std::hypot(x + 0.5 - p.x(), y + 0.5 - p.y()));
        }
    return best;
}

// Gives each test a cubic crystal turned to the identity, where pole (hkl) points along (h, k, l)
// in the view frame. The pole list is empty and the stereonet is off, so apart from the black
// primitive the ink comes from what the test adds.
class StereogramPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.crystal.SetCell(5, 5, 5, 90, 90, 90);
        host.crystal.SetOrientation(kIdentity3);
        host.settings.poles.clear();
        pane = std::make_unique<CStereogramPane>(&host);
        pane->resize(300, 600);
        pane->showStereonet = false;
        pane->paneColor = 0xFFFFFFFFu;
        pane->imageColor = 0xFF000000u;
    }
    // Draws into a fresh image of the drawing area's size, no title band.
    QImage Render(bool title = false)
    {
        // The image starts white and is made anew on each call, so nothing of an earlier drawing
        // remains in it. The last argument of Draw is false here, which draws the stereonet
        // directly and not through its kept layer.
        QImage img(pane->DrawingRect().size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        pane->Draw(&p, QRectF(img.rect()), title, false);
        return img;
    }

    // Declared before the pane, which holds its address: members are destroyed in reverse order,
    // so the pane goes first.
    Host host;
    std::unique_ptr<CStereogramPane> pane;
};

} // namespace

TEST_F(StereogramPaneTest, LayoutSquareAndPrimitive)
{
    QImage img = Render();
    const StereoPrimitive pr = pane->Primitive();
    QRectF square, title;
    const QRectF r(img.rect());
    pane->GetLayout(nullptr, &r, square, title);
    // The square takes the smaller of the full width and the height left below the title.
    EXPECT_NEAR(square.width(), std::min(r.width(), r.height() - title.height()), 1.0);
    EXPECT_NEAR(pr.cx, square.center().x(), 0.01);
    EXPECT_NEAR(pr.cy, square.center().y(), 0.01);
    EXPECT_GT(pr.radius, 80.0);
    // The primitive is a black ring just inside R, white well inside and outside.
    for (double a : {0.0, 1.0, 2.5, 4.0}) {
        // The angles are radians, about 0, 57, 143 and 229 degrees, one in each quadrant. The aim
        // is 0.75 pixel inside the radius, and black must be found within a pixel of it.
        const QPointF on(pr.cx + (pr.radius - 0.75) * std::cos(a), pr.cy - (pr.radius - 0.75) * std::sin(a));
        EXPECT_LT(DistanceToColour(img, on, qRgb(0, 0, 0), 2), 1.0) << a;
        const QPoint in(int(pr.cx + (pr.radius - 6) * std::cos(a)), int(pr.cy - (pr.radius - 6) * std::sin(a)));
        EXPECT_TRUE(Near(img.pixel(in), qRgb(255, 255, 255), 5)) << a;
    }
}

TEST_F(StereogramPaneTest, PolesLandWhereTheProjectionPutsThem)
{
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        StereoPole pole;
        double x, y, z; // the view-frame vector with U = identity
        bool southern;
    };
    const Case cases[] = {
        {Pole(0, 0, 1, false, 0xFFFF0000u), 0, 0, 1, false},  // axial: the centre
        {Pole(1, 0, 0, false, 0xFFFF0000u), 1, 0, 0, false},  // z = 0: on the rim
        {Pole(0, -1, 0, true, 0xFFFF0000u), 0, -1, 0, false}, // a direction on the rim
        {Pole(1, 0, 1, false, 0xFFFF0000u), 1, 0, 1, false},  // 45 degrees up
        {Pole(-1, 2, 3, true, 0xFFFF0000u), -1, 2, 3, false},
        {Pole(1, 1, -2, false, 0xFFFF0000u), 1, 1, -2, true}, // southern: ring only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pole.h << ' ' << c.pole.k << ' ' << c.pole.l);
        host.settings.poles = {c.pole};
        const QImage img = Render();
        // For (-1 2 3) n is 3.742 and the height 53.3 degrees, so the spot lies 0.33 of the radius
        // from the centre at 116.6 degrees, up and to the left.
        const QPointF e = Expected(pane->Primitive(), c.x, c.y, c.z);
        // Rounding down gives the pixel that contains the point; rounding to nearest could pick
        // its neighbour.
        const QPoint centre(int(std::floor(e.x())), int(std::floor(e.y())));
        if (!c.southern) {
            EXPECT_TRUE(Near(img.pixel(centre), red)) << e.x() << ',' << e.y();
        } else {
            EXPECT_TRUE(Near(img.pixel(centre), qRgb(255, 255, 255), 20)); // hollow
            EXPECT_LT(DistanceToColour(img, e, red, 4), 3.0);
            pane->showSouthProjections = false;
            const QImage none = Render();
            EXPECT_GT(DistanceToColour(none, e, red, 6), 100.0);
            // The pane is shared by the cases of this loop, so the flag is put back.
            pane->showSouthProjections = true;
        }
    }
}

TEST_F(StereogramPaneTest, TriclinicZoneTracePassesThroughItsPlanes)
{
    host.crystal.SetCell(5.1f, 6.3f, 7.2f, 81.0f, 97.0f, 104.0f);
    host.crystal.viewDirection = {0.0f, 0.0f, 1.0f};
    host.crystal.UpdateOrientation(true);
    host.crystal.Rotate(23.0f, -31.0f, 12.0f);
    // A plane (hkl) holds the zone axis [1 -1 2] when h - k + 2l = 0, as (110) does. The normals
    // of such planes are at right angles to the axis, so they fall on its trace.
    const int u = 1, v = -1, w = 2;
    host.settings.poles = {Pole(u, v, w, true, 0xFF0000FFu, false, true)};
    pane->showSouthProjections = true; // the zone axis may point away; its trace's upper half is drawn solid
    const QImage img = Render();
    const StereoPrimitive pr = pane->Primitive();
    const std::vector<StereoPoint> trace = [&] {
        // The trace's own samples, as drawn.
        const Vector3 d = StereoPoleVector(host.crystal, host.settings.poles[0]);
        const StereoProjected p = StereoProject(pr, d);
        // The plane at right angles to an axis is the same for the opposite axis, whose azimuth
        // differs by half a turn. An axis pointing away is therefore sampled through its opposite.
        return StereoGreatCircleSamples(pr, p.southern ? p.phi - M_PI : p.phi, p.psi);
    }();
    int checked = 0;
    for (int h = -3; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k)
            for (int l = -3; l <= 3; ++l) {
                if ((h == 0 && k == 0 && l == 0) || h * u + k * v + l * w != 0) continue;
                // In a triclinic cell a plane's normal does not point along (h, k, l), so the
                // indices go through the orientation matrix, stored row by row.
                const Matrix3& m = host.crystal.UGStar;
                const double x = m[0] * h + m[1] * k + m[2] * l, y = m[3] * h + m[4] * k + m[5] * l,
                             z = m[6] * h + m[7] * k + m[8] * l;
                if (z < 0) continue; // the lower half is not drawn
                const QPointF e = Expected(pr, x, y, z);
                SCOPED_TRACE(testing::Message() << '(' << h << k << l << ") at " << e.x() << ',' << e.y());
                double best = 1e9;
                for (size_t i = 1; i < trace.size(); ++i) {
                    const QPointF a(trace[i - 1].x, trace[i - 1].y), b(trace[i].x, trace[i].y);
                    const QPointF ab = b - a, ae = e - a;
                    const double len2 = QPointF::dotProduct(ab, ab);
                    // Finds the nearest point on one segment, held between its ends by the clamp.
                    // From (0,0) to (10,0) the point (4,3) gives t = 0.4 and a distance of 3. Two
                    // samples that coincide have no length, and t = 0 avoids a division by zero.
                    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(ae, ab) / len2, 0.0, 1.0) : 0.0;
                    best = std::min(best, std::hypot(e.x() - (a.x() + t * ab.x()), e.y() - (a.y() + t * ab.y())));
                }
                // The first check holds the computed curve to the plane normals, the second holds
                // the painted line to them.
                EXPECT_LT(best, 0.5);
                EXPECT_LT(DistanceToColour(img, e, qRgb(0, 0, 255), 3), 1.5);
                ++checked;
            }
    // Guards against a loop that checks nothing. 24 index triples pass the zone condition, in 12
    // opposite pairs, and one of each pair has z of at least 0.
    EXPECT_GE(checked, 6);
}

TEST_F(StereogramPaneTest, TracesOfAxialAndLevelPoles)
{
    pane->showSouthProjections = false;
    // The axial pole's trace is the primitive itself.
    host.settings.poles = {Pole(0, 0, 1, false, 0xFF00C000u, false, true)};
    QImage img = Render();
    StereoPrimitive pr = pane->Primitive();
    EXPECT_LT(DistanceToColour(img, QPointF(pr.cx, pr.cy - pr.radius + 0.75), qRgb(0, 192, 0), 2), 1.0);
    // A level pole's trace is the diameter at 90 degrees to it: (100) gives the vertical one.
    host.settings.poles = {Pole(1, 0, 0, false, 0xFF00C000u, false, true)};
    img = Render();
    for (double f : {-0.8, -0.3, 0.2, 0.7})
        EXPECT_LT(DistanceToColour(img, QPointF(pr.cx, pr.cy + f * pr.radius), qRgb(0, 192, 0), 2), 1.5) << f;
    // The horizontal diameter must stay clear, or a trace drawn along the pole and not across it
    // would go unnoticed.
    EXPECT_GT(DistanceToColour(img, QPointF(pr.cx + 0.5 * pr.radius, pr.cy), qRgb(0, 192, 0), 10), 10.0);
}

// A pole on the primitive keeps its whole label inside the drawing: it has
// as much ink as the same pole and label tilted 45 degrees towards the
// viewer, and nothing of it touches the drawing's edge.
TEST_F(StereogramPaneTest, LabelsOfPolesOnThePrimitiveStayWhole)
{
    pane->resize(220, 600); // the plotting square spans the drawing's width
    const QRgb red = qRgb(255, 0, 0);
    const float c = float(std::sqrt(0.5));
    struct Case {
        int h, k, l;
        Matrix3 inside; // turns the pole 45 degrees towards the viewer
    };
    // Under the identity these poles have z = 0 and sit on the rim. Each matrix is stored row by
    // row, and the pole picks out a column: for (100) that is (c, 0, c), whose z equals its x, so
    // it stands 45 degrees up and its label has room.
    const Case cases[] = {
        {1, 0, 0, {c, 0, -c, 0, 1, 0, c, 0, c}}, // right: the label ran past the edge
        {0, 1, 0, {1, 0, 0, 0, c, -c, 0, c, c}}, // top: the label ran above the square
        {-1, 0, 0, {c, 0, c, 0, 1, 0, -c, 0, c}},
        {0, -1, 0, {1, 0, 0, 0, c, c, 0, -c, c}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.h << ' ' << t.k << ' ' << t.l);
        StereoPole pole = Pole(t.h, t.k, t.l, false, 0xFFFF0000u);
        pole.showLabel = true;
        host.settings.poles = {pole};
        // Counts the red pixels of pole and label together, under a given orientation. The edge
        // test runs only when a flag is passed, since the tilted drawing serves just as the
        // measure of a whole label.
        auto ink = [&](const Matrix3& u, bool* atEdge) {
            host.crystal.SetOrientation(u);
            const QImage img = Render();
            QRectF square, title;
            const QRectF r(img.rect());
            pane->GetLayout(nullptr, &r, square, title);
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    if (Coverage(img.pixel(x, y), red) < 0.33) continue;
                    ++n;
                    if (atEdge && (x <= square.left() + 1 || x >= square.right() - 2 || y <= square.top() + 1 ||
                                   y >= square.bottom() - 2))
                        *atEdge = true;
                }
            return n;
        };
        bool atEdge = false;
        const int rim = ink(kIdentity3, &atEdge);
        const int inside = ink(t.inside, nullptr);
        EXPECT_GT(inside, 40);
        // The two drawings place the text at different fractions of a pixel, so the counts may
        // differ a little: with 200 pixels inside, 170 to 230 pass. The floor of 40 above stops
        // two empty drawings from agreeing.
        EXPECT_NEAR(rim, inside, inside * 0.15);
        EXPECT_FALSE(atEdge);
    }
}

TEST_F(StereogramPaneTest, NoCrystalDataDrawsNoPoles)
{
    host.settings.poles = {Pole(0, 0, 1, false, 0xFFFF0000u)};
    // The pole stays in the settings and would colour the centre red, so a white centre shows that
    // the host's answer alone keeps it from being drawn.
    host.valid = false;
    const QImage img = Render();
    const StereoPrimitive pr = pane->Primitive();
    EXPECT_TRUE(Near(img.pixel(int(pr.cx), int(pr.cy)), qRgb(255, 255, 255), 5));
    EXPECT_FALSE(pane->IsCommandEnabled(Cmd::kStereoDeleteAll));
    EXPECT_FALSE(pane->IsCommandEnabled(Cmd::kStereoHidePoles));
}

TEST_F(StereogramPaneTest, StereonetButtonsAndReset)
{
    pane->OnStereonetReset();
    EXPECT_DOUBLE_EQ(pane->stereonetAngle, M_PI / 2);
    pane->OnStereonetReset();
    EXPECT_DOUBLE_EQ(pane->stereonetAngle, 0.0);
    // Sixteen quick clicks turn one degree each and the next turns four, giving -20. The wait then
    // outlasts the quick-click time, so the last click is a single degree back, to -19.
    for (int i = 0; i < 16; ++i) pane->OnStereonetTurn(-1);
    EXPECT_NEAR(pane->stereonetAngle, -16 * M_PI / 180, 1e-9);
    pane->OnStereonetTurn(-1); // the seventeenth quick click: 4 degrees
    EXPECT_NEAR(pane->stereonetAngle, -20 * M_PI / 180, 1e-9);
    QTest::qWait(CStereogramPane::kQuickClickMs + 60);
    pane->OnStereonetTurn(1); // after a pause: 1 degree again
    EXPECT_NEAR(pane->stereonetAngle, -19 * M_PI / 180, 1e-9);
}

TEST_F(StereogramPaneTest, TurnButtonsCursorsAndMinimumHeight)
{
    // The cursor images have to be registered before the pane needs one, as the bitmap shape is
    // checked further down.
    InitCursorArt();
    pane->showStereonet = true; // the turn buttons work only on a shown net
    pane->UpdateControls();
    pane->show();
    auto* cw = qobject_cast<QAbstractButton*>(QVFindControl(pane.get(), CStereogramPane::kIdCW));
    auto* ccw = qobject_cast<QAbstractButton*>(QVFindControl(pane.get(), CStereogramPane::kIdCCW));
    ASSERT_TRUE(cw && ccw);
    QTest::mouseClick(cw, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NEAR(pane->stereonetAngle, -M_PI / 180, 1e-9);
    QTest::mouseClick(ccw, Qt::LeftButton);
    // Two clicks back from -1 degree end at +1. Three clicks in all are too few to reach the
    // faster step.
    QTest::mouseClick(ccw, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NEAR(pane->stereonetAngle, M_PI / 180, 1e-9);

    // The arrow outside the drawing area, the rotate cursor over it, the
    // held one while a drag lasts.
    const QPoint inside = pane->DrawingRect().center();
    const QPoint outside(pane->width() - 1, pane->height() - 1);
    EXPECT_EQ(pane->CursorIdAt(outside), 2105u);
    EXPECT_EQ(pane->CursorIdAt(inside), 2101u);
    QTest::mousePress(pane.get(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(pane->CursorIdAt(outside), 2100u);
    EXPECT_EQ(pane->cursor().shape(), Qt::BitmapCursor);
    QTest::mouseRelease(pane.get(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(pane->CursorIdAt(inside), 2101u);

    // At its minimum size the pane keeps a usable drawing area and every
    // control inside it.
    const QSize least = pane->minimumSizeHint();
    ASSERT_GT(least.width(), 0);
    pane->resize(std::max(least.width(), 120), least.height());
    EXPECT_GE(pane->DrawingRect().height(), 110);
    const QWidget* block = QVFindControl(pane.get(), 2214);
    ASSERT_NE(block, nullptr);
    EXPECT_LE(block->geometry().bottom(), pane->height());
    // ... and the type radios and display boxes show their whole texts.
    QApplication::processEvents();
    for (QAbstractButton* b : block->findChildren<QAbstractButton*>()) {
        // Other buttons are left out; for these two kinds a width below the size hint would cut
        // the text.
        if (!qobject_cast<QRadioButton*>(b) && !qobject_cast<QCheckBox*>(b)) continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
}

TEST_F(StereogramPaneTest, DragAndWheelTurnTheCrystalAlikeAndSayPlotMoved)
{
    PlotMovedCounter counter;
    counter.show();
    pane->resize(188, 700); // a 180-pixel drawing area: 4 pixels across turn 2 degrees
    ASSERT_EQ(std::min(pane->DrawingRect().width(), pane->DrawingRect().height()), 180);

    Host other;
    // Copied before either pane is touched, so that the drag and the wheel start from the same
    // orientation.
    other.crystal = host.crystal;
    CStereogramPane wheelPane(&other);
    // A delta of 120 is one wheel step, which leaves nothing in the accumulator. With Ctrl held it
    // turns the crystal about the same axis as a sideways drag.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&wheelPane, &wheel);
    EXPECT_EQ(counter.count, 1); // the wheel says so as a drag does
    EXPECT_EQ(wheelPane.wheelAccumulator, 0);

    const QPointF a(100, 100), b(96, 100);
    QMouseEvent press(QEvent::MouseButtonPress, a, a, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.get(), &press);
    // A move event names no button of its own and reports the left one as held, which is what
    // marks it as part of the drag.
    QMouseEvent move(QEvent::MouseMove, b, b, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, b, b, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane.get(), &release);
    EXPECT_EQ(counter.count, 2);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(host.crystal.U[i], other.crystal.U[i], 1e-6f) << i;
    // Without this the comparison would also pass if neither crystal had moved. A turn of 2
    // degrees leaves sin 2 degrees, about 0.035, in this element.
    EXPECT_GT(std::fabs(host.crystal.U[2]), 0.02f); // it did turn
}

TEST_F(StereogramPaneTest, WheelBatchesKeepTheirRemainder)
{
    struct Case {
        int delta;
        Qt::KeyboardModifiers mods;
        int remainder;
        Vector3 turns; // the same turns applied to a copy
        int steps;
    };
    // A step is 120 units and the division goes towards zero: -250 makes two steps and keeps -10,
    // not three steps and +110. The turns are degrees for one step, so 360 with Ctrl turns three
    // times by -2. The modifier picks the axis: none the first, Ctrl the second, Shift the third.
    const Case cases[] = {
        {360, Qt::ControlModifier, 0, {0, -2, 0}, 3},
        {-250, Qt::NoModifier, -10, {2, 0, 0}, 2},
        {130, Qt::ShiftModifier, 10, {0, 0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        host.crystal.SetOrientation(kIdentity3);
        // A remainder from the case before would shift the result: -10 left over and 130 more
        // would end at 0, not at 10.
        pane->wheelAccumulator = 0;
        CCrystal expected = host.crystal;
        for (int i = 0; i < c.steps; ++i) expected.Rotate(c.turns[0], c.turns[1], c.turns[2]);
        QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.mods,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane.get(), &wheel);
        EXPECT_EQ(pane->wheelAccumulator, c.remainder);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(host.crystal.U[i], expected.U[i], 1e-6f);
    }
}

TEST_F(StereogramPaneTest, PoleEditorShowsHidesAndPicks)
{
    pane->SetEditedPole(1, 1, 0, true);
    pane->OnPoleEdit(PoleEdit::kShow);
    ASSERT_EQ(host.settings.poles.size(), 1u);
    EXPECT_TRUE(host.settings.poles[0].isDirection);
    pane->SetEditedPole(0, 0, 0, false);
    pane->OnPoleEdit(PoleEdit::kShow); // all zero: ignored
    EXPECT_EQ(host.settings.poles.size(), 1u);
    pane->SetEditedPole(0, 0, 2, false);
    pane->OnPoleEdit(PoleEdit::kShow);
    ASSERT_EQ(host.settings.poles.size(), 2u);
    pane->UpdateControls();
    const QList<QAction*> items = pane->PickerMenu()->actions();
    ASSERT_GE(items.size(), 2);
    // Item 1 is the direction [110], although it was added first: the list is sorted by the size
    // of h, so (002) comes before it. Choosing it fills the edit controls, which are then read
    // back.
    pane->ChoosePickerItem(1);
    const StereoPole edited = pane->ReadPoleControls();
    EXPECT_EQ(edited.h, 1);
    EXPECT_EQ(edited.k, 1);
    EXPECT_TRUE(edited.isDirection);
    // The command acts on the whole list, after which there is nothing left to hide and only
    // showing is offered.
    pane->OnCommand(Cmd::kStereoHidePoles);
    for (const StereoPole& p : host.settings.poles) EXPECT_FALSE(p.showPole);
    EXPECT_TRUE(pane->IsCommandEnabled(Cmd::kStereoShowPoles));
    EXPECT_FALSE(pane->IsCommandEnabled(Cmd::kStereoHidePoles));
}

TEST_F(StereogramPaneTest, PickerSaysWhenItIsCut)
{
    // The menu takes 101 poles, so 103 leave 2 for the note, a disabled entry at the end.
    for (int i = 1; i <= 103; ++i) host.settings.poles.push_back(Pole(i, 0, 0, false, 0xFF000000u));
    pane->UpdateControls();
    const QList<QAction*> items = pane->PickerMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_FALSE(items.back()->isEnabled());
    EXPECT_TRUE(items.back()->text().contains(QStringLiteral("2 more poles"))) << items.back()->text().toStdString();
}

TEST_F(StereogramPaneTest, CopyAndExport)
{
    EXPECT_TRUE(pane->RenderPixels().isNull()); // nothing drawn on screen yet
    host.settings.poles = {Pole(0, 0, 1, false, 0xFFFF0000u)};
    // As large as the whole pane, with the drawing placed at its own rectangle, so the copy has to
    // be cut out at that offset.
    QImage screen(pane->size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    {
        QPainter p(&screen);
        pane->Draw(&p, QRectF(pane->DrawingRect()), true, true);
    }
    const QImage copy = pane->RenderPixels();
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.width(), copy.height());
    EXPECT_TRUE(Near(copy.pixel(copy.width() / 2, copy.height() / 2), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(copy.pixel(2, 2), qRgb(255, 255, 255), 5));

    // The vector recording starts at the plotting square.
    const QPicture picture = pane->RenderVector();
    const double side = copy.width();
    QImage replay(static_cast<int>(side), static_cast<int>(side), QImage::Format_ARGB32);
    // Green shows through wherever the recording paints nothing. A white corner therefore proves
    // that the background was recorded and that the square begins at the origin.
    replay.fill(Qt::green);
    {
        QPainter p(&replay);
        p.drawPicture(0, 0, picture);
    }
    EXPECT_TRUE(Near(replay.pixel(int(side / 2), int(side / 2)), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(replay.pixel(3, 3), qRgb(255, 255, 255), 5));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stereo.svg"));
    ASSERT_TRUE(QVGraphics::SaveImageToFile(picture, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("#ff0000"));
}

TEST(StereogramPaneHost, FunctionsHostWithAndWithoutAccessors)
{
    // A frame with no document yet hands over unset accessors: frame only.
    CStereogramPane empty(std::make_unique<CStereogramHostFunctions>());
    empty.resize(300, 600);
    QImage img(empty.DrawingRect().size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        empty.Draw(&p, QRectF(img.rect()), true, false);
    }
    EXPECT_GT(empty.Primitive().radius, 50.0);
    EXPECT_FALSE(empty.IsCommandEnabled(Cmd::kStereoDeleteAll));
    empty.OnCommand(Cmd::kStereoHidePoles); // nothing to change, nothing breaks

    // The lambdas below refer to this object, so it is declared before the pane and outlives it.
    // They are set before the host is moved into the pane, which then owns it.
    Host data;
    data.crystal.SetCell(5, 5, 5, 90, 90, 90);
    data.crystal.SetOrientation(kIdentity3);
    data.settings.poles = {Pole(0, 0, 1, false, 0xFFFF0000u)};
    auto host = std::make_unique<CStereogramHostFunctions>();
    host->crystal = [&] { return &data.crystal; };
    host->plotSettings = [&] { return &data.settings; };
    host->hasReflexions = [] { return true; };
    CStereogramPane pane(std::move(host));
    pane.resize(300, 600);
    {
        QPainter p(&img);
        pane.Draw(&p, QRectF(img.rect()), true, false);
    }
    const StereoPrimitive pr = pane.Primitive();
    EXPECT_TRUE(Near(img.pixel(int(pr.cx), int(pr.cy)), qRgb(255, 0, 0)));
    EXPECT_TRUE(pane.IsCommandEnabled(Cmd::kStereoDeleteAll));
}

// The stereonet is kept as a layer between repaints: drawn through it, the
// pane looks as when drawn directly, and after a change of the net's angle,
// colour or the pane's size it shows what a pane drawn afresh shows.
TEST_F(StereogramPaneTest, KeptStereonetLooksAsDrawnAndFollowsItsChanges)
{
    pane->showStereonet = true;
    const auto draw = [](CStereogramPane& p, bool layered) {
        QImage img(p.DrawingRect().size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        p.Draw(&painter, QRectF(img.rect()), true, layered);
        return img;
    };
    const auto maxDifference = [](const QImage& a, const QImage& b) {
        // Images of different size count as wholly different. The size change below therefore
        // passes its comparison with the first image without looking at a pixel.
        if (a.size() != b.size()) return 255;
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        return worst;
    };
    const QImage first = draw(*pane, true);
    // Painting through a layer may round blended colours a little differently, so 2 levels are
    // allowed.
    EXPECT_LE(maxDifference(first, draw(*pane, false)), 2);

    struct Change {
        const char* what;
        void (*apply)(CStereogramPane&);
    };
    // The changes add up on one pane: by the size case it also has the new angle and colour. The
    // fresh pane copies all of these, or the two would differ for that reason alone.
    const Change changes[] = {
        {"angle", [](CStereogramPane& p) { p.stereonetAngle = 0.5; }},
        {"colour", [](CStereogramPane& p) { p.imageColor = 0xFF0000FFu; }},
        {"size", [](CStereogramPane& p) { p.resize(260, 520); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(*pane);
        const QImage kept = draw(*pane, true);
        CStereogramPane fresh(&host);
        fresh.resize(pane->size());
        fresh.showStereonet = true;
        fresh.paneColor = pane->paneColor;
        fresh.imageColor = pane->imageColor;
        fresh.stereonetAngle = pane->stereonetAngle;
        // Both sides go through a layer here, so they must match exactly; a layer kept from before
        // the change would not. The next check makes sure that the change can be seen at all.
        EXPECT_EQ(maxDifference(kept, draw(fresh, true)), 0);
        EXPECT_GT(maxDifference(kept, first), 40);
    }
}
