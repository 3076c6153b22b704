// What the mouse, the wheel and the keys do over the pattern: picks and
// their measurements against the cell, the hit test's priorities, hovering,
// turning and zooming by the amounts the pane promises, and the cursors.
#include "DiffractionFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImagingTestSupport.h"
#include "crystallography/ReflexionOrder.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/PatternRenderer.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "resources/menus/CommandIds.h"
#include "tools/Grid.h"

namespace {

using Pane = CImagingPane;

double Deg(double rad) { return rad * 180.0 / 3.14159265358979323846; }

// The angle difference b - a folded into (-180, 180].
double Turn(double a, double b)
{
    // fmod keeps the sign of its first argument, so d lies between -360 and 360 and one correction
    // is enough. From 359 to 1 it gives -358, which becomes 2; from 0 to 180 and from 180 to 0 it
    // gives 180 both times, because -180 is folded up.
    double d = std::fmod(b - a, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// The derived name gives these tests their own suite while crystal, doc, pane, frame and the mouse
// helpers come from the shared fixture.
class ImagingInteractionTest : public ImagingPaneTest {};

} // namespace

TEST_F(ImagingInteractionTest, DistancePickBetweenTwoReflexionsInReciprocalAngstromsAndMillimetres)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kDistance);
    const double a = crystal->a;
    ClickReflexion(2, 2, 0);
    EXPECT_EQ(pane->PickCount(), 1);
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("2 2 0 (click one more reflexion)"));
    ClickReflexion(4, 0, 0);
    // The second pick completes the pair and empties the pick list, so the result lives on in the
    // banner and in vectorMarks, and the next click is a first pick again.
    EXPECT_EQ(pane->PickCount(), 0);
    const double d = std::sqrt(8.0) / a; // |(4 0 0) - (2 2 0)| of a cubic cell
    // scale times a reciprocal length is a distance in logical pixels; dividing by the dots per
    // inch gives inches and 25.4 makes them millimetres. At a scale of 100 and 96 dpi, 0.5 Å⁻¹ is
    // 50 pixels or 13.229 mm.
    const double mm = doc->plot.scale * d * 25.4 / pane->logicalDpiX();
    EXPECT_EQ(pane->GetSubtitle(), QString::asprintf("2 2 0 <<< %.3f Å⁻¹ (%.3f mm) >>> 4 0 0", d, mm));
    ASSERT_EQ(crystal->vectorMarks.size(), 1u);
    // A mark stores indices into crystal->reflexions in the order of the clicks, not h, k, l, so
    // it has meaning only as long as that list keeps its order.
    EXPECT_EQ(crystal->vectorMarks[0].first, Find(2, 2, 0));
    EXPECT_EQ(crystal->vectorMarks[0].second, Find(4, 0, 0));
    EXPECT_TRUE(doc->IsModified());
    // A click beside every reflexion starts again.
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("Click two reflexions to measure distance."));
}

TEST_F(ImagingInteractionTest, AnglePickAtTheMiddleReflexionAndNegativeIndicesBarred)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kAngle);
    ClickReflexion(2, -2, 0);
    // The banner puts an overline on each side of the digit of a negative index; the hover label
    // of the same reflexion writes a plain minus, "2 -2 0".
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("2 \u00AF2\u00AF 0 (click two more reflexions)"));
    ClickReflexion(0, 0, 0);
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("0 0 0 (click one more reflexion)"));
    ClickReflexion(2, 2, 0);
    // The angle is taken at the second pick. From the origin the arms are (2 -2 0) and (2 2 0),
    // whose product is 4 - 4 = 0, hence 90 degrees.
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("2 \u00AF2\u00AF 0 >>> 0 0 0 >>> 2 2 0 = 90.000°"));
    ASSERT_EQ(crystal->angleMarks.size(), 1u);
    EXPECT_EQ(crystal->angleMarks[0].third, Find(2, 2, 0));
    // The next measurement starts afresh and, without Shift, drops the first.
    ClickReflexion(4, 0, 0);
    ClickReflexion(0, 0, 0);
    ClickReflexion(2, 2, 0);
    ASSERT_EQ(crystal->angleMarks.size(), 1u);
    // The arms (4 0 0) and (2 2 0) have the product 8 and the lengths 4 and 2.828, so the cosine
    // is 0.7071 and the angle 45 degrees.
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("4 0 0 >>> 0 0 0 >>> 2 2 0 = 45.000°"));
    // With Shift it is kept.
    ClickReflexion(4, 0, 0, Qt::ShiftModifier);
    ClickReflexion(0, 0, 0, Qt::ShiftModifier);
    ClickReflexion(0, 4, 0, Qt::ShiftModifier);
    // The list now holds the 45 degree mark from before and the new right angle between (4 0 0)
    // and (0 4 0).
    EXPECT_EQ(crystal->angleMarks.size(), 2u);
    EXPECT_TRUE(pane->GetSubtitle().endsWith(QStringLiteral("= 90.000°")));
}

