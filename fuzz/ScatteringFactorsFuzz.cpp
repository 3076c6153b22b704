#include "fuzz/ScatteringFactorsFuzz.h"

#include <cmath>

#include "crystallography/AtomType.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "fuzz/MemoryFile.h"

namespace {

void Require(bool ok)
{
    if (!ok) __builtin_trap();
}

bool Finite(const ASFRec& r)
{
    for (const ASFRec::Gaussian& g : r.gauss)
        if (!std::isfinite(g.a) || !std::isfinite(g.b)) return false;
    return std::isfinite(r.c) && std::isfinite(r.neutronLength);
}

} // namespace

bool FuzzScatteringFactorTable(const std::uint8_t* data, std::size_t size)
{
    static const bool silent = [] {
        // Alerts are answered at once and shown nowhere.
        SetAlertHandler([](int, const CQVException&) { return 1; });
        SetQuietMode(false);
        return true;
    }();
    (void)silent;

    MemoryFile input("zp-fuzz-asf");
    if (!input.Fill(data, size)) return false;
    bool loaded = false;
    try {
        loaded = LoadScatteringFactors(input.Path());
    } catch (const CQVException&) {
        loaded = false;
    }
    const std::vector<ASFRec>& table = GetScatteringFactorTable();
    if (!loaded) {
        Require(table.empty());
        return false;
    }
    Require(!table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ASFRec& r = table[i];
        Require(r.symbolLength > 0 && r.symbolLength <= 9);
        Require(r.Z >= 1 && r.Z <= 118);
        Require(Finite(r));
        // The first entry of a symbol is the one the engine uses: no later
        // entry may be hidden behind another of the same element.
        Require(FindScatteringFactor(CAtomType(r.Symbol())) == static_cast<std::int32_t>(i));
    }
    return true;
}
