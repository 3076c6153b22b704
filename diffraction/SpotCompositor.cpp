#include "diffraction/SpotCompositor.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#if defined(__x86_64__)
// GCC 12 warns of the undefined vector some 512-bit intrinsics start from,
// which they mean to leave undefined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Pattern {
namespace {

std::atomic<bool> directAllowed{true};

bool WholePixels(qreal v) { return std::isfinite(v) && v == std::round(v) && std::fabs(v) < 1e8; }

// Source-over of premultiplied pixels, as the raster painter blends them:
// d = s + ByteMul(d, 255 - alpha(s)), which leaves d as it is under a
// transparent pixel and gives s under an opaque one.
inline std::uint32_t Over(std::uint32_t d, std::uint32_t s)
{
    const std::uint32_t ia = 255 - (s >> 24);
    std::uint32_t rb = (d & 0x00ff00ffu) * ia;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((d >> 8) & 0x00ff00ffu) * ia;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return s + (rb | ag);
}

// The first clear bit of [a, b) in a row of the mask, or -1.
int FirstClear(const std::uint64_t* m, int a, int b)
{
    int w = a >> 6;
    const int last = (b - 1) >> 6;
    std::uint64_t clear = ~m[w] & (~0ull << (a & 63));
    for (;;) {
        if (clear) {
            const int i = (w << 6) + __builtin_ctzll(clear);
            return i < b ? i : -1;
        }
        if (++w > last) return -1;
        clear = ~m[w];
    }
}

// The last clear bit before b; one is known to exist.
int LastClear(const std::uint64_t* m, int b)
{
    int w = (b - 1) >> 6;
    std::uint64_t clear = ~m[w] & (~0ull >> (63 - ((b - 1) & 63)));
    while (!clear) clear = ~m[--w];
    return (w << 6) + 63 - __builtin_clzll(clear);
}

void SetBits(std::uint64_t* m, int a, int b)
{
    const int wa = a >> 6, wb = (b - 1) >> 6;
    const std::uint64_t lo = ~0ull << (a & 63), hi = ~0ull >> (63 - ((b - 1) & 63));
    if (wa == wb) {
        m[wa] |= lo & hi;
        return;
    }
    m[wa] |= lo;
    for (int w = wa + 1; w < wb; ++w) m[w] = ~0ull;
    m[wb] |= hi;
}

// A row's span of at most kNarrow pixels lies within the 64 bits read from
// the mask byte holding its first pixel: the searches and the marking take a
// few operations without loops. (The mask has a spare word at its end for
// the last row's reads.)
constexpr int kNarrow = 57;

inline std::uint64_t LoadBits(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreBits(unsigned char* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }
// Bits [a, b) of a word, 0 <= a < b <= 64.
inline std::uint64_t WordBits(int a, int b) { return (~0ull >> (64 - (b - a))) << a; }

void BlendRowScalar(std::uint32_t* d, const std::uint32_t* s, int n)
{
    for (int i = 0; i < n; ++i) d[i] = Over(d[i], s[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same blend on a vector of pixels (compiled for the vectors of the
// function it is inlined into): per 16-bit lane, the red and blue bytes,
// then the alpha and green ones, times 255 - alpha with Qt's rounding.
template <int kPixels>
struct PixelVector;
template <>
struct PixelVector<8> {
    typedef std::uint32_t U32 __attribute__((vector_size(32)));
    typedef std::uint16_t U16 __attribute__((vector_size(32)));
};
template <>
struct PixelVector<16> {
    typedef std::uint32_t U32 __attribute__((vector_size(64)));
    typedef std::uint16_t U16 __attribute__((vector_size(64)));
};
// Vectors pass by reference: a vector argument or result of a width the
// caller's target has and this generic function lacks would change the
// calling convention (clang refuses it, GCC warns). Always inlined, the
// blend is compiled for the vectors of the function it lands in.
template <class V>
__attribute__((always_inline)) inline void OverVector(typename V::U32& d, const typename V::U32& s)
{
    using U16 = typename V::U16;
    using U32 = typename V::U32;
    U32 ia = 255 - (s >> 24);
    ia |= ia << 16;
    U16 rb = U16(d & 0x00ff00ffu) * U16(ia);
    rb = (rb + (rb >> 8) + 0x80) >> 8;
    U16 ag = (U16(d) >> 8) * U16(ia);
    ag = (ag + (ag >> 8) + 0x80) & 0xff00;
    d = s + (U32(rb) | U32(ag));
}

// Eight pixels at a time, the row's last few under a mask: a spot's row is
// a few dozen pixels, where a scalar tail would cost as much as the vectors.
__attribute__((target("avx2"), always_inline)) inline __m256i OverAvx2(__m256i d, __m256i s)
{
    using V = PixelVector<8>;
    V::U32 v = V::U32(d);
    OverVector<V>(v, V::U32(s));
    return __m256i(v);
}

__attribute__((target("avx2"))) void BlendRowAvx2(std::uint32_t* d, const std::uint32_t* s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i* dp = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(dp, OverAvx2(_mm256_loadu_si256(dp), sv));
    }
    if (i < n) {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes);
        const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), mask);
        const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(d + i), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), mask, OverAvx2(dv, sv));
    }
}