TEST_F(ImagingInteractionTest, ArrowClickShowsTheReflexionDataAndOnlyAChangeMarksTheDocument)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kArrow);
    // Opening the document and choosing the tool may have touched the flag; cleared here, it tells
    // about the clicks alone.
    doc->SetModifiedFlag(false);
    // Empty space with nothing selected changes nothing.
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(doc->IsModified());
    ClickReflexion(2, 2, 0);
    // This is a reference into the vector and is read again after the last click, so nothing in
    // between may rebuild the reflexion list.
    const CCrystal::ReflexionRec& r = crystal->reflexions[std::size_t(Find(2, 2, 0))];
    EXPECT_TRUE(r.selected);
    EXPECT_TRUE(doc->IsModified());
    const double a = crystal->a, dStar = std::sqrt(8.0) / a;
    // Bragg's law, lambda = 2 d sin(theta), with d = 1/d* gives sin(theta) = lambda d* / 2. The
    // banner shows twice that angle.
    const double theta = Deg(std::asin(doc->plot.lambdaXRay * dStar / 2.0));
    const QString text = pane->GetSubtitle();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Reflexion: 2 2 0   |F|: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::asprintf("\nd*: %.3f Å⁻¹   d: %.3f Å", dStar, 1.0 / dStar))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::asprintf("   2θ: %.3f°", 2.0 * theta))) << text.toStdString();
    // The status shows one per cent sign.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("I/Imax: [0-9.]+%\n")))) << text.toStdString();
    // Clicking empty space again drops the selection: that is a change.
    doc->SetModifiedFlag(false);
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(r.selected);
    EXPECT_TRUE(doc->IsModified());
}

TEST(ImagingPaneInfo, ReflexionDataAgainstTheFormulas)
{
    // The formatter is a static function of a reflexion, a crystal and the plot settings, so this
    // test needs neither a window nor a document and can choose round numbers.
    CCrystal crystal;
    crystal.maxIntensity = 400.0f;
    CPlotSettings plot(true);
    plot.lambdaXRay = 1.5406f;
    plot.lambdaElectron = 0.0251f;
    CCrystal::ReflexionRec r;
    r.status = 2;
    r.h = 1;
    r.k = -1;
    r.l = 2;
    // d* is set on its own and is not the length of (gx, gy, gz), which is about 0.361. A formula
    // that took one for the other would therefore give a different text.
    r.dStar = 0.4f;
    r.intensity = 100.0f;
    r.fReal = 0.0f;
    r.fImag = -10.0f;
    r.gx = 0.3f;
    r.gy = 0.0f;
    r.gz = 0.2f;
    r.intensityFactor = 1.25f;
    const double length = std::sqrt(0.3 * 0.3 + 0.2 * 0.2);
    struct Case {
        int mode;
        QVTypes::RadiationType radiation;
        int status;
        QString expected;
    };
    // With these values sin(theta) is 0.308 and 2θ about 35.9 degrees for X-rays; for electrons
    // sin(theta) is 0.00502 and 2θ about 0.575 degrees, so a mix-up of the wavelengths shows.
    const double twoThetaX = 2.0 * Deg(std::asin(1.5406 * 0.4 / 2.0));
    const double twoThetaE = 2.0 * Deg(std::asin(0.0251 * 0.4 / 2.0));
    // Laue: sin of the glancing angle is the beam component over |g|, and
    // lambda = 2 sin(theta') / d*.
    const double sinTheta = 0.2 / length;
    const QString laue = QString::asprintf("   2θ: %.3f°   λ: %.3f Å", 2.0 * Deg(std::asin(sinTheta)),
                                           2.0 * sinTheta / 0.4);
    // |F| is sqrt(0² + 10²) = 10, the phase of (0, -10) is -90 degrees shown as 270, and 100 of
    // 400 is 25 per cent. The formatter's own text carries the per cent sign twice, while the
    // pane's banner shows it once.
    const QString head = QStringLiteral("Reflexion: 1 -1 2   |F|: 1.000e+01   Phase: 270.0°   I/Imax: 25.0%%");
    const QString dLine = QStringLiteral("\nd*: 0.400 Å⁻¹   d: 2.500 Å");
    using R = QVTypes::RadiationType;
    // Modes 4 and 5 add the Lp factor for a present reflexion, and modes 5 and 7 put the Laue
    // angle and wavelength in place of the plain 2θ. Statuses 3 to 5 name an absence and leave out
    // |F|, phase and intensity. Neutrons use the same wavelength as X-rays here, and status 1
    // gives "0 0 0" although h, k, l are still 1 -1 2.
    const Case cases[] = {
        {1, R::XRays, 2, head + dLine + QString::asprintf("   2θ: %.3f°", twoThetaX)},
        {3, R::Electrons, 2, head + dLine + QString::asprintf("   2θ: %.3f°", twoThetaE)},
        {4, R::XRays, 2, head + QStringLiteral("   Lp: 1.250") + dLine + QString::asprintf("   2θ: %.3f°", twoThetaX)},
        {5, R::XRays, 2, head + QStringLiteral("   Lp: 1.250") + dLine + laue},
        {7, R::XRays, 3, QStringLiteral("Reflexion: 1 -1 2  (Lattice absence)") + dLine + laue},
        {1, R::Neutrons, 4,
         QStringLiteral("Reflexion: 1 -1 2  (Spacegroup absence)") + dLine + QString::asprintf("   2θ: %.3f°", twoThetaX)},
        {2, R::XRays, 5,
         QStringLiteral("Reflexion: 1 -1 2  (Other absence)") + dLine + QString::asprintf("   2θ: %.3f°", twoThetaX)},
        {6, R::XRays, 1, QStringLiteral("0 0 0")},
    };
    for (const Case& c : cases) {
        plot.mode = QVTypes::DiffractionMode(c.mode);
        plot.radiation = c.radiation;
        r.status = c.status;
        const QString text = QString::fromStdU16String(CImagingPane::FormatReflexionInfo(r, crystal, plot));
        EXPECT_EQ(text, c.expected) << "mode " << c.mode << " status " << c.status;
    }
}

