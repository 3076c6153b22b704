// The symmetry work around the engine's loops: absence rules made from a
// group's operators, one reflexion classified on its own (as a painter or a
// tool asks), the equivalent directions of one pole, and a group's general
// positions made from scratch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crystallography/Absences.h"
#include "crystallography/Crystal.h"
#include "crystallography/Recompute.h"
#include "crystallography/SpaceGroup.h"

namespace {

int RowOf(const char* fullSymbol, int origin = 0)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i)
        if (std::strcmp(kSpaceGroupSettings[i].fullSymbol, fullSymbol) == 0 &&
            (origin == 0 || kSpaceGroupSettings[i].origin == origin))
            return i;
    return 0;
}

// The groups measured: few operators, and the most (48 with F centring).
const char* const kGroups[] = {"P 1 21/c 1", "F 41/d -3 2/m"};

CCrystal CrystalOf(const char* fullSymbol)
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOf(fullSymbol, 2), 0, CSpaceGroup::kSymbolFull);
    c.a = 7.12f, c.b = 9.45f, c.c = 10.31f, c.alpha = 90.0f, c.beta = 107.3f, c.gamma = 90.0f;
    c.G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    UpdateMetrics(c);
    return c;
}

void BM_AbsenceRules(benchmark::State& state)
{
    const CCrystal c = CrystalOf(kGroups[state.range(0)]);
    for (auto _ : state) {
        CAbsenceRules rules(c);
        benchmark::DoNotOptimize(rules);
    }
    state.SetLabel(kGroups[state.range(0)]);
}
BENCHMARK(BM_AbsenceRules)->Arg(0)->Arg(1);

void BM_ClassifyOne(benchmark::State& state)
{
    const CCrystal c = CrystalOf(kGroups[state.range(0)]);
    std::int32_t h = 0;
    for (auto _ : state) {
        h = (h + 1) & 15;
        benchmark::DoNotOptimize(ClassifyReflexion(c, h, 3, 5));
    }
    state.SetLabel(kGroups[state.range(0)]);
}
BENCHMARK(BM_ClassifyOne)->Arg(0)->Arg(1);

void BM_EquivalentDirections(benchmark::State& state)
{
    const CCrystal c = CrystalOf(kGroups[state.range(0)]);
    std::vector<Vector3> out;
    for (auto _ : state) {
        c.GetEquivalentDirections({1.0f, 2.0f, 3.0f}, false, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kGroups[state.range(0)]);
}
BENCHMARK(BM_EquivalentDirections)->Arg(0)->Arg(1);

void BM_GeneralPositions(benchmark::State& state)
{
    const int row = RowOf(kGroups[state.range(0)], 2);
    for (auto _ : state) {
        CSpaceGroup g;
        g.SetTableIndex(row, 0, CSpaceGroup::kSymbolFull);
        benchmark::DoNotOptimize(g.GetGeneralPositions().size());
    }
    state.SetLabel(kGroups[state.range(0)]);
}
BENCHMARK(BM_GeneralPositions)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
