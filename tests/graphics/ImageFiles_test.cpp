/*
 * Sends pictures to files, memory blocks and the clipboard, reads them back, and checks what
 * happens when that cannot work. Sample supplies a raster picture and SamplePicture a vector one,
 * and the fixture gives the file tests a folder of their own. Failure takes two forms: an unknown
 * extension, a missing file or a failed save gives false or a null image, while data that is
 * present but cannot be decoded throws CQVXGDIPlus. Other tests cover the file dialog filter, grey
 * copies and hatch patterns.
 */
#include "TimeScale.h"
#include "graphics/Bitmaps.h"
#include "graphics/GraphicsStartup.h"
#include "graphics/ImageFiles.h"

#include "framework-core/Exception.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "BadPictures.h"
#include "GroupedProcess.h"
#include "StandardErrorOf.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cstring>

using namespace QVGraphics;

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = QString::fromStdString(MakeTestFolder("images"));
        ASSERT_FALSE(dir.isEmpty());
    }
    void TearDown() override { QDir(dir).removeRecursively(); }
    QString Path(const char* name) const { return dir + u'/' + QLatin1String(name); }

    QString dir;
};

// Four opaque quadrants and a half-transparent centre.
QImage Sample()
{
    QImage img(16, 12, QImage::Format_ARGB32);
    img.fill(0xFF000000u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // Red over green on the left, blue over white on the right, so swapped channels or a
            // flipped picture show up.
            QRgb c = x < 8 ? (y < 6 ? 0xFFFF0000u : 0xFF00FF00u) : (y < 6 ? 0xFF0000FFu : 0xFFFFFFFFu);
            img.setPixel(x, y, c);
        }
    // This pixel is the corner of the white quadrant, clear of the four points at which the round
    // trip compares colours.
    img.setPixel(8, 6, qRgba(0, 0, 255, 128));
    // The two directions differ so that an exchange of them would be noticed.
    img.setDotsPerMeterX(5906); // 150 dpi
    img.setDotsPerMeterY(3780); // 96 dpi
    return img;
}

// A white page of 80 by 60 with a red rectangle covering x 10 to 39 and y 10 to 29. There is no
// pen, so no outline widens the rectangle.
QPicture SamplePicture()
{
    QPicture picture;
    QPainter p(&picture);
    p.fillRect(QRect(0, 0, 80, 60), Qt::white);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawRect(QRect(10, 10, 30, 20));
    // Recording has to end before the picture is returned, since the painter would otherwise still
    // be at work on it.
    p.end();
    return picture;
}

// Bytes of a PNG whose header declares the size given and holds nothing else
// of use: a valid signature and IHDR with its CRC.
QByteArray PngHeaderOnly(quint32 width, quint32 height)
{
    // A real one-pixel PNG supplies the signature and the layout; only its size fields and their
    // checksum are then replaced.
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    tiny.save(&b, "PNG");
    // IHDR data starts at byte 16: width, height big-endian; its CRC covers
    // the type and data (bytes 12 to 28) and sits at 29.
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: 100000 is 0x000186A0 and is written as 00 01 86 A0.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum must match the new size, or the decoder would refuse a damaged header instead
    // of the size. This is the CRC-32 that PNG uses, starting from all ones and inverted at the
    // end.
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        // The bracket is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

} // namespace

TEST_F(ImageFilesTest, RasterRoundTripsKeepPixelsAlphaAndResolution)
{
    const QImage src = Sample();
    struct Case {
        const char* name;
        int tolerance; // per channel
        bool keepsAlpha;
    };
    // JPEG loses detail, hence its wide tolerance; the other three must return the colours
    // exactly. Alpha and resolution are checked for PNG and TIFF alone.
    const Case cases[] = {{"a.png", 0, true}, {"a.tif", 0, true}, {"a.bmp", 0, false}, {"a.jpg", 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveImageToFile(src, Path(c.name)));
        const QImage back = LoadImageFromFile(Path(c.name));
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.format(), QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(back.size(), src.size());
        // One point well inside each quadrant, away from the edges where JPEG blurs.
        for (QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 9), QPoint(13, 9)}) {
            const QRgb a = src.pixel(p), b = back.pixel(p);
            EXPECT_NEAR(qRed(a), qRed(b), c.tolerance);
            EXPECT_NEAR(qGreen(a), qGreen(b), c.tolerance);
            EXPECT_NEAR(qBlue(a), qBlue(b), c.tolerance);
        }
        if (c.keepsAlpha) {
            // Loading converts to premultiplied alpha, so a difference of one step is allowed.
            EXPECT_NEAR(qAlpha(back.pixel(8, 6)), 128, 1);
            EXPECT_NEAR(BitmapDpiX(back), 150.0, 0.5);
            EXPECT_NEAR(BitmapDpiY(back), 96.0, 0.5);
        }
    }
}

