#include "crystallography/ReflexionGeneration.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <cmath>
#include <cstring>

#include "crystallography/Absences.h"
#include "framework-core/Exception.h"
#include "framework-core/LargePages.h"
#include "framework-core/Status.h"

namespace {

// String ids of the status texts.
constexpr unsigned kIdsGenerating = 2651;   // "Generating %d reflexions..."
constexpr unsigned kIdsSortingCount = 2652; // "Sorting %d reflexions by d-spacing..."

// The shrink and budget loops end long before these counts in practice; they
// only guard against arithmetic that never converges.
constexpr int kMaxPlanSteps = 100000;

// Slack on the exact bounds so that every point the single-precision d* test
// could accept lies inside them.
constexpr double kBoundSlack = 1.0 + 1.0 / 65536.0;

// Inverse of a symmetric 3x3 matrix, in double; false when singular or not a
// number.
bool InvertDouble(const Matrix3& m, double out[9])
{
    const double a[9] = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
    const double c00 = a[4] * a[8] - a[5] * a[7];
    const double c01 = a[5] * a[6] - a[3] * a[8];
    const double c02 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
    const double q = 1.0 / det;
    out[0] = c00 * q;
    out[1] = (a[2] * a[7] - a[1] * a[8]) * q;
    out[2] = (a[1] * a[5] - a[2] * a[4]) * q;
    out[3] = c01 * q;
    out[4] = (a[0] * a[8] - a[2] * a[6]) * q;
    out[5] = (a[2] * a[3] - a[0] * a[5]) * q;
    out[6] = c02 * q;
    out[7] = (a[1] * a[6] - a[0] * a[7]) * q;
    out[8] = (a[0] * a[4] - a[1] * a[3]) * q;
    return true;
}

std::int32_t LimitFor(double gii, double dStarMax, bool& clamped)
{
    const double x = dStarMax * std::sqrt(gii) * kBoundSlack;
    if (!std::isfinite(x) || x < 1.0) {
        if (std::isinf(x) && x > 0) {
            clamped = true;
            return kMaxIndexLimit;
        }
        return 1;
    }
    if (x > static_cast<double>(kMaxIndexLimit)) {
        clamped = true;
        return kMaxIndexLimit;
    }
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(x)));
}

// About how many lattice points lie inside the sphere of radius d*max: its
// volume 4/3 pi d*max^3 over the reciprocal cell's volume sqrt(det G*), that is
// times sqrt(det G). Negative when G* cannot be inverted.
double SphereEstimate(const Matrix3& gStar, float dStarMax)
{
    double g[9];
    if (!InvertDouble(gStar, g)) return -1.0;
    const double det = g[0] * (g[4] * g[8] - g[5] * g[7]) - g[1] * (g[3] * g[8] - g[5] * g[6]) +
                       g[2] * (g[3] * g[7] - g[4] * g[6]);
    const double r = static_cast<double>(dStarMax);
    const double v = 4.18879020478639 * r * r * r * std::sqrt(std::max(det, 0.0));
    return std::isfinite(v) ? v : -1.0;
}

// A length in Å for the alerts: four significant digits, with a decimal
// point whatever the locale.
std::u16string AngstromText(float value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    std::u16string text;
    if (ec == std::errc())
        for (const char* p = buffer; p < end; ++p) text.push_back(static_cast<char16_t>(*p));
    return text;
}

inline std::uint32_t KeyBits(const SphereKey& k) { return std::bit_cast<std::uint32_t>(k.dStar); }

// The largest sorted sphere of the last generations of one cell and what it
// was made for. A recompute whose cell and d*max are the same (a change of
// radiation within the same Bragg limit) writes its list from these keys
// again; a smaller d*max takes their prefix and leaves them whole, and a
// larger one adds only the shell between the two.
// `keys` hold the first keys.size() of the sorted sphere, all of it when
// keys.size() == sphereCount.
struct KeptSphere {
    SphereKeys keys;
    std::uint32_t gStar[9] = {};
    float dStarMax = 0.0f;
    std::size_t sphereCount = 0;
    bool valid = false;

    bool SameCell(const Matrix3& g) const
    {
        for (int i = 0; i < 9; ++i)
            if (gStar[i] != std::bit_cast<std::uint32_t>(g[i])) return false;
        return true;
    }
    bool Complete() const { return keys.size() == sphereCount; }
};

