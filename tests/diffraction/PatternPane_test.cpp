// The imaging pane's layers with a real crystal in the frame, printing and
// the exports, and the frame's mode, radiation and gamma commands.
#include "DiffractionFixture.h"
#include "GroupedProcess.h"
#include "TimeScale.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include "diffraction/BackgroundPicture.h"
#include "diffraction/ExportListingDlg.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "framework-core/FileExceptions.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "graphics/DrawingValues.h"
#include "platform/MenuCommand.h"
#include "resources/menus/CommandIds.h"
#include "toolkit/QVFileDialog.h"
#include "tools/StereogramPane.h"

namespace {

// A picture of one colour, as the bytes of its PNG file.
QByteArray FilledPng(int width, int height, QRgb colour)
{
    // The buffer writes straight into `png`, so the array is complete when save returns. A PNG
    // that could not be encoded leaves the array empty, which callers check before they use the
    // bytes. The fill takes the colour as a raw ARGB32 pixel, alpha included; qRgb gives an opaque
    // one.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Pixels that differ from the plot's background colour.
int InkedPixels(const QImage& image, QRgb back)
{
    // The comparison is exact but leaves alpha out, so 0xFFFFFFFF and 0x00FFFFFF are the same
    // colour here, while the faintest anti-aliased edge counts as ink. InkMap below is the
    // tolerant counterpart.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != (back & 0xFFFFFFu)) ++n;
    return n;
}

// Fixture for tests that need a sample crystal on screen. Open must come first in a test body: it
// shows the frame and sets `pane`. Tests then write to doc->plot directly and take pictures with
// Grab.
class PatternPaneTest : public DiffractionTest {
protected:
    void Open(const char* sample)
    {
        // The ASSERT macros return from the function they stand in, which is why Open gives back
        // nothing.
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(sample)), nullptr);
        // A fixed size, and one pass of the event loop after showing, let the layout settle before
        // the tests compare picture sizes with pane->size().
        frame->resize(700, 500);
        frame->show();
        QCoreApplication::processEvents();
        pane = frame->GetImagingPane();
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(frame->HasCrystalData());
    }
    QImage Grab()
    {
        // Tests change doc->plot behind the pane's back, so every layer is marked stale first.
        // Without this the pane could hand back layers drawn for the earlier settings.
        pane->InvalidateLayers(CImagingPane::kAllLayers);
        return pane->RenderPixelImage();
    }
    // Null until Open has run. It is the frame's own pane, so the fixture doesn't delete it.
    CImagingPane* pane = nullptr;
};

} // namespace

// Draws the same crystal in modes 1 to 7 and checks that each picture has ink, has the pane's size
// and differs from all the earlier ones.
TEST_F(PatternPaneTest, EveryModeDrawsItsOwnPicture)
{
    Open("Silicon.qvdf");
    const QRgb back = doc->plot.picture.backColor.argb;
    std::vector<QImage> shots;
    // The mode and radiation are written straight into the plot, so no command runs to recompute
    // the reflexions. UpdateDiffraction is therefore called by hand where the radiation is set:
    // electrons for mode 3, then X-rays from mode 4, which stay for 5 to 7. A change of mode alone
    // needs just the redraw that Grab forces.
    for (int mode = 1; mode <= 7; ++mode) {
        doc->plot.mode = QVTypes::DiffractionMode(mode);
        if (mode == 3) {
            doc->plot.radiation = QVTypes::RadiationType::Electrons;
            UpdateDiffraction(frame);
        } else if (mode == 4) {
            doc->plot.radiation = QVTypes::RadiationType::XRays;
            UpdateDiffraction(frame);
        }
        const QImage shot = Grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), pane->size());
        EXPECT_GT(InkedPixels(shot, back), 50) << "mode " << mode;
        // Each new shot is compared with all before it, 21 pairs over the seven modes. Modes start
        // at 1 and the vector at 0, hence i + 1 in the message: shots[0] is mode 1.
        for (std::size_t i = 0; i < shots.size(); ++i) EXPECT_NE(shot, shots[i]) << mode << " vs " << i + 1;
        shots.push_back(shot);
    }
}

TEST_F(PatternPaneTest, LayersAreReusedUntilInvalidated)
{
    Open("Silicon.qvdf");
    // The first repaint brings every layer up to date, so the counts read next are a baseline.
    // repaint draws before it returns, where update would only queue the drawing, so the counters
    // can be read straight after each call.
    pane->repaint();
    const int patterns = pane->PatternPasses(), overlays = pane->OverlayPasses();
    // The tools flag only recomposites.
    pane->InvalidateLayers(CImagingPane::kThirdLayer);
    pane->repaint();
    EXPECT_EQ(pane->PatternPasses(), patterns);
    EXPECT_EQ(pane->OverlayPasses(), overlays);
    // A stale overlay is redrawn over the kept pattern: one more overlay pass, no more pattern
    // passes.
    pane->InvalidateLayers(CImagingPane::kOverlayLayer);
    pane->repaint();
    EXPECT_EQ(pane->PatternPasses(), patterns);
    EXPECT_EQ(pane->OverlayPasses(), overlays + 1);
    // A stale pattern takes the overlay with it. The overlay count therefore goes from overlays +
    // 1 to overlays + 2, although only the pattern flag was given.
    pane->InvalidateLayers(CImagingPane::kPatternLayer);
    pane->repaint();
    EXPECT_EQ(pane->PatternPasses(), patterns + 1);
    EXPECT_EQ(pane->OverlayPasses(), overlays + 2);
}