#else
void BlendRowAvx2(std::uint32_t* d, const std::uint32_t* s, int n) { BlendRowScalar(d, s, n); }
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time, the row's last few under a mask register (the
// 256-bit masked store is slow on some processors; this one is not).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Over512(__m512i d, __m512i s)
{
    using V = PixelVector<16>;
    V::U32 v = V::U32(d);
    OverVector<V>(v, V::U32(s));
    return __m512i(v);
}

__attribute__((target("avx512f,avx512bw"))) inline __mmask16 FirstLanes(int n)
{
    return __mmask16(n >= 16 ? 0xFFFFu : n <= 0 ? 0u : (1u << n) - 1u);
}

__attribute__((target("avx512f,avx512bw"))) void BlendRow512(std::uint32_t* d, const std::uint32_t* s, int n)
{
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = FirstLanes(n - i);
        const __m512i sv = _mm512_maskz_loadu_epi32(m, s + i);
        const __m512i dv = _mm512_maskz_loadu_epi32(m, d + i);
        _mm512_mask_storeu_epi32(d + i, m, Over512(dv, sv));
    }
}

// A palette of up to 32 pixels sits in two registers: each pixel is a
// permute of them by its index, not a lookup in memory.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
BlendIndexedRow512(std::uint32_t* d, const std::uint16_t* index, const std::uint32_t* palette, int count, int n)
{
    const __m512i lo = _mm512_maskz_loadu_epi32(FirstLanes(count), palette);
    const __m512i hi = _mm512_maskz_loadu_epi32(FirstLanes(count - 16), palette + 16);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = FirstLanes(n - i);
        const __m512i at = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(m, index + i));
        const __m512i sv = _mm512_maskz_mov_epi32(m, _mm512_permutex2var_epi32(lo, at, hi));
        const __m512i dv = _mm512_maskz_loadu_epi32(m, d + i);
        _mm512_mask_storeu_epi32(d + i, m, Over512(dv, sv));
    }
}

int LanesOfProcessor()
{
    static const int lanes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                     __builtin_cpu_supports("avx512vl")
                                 ? 16
                             : __builtin_cpu_supports("avx2") ? 8
                                                              : 1;
    return lanes;
}
#else
void BlendRow512(std::uint32_t* d, const std::uint32_t* s, int n) { BlendRowScalar(d, s, n); }
void BlendIndexedRow512(std::uint32_t* d, const std::uint16_t* index, const std::uint32_t* palette, int, int n)
{
    for (int i = 0; i < n; ++i) d[i] = Over(d[i], palette[index[i]]);
}
int LanesOfProcessor() { return 1; }
#endif

std::atomic<int> widest{16};

// The pixels to a vector when laying.
int Lanes() { return std::min(LanesOfProcessor(), widest.load(std::memory_order_relaxed)); }