// Generation's scratch, kept between recomputes so that a recompute of a list
// of the same size touches no fresh pages; one set per thread, as the engine
// may generate on a worker thread.
struct GenerationBuffers {
    KeptSphere kept;
    // On the heap: a second change's shell finds pages that the first change
    // gave back (the former list's), where a mapping of its own is fresh.
    std::vector<SphereKey> shell;
    std::vector<SphereKey> sortTemp; // only while a sort runs, on the heap
    std::vector<std::size_t> count;
};

GenerationBuffers& Buffers()
{
    thread_local GenerationBuffers buffers;
    return buffers;
}

// A buffer left far larger than what is needed now (after a list of millions)
// is given back rather than held for the life of the thread.
template <class V>
void ReleaseOversized(V& v, std::size_t needed)
{
    if (v.capacity() > 4 * needed + 65536) V().swap(v);
}

// Stable least-significant-digit radix sort on the d* bits (d* is never
// negative, so its bit pattern orders like its value); equal d* keep their
// (h, k, l) order. 11-bit digits, a digit shared by every key is skipped.
// The passes move the keys between `keys` and `scratch` (room for n); returns
// the one that holds them sorted.
SphereKey* RadixSortByDStar(SphereKey* keys, std::size_t n, SphereKey* scratch)
{
    if (n < 2) return keys;
    SphereKey* src = keys;
    SphereKey* dst = scratch;
    constexpr int kBits = 11;
    constexpr std::uint32_t kBuckets = 1u << kBits;
    std::vector<std::size_t>& count = Buffers().count;
    count.resize(kBuckets);
    for (int shift = 0; shift < 32; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (std::size_t i = 0; i < n; ++i) ++count[(KeyBits(src[i]) >> shift) & (kBuckets - 1)];
        if (count[(KeyBits(src[0]) >> shift) & (kBuckets - 1)] == n) continue;
        std::size_t sum = 0;
        for (std::uint32_t b = 0; b < kBuckets; ++b) {
            const std::size_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < n; ++i) dst[count[(KeyBits(src[i]) >> shift) & (kBuckets - 1)]++] = src[i];
        std::swap(src, dst);
    }
    return src;
}

// Empties the list and gives it room for n records, in its own storage
// unless that is far larger.
void PrepareListStorage(CCrystal::ReflexionList& list, std::size_t n)
{
    if (list.capacity() > 8 * n + 65536) CCrystal::ReflexionList().swap(list);
    list.clear();
    ReserveLarge(list, n);
}

// The same, in place: with the caller's room as the scratch where it holds
// the keys, else with the generation's own.
void RadixSortByDStar(SphereKeys& keys, SortRoom room)
{
    const std::size_t n = keys.size();
    if (n < 2) return;
    if (room.keys >= n) {
        const SphereKey* sorted = RadixSortByDStar(keys.data(), n, room.data);
        if (sorted != keys.data()) std::memcpy(keys.data(), sorted, n * sizeof(SphereKey));
        return;
    }
    std::vector<SphereKey>& tmp = Buffers().sortTemp;
    ReserveLarge(tmp, n);
    tmp.resize(n);
    const SphereKey* sorted = RadixSortByDStar(keys.data(), n, tmp.data());
    if (sorted != keys.data()) std::memcpy(keys.data(), sorted, n * sizeof(SphereKey));
    // Given back at once, so that it is not held beside the list and the
    // intensity pass's kept sums.
    std::vector<SphereKey>().swap(tmp);
}

} // namespace

IndexBox CalcIndexBox(const Matrix3& gStar, float dStarMax)
{
    IndexBox box;
    double g[9];
    if (!InvertDouble(gStar, g) || !std::isfinite(dStarMax)) {
        box.hmax = box.kmax = box.lmax = 1;
        box.count = 27;
        return box;
    }
    bool clamped = false;
    box.hmax = LimitFor(g[0], dStarMax, clamped);
    box.kmax = LimitFor(g[4], dStarMax, clamped);
    box.lmax = LimitFor(g[8], dStarMax, clamped);
    box.clamped = clamped;
    box.count = (2 * static_cast<std::int64_t>(box.hmax) + 1) * (2 * static_cast<std::int64_t>(box.kmax) + 1) *
                (2 * static_cast<std::int64_t>(box.lmax) + 1);
    return box;
}

std::int32_t CalcIndexLimits(const CCrystal& crystal, std::int32_t& hmax, std::int32_t& kmax, std::int32_t& lmax,
                             float dStarMax)
{
    const IndexBox box = CalcIndexBox(crystal.GStar, dStarMax);
    hmax = box.hmax;
    kmax = box.kmax;
    lmax = box.lmax;
    return static_cast<std::int32_t>(std::min(box.count, kMaxIndexBoxCount));
}