TEST_F(ImagingInteractionTest, HitTestTakesTheStrongestWithinFivePixelsAndTheOriginOverThoseBeforeIt)
{
    OpenZoneAxis("Silicon.qvdf");
    const std::vector<std::int32_t> order = GetVisibleReflexions();
    const int origin = Find(0, 0, 0), weak = Find(2, 2, 0), strong = Find(4, 0, 0);
    ASSERT_GE(origin, 0);
    // The position in the drawing list serves the failure message only; a reflexion that is not in
    // the list would show the list's length.
    auto rank = [&order](int i) { return std::find(order.begin(), order.end(), i) - order.begin(); };
    // The test overwrites screen points and intensities in place and never repaints, so the hit
    // test has to work from these stored values.
    auto& refs = crystal->reflexions;
    const QVGraphics::CQVPoint at = Pattern::GetScreenPoint(refs[std::size_t(weak)]);
    int index = -1;
    ASSERT_TRUE(pane->ReflexionHitTest(at, index));
    EXPECT_EQ(index, weak);
    // A second spot 3 pixels away: the stronger of the two is taken.
    Pattern::SetScreenPoint(refs[std::size_t(strong)], at.fx + 3.0f, at.fy - 3.0f);
    // The click point lies exactly on the weak spot, yet the other one must win: intensity
    // decides, not the distance. Raising the first spot to twice the second afterwards turns the
    // result round with the positions unchanged.
    refs[std::size_t(strong)].intensity = refs[std::size_t(weak)].intensity * 2.0f;
    ASSERT_TRUE(pane->ReflexionHitTest(at, index));
    EXPECT_EQ(index, strong);
    refs[std::size_t(weak)].intensity = refs[std::size_t(strong)].intensity * 2.0f;
    ASSERT_TRUE(pane->ReflexionHitTest(at, index));
    EXPECT_EQ(index, weak);
    // Five pixels is too far.
    QVGraphics::CQVPoint beside(at.fx + 5.0f, at.fy);
    Pattern::SetScreenPoint(refs[std::size_t(strong)], at.fx + 40.0f, at.fy);
    // The other spot had to be moved away first. At its former place, 3 right and 3 up, it would
    // be only about 3.6 pixels from this point and would be found.
    EXPECT_FALSE(pane->ReflexionHitTest(beside, index));
    // The origin wins over any spot beside it, before or after it in the list.
    const QVGraphics::CQVPoint o = Pattern::GetScreenPoint(refs[std::size_t(origin)]);
    // The two neighbours are placed one after the other, and the first stays beside the origin
    // during the second round, so the origin then has to beat both.
    for (int other : {weak, strong}) {
        Pattern::SetScreenPoint(refs[std::size_t(other)], o.fx + 2.0f, o.fy);
        // The added 1 keeps the neighbour stronger than the origin even if the origin's intensity
        // is zero, since ten times zero would only be a tie.
        refs[std::size_t(other)].intensity = refs[std::size_t(origin)].intensity * 10.0f + 1.0f;
        ASSERT_TRUE(pane->ReflexionHitTest(o, index));
        EXPECT_EQ(index, origin) << "rank " << rank(other) << " against the origin's " << rank(origin);
    }
    // Outside the plot nothing is found.
    EXPECT_FALSE(pane->ReflexionHitTest(QVGraphics::CQVPoint(-3.0f, o.fy), index));
}

TEST_F(ImagingInteractionTest, AnUnshownAbsenceIsFoundOnlyWhileAbsencesAreShown)
{
    OpenZoneAxis("Silicon.qvdf");
    auto& refs = crystal->reflexions;
    const int i = Find(2, 2, 0);
    const QVGraphics::CQVPoint at = Pattern::GetScreenPoint(refs[std::size_t(i)]);
    // Zero intensity alone takes the spot out of the hit test; its status and screen point are
    // left as they were. The switch for other absences brings it back at once, without a repaint.
    refs[std::size_t(i)].intensity = 0.0f;
    int index = -1;
    EXPECT_FALSE(pane->ReflexionHitTest(at, index));
    doc->plot.showOtherAbsences = true;
    EXPECT_TRUE(pane->ReflexionHitTest(at, index));
    EXPECT_EQ(index, i);
}

