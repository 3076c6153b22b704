/*
 * Renders a black silhouette of a shape into an image, blurs its alpha and paints the result
 * shifted from the shape. Each subclass constructor stores its geometry in shape and then calls
 * BuildKernel, which derives the weights and the canvas. Draw makes the image on first use through
 * RenderShape and Blur and reuses it afterwards. Set builds a second shadow from the new
 * arguments, and only when IsEqual finds a difference does CopyFrom take it over and drop the
 * image, so that the next Draw renders again.
 */
#include "graphics/Shadow.h"

#include "framework-core/Exception.h"
#include "graphics/Bitmaps.h"
#include "graphics/GraphicsState.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QVGraphics {

namespace {

bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// The bounds at the origin with a positive size; a size that is not a
// number or beyond any image gives an empty shape (and no shadow).
CQVRect Normalised(const QRectF& bounds)
{
    if (!Finite(bounds.width()) || !Finite(bounds.height())) return CQVRect();
    return CQVRect::FromFloats(0, 0, float(std::fabs(bounds.width())), float(std::fabs(bounds.height())));
}

// Everything the painter can reach except `shape`.
void ExcludeFromClip(QPainter* painter, const QPainterPath& shape)
{
    QRectF reach = shape.boundingRect();
    if (painter->device()) {
        const QRectF device(0, 0, painter->device()->width(), painter->device()->height());
        bool invertible = false;
        const QTransform inverse = painter->worldTransform().inverted(&invertible);
        if (invertible) reach = reach.united(inverse.mapRect(device));
    }
    QPainterPath outside;
    outside.addRect(reach.adjusted(-1, -1, 1, 1));
    // Intersecting keeps whatever clip the painter already has; replacing it would let the shadow
    // out of that area.
    painter->setClipPath(outside.subtracted(shape), Qt::IntersectClip);
}

} // namespace

// The clamped member, not the argument, feeds reach and L, which relies on size being declared
// before them. A size of -1 gives reach 0 and so no shadow at all; 64 gives L = 4 * 65 + 1 = 261.
CShadow::CShadow(std::int32_t sizeIn, float opacityIn)
    : size(std::clamp(sizeIn, -1, 64)), reach(size + 1), opacity(std::isfinite(opacityIn) ? opacityIn : 0.0f),
      L(4 * (size + 1) + 1)
{}

// A symmetric kernel of L = 4 (s + 1) + 1 integer weights rising like sin^2
// towards its centre, and the canvas: the shape with a margin of 2 reach + 1
// on every side, at the origin.
void CShadow::BuildKernel()
{
    const float c = float(L) / 255.0f;
    if (reach <= 0) return;
    kernel.assign(std::size_t(L), 0);
    // Fills both halves at once, the centre at index 2 * reach being written twice. Size 0 has
    // reach 1 and L 5, and gives the weights 24, 87, 166, 87, 24 with the sum 388.
    for (std::int32_t i = 0; i <= 2 * reach && i < L; ++i) {
        const float t = (float(i + 1) * (std::numbers::pi_v<float> / 2.0f) - c) / float(L);
        float v = std::sin(t);
        if (std::fabs(v) < 6.1035156e-05f) v = 0.0f;
        const std::int32_t k = RoundToInt(v * v * 255.0f);
        kernel[std::size_t(i)] = k;
        kernel[std::size_t(L - 1 - i)] = k;
    }
    kernelSum = 0;
    for (std::int32_t k : kernel) kernelSum += k;
    // One more than the 2 * reach the blur spreads to, so the image's outermost pixels stay clear:
    // at size 0 a 100 by 40 shape gets a canvas of 106 by 46.
    const float m = float(2 * reach + 1);
    canvas = CQVRect::FromFloats(shape.fx - m, shape.fy - m, shape.fwidth + 2 * m, shape.fheight + 2 * m);
    canvas = CQVRect::FromFloats(0, 0, std::fabs(canvas.fwidth), std::fabs(canvas.fheight));
    // The blur's row buffer is sized when the cache is made, within the
    // bounds of any image: a huge shape must not take memory here.
    pixels.clear();
}

// The position is not compared, so a shape that has only moved keeps its image.
bool CShadow::IsEqual(const CShadow& other) const
{
    return shape.width == other.shape.width && shape.height == other.shape.height && size == other.size &&
           opacity == other.opacity;
}