GenerationPlan PlanReflexionGeneration(const Matrix3& gStar, bool restrict, float dMin, std::int32_t maxRefs)
{
    GenerationPlan plan;
    float d = dMin;
    if (!(d >= 0.01f)) d = 0.01f; // also catches a d-min that is not a number
    const std::int64_t wanted = std::max<std::int64_t>(1, maxRefs);
    for (int step = 0; step < kMaxPlanSteps; ++step) {
        IndexBox box = CalcIndexBox(gStar, 1.0f / d);
        // The shrink keeps the temporary list near the size the user wants.
        // That list holds the sphere, not the index box: in an oblique cell the
        // box can hold many times the sphere's points, and shrinking until the
        // box fits would leave far fewer reflexions than asked for. So the
        // sphere's estimated count decides, and the box only where G* gives no
        // estimate.
        auto tooMany = [&](const IndexBox& b, float dd) {
            const double inSphere = SphereEstimate(gStar, 1.0f / dd);
            const double n = inSphere >= 0.0 ? inSphere : static_cast<double>(b.count);
            return n > 3.0 * static_cast<double>(wanted) && b.count > 27;
        };
        if (restrict && tooMany(box, d)) {
            for (int s = 0; s < kMaxPlanSteps && tooMany(box, d); ++s) {
                d = d / 0.95f;
                box = CalcIndexBox(gStar, 1.0f / d);
            }
        }
        plan.dMin = d;
        plan.dStarMax = 1.0f / d;
        plan.box = box;
        if (!plan.coarsened) plan.dMinWanted = d;
        if (box.count <= kMaxIndexBoxCount && !box.clamped) break;
        d = d * 2.0f; // over the record budget: coarser resolution, then plan again
        plan.coarsened = true;
    }
    return plan;
}

template <class Alloc>
void EnumerateReflexionSphere(const Matrix3& gStar, const IndexBox& box, float dStarMax,
                              std::vector<SphereKey, Alloc>& out, float dStarMin)
{
    out.clear();
    const bool origin = !(dStarMin > 0.0f);
    const float* g = gStar.data();
    // The sphere holds about 4/3 pi d*max^3 V points; reserve a little more
    // (the vector still grows if that is not enough).
    std::size_t estimate = static_cast<std::size_t>(std::min<std::int64_t>(box.count, 1 << 20));
    const double v = SphereEstimate(gStar, dStarMax);
    if (v >= 0.0) estimate = static_cast<std::size_t>(std::min(static_cast<double>(box.count), v * 1.05 + 4096.0));
    ReserveLarge(out, estimate);

    const double A = g[8];
    const bool quadratic = A > 0.0 && std::isfinite(A);
    const double D2 = static_cast<double>(dStarMax) * static_cast<double>(dStarMax) * kBoundSlack * kBoundSlack;
    for (std::int32_t h = -box.hmax; h <= box.hmax; ++h) {
        const float hf = static_cast<float>(h);
        for (std::int32_t k = -box.kmax; k <= box.kmax; ++k) {
            const float kf = static_cast<float>(k);
            std::int32_t lo = -box.lmax, hi = box.lmax;
            if (quadratic) {
                // d*^2 = A l^2 + 2 B l + C < d*max^2 on an interval of l.
                const double B = h * static_cast<double>(g[2]) + k * static_cast<double>(g[5]);
                const double C = static_cast<double>(h) * h * g[0] + static_cast<double>(k) * k * g[4] +
                                 2.0 * static_cast<double>(h) * k * g[1];
                const double disc = B * B - A * (C - D2);
                if (disc < 0.0 || !std::isfinite(disc)) {
                    if (h == 0 && k == 0 && origin) out.push_back({0.0f, 0, 0, 0, 0});
                    continue;
                }
                const double s = std::sqrt(disc);
                const double l1 = std::floor((-B - s) / A) - 1.0;
                const double l2 = std::ceil((-B + s) / A) + 1.0;
                if (l1 > lo) lo = static_cast<std::int32_t>(std::min<double>(l1, box.lmax + 1.0));
                if (l2 < hi) hi = static_cast<std::int32_t>(std::max<double>(l2, -box.lmax - 1.0));
            }
            for (std::int32_t l = lo; l <= hi; ++l) {
                if (h == 0 && k == 0 && l == 0) {
                    if (origin) out.push_back({0.0f, 0, 0, 0, 0}); // the origin is always taken
                    continue;
                }
                const float d = CalcDStar(gStar, hf, kf, static_cast<float>(l));
                if (d < dStarMax && !(d < dStarMin))
                    out.push_back({d, static_cast<std::int16_t>(h), static_cast<std::int16_t>(k),
                                   static_cast<std::int16_t>(l), 0});
            }
        }
    }
}
template void EnumerateReflexionSphere(const Matrix3&, const IndexBox&, float, SphereKeys&, float);
template void EnumerateReflexionSphere(const Matrix3&, const IndexBox&, float, std::vector<SphereKey>&, float);

