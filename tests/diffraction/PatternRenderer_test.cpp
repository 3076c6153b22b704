// The pattern painters on offscreen images: spot positions against positions
// worked out here from the cell, the orientation and each mode's geometry;
// the marks, ramps, profile opacity, shade and the measurement overlay.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "QtTestApp.h"
#include "SampleCrystal.h"
#include "crystallography/Recompute.h"
#include "crystallography/ReflexionOrder.h"
#include "diffraction/MeasurementOverlay.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/SpotCompositor.h"
#include "graphics/DrawingValues.h"

using namespace Pattern;
using QVTypes::DiffractionMode;

namespace {

constexpr double kPiD = 3.14159265358979323846;

// A cubic crystal built by hand: cell edge a, orientation the identity, so the
// view-frame vector of (h k l) is (h, k, l) / a.
struct CubicFixture {
    CCrystal crystal;
    CPlotSettings plot{true};
    Scene scene;
    QImage image{200, 200, QImage::Format_ARGB32_Premultiplied};
    CQVRect rect;
    float a = 4.0f;

    CubicFixture()
    {
        crystal.status = 0;
        crystal.viewDirection = {0, 0, 1};
        plot.scale = 80.0f; // 20 pixels between neighbours
        plot.spotColor = CColor(0xFF000000u);
        plot.showDMin = false;
        plot.showHKL = false;
        plot.plotOffset = CQVPoint(0, 0);
        scene.plot = &plot;
        scene.crystal = &crystal;
        scene.background = CColor(0xFFFFFFFFu);
        rect.SetF(0, 0, 200, 200);
        image.fill(Qt::white);
    }
    CCrystal::ReflexionRec& Add(int h, int k, int l, float intensity, int status = 2)
    {
        CCrystal::ReflexionRec r;
        r.h = h;
        r.k = k;
        r.l = l;
        r.status = (h == 0 && k == 0 && l == 0) ? 1 : status;
        r.gx = h / a;
        r.gy = k / a;
        r.gz = l / a;
        r.dStar = std::sqrt(float(h * h + k * k + l * l)) / a;
        r.intensity = intensity;
        crystal.reflexions.push_back(r);
        crystal.maxIntensity = std::max(crystal.maxIntensity, intensity);
        return crystal.reflexions.back();
    }
    void Grid(int n, int lmin, int lmax)
    {
        for (int h = -n; h <= n; ++h)
            for (int k = -n; k <= n; ++k)
                for (int l = lmin; l <= lmax; ++l) Add(h, k, l, 100.0f);
    }
    void Draw()
    {
        QPainter p(&image);
        DrawPattern(&p, rect, scene, true);
    }
    // Screen position of (h k l) in the monochromatic modes, by hand.
    QPointF Expected(int h, int k) const
    {
        return {100.0 + h / double(a) * plot.scale, 100.0 - k / double(a) * plot.scale};
    }
    int Grey(double x, double y) const { return qGray(image.pixel(int(std::floor(x)), int(std::floor(y)))); }
    // Darkest grey within one pixel of a point.
    int DarkestNear(double x, double y) const
    {
        int best = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
                if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
                    best = std::min(best, qGray(image.pixel(px, py)));
            }
        return best;
    }
};

} // namespace

TEST(PatternRenderer, ReciprocalLatticeSpotsSitOnTheLatticeAndNowhereElse)
{
    CubicFixture f;
    f.Grid(3, -1, 1);
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.plot.spotWidth = 0.1f; // r0 = 4 pixels
    f.Draw();
    for (int h = -3; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k) {
            if (h == 0 && k == 0) continue;
            const QPointF e = f.Expected(h, k);
            EXPECT_LT(f.DarkestNear(e.x(), e.y()), 60) << h << " " << k;
            // Half way to the next spot is empty.
            EXPECT_GT(f.Grey(e.x() + 10, e.y()), 240) << h << " " << k;
        }
    // Only layer 0 is marked visible, and every one of its reflexions is.
    for (const auto& r : f.crystal.reflexions) EXPECT_EQ(r.visible, r.l == 0) << r.h << r.k << r.l;
    // (-3 -3 0) comes after (-3 -3 -1).
    const CQVPoint p = GetScreenPoint(f.crystal.reflexions[1]);
    ASSERT_EQ(f.crystal.reflexions[1].l, 0);
    EXPECT_NEAR(p.fx, f.Expected(-3, -3).x(), 1e-3);
    EXPECT_NEAR(p.fy, f.Expected(-3, -3).y(), 1e-3);
}

TEST(PatternRenderer, ReciprocalLatticeSpotRadiusIsClampedToFivePixels)
{
    CubicFixture f;
    f.Add(1, 0, 0, 100);
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.plot.spotWidth = 1.0f; // r0 = 40, drawn as 5
    f.Draw();
    const QPointF e = f.Expected(1, 0);
    EXPECT_LT(f.Grey(e.x() + 3.5, e.y()), 100);
    EXPECT_GT(f.Grey(e.x() + 6.5, e.y()), 240);
}

TEST(PatternRenderer, AbsencesAreDrawnOnlyWhenAskedWithTheirMark)
{
    struct Case {
        int status;
        bool lattice, group;
        bool drawn;
    };
    const Case cases[] = {{3, false, false, false},
                          {3, true, false, true},
                          {4, false, false, false},
                          {4, false, true, true},
                          {4, true, false, false}};
    for (const Case& c : cases) {
        CubicFixture f;
        f.Add(1, 1, 0, 10, c.status);
        f.Add(2, 0, 0, 100);
        f.plot.mode = DiffractionMode::ReciprocalLattice;
        f.plot.spotWidth = 0.1f; // mark radius 4
        f.plot.showLatticeAbsences = c.lattice;
        f.plot.showSpacegroupAbsences = c.group;
        f.Draw();
        const QPointF e = f.Expected(1, 1);
        const int corner = f.DarkestNear(e.x() + 3.5, e.y() + 3.5);
        const int edgeMiddle = f.DarkestNear(e.x() + 3.5, e.y());
        if (!c.drawn) {
            EXPECT_GT(std::min(corner, edgeMiddle), 240) << c.status;
        } else if (c.status == 3) {
            // A cross: ink on the diagonal, none in the middle of an edge.
            EXPECT_LT(corner, 200);
            EXPECT_GT(f.Grey(e.x() + 3.5, e.y()), 240);
        } else {
            // A square: ink along its edges, none in its middle.
            EXPECT_LT(edgeMiddle, 200);
            EXPECT_GT(f.Grey(e.x() + 1.5, e.y() + 0.5), 240);
        }
    }
}