TEST_F(ImagingInteractionTest, HoverShowsTheIndicesOnceAndTheLabelStaysInsideThePlot)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kDistance);
    int sounds = 0;
    // The player is shared by all panes, and this lambda refers to a local counter. It must be
    // taken out again before the function ends, or a later hover would write to a dead variable. A
    // failing EXPECT does not return early, so the reset at the end is still reached.
    CImagingPane::SoundPlayer() = [&sounds](unsigned) { ++sounds; };
    const QPoint p = ScreenOf(2, -2, 0);
    QTest::mouseMove(pane, p);
    EXPECT_TRUE(pane->IsHovering());
    EXPECT_EQ(pane->HoveredReflexion(), Find(2, -2, 0));
    EXPECT_EQ(pane->HoverLabel(), QStringLiteral("2 -2 0"));
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(pane->GetCursorId(), CImagingPane::kCursorHand);
    // One pixel further on, the pointer is still over the same reflexion, so the sound belongs to
    // a change of the hovered spot and not to each mouse move.
    QTest::mouseMove(pane, p + QPoint(1, 1));
    EXPECT_EQ(sounds, 1);
    // The label is drawn over the spot, inside the plot.
    pane->repaint();
    const QVGraphics::CQVRect box = pane->HoverLabelRect();
    EXPECT_GT(box.width, 10);
    // Screen y grows downwards, so a bottom edge smaller than the pointer's y means that the label
    // stands above the spot.
    EXPECT_LT(box.bottom, p.y());
    // The pointer has moved on by one pixel since p; the tolerance of 1.5 accepts a label centred
    // on either position.
    EXPECT_NEAR(box.fx + box.fwidth / 2, p.x(), 1.5);
    const QImage shot = pane->RenderPixelImage();
    // The picture is written out for a person to look at; no check depends on it.
    shot.save(InFolder("hover.png"));
    QTest::mouseMove(pane, QPoint(2, 2));
    EXPECT_FALSE(pane->IsHovering());
    EXPECT_EQ(pane->HoveredReflexion(), -1);
    EXPECT_EQ(pane->GetCursorId(), CImagingPane::kCursorDistance);
    CImagingPane::SoundPlayer() = nullptr;
}

TEST(ImagingPaneHoverLabel, PushedBackInsideThePlot)
{
    QVGraphics::CQVRect plot;
    plot.SetF(0, 0, 400, 300);
    struct Case {
        float x, y;      // hover point
        float left, top; // expected origin of a 60 x 20 box
    };
    // The box is centred on the point and its bottom is 5 pixels above it: left = 200 - 30 = 170,
    // top = 150 - 5 - 20 = 125. Then it is held inside 400 x 300: -20 becomes 0, 365 becomes 400 -
    // 60 = 340, -15 becomes 0 and 285 becomes 300 - 20 = 280.
    const Case cases[] = {
        {200, 150, 170, 125}, // above the point, 5 pixels clear
        {10, 150, 0, 125},    // near the left edge: moved right
        {395, 150, 340, 125}, // near the right edge: moved left
        {200, 10, 170, 0},    // near the top: moved down
        {200, 310, 170, 280}, // below the plot: moved up
    };
    for (const Case& c : cases) {
        // Each case needs a fresh box, as the placement moves the one it is given; only its size
        // matters on entry.
        QVGraphics::CQVRect box;
        box.SetF(0, 0, 60, 20);
        CImagingPane::PlaceHoverLabel(box, QVGraphics::CQVPoint(c.x, c.y), plot);
        EXPECT_NEAR(box.fx, c.left, 1.0f) << c.x << "," << c.y;
        EXPECT_NEAR(box.fy, c.top, 1.0f) << c.x << "," << c.y;
    }
}

TEST_F(ImagingInteractionTest, KeysTurnZoomAndStepSaturationByTheTable)
{
    OpenZoneAxis("Silicon.qvdf");
    // One key press turns by one tilt step, so each 2 or -2 in the table stands for a single step.
    doc->plot.tiltStep = 2.0f;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        double dx, dy, dz;        // degrees
        double scale, saturation; // factors
    };
    const auto kp = Qt::KeypadModifier;
    // A Ctrl step is a tenth of the present value, and up and down are not inverses: 1.1 x 0.9 =
    // 0.99. Ten steps at once are added up, 1 + 10 x 0.1 = 2; ten down reckoned the same way would
    // end at 1 - 1 = 0, hence the factor 0.5.
    const Case cases[] = {
        {Qt::Key_Left, {}, 0, -2, 0, 1, 1},
        {Qt::Key_Right, {}, 0, 2, 0, 1, 1},
        {Qt::Key_Up, {}, -2, 0, 0, 1, 1},
        {Qt::Key_Down, {}, 2, 0, 0, 1, 1},
        // Shift turns about z: one unit up is a z angle of +1 step.
        {Qt::Key_Up, Qt::ShiftModifier, 0, 0, 2, 1, 1},
        {Qt::Key_Left, Qt::ShiftModifier, 0, 0, 2, 1, 1},
        {Qt::Key_Right, Qt::ShiftModifier, 0, 0, -2, 1, 1},
        {Qt::Key_Down, Qt::ShiftModifier, 0, 0, -2, 1, 1},
        {Qt::Key_4, kp, 0, -2, 0, 1, 1},
        {Qt::Key_8, kp, -2, 0, 0, 1, 1},
        {Qt::Key_1, kp, 0, 0, -2, 1, 1},
        {Qt::Key_9, kp, 0, 0, -2, 1, 1},
        {Qt::Key_3, kp, 0, 0, 2, 1, 1},
        {Qt::Key_7, kp, 0, 0, 2, 1, 1},
        {Qt::Key_Up, Qt::ControlModifier, 0, 0, 0, 1.1, 1},
        {Qt::Key_Down, Qt::ControlModifier, 0, 0, 0, 0.9, 1},
        {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, 0, 2.0, 1},
        // Ten steps down at once: the inverse of ten up, not the smallest scale.
        {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, 0, 0.5, 1},
        {Qt::Key_Right, Qt::ControlModifier, 0, 0, 0, 1, 1.1},
        {Qt::Key_Left, Qt::ControlModifier, 0, 0, 0, 1, 0.9},
    };
    for (const Case& c : cases) {
        // The scale is put back for each case, but angles and saturation run on from case to case,
        // so those are compared with the values just before the key.
        doc->plot.scale = 100.0f;
        const Vector3 before = crystal->rotationAngles;
        const float saturation = doc->plot.saturation;
        QTest::keyClick(pane, Qt::Key(c.key), c.mods);
        const Vector3 after = crystal->rotationAngles;
        const std::string what = "key " + QKeySequence(c.mods | Qt::Key(c.key)).toString().toStdString();
        // The difference is folded because an angle may pass the end of its range during the
        // table. The two angles that a key does not name must stay put, so a step changes one
        // stored angle alone.
        EXPECT_NEAR(Turn(before[0], after[0]), c.dx, 1e-3) << what;
        EXPECT_NEAR(Turn(before[1], after[1]), c.dy, 1e-3) << what;
        EXPECT_NEAR(Turn(before[2], after[2]), c.dz, 1e-3) << what;
        EXPECT_NEAR(doc->plot.scale, 100.0 * c.scale, 1e-3) << what;
        EXPECT_NEAR(doc->plot.saturation, saturation * c.saturation, 1e-5 * saturation) << what;
    }
}

