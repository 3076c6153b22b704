// The diffraction engine's loops: reflexion generation and sorting, the
// intensity loop per reflexion x position term, and the view-frame pass. Run
// on one OpenMP thread, as the program runs them.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/BenchCrystals.h"
#include "crystallography/Crystal.h"
#include "crystallography/Intensities.h"
#include "crystallography/Recompute.h"
#include "crystallography/ReflexionGeneration.h"
#include "framework-core/Report.h"
#include "crystallography/ScatteringFactors.h"
#include "crystallography/SpaceGroup.h"
#include "framework-core/Status.h"

namespace {

// The time of one item (a reflexion, a term), printed in seconds with its prefix.
benchmark::Counter TimePerItem(double itemsPerIteration)
{
    return benchmark::Counter(itemsPerIteration,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using bench::RowOf;

// The crystal's group and cell given: `sites` general sites, each expanded to
// every general position of the group.
CCrystal Populated(CCrystal c, int sites, int displacementType)
{
    c.G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    UpdateMetrics(c);
    c.applyDisplacementFactors = true;
    const char16_t* elements[] = {u"C", u"N", u"O", u"Cl", u"Si", u"S"};
    for (int s = 0; s < sites; ++s) {
        CCrystal::SiteRec site;
        site.species[0].type = CAtomType(std::u16string_view(elements[s % 6]));
        site.species[0].occupancy = s % 5 == 4 ? 0.5f : 1.0f;
        // Scattered, irrational-looking coordinates.
        site.x = static_cast<float>(std::fmod(0.1234 + 0.618034 * s, 1.0));
        site.y = static_cast<float>(std::fmod(0.4321 + 0.414214 * s, 1.0));
        site.z = static_cast<float>(std::fmod(0.2718 + 0.732051 * s, 1.0));
        site.displacementType = displacementType;
        site.B = 1.5f;
        site.U11 = 0.02f, site.U22 = 0.03f, site.U33 = 0.025f, site.U12 = 0.004f, site.U13 = 0.006f, site.U23 = -0.003f;
        bench::AddGeneralSite(c, site);
    }
    return c;
}

// A P 1 21/c 1 crystal (7.12, 9.45, 10.31 Å, beta 107.3) with `sites`
// general sites, each expanded to its four positions.
CCrystal Monoclinic(int sites, int displacementType)
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOf("P 1 21/c 1"), 0, CSpaceGroup::kSymbolFull);
    c.a = 7.12f, c.b = 9.45f, c.c = 10.31f, c.alpha = 90.0f, c.beta = 107.3f, c.gamma = 90.0f;
    return Populated(c, sites, displacementType);
}

// An F 41/d -3 2/m (origin 2) crystal, a = 10.5 Å, with `sites` general
// sites of 192 positions each.
CCrystal Cubic(int sites, int displacementType)
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOf("F 41/d -3 2/m", 2), 0, CSpaceGroup::kSymbolFull);
    c.a = c.b = c.c = 10.5f;
    c.alpha = c.beta = c.gamma = 90.0f;
    return Populated(c, sites, displacementType);
}

// d-min for about n reflexions in the cell: n = 4/3 pi d*max^3 V.
float DMinFor(const CCrystal& c, double n)
{
    return static_cast<float>(1.0 / std::cbrt(3.0 * n / (4.0 * 3.14159265358979 * c.volume)));
}

void Setup() { bench::StartEngine("bench_engine"); }