TEST(PatternRenderer, LayerMembershipFollowsTheZoneAxisIndices)
{
    struct Case {
        Vector3 view;
        int h, k, l, layer;
    };
    const Case cases[] = {
        {{1, 1, 1}, 1, 0, 0, 1}, {{1, 1, 1}, 1, 1, 1, 3},  {{1, 1, 1}, 1, -1, 0, 0},   {{2, 2, 2}, 1, 0, 0, 1},
        {{1, 1, 0}, 1, 0, 0, 1}, {{1, 1, 0}, 1, 1, 0, 2},  {{1, 1, 0}, 0, 0, 1, 0},    {{1, 0, 1}, 1, 0, 1, 2},
        {{1, 0, 1}, 0, 1, 0, 0}, {{1, 0, 1}, -1, 0, 2, 1}, {{0.5f, 0, 1}, 1, 0, 0, 1}, {{0, 0, 1}, 3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        int u, v, w;
        GetIntegralZoneAxis(c.view, u, v, w);
        CCrystal::ReflexionRec r;
        r.h = c.h;
        r.k = c.k;
        r.l = c.l;
        for (int layer = 0; layer <= 3; ++layer)
            EXPECT_EQ(OnLayer(r, u, v, w, layer), layer == c.layer)
                << c.view[0] << c.view[1] << c.view[2] << " " << c.h << c.k << c.l << " layer " << layer;
    }
}

TEST(PatternRenderer, CubicBodyDiagonalLayerOneShowsTheFirstLaueZone)
{
    CubicFixture f;
    f.Grid(2, -2, 2);
    f.crystal.viewDirection = {1, 1, 1};
    f.crystal.layer = 1;
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.Draw();
    for (const auto& r : f.crystal.reflexions) EXPECT_EQ(r.visible, r.h + r.k + r.l == 1) << r.h << r.k << r.l;
}

TEST(PatternRenderer, WeightedSpotAreaFollowsIntensity)
{
    CubicFixture f;
    f.a = 2.0f; // 40 pixels apart
    f.Add(1, 0, 0, 100);
    f.Add(-1, 0, 0, 25);
    f.Add(0, 1, 0, 1e-6f);
    f.plot.mode = DiffractionMode::WeightedReciprocalLattice;
    f.plot.spotWidth = 0.05f; // r0 = 2
    f.plot.saturation = 64;   // Rmax = 16
    f.Draw();
    const QPointF strong = f.Expected(1, 0), quarter = f.Expected(-1, 0), weak = f.Expected(0, 1);
    EXPECT_LT(f.Grey(strong.x() + 15, strong.y()), 100);
    EXPECT_GT(f.Grey(strong.x() + 17, strong.y()), 240);
    EXPECT_LT(f.Grey(quarter.x() + 7, quarter.y()), 100);
    EXPECT_GT(f.Grey(quarter.x() + 9, quarter.y()), 240);
    // However weak, half a pixel of radius remains.
    EXPECT_LT(f.DarkestNear(weak.x(), weak.y()), 240);
    EXPECT_GT(f.Grey(weak.x() + 2.5, weak.y()), 240);
}

TEST(PatternRenderer, IntensityAndPhaseRamps)
{
    CPlotSettings plot(true);
    CCrystal::ReflexionRec r;
    r.status = 2;
    struct Case {
        QVTypes::ReflexionColorType type;
        int status;
        float intensity, re, im;
        QRgb expected;
    };
    const Case cases[] = {
        {QVTypes::ReflexionColorType::Intensity, 2, 100, 0, 0, qRgb(255, 0, 0)},
        {QVTypes::ReflexionColorType::Intensity, 2, 0, 0, 0, qRgb(0, 0, 255)},
        // (1/2)^2.2 of the maximum sits half way up the ramp: green.
        {QVTypes::ReflexionColorType::Intensity, 2, 100 * std::pow(0.5f, 2.2f), 0, 0, qRgb(0, 255, 0)},
        {QVTypes::ReflexionColorType::Intensity, 3, 100, 0, 0, qRgb(0, 0, 255)},
        {QVTypes::ReflexionColorType::Intensity, 1, 100, 0, 0, qRgb(255, 0, 0)},
        {QVTypes::ReflexionColorType::PhaseAngle, 2, 50, -1, 0, qRgb(0, 255, 255)},
        {QVTypes::ReflexionColorType::PhaseAngle, 2, 50, 0, 1, qRgb(128, 255, 0)},
        {QVTypes::ReflexionColorType::PhaseAngle, 4, 50, -1, 0, qRgb(255, 0, 0)},
        // Wavelength colouring outside the Laue modes is plain red.
        {QVTypes::ReflexionColorType::Wavelength, 2, 50, 0, 0, qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        plot.reflexionColor = c.type;
        plot.mode = DiffractionMode::ReciprocalLattice;
        r.status = c.status;
        r.intensity = c.intensity;
        r.fReal = c.re;
        r.fImag = c.im;
        const CColor got = GetReflexionColor(r, plot, 100.0f);
        EXPECT_NEAR(got.GetR(), qRed(c.expected), 2) << int(c.type) << " " << c.status;
        EXPECT_NEAR(got.GetG(), qGreen(c.expected), 2) << int(c.type) << " " << c.status;
        EXPECT_NEAR(got.GetB(), qBlue(c.expected), 2) << int(c.type) << " " << c.status;
    }
}

TEST(PatternRenderer, ProfileSpotOpacityFollowsTheProfile)
{
    const float w = 5.0f;
    for (auto type : {QVTypes::PeakProfileType::Gaussian, QVTypes::PeakProfileType::Lorentzian,
                      QVTypes::PeakProfileType::PseudoVoigt}) {
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        const float amplitude = 12.0f;
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            DrawProfileSpot(&p, 60.0f, 60.0f, w, amplitude, CColor(0xFF000000u), CColor(0xFFFFFFFFu), type);
        }
        for (int n = 1; n <= int(4 * w); ++n) {
            // The profile by hand at distance n: the opacity of the ring just inside radius n.
            const double t = n / double(w);
            const double gauss = amplitude * std::sqrt(std::log(2.0) / kPiD) * std::exp(-std::log(2.0) * t * t) / w;
            const double lorentz = amplitude / (kPiD * w * (1 + t * t));
            double v = type == QVTypes::PeakProfileType::Gaussian     ? gauss
                       : type == QVTypes::PeakProfileType::Lorentzian ? lorentz
                                                                      : 0.75 * gauss + 0.25 * lorentz;
            v = std::min(v, 1.0);
            const double alpha = 1.0 - qGray(image.pixel(60 + n - 1, 60)) / 255.0;
            EXPECT_NEAR(alpha, v, 2.0 / 255 + 1e-9) << int(type) << " at " << n;
        }
    }
}

TEST(PatternRenderer, ProfileSpotTooFaintOrTooSmallDrawsNothing)
{
    for (auto [radius, intensity] : {std::pair{5.0f, 0.009f}, std::pair{0.24f, 50.0f}}) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            DrawProfileSpot(&p, 20, 20, radius, intensity, CColor(0xFF000000u), CColor(0xFFFFFFFFu),
                            QVTypes::PeakProfileType::Gaussian);
        }
        QImage white(40, 40, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        EXPECT_EQ(image, white) << radius << " " << intensity;
    }
}

namespace {

// A background of random premultiplied pixels, some translucent, so that a
// blend off by one anywhere shows.
QImage NoiseImage(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = int(rng() % 4 == 0 ? rng() % 256 : 255);
            line[x] = qRgba(int(rng() % 256) * a / 255, int(rng() % 256) * a / 255, int(rng() % 256) * a / 255, a);
        }
    }
    return image;
}

} // namespace