float ShortestLatticeDStar(const Matrix3& gStar)
{
    const float r = std::min({CalcDStar(gStar, 1, 0, 0), CalcDStar(gStar, 0, 1, 0), CalcDStar(gStar, 0, 0, 1)});
    if (!(r > 0.0f) || !std::isfinite(r)) return 0.0f;
    // Any shorter vector lies inside the sphere through the shortest axis.
    const float radius = std::nextafter(r, INFINITY);
    std::vector<SphereKey> keys; // a few keys, on the heap
    EnumerateReflexionSphere(gStar, CalcIndexBox(gStar, radius), radius, keys);
    float shortest = r;
    for (const SphereKey& key : keys)
        if ((key.h != 0 || key.k != 0 || key.l != 0) && key.dStar < shortest) shortest = key.dStar;
    return shortest;
}

float LowestAllowedDStar(const CCrystal& crystal)
{
    const float shortest = ShortestLatticeDStar(crystal.GStar);
    if (!(shortest > 0.0f)) return 0.0f;
    const CAbsenceRules rules(crystal);
    // Centring, screw axes and glides let every n-th multiple of a vector
    // through with n at most 6, so shells up to 16 times the shortest vector
    // always hold an allowed reflexion; most cells end at the first shell.
    for (float scale = 2.0f; scale <= 16.0f; scale *= 2.0f) {
        const float radius = std::nextafter(shortest * scale, INFINITY);
        std::vector<SphereKey> keys;
        EnumerateReflexionSphere(crystal.GStar, CalcIndexBox(crystal.GStar, radius), radius, keys);
        float lowest = INFINITY;
        for (const SphereKey& key : keys)
            if (key.dStar < lowest && rules.Classify(key.h, key.k, key.l) == kReflexionAllowed) lowest = key.dStar;
        if (lowest < INFINITY) return lowest;
    }
    return 0.0f;
}

void SortSphereKeys(SphereKeys& keys, std::size_t keep, SortRoom room)
{
    const std::size_t n = keys.size();
    if (keep < n / 2 && n > 4096) {
        // Keep only the keys at or below the d* bucket that holds the keep-th
        // smallest, before the full sort: a histogram of the upper 16 bits.
        std::vector<std::size_t>& hist = Buffers().count;
        hist.assign(1u << 16, 0);
        for (const SphereKey& k : keys) ++hist[KeyBits(k) >> 16];
        std::size_t sum = 0;
        std::uint32_t last = 0;
        for (std::uint32_t b = 0; b < hist.size(); ++b) {
            sum += hist[b];
            if (sum >= keep) {
                last = b;
                break;
            }
        }
        std::size_t w = 0;
        for (std::size_t i = 0; i < n; ++i)
            if ((KeyBits(keys[i]) >> 16) <= last) keys[w++] = keys[i];
        keys.resize(w);
    }
    RadixSortByDStar(keys, room);
    if (keys.size() > keep) keys.resize(keep);
}

