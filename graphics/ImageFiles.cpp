/*
 * Turns encoded pictures from files, memory and resources into 32-bit premultiplied images, and
 * turns images and recorded pictures back into files, bytes or clipboard data. Files and byte
 * arrays are read through Decode, which raises on failure; resource art has its own shorter path,
 * and both end in ToBitmap32. A single table, narrowed to what Qt supports at run time, decides
 * which formats are offered, which filter a dialog shows and which encoder a path's extension
 * selects. Saving encodes into memory first and goes on to the file only with complete bytes, so a
 * failed encoding leaves an existing file alone and is answered with false or empty bytes.
 */
#include "graphics/ImageFiles.h"

#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/TextConvert.h"
#include "framework-core/WholeFile.h"
#include "graphics/Bitmaps.h"
#include "graphics/DrawingValues.h"
#include "graphics/PngCheck.h"
#include "platform/LibraryMessages.h"
#include "platform/ResString.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSvgGenerator>
#include <QThread>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVGraphics {

namespace {

constexpr std::uint32_t kIdAllFiles = 1310;
constexpr std::uint32_t kIdAllPictures = 1311;

// The format must be Qt's own lower-case name, because it is looked up in Qt's lists and handed to
// QImageWriter. Extensions are patterns of the form "*.x" joined by ';', the form that
// PatternsAccept takes apart and the dialog filter copies.
struct CodecRow {
    const char* format;
    const char16_t* description;
    const char16_t* extensions;
    bool written; // offered for saving when Qt has an encoder
};

// Icons are read but never written: an icon holds at most 256 x 256 pixels,
// and Qt's writer would shrink a larger picture without a word.
constexpr CodecRow kCodecRows[] = {
    {"bmp", u"BMP", u"*.bmp;*.dib;*.rle", true},
    {"jpeg", u"JPEG", u"*.jpg;*.jpeg;*.jpe;*.jfif", true},
    {"gif", u"GIF", u"*.gif", true},
    {"tiff", u"TIFF", u"*.tif;*.tiff", true},
    {"png", u"PNG", u"*.png", true},
    {"ico", u"ICO", u"*.ico", false},
};

// Compares only what follows the last dot, without regard to case. For "scan.TIFF" and
// "*.tif;*.tiff" the first pattern fails, since the whole suffix must match, and the second
// accepts. A path without an extension matches nothing.
bool PatternsAccept(const QString& patterns, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    for (const QString& p : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString pattern = p.trimmed();
        if (pattern.startsWith(u"*.") && pattern.mid(2).compare(suffix, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The size is checked before the conversion takes memory for the copy. The resolution is set from
// the source so that the picture keeps its physical size.
QImage ToBitmap32(const QImage& source)
{
    if (!BitmapSizeAllowed(source.width(), source.height())) QVThrow<CQVXAllocationFailed>(2, 0, __LINE__);
    QImage copy = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull()) QVThrow<CQVXAllocationFailed>(2, 0, __LINE__);
    copy.setDotsPerMeterX(source.dotsPerMeterX());
    copy.setDotsPerMeterY(source.dotsPerMeterY());
    return copy;
}

// Decodes what the reader holds, refusing pictures beyond the decode limit
// before any pixel memory is taken, and a PNG its library cannot read before
// Qt's reader lets the library say so on standard error.
QImage Decode(QImageReader& reader)
{
    if (reader.device() && !PngReadsWhole(*reader.device())) QVThrow<CQVXGDIPlus>(2, 0, __LINE__);
    // This limit is a static setting of QImageReader, so it holds for other readers in the process
    // too, not just this one.
    reader.setAllocationLimit(kDecodeLimitMegabytes);
    // Pixels stay as stored: an orientation noted in the file's metadata is not applied.
    reader.setAutoTransform(false);
    // Some formats cannot tell their size before decoding and give an invalid one here. Those pass
    // on to read, under the allocation limit, and ToBitmap32 checks the decoded size.
    const QSize size = reader.size();
    if (size.isValid() && !BitmapSizeAllowed(size.width(), size.height())) QVThrow<CQVXGDIPlus>(2, 0, __LINE__);
    QImage image;
    if (!reader.read(&image) || image.isNull()) QVThrow<CQVXGDIPlus>(2, 0, __LINE__);
    return ToBitmap32(image);
}

// A parameter of -1 means the encoder keeps its own default, so setQuality and setCompression are
// called only for values from 0 up.
bool WriteRaster(const QImage& image, QIODevice* device, const QByteArray& format, int level)
{
    QImageWriter writer(device, format);
    const EncoderParameters params = BuildEncoderParameters(format, level);
    if (params.quality >= 0) writer.setQuality(params.quality);
    if (params.compression >= 0) writer.setCompression(params.compression);
    return writer.write(image);
}

// An empty recording counts as one pixel, so that the SVG view box, the PDF page and the clipboard
// raster never get a zero size.
QRect PictureBounds(const QPicture& picture)
{
    QRect r = picture.boundingRect();
    if (r.isEmpty()) r = QRect(0, 0, 1, 1);
    return r;
}

// Size and view box are equal, so one picture unit is one SVG unit. The generator must be set up
// before the painter begins on it.
bool WriteSvg(const QPicture& picture, QIODevice* device)
{
    const QRect bounds = PictureBounds(picture);
    QSvgGenerator generator;
    generator.setOutputDevice(device);
    generator.setSize(bounds.size());
    generator.setViewBox(QRect(QPoint(0, 0), bounds.size()));
    generator.setResolution(ScreenResolution > 0 ? ScreenResolution : 96);
    QPainter painter;
    if (!painter.begin(&generator)) return false;
    // Moves the picture's top left corner to the origin: bounds starting at (-10, 5) are shifted
    // by (10, -5). Without this, anything recorded at negative coordinates would fall outside the
    // view box.
    painter.translate(-bounds.topLeft());
    painter.drawPicture(0, 0, picture);
    return painter.end();
}

// The writer's resolution makes one painter unit 1/dpi inch, while the page size is given in
// points of 1/72 inch. At 96 dpi a picture 192 pixels wide gets a page of 192 * 72 / 96 = 144
// points, two inches, which is again 192 painter units.
bool WritePdf(const QPicture& picture, QIODevice* device)
{
    const QRect bounds = PictureBounds(picture);
    const int dpi = ScreenResolution > 0 ? ScreenResolution : 96;
    QPdfWriter writer(device);
    writer.setResolution(dpi);
    // Margins would move the painter's origin inwards and push the right and bottom edges of the
    // picture off a page that is exactly its size.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // One picture pixel is one pixel at the screen resolution on the page.
    writer.setPageSize(QPageSize(QSizeF(bounds.width() * 72.0 / dpi, bounds.height() * 72.0 / dpi), QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    painter.translate(-bounds.topLeft());
    painter.drawPicture(0, 0, picture);
    return painter.end();
}

// False, with the old file kept, when the file cannot be written.
bool WriteWholeImageFile(const QString& path, const QByteArray& bytes)
{
    try {
        WriteWholeFile(path.toStdU16String(), bytes.constData(), std::size_t(bytes.size()));
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

// Null when the application object is missing or is not a QGuiApplication, as in a console
// program, and when called from a thread other than the application's, because QClipboard belongs
// to that thread.
QClipboard* UiClipboard()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

// The result follows the order of kCodecRows, which fixes the order of the dialog entries and
// which codec FindImageCodec meets first. A row is left out when Qt has no plugin for it, so the
// list can differ between installations.
std::vector<ImageCodecInfo> GetImageCodecs(bool decoders)
{
    const QList<QByteArray> supported = decoders ? QImageReader::supportedImageFormats()
                                                 : QImageWriter::supportedImageFormats();
    std::vector<ImageCodecInfo> codecs;
    for (const CodecRow& row : kCodecRows) {
        if (!supported.contains(QByteArray(row.format)) || (!decoders && !row.written)) continue;
        codecs.push_back(
            {QByteArray(row.format), QString::fromUtf16(row.description), QString::fromUtf16(row.extensions)});
    }
    return codecs;
}

// The codec is filled in only on success and may be null when the caller wants just the answer.
bool FindImageCodec(const QString& path, bool decoders, ImageCodecInfo* codec)
{
    if (path.isEmpty()) return false;
    for (const ImageCodecInfo& c : GetImageCodecs(decoders)) {
        if (PatternsAccept(c.extensions, path)) {
            if (codec) *codec = c;
            return true;
        }
    }
    return false;
}

bool IsImageFilePath(const QString& path) { return FindImageCodec(path, true, nullptr); }

// With PNG as the sole encoder and no all-files entry the filter is "PNG (*.png)|*.png||". The
// count covers codecs only, not the entries for all pictures and all files, so it cannot serve as
// the number of entries.
int BuildImageFileFilter(bool decoders, QString& filter, bool addAllFiles)
{
    filter.clear();
    QStringList collected;
    int count = 0;
    for (const ImageCodecInfo& c : GetImageCodecs(decoders)) {
        if (c.description.isEmpty() || c.extensions.isEmpty()) continue;
        const QString extensions = c.extensions.toLower();
        filter += c.description + QStringLiteral(" (") + extensions + QStringLiteral(")|") + extensions + u'|';
        collected << extensions;
        ++count;
    }
    if (decoders && count > 0) filter += Res(kIdAllPictures) + u'|' + collected.join(u';') + u'|';
    // The resource text is added as it stands, so it has to bring its own separators between
    // description and pattern.
    if (addAllFiles) filter += Res(kIdAllFiles);
    if (!filter.isEmpty()) filter += u'|';
    return count;
}

// Saving to a file passes level 0 and so gets JPEG quality 95, while SaveImageToGlobal passes 4
// and gets 100. The levels are not a rising scale: 3 falls to the default of 95.
EncoderParameters BuildEncoderParameters(const QByteArray& format, int level)
{
    EncoderParameters p;
    const QByteArray f = format.toLower();
    if (f == "jpeg" || f == "jpg") {
        switch (level) {
        case 1: p.quality = 50; break;
        case 2: p.quality = 70; break;
        case 4: p.quality = 100; break;
        default: p.quality = 95; break;
        }
    } else if (f == "tiff" || f == "tif") {
        p.compression = 1;
    }
    return p;
}

namespace {

// A null image means that there is no regular file at the path, and an exception means that there
// is one which could not be opened or decoded. Callers can tell the two apart, so keep each
// failure on its side.
QImage ReadImageFile(const QString& path)
{
    if (path.isEmpty()) return QImage();
    const std::string bytes = PathToBytes(path.toStdU16String());
    if (QFile::encodeName(path) != QByteArray::fromStdString(bytes)) {
        // A path that is not UTF-8 is opened by its bytes (Qt's own names
        // would lose them); the format then comes from the content alone.
        struct stat st {};
        // The type is checked before opening, since opening a FIFO for reading would block until
        // something writes to it.
        if (::stat(bytes.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return QImage();
        const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC);
        QFile file;
        // After a successful open the QFile owns the descriptor and closes it. Until then it
        // belongs to this function, which closes it before raising.
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0) ::close(fd);
            QVThrow<CQVXGDIPlus>(2, 0, __LINE__);
        }
        QImageReader reader(&file);
        return Decode(reader);
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) QVThrow<CQVXGDIPlus>(2, 0, __LINE__);
    QImageReader reader(&file);
    return Decode(reader);
}

} // namespace

QImage LoadImageFromFile(const QString& path)
{
    // The decoders' own notes on a file they cannot read ("Invalid JPEG file
    // structure") would only come before the caller's report, which names
    // the file; those on a picture read are passed on.
    CLibraryMessageHold hold;
    QImage image = ReadImageFile(path);
    // Reached only when ReadImageFile returns; if it raises, nothing is passed on.
    if (!image.isNull()) hold.PassOn();
    return image;
}

// The buffer must be given its data before it is opened, and it has to outlive the reader that
// draws from it.
QImage LoadImageFromGlobal(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return Decode(reader);
}

// The PNG is preferred when both kinds exist. The first file found decides: if it cannot be
// decoded the answer is null, and the SVG is not tried after a damaged PNG.
QImage LoadBitmapResource(int id)
{
    for (const char* ext : {".png", ".svg"}) {
        const QString path = QStringLiteral(":/bitmaps/%1%2").arg(id).arg(QLatin1String(ext));
        if (!QFile::exists(path)) continue;
        QImageReader reader(path);
        QImage image;
        if (!reader.read(&image)) return QImage();
        return ToBitmap32(image);
    }
    return QImage();
}

// The format follows the path's extension, not the image's origin, so an image loaded from a PNG
// and saved as "a.jpg" is encoded as JPEG.
QByteArray EncodeImageForFile(const QImage& image, const QString& path)
{
    ImageCodecInfo codec;
    if (image.isNull() || !FindImageCodec(path, false, &codec)) return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteRaster(image, &buffer, codec.format, 0)) return QByteArray();
    return bytes;
}

bool SaveImageToFile(const QImage& image, const QString& path)
{
    const QByteArray bytes = EncodeImageForFile(image, path);
    return !bytes.isEmpty() && WriteWholeImageFile(path, bytes);
}

bool SaveImageToFile(const QPicture& picture, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"svg" && suffix != u"pdf") return false;
    // Drawn into memory first: the generators say nothing of a write that
    // fails on the way.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Both writers end their painter before returning, which completes the document, so the bytes
    // can be examined and written straight afterwards.
    const bool drawn = suffix == u"svg" ? WriteSvg(picture, &buffer) : WritePdf(picture, &buffer);
    return drawn && !bytes.isEmpty() && WriteWholeImageFile(path, bytes);
}

QByteArray SaveImageToGlobal(const QImage& image, const QByteArray& format)
{
    if (image.isNull()) return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteRaster(image, &buffer, format, 4)) return QByteArray();
    return bytes;
}

QByteArray SaveImageToGlobal(const QPicture& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteSvg(picture, &buffer)) return QByteArray();
    return bytes;
}

bool CopyImageToClipboard(const QImage& image, QWidget*)
{
    QClipboard* clipboard = UiClipboard();
    if (!clipboard || image.isNull()) return false;
    clipboard->setImage(image);
    // Success is read back from the clipboard, because setImage itself reports nothing.
    return clipboard->mimeData() && clipboard->mimeData()->hasImage();
}

bool CopyImageToClipboard(const QPicture& picture, QWidget*)
{
    QClipboard* clipboard = UiClipboard();
    if (!clipboard) return false;
    // The SVG is made before the mime data is allocated, so the early returns have nothing to
    // release.
    const QByteArray svg = SaveImageToGlobal(picture);
    if (svg.isEmpty()) return false;
    const QRect bounds = PictureBounds(picture);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg);
    // The raster is an extra for programs that cannot take SVG. When it is too large or there is
    // no memory for it, the SVG is offered alone and the copy still succeeds.
    if (BitmapSizeAllowed(bounds.width(), bounds.height())) {
        QImage raster(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        if (!raster.isNull()) {
            // A new QImage has undefined pixels, so it is cleared before anything is drawn.
            raster.fill(Qt::transparent);
            QPainter painter(&raster);
            painter.translate(-bounds.topLeft());
            painter.drawPicture(0, 0, picture);
            painter.end();
            data->setImageData(raster);
        }
    }
    // The clipboard takes ownership of the data here, so it must not be deleted or changed
    // afterwards.
    clipboard->setMimeData(data);
    return clipboard->mimeData() && clipboard->mimeData()->hasFormat(QStringLiteral("image/svg+xml"));
}

QImage CreateGrayscaleBitmap(const QImage& image)
{
    if (image.isNull()) return QImage();
    // In a premultiplied image the channels are already darkened by alpha; unpremultiplied ones
    // give the same grey for a colour whatever its transparency.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    if (grey.isNull()) return image;
    for (int y = 0; y < grey.height(); ++y) {
        // The non-const scanLine detaches a shared image, so the caller's picture is not altered
        // even when it already was in this format.
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            const double g = (qRed(p) / 255.0 * 0.2126 + qGreen(p) / 255.0 * 0.7152 + qBlue(p) / 255.0 * 0.0722) * 255.0;
            // Pure red gives 0.2126 * 255 = 54.2, cut to 54; pure green gives 182.4, cut to 182.
            const int v = static_cast<int>(std::trunc(g));
            line[x] = qRgba(v, v, v, qAlpha(p));
        }
    }
    // Going back to the source's format lets the grey copy stand in for the original, with the
    // same resolution and device pixel ratio.
    QImage result = grey.convertToFormat(image.format());
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace QVGraphics