TEST_F(PatternPaneTest, PrintingRestoresScaleAndResolutionAndWritesAPage)
{
    Open("Silicon.qvdf");
    // Printing works on the document's scale and on an output resolution that no pane owns. Both
    // are noted here because a value left at the printer's setting would change what is drawn
    // afterwards.
    const float scale = doc->plot.scale;
    const int resolution = QVGraphics::OutputResolution;
    const QString pdf = InFolder("page.pdf");
    ASSERT_TRUE(FrameCommands::PrintPattern(frame, pdf));
    EXPECT_EQ(doc->plot.scale, scale);
    EXPECT_EQ(QVGraphics::OutputResolution, resolution);
    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The skip comes after the checks on the restored values and the file, so those still run on a
    // machine without the tool.
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    GroupedProcess p;
    // 30 dots per inch keep the raster small, which is enough to tell a drawn page from a blank
    // one. With -singlefile the tool adds just ".png" to the name given, with no page number, so
    // the result is page.png.
    p.Start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, InFolder("page")});
    ASSERT_TRUE(p.WaitForFinished(30000));
    const QImage page(InFolder("page.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(InkedPixels(page, qRgb(255, 255, 255)), 100);
}

// Labels on paper keep the size they have on screen relative to the pattern:
// the ink the labels add, over the ink of the spots, is alike on the screen
// and on the printed page (rendered from the PDF). Labels ten times too high
// add about a hundred times the ink, or cover the plot.
TEST_F(PatternPaneTest, PrintedLabelsKeepTheirSizeAgainstTheSpots)
{
    // The paper half of the comparison can't be made without the tool, so here the skip comes
    // before any work.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    Open("Corundum.qvdf");
    doc->plot.mode = QVTypes::DiffractionMode::TEM;
    doc->plot.radiation = QVTypes::RadiationType::Electrons;
    // The radiation was set without a command, so the reflexions have to be recomputed for
    // electrons before anything is drawn.
    ASSERT_TRUE(UpdateDiffraction(frame));
    // The spots' ink: dark pixels (the spots are black on grey, the page's
    // margins white); the labels' ink: pixels the labels change.
    auto spotInk = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 96;
        return n;
    };
    // Both pictures must have the same size, since b is read at a's coordinates. The three channel
    // differences are added up and must pass 96: a shift of 30 in each channel gives 90 and is
    // ignored as noise, one of 40 gives 120 and counts.
    auto changed = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 96;
            }
        return n;
    };
    // Label ink over spot ink, with the labels off and then on.
    auto ratio = [&](const std::function<QImage()>& render) {
        // `render` runs twice and has to draw afresh each time, as showHKL is the only thing that
        // changes between the two pictures. What differs between them is then the labels' ink.
        doc->plot.showHKL = false;
        const QImage plain = render();
        doc->plot.showHKL = true;
        const QImage labelled = render();
        EXPECT_EQ(plain.size(), labelled.size());
        const int spots = spotInk(plain);
        EXPECT_GT(spots, 200);
        // An EXPECT that fails does not stop the test, so the division is guarded against a
        // picture without spots. With 1000 spot pixels and 400 changed ones the result is 0.4.
        return double(changed(labelled, plain)) / std::max(spots, 1);
    };
    const double screen = ratio([&] { return Grab(); });
    // Numbers the files of the two paper renderings, labels0 without labels and labels1 with them,
    // so that the second doesn't reuse the first one's page.
    int page = 0;
    const double paper = ratio([&] {
        const QString pdf = InFolder(QStringLiteral("labels%1.pdf").arg(page));
        // The count goes up here, after the PDF's name was made, so the PDF and the PNG of one
        // rendering share a number. The name has no extension because the tool adds it.
        const QString png = InFolder(QStringLiteral("labels%1").arg(page++));
        EXPECT_TRUE(FrameCommands::PrintPattern(frame, pdf));
        GroupedProcess p;
        p.Start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                           QStringLiteral("-singlefile"), pdf, png});
        EXPECT_TRUE(p.WaitForFinished(30000));
        // If the page could not be made, the image is null and has no pixels. The spot count is
        // then 0 and the check for more than 200 spots in `ratio` reports it.
        return QImage(png + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    });
    // The labels must first be there on the screen at all. The paper's ratio may then be off by
    // less than a factor of two either way: with 0.4 on the screen it must lie between 0.2 and
    // 0.8.
    EXPECT_GT(screen, 0.05);
    EXPECT_GT(paper, screen / 2) << "screen " << screen << " paper " << paper;
    EXPECT_LT(paper, screen * 2) << "screen " << screen;
}

