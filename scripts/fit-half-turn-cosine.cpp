// Fits the even polynomial of PhaseCosineHalfTurns (crystallography/PhaseTerms.h)
// and checks it over every phase: 1 + v (c1 + v (c2 + v (c3 + v c4))), v = a^2,
// for the float remainder a in [-pi/2, pi/2], by Remez's exchange in long
// double against cos of the angle a stands for (a is the remainder times a
// float constant, not times pi / 2^31 itself), with the least largest error.
// Then, for every remainder, it evaluates the polynomial with the float
// coefficients as the kernels do, by fused steps and by the baseline's steps
// in double, and prints the worst error against the cosine and how many
// phases the two evaluations give different bits for (0, or the baseline
// clone would differ from the vector ones).
//
//   g++ -std=c++20 -O2 -march=x86-64-v3 -ffp-contract=off scripts/fit-half-turn-cosine.cpp -o fit && ./fit
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

using Real = long double;

namespace {

constexpr int kCoefficients = 4; // c1 .. c4: degree 8
constexpr int kPoints = kCoefficients + 1;
constexpr float kPiPerUnit = 6.28318530717958647692f / 4294967296.0f * 0.5f;

// The angle the float remainder a stands for is kappa a.
const Real kappa = (3.14159265358979323846264338327950288L / 4294967296.0L) / static_cast<Real>(kPiPerUnit);
const Real kTop = 2.4674011002723396547L * 1.0000001L; // (pi / 2)^2, a hair beyond

// (cos(kappa sqrt(v)) - 1) / v, which c1 + c2 v + ... approximates with weight v.
Real Target(Real v)
{
    const Real k2 = kappa * kappa;
    if (v < 1e-8L) return -0.5L * k2 + v * k2 * k2 / 24.0L;
    return (std::cos(kappa * std::sqrt(v)) - 1.0L) / v;
}

Real Polynomial(const Real* c, Real v)
{
    Real s = c[kCoefficients - 1];
    for (int i = kCoefficients - 2; i >= 0; --i) s = c[i] + v * s;
    return s;
}

Real Error(const Real* c, Real v) { return v * (Target(v) - Polynomial(c, v)); }

void Fit(Real* c)
{
    Real x[kPoints];
    for (int i = 0; i < kPoints; ++i) x[i] = kTop * (0.1L + 0.9L * i / (kPoints - 1));
    for (int iteration = 0; iteration < 40; ++iteration) {
        // c1 + c2 v + ... + (-1)^i E / v = Target(v) at each point.
        Real m[kPoints][kPoints + 1];
        for (int i = 0; i < kPoints; ++i) {
            Real p = 1.0L;
            for (int j = 0; j < kCoefficients; ++j, p *= x[i]) m[i][j] = p;
            m[i][kCoefficients] = (i % 2 ? -1.0L : 1.0L) / x[i];
            m[i][kPoints] = Target(x[i]);
        }
        for (int i = 0; i < kPoints; ++i) {
            int pivot = i;
            for (int j = i + 1; j < kPoints; ++j)
                if (std::fabs(m[j][i]) > std::fabs(m[pivot][i])) pivot = j;
            for (int k = 0; k <= kPoints; ++k) std::swap(m[i][k], m[pivot][k]);
            for (int j = 0; j < kPoints; ++j) {
                if (j == i) continue;
                const Real f = m[j][i] / m[i][i];
                for (int k = 0; k <= kPoints; ++k) m[j][k] -= f * m[i][k];
            }
        }
        for (int j = 0; j < kCoefficients; ++j) c[j] = m[j][kPoints] / m[j][j];
        // The extremes of the error become the next points.
        constexpr int kGrid = 400000;
        std::vector<Real> e(kGrid + 1);
        for (int i = 0; i <= kGrid; ++i) e[i] = Error(c, kTop * i / kGrid);
        std::vector<Real> extremes;
        for (int i = 1; i < kGrid; ++i)
            if ((e[i] > 0 && e[i] >= e[i - 1] && e[i] >= e[i + 1]) || (e[i] < 0 && e[i] <= e[i - 1] && e[i] <= e[i + 1]))
                extremes.push_back(kTop * i / kGrid);
        extremes.push_back(kTop);
        if (static_cast<int>(extremes.size()) >= kPoints) std::copy(extremes.end() - kPoints, extremes.end(), x);
    }
    Real worst = 0.0L;
    for (int i = 0; i <= 400000; ++i) worst = std::max(worst, std::fabs(Error(c, kTop * i / 400000)));
    std::printf("least largest error %.3Le\n", worst);
}

} // namespace

int main()
{
    Real fitted[kCoefficients];
    Fit(fitted);
    float c[kCoefficients];
    for (int j = 0; j < kCoefficients; ++j) c[j] = static_cast<float>(fitted[j]);
    std::printf("coefficients c1 .. c4: %.9ef %.9ef %.9ef %.9ef\n", c[0], c[1], c[2], c[3]);
    const auto inDouble = [](float x, float a, float b) {
        return static_cast<float>(static_cast<double>(x) * static_cast<double>(a) + static_cast<double>(b));
    };
    double worst = 0.0;
    std::int64_t differ = 0;
    // Twice the remainder, 0 to 2^31 (the polynomial is even in it).
    for (std::int64_t r = 0; r <= (std::int64_t(1) << 30); ++r) {
        const float a = static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(2 * r))) * kPiPerUnit;
        const float v = a * a;
        float q = std::fma(v, c[3], c[2]);
        q = std::fma(v, q, c[1]);
        q = std::fma(v, q, c[0]);
        const float p = std::fma(v, q, 1.0f);
        float u = inDouble(v, c[3], c[2]);
        u = inDouble(v, u, c[1]);
        u = inDouble(v, u, c[0]);
        const float d = inDouble(v, u, 1.0f);
        differ += std::bit_cast<std::uint32_t>(p) != std::bit_cast<std::uint32_t>(d);
        const double exact = std::cos(static_cast<double>(r) * (6.283185307179586477 / 4294967296.0));
        worst = std::max(worst, std::fabs(static_cast<double>(p) - exact));
    }
    std::printf("worst error over every phase %.3e; phases where the baseline's steps differ: %lld\n", worst,
                static_cast<long long>(differ));
    return differ == 0 ? 0 : 1;
}
