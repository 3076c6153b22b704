// What the pattern painter keeps from one spot to the next, per thread: the
// stamped discs, the profile spots' ring maps with the compositor's rows of
// each, the profile's shape at one radius, and a profile spot's scratch.
//
// A compositor holds pointers into the stamps and the ring maps' rows until
// it flushes. Every call that may replace an entry takes the compositor the
// caller lays through and flushes it before it replaces one: entries handed
// out stay valid until that compositor's next flush or the next such call.
#pragma once
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "diffraction/SpotCompositor.h"
#include "graphics-types/Color.h"
#include "records/QVTypes.h"

namespace Pattern {

class SpotImageCache {
public:
    // The calling thread's.
    static SpotImageCache& ThisThread();

    // A filled disc of colour and radius qr (to 1/16 pixel), its centre at
    // (pad + sx / 4, pad + sy / 4) in an image of side 2 pad + 1, anti-aliased.
    struct Stamp {
        QImage image;
        SpotCompositor::Image laid; // as the compositor takes it
    };
    const Stamp& DiscStamp(QVGraphics::CColor colour, float qr, int sx, int sy, int pad, SpotCompositor* out);

    // A profile's value at the rings of one spot radius, with what does not
    // depend on the amplitude worked out once: PeakProfileValue (type, a, 0,
    // radius, -n) to the last bit.
    struct ProfileShape {
        QVTypes::PeakProfileType type = QVTypes::PeakProfileType(0);
        float radius = -1.0f;
        int n0 = -1;
        float k = 0.0f;
        std::vector<float> gauss;       // exp(e) of the Gaussian at ring n
        std::vector<std::int8_t> range; // -1 below the Gaussian's cut, 1 above its overflow, else 0
        std::vector<float> lorentz;     // the Lorentzian's denominator at ring n

        float Gaussian(float a, int n) const;
        float Value(float a, int n) const;
    };
    // Kept for the last radius asked (k the drawing scale).
    const ProfileShape& ProfileShapeFor(QVTypes::PeakProfileType type, float radius, int n0, float k);

    // Which ring each pixel of a profile spot's square (side 2 n0 + 3) lies
    // in; it depends only on the square's size and the centre's place within
    // its pixel.
    struct RingMap {
        int n0 = -1;
        float fx = -1, fy = -1;
        std::vector<std::uint16_t> ring;
        // For the compositor, up to kMaxRowRings: the columns of row j whose
        // ring is at most n run from lo to hi - 1 (at j * (n0 + 2) + n), as
        // each row's rings fall and then rise.
        std::vector<std::uint16_t> lo, hi;
        bool rowsFallThenRise = false;
        // The compositor's rows of a spot whose outermost ring with any
        // opacity is `outer` and whose rings up to `opaque` are opaque, made
        // at their first use: a pass meets few of them.
        struct RowSet {
            std::vector<SpotCompositor::Row> rows;
            std::int64_t opaque = -1; // opaque pixels; -1 until made
        };
        std::vector<RowSet> rowSets; // by outer * (rings + 1) + opaque + 1, up to kMaxTabledRings
        std::unordered_map<std::uint32_t, RowSet> moreRowSets;
    };
    static constexpr int kMaxTabledRings = 64;
    static constexpr int kMaxRowRings = 256;
    // The map of a square of n0 rings centred at (x, y), its top left pixel
    // (left, top); the last kRingMaps are kept.
    RingMap& RingMapFor(int n0, float x, float y, int left, int top, SpotCompositor* out);

    // Whether a ring of each opacity (0 to 255) changes the background's
    // pixels: -1 not yet known, else 0 or 1; kept while the colours stay.
    std::int8_t* RingDraws(QVGraphics::CColor colour, QVGraphics::CColor background);
    // A profile spot's opacity and premultiplied pixel per ring (scratch).
    std::vector<std::uint8_t>& RingAlpha() { return ringAlpha_; }
    std::vector<std::uint32_t>& RingPixel() { return ringPixel_; }
    // An image of at least side x side pixels (scratch).
    QImage& SpotImage(int side);

private:
    struct StampKey {
        std::uint32_t argb;
        int r16, sx, sy;
        bool operator==(const StampKey&) const = default;
    };
    struct StampHash {
        std::size_t operator()(const StampKey& k) const;
    };
    // The stamps met lately, by a hash of their key: most spots find theirs
    // here without the map's search.
    struct Recent {
        StampKey key{};
        const Stamp* stamp = nullptr;
    };
    std::unordered_map<StampKey, Stamp, StampHash> stamps_;
    // 2^kRecentBits slots, indexed by the top bits of a 64-bit hash.
    static constexpr int kRecentBits = 10;
    static constexpr std::size_t kRecentSlots = std::size_t(1) << kRecentBits;
    std::vector<Recent> recent_ = std::vector<Recent>(kRecentSlots);

    ProfileShape shape_;

    // The ring maps kept, replaced in turn.
    static constexpr int kRingMaps = 32;
    RingMap maps_[kRingMaps];
    int nextMap_ = 0;
    // The map last used at each quarter-pixel offset is tried first.
    RingMap* byOffset_[16] = {};

    bool drawsKept_ = false;
    std::uint32_t drawsFor_[2] = {0, 0};
    std::int8_t draws_[256] = {};

    std::vector<std::uint8_t> ringAlpha_;
    std::vector<std::uint32_t> ringPixel_;
    QImage spot_;
};

} // namespace Pattern