TEST_F(PatternPaneTest, PrintRectangleKeepsThePanesAspect)
{
    Open("Silicon.qvdf");
    // The pane is twice as wide as high. On a square page of 1000 the width decides: 1000 / 400 =
    // 2.5, so the drawing is 1000 x 500 and starts at (1000 - 500) / 2 = 250.
    pane->resize(400, 200);
    QImage page(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    {
        // The block ends the painter before the page's pixels are read.
        QPainter p(&page);
        pane->PrintLayers(&p, QRect(0, 0, 1000, 1000));
    }
    // 1000 x 500 centred: nothing above 250 or below 750.
    for (int x = 0; x < 1000; x += 7) {
        // Rows 240 and 760 lie ten pixels outside the drawing's band, which leaves room for
        // rounding at its edges. Every seventh column is enough to notice a background that spills
        // over.
        EXPECT_EQ(page.pixel(x, 240), qRgb(255, 255, 255));
        EXPECT_EQ(page.pixel(x, 760), qRgb(255, 255, 255));
    }
    // The band itself must hold the drawing; a page left wholly white would pass the two margin
    // checks.
    EXPECT_GT(InkedPixels(page.copy(0, 250, 1000, 500), qRgb(255, 255, 255)), 1000);
}

TEST_F(PatternPaneTest, VectorExportOpensAgain)
{
    Open("Quartz.qvdf");
    const QString path = InFolder("pattern.svg");
    // The second argument picks the kind of export: 2 writes the SVG, 1 further down writes
    // pixels.
    ASSERT_TRUE(FrameCommands::ExportGraphics(frame, 2, path));
    // The file is read back by Qt's SVG renderer and painted over white. A file that parses but
    // draws nothing would thus fail the ink count below.
    QSvgRenderer svg(path);
    ASSERT_TRUE(svg.isValid());
    QImage back(pane->size(), QImage::Format_ARGB32_Premultiplied);
    back.fill(Qt::white);
    {
        QPainter p(&back);
        svg.render(&p);
    }
    EXPECT_GT(InkedPixels(back, qRgb(255, 255, 255)), 1000);
    const QString png = InFolder("pattern.png");
    ASSERT_TRUE(FrameCommands::ExportGraphics(frame, 1, png));
    EXPECT_EQ(QImage(png).size(), pane->size());
}

namespace {

// Pixels whose colour is more than a quarter away from the background's in
// some channel: the drawing's ink.
std::vector<bool> InkMap(const QImage& image, QRgb back)
{
    // One flag for each pixel, row after row: (x, y) is at y * width + x, so (3, 2) in a picture
    // 100 wide is flag 203. UnmatchedInk and InkInRows index the map in the same way. The limit is
    // strict: a channel that is 64 away is still background, 65 is ink.
    std::vector<bool> ink(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)] = std::abs(qRed(p) - qRed(back)) > 64 ||
                                                                                std::abs(qGreen(p) - qGreen(back)) > 64 ||
                                                                                std::abs(qBlue(p) - qBlue(back)) > 64;
        }
    return ink;
}

// The share of a's ink with no ink of b within `reach` pixels: where two
// renderings of one drawing disagree, whatever their anti-aliasing.
double UnmatchedInk(const QImage& a, const QImage& b, QRgb back, int reach = 2)
{
    // Both pictures must have the same size, because b's map is indexed with a's width and height.
    // The caller asserts that first. The measure goes one way only: ink that b has and a lacks is
    // not seen, so callers ask twice with the pictures swapped.
    const std::vector<bool> ia = InkMap(a, back), ib = InkMap(b, back);
    const int w = a.width(), h = a.height();
    int total = 0, unmatched = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!ia[std::size_t(y * w + x)]) continue;
            ++total;
            bool found = false;
            // Searches the square around the pixel, 5 x 5 for a reach of 2, and stops at the first
            // hit. The bounds are tested before the index is formed, so pixels at the picture's
            // edge don't read outside the map or wrap into the next row.
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < w && v < h && ib[std::size_t(v * w + u)];
                }
            if (!found) ++unmatched;
        }
    // A picture without ink counts as wholly unmatched, so a blank rendering can't pass for one
    // that agrees. Otherwise 5 lone pixels out of 200 give 0.025, just inside the 0.03 that the
    // callers allow.
    return total ? double(unmatched) / total : 1.0;
}

// Ink pixels in the rows [top, bottom).
int InkInRows(const QImage& image, QRgb back, int top, int bottom)
{
    const std::vector<bool> ink = InkMap(image, back);
    int n = 0;
    // The range is clamped to the picture, so rows outside it add nothing: -5 to 10 counts rows 0
    // to 9.
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x) n += ink[std::size_t(y * image.width() + x)];
    return n;
}

// Triggers a menu item whose export dialog is answered with `path`; gives
// the name the dialog proposed.
QString ExportThroughMenu(QAction* item, const QString& path)
{
    // The export's dialog is modal, so trigger() further down doesn't return until it is closed.
    // The timer set up here runs inside the dialog's own event loop and plays the user: it notes
    // the proposed name, types the path and accepts.
    QString proposed;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Ticks that come before the dialog is up find no modal widget or no name field and do
        // nothing; the next tick tries again. Once a name has been noted the dialog is not
        // answered a second time.
        auto* files = qobject_cast<CQVFileDialog*>(QApplication::activeModalWidget());
        auto* edit = files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || !proposed.isEmpty()) return;
        proposed = edit->text();
        edit->setText(path);
        files->accept();
        // A dialog that doesn't take the path stays open. It is dismissed here, since otherwise
        // trigger() would never return and the test would hang.
        if (files->isVisible()) files->reject();
    });
    // Must be running before trigger() is called, as nothing after that line runs while the dialog
    // is open.
    answer.start(10);
    for (QObject* o : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            // The menu's update pass, as opening it runs it.
            menu->popup(QPoint());
            menu->hide();
        }
    // Triggering a disabled action does nothing, so without this check a disabled item would show
    // only as an empty proposed name.
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    item->trigger();
    answer.stop();
    return proposed;
}

// The SVG rendered at its own size over the background.
QImage RenderSvg(const QString& path, QRgb back)
{
    // The image takes its size from the SVG's view box, so the caller can compare it pixel for
    // pixel with the pixel export. It is filled with that export's background first, because
    // places the SVG leaves unpainted would otherwise count as differences. A file that can't be
    // parsed gives an empty view box, and the caller's size check then fails.
    QSvgRenderer svg(path);
    EXPECT_TRUE(svg.isValid()) << path.toStdString();
    QImage image(svg.viewBox().size(), QImage::Format_ARGB32);
    image.fill(back);
    QPainter p(&image);
    svg.render(&p);
    return image;
}

} // namespace