TEST_F(ImagingInteractionTest, AnyOtherKeySelectsTheToolbarItemOfThatShortcut)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kArrow);
    CQVToolbar* bar = frame->GetToolbar();
    // The arrow is active at the start and comes last in the list, so each key has to bring about
    // a real change of tool.
    for (std::uint32_t tool : {Pane::kDistance, Pane::kRotate, Pane::kMove, Pane::kAngle, Pane::kArrow}) {
        const CQVToolbar::ItemDesc* d = bar->FindDesc(tool);
        ASSERT_NE(d, nullptr);
        if (d->shortcut == 0) continue;
        // The shortcut is used directly as a Qt key code; for letters that is the ASCII code of
        // the capital.
        QTest::keyClick(pane, Qt::Key(d->shortcut));
        EXPECT_EQ(pane->GetMouseTool(), tool) << char(d->shortcut);
    }
}

TEST_F(ImagingInteractionTest, WheelNotchesTurnOrZoom)
{
    OpenZoneAxis("Silicon.qvdf");
    struct Case {
        std::vector<int> deltas;
        Qt::KeyboardModifiers mods;
        double dx, dy, dz, scale;
    };
    // A notch is 120 units and turns by half a degree, towards smaller angles about x and y when
    // the wheel goes up, and towards a larger one about z. With Ctrl each notch multiplies: two
    // down give 0.98 x 0.98, so a scale of 100 becomes 96.04.
    const Case cases[] = {
        {{60}, {}, 0, 0, 0, 1},        // half a notch waits
        {{60, 60}, {}, -0.5, 0, 0, 1}, // the second half completes it
        {{360}, {}, -1.5, 0, 0, 1},    // three notches at once
        {{-120}, {}, 0.5, 0, 0, 1},
        {{120}, Qt::ShiftModifier, 0, 0, 0.5, 1},
        {{120}, Qt::AltModifier, 0, -0.5, 0, 1},
        {{120}, Qt::ControlModifier, 0, 0, 0, 1.02},
        {{-240}, Qt::ControlModifier, 0, 0, 0, 0.98 * 0.98},
    };
    for (const Case& c : cases) {
        doc->plot.scale = 100.0f;
        const Vector3 before = crystal->rotationAngles;
        // The events are sent one by one, so a case with two deltas tests that the pane adds up
        // parts of a notch between events.
        for (int d : c.deltas) Wheel(d, c.mods);
        const Vector3 after = crystal->rotationAngles;
        EXPECT_NEAR(Turn(before[0], after[0]), c.dx, 1e-3) << c.deltas.size() << " " << int(c.mods);
        EXPECT_NEAR(Turn(before[1], after[1]), c.dy, 1e-3) << int(c.mods);
        EXPECT_NEAR(Turn(before[2], after[2]), c.dz, 1e-3) << int(c.mods);
        EXPECT_NEAR(doc->plot.scale, 100.0 * c.scale, 1e-3) << int(c.mods);
        // Whatever remains of a notch is dropped between the cases.
        if (c.deltas.size() == 1 && c.deltas[0] == 60) Wheel(-60, {});
    }
}