// Whether a spot changes the background is worked out per colour: a spot
// of the background's own colour draws nothing, and the same spot in
// another colour after it is drawn.
TEST(PatternRenderer, ProfileSpotAfterOneOfTheBackgroundsColourIsDrawn)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QImage white = image.copy();
    {
        QPainter p(&image);
        DrawProfileSpot(&p, 20, 20, 3, 2, CColor(0xFFFFFFFFu), CColor(0xFFFFFFFFu), QVTypes::PeakProfileType::Gaussian);
    }
    EXPECT_EQ(image, white);
    {
        QPainter p(&image);
        DrawProfileSpot(&p, 20, 20, 3, 2, CColor(0xFF000000u), CColor(0xFFFFFFFFu), QVTypes::PeakProfileType::Gaussian);
    }
    EXPECT_LT(qGray(image.pixel(20, 20)), 200);
    EXPECT_LT(qGray(image.pixel(26, 20)), 255); // the tail too
}

// Spots laid straight into the image against the painter's own drawing of
// them: random scenes of overlapping spots, crossing the plot's clip and the
// image's edges, opaque and translucent, with absences, the origin and labels
// drawn by the painter between them; the same pixels to the bit, laid on
// vectors of 16, 8 and 1 pixels (the spot radii give profile palettes of
// up to 16, up to 32 and more rings).
TEST(PatternRenderer, SpotsLaidDirectlyAreThePaintersPixels)
{
    using Profile = QVTypes::PeakProfileType;
    struct Case {
        const char* name;
        DiffractionMode mode;
        Profile profile;
        std::uint32_t colour;
        QRectF plot;
        QPoint shift; // the painter's translation
        bool labels;
    };
    const QRectF inside(12, 9, 170, 176), beyond(-30, -20, 270, 250);
    const Case cases[] = {
        {"weighted", DiffractionMode::WeightedReciprocalLattice, Profile::Gaussian, 0xFF2050A0u, inside, {}, false},
        {"weighted, translucent", DiffractionMode::WeightedReciprocalLattice, Profile::Gaussian, 0x80C03010u, inside, {}, false},
        {"weighted, past the edges, moved",
         DiffractionMode::WeightedReciprocalLattice,
         Profile::Gaussian,
         0xFF000000u,
         beyond,
         {7, -5},
         true},
        {"Gaussian", DiffractionMode::Precession, Profile::Gaussian, 0xFF102030u, inside, {}, false},
        {"Lorentzian", DiffractionMode::Precession, Profile::Lorentzian, 0xFFA0FF40u, inside, {3, 4}, true},
        {"pseudo-Voigt", DiffractionMode::Precession, Profile::PseudoVoigt, 0xFF000000u, beyond, {}, false},
        {"pseudo-Voigt, translucent", DiffractionMode::Precession, Profile::PseudoVoigt, 0x60FF0000u, beyond, {-6, 2}, false},
    };
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const int lanes = seed == 2 ? 8 : seed == 3 ? 1 : 16;
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            CubicFixture f;
            f.plot.mode = c.mode;
            f.plot.peakProfile = c.profile;
            f.plot.spotColor = CColor(c.colour);
            f.plot.radiation = QVTypes::RadiationType::XRays;
            f.plot.lambdaXRay = 0.01f;
            f.plot.spotWidth = seed == 3 ? 0.2f : seed == 4 ? 0.05f : 0.1f; // r0 4, 8 or 2 pixels
            f.plot.saturation = 16.0f;                                      // weighted radii up to 4 r0
            f.plot.showLatticeAbsences = true;
            f.plot.showHKL = c.labels;
            f.plot.intyLabelThreshold = 0.9f;
            f.rect.SetF(float(c.plot.x()), float(c.plot.y()), float(c.plot.width()), float(c.plot.height()));
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> where(-1.5f, 1.5f), inty(0.0f, 100.0f);
            for (int n = 0; n < 600; ++n) {
                CCrystal::ReflexionRec& r = f.Add(n % 40 - 20, n / 40 + 1, 0, inty(rng), n % 50 == 7 ? 3 : 2);
                r.gx = where(rng);
                r.gy = where(rng);
                r.dStar = std::hypot(r.gx, r.gy);
            }
            f.Add(0, 0, 0, 100);
            const QImage background = NoiseImage(200, 200, seed);
            auto draw = [&](bool direct) {
                SpotCompositor::SetDirectAllowed(direct);
                SpotCompositor::SetWidestVectors(lanes);
                QImage image = background.copy();
                {
                    QPainter p(&image);
                    p.translate(c.shift);
                    DrawPattern(&p, f.rect, f.scene, true);
                    // The same painter as the pattern's takes the direct road.
                    p.setClipRect(QRect(f.rect.x, f.rect.y, f.rect.width, f.rect.height), Qt::IntersectClip);
                    p.setRenderHint(QPainter::Antialiasing);
                    EXPECT_EQ(SpotCompositor(&p).Direct(), direct);
                }
                SpotCompositor::SetDirectAllowed(true);
                SpotCompositor::SetWidestVectors(16);
                return image;
            };
            // A label's first drawing fills the painter's glyph cache, and
            // comes out a little different from the drawings after it.
            if (c.labels) draw(false);
            const QImage painted = draw(false), laid = draw(true);
            EXPECT_NE(painted, background);
            if (painted != laid) {
                int differ = 0, firstX = -1, firstY = -1;
                for (int y = 0; y < painted.height(); ++y)
                    for (int x = 0; x < painted.width(); ++x)
                        if (painted.pixel(x, y) != laid.pixel(x, y) && differ++ == 0) {
                            firstX = x;
                            firstY = y;
                        }
                ADD_FAILURE() << differ << " pixels differ, the first at " << firstX << ", " << firstY;
            }
        }
}

// The direct road only where it gives the painter's pixels.
TEST(PatternRenderer, SpotsAreLaidDirectlyOnlyOnAPlainRasterImage)
{
    struct Case {
        const char* name;
        bool direct;
        void (*set)(QPainter&);
    };
    const Case cases[] = {
        {"plain", true, [](QPainter&) {}},
        {"moved by whole pixels, clipped to a rectangle", true,
         [](QPainter& p) {
             p.translate(-3, 5);
             p.setClipRect(QRect(4, 4, 30, 20));
         }},
        {"moved by part of a pixel", false, [](QPainter& p) { p.translate(0.5, 0); }},
        {"scaled", false, [](QPainter& p) { p.scale(2, 2); }},
        {"half opaque", false, [](QPainter& p) { p.setOpacity(0.5); }},
        {"another composition", false, [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"clipped to two rectangles", false,
         [](QPainter& p) { p.setClipRegion(QRegion(0, 0, 10, 10) + QRegion(20, 20, 10, 10)); }},
    };
    for (const Case& c : cases) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        c.set(p);
        EXPECT_EQ(SpotCompositor(&p).Direct(), c.direct) << c.name;
    }
    // Other pixel formats, other devices.
    QImage rgb(64, 64, QImage::Format_RGB32);
    QPainter onRgb(&rgb);
    EXPECT_FALSE(SpotCompositor(&onRgb).Direct());
    QImage ratio(64, 64, QImage::Format_ARGB32_Premultiplied);
    ratio.setDevicePixelRatio(2);
    QPainter onRatio(&ratio);
    EXPECT_FALSE(SpotCompositor(&onRatio).Direct());
    QPixmap pixmap(64, 64);
    QPainter onPixmap(&pixmap);
    EXPECT_FALSE(SpotCompositor(&onPixmap).Direct());
}

