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
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench/BenchCrystals.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/DocWnd.h"
#include "graphics/EngineStartup.h"
#include "resources/menus/CommandIds.h"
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
    bench::StartEngine("bench_operations");
}

// The document of the large crystal with the factory plot settings and no
// limit on the number of reflexions.
struct Document {
    CCrystal crystal;
    CPlotSettings plot{true};
    QImage layer{800, 800, QImage::Format_ARGB32_Premultiplied};

    // The large crystal of four elements, or of seven (C N O S Cl Fe Cu, a B per site).
    explicit Document(bool sevenElements = false)
        : crystal(sevenElements ? bench::LargeStructure(7, bench::BShare::kPerSite, true) : bench::LargeMonoclinic())
    {
        plot.restrictNumRefs = false;
    }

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
    {{Mode::Precession, Radiation::XRays}, {Mode::TEM, Radiation::Electrons}},
};
// The change that is a crystal's first to TEM: the structure moved by a hair
// before the untimed change to precession, so that only the sums of the
// X-ray list are kept when the list grows for electrons.
constexpr int kFirstChangeToTEM = 4;
// The same for the crystal of seven elements.
constexpr int kFirstChangeToTEMSeven = 5;

// One change per iteration; the change back to where it started is not timed.
void BM_RadiationChange(benchmark::State& state)
{
    Setup();
    Document doc(state.range(0) == kFirstChangeToTEMSeven);
    const Change* c = kChanges[state.range(0)];
    doc.Change(c[0].mode, c[0].radiation);
    std::int64_t step = 0;
    for (auto _ : state) {
        doc.Change(c[1].mode, c[1].radiation);
        state.PauseTiming();
        if (state.range(0) >= kFirstChangeToTEM) bench::NudgePosition(doc.crystal, ++step);
        doc.Change(c[0].mode, c[0].radiation);
        state.ResumeTiming();
    }
    doc.Change(c[1].mode, c[1].radiation);
    state.counters["reflexions"] = static_cast<double>(doc.crystal.reflexions.size());
    state.counters["visible"] = doc.Visible();
}
BENCHMARK(BM_RadiationChange)->DenseRange(0, 5)->ArgName("change")->Unit(benchmark::kMillisecond);

// One step of the arrow keys (the tilt step about x, back and forth) in a
// Laue mode: the crystal turned, its reflexions' vectors, the layer redrawn.
void BM_LaueRotationStep(benchmark::State& state)
{
    Setup();
    Document doc;
    doc.Change(static_cast<Mode>(state.range(0)), Radiation::XRays);
    const int visible = doc.Visible(); // in the first orientation, which every second step returns to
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

// The folder of the process's own for the frame's settings and lock files,
// removed when the benchmarks end.
const std::string& BenchFolder()
{
    static const std::string folder =
        (std::filesystem::temp_directory_path() / ("zp-bench-" + std::to_string(::getpid()))).string();
    return folder;
}

// The frame, 1200 x 700 on the offscreen platform, made once. Its settings
// and lock files go to a folder of the process's own.
CDiffractWnd* NewFrame()
{
    CDiffractWnd* frame = nullptr;
    const std::string& folder = BenchFolder();
    std::filesystem::create_directories(folder + "/run");
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (folder + "/etc").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    if (!InitEngineAtStartup()) {
        std::fprintf(stderr, "bench_operations: the engine did not start\n");
        std::exit(1);
    }
    omp_set_num_threads(1);
    frame = new CDiffractWnd();
    SetMainWnd(frame);
    if (!frame->CreateFrame()) {
        std::fprintf(stderr, "bench_operations: no frame\n");
        std::exit(1);
    }
    frame->resize(1200, 700);
    frame->show();
    return frame;
}

// The groups of the frame's crystals: 4,000 atoms in the large cell
// (bench::LargeIn), a B per site.
const char* const kFrameGroups[] = {"P 1 21/c 1", "P 21/b 21/c 21/a", "P -1"};

// The frame showing a document that holds a large crystal of 4,000 atoms
// (group G of kFrameGroups, E elements of C N O S Cl Fe Cu P Si Na Mg Zn, a
// B per site), opened in precession with X-rays: read into the document as
// a file is, once per benchmark.
CDiffractWnd* LargeFrame(int group, int elements)
{
    static CDiffractWnd* frame = nullptr;
    static int shown[2] = {-1, -1};
    if (frame && shown[0] == group && shown[1] == elements) return frame;
    if (!frame) frame = NewFrame();
    shown[0] = group;
    shown[1] = elements;
    CZeltaDoc* doc = frame->GetDocument();
    doc->plot.restrictNumRefs = false;
    doc->plot.mode = Mode::Precession;
    doc->plot.radiation = Radiation::XRays;
    doc->crystal = bench::LargeIn(kFrameGroups[group], elements, bench::BShare::kPerSite);
    doc->crystal.status = 0x0100; // as a reader leaves it: loaded, no error
    doc->crystal.changed = true;
    doc->OnDatasetRead(QString::fromStdString(BenchFolder() + "/Large" + std::to_string(elements) + ".cif"), false);
    QCoreApplication::processEvents();
    // scripts/check-first-tem opens the same document in the program.
    if (const char* session = std::getenv("ZP_BENCH_SAVE_SESSION")) {
        if (!doc->OnSaveDocument(QString::fromLocal8Bit(session))) {
            std::fprintf(stderr, "bench_operations: the session %s could not be saved\n", session);
            std::exit(1);
        }
    }
    return frame;
}

// A change to TEM (the menu's "TEM Diffraction" from precession with X-rays)
// as the frame performs it, whole: the command, the recompute, every layer of
// the imaging pane and whatever else answers the change, until the frame has
// painted; the change back to precession is not timed. With `first`, the
// structure moves by a hair before the change back, so that only the X-ray
// list's sums are kept, as for a crystal opened in precession: a crystal's
// first change to TEM. Without, every later change.
void TimeFrameChangesToTEM(benchmark::State& state, bool first)
{
    Setup();
    CDiffractWnd* frame = LargeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CZeltaDoc* doc = frame->GetDocument();
    std::int64_t step = 0;
    std::size_t reflexions = 0; // in TEM
    if (!first) {
        // The crystal's first change, not timed.
        frame->ExecuteCommand(Cmd::kTEM);
        QCoreApplication::processEvents();
        frame->ExecuteCommand(Cmd::kPrecession);
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        frame->ExecuteCommand(Cmd::kTEM);
        QCoreApplication::processEvents();
        state.PauseTiming();
        reflexions = doc->crystal.reflexions.size();
        if (first) bench::NudgePosition(doc->crystal, ++step);
        frame->ExecuteCommand(Cmd::kPrecession);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["reflexions"] = static_cast<double>(reflexions);
}

// Group G of kFrameGroups (0 P 1 21/c 1, 1 P b c a, 2 P -1), E elements.
void BM_FrameFirstChangeToTEM(benchmark::State& state) { TimeFrameChangesToTEM(state, true); }
BENCHMARK(BM_FrameFirstChangeToTEM)
    ->ArgsProduct({{0, 1, 2}, {4, 7, 12}})
    ->ArgNames({"group", "elements"})
    ->Unit(benchmark::kMillisecond);
void BM_FrameLaterChangeToTEM(benchmark::State& state) { TimeFrameChangesToTEM(state, false); }
BENCHMARK(BM_FrameLaterChangeToTEM)
    ->ArgsProduct({{0, 1, 2}, {4, 7, 12}})
    ->ArgNames({"group", "elements"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(BenchFolder(), error);
    return 0;
}
