/*
 * Keeps the costly parts of spot painting for reuse: drawn discs, profile factors per ring, and
 * maps giving the ring of each pixel in a spot's square. A lookup compares its key with what is
 * kept and builds only on a mismatch. The compositor holds pointers to discs and ring maps, so the
 * one passed in is flushed before such an entry is dropped or overwritten. The profile shape
 * exists once, and a later call with another key changes it under a reference returned earlier.
 */
#include "diffraction/SpotImageCache.h"

#include <QPainter>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "graphics/QVPen.h"

namespace Pattern {

namespace {

// Where the ranges of each row's rings run for the compositor; none beyond
// kMaxRowRings rings.
void FindRowRanges(SpotImageCache::RingMap& m)
{
    m.lo.clear();
    m.hi.clear();
    m.rowsFallThenRise = false;
    if (m.n0 > SpotImageCache::kMaxRowRings) return;
    bool fallThenRise = true;
    const int side = 2 * m.n0 + 3, rings = m.n0 + 2;
    m.lo.assign(std::size_t(side) * std::size_t(rings), std::uint16_t(side));
    m.hi.assign(std::size_t(side) * std::size_t(rings), 0);
    for (int j = 0; j < side; ++j) {
        const std::uint16_t* row = m.ring.data() + std::size_t(j) * std::size_t(side);
        std::uint16_t* lo = m.lo.data() + std::size_t(j) * std::size_t(rings);
        // Once entry n is set, so are those above it, and the inner loops stop there. With n0 = 1,
        // a row of rings 2 1 0 1 2 gives lo = 2 1 0 and hi = 3 4 5, so rings up to 1 fill columns
        // 1 to 3.
        std::uint16_t* hi = m.hi.data() + std::size_t(j) * std::size_t(rings);
        // The first column of ring at most n, from the left; the last, from the right.
        for (int c = 0; c < side; ++c)
            for (int n = row[c]; n < rings && lo[n] == side; ++n) lo[n] = std::uint16_t(c);
        for (int c = side - 1; c >= 0; --c)
            for (int n = row[c]; n < rings && hi[n] == 0; ++n) hi[n] = std::uint16_t(c + 1);
        int i = 1;
        while (i < side && row[i] <= row[i - 1]) ++i;
        while (i < side && row[i] >= row[i - 1]) ++i;
        fallThenRise = fallThenRise && i == side;
    }
    // Otherwise a range may hold pixels of a ring further out.
    m.rowsFallThenRise = fallThenRise;
}

} // namespace

SpotImageCache& SpotImageCache::ThisThread()
{
    static thread_local SpotImageCache cache;
    return cache;
}

std::size_t SpotImageCache::StampHash::operator()(const StampKey& k) const
{
    return std::hash<std::uint64_t>()((std::uint64_t(k.argb) << 32) ^ (std::uint64_t(k.r16) << 8) ^
                                      std::uint64_t(k.sx * 5 + k.sy));
}

const SpotImageCache::Stamp& SpotImageCache::DiscStamp(QVGraphics::CColor colour, float qr, int sx, int sy, int pad,
                                                       SpotCompositor* out)
{
    // The radius is cut to sixteenths: 2.53 and 2.55 both give 40 and share the disc drawn first.
    // pad is not in the key, so equal keys must come with equal pads.
    const StampKey key{colour.argb, int(qr * 16.0f), sx, sy};
    Recent& slot = recent_[std::size_t((StampHash()(key) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits))];
    if (slot.stamp && slot.key == key) return *slot.stamp;
    auto it = stamps_.find(key);
    if (it == stamps_.end()) {
        if (stamps_.size() > 4096) {
            if (out) out->Flush(); // it may hold stamps
            stamps_.clear();
            // The slots point into the map just emptied, so they must be reset with it.
            recent_.assign(recent_.size(), Recent());
        }
        Stamp stamp;
        stamp.image = QImage(2 * pad + 1, 2 * pad + 1, QImage::Format_ARGB32_Premultiplied);
        stamp.image.fill(Qt::transparent);
        QPainter p(&stamp.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QVGraphics::ToQColor(colour));
        const float cx = float(pad) + float(sx) / 4.0f, cy = float(pad) + float(sy) / 4.0f;
        p.drawEllipse(QRectF(cx - qr, cy - qr, 2 * qr, 2 * qr));
        p.end();
        stamp.laid = SpotCompositor::ImageOf(stamp.image);
        // Moving a QImage keeps its pixel buffer, so the pointer in laid stays good. Map nodes do
        // not move on a rehash, so the recent slots may point at them.
        it = stamps_.emplace(key, std::move(stamp)).first;
    }
    slot = {key, &it->second};
    return it->second;
}

float SpotImageCache::ProfileShape::Gaussian(float a, int n) const
{
    const std::size_t i = std::size_t(n);
    if (range[i] < 0) return 0.0f;
    if (range[i] > 0) return FLT_MAX;
    return a * std::sqrt(0.6931472f / std::numbers::pi_v<float>) * gauss[i] / radius;
}

// n must be 1 to n0: entry 0 keeps its fill value, which for the Lorentzian is a divisor of 0.
float SpotImageCache::ProfileShape::Value(float a, int n) const
{
    float v = 0.0f;
    switch (type) {
    case QVTypes::PeakProfileType::Gaussian: v = Gaussian(a, n); break;
    case QVTypes::PeakProfileType::Lorentzian: v = a / lorentz[std::size_t(n)]; break;
    case QVTypes::PeakProfileType::PseudoVoigt:
        v = 0.75f * Gaussian(a, n) + 0.25f * (a / lorentz[std::size_t(n)]);
        break;
    default: return 0.0f;
    }
    return v * k;
}

const SpotImageCache::ProfileShape& SpotImageCache::ProfileShapeFor(QVTypes::PeakProfileType type, float radius, int n0,
                                                                    float k)
{
    ProfileShape& shape = shape_;
    if (shape.type == type && shape.radius == radius && shape.n0 == n0 && shape.k == k) return shape;
    shape.type = type;
    shape.radius = radius;
    shape.n0 = n0;
    shape.k = k;
    shape.gauss.assign(std::size_t(n0) + 1, 0.0f);
    shape.range.assign(std::size_t(n0) + 1, 0);
    shape.lorentz.assign(std::size_t(n0) + 1, 0.0f);
    for (int n = 1; n <= n0; ++n) {
        const float t = (-float(n) - 0.0f) / radius;
        // For radius 4 and ring 2, t is -0.5, e about -0.173, gauss about 0.841 and lorentz about
        // 15.7; at ring 4 gauss is one half. Below -30, some 6.6 radii out, the Gaussian counts as
        // 0.
        const float e = -0.6931472f * t * t;
        const std::size_t i = std::size_t(n);
        shape.range[i] = e < -30 ? -1 : e > 40 ? 1 : 0;
        shape.gauss[i] = shape.range[i] == 0 ? std::exp(e) : 0.0f;
        shape.lorentz[i] = std::numbers::pi_v<float> * radius * (1 + t * t);
    }
    return shape;
}

SpotImageCache::RingMap& SpotImageCache::RingMapFor(int n0, float x, float y, int left, int top, SpotCompositor* out)
{
    // left and top are not compared with the kept map's, so they must follow from n0, x and y by
    // the same rule at each call.
    const int side = 2 * n0 + 3;
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    // Fractions 0.3 and 0.8 give slot 1 * 4 + 3 = 7. The clamp catches a fraction rounded up to 1,
    // as for a tiny negative x.
    const int offset = std::clamp(int(fx * 4.0f), 0, 3) * 4 + std::clamp(int(fy * 4.0f), 0, 3);
    RingMap* map = byOffset_[offset];
    if (!map || map->n0 != n0 || map->fx != fx || map->fy != fy) {
        map = nullptr;
        for (RingMap& m : maps_)
            if (m.n0 == n0 && m.fx == fx && m.fy == fy) map = &m;
    }
    if (!map) {
        if (out) out->Flush(); // it may hold a spot of the map replaced
        RingMap& m = maps_[nextMap_];
        nextMap_ = (nextMap_ + 1) % kRingMaps;
        m.n0 = n0;
        m.fx = fx;
        m.fy = fy;
        m.ring.assign(std::size_t(side) * std::size_t(side), 0);
        for (int j = 0; j < side; ++j) {
            const float dy = float(top + j) + 0.5f - y;
            for (int i = 0; i < side; ++i) {
                const float dx = float(left + i) + 0.5f - x;
                // The distance from the centre to the pixel's middle, rounded up: 1.2 across and
                // 0.5 down is 1.3, ring 2. Whatever lies past n0 shares ring n0 + 1.
                const int ring = int(std::ceil(std::sqrt(dx * dx + dy * dy)));
                m.ring[std::size_t(j) * std::size_t(side) + std::size_t(i)] = std::uint16_t(std::min(ring, n0 + 1));
            }
        }
        FindRowRanges(m);
        m.rowSets.clear();
        m.moreRowSets.clear();
        map = &m;
    }
    byOffset_[offset] = map;
    return *map;
}

std::int8_t* SpotImageCache::RingDraws(QVGraphics::CColor colour, QVGraphics::CColor background)
{
    // drawsKept_ makes the first call fill the table even when both colours equal the initial
    // zeros.
    if (!drawsKept_ || drawsFor_[0] != colour.argb || drawsFor_[1] != background.argb) {
        drawsKept_ = true;
        drawsFor_[0] = colour.argb;
        drawsFor_[1] = background.argb;
        std::fill(std::begin(draws_), std::end(draws_), std::int8_t(-1));
    }
    return draws_;
}

QImage& SpotImageCache::SpotImage(int side)
{
    if (spot_.width() < side || spot_.height() < side) {
        const int s = std::max(side, spot_.width());
        spot_ = QImage(s, s, QImage::Format_ARGB32_Premultiplied);
    }
    return spot_;
}

} // namespace Pattern