bool GenerateReflexions(CCrystal& crystal, bool restrict, float dMin, std::int32_t maxRefs, float wavelength,
                        bool* declined)
{
    if (declined) *declined = false;
    const GenerationPlan plan = PlanReflexionGeneration(crystal.GStar, restrict, dMin, maxRefs);
    const std::int64_t boxCount = std::min(plan.box.count, kMaxIndexBoxCount);
    CStatus status(kIdsGenerating, boxCount);

    // Taken out of the kept buffers while in use (a question's event loop may
    // start another generation on this thread) and put back on every way out.
    GenerationBuffers& buffers = Buffers();
    KeptSphere kept = std::move(buffers.kept);
    std::vector<SphereKey> shell = std::move(buffers.shell);
    buffers.kept = KeptSphere();
    struct PutBack {
        KeptSphere& kept;
        std::vector<SphereKey>& shell;
        ~PutBack()
        {
            Buffers().kept = std::move(kept);
            Buffers().shell = std::move(shell);
        }
    } putBack{kept, shell};

    // The list of the same cell made before: the same sphere, a part of it, or
    // all of it and a shell more. Sorted by d* with equal d* in (h, k, l)
    // order, the smaller sphere's sorted keys are the larger one's prefix.
    enum class Source { kFresh, kSame, kPrefix, kShell };
    Source source = Source::kFresh;
    if (kept.valid && kept.SameCell(crystal.GStar)) {
        if (plan.dStarMax == kept.dStarMax) source = Source::kSame;
        else if (plan.dStarMax < kept.dStarMax &&
                 (kept.Complete() || (!kept.keys.empty() && !(kept.keys.back().dStar < plan.dStarMax))))
            source = Source::kPrefix;
        else if (plan.dStarMax > kept.dStarMax && kept.Complete()) source = Source::kShell;
    }
    const auto keepOf = [&](std::size_t n) {
        return restrict ? std::min<std::size_t>(n, static_cast<std::size_t>(std::max<std::int32_t>(1, maxRefs))) : n;
    };
    // A list cut shorter than the one now asked for is made again.
    if (source == Source::kSame && keepOf(kept.sphereCount) > kept.keys.size()) source = Source::kFresh;

    // The sphere is enumerated before the question, so that it names the
    // number of reflexions the list will hold, not the size of the index box.
    std::size_t sphereCount = 0;
    bool besideKept = false; // a fresh sphere enumerated into `shell`
    switch (source) {
    case Source::kSame: sphereCount = kept.sphereCount; break;
    case Source::kPrefix: {
        const auto end = std::lower_bound(kept.keys.begin(), kept.keys.end(), plan.dStarMax,
                                          [](const SphereKey& k, float d) { return k.dStar < d; });
        sphereCount = static_cast<std::size_t>(end - kept.keys.begin());
        break;
    }
    case Source::kShell:
        EnumerateReflexionSphere(crystal.GStar, plan.box, plan.dStarMax, shell, kept.dStarMax);
        sphereCount = kept.keys.size() + shell.size();
        break;
    case Source::kFresh: {
        const double estimate = SphereEstimate(crystal.GStar, plan.dStarMax);
        // A list the user may be asked about is enumerated beside the kept
        // sphere, which a declined question must leave as it was (another
        // document's next list may be written from it). Any other overwrites
        // it in place, as the common road touches no fresh pages; should the
        // estimate be wrong and the question come all the same, the kept
        // sphere is marked invalid, and the next list is made afresh.
        const bool mayAsk = (!restrict || maxRefs > kManyReflexions) &&
                            (estimate < 0.0 || estimate > 0.8 * static_cast<double>(kManyReflexions));
        const auto enumerate = [&](auto& into) {
            ReleaseOversized(into,
                             estimate >= 0.0 ? static_cast<std::size_t>(std::min(estimate, 1e12)) : into.capacity());
            EnumerateReflexionSphere(crystal.GStar, plan.box, plan.dStarMax, into);
            if (into.empty()) QVThrow<CQVXDiffractTempReflErr>(2, 0, __LINE__);
            sphereCount = into.size();
        };
        if (mayAsk) {
            enumerate(shell);
        } else {
            kept.valid = false;
            enumerate(kept.keys);
        }
        besideKept = mayAsk;
        break;
    }
    }
    const std::size_t keep = keepOf(sphereCount);

    const std::u16string used = AngstromText(plan.dMin), wanted = AngstromText(plan.dMinWanted);
    // The crystal's list stays as it was, and so does the kept sphere (unless
    // it was overwritten above, and so marked invalid).
    const auto decline = [&] {
        if (declined) *declined = true;
        return !crystal.reflexions.empty();
    };
    if (static_cast<std::int64_t>(keep) > kManyReflexions) {
        const double millions = std::floor(static_cast<double>(keep) / 1000000.0);
        if (plan.coarsened) {
            CQVXLotsOfRefsDminRaised question(3, 0, __LINE__, millions, wanted, used);
            if (!question.Report()) return decline();
        } else {
            CQVXLotsOfRefs question(3, 0, __LINE__, millions);
            if (!question.Report()) return decline();
        }
    } else if (plan.coarsened) {
        CQVXDiffractDminRaised info(2, 0, __LINE__, used, wanted, used);
        info.Report();
    }
    if (sphereCount == 1) {
        // Only the origin lies inside the sphere. When the Bragg limit of the
        // wavelength set d-min, no lower d-min setting can change that.
        const float bragg = wavelength / 2.0f;
        if (wavelength > 0.0f && !(dMin > bragg)) {
            CQVXDiffractNoReflWavelength info(2, 0, __LINE__, AngstromText(bragg), AngstromText(wavelength));
            info.Report();
        } else {
            CQVXDiffractNoReflDmin info(2, 0, __LINE__);
            info.Report();
        }
    }

    CStatus::SetText(kIdsSortingCount, static_cast<std::int64_t>(sphereCount));
    switch (source) {
    case Source::kSame: break;
    // The kept sphere stays as it is: a change back to its d*max (precession,
    // then TEM again) writes its list from it without a shell to enumerate.
    case Source::kPrefix: break;
    case Source::kShell: {
        // The shell is sorted with the kept keys' room for it as the scratch,
        // where it goes in the end: no scratch of its own is faulted in.
        const std::size_t at = kept.keys.size();
        ReserveLarge(kept.keys, at + shell.size());
        kept.keys.resize(at + shell.size());
        SphereKey* room = kept.keys.data() + at;
        const SphereKey* sorted = RadixSortByDStar(shell.data(), shell.size(), room);
        if (sorted != room) std::memcpy(room, sorted, shell.size() * sizeof(SphereKey));
        break;
    }
    case Source::kFresh: {
        // Unsorted until the sort below has run.
        kept.valid = false;
        if (besideKept) kept.keys.assign(shell.begin(), shell.end());
        // The list's storage, fresh when the list grows, is the sort's
        // scratch before the records are written to it: the sort faults in
        // no pages of its own.
        PrepareListStorage(crystal.reflexions, keep);
        CCrystal::ReflexionList& list = crystal.reflexions;
        const SortRoom room{static_cast<SphereKey*>(static_cast<void*>(list.data())),
                            list.capacity() * sizeof(CCrystal::ReflexionRec) / sizeof(SphereKey)};
        SortSphereKeys(kept.keys, keep, room);
        break;
    }
    }
    if (source != Source::kPrefix) {
        kept.sphereCount = sphereCount;
        kept.dStarMax = plan.dStarMax;
    }
    for (int i = 0; i < 9; ++i) kept.gStar[i] = std::bit_cast<std::uint32_t>(crystal.GStar[i]);
    kept.valid = true;

    // The new list replaces the old one in its storage unless that is far
    // larger: each record is written once, and a recompute (also one that cuts
    // the list to a quarter by a longer wavelength, and the one back) does
    // not fault in fresh pages.
    CCrystal::ReflexionList& list = crystal.reflexions;
    PrepareListStorage(list, keep);
    CCrystal::ReflexionRec rec;
    for (std::size_t i = 0; i < keep; ++i) {
        const SphereKey& key = kept.keys[i];
        rec.h = key.h;
        rec.k = key.k;
        rec.l = key.l;
        rec.dStar = key.dStar;
        list.push_back(rec);
    }
    return !crystal.reflexions.empty();
}