// The vector exports hold the whole drawing at the pixel exports' size: the
// pattern's from File > Export, the stereogram's from its Action menu, each
// SVG rendered and laid over its pixel export.
TEST_F(PatternPaneTest, VectorExportsHoldWhatThePixelExportsShow)
{
    Open("Quartz.qvdf");
    CStereogramPane* stereo = frame->GetStereoPane();
    ASSERT_NE(stereo, nullptr);
    // Labelled poles all round, one on the primitive at its top.
    doc->plot.poles.clear();
    // The document's own poles are replaced, so the labels to expect don't depend on what the
    // sample file has stored.
    const std::array<int, 3> indices[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 1}, {1, -1, 1}};
    for (auto [h, k, l] : indices) {
        StereoPole pole;
        pole.h = h, pole.k = k, pole.l = l;
        pole.color = 0xFFC00000u;
        pole.showPole = pole.showTrace = pole.showLabel = true;
        doc->plot.poles.push_back(pole);
    }
    // The message carries the address of this array, not its numbers, so the array has to outlive
    // the delivery; it lives until the test ends.
    const float along100[3] = {1.0f, 0.0f, 0.0f};
    CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(along100), 1, false).Deliver();
    stereo->showStereonet = true;
    stereo->repaint();
    QCoreApplication::processEvents();
    SetQuietMode(false);
    std::vector<std::uint32_t> alerts;
    // Alerts go into the local vector instead of to a user. The handler holds a reference to that
    // vector, so it is taken off again at the end of the test, before the vector goes.
    SetAlertHandler([&](int, const CQVException& e) {
        alerts.push_back(e.code);
        return 1;
    });
    // The file dialogs start in the test's own folder. chopped(1) drops the separator that
    // InFolder leaves when it is given an empty name.
    CPreferences::Get()->LastVisitedFolder.Set(CQVPath(InFolder(QString()).chopped(1)));

    // Both pairs start as null, so an item that isn't found stops the loop below at its ASSERT
    // instead of being dereferenced. Menu bar items are known by QVCommandId, the stereogram's by
    // the number in the action's data.
    QAction* menuItem[2] = {};
    for (QAction* a : frame->menuWidget()->findChildren<QAction*>()) {
        if (QVCommandId(a) == Cmd::kExportPixel) menuItem[0] = a;
        if (QVCommandId(a) == Cmd::kExportVector) menuItem[1] = a;
    }
    QAction* stereoItem[2] = {};
    for (QAction* a : stereo->findChildren<QAction*>()) {
        if (a->data().toUInt() == Cmd::kStereoExportPixel) stereoItem[0] = a;
        if (a->data().toUInt() == Cmd::kStereoExportVector) stereoItem[1] = a;
    }
    struct Case {
        const char* what;
        QAction* pixelItem;
        QAction* vectorItem;
        // The proposed name up to and including the dot. The pixel export's extension is left open
        // here, while the vector export must propose exactly this plus "svg".
        const char* proposedStart;
    };
    const Case cases[] = {{"pattern", menuItem[0], menuItem[1], "Quartz Image."},
                          {"stereogram", stereoItem[0], stereoItem[1], "Quartz Stereogram."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.pixelItem, nullptr);
        ASSERT_NE(c.vectorItem, nullptr);
        const QString png = InFolder(QString::fromLatin1(c.what) + ".png");
        const QString svgPath = InFolder(QString::fromLatin1(c.what) + ".svg");
        EXPECT_TRUE(ExportThroughMenu(c.pixelItem, png).startsWith(QLatin1String(c.proposedStart)));
        EXPECT_EQ(ExportThroughMenu(c.vectorItem, svgPath), QLatin1String(c.proposedStart) + "svg");
        EXPECT_TRUE(alerts.empty());
        const QImage pixels = QImage(png).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(pixels.isNull());
        // The corner pixel is taken as the background, for both the SVG's fill and the ink maps.
        // The drawing must therefore leave the corner free.
        const QRgb back = pixels.pixel(0, 0);
        const QImage vector = RenderSvg(svgPath, back);
        // An ASSERT, since UnmatchedInk reads both pictures by one size.
        ASSERT_EQ(vector.size(), pixels.size());
        EXPECT_GT(InkInRows(pixels, back, 0, pixels.height()), 1000);
        // Both directions are needed: the first finds things only the SVG draws, the second things
        // the SVG has lost. The first alone would pass an SVG that holds half the drawing.
        EXPECT_LT(UnmatchedInk(vector, pixels, back), 0.03);
        EXPECT_LT(UnmatchedInk(pixels, vector, back), 0.03);
        // The top of the drawing, where the net's labels and the upper pole's
        // label are, is there in both.
        const int topPixels = InkInRows(pixels, back, 0, pixels.height() / 8);
        const int topVector = InkInRows(vector, back, 0, vector.height() / 8);
        EXPECT_GT(topPixels, 20);
        // The count may differ by 30 percent, as the two renderings smooth text differently: 100
        // pixels at the top of the pixel export allow 70 to 130 in the SVG.
        EXPECT_NEAR(topVector, topPixels, topPixels * 0.3);
    }
    // The stereogram's file that cannot be made is said as the pattern's is.
    const QString nowhere = QStringLiteral("/proc/stereo.svg");
    ExportThroughMenu(stereoItem[1], nowhere);
    EXPECT_EQ(alerts, std::vector<std::uint32_t>{22788u});
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    SetAlertHandler(nullptr);
}

