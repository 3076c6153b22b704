// Every Hermann-Mauguin symbol that an independent crystallographic library
// knows and the settings table holds resolves to a row whose general
// positions (centred copies included, modulo lattice translations) are that
// library's for the symbol. The reference is SpaceGroupReference.h, written
// by scripts/gen_space_group_reference.py.
#include "crystallography/SpaceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SpaceGroupReference.h"
#include "framework-core/TextConvert.h"

namespace {

// The reference's encoding: rotation digits (element + 1, base 3, first row
// first) x 13824 + translation in 24ths (t0 x 576 + t1 x 24 + t2).
bool Encode(const SymOpMatrix& m, std::int32_t& code)
{
    std::int32_t rot = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const long v = std::lround(m.r[i][j]);
            if (v < -1 || v > 1 || std::fabs(m.r[i][j] - static_cast<float>(v)) > 1e-6f) return false;
            rot = rot * 3 + static_cast<std::int32_t>(v + 1);
        }
    std::int32_t t = 0;
    for (int i = 0; i < 3; ++i) {
        const double x = static_cast<double>(m.t[i]) * 24.0;
        const long n = std::lround(x);
        if (std::fabs(x - static_cast<double>(n)) > 1e-4) return false;
        t = t * 24 + static_cast<std::int32_t>(((n % 24) + 24) % 24);
    }
    code = rot * 13824 + t;
    return true;
}

std::vector<std::int32_t> Positions(const CSpaceGroup& g)
{
    std::vector<std::int32_t> codes;
    for (const SymOpMatrix& m : g.GetGeneralPositions()) {
        std::int32_t c = 0;
        EXPECT_TRUE(Encode(m, c));
        codes.push_back(c);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

TEST(SpaceGroupReference, EverySymbolResolvesToTheReferenceSetting)
{
    // R symbols: the cell chooses the axes.
    const float hexagonalAngles[3] = {90, 90, 120}, rhombohedralAngles[3] = {80, 80, 80}, otherAngles[3] = {90, 95, 90};
    int checked = 0;
    for (const SpaceGroupReference& ref : kSpaceGroupReference) {
        const std::string symbol = ref.symbol;
        CSpaceGroup g;
        bool parsed = false;
        if (ref.axes == 'H') parsed = g.Parse(Utf8ToUtf16(symbol), 0, 0, 5.0f, 5.0f, 13.0f, hexagonalAngles);
        else if (ref.axes == 'R') parsed = g.Parse(Utf8ToUtf16(symbol), 0, 0, 6.0f, 6.0f, 6.0f, rhombohedralAngles);
        else parsed = g.Parse(Utf8ToUtf16(symbol), 0, 0, 5.0f, 6.0f, 7.0f, otherAngles);
        ASSERT_TRUE(parsed) << symbol;
        EXPECT_EQ(g.GetNumber(), ref.number) << symbol;

        const std::vector<std::int32_t> want(ref.ops, ref.ops + ref.count);
        std::vector<std::int32_t> have = Positions(g);
        // Modulo lattice translations: one entry per distinct operator.
        have.erase(std::unique(have.begin(), have.end()), have.end());
        EXPECT_EQ(have.size(), g.GetGeneralPositions().size()) << symbol << ": repeated general positions";
        EXPECT_EQ(have, want) << symbol << " resolved to row " << g.GetTableIndex() << " ("
                              << kSpaceGroupSettings[g.GetTableIndex()].fullSymbol << ", origin "
                              << int(kSpaceGroupSettings[g.GetTableIndex()].origin) << ")";
        ++checked;
    }
    // The reference covers every type in several settings and symbol forms.
    EXPECT_GT(checked, 500);
}