TEST_F(ImagingInteractionTest, RotateDragAcrossThePlotTurnsByThreePointSixDegrees)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kRotate);
    const int w = pane->width(), h = pane->height();
    const Vector3 before = crystal->rotationAngles;
    // Starting at a quarter of the width, a drag by half the width ends at three quarters and
    // stays within the pane.
    const QPoint start(w / 4, h / 2);
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    EXPECT_EQ(pane->GetCursorId(), CImagingPane::kCursorRotating);
    Move(start + QPoint(w / 2, 0), {});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(w / 2, 0));
    const Vector3 after = crystal->rotationAngles;
    // A drag over the whole width is worth 3.6 degrees, so half of it gives 1.8. Horizontal
    // movement turns about y and leaves x alone.
    EXPECT_NEAR(Turn(before[1], after[1]), 1.8, 1e-3);
    EXPECT_NEAR(Turn(before[0], after[0]), 0.0, 1e-3);
    EXPECT_FALSE(pane->IsDragArmed());
    EXPECT_EQ(pane->GetCursorId(), CImagingPane::kCursorRotate);
    // Vertically, a quarter of the height turns 0.9 degrees about x.
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    Move(start + QPoint(0, h / 4), {});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(0, h / 4));
    // The second drag is measured from the angles the first one left. Integer division of the
    // height can lose up to three quarters of a pixel, which the wider tolerance covers.
    EXPECT_NEAR(Turn(after[0], crystal->rotationAngles[0]), 0.9, 1e-2);
}

TEST_F(ImagingInteractionTest, MoveDragShiftsThePatternAndShiftKeepsTheLongerAxis)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kMove);
    // With the offset at zero, the values below can be read directly as the distance dragged.
    doc->plot.plotOffset = QVGraphics::CQVPoint();
    const QPoint start(100, 100);
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    Move(start + QPoint(30, -12), {});
    EXPECT_EQ(doc->plot.plotOffset.x, 30);
    EXPECT_EQ(doc->plot.plotOffset.y, -12);
    // With Shift the pane compares the two parts of the step since the last mouse position, not
    // since the press. From (30, -12) to (35, 0) the step is (5, 12): y goes from -12 to 0 and the
    // 5 in x is dropped.
    Move(start + QPoint(35, 0), Qt::ShiftModifier); // (5, 12): only y
    EXPECT_EQ(doc->plot.plotOffset.x, 30);
    EXPECT_EQ(doc->plot.plotOffset.y, 0);
    Move(start + QPoint(42, 4), Qt::ShiftModifier); // (7, 4): only x
    EXPECT_EQ(doc->plot.plotOffset.x, 37);
    // The part dropped under Shift is not made up later: the pointer is at (42, 4) from the start,
    // but the pattern stands at (37, 0).
    EXPECT_EQ(doc->plot.plotOffset.y, 0);
    QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(42, 4));
    // This global flag must be down again once the drag is over.
    EXPECT_FALSE(g_bRebuildOnSize);
    // Released, the mouse moves nothing.
    Move(start, {});
    EXPECT_EQ(doc->plot.plotOffset.x, 37);
}

TEST_F(ImagingInteractionTest, ValueStepsStopAtTheirLimits)
{
    OpenZoneAxis("Silicon.qvdf");
    // The spot width is held between 0.0001 and 0.2; both steps from here would pass a limit and
    // stop on it.
    doc->plot.spotWidth = 0.19f;
    pane->StepSpotSize(0.1f);
    EXPECT_FLOAT_EQ(doc->plot.spotWidth, 0.2f);
    doc->plot.spotWidth = 0.00011f;
    pane->StepSpotSize(-0.5f);
    EXPECT_FLOAT_EQ(doc->plot.spotWidth, 0.0001f);
    doc->plot.electronConvergence = 4.9f;
    // The argument is a fraction of the present value: 4.9 x 1.05 = 5.145 is cut to 5, whereas
    // adding 0.05 would give 4.95 and not reach the limit. In the same way a saturation of 2 goes
    // to 2.2 and not to 2.1.
    pane->StepConvergence(0.05f);
    EXPECT_FLOAT_EQ(doc->plot.electronConvergence, 5.0f);
    doc->plot.electronConvergence = 1.0f;
    pane->StepConvergence(-0.05f);
    EXPECT_FLOAT_EQ(doc->plot.electronConvergence, 0.95f);
    doc->plot.saturation = 2.0f;
    pane->StepSaturation(0.1f);
    EXPECT_FLOAT_EQ(doc->plot.saturation, 2.2f);
    // Aimed at the picture only, the simulation's values stay.
    UseTarget(Pane::kPicture);
    pane->StepSaturation(0.1f);
    EXPECT_FLOAT_EQ(doc->plot.saturation, 2.2f);
}

