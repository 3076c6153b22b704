// The straightforward structure-factor sum in double, as the engine's tests
// check the engine against: every stored position of every included site,
// the site's scattering factor, each position's own displacement factor (an
// anisotropic tensor applied to h as the site sees it through the operator
// that made the position), cos and sin from the library.
#pragma once
#include <cmath>
#include <complex>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/Intensities.h"
#include "crystallography/SpaceGroup.h"

namespace sf_reference {

inline constexpr double kPi = 3.14159265358979323846;

// The first general position that takes the site onto the stored position.
inline const SymOpMatrix* MakingOperator(const std::vector<SymOpMatrix>& ops, const CCrystal::SiteRec& s,
                                         const CCrystal::PositionRec& p)
{
    const double site[3] = {s.x, s.y, s.z}, q[3] = {p.x, p.y, p.z};
    for (const SymOpMatrix& op : ops) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            double v = op.t[i];
            for (int j = 0; j < 3; ++j) v += op.r[i][j] * site[j];
            double d = v - q[i];
            d -= std::nearbyint(d);
            same = same && std::fabs(d) < 1e-4;
        }
        if (same) return &op;
    }
    return nullptr;
}

// Each stored position's site and the operator that made it (null when none
// did), worked out once per crystal.
struct PositionSource {
    const CCrystal::SiteRec* site;
    SymOpMatrix op;
    bool hasOp;
};

inline std::vector<PositionSource> Sources(const CCrystal& c, const std::vector<SymOpMatrix>& ops)
{
    std::vector<PositionSource> out;
    for (const CCrystal::SiteRec& s : c.sites)
        for (std::int32_t p = s.firstPosition; p < s.firstPosition + s.positionCount; ++p) {
            const SymOpMatrix* op = MakingOperator(ops, s, c.positions[static_cast<std::size_t>(p)]);
            out.push_back({&s, op ? *op : SymOpMatrix{}, op != nullptr});
        }
    return out;
}

inline std::complex<double> ReferenceF(const CCrystal& c, const std::vector<PositionSource>& sources,
                                       std::int32_t radiation, const CCrystal::ReflexionRec& r)
{
    const double hkl[3] = {static_cast<double>(r.h), static_cast<double>(r.k), static_cast<double>(r.l)};
    std::complex<double> F = 0.0;
    std::size_t n = 0;
    for (const CCrystal::SiteRec& s : c.sites) {
        const double f = CalcScatteringFactor(s, radiation, r.dStar);
        double beta[6];
        GetSiteBeta(c, s, beta);
        for (std::int32_t p = s.firstPosition; p < s.firstPosition + s.positionCount; ++p, ++n) {
            if (!s.included) continue;
            const CCrystal::PositionRec& pos = c.positions[static_cast<std::size_t>(p)];
            const PositionSource& src = sources[n];
            const int type = c.applyDisplacementFactors ? s.displacementType : 0;
            double dw = 1.0;
            if (type == 1) dw = std::exp(-0.25 * s.B * double(r.dStar) * r.dStar);
            if (type == 2 || type == 3) {
                // h as the site sees it: R^T h.
                double g[3] = {hkl[0], hkl[1], hkl[2]};
                if (src.hasOp)
                    for (int j = 0; j < 3; ++j)
                        g[j] = src.op.r[0][j] * hkl[0] + src.op.r[1][j] * hkl[1] + src.op.r[2][j] * hkl[2];
                dw = std::exp(-(beta[0] * g[0] * g[0] + beta[1] * g[1] * g[1] + beta[2] * g[2] * g[2] +
                                beta[3] * g[0] * g[1] + beta[4] * g[0] * g[2] + beta[5] * g[1] * g[2]));
            }
            const double phase = 2.0 * kPi * (hkl[0] * pos.x + hkl[1] * pos.y + hkl[2] * pos.z);
            F += f * dw * std::complex<double>(std::cos(phase), std::sin(phase));
        }
    }
    return F;
}

} // namespace sf_reference