// File > Export through the menu bar, its dialogs answered as a user would:
// Return on the name the dialog proposes writes the file under that name; a
// file that cannot be made is reported (the export, the system's reason and
// the path) and nothing is left.
TEST_F(PatternPaneTest, ExportsSaveUnderTheirProposedNameAndReportAFileThatCannotBeWritten)
{
    Open("Quartz.qvdf");
    QAction* item[4] = {};
    // The order here is the order of item[], and Case::item below is an index into both.
    const unsigned ids[4] = {Cmd::kExportPixel, Cmd::kExportVector, Cmd::kExportData, Cmd::kExportZoneAxes};
    for (QAction* a : frame->menuWidget()->findChildren<QAction*>())
        for (int i = 0; i < 4; ++i)
            if (QVCommandId(a) == ids[i]) item[i] = a;
    std::vector<std::uint32_t> alerts;
    QString headline;
    SetQuietMode(false);
    SetAlertHandler([&](int, const CQVException& e) {
        // Codes pile up until they are cleared for the next case, while the headline holds just
        // the latest alert, its message and advice joined by a bar.
        alerts.push_back(e.code);
        headline = QString::fromStdU16String(e.Message() + u"|" + e.Advice());
        return 1;
    });
    struct Case {
        int item;
        QString proposed, caption;
    };
    const Case cases[] = {{0, "Quartz Image.bmp", "Export to Image file:"},
                          {1, "Quartz Image.svg", "Export to SVG vector graphics:"},
                          {2, "Quartz Listing.txt", "Export to Text file:"},
                          {3, "Quartz Zone Axes.txt", "Export to Text file:"}};
    const QString here = InFolder(QString()).chopped(1);
    // Each of the four exports runs twice, first into a folder where no file can be made and then
    // into the test's folder, where it must succeed.
    for (const QString& where : {QStringLiteral("/proc"), here}) {
        const bool writable = where == here;
        for (const Case& c : cases) {
            SCOPED_TRACE((where + " " + c.proposed).toStdString());
            ASSERT_NE(item[c.item], nullptr);
            const QString path = where + QLatin1Char('/') + c.proposed;
            // A file left from before would make the existence and size checks meaningless, and
            // could make the dialog ask about overwriting.
            QFile::remove(path);
            alerts.clear();
            // The dialog opens in the test's folder, never in /proc (whose
            // files it would read to show them).
            CPreferences::Get()->LastVisitedFolder.Set(CQVPath(here));
            // The sort order of the data listing first, then the file dialog.
            int answered = 0;
            QString proposed, caption;
            QTimer answer;
            // As in ExportThroughMenu, the timer answers from inside the modal dialogs while
            // trigger() is still waiting. Here it may meet two in turn: the listing's sort order,
            // which is accepted as it stands, and then the file dialog.
            QObject::connect(&answer, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* order = qobject_cast<CExportListing*>(modal)) {
                    order->accept();
                    ++answered;
                } else if (auto* files = qobject_cast<CQVFileDialog*>(modal)) {
                    auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    if (!edit || answered > 2) return;
                    proposed = edit->text();
                    caption = files->windowTitle();
                    ++answered;
                    if (writable) {
                        // Return accepts the untouched proposal. The dialog was opened in the
                        // test's folder, so the file lands at `path`.
                        QTest::keyClick(edit, Qt::Key_Return);
                    } else {
                        // Typed into the field, a path in /proc would have the
                        // completer read the folder.
                        edit->setText(path);
                        files->accept();
                    }
                    // A refused name leaves the dialog up.
                    if (files->isVisible()) files->reject();
                }
            });
            answer.start(10);
            // The menu's update pass, as opening it runs it, then the click.
            for (QObject* o : item[c.item]->associatedObjects())
                if (auto* menu = qobject_cast<QMenu*>(o)) {
                    menu->popup(QPoint());
                    menu->hide();
                }
            ASSERT_TRUE(item[c.item]->isEnabled());
            item[c.item]->trigger();
            answer.stop();
            // The data listing, item 2, asks for its sort order before the file name, so two
            // dialogs are answered; the others show one. A dialog too many or too few is caught
            // here.
            EXPECT_EQ(answered, c.item == 2 ? 2 : 1);
            EXPECT_EQ(proposed, c.proposed);
            EXPECT_EQ(caption, c.caption);
            if (writable) {
                EXPECT_TRUE(alerts.empty()) << headline.toStdString();
                EXPECT_GT(QFileInfo(path).size(), 0);
            } else {
                // Exactly one alert for each failure. More than one entry would mean that the same
                // failed export was reported twice.
                EXPECT_EQ(alerts, std::vector<std::uint32_t>{22788u});
                EXPECT_TRUE(headline.startsWith(QStringLiteral("The export could not be written: ")))
                    << headline.toStdString();
                EXPECT_TRUE(headline.contains(path)) << headline.toStdString();
                EXPECT_FALSE(QFileInfo::exists(path));
            }
        }
    }
    SetAlertHandler(nullptr);
}