TEST_F(ImagingInteractionTest, TurningAPictureOnlyAboutXIsRefused)
{
    OpenZoneAxis("Silicon.qvdf");
    LoadTestPicture();
    UseTarget(Pane::kPicture);
    std::vector<std::uint32_t> alerts;
    CaptureAlerts(alerts);
    // These angles serve to the end of the test. That works because the keys aimed at the picture
    // alone must leave the crystal exactly where it was.
    const Vector3 before = crystal->rotationAngles;
    QTest::keyClick(pane, Qt::Key_Up);
    // The alerts are collected in the vector, so the refusal is seen as one entry with its number.
    // The count must still be 1 after the later keys, which are accepted.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], 22763u);
    EXPECT_EQ(crystal->rotationAngles[0], before[0]);
    // About z the picture turns (clockwise on screen is a smaller angle).
    doc->plot.tiltStep = 5.0f;
    QTest::keyClick(pane, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(alerts.size(), 1u);
    // The picture's angle goes up by the step of 5, while the same key lowers the crystal's z
    // angle in the key table.
    EXPECT_NEAR(doc->plot.picture.angle, 5.0f, 1e-4f);
    EXPECT_EQ(crystal->rotationAngles[2], before[2]);
    // Aimed at both, the crystal turns and nothing is refused.
    UseTarget(Pane::kBoth);
    QTest::keyClick(pane, Qt::Key_Up);
    EXPECT_EQ(alerts.size(), 1u);
    // The step is now 5 degrees and Up lowers the x angle by one step, this time with the crystal
    // among the targets.
    EXPECT_NEAR(Turn(before[0], crystal->rotationAngles[0]), -5.0, 1e-3);
}

TEST_F(ImagingInteractionTest, CursorsFollowTheToolAndThePlot)
{
    OpenZoneAxis("Silicon.qvdf");
    struct Case {
        std::uint32_t tool;
        std::uint32_t cursor;
    };
    const Case cases[] = {{Pane::kMove, Pane::kCursorMove},
                          {Pane::kRotate, Pane::kCursorRotate},
                          {Pane::kDistance, Pane::kCursorDistance},
                          {Pane::kAngle, Pane::kCursorAngle},
                          {Pane::kArrow, Pane::kCursorArrow}};
    for (const Case& c : cases) {
        UseTool(c.tool);
        // The point is in the corner of the plot, away from the spots; over a reflexion the hand
        // would replace the tool's cursor.
        QTest::mouseMove(pane, QPoint(3, 3));
        EXPECT_EQ(pane->GetCursorId(), c.cursor) << c.tool;
    }
}

TEST_F(ImagingInteractionTest, MovingThePictureShiftsItInImagePixelsAndTheCentreCommandsPutItBack)
{
    OpenZoneAxis("Silicon.qvdf");
    LoadTestPicture();
    // Automatic scaling is switched off so that the factor of 2 set next is the one the drag is
    // converted with.
    doc->plot.picture.autoScale = false;
    doc->plot.picture.scale = 2.0f;
    Repaint();
    UseTarget(Pane::kPicture);
    UseTool(Pane::kMove);
    const QPoint start(150, 150);
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    Move(start + QPoint(20, -10), {});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(20, -10));
    // Twice the size on screen: half the distance in the picture's pixels.
    EXPECT_FLOAT_EQ(doc->plot.picture.offset.fx, 10.0f);
    EXPECT_FLOAT_EQ(doc->plot.picture.offset.fy, -5.0f);
    // Aimed at the picture alone, the drag must not touch the offset of the pattern.
    EXPECT_EQ(doc->plot.plotOffset.fx, 0.0f);
    CQVCmdUI ui(Cmd::kResetPictureCentre);
    ASSERT_TRUE(pane->OnUpdateCommandUI(ui));
    EXPECT_TRUE(ui.enabled);
    // 'cent' resets what the toolbar aims at: here the picture only.
    doc->plot.plotOffset.SetF(7.0f, 7.0f);
    pane->OnNewTool(QVFourCC("cent"));
    EXPECT_EQ(doc->plot.picture.offset.fx, 0.0f);
    // The pattern's offset of 7 survives the reset, and the last drag starts from it.
    EXPECT_EQ(doc->plot.plotOffset.fx, 7.0f);
    // Aimed at both, a drag moves both.
    UseTarget(Pane::kBoth);
    UseTool(Pane::kMove);
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    Move(start + QPoint(4, 4), {});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(4, 4));
    EXPECT_FLOAT_EQ(doc->plot.picture.offset.fx, 2.0f);
    // One drag by 4 pixels counts differently for the two: the picture gains 4 / 2 = 2 of its own
    // pixels, the pattern 4 screen pixels on top of its 7.
    EXPECT_FLOAT_EQ(doc->plot.plotOffset.fx, 11.0f);
}

TEST_F(ImagingInteractionTest, TheSubtitleMessageSetsTheBannerAndARedrawAsksForTheOverlay)
{
    OpenZoneAxis("Silicon.qvdf");
    pane->repaint();
    // The count is taken after a repaint, so overlay work left over from opening the document is
    // not counted against the messages.
    const int overlays = pane->OverlayPasses();
    const std::u16string text = u"Grid cell: 3.840 Å";
    QVSendMessage(pane, QVMsgStatusSetSubtitle.sync, 0, QVLParam(text.c_str()));
    EXPECT_EQ(pane->GetSubtitle(), QString::fromStdU16String(text));
    pane->repaint();
    // The first message passes 0 and only changes the text, so the repaint adds no overlay pass.
    // The second passes 1, and exactly one more pass follows with the next repaint.
    EXPECT_EQ(pane->OverlayPasses(), overlays);
    QVSendMessage(pane, QVMsgStatusSetSubtitle.sync, 1, QVLParam(u""));
    EXPECT_TRUE(pane->GetSubtitle().isEmpty());
    pane->repaint();
    EXPECT_EQ(pane->OverlayPasses(), overlays + 1);
}

TEST_F(ImagingInteractionTest, TheFramesStatusSubtitleReachesThePanesBanner)
{
    OpenZoneAxis("Silicon.qvdf");
    // The frame keeps the text itself as well as handing it on, so both places are compared.
    frame->OnStatusSetSubtitle(false, QStringLiteral("Grid bearing: 30.0°"));
    EXPECT_EQ(pane->GetSubtitle(), QStringLiteral("Grid bearing: 30.0°"));
    EXPECT_EQ(frame->StatusSubtitle(), QStringLiteral("Grid bearing: 30.0°"));
}

