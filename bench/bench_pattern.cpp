// Redraw of the pattern layer: 20,000 plain spots (modes 1 and 2), 20,000
// profile spots, and the bundled samples in the profile and Laue modes, at
// 800 x 800 on one thread.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>

#include "diffraction/PatternRenderer.h"

namespace {

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_pattern";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// 20,000 reflexions of one layer (l = 0) spread over the plot, placed off the
// pixel grid, with random intensities.
void FillLayer(CCrystal& c, int count)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> inty(0.0f, 1000.0f);
    // Spots off the pixel grid, as a real lattice puts them.
    std::uniform_real_distribution<float> jitter(-0.0015f, 0.0015f);
    const int side = int(std::ceil(std::sqrt(double(count))));
    c.reflexions.clear();
    c.maxIntensity = 0;
    for (int i = 0; i < count; ++i) {
        CCrystal::ReflexionRec r;
        r.h = i % side - side / 2;
        r.k = i / side - side / 2;
        r.l = 0;
        r.status = (r.h == 0 && r.k == 0) ? 1 : 2;
        r.gx = r.h * 0.005f + jitter(rng);
        r.gy = r.k * 0.005f + jitter(rng);
        r.dStar = std::hypot(r.gx, r.gy);
        r.intensity = inty(rng);
        c.maxIntensity = std::max(c.maxIntensity, r.intensity);
        c.reflexions.push_back(r);
    }
    c.status = 0;
}

void RunMode(benchmark::State& state, QVTypes::DiffractionMode mode)
{
    App();
    CCrystal crystal;
    FillLayer(crystal, 20000);
    CPlotSettings plot(true);
    plot.mode = mode;
    plot.scale = 1000.0f; // 5 pixels between neighbours
    plot.spotWidth = 0.004f;
    plot.showDMin = false;
    plot.lambdaXRay = 0.01f;
    Pattern::Scene scene;
    scene.plot = &plot;
    scene.crystal = &crystal;
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    QVGraphics::CQVRect rect;
    rect.SetF(0, 0, 800, 800);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        Pattern::DrawPattern(&p, rect, scene, true);
    }
    state.counters["spots"] = 20000;
}

void BM_ReciprocalLattice(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::ReciprocalLattice); }
void BM_WeightedLattice(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::WeightedReciprocalLattice); }
void BM_PrecessionProfiles(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::Precession); }

} // namespace

BENCHMARK(BM_ReciprocalLattice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeightedLattice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrecessionProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
