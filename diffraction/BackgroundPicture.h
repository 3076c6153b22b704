// The picture laid under the simulated pattern (a recorded photograph, say)
// and the plot's background colour. It is loaded lazily on first draw; on
// the screen it is rendered once into its own buffer at the pane's size and
// redrawn from there until something about it changes, while a page or a
// vector file gets the picture itself.
#pragma once
#include <QImage>
#include <QString>

#include <functional>

#include "framework-core/FileExceptions.h"
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "graphics/ImageBuffer.h"
#include "records/BackgroundPictureFlat.h"

class QPainter;

QV_DECLARE_EXCEPTION(CQVXFileCantReadImage, CQVXFile, 21086);

class CBackgroundPicture {
public:
    using FlatRec = CBackgroundPictureFlatRec;

    CBackgroundPicture();
    virtual ~CBackgroundPicture() = default;
    CBackgroundPicture(const CBackgroundPicture&) = delete;
    CBackgroundPicture& operator=(const CBackgroundPicture& other);

    void GetFlat(FlatRec& out) const;
    void SetFlat(const FlatRec& flat);

    void SetPath(const QString& path);
    const QString& GetPath() const { return path_; }
    // Folded into [0, 360).
    void SetRotation(float degrees);
    float GetRotation() const { return rotation_; }

    bool HasPicture() const;
    bool HasImage() const { return !image_.isNull(); }
    // Loads the file once; a failure is reported once. Returns the error flag.
    bool EnsureLoaded();
    // The back colour over the pane rectangle, then the picture.
    void Draw(QPainter* g, const QVGraphics::CQVRect& paneRect);
    // Drops the rendered buffer and asks the owner to repaint.
    void Redraw();
    // What Redraw calls besides dropping the buffer (the imaging pane's
    // invalidation and repaint); none by default.
    std::function<void()> onRedraw;

    bool ErrorReported() const { return errorReported_; }
    // The scale the last auto-fitted render chose.
    float GetScale() const { return scale_; }

    QVGraphics::CColor backColor{0xFF000000u};
    float scale_ = 0.0f;
    float opacity = 0.0f;
    QVGraphics::CQVPoint offset;
    bool show = false;
    bool invert = false;
    bool autoScale = false;

private:
    // The picture alone, as placed in the pane, in the pane's coordinates.
    void PaintPicture(QPainter* g, const QVGraphics::CQVRect& pane);

    QString path_;
    QImage image_;
    QVGraphics::CImageBuffer buffer_;
    bool bufferValid_ = false;
    float rotation_ = 0.0f;
    bool errorReported_ = false;
};
