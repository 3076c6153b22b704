// Pictures in and out of the program. Every raster picture that comes in is
// copied at once into a 32-bit premultiplied ARGB image (one pixel format for
// the rest of the program; the source can go). Vector pictures are recorded
// QPictures: saved and copied as SVG, or as PDF where a printable file is
// wanted. Files are written whole or not at all (a temporary file replaces
// the old one only when complete).
#pragma once
#include <QByteArray>
#include <QBrush>
#include <QImage>
#include <QString>

#include <vector>

class QPicture;
class QWidget;

namespace QVGraphics {

// One image format the program reads or writes: Qt's format name, the
// description shown in file dialogs and its file patterns ("*.tif;*.tiff").
struct ImageCodecInfo {
    QByteArray format;
    QString description;
    QString extensions;
};

// The formats Qt can decode (decoders) or encode here, in a fixed order;
// icons are decoded only.
std::vector<ImageCodecInfo> GetImageCodecs(bool decoders);
// The first codec whose patterns accept the path's extension.
bool FindImageCodec(const QString& path, bool decoders, ImageCodecInfo* codec);
// True when a decoder accepts the path's extension.
bool IsImageFilePath(const QString& path);
// A file-dialog filter, entries separated by '|': "description (patterns)|
// patterns|" per codec, then for decoders "All Picture Files|all patterns|",
// then "All Files|*.*|" when asked, and one more '|' when anything was
// written. Returns the number of codecs.
int BuildImageFileFilter(bool decoders, QString& filter, bool addAllFiles);

// What an encoder is given: JPEG quality 50 (level 1), 70 (2), 100 (4) or 95
// (any other); TIFF LZW compression; nothing for the other formats.
struct EncoderParameters {
    int quality = -1;
    int compression = -1; // Qt's TIFF writer: 1 is LZW
};
EncoderParameters BuildEncoderParameters(const QByteArray& format, int level);

// Decoding of files from outside is limited to this many megabytes of pixels.
constexpr int kDecodeLimitMegabytes = 512;

// A 32-bit copy of the picture in the file, at the file's resolution; a null
// image when the file does not exist. Raises CQVXGDIPlus (severity 2) when the
// file cannot be decoded (damaged, or larger than the decode limit), and
// CQVXAllocationFailed when the copy cannot be made.
QImage LoadImageFromFile(const QString& path);
// The same for encoded bytes; null for no bytes.
QImage LoadImageFromGlobal(const QByteArray& bytes);
// Resource art by its id (":/bitmaps/<id>.png" or ".svg"), null when absent.
QImage LoadBitmapResource(int id);

// Raster: the encoder chosen by the extension (JPEG quality 95, TIFF with
// LZW); false without one, or when the file cannot be written.
bool SaveImageToFile(const QImage& image, const QString& path);
// The bytes SaveImageToFile writes for the path; empty without an encoder for
// its extension. For callers that write the file themselves and report why
// a write failed.
QByteArray EncodeImageForFile(const QImage& image, const QString& path);
// Vector: ".svg" as SVG, ".pdf" as PDF; false for other extensions.
bool SaveImageToFile(const QPicture& picture, const QString& path);
// Encoded bytes (JPEG at quality 100); empty on failure.
QByteArray SaveImageToGlobal(const QImage& image, const QByteArray& format);
// The picture as SVG bytes.
QByteArray SaveImageToGlobal(const QPicture& picture);

// The clipboard takes a raster image, or for a vector picture its SVG
// ("image/svg+xml") with a raster rendering beside it. User-interface thread
// only; false when the clipboard cannot be had.
bool CopyImageToClipboard(const QImage& image, QWidget* window);
bool CopyImageToClipboard(const QPicture& picture, QWidget* window);

// A grey copy: g = trunc((R/255 0.2126 + G/255 0.7152 + B/255 0.0722) 255)
// on the unpremultiplied channels, alpha kept.
QImage CreateGrayscaleBitmap(const QImage& image);

} // namespace QVGraphics