TEST_F(PatternPaneTest, ModeAndRadiationCoupling)
{
    using M = QVTypes::DiffractionMode;
    using R = QVTypes::RadiationType;
    struct Case {
        M mode;
        R radiation;
        unsigned command;
        M wantMode;
        R wantRadiation;
    };
    // Each row gives the starting mode and radiation, the command, and the pair wanted after it.
    // Electrons lead from precession and Laue to TEM but leave the reciprocal lattice alone.
    // Precession and Laue turn electrons into X-rays yet keep neutrons. TEM always brings
    // electrons, and choosing another radiation in TEM falls back to the reciprocal lattice.
    const Case cases[] = {
        {M::Precession, R::XRays, Cmd::kElectrons, M::TEM, R::Electrons},
        {M::LaueCylinder, R::XRays, Cmd::kElectrons, M::TEM, R::Electrons},
        {M::ReciprocalLattice, R::XRays, Cmd::kElectrons, M::ReciprocalLattice, R::Electrons},
        {M::ReciprocalLattice, R::Electrons, Cmd::kLaueFront, M::LaueFrontPlate, R::XRays},
        {M::ReciprocalLattice, R::Electrons, Cmd::kPrecession, M::Precession, R::XRays},
        {M::ReciprocalLattice, R::Neutrons, Cmd::kLaueBack, M::LaueBackPlate, R::Neutrons},
        {M::TEM, R::Electrons, Cmd::kXRays, M::ReciprocalLattice, R::XRays},
        {M::TEM, R::Electrons, Cmd::kNeutrons, M::ReciprocalLattice, R::Neutrons},
        {M::WeightedReciprocalLattice, R::XRays, Cmd::kTEM, M::TEM, R::Electrons},
        {M::TEM, R::Electrons, Cmd::kWeighted, M::WeightedReciprocalLattice, R::Electrons},
    };
    Open("Silicon.qvdf");
    for (const Case& c : cases) {
        doc->plot.mode = c.mode;
        doc->plot.radiation = c.radiation;
        // A layer other than 0, so that the reset which the TEM command makes can be seen below.
        frame->GetCrystal()->layer = 2;
        FrameCommands::CommandState state;
        ASSERT_TRUE(FrameCommands::Update(frame, c.command, state));
        if (!state.enabled) {
            // Electrons in precession and Laue modes are refused by the menu;
            // the coupling still holds when the command arrives.
            FrameCommands::SetModeOrRadiation(frame, c.command);
        } else {
            ASSERT_TRUE(FrameCommands::Handle(frame, c.command));
        }
        EXPECT_EQ(doc->plot.mode, c.wantMode) << c.command;
        EXPECT_EQ(doc->plot.radiation, c.wantRadiation) << c.command;
        if (c.command == Cmd::kTEM) {
            EXPECT_EQ(frame->GetCrystal()->layer, 0);
        }
    }
    // Electrons are disabled in precession mode; wavelength in mode 1.
    doc->plot.mode = M::Precession;
    FrameCommands::CommandState state;
    FrameCommands::Update(frame, Cmd::kElectrons, state);
    EXPECT_FALSE(state.enabled);
    doc->plot.mode = M::ReciprocalLattice;
    FrameCommands::Update(frame, Cmd::kWavelength, state);
    EXPECT_FALSE(state.enabled);
}

TEST_F(PatternPaneTest, RadiationChangeRecomputesModeChangeOnlyRedraws)
{
    Open("Silicon.qvdf");
    doc->plot.mode = QVTypes::DiffractionMode::ReciprocalLattice;
    doc->plot.radiation = QVTypes::RadiationType::XRays;
    // The flag is cleared after the direct writes, so it is the mode command itself that has to
    // set it again.
    doc->SetModifiedFlag(false);
    ASSERT_TRUE(FrameCommands::Handle(frame, Cmd::kWeighted));
    EXPECT_TRUE(doc->IsModified());
    // The reflexions are untouched by a mode change; a radiation change
    // recomputes them for the electron wavelength.
    frame->GetCrystal()->reflexions.front().selected = true;
    // The selection set above serves as a marker that a rebuilt list would lose. The radiation has
    // to be X-rays at this point: from electrons, this command would change the radiation too, and
    // the reflexions would be recomputed.
    ASSERT_TRUE(FrameCommands::Handle(frame, Cmd::kPrecession));
    EXPECT_TRUE(frame->GetCrystal()->reflexions.front().selected);
    ASSERT_TRUE(FrameCommands::Handle(frame, Cmd::kTEM));
    EXPECT_EQ(doc->plot.radiation, QVTypes::RadiationType::Electrons);
    EXPECT_TRUE(frame->HasCrystalData());
}

TEST_F(PatternPaneTest, GammaPresetsAndSteps)
{
    Open("Silicon.qvdf");
    struct Case {
        float start;
        unsigned command;
        float want;
    };
    // A step is 1.0 and stops at 1.0 going down: 1.5 would become 0.5 and is held at 1.0, and 1.0
    // stays where it is. Upwards 2.2 gives 3.2. The presets ignore the starting value, so 5.0
    // becomes 2.2 or 8.0 at once.
    const Case cases[] = {
        {1.5f, Cmd::kGammaDecrease, 1.0f}, {1.0f, Cmd::kGammaDecrease, 1.0f}, {2.2f, Cmd::kGammaIncrease, 3.2f},
        {5.0f, Cmd::kGamma10 + 3, 2.2f},   {5.0f, Cmd::kGamma80, 8.0f},
    };
    for (const Case& c : cases) {
        doc->plot.gamma = c.start;
        ASSERT_TRUE(FrameCommands::Handle(frame, c.command));
        EXPECT_NEAR(doc->plot.gamma, c.want, 1e-5) << c.start << " " << c.command;
    }
    // 3.2 checks no preset.
    doc->plot.gamma = 3.2f;
    // The preset ids are consecutive, which this loop and the offsets from kGamma10 rely on: + 1
    // is 1.8 and + 3 is 2.2. A new preset has to keep the run unbroken.
    for (unsigned id = Cmd::kGamma10; id <= Cmd::kGamma80; ++id) {
        FrameCommands::CommandState s;
        ASSERT_TRUE(FrameCommands::Update(frame, id, s));
        EXPECT_FALSE(s.checked) << id;
    }
    doc->plot.gamma = 1.8f;
    FrameCommands::CommandState s;
    FrameCommands::Update(frame, Cmd::kGamma10 + 1, s);
    EXPECT_TRUE(s.checked);
}

