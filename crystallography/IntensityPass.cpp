#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>

#include "crystallography/Absences.h"
#include "crystallography/DiffractionProgress.h"
#include "crystallography/Intensities.h"
#include "framework-core/Progress.h"
#include "framework-core/Status.h"

namespace {

constexpr unsigned kIdsCalculatingIntensities = 2650; // "Calculating intensities for %d reflexions..."

// What a segment's reflexions were as a pass met them (indices, d*, status,
// where runs of nearly equal d* begin), in 128 bits: two lanes of
// multiply-and-shift mixing, each fed every field in another order. A
// segment is served only where its print is that of the reflexions now at
// its places; keeping the print in place of the fields themselves (12 bytes a
// reflexion) is what lets the kept sums fit beside the list.
struct SegmentPrint {
    std::uint64_t a = 0, b = 0;
    bool operator==(const SegmentPrint&) const = default;
};

// The sums kept for the reflexions [start, end) of the list: those of the
// ones summed there, in list order (the others are derived from them as a
// pass derives them).
struct SumSegment {
    std::int64_t start = 0, end = 0;
    SegmentPrint print;
    std::vector<float> sums; // width per reflexion summed
};

// The list is cut into segments of whole runs, each begun at the first run
// start this far or further from the last: where they begin depends only on
// the list before them, so a list of one cell has the segments of any longer
// one up to its end.
constexpr std::int64_t kSumSegment = 128;

// The per-scatterer sums of the last intensity passes over one structure, by
// place in the list. Every list of one cell is a prefix of one order (by d*,
// then h, k, l), so a change of radiation, or of a limit, finds the sums of
// the reflexions it had before at the same places; those beyond a shorter
// list are kept for a longer one. A segment whose reflexions match what was
// met at their places, with its runs begun at the same places, is worked out
// exactly as it was: the sums of the reflexions summed there are taken as
// they are, and the others derived from them as before. Only the sums of the
// reflexions summed are kept (one in four in P 1 21/c 1). Kept per thread, as
// the generation's sorted sphere is.
struct SumCache {
    std::vector<std::uint32_t> key; // the calculator's SumsKey
    std::size_t width = 0;
    std::vector<SumSegment> segments; // by start, apart
};

SumCache& ThreadSumCache()
{
    thread_local SumCache cache;
    return cache;
}

// At most this much memory for the kept sums, and at most this many bytes
// per place of the longest list they serve: with the list's 84-byte records
// and the generation's kept sphere (about 13), a crystal's data stay within
// 120 bytes a reflexion. Segments are kept in list order until the budget is
// spent; those beyond it are summed on every pass (a list without a centre
// of more than five scatterers, whose complex sums outgrow the budget). The
// lowest d* come first, which is the whole of the shorter lists (X-rays,
// neutrons) and what every list shares.
constexpr std::size_t kSumCacheBytes = std::size_t(64) << 20;
constexpr std::size_t kSumBytesPerReflexion = 19;

struct IntensityBest {
    float intensity = 0.0f;
    std::int64_t index = 0;
};

// Which reflexions begin a run of nearly equal d*, a bit each.
class RunMarks {
public:
    explicit RunMarks(std::size_t n) : bits_((n + 63) / 64, 0) {}
    void Set(std::size_t i) { bits_[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool operator[](std::size_t i) const { return ((bits_[i / 64] >> (i % 64)) & 1u) != 0; }

private:
    std::vector<std::uint64_t> bits_;
};

// The print of the reflexions [a, b).
SegmentPrint PrintOf(const CCrystal::ReflexionRec* refs, const RunMarks& runStart, std::int64_t a, std::int64_t b)
{
    std::uint64_t x = 0x9E3779B97F4A7C15u, y = 0xC2B2AE3D27D4EB4Fu;
    const auto mix = [](std::uint64_t z, std::uint64_t v, std::uint64_t m) {
        z = (z ^ v) * m;
        return z ^ (z >> 31);
    };
    for (std::int64_t i = a; i < b; ++i) {
        const CCrystal::ReflexionRec& r = refs[i];
        const std::uint64_t hkl = static_cast<std::uint64_t>(static_cast<std::uint16_t>(r.h)) |
                                  static_cast<std::uint64_t>(static_cast<std::uint16_t>(r.k)) << 16 |
                                  static_cast<std::uint64_t>(static_cast<std::uint16_t>(r.l)) << 32 |
                                  static_cast<std::uint64_t>(static_cast<std::uint8_t>(r.status)) << 48 |
                                  static_cast<std::uint64_t>(runStart[static_cast<std::size_t>(i)] ? 1 : 0) << 56;
        const std::uint64_t d = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(r.dStar)) |
                                static_cast<std::uint64_t>(i - a) << 32;
        x = mix(mix(x, hkl, 0xFF51AFD7ED558CCDu), d, 0xC4CEB9FE1A85EC53u);
        y = mix(mix(y, d, 0x94D049BB133111EBu), hkl, 0xBF58476D1CE4E5B9u);
    }
    return {x, static_cast<std::uint64_t>(b - a) ^ y};
}

// What the threads of one intensity pass share.
struct IntensityPass {
    const CStructureFactorCalculator& calc;
    CCrystal::ReflexionRec* refs;
    const RunMarks& runStart;
    const std::vector<std::int64_t>& blocks; // whole runs, the last entry the end
    std::vector<CStructureFactorCalculator::Workspace>& work;
    std::vector<IntensityBest>& best;
    SumCache& cache;
    // The segments' starts, the list's end last; for each, the cache's
    // segment of the same start (or -1), whether it served, and the sums
    // made where it did not.
    const std::vector<std::int64_t>& segmentStarts;
    const std::vector<std::int32_t>& oldSegment;
    std::vector<char>& served;
    std::vector<SumSegment>& made;
    // Bytes of kept sums this pass may hold (served and made), and those held
    // so far; once a segment's sums do not fit, no more are kept.
    std::size_t budget;
    std::atomic<std::size_t>* held;
    std::atomic<bool>* full;
    std::size_t width;  // floats shared between equivalents: F, or the sums
    bool complexValues; // pairs (re, im), or real values of a list closed under inversion
    int threads;
    std::atomic<std::int32_t>* counter;
};

// The structure factors of every allowed reflexion, run by run. What is
// shared between equivalent reflexions is F itself, or where F is combined
// from per-scatterer sums, the sums (kept for the next pass).
template <bool PerScatterer>
void RunIntensityPass(IntensityPass& pass)
{
    const CStructureFactorCalculator& calc = pass.calc;
    CCrystal::ReflexionRec* refs = pass.refs;
    SumCache& cache = pass.cache;
    const std::size_t width = PerScatterer ? pass.width : 2;
    const bool complexValues = PerScatterer ? pass.complexValues : true;
    const std::size_t nEquivalences = calc.EquivalenceCount();
    const std::int64_t blockCount = static_cast<std::int64_t>(pass.blocks.size()) - 1;
    const std::vector<std::int64_t>& segmentStarts = pass.segmentStarts;
    // The cache's segment that serves segment j: one of the same start and
    // end whose reflexions were met at their places, with the runs begun at
    // the same places (the same print).
    const auto servedBy = [&](std::size_t j) -> const SumSegment* {
        const std::int32_t o = pass.oldSegment[j];
        if (o < 0) return nullptr;
        const SumSegment& s = cache.segments[static_cast<std::size_t>(o)];
        const std::int64_t a = segmentStarts[j], b = segmentStarts[j + 1];
        if (s.start != a || s.end != b || !(PrintOf(refs, pass.runStart, a, b) == s.print)) return nullptr;
        return &s;
    };

#pragma omp parallel num_threads(pass.threads)
    {
        const std::size_t tid = static_cast<std::size_t>(omp_get_thread_num());
        CStructureFactorCalculator::Workspace& w = pass.work[tid];
        IntensityBest& b = pass.best[tid];
        StatusThreadRecord* record = CStatus::GetThreadRecord();
        // The run's reflexions still to come that are equivalent to one summed
        // in it, and the Friedel mates of those done (taken first, so that
        // F(-h) is the exact conjugate of F(h), as the direct sums give it).
        struct Pending {
            std::int32_t h[3];
            std::int32_t op;   // operator relating it to baseH[base]
            std::int32_t base; // slot in baseValues and baseH
        };
        std::vector<Pending> pending;
        std::vector<std::array<std::int32_t, 3>> mateH;
        std::vector<float> mateValues; // width per mate
        std::vector<float> baseValues; // width per base
        std::vector<std::array<std::int32_t, 3>> baseH;
        std::vector<float> values(width);
        std::vector<float> making; // the sums of the segment being made
        // F and |F|² from a reflexion's values, where they were not set by a sum.
        const auto finish = [&](CCrystal::ReflexionRec& r, const float* v) {
            float re = 0.0f, im = 0.0f;
            if constexpr (PerScatterer) {
                calc.CombineSums(r.dStar, v, w, re, im);
            } else {
                re = v[0];
                im = v[1];
            }
            r.fReal = re;
            r.fImag = im;
            r.intensity = re * re + im * im;
        };
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t blk = 0; blk < blockCount; ++blk) {
            const std::int64_t blockBegin = pass.blocks[static_cast<std::size_t>(blk)];
            const std::int64_t blockEnd = pass.blocks[static_cast<std::size_t>(blk) + 1];
            // Blocks begin at segments' starts.
            std::size_t segment = PerScatterer
                                      ? static_cast<std::size_t>(
                                            std::lower_bound(segmentStarts.begin(), segmentStarts.end(), blockBegin) -
                                            segmentStarts.begin())
                                      : 0;
            const SumSegment* from = nullptr; // serving the segment
            std::size_t cursor = 0;           // floats of it read
            bool storing = false;             // the segment's sums are made and kept
            for (std::int64_t i = blockBegin; i < blockEnd; ++i) {
                if (PerScatterer && i == segmentStarts[segment]) {
                    from = servedBy(segment);
                    cursor = 0;
                    if (from) pass.held->fetch_add(from->sums.size() * sizeof(float), std::memory_order_relaxed);
                    storing = !from && !pass.full->load(std::memory_order_relaxed);
                    making.clear();
                    pass.served[segment] = from ? 1 : 0;
                    ++segment;
                }
                const bool first = pass.runStart[static_cast<std::size_t>(i)];
                if (first) {
                    pending.clear();
                    mateH.clear();
                    mateValues.clear();
                    baseValues.clear();
                    baseH.clear();
                }
                CCrystal::ReflexionRec& r = refs[i];
                bool summed = false;
                if (r.status == kReflexionAllowed) {
                    float* v = values.data();
                    const std::int32_t hkl[3] = {r.h, r.k, r.l};
                    const auto same = [&hkl](const std::int32_t* h) {
                        return h[0] == hkl[0] && h[1] == hkl[1] && h[2] == hkl[2];
                    };
                    bool done = false;
                    for (std::size_t m = 0; m < mateH.size() && !done; ++m) {
                        if (!same(mateH[m].data())) continue;
                        std::copy_n(mateValues.data() + m * width, width, v);
                        done = true;
                    }
                    for (std::size_t e = 0; e < pending.size() && !done; ++e) {
                        if (!same(pending[e].h)) continue;
                        float c = 0.0f, s = 0.0f;
                        const std::size_t base = static_cast<std::size_t>(pending[e].base);
                        if (!calc.PhaseShift(static_cast<std::size_t>(pending[e].op), baseH[base].data(), c, s)) break;
                        const float* bv = baseValues.data() + base * width;
                        if (complexValues) {
                            for (std::size_t j = 0; j < width; j += 2) {
                                v[j] = bv[j] * c - bv[j + 1] * s;
                                v[j + 1] = bv[j] * s + bv[j + 1] * c;
                            }
                        } else {
                            for (std::size_t j = 0; j < width; ++j) v[j] = bv[j] * c; // c is 1 or -1
                        }
                        done = true;
                    }
                    summed = !done;
                    if (summed) {
                        if constexpr (PerScatterer) {
                            // A segment that serves holds the sums of the
                            // reflexions summed in it, in order.
                            if (from && cursor + width <= from->sums.size()) {
                                std::copy_n(from->sums.data() + cursor, width, v);
                                cursor += width;
                            } else {
                                calc.ComputeSums(r, w, v);
                            }
                            if (storing) making.insert(making.end(), v, v + width);
                        } else {
                            calc.Compute(r, w);
                            v[0] = r.fReal;
                            v[1] = r.fImag;
                        }
                        if (nEquivalences != 0) {
                            const std::int32_t base = static_cast<std::int32_t>(baseH.size());
                            baseValues.insert(baseValues.end(), v, v + width);
                            baseH.push_back({hkl[0], hkl[1], hkl[2]});
                            for (std::size_t j = 0; j < nEquivalences; ++j) {
                                Pending e{};
                                calc.EquivalentIndices(j, hkl, e.h);
                                e.op = static_cast<std::int32_t>(j);
                                e.base = base;
                                pending.push_back(e);
                            }
                        }
                    }
                    // Friedel mates in any group, P 1 and tensors included:
                    // F(-h) is the conjugate of F(h), and the sums give it
                    // exactly (each term's sine negated, nothing else changed).
                    {
                        mateH.push_back({-hkl[0], -hkl[1], -hkl[2]});
                        const std::size_t m = mateValues.size();
                        mateValues.resize(m + width);
                        for (std::size_t j = 0; j < width; ++j)
                            mateValues[m + j] = complexValues && j % 2 == 1 ? 0.0f - v[j] : v[j];
                    }
                    // A direct F leaves its own |F|² (a real one re²).
                    if (PerScatterer || !summed) finish(r, v);
                }
                if (PerScatterer && storing && i + 1 == segmentStarts[segment]) {
                    // The segment ends: its sums in memory of their own
                    // size, where the budget holds them.
                    const std::size_t bytes = making.size() * sizeof(float);
                    if (pass.held->fetch_add(bytes, std::memory_order_relaxed) + bytes <= pass.budget) {
                        SumSegment& m = pass.made[segment - 1];
                        m.start = segmentStarts[segment - 1];
                        m.end = segmentStarts[segment];
                        m.print = PrintOf(refs, pass.runStart, m.start, m.end);
                        m.sums.assign(making.begin(), making.end());
                    } else {
                        pass.held->fetch_sub(bytes, std::memory_order_relaxed);
                        pass.full->store(true, std::memory_order_relaxed);
                    }
                }
                if (r.status == kReflexionAllowed && r.intensity > b.intensity) b = {r.intensity, i};
            }
            // Counted a block at a time: an atomic add per reflexion took a
            // fifth of this loop's time where every sum was kept.
            const std::int32_t done = pass.counter->fetch_add(static_cast<std::int32_t>(blockEnd - blockBegin),
                                                              std::memory_order_relaxed) +
                                      static_cast<std::int32_t>(blockEnd - blockBegin);
            AdvanceProgress(record, done);
        }
    }
}

} // namespace