void BlendRow(int lanes, std::uint32_t* d, const std::uint32_t* s, int n)
{
    if (lanes >= 16) BlendRow512(d, s, n);
    else if (lanes >= 8) BlendRowAvx2(d, s, n);
    else BlendRowScalar(d, s, n);
}

// Looked up first, so that the blend runs on vectors too.
void BlendIndexedRow(int lanes, std::uint32_t* d, const std::uint16_t* index, const std::uint32_t* palette, int count,
                     int n)
{
    if (lanes >= 16 && count <= 32) {
        BlendIndexedRow512(d, index, palette, count, n);
        return;
    }
    constexpr int kChunk = 256;
    std::uint32_t row[kChunk];
    for (int at = 0; at < n; at += kChunk) {
        const int m = std::min(kChunk, n - at);
        for (int i = 0; i < m; ++i) row[i] = palette[index[at + i]];
        BlendRow(lanes, d + at, row, m);
    }
}

} // namespace

thread_local SpotCompositor::Storage SpotCompositor::spare_;

void SpotCompositor::SetDirectAllowed(bool allowed) { directAllowed = allowed; }

void SpotCompositor::SetWidestVectors(int lanes) { widest = lanes; }

SpotCompositor::SpotCompositor(QPainter* g) : g_(g), s_(std::move(spare_))
{
    if (!g || !directAllowed || !g->isActive()) return;
    const QPaintEngine* engine = g->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return;
    QPaintDevice* device = g->device();
    if (!device || device->devType() != QInternal::Image) return;
    auto* image = dynamic_cast<QImage*>(device);
    // A shared image would be copied by bits(), away from the painter's.
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()) return;
    if (g->compositionMode() != QPainter::CompositionMode_SourceOver || g->opacity() != 1.0) return;
    // The device transform holds the world transform and the device's own
    // (its pixel ratio, a redirection).
    const QTransform& d = g->deviceTransform();
    const QTransform& w = g->worldTransform();
    if (d.type() > QTransform::TxTranslate || w.type() > QTransform::TxTranslate) return;
    if (!WholePixels(d.dx()) || !WholePixels(d.dy()) || !WholePixels(w.dx()) || !WholePixels(w.dy())) return;
    device_ = QPoint(int(d.dx()), int(d.dy()));
    world_ = QPoint(int(w.dx()), int(w.dy()));
    clip_ = image->rect();
    if (g->hasClipping()) {
        const QRegion region = g->clipRegion();
        if (region.rectCount() != 1) return;
        clip_ &= region.boundingRect().translated(device_);
    }
    bits_ = reinterpret_cast<std::uint32_t*>(image->bits());
    stride_ = image->bytesPerLine() / std::ptrdiff_t(sizeof(std::uint32_t));
    maskWords_ = (std::max(clip_.width(), 0) + 63) / 64;
}

SpotCompositor::~SpotCompositor()
{
    Flush();
    spare_ = std::move(s_);
}

QPainter* SpotCompositor::Painter()
{
    Flush();
    return g_;
}

// Each row's extent (pixels not transparent) and its longest run of opaque
// pixels.
SpotCompositor::Image SpotCompositor::ImageOf(const QImage& image)
{
    Image m;
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.width() > 0xFFFF) return m;
    m.data = reinterpret_cast<const std::uint32_t*>(image.constBits());
    m.width = image.width();
    m.height = image.height();
    m.stride = image.bytesPerLine() / std::ptrdiff_t(sizeof(std::uint32_t));
    m.rows.resize(std::size_t(m.height));
    for (int j = 0; j < m.height; ++j) {
        const std::uint32_t* line = m.data + std::ptrdiff_t(j) * m.stride;
        Row& r = m.rows[std::size_t(j)];
        int lo = m.width, hi = 0, run = 0;
        for (int i = 0; i < m.width; ++i) {
            if (line[i] != 0) {
                lo = std::min(lo, i);
                hi = i + 1;
            }
            run = line[i] >= 0xff000000u ? run + 1 : 0;
            if (run > r.opaqueHi - r.opaqueLo) {
                r.opaqueLo = std::uint16_t(i + 1 - run);
                r.opaqueHi = std::uint16_t(i + 1);
            }
        }
        if (lo < hi) {
            r.lo = std::uint16_t(lo);
            r.hi = std::uint16_t(hi);
        }
        m.opaque += r.opaqueHi - r.opaqueLo;
    }
    return m;
}

