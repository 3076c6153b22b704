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
#include <vector>

#include <unistd.h>

#include "bench/BenchCrystals.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/PatternRenderer.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Exception.h"
#include "framework-core/LargePages.h"
#include "framework-core/Report.h"
#include "framework-core/Status.h"
#include "framework/DocWnd.h"
#include "framework/StatusThread.h"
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
    // Offscreen unless a platform is named (scripts/check-first-tem names xcb,
    // so that the frame pays for the window system as the program does).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    // The status thread that shows the engine's progress, as the program starts it.
    InstallStatusUI();
    CStatus::RegisterThread();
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

// What the engine keeps on this thread for the crystal last computed (the
// sorted sphere of its cell, the sums of its structure) given to another: a
// crystal of 999 sites in a cell a little larger, its first 100,000
// reflexions in TEM (enough for the engine to keep their sums). The large
// buffers of before are given back, as a process that has just read a
// session never had them. Not 1,000 sites: of seven elements those would be
// the structure of the large P 1 21/c 1 crystal itself, whose kept sums
// would then stay and serve the next change to TEM beyond this list's end.
void ForgetEngineState()
{
    CCrystal other = bench::StructureIn("P 1 21/c 1", 999, 7, bench::BShare::kPerSite, 21.0f, 23.0f, 25.0f, 90.0f,
                                        101.3f, 90.0f);
    DiffractionSettings s; // TEM
    s.maxNumRefs = 100000;
    UpdateDiffraction(&other, &s);
}

// Opens the session as the program opens a file named on its command line or
// dropped on its window (the document's own reader; the list comes from the
// file, the engine computes nothing), in a process whose engine holds nothing
// of that crystal.
void OpenAsTheProgramDoes(const std::string& session)
{
    ForgetEngineState();
    if (!CZeltaDoc::OpenDocumentOrPicture(0, QString::fromStdString(session))) {
        std::fprintf(stderr, "bench_operations: the session %s could not be opened\n", session.c_str());
        std::exit(1);
    }
    QCoreApplication::processEvents();
}

// The frame showing a document that holds a large crystal of 4,000 atoms
// (group G of kFrameGroups, E elements of C N O S Cl Fe Cu P Si Na Mg Zn, a
// B per site), in precession with X-rays: computed once per benchmark and
// written by the program's session writer to the process's folder (and, for
// scripts/check-first-tem, where ZP_BENCH_SAVE_SESSION says), then opened
// from that file as the program opens it. Returns the session's path.
std::string LargeFrame(CDiffractWnd*& frame, int group, int elements)
{
    static CDiffractWnd* made = nullptr;
    static int shown[2] = {-1, -1};
    const std::string stem = BenchFolder() + "/Large" + std::to_string(elements);
    const std::string session = stem + ".qvdf";
    frame = made;
    if (made && shown[0] == group && shown[1] == elements) return session;
    if (!made) frame = made = NewFrame();
    shown[0] = group;
    shown[1] = elements;
    CZeltaDoc* doc = frame->GetDocument();
    doc->plot.restrictNumRefs = false;
    doc->plot.mode = Mode::Precession;
    doc->plot.radiation = Radiation::XRays;
    doc->crystal = bench::LargeIn(kFrameGroups[group], elements, bench::BShare::kPerSite);
    doc->crystal.status = 0x0100; // as a reader leaves it: loaded, no error
    doc->crystal.changed = true;
    doc->OnDatasetRead(QString::fromStdString(stem + ".cif"), false);
    QCoreApplication::processEvents();
    std::vector<std::string> paths{session};
    if (const char* copy = std::getenv("ZP_BENCH_SAVE_SESSION")) paths.emplace_back(copy);
    for (const std::string& path : paths) {
        if (!doc->OnSaveDocument(QString::fromLocal8Bit(path.c_str()))) {
            std::fprintf(stderr, "bench_operations: the session %s could not be saved\n", path.c_str());
            std::exit(1);
        }
    }
    OpenAsTheProgramDoes(session);
    return session;
}

// A change to TEM (the menu's "TEM Diffraction" from precession with X-rays)
// as the frame performs it, whole: the command, the recompute, every layer of
// the imaging pane and whatever else answers the change, until the frame has
// painted; what comes between two changes is not timed. With `first`, every
// change is the first of a session just opened, as in the program: the list
// read from the file, no sorted sphere of the cell and no sums of the
// structure kept. Without, every later change of such a session, after its
// first change to TEM and back to precession.
void TimeFrameChangesToTEM(benchmark::State& state, bool first)
{
    Setup();
    CDiffractWnd* frame = nullptr;
    const std::string session = LargeFrame(frame, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CZeltaDoc* doc = frame->GetDocument();
    std::size_t reflexions = 0; // in TEM
    bool opened = true;         // the session as LargeFrame leaves it, not yet changed
    if (!first) {
        // The session's first change, not timed.
        frame->ExecuteCommand(Cmd::kTEM);
        QCoreApplication::processEvents();
        frame->ExecuteCommand(Cmd::kPrecession);
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        if (first && !opened) {
            state.PauseTiming();
            OpenAsTheProgramDoes(session);
            state.ResumeTiming();
        }
        frame->ExecuteCommand(Cmd::kTEM);
        QCoreApplication::processEvents();
        state.PauseTiming();
        reflexions = doc->crystal.reflexions.size();
        opened = false;
        if (!first) {
            frame->ExecuteCommand(Cmd::kPrecession);
            QCoreApplication::processEvents();
        }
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
    KeepFreedBuffersOnTheHeap(); // as the program's heap
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CStatus::UnregisterThread();
    std::error_code error;
    std::filesystem::remove_all(BenchFolder(), error);
    return 0;
}
