// Redraw of the pattern layer: 20,000 plain spots (modes 1 and 2), 20,000
// profile spots, and the bundled samples in the TEM, precession and Laue
// modes, at 800 x 800 on one thread.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "files/ZPCrystalFile.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"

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

// Times drawing the crystal's pattern on an 800 x 800 picture.
void TimeDrawing(benchmark::State& state, CCrystal& crystal, CPlotSettings& plot)
{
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
    TimeDrawing(state, crystal, plot);
    state.counters["spots"] = 20000;
}

void BM_ReciprocalLattice(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::ReciprocalLattice); }
void BM_WeightedLattice(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::WeightedReciprocalLattice); }
void BM_PrecessionProfiles(benchmark::State& s) { RunMode(s, QVTypes::DiffractionMode::Precession); }

// The bundled samples, in name order.
const std::vector<std::filesystem::path>& Samples()
{
    static const std::vector<std::filesystem::path> samples = [] {
        std::vector<std::filesystem::path> list;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(ZP_SOURCE_DIR) / "resources" / "samples"))
            list.push_back(e.path());
        std::sort(list.begin(), list.end());
        return list;
    }();
    return samples;
}

// A bundled sample as the program shows it in a mode: read, recomputed with
// the factory plot settings (electrons for TEM, X-rays otherwise, as the
// mode commands couple them), in the file's own orientation; one redraw of
// the pattern layer at 800 x 800 is timed.
void BM_Sample(benchmark::State& state)
{
    App();
    static bool loaded = [] {
        SetQuietMode(false);
        SetAlertHandler([](int, const CQVException&) { return 1; });
        return LoadScatteringFactors();
    }();
    const auto& samples = Samples();
    const std::size_t index = static_cast<std::size_t>(state.range(0));
    if (!loaded || index >= samples.size()) {
        state.SkipWithError("no scattering factors or no such sample");
        return;
    }
    CCrystal crystal;
    CZPCrystalFile file;
    if (!file.Open(Utf8ToUtf16(samples[index].string()), CFile::modeRead | CFile::shareDenyWrite) ||
        !file.Import(&crystal, nullptr, nullptr, 0)) {
        state.SkipWithError("sample not read");
        return;
    }
    const auto mode = static_cast<QVTypes::DiffractionMode>(state.range(1));
    CPlotSettings plot(true);
    plot.mode = mode;
    plot.radiation = mode == QVTypes::DiffractionMode::TEM ? QVTypes::RadiationType::Electrons
                                                           : QVTypes::RadiationType::XRays;
    const DiffractionSettings settings = MakeDiffractionSettings(plot);
    UpdateMetrics(crystal);
    UpdateDiffraction(&crystal, &settings);
    TimeDrawing(state, crystal, plot);
    int visible = 0;
    for (const CCrystal::ReflexionRec& r : crystal.reflexions) visible += r.visible ? 1 : 0;
    state.SetLabel(samples[index].stem().string());
    state.counters["reflexions"] = static_cast<double>(crystal.reflexions.size());
    state.counters["visible"] = visible;
}

void SampleArguments(benchmark::internal::Benchmark* b)
{
    for (int mode : {3, 4, 5, 6, 7})
        for (int i = 0; i < static_cast<int>(Samples().size()); ++i) b->Args({i, mode});
}

} // namespace

BENCHMARK(BM_Sample)->Apply(SampleArguments)->ArgNames({"sample", "mode"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReciprocalLattice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeightedLattice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrecessionProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
