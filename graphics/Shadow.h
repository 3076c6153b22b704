// Soft drop shadows of a shape: the silhouette is rendered once into a cached
// image, its alpha blurred with an integer kernel, and the image painted on
// each redraw displaced down and to the right, optionally with the shape
// clipped out so the shadow never darkens the shape itself. Owners keep one
// shadow per shape and call Set on every layout pass; the cache survives as
// long as nothing that shows in it changes.
#pragma once
#include "graphics-types/QVRect.h"

#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

#include <cstdint>
#include <vector>

class QPainter;

namespace QVGraphics {

class CShadow {
public:
    CShadow(std::int32_t size, float opacity);
    CShadow(const CShadow&) = delete;
    CShadow& operator=(const CShadow&) = delete;
    virtual ~CShadow() = default;

    virtual bool IsEqual(const CShadow& other) const;
    // Takes the other's geometry, size and opacity; the cache is dropped.
    void CopyFrom(const CShadow& other);
    // Paints the shadow of a shape whose bounds start at `position`.
    void Draw(QPainter* painter, const CQVPoint& position);

    const std::vector<std::int32_t>& Kernel() const { return kernel; }
    std::int32_t KernelSum() const { return kernelSum; }
    const CQVRect& Canvas() const { return canvas; }
    const QImage& Cache() const { return cache; }

protected:
    virtual void RenderShape(QPainter& painter, QPointF at, const QColor& colour) const = 0;
    virtual void ClipShape(QPainter* painter, const CQVPoint& position) const;
    void BuildKernel();
    void Blur();

    QImage cache;
    CQVRect canvas;
    CQVRect shape;
    std::int32_t size = 0;
    std::int32_t reach = 1;
    float opacity = 1.0f;
    std::vector<std::int32_t> kernel;
    std::vector<std::uint32_t> pixels;
    std::int32_t L = 5;
    std::int32_t kernelSum = 0;
};

// A path's shadow: filled, or stroked with its pen; with `clip` the path
// itself is kept free of shadow.
class CShadowPath : public CShadow {
public:
    CShadowPath(const QPainterPath& path, const QPen& pen, std::int32_t size, float opacity, bool fill, bool clip);
    // Replaces the shadow when anything differs: the whole path, the pen, the
    // flags, size or opacity. Answers whether it changed.
    bool Set(const QPainterPath& path, const QPen& pen, std::int32_t size, float opacity, bool fill, bool clip);
    bool IsEqual(const CShadow& other) const override;

protected:
    void RenderShape(QPainter& painter, QPointF at, const QColor& colour) const override;
    void ClipShape(QPainter* painter, const CQVPoint& position) const override;

private:
    QPainterPath path_;
    QPen pen_;
    bool fill_ = true;
    bool clip_ = false;
};

class CShadowRect : public CShadow {
public:
    CShadowRect(const CQVRect& rect, std::int32_t size, float opacity);
    bool Set(const CQVRect& rect, std::int32_t size, float opacity);

protected:
    void RenderShape(QPainter& painter, QPointF at, const QColor& colour) const override;
    void ClipShape(QPainter* painter, const CQVPoint& position) const override;
};

class CShadowRgn : public CShadow {
public:
    CShadowRgn(const QRegion& region, std::int32_t size, float opacity);
    bool Set(const QRegion& region, std::int32_t size, float opacity);
    bool IsEqual(const CShadow& other) const override;

protected:
    void RenderShape(QPainter& painter, QPointF at, const QColor& colour) const override;
    void ClipShape(QPainter* painter, const CQVPoint& position) const override;

private:
    QRegion region_;
};

} // namespace QVGraphics