void CalcIntensities(CCrystal& crystal, const DiffractionSettings& settings)
{
    const std::int64_t n = static_cast<std::int64_t>(crystal.reflexions.size());
    crystal.maxIntensity = 0.0f;
    crystal.strongestReflexion = 0;
    CProgress<int> progress(kIdsCalculatingIntensities, 0, 0, static_cast<int>(n), n);

    ClassifyReflexions(crystal);

    const CStructureFactorCalculator calc(crystal, settings.radiation);
    const int threads = std::max(1, omp_get_max_threads());
    std::vector<IntensityBest> best(static_cast<std::size_t>(threads));
    std::vector<CStructureFactorCalculator::Workspace> work(static_cast<std::size_t>(threads), calc.MakeWorkspace());
    // Equivalent reflexions have the same d* up to the rounding of its float
    // and sit next to each other in the sorted list: F is shared within a run
    // of d* within 1e-5 of the run's first. Blocks of whole runs, of about
    // n / 128 reflexions each, are shared out among the threads: small enough
    // that eight threads share a list of 20,000 evenly, and independent of
    // the number of threads, so every thread count gives the same numbers.
    const std::int64_t chunk = std::clamp<std::int64_t>(n / 128, 32, 1000);
    CCrystal::ReflexionRec* refs = crystal.reflexions.data();
    const auto runGoesOn = [](float runDStar, float dStar) { return !(dStar > runDStar * (1.0f + 1e-5f)); };
    RunMarks runStart(static_cast<std::size_t>(n));
    std::vector<std::int64_t> blocks, segmentStarts; // each block of whole segments
    {
        float runDStar = 0.0f;
        for (std::int64_t i = 0; i < n; ++i) {
            if (i != 0 && runGoesOn(runDStar, refs[i].dStar)) continue;
            runStart.Set(static_cast<std::size_t>(i));
            runDStar = refs[i].dStar;
            if (!segmentStarts.empty() && i - segmentStarts.back() < kSumSegment) continue;
            segmentStarts.push_back(i);
            if (blocks.empty() || i - blocks.back() >= chunk) blocks.push_back(i);
        }
        blocks.push_back(n);
        segmentStarts.push_back(n);
    }
    std::atomic<std::int32_t> counter{0};

    SumCache& cache = ThreadSumCache();
    const std::size_t segmentCount = segmentStarts.size() - 1;
    std::vector<std::int32_t> oldSegment;
    std::vector<char> served;
    std::vector<SumSegment> made;
    std::atomic<std::size_t> held{0};
    std::atomic<bool> full{false};
    IntensityPass pass{calc,   refs, runStart, blocks, work,  best, cache, segmentStarts, oldSegment,
                       served, made, 0,        &held,  &full, 2,    true,  threads,       &counter};
    if (calc.SumsPerScatterer()) {
        // What is kept for the next pass: the sums where the memory allows.
        pass.width = calc.SumWidth();
        pass.complexValues = calc.ComplexSums();
        std::vector<std::uint32_t> key = calc.SumsKey();
        if (key != cache.key || cache.width != pass.width) {
            cache.key = std::move(key);
            cache.width = pass.width;
            std::vector<SumSegment>().swap(cache.segments);
        }
        // The budget: per place of the longest list the kept sums serve,
        // less what is kept beyond this list's end for a longer one.
        std::int64_t reach = n;
        std::size_t beyond = 0;
        for (const SumSegment& s : cache.segments) {
            reach = std::max(reach, s.end);
            if (s.start >= n) beyond += s.sums.size() * sizeof(float);
        }
        const std::size_t total = std::min(kSumCacheBytes, kSumBytesPerReflexion * static_cast<std::size_t>(reach));
        pass.budget = total > beyond ? total - beyond : 0;
        // The cache's segment of each segment's start; those of other starts
        // within this list are given back now.
        oldSegment.assign(segmentCount, -1);
        served.assign(segmentCount, 0);
        made.resize(segmentCount);
        {
            std::size_t o = 0;
            for (std::size_t j = 0; j < segmentCount; ++j) {
                while (o < cache.segments.size() && cache.segments[o].start < segmentStarts[j]) {
                    if (cache.segments[o].start < n) std::vector<float>().swap(cache.segments[o].sums);
                    ++o;
                }
                if (o < cache.segments.size() && cache.segments[o].start == segmentStarts[j])
                    oldSegment[j] = static_cast<std::int32_t>(o++);
            }
        }
        RunIntensityPass<true>(pass);
        // The kept segments: those that served or were made, then the cache's
        // beyond this list (reserved whole: grown by doubling, the table was
        // a part of the peak).
        const auto beyondList = [n](const SumSegment& s) { return s.start >= n && !s.sums.empty(); };
        std::size_t count = static_cast<std::size_t>(
            std::count_if(cache.segments.begin(), cache.segments.end(), beyondList));
        for (std::size_t j = 0; j < segmentCount; ++j) count += served[j] || made[j].end > made[j].start ? 1 : 0;
        std::vector<SumSegment> segments;
        segments.reserve(count);
        for (std::size_t j = 0; j < segmentCount; ++j) {
            if (served[j]) segments.push_back(std::move(cache.segments[static_cast<std::size_t>(oldSegment[j])]));
            else if (made[j].end > made[j].start) segments.push_back(std::move(made[j]));
        }
        // Beyond this list, for a longer one (a segment of this list's
        // starts that neither served nor was kept holds sums of other
        // reflexions, and goes).
        for (SumSegment& s : cache.segments)
            if (beyondList(s)) segments.push_back(std::move(s));
        cache.segments = std::move(segments);
    } else {
        RunIntensityPass<false>(pass);
    }

    // The strongest over all threads; equal intensities keep the lower index.
    for (const IntensityBest& b : best) {
        if (b.intensity > crystal.maxIntensity ||
            (b.intensity == crystal.maxIntensity && b.intensity > 0.0f && b.index < crystal.strongestReflexion)) {
            crystal.maxIntensity = b.intensity;
            crystal.strongestReflexion = static_cast<std::int32_t>(b.index);
        }
    }
    MarkWeakReflexions(crystal);
    CStatus::Reset();
}

void MarkWeakReflexions(CCrystal& crystal)
{
    const float maxI = crystal.maxIntensity;
    if (!(maxI > 0.0f)) return;
    const float limit = maxI * kWeakFraction;
    for (CCrystal::ReflexionRec& r : crystal.reflexions)
        if (r.status == kReflexionAllowed && r.intensity < limit) r.status = kReflexionOtherAbsence;
}
