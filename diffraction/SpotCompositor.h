// Lays spot images straight into the painter's picture where that gives the
// very pixels QPainter::drawImage would (its source-over blend, rounding
// included), and skips every pixel that a spot laid later in the same batch
// covers with fully opaque pixels (source-over with opacity 255 replaces
// whatever lay under it). A pattern stacks thousands of spots weakest first,
// each image pixel under about twenty of them; the strongest, drawn last,
// hide most of what came before.
//
// Spots are held until Flush(), which lays them in the order they came.
// Anything drawn through the painter in between must come after them: take
// the painter through Painter(), which flushes first.
#pragma once
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;
class QPainter;

namespace Pattern {

class SpotCompositor {
public:
    // One row of a spot's image, in its columns: [lo, hi) holds every pixel
    // that is not fully transparent, [opaqueLo, opaqueHi) only pixels of
    // opacity 255 (either may be empty).
    struct Row {
        std::uint16_t lo = 0, hi = 0, opaqueLo = 0, opaqueHi = 0;
    };

    // Direct() only where exact: a raster painter on an unshared
    // premultiplied ARGB32 image, no transform but a translation by whole
    // pixels, source-over at full opacity, no clip or one rectangle.
    explicit SpotCompositor(QPainter* g);
    ~SpotCompositor();
    SpotCompositor(const SpotCompositor&) = delete;
    SpotCompositor& operator=(const SpotCompositor&) = delete;

    bool Direct() const { return bits_ != nullptr; }
    // The world transform's translation (whole pixels) while Direct().
    QPoint WorldOffset() const { return world_; }
    // The painter, with every spot held so far laid down.
    QPainter* Painter();
    void Flush();

    // A premultiplied ARGB32 image as the compositor lays it: its pixels,
    // rows `stride` pixels apart, each row's Row, and how many pixels are
    // opaque. The QImage must outlive it, unchanged.
    struct Image {
        const std::uint32_t* data = nullptr;
        int width = 0, height = 0;
        std::ptrdiff_t stride = 0;
        std::vector<Row> rows;
        std::int64_t opaque = 0;
    };
    static Image ImageOf(const QImage& image);

    // Only while Direct(). `at` is where drawImage(at, ...) would put the
    // spot's top left under the painter's present transform.
    // An image, which must stay as it is until the next flush.
    void AddImage(QPoint at, const Image& image);
    // A square of side `side` whose pixel (i, j) is palette[index[j * stride +
    // i]] (premultiplied), `opaque` of its pixels of opacity 255; the index
    // and the rows (side of them) must stay as they are until the next
    // flush, the palette (count entries) is copied.
    void AddIndexed(QPoint at, int side, const std::uint16_t* index, int stride, const std::uint32_t* palette,
                    int count, const Row* rows, std::int64_t opaque);

    // Off, every spot goes through QPainter (for comparisons).
    static void SetDirectAllowed(bool allowed);
    // At most this many pixels to a vector when laying (16, 8 or 1; for
    // comparisons): the processor's widest otherwise.
    static void SetWidestVectors(int lanes);

private:
    struct Item {
        int x = 0, y = 0; // the image's top left on the device
        int width = 0, height = 0;
        const std::uint32_t* pixels = nullptr; // an image's pixels, or null
        const std::uint16_t* index = nullptr;  // an indexed square's indices
        std::ptrdiff_t stride = 0;             // of pixels or index
        const Row* rows = nullptr;
        std::size_t paletteAt = 0; // in palettePool_
        int paletteCount = 0;
        std::size_t spansAt = 0; // height spans in spans_
        bool shown = true;
    };
    struct Span {
        std::uint16_t lo = 0, hi = 0; // in the item's columns
    };

    void Cull();
    void ClipSpans();
    void Prefetch(const Item& item) const;
    void Lay(const Item& item) const;
    void ClearMask();

    QPainter* g_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    std::ptrdiff_t stride_ = 0; // pixels per image row
    QPoint device_, world_;
    QRect clip_; // device pixels that may be written

    // Storage kept from one compositor to the next on a thread: a pass
    // holds some megabytes, which fresh pages would make slow.
    struct Storage {
        std::vector<Item> items;
        std::vector<std::uint32_t> palettePool;
        std::vector<Span> spans;
        // One bit per pixel of clip_, clear between flushes: set where a spot
        // of the batch already examined (a later one) lays an opaque pixel.
        std::vector<std::uint64_t> mask;
        // Per band of eight mask rows and word: whether all eight are full.
        std::vector<std::uint8_t> bands;
    };
    static thread_local Storage spare_;

    Storage s_;
    std::size_t spanCount_ = 0;
    std::int64_t opaqueArea_ = 0; // pixels of opacity 255 in the spots held
    int maskWords_ = 0;
    QRect masked_; // what the batch set in the mask
};

} // namespace Pattern
