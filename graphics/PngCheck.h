// A PNG read through by the PNG library before Qt decodes it. Qt's reader
// leaves the library's error handler at its default, which writes the error
// to standard error by itself ("libpng error: IDAT: incorrect data check"),
// past Qt's message handler; here the library reports to a handler of ours
// that says nothing, so a damaged file is refused before Qt's reader meets it
// and the caller names the file in its own words.
#pragma once

class QIODevice;

namespace QVGraphics {

// False when the device holds a PNG the library cannot read to its end (cut
// short, a critical chunk failing its check, pixel data that do not inflate
// or are too few), or one of more pixels than a picture may have. True for
// anything else, which includes whatever is not a PNG. Reads from the
// device's position and puts it back there.
bool PngReadsWhole(QIODevice& device);

} // namespace QVGraphics