TEST_F(PatternPaneTest, NoTwoCommandsShareAKey)
{
    std::map<QString, unsigned> seen;
    // Walks every number in the range, whether or not a command has it; those without a key are
    // skipped. emplace refuses a key text that is already in the map, which is how a second owner
    // shows up.
    for (unsigned id = Cmd::kUpdateNotify; id <= 35075; ++id) {
        const QKeySequence key = FrameCommands::Shortcut(id);
        if (key.isEmpty()) continue;
        EXPECT_TRUE(seen.emplace(key.toString(), id).second) << key.toString().toStdString();
    }
    // These ids lie outside the range above. They go into the same map, so a clash between the two
    // groups is found as well.
    for (unsigned id : {57600u, 57603u, 57604u, 57605u, 57607u, 57609u, 57642u}) {
        const QKeySequence key = FrameCommands::Shortcut(id);
        if (!key.isEmpty()) {
            EXPECT_TRUE(seen.emplace(key.toString(), id).second) << key.toString().toStdString();
        }
    }
    EXPECT_EQ(FrameCommands::Shortcut(Cmd::kReciprocalLattice), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(FrameCommands::Shortcut(Cmd::kLaueCylinder), QKeySequence(QStringLiteral("Ctrl+7")));
}

TEST_F(PatternPaneTest, SelectAllMarksEveryReflexion)
{
    Open("Silicon.qvdf");
    ASSERT_TRUE(FrameCommands::Handle(frame, Cmd::kSelectAll));
    for (const auto& r : frame->GetCrystal()->reflexions) ASSERT_TRUE(r.selected);
    EXPECT_TRUE(pane->GetSubtitle().endsWith(QStringLiteral(" selected.")));
}

TEST(BackgroundPicture, RotationFoldsAndMissingFilesClearThePicture)
{
    CBackgroundPicture picture;
    // Angles are folded into one turn from 0 up to but not including 360: -30 becomes 330, and 360
    // becomes 0.
    picture.SetRotation(-30.0f);
    EXPECT_FLOAT_EQ(picture.GetRotation(), 330.0f);
    picture.SetRotation(360.0f);
    EXPECT_FLOAT_EQ(picture.GetRotation(), 0.0f);
    picture.SetPath(QStringLiteral("/nonexistent/picture.png"));
    EXPECT_TRUE(picture.GetPath().isEmpty());
    EXPECT_FALSE(picture.HasPicture());
}

TEST(BackgroundPicture, ASessionsStoredImageStandsInForAMissingFile)
{
    const QByteArray png = FilledPng(20, 10, qRgb(255, 0, 0));
    ASSERT_FALSE(png.isEmpty());
    // The record names a file that doesn't exist but carries the picture's bytes as well. SetFlat
    // then drops the path and keeps the picture.
    CBackgroundPicture::FlatRec flat;
    flat.path = u"/nonexistent/photo.png";
    flat.image.assign(png.begin(), png.end());
    flat.backColor = QVGraphics::CColor(0xFF000000u);
    CBackgroundPicture picture;
    picture.SetFlat(flat);
    EXPECT_TRUE(picture.GetPath().isEmpty());
    EXPECT_TRUE(picture.HasPicture());
    // Auto-fit into 100 x 100: scale 5, red across the middle, black above.
    QImage out(100, 100, QImage::Format_ARGB32_Premultiplied);
    // White is neither the picture's colour nor the back colour, so the black found at the top
    // later proves that Draw painted the back colour itself.
    out.fill(Qt::white);
    {
        QPainter p(&out);
        QVGraphics::CQVRect r;
        r.SetF(0, 0, 100, 100);
        picture.Draw(&p, r);
    }
    // The fit takes the smaller of 100 / 20 = 5 and 100 / 10 = 10. The picture becomes 100 x 50
    // and covers rows 25 to 74, so row 50 is red and row 10 lies above it. The scale is read after
    // Draw, which had the rectangle to fit into.
    EXPECT_FLOAT_EQ(picture.GetScale(), 5.0f);
    EXPECT_EQ(out.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(50, 10), qRgb(0, 0, 0));
    // Stored again, it carries the picture.
    CBackgroundPicture::FlatRec back;
    picture.GetFlat(back);
    EXPECT_FALSE(back.image.empty());
}

TEST(BackgroundPicture, InvertedAtHalfOpacity)
{
    const QByteArray png = FilledPng(10, 10, qRgb(255, 255, 255));
    ASSERT_FALSE(png.isEmpty());
    CBackgroundPicture::FlatRec flat;
    flat.image.assign(png.begin(), png.end());
    flat.backColor = QVGraphics::CColor(0xFFFFFFFFu);
    // White inverted is black; at half opacity over the white back colour that gives about 255 /
    // 2, or 128. The tolerance of 3 in the check takes up rounding in the blend.
    flat.invert = true;
    flat.opacity = 0.5f;
    CBackgroundPicture picture;
    picture.SetFlat(flat);
    QImage out(40, 40, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&out);
        QVGraphics::CQVRect r;
        r.SetF(0, 0, 40, 40);
        picture.Draw(&p, r);
    }
    // Black at half strength over white.
    EXPECT_NEAR(qGray(out.pixel(20, 20)), 128, 3);
}

namespace {

// A page that keeps what is drawn on it: each picture with its size and the
// place it lands on the page (through the painter's transform).
class PageRecorder : public QPaintDevice {
public:
    // One picture as the engine received it: its size in its own pixels, and the rectangle it
    // covers in page units. The two together tell a small picture scaled by the page from one
    // enlarged before it was sent.
    struct Drawn {
        QSize size;
        QRectF place;
    };
    std::vector<Drawn> drawn;

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // Describes a page of 9900 x 14000 dots at 1200 per inch, about 8.25 x 11.67 inches.
        // Logical and physical resolution are the same, and the device pixel ratio is 1, so page
        // units and the painter's untransformed units agree.
        switch (metric) {
        case PdmWidth: return 9900;
        case PdmHeight: return 14000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 1200;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt asks for this ratio as an integer multiplied by a fixed factor; the factor itself
        // stands for 1.0.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    // Receives the painter's calls and keeps just the pictures. Fills and shapes are swallowed, so
    // the back colour painted behind a picture adds no entry to `drawn`.
    class Engine : public QPaintEngine {
    public:
        // Claiming all features makes QPainter pass a picture on untouched along with the
        // transform. For an engine without picture transforms it would work the scaling out
        // itself, and the record would not show what was sent.
        explicit Engine(PageRecorder* page) : QPaintEngine(AllFeatures), page_(page) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            // The state carries a valid transform only when its flag says that it changed, so the
            // last one is kept for the draw calls that follow.
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF&) override
        {
            // mapRect gives the upright box around the mapped rectangle. For a quarter turn that
            // is exact, with width and height exchanged.
            page_->drawn.push_back({pixmap.size(), transform_.mapRect(r)});
        }
        void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
        {
            page_->drawn.push_back({image.size(), transform_.mapRect(r)});
        }
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

    private:
        PageRecorder* page_;
        QTransform transform_;
    };
    // paintEngine() is const but has to return a pointer that can be written through, hence
    // mutable. The engine only stores the page's address while the page is still being
    // constructed.
    mutable Engine engine_{this};
};

} // namespace