void FitReflexionsToCell(CCrystal& crystal, bool restrict, float dMin, std::int32_t maxRefs)
{
    const GenerationPlan plan = PlanReflexionGeneration(crystal.GStar, restrict, dMin, maxRefs);
    CCrystal::ReflexionList& list = crystal.reflexions;
    bool moved = false, beyond = false;
    for (CCrystal::ReflexionRec& r : list) {
        const float d = CalcDStar(crystal.GStar, static_cast<float>(r.h), static_cast<float>(r.k),
                                  static_cast<float>(r.l));
        moved = moved || std::bit_cast<std::uint32_t>(d) != std::bit_cast<std::uint32_t>(r.dStar);
        r.dStar = d;
        beyond = beyond || ((r.h != 0 || r.k != 0 || r.l != 0) && !(d < plan.dStarMax));
    }
    if (beyond)
        std::erase_if(list, [&](const CCrystal::ReflexionRec& r) {
            return (r.h != 0 || r.k != 0 || r.l != 0) && !(r.dStar < plan.dStarMax);
        });
    if (moved)
        std::sort(list.begin(), list.end(), [](const CCrystal::ReflexionRec& x, const CCrystal::ReflexionRec& y) {
            return std::tie(x.dStar, x.h, x.k, x.l) < std::tie(y.dStar, y.h, y.k, y.l);
        });
    const std::size_t keep = static_cast<std::size_t>(std::max<std::int32_t>(1, maxRefs));
    if (restrict && list.size() > keep) list.resize(keep);
}