// Covers the base members only; a subclass with members of its own copies them afterwards in Set.
// The sum is zeroed here because BuildKernel returns early at reach 0.
void CShadow::CopyFrom(const CShadow& other)
{
    cache = QImage();
    canvas = other.canvas;
    shape = other.shape;
    size = other.size;
    reach = other.reach;
    opacity = other.opacity;
    L = other.L;
    kernel.clear();
    pixels.clear();
    kernelSum = 0;
    BuildKernel();
}

void CShadow::ClipShape(QPainter*, const CQVPoint&) const {}

// Two passes, along rows into `pixels` and along columns back into the
// image; a tap beyond the edge takes the pixel's own value. Only alpha is
// kept: the shadow is black.
void CShadow::Blur()
{
    const int w = cache.width(), h = cache.height();
    if (w <= 0 || h <= 0 || kernelSum <= 0) return;
    pixels.assign(std::size_t(w) * std::size_t(h), 0u);
    const int R = 2 * reach;
    auto alphaAt = [&](int x, int y) {
        return std::uint32_t(qAlpha(reinterpret_cast<const QRgb*>(cache.constScanLine(y))[x]));
    };
    // Each tap is divided and rounded down by itself, so solid areas lose a little: with the
    // weights of size 0, alpha 255 adds up to 15 + 57 + 109 + 57 + 15 = 253 after one pass.
    auto accumulate = [&](std::uint32_t& acc, std::uint32_t source, int weight) {
        if (acc == 0 && source == 0) return;
        std::uint32_t a = std::uint32_t((std::int64_t(source) * weight) / kernelSum);
        a = std::min<std::uint32_t>(a, 255u);
        acc = std::min<std::uint32_t>(acc + a, 255u);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t acc = 0;
            for (int j = -R; j <= R; ++j) {
                const int sx = (x + j >= 0 && x + j < w) ? x + j : x;
                accumulate(acc, alphaAt(sx, y), kernel[std::size_t(j + R)]);
            }
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = acc;
        }
    }
    // The image can be overwritten now, since this pass reads only the row results in pixels.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(cache.scanLine(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t acc = 0;
            for (int j = -R; j <= R; ++j) {
                const int sy = (y + j >= 0 && y + j < h) ? y + j : y;
                accumulate(acc, pixels[std::size_t(sy) * std::size_t(w) + std::size_t(x)], kernel[std::size_t(j + R)]);
            }
            line[x] = acc << 24;
        }
    }
}

void CShadow::Draw(QPainter* painter, const CQVPoint& position)
{
    if (!painter || reach <= 0) return;
    if (cache.isNull()) {
        try {
            cache = CreateBitmap32(canvas.width, canvas.height);
        } catch (const CQVException&) {
            return; // a shape too large for a shadow goes without one
        }
        QPainter p(&cache);
        // Source mode makes the transparent fill replace the pixels; painted over them it would
        // change nothing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(cache.rect(), Qt::transparent);
        CQVRect placed = shape;
        placed.CenterIn(canvas);
        // An opacity of 0.5 gives 0.5 * 2 * 0.8 = 0.8, alpha 204; from 0.625 upwards the
        // silhouette is fully opaque.
        const float strength = std::clamp(opacity * 2.0f * 0.8f, 0.0f, 1.0f);
        const QColor colour(0, 0, 0, int(255.0f * strength));
        RenderShape(p, QPointF(placed.fx, placed.fy), colour);
        // Painting has to end before Blur writes to the image's memory directly.
        p.end();
        Blur();
    }
    const CGraphicsState state(painter);
    ClipShape(painter, position);
    // The screen's y axis points down, so two positive terms move the shadow right and down. Size
    // 10 gives 7.07 each way, and the integer fields used below make it 7.
    const double angle = 135.0 * std::numbers::pi / 180.0;
    const CQVPoint offset(float(-size * std::cos(angle)), float(size * std::sin(angle)));
    shape.SetRectFOrigin(position.fx, position.fy);
    CQVRect at = canvas;
    at.CenterIn(shape);
    at.fx += float(offset.x);
    at.fy += float(offset.y);
    at.tag = CQVRect::kFloats;
    at.Synchronize();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawImage(QPointF(at.fx, at.fy), cache);
}

CShadowPath::CShadowPath(const QPainterPath& path, const QPen& pen, std::int32_t sizeIn, float opacityIn, bool fill,
                         bool clip)
    : CShadow(sizeIn, opacityIn), path_(path), pen_(pen), fill_(fill), clip_(clip)
{
    // The path is moved to the origin so that comparing and rendering do not depend on where it
    // lies; Draw supplies the place.
    const QRectF bounds = path.boundingRect();
    if (Finite(bounds.left()) && Finite(bounds.top())) path_.translate(-bounds.topLeft());
    else path_ = QPainterPath();
    shape = Normalised(bounds);
    BuildKernel();
}