TEST(PatternRenderer, DSpacingShadeOutsideTheLimitCircle)
{
    CubicFixture f;
    f.plot.mode = DiffractionMode(0); // no spots, shade only
    f.plot.showDMin = true;
    f.plot.dMin = 2.0f; // radius 40 pixels
    f.Add(1, 0, 0, 10);
    f.Draw();
    EXPECT_GT(f.Grey(100 + 37, 100), 250);
    EXPECT_NEAR(f.Grey(100 + 44, 100), 191, 4);
    EXPECT_NEAR(f.Grey(5, 5), 191, 4);
    // A circle past the half diagonal hides nothing.
    CubicFixture g;
    g.plot.showDMin = true;
    g.plot.dMin = 0.5f; // radius 160 > 141
    g.Draw();
    EXPECT_GT(g.Grey(2, 2), 250);
}

namespace {
// The height of the Ewald sphere (radius 1/λ, through the origin) above the
// zero layer at in-plane length g.
double SphereHeight(double g, double lambda) { return 1 / lambda - std::sqrt(1 / (lambda * lambda) - g * g); }
} // namespace

TEST(PatternRenderer, TEMExcitationErrorIsTheDistanceFromTheSphereOrItsConvergenceBand)
{
    const double lambda = 0.037;
    const double h33 = SphereHeight(3.3, lambda), h05 = SphereHeight(0.5, lambda);
    const double band33 = std::tan(1.0 * kPiD / 180) * 3.3, band05 = std::tan(1.0 * kPiD / 180) * 0.5;
    struct Case {
        const char* what;
        double gx, gy, gz, convergence, expected;
    };
    const Case cases[] = {
        {"zero layer, parallel beam", 3.3, 0, 0, 0, h33},
        {"just above the sphere", 0, 3.3, h33 + 4e-4, 0, 4e-4},
        {"just below the sphere", 2, 1, SphereHeight(std::sqrt(5.0), lambda) - 2e-3, 0, 2e-3},
        {"on the sphere", -2.4, 1.1, SphereHeight(std::hypot(2.4, 1.1), lambda), 0, 0},
        {"zero layer below the band", 3.3, 0, 0, 1, h33 - band33},
        {"upper layer on the sphere, convergent", 3.3, 0, h33, 1, 0},
        {"upper layer inside the band", 0, -3.3, h33 + 0.9 * band33, 1, 0},
        {"upper layer above the band", 3.3, 0, h33 + 2 * band33, 1, band33},
        {"zero layer inside the band", 0.5, 0, 0, 1, 0},
        {"below the zero layer, inside the band", 0.5, 0, h05 - 0.9 * band05, 1, 0},
        {"below the band", 0.5, 0, h05 - 3 * band05, 1, 2 * band05},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TEMExcitationError(c.gx, c.gy, c.gz, lambda, c.convergence), c.expected, 1e-9) << c.what;
    // Beyond 1/λ in the plane the sphere never comes: never excited.
    EXPECT_TRUE(std::isinf(TEMExcitationError(30, 0, 0, lambda, 0)));
    EXPECT_TRUE(std::isinf(TEMExcitationError(30, 0, 0, lambda, 5)));
    // The small-angle height (1 - cos λg) / λ lies 3.2e-4 1/Å below the sphere at g = 3.3 and 200 kV.
    const double lambda200 = 0.025079, approx = (1 - std::cos(lambda200 * 3.3)) / lambda200;
    EXPECT_NEAR(TEMExcitationError(3.3, 0, approx, lambda200, 0), 3.2e-4, 0.1e-4);
}

TEST(PatternRenderer, TEMShowsReflexionsNearTheEwaldSphere)
{
    CubicFixture f;
    f.plot.mode = DiffractionMode::TEM;
    f.plot.spotWidth = 0.1f;
    f.plot.crystalThickness = 100.0f; // cut-off 0.01 1/Å
    f.plot.electronConvergence = 0.0f;
    const double height = SphereHeight(0.5, f.plot.lambdaElectron);
    auto& near = f.Add(2, 0, 0, 100);
    near.gz = float(height + 0.005);
    auto& far = f.Add(0, 2, 0, 100);
    far.gz = float(height + 0.02);
    f.Add(0, 0, 0, 100);
    f.Draw();
    EXPECT_TRUE(f.crystal.reflexions[0].visible);
    EXPECT_FALSE(f.crystal.reflexions[1].visible);
    EXPECT_TRUE(f.crystal.reflexions[2].visible);
    const QPointF e = f.Expected(2, 0), hidden = f.Expected(0, 2);
    EXPECT_LT(f.DarkestNear(e.x(), e.y()), 128);
    EXPECT_GT(f.DarkestNear(hidden.x(), hidden.y()), 250);
    // The shape factor (sin x / x)^2 with x = pi s t, s = 0.005.
    const double x = kPiD * 0.005 * 100;
    const double shape = std::pow(std::sin(x) / x, 2);
    EXPECT_NEAR(f.crystal.reflexions[0].displayedIntensity, f.plot.saturation * std::pow(shape, 1 / f.plot.gamma), 0.01);
}

// Reflexions placed a hair inside and outside every edge of the shown band
// (the sphere and its convergence band, widened by the cut-off, above and
// below), at several convergences and thicknesses: each is shown exactly when
// its excitation error is within the cut-off. Without a wavelength the sphere
// is the zero layer itself, where the painter's quick bounds on its height
// are exact, so those edges are met with nothing to spare.
TEST(PatternRenderer, TEMShowsExactlyWhatIsWithinTheCutoff)
{
    const struct {
        float convergence, thickness;
        bool flat; // no wavelength
    } cases[] = {{0.0f, 100.0f, false}, {0.0f, 1000.0f, false}, {0.5f, 100.0f, false}, {2.0f, 1000.0f, false},
                 {5.0f, 20.0f, false},  {0.0f, 100.0f, true},   {2.0f, 1000.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.convergence << "° " << c.thickness << " Å" << (c.flat ? ", flat" : ""));
        CubicFixture f;
        f.plot.mode = DiffractionMode::TEM;
        f.plot.spotWidth = 0.1f;
        f.plot.electronConvergence = c.convergence;
        f.plot.crystalThickness = c.thickness;
        if (c.flat) f.plot.lambdaElectron = 0.0f;
        const double lambda = f.plot.lambdaElectron, cutoff = 1.0 / c.thickness;
        const double tanC = std::tan(c.convergence * kPiD / 180);
        for (int h = -6; h <= 6; ++h)
            for (int k = 0; k <= 6; ++k) {
                const double g = std::hypot(h, k) / f.a;
                const double height = c.flat ? 0.0 : SphereHeight(g, lambda), band = tanC * g;
                for (const double edge : {height + band + cutoff, height - band - cutoff})
                    for (const double step : {-3e-7, -1e-7, -2e-8, 0.0, 2e-8, 1e-7, 3e-7}) {
                        CCrystal::ReflexionRec& r = f.Add(h, k, 1, 100);
                        r.gz = float(edge + step * (1.0 + std::fabs(edge)));
                    }
            }
        f.Draw();
        int shown = 0, hidden = 0;
        for (const CCrystal::ReflexionRec& r : f.crystal.reflexions) {
            const double s = TEMExcitationError(r.gx, r.gy, r.gz, lambda, c.convergence);
            const bool within = std::isfinite(s) && !(s > cutoff);
            EXPECT_EQ(r.visible, within) << r.h << " " << r.k << " gz " << r.gz << " s " << s;
            (within ? shown : hidden) += 1;
        }
        EXPECT_GT(shown, 100);
        EXPECT_GT(hidden, 100);
    }
}