void SpotCompositor::AddImage(QPoint at, const Image& image)
{
    if (!image.data) return;
    Item& item = s_.items.emplace_back();
    item.x = at.x() + device_.x();
    item.y = at.y() + device_.y();
    item.width = image.width;
    item.height = image.height;
    item.pixels = image.data;
    item.stride = image.stride;
    item.rows = image.rows.data();
    item.spansAt = spanCount_;
    spanCount_ += std::size_t(item.height);
    opaqueArea_ += image.opaque;
}

void SpotCompositor::AddIndexed(QPoint at, int side, const std::uint16_t* index, int stride,
                                const std::uint32_t* palette, int count, const Row* rows, std::int64_t opaque)
{
    Item& item = s_.items.emplace_back();
    item.x = at.x() + device_.x();
    item.y = at.y() + device_.y();
    item.width = item.height = side;
    item.index = index;
    item.stride = stride;
    item.rows = rows;
    item.paletteAt = s_.palettePool.size();
    item.paletteCount = count;
    s_.palettePool.insert(s_.palettePool.end(), palette, palette + count);
    item.spansAt = spanCount_;
    spanCount_ += std::size_t(side);
    opaqueArea_ += opaque;
}

void SpotCompositor::Flush()
{
    if (s_.items.empty()) return;
    s_.spans.resize(spanCount_);
    // Culling pays where later spots hide much: their opaque pixels would
    // cover half the picture. Elsewhere (faint or sparse spots) every spot is
    // laid whole.
    const double clipArea = double(std::max(clip_.width(), 0)) * double(std::max(clip_.height(), 0));
    if (s_.items.size() > 1 && 2 * double(opaqueArea_) > clipArea) Cull();
    else ClipSpans();
    // The spots lie anywhere in a picture larger than the caches: on 256-bit
    // vectors and narrower, the rows of the spot after next are fetched
    // while this one is laid (on 512-bit ones that no longer pays).
    constexpr std::size_t kAhead = 2;
    const bool fetchAhead = Lanes() < 16;
    for (std::size_t k = 0; k < s_.items.size(); ++k) {
        if (fetchAhead && k + kAhead < s_.items.size()) Prefetch(s_.items[k + kAhead]);
        if (s_.items[k].shown) Lay(s_.items[k]);
    }
    ClearMask();
    s_.items.clear();
    s_.palettePool.clear();
    spanCount_ = 0;
    opaqueArea_ = 0;
}

// Each row's span cut to the clip.
void SpotCompositor::ClipSpans()
{
    const int cx0 = clip_.left(), cx1 = clip_.right() + 1;
    for (Item& item : s_.items) {
        const Row* rows = item.rows;
        Span* spans = s_.spans.data() + item.spansAt;
        const int j0 = std::max(clip_.top() - item.y, 0), j1 = std::min(clip_.bottom() + 1 - item.y, item.height);
        item.shown = false;
        std::fill(spans, spans + item.height, Span());
        for (int j = j0; j < j1; ++j) {
            const int x0 = std::max(item.x + rows[j].lo, cx0), x1 = std::min(item.x + rows[j].hi, cx1);
            if (x0 >= x1) continue;
            spans[j] = {std::uint16_t(x0 - item.x), std::uint16_t(x1 - item.x)};
            item.shown = true;
        }
    }
}