// The cast does not check, so other must be a CShadowPath too; Set passes nothing else.
bool CShadowPath::IsEqual(const CShadow& other) const
{
    const auto& o = static_cast<const CShadowPath&>(other);
    // The whole path and the flags: a shadow that differs only there is not
    // the same picture.
    return CShadow::IsEqual(other) && path_ == o.path_ && pen_ == o.pen_ && fill_ == o.fill_ && clip_ == o.clip_;
}

bool CShadowPath::Set(const QPainterPath& path, const QPen& pen, std::int32_t sizeIn, float opacityIn, bool fill,
                      bool clip)
{
    const CShadowPath wanted(path, pen, sizeIn, opacityIn, fill, clip);
    if (IsEqual(wanted)) return false;
    // CopyFrom knows nothing of the path, pen and flags, so they follow one by one; any left out
    // would go on rendering its old value.
    CopyFrom(wanted);
    path_ = wanted.path_;
    pen_ = wanted.pen_;
    fill_ = wanted.fill_;
    clip_ = wanted.clip_;
    return true;
}

void CShadowPath::RenderShape(QPainter& painter, QPointF at, const QColor& colour) const
{
    const QPainterPath placed = path_.translated(at);
    if (fill_) {
        painter.fillPath(placed, colour);
    } else {
        QPen pen = pen_;
        pen.setColor(colour);
        painter.strokePath(placed, pen);
    }
}

void CShadowPath::ClipShape(QPainter* painter, const CQVPoint& position) const
{
    if (clip_) ExcludeFromClip(painter, path_.translated(position.fx, position.fy));
}

CShadowRect::CShadowRect(const CQVRect& rect, std::int32_t sizeIn, float opacityIn) : CShadow(sizeIn, opacityIn)
{
    const bool usable = Finite(rect.fx) && Finite(rect.fy) && Finite(rect.fwidth) && Finite(rect.fheight);
    canvas = usable ? rect : CQVRect();
    shape = canvas;
    BuildKernel();
}

// The inherited IsEqual is enough here, as a rectangle adds no members of its own to compare.
bool CShadowRect::Set(const CQVRect& rect, std::int32_t sizeIn, float opacityIn)
{
    const CShadowRect wanted(rect, sizeIn, opacityIn);
    if (IsEqual(wanted)) return false;
    CopyFrom(wanted);
    return true;
}

void CShadowRect::RenderShape(QPainter& painter, QPointF at, const QColor& colour) const
{
    painter.fillRect(QRectF(at, QSizeF(shape.fwidth, shape.fheight)), colour);
}

void CShadowRect::ClipShape(QPainter* painter, const CQVPoint& position) const
{
    QPainterPath r;
    r.addRect(QRectF(position.fx, position.fy, shape.fwidth, shape.fheight));
    ExcludeFromClip(painter, r);
}

CShadowRgn::CShadowRgn(const QRegion& region, std::int32_t sizeIn, float opacityIn) : CShadow(sizeIn, opacityIn)
{
    const QRect bounds = region.boundingRect();
    region_ = region.translated(-bounds.topLeft());
    shape = Normalised(QRectF(bounds));
    BuildKernel();
}

bool CShadowRgn::IsEqual(const CShadow& other) const
{
    return CShadow::IsEqual(other) && region_ == static_cast<const CShadowRgn&>(other).region_;
}

bool CShadowRgn::Set(const QRegion& region, std::int32_t sizeIn, float opacityIn)
{
    const CShadowRgn wanted(region, sizeIn, opacityIn);
    if (IsEqual(wanted)) return false;
    CopyFrom(wanted);
    region_ = wanted.region_;
    return true;
}

void CShadowRgn::RenderShape(QPainter& painter, QPointF at, const QColor& colour) const
{
    QPainterPath p;
    // A region moves only by whole units; as a path it can also be placed at a fraction.
    p.addRegion(region_);
    painter.fillPath(p.translated(at), colour);
}

void CShadowRgn::ClipShape(QPainter* painter, const CQVPoint& position) const
{
    QPainterPath p;
    p.addRegion(region_);
    ExcludeFromClip(painter, p.translated(position.fx, position.fy));
}

} // namespace QVGraphics