namespace {

// A bundled sample's TEM pattern at a zone axis, computed by the engine, drawn
// at a chosen convergence and thickness.
struct SampleTEM {
    CCrystal crystal;
    CPlotSettings plot{true};
    Scene scene;
    QImage image{400, 400, QImage::Format_ARGB32_Premultiplied};
    CQVRect rect;
    std::array<int, 3> zone;

    SampleTEM(const char* file, std::array<int, 3> uvw, float lambda, float dMin) : zone(uvw)
    {
        LoadSampleElements();
        crystal = ReadSample(file);
        crystal.viewDirection = {float(uvw[0]), float(uvw[1]), float(uvw[2])};
        crystal.UpdateOrientation(true);
        DiffractionSettings ds;
        ds.mode = kModeTEM;
        ds.radiation = kRadiationElectrons;
        ds.lambdaElectron = lambda;
        ds.dMin = dMin;
        ds.restrictNumRefs = false;
        EXPECT_TRUE(UpdateDiffraction(&crystal, &ds));
        plot.mode = DiffractionMode::TEM;
        plot.radiation = QVTypes::RadiationType::Electrons;
        plot.lambdaElectron = lambda;
        plot.dMin = dMin;
        plot.scale = 50.0f;
        plot.plotOffset = CQVPoint(0, 0);
        scene.plot = &plot;
        scene.crystal = &crystal;
        rect.SetF(0, 0, 400, 400);
    }
    std::vector<bool> Shown(float convergence, float thickness)
    {
        plot.electronConvergence = convergence;
        plot.crystalThickness = thickness;
        image.fill(Qt::white);
        QPainter p(&image);
        DrawPattern(&p, rect, scene, true);
        std::vector<bool> shown;
        for (const auto& r : crystal.reflexions) shown.push_back(r.visible);
        return shown;
    }
    int Layer(const CCrystal::ReflexionRec& r) const { return r.h * zone[0] + r.k * zone[1] + r.l * zone[2]; }
    const CCrystal::ReflexionRec* Find(int h, int k, int l) const
    {
        for (const auto& r : crystal.reflexions)
            if (r.h == h && r.k == k && r.l == l) return &r;
        return nullptr;
    }
};

// The excitation error of (h k l) at the zone axis [u v w] with a parallel
// beam, from the cell alone: g² = h G* h, the height above the zero layer is
// -(hu + kv + lw) / |[uvw]| (the view looks along [uvw], z towards the viewer).
double ExactExcitationError(const CCrystal& c, std::array<int, 3> hkl, std::array<int, 3> uvw, double lambda)
{
    const double rad = kPiD / 180;
    const double ca = std::cos(c.alpha * rad), cb = std::cos(c.beta * rad), cg = std::cos(c.gamma * rad);
    const double G[3][3] = {{double(c.a) * c.a, c.a * c.b * cg, c.a * c.c * cb},
                            {c.a * c.b * cg, double(c.b) * c.b, c.b * c.c * ca},
                            {c.a * c.c * cb, c.b * c.c * ca, double(c.c) * c.c}};
    // G* = G^-1 by cofactors.
    const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                       G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                       G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
    double g2 = 0, r2 = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const double inverse = (G[j1][i1] * G[j2][i2] - G[j1][i2] * G[j2][i1]) / det;
            g2 += hkl[i] * inverse * hkl[j];
            r2 += uvw[i] * G[i][j] * uvw[j];
        }
    const double gz = -(hkl[0] * uvw[0] + hkl[1] * uvw[1] + hkl[2] * uvw[2]) / std::sqrt(r2);
    return std::fabs(gz - SphereHeight(std::sqrt(g2 - gz * gz), lambda));
}

} // namespace

TEST(PatternRendererSamples, TEMConvergenceOnlyWidensWhatIsShown)
{
    struct Case {
        const char* file;
        std::array<int, 3> zone;
        float dMin, thickness;
        int upperAtZero; // upper-Laue-zone spots with a parallel beam, at least
    };
    // Silicon's first Laue zone ring at 0.037 Å; kyanite at the factory settings.
    const Case cases[] = {{"Silicon.qvdf", {0, 0, 1}, 0.3f, 100.0f, 30}, {"Kyanite.qvdf", {1, 2, 3}, 0.5f, 100.0f, 40}};
    const float angles[] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f, 2.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SampleTEM t(c.file, c.zone, 0.037f, c.dMin);
        std::vector<bool> before;
        int upperBefore = 0;
        for (float angle : angles) {
            const std::vector<bool> shown = t.Shown(angle, c.thickness);
            int upper = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (shown[i] && t.Layer(t.crystal.reflexions[i]) != 0) ++upper;
                if (!before.empty() && before[i]) {
                    EXPECT_TRUE(shown[i])
                        << angle << "° hides what a smaller angle showed: " << t.crystal.reflexions[i].h << " "
                        << t.crystal.reflexions[i].k << " " << t.crystal.reflexions[i].l;
                }
            }
            if (angle == 0.0f) {
                EXPECT_GE(upper, c.upperAtZero);
            }
            EXPECT_GE(upper, upperBefore) << angle;
            before = shown;
            upperBefore = upper;
        }
    }
}

// A convergence beyond the range the user may set (from an old store or a
// hand-edited session) draws as the largest in range, not an empty pattern;
// one below it or not a number as a parallel beam.
TEST(PatternRendererSamples, TEMConvergenceOutOfRangeStillDrawsThePattern)
{
    SampleTEM t("Kyanite.qvdf", {1, 2, 3}, 0.037f, 0.5f);
    const std::vector<bool> widest = t.Shown(CPlotSettings::kMaxConvergence, 100.0f);
    const std::vector<bool> parallel = t.Shown(0.0f, 100.0f);
    const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    ASSERT_GT(count(parallel), 40);
    ASSERT_GT(count(widest), count(parallel));
    const struct {
        float convergence;
        const std::vector<bool>& as;
    } cases[] = {{90.0f, widest}, {120.0f, widest}, {1e30f, widest}, {-3.0f, parallel}, {std::nanf(""), parallel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.convergence);
        EXPECT_EQ(t.Shown(c.convergence, 100.0f), c.as);
        EXPECT_LT(t.image.pixelColor(200, 200).lightness(), 128); // the origin, drawn
    }
}