// JPEG quality 95 to a file and 100 to memory; TIFF with LZW.
TEST_F(ImageFilesTest, EncoderParametersFollowTheTarget)
{
    const QImage src = Sample();
    // Encodes with Qt's own writer as the reference. A negative quality or compression is not
    // passed on and leaves the writer's default.
    auto encode = [&](const char* format, int quality, int compression) {
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, format);
        if (quality >= 0) w.setQuality(quality);
        if (compression >= 0) w.setCompression(compression);
        EXPECT_TRUE(w.write(src));
        return bytes;
    };
    ASSERT_TRUE(SaveImageToFile(src, Path("q.jpeg")));
    QFile f(Path("q.jpeg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing whole files shows the quality in use, which the decoded picture would not reveal.
    EXPECT_EQ(f.readAll(), encode("jpeg", 95, -1));
    // Proves that the two qualities give different bytes for this picture; if they did not, the
    // equalities around it would say nothing.
    EXPECT_NE(encode("jpeg", 95, -1), encode("jpeg", 100, -1));
    EXPECT_EQ(SaveImageToGlobal(src, "jpeg"), encode("jpeg", 100, -1));
    EXPECT_EQ(SaveImageToGlobal(src, "tiff"), encode("tiff", 1, 1));
    // Likewise, compression must make a difference for the TIFF comparison to mean something.
    EXPECT_NE(encode("tiff", -1, 0), encode("tiff", -1, 1));

    struct Level {
        int level;
        int quality;
    };
    // Level 0 lies outside 1 to 4 and gets the same quality as level 3.
    for (Level l : {Level{1, 50}, Level{2, 70}, Level{3, 95}, Level{4, 100}, Level{0, 95}})
        EXPECT_EQ(BuildEncoderParameters("jpeg", l.level).quality, l.quality) << l.level;
    EXPECT_EQ(BuildEncoderParameters("tiff", 4).compression, 1);
    // PNG takes no quality: -1 stands for a value left unset.
    EXPECT_EQ(BuildEncoderParameters("png", 4).quality, -1);
}

TEST_F(ImageFilesTest, UnknownExtensionOrMissingFileIsNotAnError)
{
    EXPECT_FALSE(SaveImageToFile(Sample(), Path("a.xyz")));
    // Icons are read, never written (the writer shrinks what is larger than
    // 256 pixels).
    EXPECT_FALSE(SaveImageToFile(QImage(300, 293, QImage::Format_ARGB32), Path("big.ico")));
    EXPECT_FALSE(QFile::exists(Path("big.ico")));
    EXPECT_TRUE(IsImageFilePath(Path("icon.ico")));
    EXPECT_FALSE(SaveImageToFile(Sample(), Path("noextension")));
    // The refused save must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(Path("a.xyz")));
    EXPECT_TRUE(LoadImageFromFile(Path("absent.png")).isNull());
    // No bytes at all count as no picture. Bytes that make no sense throw instead, as the next
    // test shows.
    EXPECT_TRUE(LoadImageFromGlobal(QByteArray()).isNull());
    EXPECT_FALSE(IsImageFilePath(Path("a.xyz")));
    // Upper case is accepted in the extension.
    EXPECT_TRUE(IsImageFilePath(Path("A.PNG")));
    EXPECT_TRUE(IsImageFilePath(Path("scan.tiff")));
}

// A damaged or oversized file raises the graphics error and leaves what was
// there as it was: a failed save keeps the old file too.
TEST_F(ImageFilesTest, DamagedOrOversizedFilesRaiseTheGraphicsError)
{
    ASSERT_TRUE(SaveImageToFile(Sample(), Path("whole.png")));
    QFile whole(Path("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(Path("cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half the file keeps the signature and header, so it is recognised as a PNG and fails only
    // while its data is read.
    cut.write(bytes.left(bytes.size() / 2));
    // Closing writes out the buffered bytes before the file is loaded by name.
    cut.close();
    EXPECT_THROW(LoadImageFromFile(Path("cut.png")), CQVXGDIPlus);

    QFile huge(Path("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(PngHeaderOnly(100000, 100000));
    huge.close();
    try {
        // At four bytes a pixel this would need 40 GB, so it has to be refused on the strength of
        // the header.
        LoadImageFromFile(Path("huge.png"));
        FAIL() << "an oversized picture was decoded";
    } catch (const CQVXGDIPlus& e) {
        // The code and severity are part of what is checked, along with a message that is not
        // empty.
        EXPECT_EQ(e.code, 20489u);
        EXPECT_EQ(e.severity, 2u);
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_THROW(LoadImageFromGlobal(PngHeaderOnly(100000, 100000)), CQVXGDIPlus);
    EXPECT_THROW(LoadImageFromGlobal(QByteArray("not a picture at all")), CQVXGDIPlus);

    // Nothing can be written into a folder that is not there; the old file stays.
    EXPECT_FALSE(SaveImageToFile(Sample(), Path("nofolder/x.png")));
    const QImage still = LoadImageFromFile(Path("whole.png"));
    EXPECT_EQ(still.size(), QSize(16, 12));
}

// A picture that cannot be read is named by the program; what its decoder
// says of it would only come first ("libpng error: Read Error", the JPEG
// decoder's "Invalid JPEG file structure"), and the PNG library writes its
// errors on standard error itself, past Qt. A note on a picture that is read
// all the same is passed on.
TEST_F(ImageFilesTest, OnlyTheNotesOnAPictureReadReachStandardError)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png, jpeg;
    {
        QBuffer a(&png), b(&jpeg);
        a.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&a, "PNG"));
        ASSERT_TRUE(image.save(&b, "JPEG"));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
        const char* said; // in what reaches standard error; null: nothing
    };
    // The PNG cases are cut short, damaged in the data, or have one bit flipped in byte 29, where
    // the header's checksum starts. A JPEG cut to 45 per cent is refused, but one that lacks only
    // its last 10 bytes is still read, with a note.
    const std::vector<Case> cases = {
        {"cut.png", png.left(60), false, nullptr},
        {"inside.png", BadPictures::CorruptInside(png), false, nullptr},
        {"header-crc.png", png.left(29) + char(png[29] ^ 1) + png.mid(30), false, nullptr},
        {"cut.jpg", jpeg.left(jpeg.size() * 45 / 100), false, nullptr},
        {"short.jpg", jpeg.left(jpeg.size() - 10), true, "premature end of data segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(Path(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        bool read = false;
        // The exception is caught inside the captured call, so the capture ends in the ordinary
        // way and its text can be compared.
        const QByteArray said = StandardErrorOf([&] {
            try {
                read = !LoadImageFromFile(Path(c.name)).isNull();
            } catch (const CQVXGDIPlus&) {
                read = false;
            }
        });
        EXPECT_EQ(read, c.read);
        if (c.said) EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        else EXPECT_EQ(said, QByteArray()) << said.toStdString();
    }
}

TEST(ImageCodecs, FilterListsEachCodecThenAllPicturesThenAllFiles)
{
    QString filter;
    // The returned number counts codecs alone: the entries for all pictures and all files are in
    // the text but not in the count.
    const int n = BuildImageFileFilter(true, filter, true);
    const std::vector<ImageCodecInfo> codecs = GetImageCodecs(true);
    ASSERT_GE(n, 5); // bmp, jpeg, gif, tiff, png at least
    EXPECT_EQ(n, int(codecs.size()));
    // Each entry is a label and its patterns, both closed by a bar; one more bar ends the whole
    // list.
    EXPECT_TRUE(filter.startsWith(QStringLiteral("BMP (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|"))) << filter.toStdString();
    EXPECT_TRUE(filter.contains(QStringLiteral("TIFF (*.tif;*.tiff)|*.tif;*.tiff|")));
    EXPECT_TRUE(filter.endsWith(QStringLiteral(";*.png;*.ico|All Files|*.*||"))) << filter.toStdString();
    EXPECT_TRUE(filter.contains(QStringLiteral("|All Picture Files|*.bmp;*.dib;*.rle;*.jpg;")));

    QString noAll;
    BuildImageFileFilter(true, noAll, false);
    // Without the last flag the list stops after the combined picture entry.
    EXPECT_TRUE(noAll.endsWith(QStringLiteral(";*.png;*.ico||")));

    QString enc;
    // The list for saving has neither the combined entry nor the formats that are only read.
    const int e = BuildImageFileFilter(false, enc, false);
    EXPECT_GE(e, 4);
    EXPECT_FALSE(enc.contains(QStringLiteral("All Picture Files")));
    EXPECT_FALSE(enc.contains(QStringLiteral("GIF"))); // read here, never written
    EXPECT_FALSE(enc.contains(QStringLiteral("ico")));
    EXPECT_TRUE(enc.endsWith(QStringLiteral("||")));
}

TEST(Grayscale, WeightsOnKnownColours)
{
    QImage img(5, 1, QImage::Format_ARGB32);
    const QRgb colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, qRgba(200, 100, 50, 255)};
    for (int i = 0; i < 5; ++i) img.setPixel(i, 0, colours[i]);
    img.setPixel(4, 0, qRgba(200, 100, 50, 255));
    const QImage grey = CreateGrayscaleBitmap(img);
    // Red, green and blue weigh 0.2126, 0.7152 and 0.0722, and the result is cut, not rounded.
    // Pure red gives 54.2, so 54; the mixed colour gives 42.52 + 71.52 + 3.61 = 117.65, so 117.
    const int expected[] = {54, 182, 18, 255,
                            int((200 / 255.0 * 0.2126 + 100 / 255.0 * 0.7152 + 50 / 255.0 * 0.0722) * 255)};
    for (int i = 0; i < 5; ++i) {
        const QRgb p = grey.pixel(i, 0);
        EXPECT_EQ(qRed(p), expected[i]) << i;
        EXPECT_EQ(qGreen(p), expected[i]);
        EXPECT_EQ(qBlue(p), expected[i]);
        EXPECT_EQ(qAlpha(p), 255);
    }
    EXPECT_EQ(img.pixel(0, 0), 0xFFFF0000u); // the source is untouched
    // Art drawn at twice its size keeps its size in the grey copy.
    img.setDevicePixelRatio(2.0);
    EXPECT_EQ(CreateGrayscaleBitmap(img).devicePixelRatio(), 2.0);
}

TEST(HatchBrushes, GreyRampDensities)
{
    ASSERT_TRUE(InitGdiPlus());
    // Brush i is black over i fifths of its area. In an 8 by 8 cell one pixel is 1/64, about
    // 0.016, so the tolerance of 0.01 admits only the nearest count: 26 of 64 for 0.4.
    const double expected[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (int i = 0; i < kHatchBrushCount; ++i) {
        QImage area(64, 64, QImage::Format_ARGB32_Premultiplied);
        // Red marks what the brush fails to cover, as such a pixel is then neither black nor white
        // and the sum falls short.
        area.fill(Qt::red);
        QPainter p(&area);
        p.fillRect(area.rect(), HatchBrush(i));
        p.end();
        int black = 0, white = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb c = area.pixel(x, y);
                if (c == 0xFF000000u) ++black;
                else if (c == 0xFFFFFFFFu) ++white;
            }
        EXPECT_EQ(black + white, 64 * 64) << i;
        EXPECT_NEAR(black / 4096.0, expected[i], 0.01) << i;
    }
    // No row of a pattern is solid: the grey is spread, not striped.
    const QImage p40 = HatchPattern(2);
    for (int y = 0; y < 8; ++y) {
        int row = 0;
        for (int x = 0; x < 8; ++x) row += p40.pixel(x, y) == 0xFF000000u;
        EXPECT_GT(row, 0);
        EXPECT_LT(row, 8);
    }
    EXPECT_EQ(ReferenceBitmap().size(), QSize(1, 1));
    EXPECT_EQ(ReferenceBitmap().pixel(0, 0), 0xFF000000u);
}

TEST_F(ImageFilesTest, VectorPictureAsSvgOpensAgain)
{
    const QPicture picture = SamplePicture();
    ASSERT_TRUE(SaveImageToFile(picture, Path("v.svg")));
    QSvgRenderer renderer(Path("v.svg"));
    ASSERT_TRUE(renderer.isValid());
    // The view box follows the bounds of what was drawn, here the white page.
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 80, 60));
    QImage img(80, 60, QImage::Format_ARGB32_Premultiplied);
    // The ground starts transparent, so the white found below must come from the picture.
    img.fill(Qt::transparent);
    QPainter p(&img);
    renderer.render(&p);
    p.end();
    EXPECT_EQ(img.pixel(25, 20), 0xFFFF0000u); // inside the red rectangle
    EXPECT_EQ(img.pixel(60, 45), 0xFFFFFFFFu);
    // A vector picture is not turned into a raster file: the PNG name is refused.
    EXPECT_FALSE(SaveImageToFile(picture, Path("v.png")));
    // In memory a vector picture takes the form of SVG.
    const QByteArray svg = SaveImageToGlobal(picture);
    EXPECT_TRUE(svg.contains("<svg"));
}

TEST_F(ImageFilesTest, VectorPictureAsPdfRendersToAPage)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/setup installs it";
    ASSERT_TRUE(SaveImageToFile(SamplePicture(), Path("v.pdf")));
    GroupedProcess proc;
    // At 96 dpi the page should measure about 80 by 60 again, so one unit of the picture is 1/96
    // inch on paper. The single-file option keeps a page number out of the output name, which is
    // why page.png can be opened below.
    proc.Start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                          QStringLiteral("-singlefile"), Path("v.pdf"), Path("page")});
    ASSERT_TRUE(proc.WaitForFinished(20000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    QImage page(Path("page.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 80, 2);
    EXPECT_NEAR(page.height(), 60, 2);
    // The point (25, 20) is scaled to the real page size, so a page one or two pixels off still
    // hits the red rectangle.
    const QRgb inside = page.pixel(page.width() * 25 / 80, page.height() * 20 / 60);
    // The renderer may shift colours a little, so the checks ask for clearly red and clearly
    // light, not for exact values.
    EXPECT_GT(qRed(inside), 200);
    EXPECT_LT(qGreen(inside), 60);
    const QRgb outside = page.pixel(page.width() * 65 / 80, page.height() * 50 / 60);
    EXPECT_GT(qGreen(outside), 200);
}

// A write that fails part way (a file-size limit, as a full disk) fails the
// save, and the earlier file stays whole with nothing left beside it: the
// picture as raster, as SVG and as PDF (whose writer reports no failure of
// its own).
TEST_F(ImageFilesTest, FailedWriteKeepsTheOldFile)
{
    QImage noise(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    const QPicture picture = SamplePicture();
    for (const char* name : {"full.png", "full.svg", "full.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        // The raster goes to the PNG name and the vector picture to the SVG and PDF names.
        auto save = [&] {
            return QString::fromLatin1(name).endsWith(u"png") ? SaveImageToFile(noise, path)
                                                              : SaveImageToFile(picture, path);
        };
        // The first save succeeds and tells how large the finished file is, from which the limit
        // below is taken.
        ASSERT_TRUE(save());
        const qint64 whole = QFileInfo(path).size();
        // Filler that is no picture at all: any trace of a new save in the file would show in the
        // comparison.
        const QByteArray old(3000, 'o');
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        bool saved = true;
        {
            // Half the finished size lets the write begin but not end. The limit is lifted when
            // this block closes, before anything else is checked.
            writefail::ScopedFileSizeLimit limit(rlim_t(whole / 2));
            saved = save();
        }
        EXPECT_FALSE(saved);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
    }
    // Three names were saved, so a fourth file, hidden ones included, would be a leftover of a
    // failed write.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(Clipboard, RasterAndVectorCopies)
{
    QClipboard* cb = QGuiApplication::clipboard();
    ASSERT_NE(cb, nullptr);
    ASSERT_TRUE(CopyImageToClipboard(Sample(), nullptr));
    const QImage pasted = cb->image();
    ASSERT_EQ(pasted.size(), QSize(16, 12));
    // The mask drops alpha, so only the colour of the white quadrant is compared.
    EXPECT_EQ(pasted.pixel(13, 9) & 0xFFFFFFu, 0xFFFFFFu);

    ASSERT_TRUE(CopyImageToClipboard(SamplePicture(), nullptr));
    const QMimeData* data = cb->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/svg+xml")));
    QSvgRenderer renderer(data->data(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(renderer.isValid());
    // The vector copy offers a raster beside the SVG, in the picture's own size, for programs that
    // cannot paste SVG.
    EXPECT_TRUE(data->hasImage());
    EXPECT_EQ(cb->image().size(), QSize(80, 60));
}
