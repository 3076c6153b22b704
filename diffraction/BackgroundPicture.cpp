/*
 * Paints a background colour and, over it, an optional picture that is scaled, shifted and rotated
 * within a pane. Setting a path or a flat record only stores state; the file is decoded at the
 * first Draw that shows it. Raster painters get the picture from a cached buffer, other devices
 * get it drawn directly. Redraw drops that buffer, and a reported error blocks further loading
 * until SetPath or SetFlat resets it.
 */
#include "diffraction/BackgroundPicture.h"

#include <QFileInfo>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "framework-core/AngleMath.h"
#include "graphics/Bitmaps.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/ImageFiles.h"
#include "graphics/QVPen.h"

namespace {

bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The picture with its colours inverted, or as it is.
QImage Prepared(const QImage& image, bool invert)
{
    if (!invert) return image;
    // Inversion needs colours that are not multiplied by alpha, and InvertRgb leaves alpha alone.
    // The copy keeps the stored picture unchanged.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    copy.invertPixels(QImage::InvertRgb);
    return copy;
}

} // namespace

CBackgroundPicture::CBackgroundPicture() { SetFlat(FlatRec()); }

// Copies through the flat record, so the target keeps its own onRedraw and is notified through it.
// A picture whose file exists travels as a path and is read again; one without a file travels as
// PNG bytes.
CBackgroundPicture& CBackgroundPicture::operator=(const CBackgroundPicture& other)
{
    if (this == &other) return *this;
    FlatRec flat;
    other.GetFlat(flat);
    SetFlat(flat);
    return *this;
}

void CBackgroundPicture::GetFlat(FlatRec& out) const
{
    out.show = show;
    out.invert = invert;
    out.autoScale = autoScale;
    out.offset = QVGraphics::CQVPoint(float(offset.x), float(offset.y));
    out.scale = scale_;
    out.opacity = opacity;
    out.angle = rotation_;
    out.backColor = backColor;
    out.path = path_.toStdU16String();
    out.image.clear();
    // Pixels are embedded only when the file is gone; otherwise the path is enough to load them
    // again.
    if (!FileExists(path_) && !image_.isNull()) {
        const QByteArray bytes = QVGraphics::SaveImageToGlobal(image_, "PNG");
        out.image.assign(bytes.begin(), bytes.end());
    }
}

void CBackgroundPicture::SetFlat(const FlatRec& flat)
{
    image_ = QImage();
    path_.clear();
    errorReported_ = false;
    Redraw();
    path_ = QString::fromStdU16String(flat.path);
    if (!flat.image.empty()) {
        // The bytes are the picture as it was read from its file (and as a
        // session keeps it): the file is not decoded again, which would say
        // its decoder's notes twice. Without its file the picture lives on.
        const QByteArray bytes(reinterpret_cast<const char*>(flat.image.data()), qsizetype(flat.image.size()));
        if (!FileExists(path_)) {
            path_.clear();
            image_ = QVGraphics::LoadImageFromGlobal(bytes);
        } else {
            try {
                image_ = QVGraphics::LoadImageFromGlobal(bytes);
            } catch (const CQVException&) {
                image_ = QImage(); // the file, then
            }
        }
    }
    backColor = flat.backColor;
    SetRotation(flat.angle);
    scale_ = flat.scale;
    // NaN and infinity become fully opaque before the clamp, since clamping a NaN would let it
    // through.
    opacity = std::clamp(std::isfinite(flat.opacity) ? flat.opacity : 1.0f, 0.0f, 1.0f);
    offset = flat.offset;
    show = flat.show;
    invert = flat.invert;
    autoScale = flat.autoScale;
    Redraw();
}

void CBackgroundPicture::SetPath(const QString& path)
{
    if (!FileExists(path)) {
        image_ = QImage();
        path_.clear();
        errorReported_ = false;
        Redraw();
        return;
    }
    // Setting the same path again keeps the decoded picture and also the error flag, so a file
    // that failed is not retried this way.
    if (path == path_) return;
    image_ = QImage();
    path_.clear();
    errorReported_ = false;
    Redraw();
    path_ = path;
    Redraw();
}

void CBackgroundPicture::SetRotation(float degrees) { rotation_ = NormalizeAngle(-1, degrees); }

bool CBackgroundPicture::HasPicture() const
{
    return !image_.isNull() || (FileExists(path_) && QVGraphics::IsImageFilePath(path_));
}