TEST(PatternRendererSamples, TEMShowsWhatTheExactSphereGives)
{
    // Kyanite at [1 2 3], 0.037 Å, 1000 Å thick (cut-off 0.001 1/Å), parallel beam.
    SampleTEM t("Kyanite.qvdf", {1, 2, 3}, 0.037f, 0.3f);
    const std::vector<bool> shown = t.Shown(0.0f, 1000.0f);
    const CCrystal::ReflexionRec* outside = t.Find(18, -12, 1);
    const CCrystal::ReflexionRec* inside = t.Find(-12, 15, -7);
    ASSERT_TRUE(outside && inside);
    EXPECT_NEAR(ExactExcitationError(t.crystal, {18, -12, 1}, t.zone, 0.037), 0.001034, 1e-6);
    EXPECT_NEAR(ExactExcitationError(t.crystal, {-12, 15, -7}, t.zone, 0.037), 0.000746, 1e-6);
    EXPECT_FALSE(outside->visible);
    EXPECT_TRUE(inside->visible);
    // Every reflexion clear of the cut-off is shown exactly when the exact
    // sphere says so, and its excitation error is the exact one.
    int checked = 0;
    for (const CCrystal::ReflexionRec& r : t.crystal.reflexions) {
        if (r.status != 2) continue;
        const double exact = ExactExcitationError(t.crystal, {r.h, r.k, r.l}, t.zone, 0.037);
        if (t.Layer(r) != 0 && exact < 0.01) {
            EXPECT_NEAR(TEMExcitationError(r.gx, r.gy, r.gz, 0.037f, 0), exact, 2e-6) << r.h << " " << r.k << " " << r.l;
        }
        if (std::fabs(exact - 0.001) < 5e-6) continue;
        EXPECT_EQ(r.visible, exact < 0.001) << r.h << " " << r.k << " " << r.l << ": " << exact;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST(PatternRenderer, PrecessionStopsStrictlyInsideTheLimitingSphere)
{
    CubicFixture f;
    f.plot.mode = DiffractionMode::Precession;
    f.plot.radiation = QVTypes::RadiationType::XRays;
    f.plot.lambdaXRay = 1.0f; // reach 2 1/Å
    f.plot.scale = 40.0f;
    f.a = 1.0f;
    f.Add(1, 0, 0, 100);
    f.Add(2, 0, 0, 100); // d* = 2/λ exactly: sin 2θ = 0
    f.Add(0, 0, 0, 100);
    f.Draw();
    EXPECT_TRUE(f.crystal.reflexions[0].visible);
    EXPECT_FALSE(f.crystal.reflexions[1].visible);
    EXPECT_TRUE(std::isfinite(f.crystal.reflexions[0].displayedIntensity));
    const QPointF e = f.Expected(1, 0);
    EXPECT_LT(f.DarkestNear(e.x(), e.y()), 128);

    // An unknown radiation has no wavelength: nothing is shown.
    CubicFixture g;
    g.plot.mode = DiffractionMode::Precession;
    g.plot.radiation = QVTypes::RadiationType(7);
    g.Add(1, 0, 0, 100);
    g.Draw();
    EXPECT_FALSE(g.crystal.reflexions[0].visible);
}

namespace {
// The film position by an independent ray construction: incident beam along
// -z with wave vector s0 = (0, 0, -1/λ); Bragg's condition |s0 + g| = 1/λ
// gives λ = 2 gz / |g|²; the unit diffracted direction is λ (s0 + g).
struct Film {
    bool hit;
    double x, y;
};
Film FilmPosition(double gx, double gy, double gz, int mode)
{
    const double g2 = gx * gx + gy * gy + gz * gz;
    const double lambda = 2 * gz / g2;
    const double sx = lambda * gx, sy = lambda * gy, sz = lambda * gz - 1;
    if (mode == 7) return {true, 0.5 * std::atan2(sx, -sz), 0.5 * sy / std::hypot(sx, sz)};
    if (std::fabs(sz) < 1e-9) return {false, 0, 0};
    return {true, 0.5 * sx / std::fabs(sz), 0.5 * sy / std::fabs(sz)};
}
} // namespace

TEST(PatternRenderer, LaueFilmPositionsMatchTheDiffractedRay)
{
    const double gs[][3] = {{0.3, 0.1, 0.2},  {-0.2, 0.25, 0.15}, {0.1, -0.3, 0.05}, {0.05, 0.02, 0.6},
                            {-0.1, 0.1, 0.4}, {0.4, -0.2, 0.3},   {0.01, 0.0, 0.9}};
    for (const auto& g : gs) {
        const double theta = 90.0 - std::acos(g[2] / std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2])) * 180 / kPiD;
        for (int mode : {5, 6, 7}) {
            double x, y;
            const bool ok = ProjectLaueReflexion(g[0], g[1], g[2], mode == 7, x, y);
            const Film e = FilmPosition(g[0], g[1], g[2], mode);
            ASSERT_EQ(ok, e.hit);
            EXPECT_NEAR(x, e.x, 1e-9) << g[0] << " " << g[1] << " " << g[2] << " mode " << mode;
            EXPECT_NEAR(y, e.y, 1e-9) << g[0] << " " << g[1] << " " << g[2] << " mode " << mode;
            if (mode == 7 && theta > 45) {
                EXPECT_GE(std::fabs(x), 0.25 * kPiD - 1e-4);
            }
        }
    }
}

TEST(PatternRenderer, LaueModesDrawWhereTheRayMeetsTheFilm)
{
    struct Case {
        DiffractionMode mode;
        float gx, gy, gz;
        bool shown;
    };
    const Case cases[] = {
        {DiffractionMode::LaueFrontPlate, 0.3f, 0.1f, 0.085f, true}, // θ about 15°
        {DiffractionMode::LaueBackPlate, 0.3f, 0.1f, 0.085f, false}, // outside 45..90
        {DiffractionMode::LaueCylinder, 0.3f, 0.1f, 0.085f, true},
        {DiffractionMode::LaueBackPlate, 0.1f, 0.05f, 0.4f, true}, // θ about 73°
        {DiffractionMode::LaueCylinder, 0.1f, 0.05f, 0.4f, true},
        {DiffractionMode::LaueFrontPlate, 0.3f, 0.1f, -0.2f, false}, // gz <= 0
    };
    for (const Case& c : cases) {
        CubicFixture f;
        f.plot.mode = c.mode;
        f.plot.scale = 60.0f;
        f.plot.spotWidth = 0.1f; // r0 = 3
        f.plot.lambdaLaueMin = 0.1f;
        f.plot.lambdaLaueMax = 10.0f;
        auto& r = f.Add(1, 1, 1, 100);
        r.gx = c.gx;
        r.gy = c.gy;
        r.gz = c.gz;
        r.dStar = std::sqrt(c.gx * c.gx + c.gy * c.gy + c.gz * c.gz);
        f.Add(0, 0, 0, 100);
        f.Draw();
        EXPECT_EQ(f.crystal.reflexions[0].visible, c.shown) << int(c.mode);
        // The origin: never on the back plate.
        EXPECT_EQ(f.crystal.reflexions[1].visible, c.mode != DiffractionMode::LaueBackPlate);
        if (!c.shown) continue;
        const Film e = FilmPosition(c.gx, c.gy, c.gz, int(c.mode));
        const double sx = 100 + e.x * 60, sy = 100 - e.y * 60;
        EXPECT_LT(f.DarkestNear(sx, sy), 128) << int(c.mode);
        const CQVPoint p = GetScreenPoint(f.crystal.reflexions[0]);
        EXPECT_NEAR(p.fx, sx, 1.0);
        EXPECT_NEAR(p.fy, sy, 1.0);
    }
}