// Last spot first: a row's span shrinks to its pixels not yet covered by a
// later spot's opaque ones (the first to the last of them), then the row's
// own opaque pixels are marked (a row wholly covered has them marked
// already). A spot wholly covered is dropped. Most are, under the stronger
// spots drawn after them: a band of eight mask rows keeps, per word, whether
// all eight are full, which answers for most spots in a few tests.
void SpotCompositor::Cull()
{
    const int cx0 = clip_.left(), cx1 = clip_.right() + 1, cy0 = clip_.top(), cy1 = clip_.bottom() + 1;
    if (cx0 >= cx1 || cy0 >= cy1) {
        for (Item& item : s_.items) item.shown = false;
        return;
    }
    const int W = maskWords_, fullBands = (cy1 - cy0) / 8;
    // Clear between flushes, mask and bands serve any clip that fits in them.
    const std::size_t words = std::size_t(W) * std::size_t(cy1 - cy0) + 1;
    if (s_.mask.size() < words) s_.mask.assign(words, 0);
    if (s_.bands.size() < std::size_t(W) * std::size_t(fullBands))
        s_.bands.assign(std::size_t(W) * std::size_t(fullBands), 0);
    const auto maskRow = [&](int y) { return s_.mask.data() + std::ptrdiff_t(y - cy0) * W; };
    int mx0 = cx1, mx1 = cx0, my0 = cy1, my1 = cy0;
    std::size_t spansAt = 0;
    for (std::size_t k = s_.items.size(); k-- > 0;) {
        Item& item = s_.items[k];
        item.shown = false;
        const Row* rows = item.rows;
        const int j0 = std::max(cy0 - item.y, 0), j1 = std::min(cy1 - item.y, item.height);
        const int sx0 = std::max(item.x, cx0) - cx0, sx1 = std::min(item.x + item.width, cx1) - cx0;
        if (j0 >= j1 || sx0 >= sx1) continue;
        const int b0 = (item.y + j0 - cy0) >> 3, b1 = (item.y + j1 - 1 - cy0) >> 3;
        if (b1 < fullBands) {
            bool full = true;
            for (int b = b0; b <= b1 && full; ++b)
                for (int w = sx0 >> 6; w <= (sx1 - 1) >> 6 && full; ++w) full = s_.bands[std::size_t(b * W + w)] != 0;
            if (full) continue;
        }
        item.spansAt = spansAt;
        Span* spans = s_.spans.data() + item.spansAt;
        std::fill(spans, spans + item.height, Span());
        int ox0 = cx1, ox1 = cx0, oy0 = cy1, oy1 = cy0;
        const bool narrow = item.width <= kNarrow;
        for (int j = j0; j < j1; ++j) {
            const Row& r = rows[j];
            const int x0 = std::max(item.x + r.lo, cx0), x1 = std::min(item.x + r.hi, cx1);
            if (x0 >= x1) continue;
            std::uint64_t* m = maskRow(item.y + j);
            const int o0 = std::max(item.x + r.opaqueLo, cx0), o1 = std::min(item.x + r.opaqueHi, cx1);
            bool open = false; // some pixel of the row not yet covered
            if (narrow) {
                // From the byte of the span's first pixel: bit i is pixel base + i.
                const int base = (x0 - cx0) & ~7;
                unsigned char* at = reinterpret_cast<unsigned char*>(m) + ((x0 - cx0) >> 3);
                const std::uint64_t bits = LoadBits(at);
                const std::uint64_t clear = ~bits & WordBits(x0 - cx0 - base, x1 - cx0 - base);
                if (clear) {
                    open = true;
                    spans[j] = {std::uint16_t(base + __builtin_ctzll(clear) + cx0 - item.x),
                                std::uint16_t(base + 64 - __builtin_clzll(clear) + cx0 - item.x)};
                    const int p0 = std::max(o0, x0), p1 = std::min(o1, x1); // opaque pixels lie in the span
                    if (p0 < p1) StoreBits(at, bits | WordBits(p0 - cx0 - base, p1 - cx0 - base));
                }
            } else {
                const int first = FirstClear(m, x0 - cx0, x1 - cx0);
                if (first >= 0) {
                    open = true;
                    const int last = LastClear(m, x1 - cx0);
                    spans[j] = {std::uint16_t(first + cx0 - item.x), std::uint16_t(last + 1 + cx0 - item.x)};
                    if (o0 < o1) SetBits(m, o0 - cx0, o1 - cx0);
                }
            }
            if (open) item.shown = true;
            // A spot wholly covered already has its opaque pixels marked.
            if (o0 < o1 && open) {
                ox0 = std::min(ox0, o0);
                ox1 = std::max(ox1, o1);
                oy0 = std::min(oy0, item.y + j);
                oy1 = std::max(oy1, item.y + j + 1);
            }
        }
        if (!item.shown) continue;
        spansAt += std::size_t(item.height);
        if (ox0 >= ox1) continue;
        // The bands this spot may have filled.
        for (int b = (oy0 - cy0) >> 3; b <= (oy1 - 1 - cy0) >> 3 && b < fullBands; ++b) {
            const std::uint64_t* band = s_.mask.data() + std::ptrdiff_t(b) * 8 * W;
            for (int w = (ox0 - cx0) >> 6; w <= (ox1 - 1 - cx0) >> 6; ++w) {
                std::uint8_t& full = s_.bands[std::size_t(b * W + w)];
                if (full) continue;
                std::uint64_t all = ~0ull;
                for (int r = 0; r < 8; ++r) all &= band[r * W + w];
                full = all == ~0ull;
            }
        }
        mx0 = std::min(mx0, ox0);
        mx1 = std::max(mx1, ox1);
        my0 = std::min(my0, oy0);
        my1 = std::max(my1, oy1);
    }
    masked_ = mx0 < mx1 ? QRect(mx0, my0, mx1 - mx0, my1 - my0) : QRect();
}