bool CBackgroundPicture::EnsureLoaded()
{
    // The flag stops a broken file from being read and reported again at every repaint.
    if (!errorReported_ && image_.isNull()) {
        QImage loaded;
        try {
            loaded = QVGraphics::LoadImageFromFile(path_);
        } catch (const CQVException&) {
            loaded = QImage();
        }
        if (loaded.isNull()) {
            CQVXFileCantReadImage error(2, 0, __LINE__, path_.toStdU16String());
            error.Report();
            errorReported_ = true;
        } else {
            image_ = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        bufferValid_ = false;
        buffer_.Clear();
    }
    // True means that an error has been reported, not that a picture is ready.
    return errorReported_;
}

// Needs a loaded picture, because it divides by the picture's size. It leaves its transform and
// opacity set on the painter.
void CBackgroundPicture::PaintPicture(QPainter* g, const QVGraphics::CQVRect& pane)
{
    const float k = QVGraphics::DrawScale();
    const float iw = float(image_.width()), ih = float(image_.height());
    float w, h;
    if (autoScale) {
        const float fit = std::min(pane.fwidth / iw, pane.fheight / ih);
        h = ih * fit;
        w = iw * fit;
        // The fitted scale is stored, so GetFlat returns it. A 400 by 200 picture in a 200 by 200
        // pane gets 0.5 and is drawn 200 by 100. Below the floor of 0.01 the size is recomputed
        // and the picture exceeds the pane.
        scale_ = std::max(h / ih, 0.01f);
        w = iw * scale_;
        h = ih * scale_;
    } else {
        w = iw * scale_ * k;
        h = ih * scale_ * k;
    }
    // The offset counts in picture pixels: 10 at scale 0.5 and draw scale 2 moves the centre by 10
    // units.
    const float cx = pane.fx + pane.fwidth / 2 + float(offset.x) * scale_ * k;
    const float cy = pane.fy + pane.fheight / 2 + float(offset.y) * scale_ * k;
    g->setRenderHint(QPainter::SmoothPixmapTransform, QVGraphics::SmoothingForOutput());
    // Moving the origin to the picture's centre and back makes it turn about that centre rather
    // than the painter's origin.
    g->translate(cx, cy);
    g->rotate(rotation_);
    g->translate(-cx, -cy);
    g->setOpacity(opacity);
    g->drawImage(QRectF(cx - w / 2, cy - h / 2, w, h), Prepared(image_, invert));
}

void CBackgroundPicture::Draw(QPainter* g, const QVGraphics::CQVRect& pane)
{
    if (!g) return;
    QVGraphics::CGraphicsState state(g);
    if (show && (!image_.isNull() || FileExists(path_))) EnsureLoaded();
    const QRectF paneF(pane.fx, pane.fy, pane.fwidth, pane.fheight);
    // The colour goes straight to the target, so it shows even when the picture is hidden or
    // failed to load.
    g->fillRect(paneF, QVGraphics::ToQColor(backColor));
    if (!show || image_.isNull()) return;
    const QPaintEngine* engine = g->paintEngine();
    if (engine && engine->type() != QPaintEngine::Raster) {
        // A page or a vector file takes the picture as it is and places it by
        // the painter's transform. Rendered into a buffer at the page's
        // resolution first, a picture of a few pixels became a page-sized
        // raster: hundreds of megabytes to fill and a print job of megabytes.
        g->setClipRect(paneF, Qt::IntersectClip);
        PaintPicture(g, pane);
        return;
    }
    try {
        if (buffer_.NeedsRealloc(pane)) {
            buffer_.AllocateForGraphics(pane, g);
            bufferValid_ = false;
        }
        // A new rotation, opacity or offset does not invalidate the buffer by itself; Redraw has
        // to follow for it to show here.
        if (!bufferValid_) {
            buffer_.Clear();
            std::unique_ptr<QPainter> bg = buffer_.GetGraphics();
            if (!bg) throw CQVXBackgroundPic(2, 0, __LINE__);
            // The buffer's origin is the pane's corner.
            bg->translate(-pane.fx, -pane.fy);
            PaintPicture(bg.get(), pane);
            // Painting must end before the buffer's image is read below.
            bg->end();
            buffer_.dirty = true;
            bufferValid_ = true;
        }
        if (buffer_.Image().isNull()) throw CQVXBackgroundPic(2, 0, __LINE__);
        // The buffer may be larger than the pane (headroom): copy only the pane's part.
        QVGraphics::DrawImagePart(g, QRectF(pane.fx, pane.fy, pane.fwidth, pane.fheight), buffer_.Image(),
                                  QRectF(0, 0, pane.fwidth, pane.fheight));
    } catch (const CQVException&) {
        // Shares its flag with EnsureLoaded, so repeated paint failures are reported once.
        if (!errorReported_) {
            CQVXBackgroundPic error(2, 0, __LINE__);
            error.Report();
            errorReported_ = true;
        }
    }
}

void CBackgroundPicture::Redraw()
{
    bufferValid_ = false;
    buffer_.Clear();
    if (onRedraw) onRedraw();
}
