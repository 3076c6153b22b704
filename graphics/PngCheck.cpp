#include "graphics/PngCheck.h"

#include "graphics/Bitmaps.h"

#include <QIODevice>

#include <png.h>

namespace QVGraphics {

namespace {

void PngCheckRead(png_structp png, png_bytep data, size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) png_error(png, "Read Error");
}

[[noreturn]] void PngCheckError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngCheckWarning(png_structp, png_const_charp) {}

// Every row of every pass, into the library's own row memory, then the
// chunks after the pixels. An error leaves through PngCheckError.
bool PngCheckRows(png_structp png, png_infop info)
{
    png_read_info(png, info);
    // The library's own limits keep both sides within a million.
    if (!BitmapSizeAllowed(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)))) return false;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 rows = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < rows; ++y) png_read_row(png, nullptr, nullptr);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

bool PngReadsWhole(QIODevice& device)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (device.isSequential() || device.peek(8) != QByteArray::fromRawData(kSignature, 8)) return true;
    const qint64 start = device.pos();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngCheckError, &PngCheckWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool whole = false;
    if (info) {
        png_set_read_fn(png, &device, &PngCheckRead);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
        // As Qt's reader does, which then takes streams that declare too small a window.
        png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
        if (setjmp(png_jmpbuf(png)) == 0) whole = PngCheckRows(png, info);
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    device.seek(start);
    return whole;
}

} // namespace QVGraphics
