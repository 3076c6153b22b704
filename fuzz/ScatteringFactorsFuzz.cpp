#include "fuzz/ScatteringFactorsFuzz.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "crystallography/AtomType.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"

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

    // The loader reads the file whole and hands its bytes to the parser; the
    // parser is fed directly, which keeps the runs fast.
    std::vector<ASFRec> table;
    try {
        table = ParseScatteringFactorTable(std::string_view(reinterpret_cast<const char*>(data), size), u"ASF.dat");
    } catch (const CQVException&) {
        return false;
    }
    if (table.empty()) return false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ASFRec& r = table[i];
        Require(r.symbolLength > 0 && r.symbolLength <= 9);
        Require(r.Z >= 1 && r.Z <= 118);
        Require(Finite(r));
        // The first entry of an element is the one the engine uses: no later
        // entry may be hidden behind another of the same element.
        for (std::size_t j = 0; j < i; ++j) Require(CAtomType(table[j].Symbol()) != CAtomType(r.Symbol()));
    }
    return true;
}