// A page gets the picture itself, at its own few pixels, placed and scaled as
// on the screen; rendered at the page's resolution first, a 64 x 48 picture
// became a raster of the whole plot (tens of megabytes, a print job of
// megabytes and half a minute).
TEST(BackgroundPicture, APageGetsThePictureItselfInItsPlace)
{
    const QByteArray png = FilledPng(64, 48, qRgb(200, 30, 30));
    ASSERT_FALSE(png.isEmpty());
    struct Case {
        const char* what;
        bool autoScale;
        float scale, angle;
        QVGraphics::CQVPoint offset;
        QRectF place; // on the page, for the plot below
    };
    // The plot as a page places it: off the page's corner, 6400 x 4800.
    const QRectF plot(500, 700, 6400, 4800);
    // The plot's centre is (500 + 3200, 700 + 2400) = (3700, 3100). Fitted, 64 x 48 grows 100
    // times and fills the plot. At 10 times it is 640 x 480 about the centre, and the offset is
    // scaled too: (20, -10) moves it by (200, -100), to a corner at (3580, 2760). Turned a quarter
    // it is 480 x 640 with its corner at (3460, 2780).
    const std::vector<Case> cases = {
        {"fitted to the plot", true, 1.0f, 0.0f, {0, 0}, plot},
        {"scaled 10 times and shifted", false, 10.0f, 0.0f, {20, -10}, QRectF(3700 - 320 + 200, 3100 - 240 - 100, 640, 480)},
        {"scaled 10 times and turned a quarter", false, 10.0f, 90.0f, {0, 0}, QRectF(3700 - 240, 3100 - 320, 480, 640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBackgroundPicture::FlatRec flat;
        flat.image.assign(png.begin(), png.end());
        flat.autoScale = c.autoScale;
        flat.scale = c.scale;
        flat.angle = c.angle;
        flat.offset = c.offset;
        CBackgroundPicture picture;
        picture.SetFlat(flat);
        // A new page for each case, so `drawn` holds this case's picture alone.
        PageRecorder page;
        {
            QPainter p(&page);
            QVGraphics::CQVRect r;
            r.SetF(float(plot.x()), float(plot.y()), float(plot.width()), float(plot.height()));
            picture.Draw(&p, r);
        }
        // An ASSERT, because the first entry is read right after it. A picture sent in strips or
        // tiles would also fail here.
        ASSERT_EQ(page.drawn.size(), 1u);
        EXPECT_EQ(page.drawn[0].size, QSize(64, 48));
        const QRectF& at = page.drawn[0].place;
        EXPECT_NEAR(at.x(), c.place.x(), 0.5);
        EXPECT_NEAR(at.y(), c.place.y(), 0.5);
        EXPECT_NEAR(at.width(), c.place.width(), 0.5);
        EXPECT_NEAR(at.height(), c.place.height(), 0.5);
    }
}

TEST(BackgroundPicture, AnUnreadableFileIsReportedOnce)
{
    const QString path = QStringLiteral(ZP_BINARY_DIR "/not-a-picture.png");
    {
        // The block closes the file, so its text is on the disk before the picture tries to load
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
    }
    SetQuietMode(true);
    CBackgroundPicture picture;
    CBackgroundPicture::FlatRec flat;
    flat.path = path.toStdU16String();
    picture.SetFlat(flat);
    // True here doesn't mean that a picture was read: the attempt has been made, and its failure
    // is kept in ErrorReported.
    EXPECT_TRUE(picture.EnsureLoaded());
    EXPECT_TRUE(picture.ErrorReported());
    QImage out(20, 20, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&out);
        QVGraphics::CQVRect r;
        r.SetF(0, 0, 20, 20);
        picture.Draw(&p, r);
    }
    // The back colour still fills the pane.
    EXPECT_EQ(out.pixel(10, 10), QVGraphics::CColor(CBackgroundPicture::FlatRec::kDefaultBackColor).argb);
    QFile::remove(path);
}

TEST_F(PatternPaneTest, APaneWithoutWidthPrintsOnTheWholePage)
{
    Open("Silicon.qvdf");
    // With no width or height there is no aspect to keep, and a ratio worked out from it would
    // divide by zero. The whole target rectangle is used instead.
    pane->resize(0, 0);
    const int resolution = QVGraphics::OutputResolution;
    const float scale = doc->plot.scale;
    QImage page(300, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        pane->PrintLayers(&p, QRect(0, 0, 300, 200));
    }
    EXPECT_EQ(QVGraphics::OutputResolution, resolution);
    EXPECT_EQ(doc->plot.scale, scale);
    // The plot's background colour reaches every corner of the page.
    const QRgb back = doc->plot.picture.backColor.argb;
    // Each point is one pixel in from a corner of the 300 x 200 page. A drawing fitted to some
    // aspect with margins, as in PrintRectangleKeepsThePanesAspect, would leave corners in the
    // page's white.
    for (QPoint c : {QPoint(1, 1), QPoint(298, 1), QPoint(1, 198), QPoint(298, 198)})
        EXPECT_EQ(page.pixel(c) & 0xFFFFFFu, back & 0xFFFFFFu) << c.x() << "," << c.y();
}