TEST(PatternRenderer, LaueFilmsShowABeamWhereItMeetsTheFilmInsideThePicture)
{
    // g at Bragg angle θ (degrees) in the x-z plane (or the y-z plane), |g| = 0.5.
    const auto at = [](double theta, bool vertical) {
        const double r = theta * kPiD / 180;
        const double across = 0.5 * std::cos(r);
        return std::array<double, 3>{vertical ? 0 : across, vertical ? across : 0, 0.5 * std::sin(r)};
    };
    // On a flat plate a beam at 2θ lands 0.5 tan 2θ from the centre: a scale
    // that puts it 99.9 or 100.1 pixels out, inside or just past the rim of the
    // 200-pixel picture.
    const double at20 = 0.5 * std::tan(40 * kPiD / 180);
    const auto F = DiffractionMode::LaueFrontPlate, B = DiffractionMode::LaueBackPlate, C = DiffractionMode::LaueCylinder;
    struct Case {
        const char* what;
        DiffractionMode mode;
        std::array<double, 3> g;
        double scale;
        bool shown;
    };
    const Case cases[] = {
        // θ = 45° exactly: the beam runs parallel to both plates; the cylinder takes it a quarter turn round.
        {"45° front", F, {0.25, 0, 0.25}, 60, false},
        {"45° back", B, {0.25, 0, 0.25}, 60, false},
        {"45° cylinder", C, {0.25, 0, 0.25}, 60, true},
        // Just either side of 45° a flat plate takes the beam far outside the picture...
        {"44.99° front", F, at(44.99, false), 60, false},
        {"45.01° back", B, at(45.01, false), 60, false},
        {"44.99° back", B, at(44.99, false), 60, false},
        // ...and shows it where the picture reaches that far.
        {"44.99° front, small scale", F, at(44.99, false), 0.06, true},
        {"45.01° back, small scale", B, at(45.01, true), 0.06, true},
        // Along the cylinder's axis (y) the beam meets no film; near it, far up the film.
        {"axis cylinder", C, {0, 0.25, 0.25}, 60, false},
        {"axis front", F, {0, 0.25, 0.25}, 60, false},
        {"near the axis", C, {0, 0.25, 0.2502}, 60, false},
        {"near the axis, small scale", C, {0, 0.25, 0.2502}, 0.1, true},
        // The rim of the picture, on the right and at the top.
        {"inside the right rim", F, at(20, false), 99.9 / at20, true},
        {"past the right rim", F, at(20, false), 100.1 / at20, false},
        {"inside the top rim", F, at(20, true), 99.9 / at20, true},
        {"past the top rim", F, at(20, true), 100.1 / at20, false},
        {"back plate inside the rim", B, at(70, false), 99.9 / (0.5 * std::fabs(std::tan(140 * kPiD / 180))), true},
        {"back plate past the rim", B, at(70, false), 100.1 / (0.5 * std::fabs(std::tan(140 * kPiD / 180))), false},
    };
    for (const Case& c : cases) {
        CubicFixture f;
        f.plot.mode = c.mode;
        f.plot.scale = float(c.scale);
        f.plot.spotWidth = 0.1f;
        f.plot.lambdaLaueMin = 0.1f;
        f.plot.lambdaLaueMax = 10.0f;
        auto& r = f.Add(1, 1, 1, 100);
        r.gx = float(c.g[0]);
        r.gy = float(c.g[1]);
        r.gz = float(c.g[2]);
        r.dStar = std::sqrt(r.gx * r.gx + r.gy * r.gy + r.gz * r.gz);
        f.Draw();
        EXPECT_EQ(f.crystal.reflexions[0].visible, c.shown) << c.what;
        if (!c.shown) continue;
        const Film e = FilmPosition(r.gx, r.gy, r.gz, int(c.mode));
        const CQVPoint p = GetScreenPoint(f.crystal.reflexions[0]);
        EXPECT_NEAR(p.fx, 100 + e.x * f.plot.scale, 1e-3) << c.what;
        EXPECT_NEAR(p.fy, 100 - e.y * f.plot.scale, 1e-3) << c.what;
    }
}

TEST(PatternRenderer, LaueBandOfOneWavelength)
{
    CubicFixture f;
    f.plot.mode = DiffractionMode::LaueCylinder;
    f.a = 3.0f;
    f.Grid(2, 1, 2);
    f.plot.scale = 20.0f; // the whole film in the picture
    // λ = 2 gz / |g|²: for (1 0 1) at a = 3 that is 3 Å.
    f.plot.lambdaLaueMin = f.plot.lambdaLaueMax = 3.0f;
    f.Draw();
    for (const auto& r : f.crystal.reflexions) {
        const double lambda = 2.0 * r.gz / (r.gx * r.gx + r.gy * r.gy + r.gz * r.gz);
        // (0 ±1 1) diffract along the cylinder's axis and meet no film.
        const bool alongTheAxis = r.h == 0 && std::abs(r.k) == r.l;
        EXPECT_EQ(r.visible, std::fabs(lambda - 3.0) < 1e-4 && !alongTheAxis) << r.h << r.k << r.l;
    }
}

TEST(PatternRenderer, ModesOutsideTheSevenDrawNoSpots)
{
    for (int mode : {0, 8}) {
        CubicFixture f;
        f.Add(1, 0, 0, 100);
        f.plot.mode = DiffractionMode(mode);
        f.Draw();
        const QPointF e = f.Expected(1, 0);
        EXPECT_GT(f.DarkestNear(e.x(), e.y()), 250);
    }
}

// Each mode the records know has its painter: a lattice of reflexions leaves
// spots in every one, so a mode added without its painter fails here.
TEST(PatternRenderer, EveryModeDrawsSpots)
{
    using Range = QVTypes::CodeRange<DiffractionMode>;
    for (int mode = int(Range::kFirst); mode <= int(Range::kLast); ++mode) {
        CubicFixture f;
        f.Grid(3, -3, 3);
        f.plot.mode = DiffractionMode(mode);
        f.Draw();
        int dark = 0;
        for (int y = 0; y < f.image.height(); ++y)
            for (int x = 0; x < f.image.width(); ++x) dark += qGray(f.image.pixel(x, y)) < 200 ? 1 : 0;
        EXPECT_GT(dark, 0) << "mode " << mode << " draws nothing";
    }
}