void SpotCompositor::ClearMask()
{
    if (masked_.isEmpty()) return;
    const int w0 = (masked_.left() - clip_.left()) >> 6, w1 = (masked_.right() - clip_.left()) >> 6;
    for (int y = masked_.top(); y <= masked_.bottom(); ++y) {
        std::uint64_t* m = s_.mask.data() + std::size_t(y - clip_.top()) * std::size_t(maskWords_);
        std::fill(m + w0, m + w1 + 1, 0ull);
    }
    const int fullBands = clip_.height() / 8;
    for (int b = (masked_.top() - clip_.top()) >> 3; b <= (masked_.bottom() - clip_.top()) >> 3 && b < fullBands; ++b)
        std::fill(s_.bands.begin() + b * maskWords_ + w0, s_.bands.begin() + b * maskWords_ + w1 + 1, 0);
    masked_ = QRect();
}

void SpotCompositor::Prefetch(const Item& item) const
{
    if (!item.shown) return;
    const Span* spans = s_.spans.data() + item.spansAt;
    for (int j = 0; j < item.height; ++j) {
        if (spans[j].lo >= spans[j].hi) continue;
        const std::uint32_t* d = bits_ + std::ptrdiff_t(item.y + j) * stride_ + item.x;
        __builtin_prefetch(d + spans[j].lo, 1);
        __builtin_prefetch(d + spans[j].hi - 1, 1);
    }
}

void SpotCompositor::Lay(const Item& item) const
{
    const Span* spans = s_.spans.data() + item.spansAt;
    const std::uint32_t* palette = item.pixels ? nullptr : s_.palettePool.data() + item.paletteAt;
    const int lanes = Lanes();
    for (int j = 0; j < item.height; ++j) {
        const int lo = spans[j].lo, hi = spans[j].hi;
        if (lo >= hi) continue;
        std::uint32_t* d = bits_ + std::ptrdiff_t(item.y + j) * stride_ + item.x + lo;
        if (item.pixels) BlendRow(lanes, d, item.pixels + std::ptrdiff_t(j) * item.stride + lo, hi - lo);
        else
            BlendIndexedRow(lanes, d, item.index + std::ptrdiff_t(j) * item.stride + lo, palette, item.paletteCount,
                            hi - lo);
    }
}

} // namespace Pattern