// A recompute of another cell: the list's storage is already there (the
// first generation in a process also faults in its pages; see
// BM_GenerateFirstTime), the sphere is enumerated and sorted afresh (two
// cells a hair apart take turns, so the sphere kept from the last one is of
// no use).
void BM_GenerateAndSort(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(1, 0);
    const float dMin = DMinFor(c, static_cast<double>(state.range(0)));
    const float a[2] = {c.a, c.a * 1.00001f};
    // Both cells once first: the larger one's list grows the storage.
    for (const float x : {a[1], a[0]}) {
        c.SetCell(x, c.b, c.c, c.alpha, c.beta, c.gamma);
        GenerateReflexions(c, false, dMin, 0);
    }
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        c.SetCell(a[turn], c.b, c.c, c.alpha, c.beta, c.gamma);
        GenerateReflexions(c, false, dMin, 0);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
    state.counters["per_reflexion"] = TimePerItem(static_cast<double>(c.ReflexionCount()));
}
BENCHMARK(BM_GenerateAndSort)->Arg(20000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// A recompute of the same cell and d-min (a change of radiation within one
// Bragg limit): the list written again from the sorted sphere kept from the
// last generation.
void BM_GenerateKept(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(1, 0);
    const float dMin = DMinFor(c, static_cast<double>(state.range(0)));
    GenerateReflexions(c, false, dMin, 0);
    for (auto _ : state) {
        GenerateReflexions(c, false, dMin, 0);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
    state.counters["per_reflexion"] = TimePerItem(static_cast<double>(c.ReflexionCount()));
}
BENCHMARK(BM_GenerateKept)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A crystal's first generation: fresh memory for every buffer.
void BM_GenerateFirstTime(benchmark::State& state)
{
    Setup();
    const CCrystal model = Monoclinic(1, 0);
    const float dMin = DMinFor(model, static_cast<double>(state.range(0)));
    std::int32_t count = 0;
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CCrystal c = model;
        // Cells a hair apart in turn: nothing kept from the last generation serves.
        turn ^= 1;
        if (turn) c.SetCell(c.a * 1.00001f, c.b, c.c, c.alpha, c.beta, c.gamma);
        state.ResumeTiming();
        GenerateReflexions(c, false, dMin, 0);
        count = c.ReflexionCount();
        state.PauseTiming();
        c = CCrystal(); // freed outside the timing
        state.ResumeTiming();
    }
    state.counters["reflexions"] = static_cast<double>(count);
    state.counters["per_reflexion"] = TimePerItem(static_cast<double>(count));
}
BENCHMARK(BM_GenerateFirstTime)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The program's default: 20,000 reflexions cut from a larger sphere.
void BM_GenerateRestricted(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(1, 0);
    const float dMin = DMinFor(c, static_cast<double>(state.range(0)));
    for (auto _ : state) {
        GenerateReflexions(c, true, dMin, 20000);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
}
BENCHMARK(BM_GenerateRestricted)->Arg(60000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The intensity pass (classification, structure factors, maximum, weak
// marking) over 20,000 reflexions of a structure with 30 sites x 4 = 120
// positions. Argument: the displacement type (1 isotropic, 2 U tensor).
void BM_Intensities(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(30, static_cast<int>(state.range(0)));
    GenerateReflexions(c, true, 0.3f, 20000);
    ResolveAtomTypes(c);
    DiffractionSettings s;
    s.radiation = kRadiationXRays;
    CalcIntensities(c, s);
    std::int64_t allowed = 0;
    for (const CCrystal::ReflexionRec& r : c.reflexions)
        allowed += r.status == kReflexionAllowed || r.status == kReflexionOtherAbsence;
    std::int64_t step = 0; // each pass sums afresh: the structure moves by a hair
    for (auto _ : state) {
        bench::NudgePosition(c, ++step);
        CalcIntensities(c, s);
        benchmark::DoNotOptimize(c.maxIntensity);
    }
    const double terms = static_cast<double>(allowed) * static_cast<double>(c.PositionCount());
    state.counters["reflexions"] = static_cast<double>(allowed);
    state.counters["positions"] = static_cast<double>(c.PositionCount());
    state.counters["per_term"] = TimePerItem(terms);
}
BENCHMARK(BM_Intensities)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The structure-factor kernel alone (no classification), same structure.
void BM_StructureFactorKernel(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(30, static_cast<int>(state.range(0)));
    GenerateReflexions(c, true, 0.3f, 20000);
    ResolveAtomTypes(c);
    const CStructureFactorCalculator calc(c, kRadiationXRays);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    for (auto _ : state) {
        for (CCrystal::ReflexionRec& r : c.reflexions) calc.Compute(r, w);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    // Terms of the full position list, though a centrosymmetric list sums half of them.
    const double terms = static_cast<double>(c.ReflexionCount()) * static_cast<double>(c.PositionCount());
    state.counters["per_term"] = TimePerItem(terms);
}
BENCHMARK(BM_StructureFactorKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole intensity pass for the two cells the engine's speed goal names:
// 0 = P 1 21/c 1 with 100 sites (400 positions), 1 = F 41/d -3 2/m with 20
// sites (3,840 positions); isotropic B, about 20,000 reflexions each.
void BM_IntensitiesCell(benchmark::State& state)
{
    Setup();
    CCrystal c = state.range(0) == 0 ? Monoclinic(100, 1) : Cubic(20, 1);
    GenerateReflexions(c, true, DMinFor(c, 20000.0), 20000);
    ResolveAtomTypes(c);
    DiffractionSettings s;
    s.radiation = kRadiationXRays;
    CalcIntensities(c, s);
    std::int64_t allowed = 0;
    for (const CCrystal::ReflexionRec& r : c.reflexions)
        allowed += r.status == kReflexionAllowed || r.status == kReflexionOtherAbsence;
    std::int64_t step = 0; // each pass sums afresh: the structure moves by a hair
    for (auto _ : state) {
        bench::NudgePosition(c, ++step);
        CalcIntensities(c, s);
        benchmark::DoNotOptimize(c.maxIntensity);
    }
    const double terms = static_cast<double>(allowed) * static_cast<double>(c.PositionCount());
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
    state.counters["allowed"] = static_cast<double>(allowed);
    state.counters["positions"] = static_cast<double>(c.PositionCount());
    state.counters["per_term"] = TimePerItem(terms);
}
BENCHMARK(BM_IntensitiesCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fresh intensity passes over the crystal's list to d-min: the first pass
// (untimed) sets up the engine's kept state, then each timed pass sums afresh
// (the structure moves by a hair before it).
void TimeFreshPasses(benchmark::State& state, CCrystal& c, float dMin, std::int32_t radiation)
{
    GenerateReflexions(c, false, dMin, 0);
    ResolveAtomTypes(c);
    DiffractionSettings s;
    s.radiation = radiation;
    CalcIntensities(c, s);
    std::int64_t step = 0;
    for (auto _ : state) {
        bench::NudgePosition(c, ++step);
        CalcIntensities(c, s);
        benchmark::DoNotOptimize(c.maxIntensity);
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
    state.counters["per_reflexion"] = TimePerItem(static_cast<double>(c.ReflexionCount()));
}

// The per-reflexion structure-factor kernel (as the zone-axis table calls it)
// over the crystal's list to d-min, after one untimed intensity pass.
void TimeKernelPasses(benchmark::State& state, CCrystal& c, float dMin)
{
    GenerateReflexions(c, false, dMin, 0);
    ResolveAtomTypes(c);
    DiffractionSettings s;
    s.radiation = kRadiationXRays;
    CalcIntensities(c, s);
    const CStructureFactorCalculator calc(c, kRadiationXRays);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    for (auto _ : state) {
        for (CCrystal::ReflexionRec& r : c.reflexions) calc.Compute(r, w);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
}

// The intensity pass for the large crystal (1,000 sites of 4 positions, a B
// of its own per site) at d-min 0.5 Å, about 347,000 reflexions: the per-d*
// factors matter there, one set for each of about 86,000 distinct d*.
// Argument: the radiation (1 electrons, 2 X-rays, 3 neutrons).
void BM_IntensitiesLarge(benchmark::State& state)
{
    Setup();
    CCrystal c = bench::LargeMonoclinic();
    TimeFreshPasses(state, c, 0.5f, static_cast<std::int32_t>(state.range(0)));
    state.counters["per_term"] = TimePerItem(static_cast<double>(c.ReflexionCount()) *
                                             static_cast<double>(c.PositionCount()));
}
BENCHMARK(BM_IntensitiesLarge)->DenseRange(1, 3)->ArgName("radiation")->Unit(benchmark::kMillisecond);

// A fresh intensity pass (X-rays) for the large cell's 1,000 sites of 4, 7
// or 12 elements, a B per site or B shared by groups of sites, centric
// (P 1 21/c 1, 346,961 reflexions) or acentric (P 1 21 1): the per-d* weights
// and the sums take different roads for each.
void BM_IntensitiesVariety(benchmark::State& state)
{
    Setup();
    CCrystal c = bench::LargeStructure(static_cast<int>(state.range(0)),
                                       state.range(1) == 0 ? bench::BShare::kPerSite : bench::BShare::kGroups,
                                       state.range(2) != 0);
    TimeFreshPasses(state, c, 0.5f, kRadiationXRays);
}
BENCHMARK(BM_IntensitiesVariety)
    ->ArgsProduct({{4, 7, 12}, {0, 1}, {1, 0}})
    ->ArgNames({"elements", "sharedB", "centric"})
    ->Unit(benchmark::kMillisecond);

// The groups of the large crystals of 4,000 atoms (bench::LargeIn).
const char* const kLargeGroups[] = {"P 1", "P -1", "P 1 21 1", "P 1 21/c 1", "P 21/b 21/c 21/a"};

// A fresh X-ray pass over 4,000 atoms in the large cell, a B per site, in
// group G (0 P 1, 1 P -1, 2 P 1 21 1, 3 P 1 21/c 1, 4 P b c a) with E elements.
void BM_IntensitiesGroup(benchmark::State& state)
{
    Setup();
    CCrystal c = bench::LargeIn(kLargeGroups[state.range(0)], static_cast<int>(state.range(1)), bench::BShare::kPerSite);
    TimeFreshPasses(state, c, 0.5f, kRadiationXRays);
}
BENCHMARK(BM_IntensitiesGroup)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {7, 12}})
    ->ArgNames({"group", "elements"})
    ->Unit(benchmark::kMillisecond);

// A repeated intensity pass over the large cell's 1,000 sites (P 1 21/c 1, a
// B per site) of 7, 9 or 12 elements: the radiation changes between electrons
// and X-rays on every pass, so each is served the sums the last one kept.
void BM_IntensitiesRepeated(benchmark::State& state)
{
    Setup();
    CCrystal c = bench::LargeStructure(static_cast<int>(state.range(0)), bench::BShare::kPerSite, true);
    GenerateReflexions(c, false, 0.5f, 0);
    ResolveAtomTypes(c);
    DiffractionSettings s;
    s.radiation = kRadiationXRays;
    CalcIntensities(c, s);
    for (auto _ : state) {
        s.radiation = s.radiation == kRadiationXRays ? kRadiationElectrons : kRadiationXRays;
        CalcIntensities(c, s);
        benchmark::DoNotOptimize(c.maxIntensity);
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
}
BENCHMARK(BM_IntensitiesRepeated)->Arg(7)->Arg(9)->Arg(12)->ArgName("elements")->Unit(benchmark::kMillisecond);

// The small seven-element crystal (100 sites, 19,721 reflexions):
// 0 = a fresh intensity pass (every sum worked out), 1 = the per-reflexion
// structure-factor kernel over the list (as the zone-axis table calls it).
// scripts/bench-gemmi-sf times gemmi's per-reflexion structure factors for
// the same structure and reflexions.
void BM_SmallSevenElements(benchmark::State& state)
{
    Setup();
    CCrystal c = bench::SmallSevenElements();
    if (state.range(0) == 0) {
        TimeFreshPasses(state, c, 0.52f, kRadiationXRays);
        return;
    }
    TimeKernelPasses(state, c, 0.52f);
}
BENCHMARK(BM_SmallSevenElements)->Arg(0)->Arg(1)->ArgName("kernel")->Unit(benchmark::kMillisecond);

// Small crystals of 100 sites of seven elements, a B shared by groups of
// sites (bench::StructureIn), about 20,000 reflexions, in group G: 0 P 1,
// 1 P 1 21 1, 2 P -1, 3 P b c a, 4 P 63/m m c, 5 P n m a (triclinic and
// monoclinic cells 7.12 x 9.45 x 10.31 Å, beta 107.3°; orthorhombic the same
// lengths; hexagonal a = 7.12, c = 10.31 Å). K = 0 a fresh intensity pass,
// K = 1 the per-reflexion kernel over the list; per_term counts every position.
const char* const kSmallGroups[] = {
    "P 1", "P 1 21 1", "P -1", "P 21/b 21/c 21/a", "P 63/m 2/m 2/c", "P 21/n 21/m 21/a"};

void BM_SmallGroup(benchmark::State& state)
{
    Setup();
    const int g = static_cast<int>(state.range(0));
    const bool hexagonal = g == 4, orthorhombic = g == 3 || g == 5;
    CCrystal c = bench::StructureIn(kSmallGroups[g], 100, 7, bench::BShare::kGroups, 7.12f, hexagonal ? 7.12f : 9.45f,
                                    10.31f, 90.0f, hexagonal || orthorhombic ? 90.0f : 107.3f,
                                    hexagonal ? 120.0f : 90.0f);
    const float dMin = DMinFor(c, 20000.0);
    if (state.range(1) == 0) {
        TimeFreshPasses(state, c, dMin, kRadiationXRays);
    } else {
        TimeKernelPasses(state, c, dMin);
    }
    state.counters["per_term"] = TimePerItem(static_cast<double>(c.ReflexionCount()) *
                                             static_cast<double>(c.PositionCount()));
}
BENCHMARK(BM_SmallGroup)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"group", "kernel"})->Unit(benchmark::kMillisecond);

// The view-frame pass: every reflexion's UG* (h, k, l).
void BM_ViewFramePass(benchmark::State& state)
{
    Setup();
    CCrystal c = Monoclinic(1, 0);
    GenerateReflexions(c, false, DMinFor(c, static_cast<double>(state.range(0))), 0);
    c.U = {0.6f, -0.8f, 0.0f, 0.8f, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        c.UpdateOrientation(false);
        benchmark::DoNotOptimize(c.reflexions.data());
    }
    state.counters["reflexions"] = static_cast<double>(c.ReflexionCount());
    state.counters["per_reflexion"] = TimePerItem(static_cast<double>(c.ReflexionCount()));
}
BENCHMARK(BM_ViewFramePass)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