// The smallest spot size (the dialog's minimum, the info bar's first preset)
// is a spot of 0.004 pixel here: every painter still draws each spot, at
// least as large as the reciprocal lattice's smallest (the profile painters
// drew nothing, and the labels stood beside empty places).
TEST(PatternRenderer, TheSmallestSpotSizeStillDrawsEverySpot)
{
    struct Case {
        DiffractionMode mode;
        float gx, gy, gz; // of the one reflexion
    };
    const Case cases[] = {
        {DiffractionMode::ReciprocalLattice, 0.3f, 0.1f, 0.0f},
        {DiffractionMode::WeightedReciprocalLattice, 0.3f, 0.1f, 0.0f},
        {DiffractionMode::TEM, 0.3f, 0.1f, 0.0f},
        {DiffractionMode::Precession, 0.3f, 0.1f, 0.0f},
        {DiffractionMode::LaueFrontPlate, 0.3f, 0.1f, 0.085f},
        {DiffractionMode::LaueBackPlate, 0.1f, 0.05f, 0.4f},
        {DiffractionMode::LaueCylinder, 0.3f, 0.1f, 0.085f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        CubicFixture f;
        f.plot.mode = c.mode;
        f.plot.spotWidth = 0.0001f;
        f.plot.lambdaElectron = 0.0f; // the sphere is the zero layer: no spot is cut off
        f.plot.radiation = QVTypes::RadiationType::XRays;
        f.plot.lambdaXRay = 1.0f;
        f.plot.lambdaLaueMin = 0.1f;
        f.plot.lambdaLaueMax = 10.0f;
        auto& r = f.Add(1, 1, 0, 100);
        r.gx = c.gx;
        r.gy = c.gy;
        r.gz = c.gz;
        r.dStar = std::sqrt(r.gx * r.gx + r.gy * r.gy + r.gz * r.gz);
        f.Draw();
        ASSERT_TRUE(f.crystal.reflexions[0].visible);
        double x = 100 + c.gx * f.plot.scale, y = 100 - c.gy * f.plot.scale;
        if (c.gz != 0.0f) {
            const Film e = FilmPosition(r.gx, r.gy, r.gz, int(c.mode));
            x = 100 + e.x * f.plot.scale;
            y = 100 - e.y * f.plot.scale;
        }
        // Dark at its place and a pixel either side: the smallest radius.
        EXPECT_LT(f.Grey(x, y), 128);
        EXPECT_LT(f.Grey(x - 1, y), 160);
        EXPECT_LT(f.Grey(x + 1, y), 160);
        EXPECT_LT(f.Grey(x, y - 1), 160);
        EXPECT_LT(f.Grey(x, y + 1), 160);
    }
}

TEST(PatternRenderer, LabelsShowOverbarredIndices)
{
    EXPECT_EQ(MillerLabel(1, -2, 3), QString::fromUtf16(u"1 \u00AF2\u00AF 3"));
    CubicFixture f;
    f.Add(1, 1, 0, 100);
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.plot.showHKL = true;
    f.plot.outlineLabels = false;
    f.plot.labelColor = CColor(0xFF0000FFu);
    f.plot.labelFontSize = 10;
    f.Draw();
    // Blue ink up and to the right of the spot.
    const QPointF e = f.Expected(1, 1);
    int blue = 0;
    for (int y = int(e.y()) - 25; y < int(e.y()); ++y)
        for (int x = int(e.x()); x < int(e.x()) + 40; ++x) {
            const QRgb c = f.image.pixel(x, y);
            if (qBlue(c) > 150 && qRed(c) < 100) ++blue;
        }
    EXPECT_GT(blue, 5);
}

TEST(MeasurementOverlay, VertexAngles)
{
    auto at = [](float x, float y) {
        CCrystal::ReflexionRec r;
        r.gx = x;
        r.gy = y;
        return r;
    };
    struct Case {
        CCrystal::ReflexionRec a, b, c;
        float degrees;
    };
    const Case cases[] = {
        {at(1, 0), at(0, 0), at(0, 1), 90}, {at(1, 0), at(0, 0), at(-1, 0), 180}, {at(1, 0), at(0, 0), at(1, 1), 45},
        {at(1, 0), at(0, 0), at(2, 0), 0},  {at(1, 0), at(1, 0), at(0, 1), 0},    {at(0, 0), at(0, 0), at(0, 0), 0},
        {at(1, 1), at(0, 0), at(1, 1), 0},
    };
    for (const Case& c : cases) {
        const float v = VertexAngle(c.a, c.b, c.c);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.degrees, 0.01) << c.a.gx << c.a.gy << " " << c.b.gx << c.b.gy << " " << c.c.gx << c.c.gy;
    }
}

TEST(MeasurementOverlay, ContrastFollowsTheBackground)
{
    const CColor yellow(0xFFFFFF00u);
    const OverlayColours dark = ContrastColours(CColor(0xFF000000u), yellow);
    EXPECT_EQ(dark.line, yellow);
    EXPECT_EQ(dark.halo, CColor(0xFF000000u));
    const OverlayColours light = ContrastColours(CColor(0xFFFFFFFFu), yellow);
    EXPECT_EQ(light.line, CColor(0xFF000000u));
    EXPECT_EQ(light.halo, yellow);
}

TEST(MeasurementOverlay, DistanceLinesJoinVisiblePairsOnly)
{
    CubicFixture f;
    f.a = 2.0f;
    f.Add(-1, 0, 0, 100);
    f.Add(1, 0, 0, 100);
    f.Add(0, 1, 0, 100);
    f.Add(0, 1, 1, 100); // off layer 0
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.plot.spotWidth = 0.02f;
    f.crystal.vectorMarks = {{0, 1}, {2, 3}};
    f.Draw();
    {
        QPainter p(&f.image);
        DrawMeasurementLayer(&p, f.rect, f.scene, true);
    }
    EXPECT_EQ(DistanceText(f.crystal.reflexions[0], f.crystal.reflexions[1]),
              QString::fromUtf8("1.000 \u00C5\u207B\u00B9"));
    // On the line between (-1 0 0) and (1 0 0).
    EXPECT_LT(f.DarkestNear(110, 100), 128);
    // The second pair's far end is not on the shown layer: no line.
    EXPECT_GT(f.DarkestNear(100, 70), 240);
}

TEST(MeasurementOverlay, SelectionMarksOnlyOnVisibleReflexions)
{
    CubicFixture f;
    f.a = 2.0f;
    f.Add(1, 0, 0, 100).selected = true;
    f.Add(0, 1, 1, 100).selected = true; // off the layer
    f.plot.mode = DiffractionMode::ReciprocalLattice;
    f.plot.spotWidth = 0.02f;
    f.plot.selectionColor = CColor(0xFFFFFF00u);
    f.Draw();
    {
        QPainter p(&f.image);
        DrawMeasurementLayer(&p, f.rect, f.scene, true);
    }
    // radius = scale x width / 2 + 2 = 2.8: yellow at 2 pixels from the centre.
    const QPointF e = f.Expected(1, 0);
    const QRgb c = f.image.pixel(int(e.x()) + 1, int(e.y()));
    EXPECT_GT(qRed(c), 200);
    EXPECT_GT(qGreen(c), 200);
    EXPECT_LT(qBlue(c), 80);
    const QPointF off = f.Expected(0, 1);
    EXPECT_EQ(f.image.pixel(int(off.x()) + 1, int(off.y())), qRgb(255, 255, 255));
}