// The grid's banner (the status subtitle, which the frame hands to the pane)
// follows its commands; a press on the grid takes it down, as any press of the
// arrow tool does: a move shows nothing, a handle drag the new cell as it
// changes, and Ctrl+I the cell again.
TEST_F(ImagingInteractionTest, PressingTheGridTakesItsBannerDownAndAHandleDragShowsTheNewCell)
{
    OpenZoneAxis("Silicon.qvdf");
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowGrid));
    UseTool(Pane::kArrow);
    // The pane hands out its tools by kind under a general type. The cast has to succeed before
    // the grid's own members can be used, hence the ASSERT that follows.
    auto* grid = dynamic_cast<CGrid*>(pane->FindOrCreateTool(ToolKind::Grid));
    ASSERT_NE(grid, nullptr);
    grid->Reset(); // 200 x 200 pixels, 4 x 4 cells, on the plot's centre
    pane->repaint();
    QVGraphics::CQVRect plot;
    pane->GetPlotRect(plot);
    const QPoint centre(int(plot.fx + plot.fwidth / 2), int(plot.fy + plot.fheight / 2));
    const auto banner = [] { return QString::fromStdU16String(CStatus::GetSubtitle()); };
    // The drag goes in two moves, halfway and then the full distance, so the grid has to add up
    // steps: (30, 20) passes through (15, 10).
    const auto drag = [&](QPoint from, QPoint by) {
        QTest::mousePress(pane, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 2; ++step) Move(from + by * step / 2, {});
        QTest::mouseRelease(pane, Qt::LeftButton, {}, from + by);
    };

    // The plot's centre is a crossing of the grid's lines, as four cells of 50 pixels lie two on
    // each side. Ten pixels off in both directions is therefore clear of the lines.
    QTest::mouseClick(pane, Qt::LeftButton, {}, centre + QPoint(10, 10)); // inside a cell: selects the grid
    ASSERT_TRUE(grid->IsSelected());
    QTest::keyClick(pane, Qt::Key_I, Qt::ControlModifier);
    const QString info = banner();
    ASSERT_TRUE(info.startsWith(QStringLiteral("Grid unit: 50.0 x 50.0 pixels"))) << info.toStdString();

    drag(centre + QPoint(10, 10), QPoint(30, 20));
    // The position counts from the plot's centre, where the reset put the grid, so it equals the
    // distance dragged.
    EXPECT_FLOAT_EQ(grid->GetPosition().fx, 30.0f);
    EXPECT_FLOAT_EQ(grid->GetPosition().fy, 20.0f);
    EXPECT_TRUE(banner().isEmpty()) << banner().toStdString();
    QTest::keyClick(pane, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(banner(), info); // a move changes none of its numbers

    // The middle of the lower side (handle 4), dragged down: the cell grows
    // in height and the banner reads it at each step.
    const QPoint lowerSide = centre + QPoint(30, 20 + 100);
    // The grid's centre now stands at (30, 20) and half its height is 100, which puts the middle
    // of the lower side at (30, 120) from the plot's centre.
    QTest::mousePress(pane, Qt::LeftButton, {}, lowerSide);
    EXPECT_TRUE(banner().isEmpty());
    Move(lowerSide + QPoint(0, 10), {});
    // The upper side stays where it is, so the height grows by the drag itself: 210 / 4 = 52.5
    // pixels a cell, and 220 / 4 = 55 after the next move.
    EXPECT_TRUE(banner().startsWith(QStringLiteral("Grid unit: 50.0 x 52.5 pixels"))) << banner().toStdString();
    Move(lowerSide + QPoint(0, 20), {});
    EXPECT_TRUE(banner().startsWith(QStringLiteral("Grid unit: 50.0 x 55.0 pixels"))) << banner().toStdString();
    QTest::mouseRelease(pane, Qt::LeftButton, {}, lowerSide + QPoint(0, 20));
    EXPECT_FLOAT_EQ(grid->lengthY, 220.0f);
    // The cell's banner, now the grid's own, follows its keys.
    QTest::keyClick(pane, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    // The height of 220 is unchanged and is now shared by five cells instead of four: 220 / 5 =
    // 44.
    EXPECT_TRUE(banner().startsWith(QStringLiteral("Grid unit: 50.0 x 44.0 pixels"))) << banner().toStdString();
}

TEST_F(ImagingInteractionTest, SelectingAllTakesWhatIsDrawn)
{
    OpenZoneAxis("Silicon.qvdf");
    int drawn = 0;
    for (const auto& r : crystal->reflexions) drawn += r.visible ? 1 : 0;
    ASSERT_GT(drawn, 0);
    // Without undrawn reflexions the test could not tell selecting the drawn ones from selecting
    // the whole list.
    ASSERT_LT(drawn, crystal->ReflexionCount()); // the other layers are not drawn
    EXPECT_EQ(pane->SelectAllVisibleReflexions(), drawn);
    // The comparison works both ways: what is drawn must be selected, and what is not drawn must
    // be left out.
    for (const auto& r : crystal->reflexions) EXPECT_EQ(r.selected, r.visible);
}
