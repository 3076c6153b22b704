// What a user does to a large crystal, end to end as the frame performs it:
// a change of radiation or mode (the engine's recompute, then the pattern
// layer redrawn), a rotation step in each Laue mode (the turn, then the
// redraw), and the stereogram pane's redraw. One thread, 800 x 800 layer.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/BenchCrystals.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "tools/StereogramHost.h"
#include "tools/StereogramPane.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    static int argc = 1;
    static char name[] = "bench_operations";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    omp_set_dynamic(0);
    omp_set_num_threads(1);
    SetQuietMode(false);
    SetAlertHandler([](int, const CQVException&) { return 1; });
    if (!LoadScatteringFactors()) {
        std::fprintf(stderr, "bench_operations: \"ASF.dat\" not found\n");
        std::exit(1);
    }
}

// The document of the large crystal with the factory plot settings and no
// limit on the number of reflexions.
struct Document {
    CCrystal crystal = bench::LargeMonoclinic();
    CPlotSettings plot{true};
    QImage layer{800, 800, QImage::Format_ARGB32_Premultiplied};

    Document() { plot.restrictNumRefs = false; }

    // The pattern layer drawn again, as the imaging pane does after an invalidation.
    void Redraw()
    {
        Pattern::Scene scene;
        scene.plot = &plot;
        scene.crystal = &crystal;
        scene.background = plot.picture.backColor;
        QVGraphics::CQVRect rect;
        rect.SetF(0, 0, 800, 800);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        Pattern::DrawPattern(&p, rect, scene, true);
    }
    // A mode and radiation as the frame's commands set them: the reflexions
    // computed again for the new radiation, then the layer redrawn.
    void Change(QVTypes::DiffractionMode mode, QVTypes::RadiationType radiation)
    {
        plot.mode = mode;
        plot.radiation = radiation;
        const DiffractionSettings s = MakeDiffractionSettings(plot);
        UpdateDiffraction(&crystal, &s);
        Redraw();
    }
    int Visible() const
    {
        int n = 0;
        for (const CCrystal::ReflexionRec& r : crystal.reflexions) n += r.visible ? 1 : 0;
        return n;
    }
};

using Mode = QVTypes::DiffractionMode;
using Radiation = QVTypes::RadiationType;

struct Change {
    Mode mode;
    Radiation radiation;
};
// From, to: TEM to precession and back (electrons and X-rays, whose Bragg
// limits differ: the list is cut to about a quarter or grown back), and
// X-rays to neutrons in precession and back (the same limit).
const Change kChanges[][2] = {
    {{Mode::TEM, Radiation::Electrons}, {Mode::Precession, Radiation::XRays}},
    {{Mode::Precession, Radiation::XRays}, {Mode::TEM, Radiation::Electrons}},
    {{Mode::Precession, Radiation::XRays}, {Mode::Precession, Radiation::Neutrons}},
    {{Mode::Precession, Radiation::Neutrons}, {Mode::Precession, Radiation::XRays}},
    {{Mode::Precession, Radiation::XRays}, {Mode::TEM, Radiation::Electrons}},
};
// The change that is a crystal's first to TEM: the structure moved by a hair
// before the untimed change to precession, so that only the sums of the
// X-ray list are kept when the list grows for electrons.
constexpr int kFirstChangeToTEM = 4;

// One change per iteration; the change back to where it started is not timed.
void BM_RadiationChange(benchmark::State& state)
{
    Setup();
    Document doc;
    const Change* c = kChanges[state.range(0)];
    doc.Change(c[0].mode, c[0].radiation);
    std::int64_t step = 0;
    for (auto _ : state) {
        doc.Change(c[1].mode, c[1].radiation);
        state.PauseTiming();
        if (state.range(0) == kFirstChangeToTEM) bench::NudgePosition(doc.crystal, ++step);
        doc.Change(c[0].mode, c[0].radiation);
        state.ResumeTiming();
    }
    doc.Change(c[1].mode, c[1].radiation);
    state.counters["reflexions"] = static_cast<double>(doc.crystal.reflexions.size());
    state.counters["visible"] = doc.Visible();
}
BENCHMARK(BM_RadiationChange)->DenseRange(0, 4)->ArgName("change")->Unit(benchmark::kMillisecond);

// One step of the arrow keys (the tilt step about x, back and forth) in a
// Laue mode: the crystal turned, its reflexions' vectors, the layer redrawn.
void BM_LaueRotationStep(benchmark::State& state)
{
    Setup();
    Document doc;
    doc.Change(static_cast<Mode>(state.range(0)), Radiation::XRays);
    const int visible = doc.Visible();  // in the first orientation, which every second step returns to
    float step = doc.plot.tiltStep;
    for (auto _ : state) {
        doc.crystal.Rotate(step, 0.0f, 0.0f);
        doc.Redraw();
        step = -step;
    }
    state.counters["reflexions"] = static_cast<double>(doc.crystal.reflexions.size());
    state.counters["visible"] = visible;
}
BENCHMARK(BM_LaueRotationStep)->Arg(5)->Arg(6)->Arg(7)->ArgName("mode")->Unit(benchmark::kMillisecond);

// The stereogram pane redrawn for the large crystal with the factory poles.
void BM_StereogramRedraw(benchmark::State& state)
{
    Setup();
    Document doc;
    doc.Change(Mode::TEM, Radiation::Electrons);
    CStereogramHostFunctions* host = new CStereogramHostFunctions;
    host->crystal = [&doc] { return &doc.crystal; };
    host->plotSettings = [&doc] { return &doc.plot; };
    host->hasReflexions = [&doc] { return !doc.crystal.reflexions.empty(); };
    CStereogramPane pane{std::unique_ptr<IStereogramHost>(host)};
    pane.resize(300, 600);
    QImage image(pane.DrawingRect().size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        pane.Draw(&p, QRectF(image.rect()), true, false);
    }
    state.counters["poles"] = static_cast<double>(doc.plot.poles.size());
}
BENCHMARK(BM_StereogramRedraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
