/*
 * Drives the diffraction frame by registered messages, direct calls and Qt drag events, and checks
 * the outcome in the document's plot settings, the window title, the stored preferences and the
 * imaging pane's redraw flags. A change message goes to the frame, which stores the value by the
 * rule of that setting, marks the document modified and broadcasts the change; the tests therefore
 * reset the flag and the listener's count before a case. The drop tests put a recording handler in
 * place of the real opening and must take it out again, since it is not tied to one pane or test.
 */
#include "DiffractionFixture.h"
#include "TimeScale.h"

#include "diffraction/GraphicsPane.h"
#include "diffraction/GraphicsPaneDrop.h"
#include "diffraction/ImagingPane.h"
#include "framework/Message.h"
#include "platform/FloatPayload.h"
#include "platform/MessageEvent.h"
#include "platform/RegistryStore.h"
#include "toolkit/QVHelpViewer.h"
#include "toolkit/SplitterWnd.h"
#include "tools/StereogramPane.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPrinter>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Counts "DocWndModified" as a top-level listener.
class ModifiedListener : public CQVReceiver<QWidget> {
public:
    // Every message is answered with 1, but only the broadcast is counted, so other traffic to
    // this window does not disturb the result.
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam) override
    {
        if (QVMsgDocWndModified.Matches(message)) ++count;
        return 1;
    }
    int count = 0;
};

TEST_F(DiffractionTest, TitleNamesRadiationModeAndFile)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    struct Case {
        int mode, radiation;
        const char* title;
    };
    // A title is the radiation, the mode, a colon and the file's title. The exception is mode 3
    // with radiation 1, which already says "Electron" and gets no radiation in front, while the
    // same mode with radiation 2 does.
    const Case cases[] = {
        {1, 1, "Electron Reciprocal Lattice: Quartz"},       {2, 2, "X-Ray Weighted Reciprocal Lattice: Quartz"},
        {3, 1, "Transmission Electron Diffraction: Quartz"}, {3, 2, "X-Ray Transmission Electron Diffraction: Quartz"},
        {4, 2, "X-Ray Precession Pattern: Quartz"},          {4, 3, "Neutron Precession Pattern: Quartz"},
        {5, 2, "X-Ray Laue Pattern (Front Plate): Quartz"},  {6, 3, "Neutron Laue Pattern (Back Plate): Quartz"},
        {7, 1, "Electron Laue Pattern (Cylinder): Quartz"},
    };
    for (const Case& c : cases) {
        // The settings are written straight into the document, which tells the frame nothing, so
        // UpdateTitle has to be called before the window title is read.
        doc->plot.mode = static_cast<QVTypes::DiffractionMode>(c.mode);
        doc->plot.radiation = static_cast<QVTypes::RadiationType>(c.radiation);
        frame->UpdateTitle();
        EXPECT_EQ(frame->windowTitle().toStdString(), c.title);
    }
    // Without plot settings only the file's title is left.
    doc->closing = true;
    // With closing set, BuildTitle leaves out radiation, mode and colon. It only returns the text,
    // so the title on the window is not touched.
    EXPECT_EQ(frame->BuildTitle(), QStringLiteral("Quartz"));
    doc->closing = false;
}

TEST_F(DiffractionTest, InitialRectangleRules)
{
    const QRect screen(0, 0, 1280, 1024);
    struct Case {
        QRect stored, expected;
    };
    // An empty rectangle is centred at the default size: (1280 - 800) / 2 = 240 and (1024 - 600) /
    // 2 = 212. A stored size below 400 by 300 is raised to that. The third would reach to 1200 +
    // 640 = 1840, so it is moved left to 1280 - 640 = 640 and up to 1024 - 480 = 544. Negative
    // corners move to 0.
    const Case cases[] = {
        {QRect(), QRect(240, 212, 800, 600)}, // centred: room for a title bar above
        {QRect(50, 60, 100, 100), QRect(50, 60, 400, 300)},
        {QRect(1200, 1000, 640, 480), QRect(640, 544, 640, 480)}, // kept on its screen
        {QRect(-300, -20, 900, 700), QRect(0, 0, 900, 700)},
    };
    for (const Case& c : cases) EXPECT_EQ(CDiffractWnd::InitialRect(c.stored, screen), c.expected) << c.stored.x();
    // The window's own minimum must agree with the least size InitialRect gives, here 400 by 300.
    EXPECT_GE(frame->minimumWidth(), 400);
    EXPECT_GE(frame->minimumHeight(), 300);
}

// Stored places at the edges of int, as a damaged or hand-made settings file
// holds them, through the road the program reads them on: each is refused as
// damaged, and the main window and the help viewer open at their default
// places (placing the first on the screen overflowed QRect's arithmetic).
TEST_F(DiffractionTest, StoredPlacesNoScreenReachesAreRefused)
{
    struct Case {
        const char* what;
        std::int32_t left, top, right, bottom;
    };
    // The edges are chosen so that plain int arithmetic fails or the place is out of reach. From
    // -2000000000 to 2000000000 the width is 4000000000, more than an int holds. The last case has
    // an ordinary size of 800 by 600, so its position alone must lead to the refusal.
    const Case cases[] = {
        {"left and top at INT_MIN", INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1},
        {"right and bottom at INT_MAX", INT32_MAX - 800, INT32_MAX - 600, INT32_MAX, INT32_MAX},
        {"from INT_MIN to INT_MAX", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {"wider than any screen", -2000000000, 0, 2000000000, 600},
        {"taller than any screen", 0, -2000000000, 800, 2000000000},
        {"a screen's size far off", 1 << 30, 1 << 30, (1 << 30) + 800, (1 << 30) + 600},
    };
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected place comes from InitialRect with no stored rectangle, so it follows the screen
    // on which the test runs.
    const QRect unplaced = CDiffractWnd::InitialRect(QRect(), work);
    // Packs the four edges as 16 bytes, lowest byte first: 800 is 0x320 and becomes 20 03 00 00.
    // The cast to unsigned keeps the shifts free of the sign of negative edges.
    const auto bytes = [](const Case& c) {
        QByteArray b;
        for (std::int32_t v : {c.left, c.top, c.right, c.bottom})
            for (int i = 0; i < 4; ++i) b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
        return RegValue::Binary(b);
    };
    const QString key = QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The length 4 is given with the version's bytes because the array would otherwise end at
        // the first zero byte. The result is true only when all three values were stored, so a
        // failed write stops the test here.
        ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([&](CRegistryTree& t) {
            t.CreateKey(key);
            return t.SetValue(key, QStringLiteral("PrefsVersion"), RegValue::Binary(QByteArray("\x05\0\0\0", 4))) &&
                   t.SetValue(key, QStringLiteral("MainFrameRect"), bytes(c)) &&
                   t.SetValue(key, QStringLiteral("HelpWinRect"), bytes(c));
        }));
        // The preferences are built anew in each round, after the values were stored and before a
        // window is made, so that the new frame and viewer find this round's rectangles already
        // judged.
        const auto prefs = CPreferences::Recreate(false);
        EXPECT_EQ(prefs->MainFrameRect.Get(), QRect());
        EXPECT_EQ(prefs->HelpWinRect.Get(), QRect());

        // The main window pointer is cleared before the frame is deleted, so that it never points
        // to a dead window. The new frame then takes its place.
        SetMainWnd(nullptr);
        delete frame;
        frame = new CDiffractWnd();
        SetMainWnd(frame);
        ASSERT_TRUE(frame->CreateFrame());
        // The old doc came from the deleted frame, so the fixture's pointer must be fetched again
        // along with the frame.
        doc = frame->GetDocument();
        EXPECT_EQ(frame->geometry(), unplaced);

        // The help viewer (F1) reads its own place.
        CQVHelpViewer* viewer = CQVHelpViewer::GetInstance();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(work.contains(viewer->geometry())) << viewer->geometry().x() << ", " << viewer->geometry().y();
        // The viewer is deleted in each round so that the next round's viewer is created afresh
        // and has to choose its place again.
        delete viewer;
    }
    // Lets go of the preferences built from the damaged values, so that they are not carried into
    // later tests.
    CPreferences::Release();
}

TEST_F(DiffractionTest, ChangeMessagesStoreByTheirRulesAndBroadcast)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    ModifiedListener listener;
    listener.show();
    CPlotSettings& plot = doc->plot;
    struct Case {
        const CQVRegisteredMessage* msg;
        // A pointer to the member lets one loop set and check a different setting in each case.
        float CPlotSettings::*field;
        float before, sent, stored;
        bool broadcast;
    };
    // Spot size and saturation take positive numbers only. Convergence and tilt step take zero or
    // negative values where shown. These rows show an unchanged spot size or convergence passing
    // without a broadcast. The scale is held between 10 and 10000, so 5 becomes 10 and 20000
    // becomes 10000, and it is announced even when it stays at 400.
    const Case cases[] = {
        {&QVMsgChangeSpotSize, &CPlotSettings::spotWidth, 0.02f, 0.05f, 0.05f, true},
        {&QVMsgChangeSpotSize, &CPlotSettings::spotWidth, 0.02f, 0.0f, 0.02f, false},
        {&QVMsgChangeSpotSize, &CPlotSettings::spotWidth, 0.02f, -1.0f, 0.02f, false},
        {&QVMsgChangeSpotSize, &CPlotSettings::spotWidth, 0.02f, 0.02f, 0.02f, false},
        {&QVMsgChangeSaturation, &CPlotSettings::saturation, 100.0f, 50.0f, 50.0f, true},
        {&QVMsgChangeSaturation, &CPlotSettings::saturation, 100.0f, 0.0f, 100.0f, false},
        {&QVMsgChangeSaturation, &CPlotSettings::saturation, 100.0f, std::numeric_limits<float>::quiet_NaN(), 100.0f,
         false},
        {&QVMsgChangeConvergence, &CPlotSettings::electronConvergence, 1.0f, -2.0f, -2.0f, true},
        {&QVMsgChangeConvergence, &CPlotSettings::electronConvergence, 1.0f, 1.0f, 1.0f, false},
        {&QVMsgChangeTiltAngle, &CPlotSettings::tiltStep, 0.1f, 0.0f, 0.0f, true},
        {&QVMsgChangeTiltAngle, &CPlotSettings::tiltStep, 0.1f, -5.0f, -5.0f, true},
        {&QVMsgChangeScale, &CPlotSettings::scale, 400.0f, 5.0f, 10.0f, true},
        {&QVMsgChangeScale, &CPlotSettings::scale, 400.0f, 20000.0f, 10000.0f, true},
        {&QVMsgChangeScale, &CPlotSettings::scale, 400.0f, 400.0f, 400.0f, true}, // always redrawn
    };
    // Each message has two numbers, async for posting and sync for sending, and both must lead to
    // the same result.
    for (bool posted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                std::string(reinterpret_cast<const char*>(QString::fromStdU16String(c.msg->name).toUtf8().constData())) +
                " " + std::to_string(c.sent) + (posted ? " posted" : " sent"));
            // Writing the field directly sends no message, so the starting value itself counts
            // neither as a change nor as a broadcast.
            plot.*c.field = c.before;
            doc->SetModifiedFlag(false);
            listener.count = 0;
            if (posted) {
                QVPostMessage(frame, c.msg->async, 0, QVPackFloat(c.sent));
                // A posted message waits in the queue, so its effect can be checked only after the
                // events were processed.
                QCoreApplication::processEvents();
            } else {
                // The answer is 1 for refused values too; it says that the message was handled,
                // not that the value was taken.
                EXPECT_EQ(QVSendMessage(frame, c.msg->sync, 0, QVPackFloat(c.sent)), 1);
            }
            // Exact comparison is right here, because a value is either copied unchanged or
            // replaced by a limit that a float holds exactly.
            EXPECT_EQ(plot.*c.field, c.stored);
            // Only whether a broadcast came is checked, not how many times it arrived.
            EXPECT_EQ(listener.count > 0, c.broadcast);
            EXPECT_EQ(doc->IsModified(), c.broadcast);
        }
    }
}

TEST_F(DiffractionTest, ChangeScaleZoomsTheOffsetAboutTheCentre)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    doc->plot.scale = 400.0f;
    doc->plot.plotOffset.fx = 10.0f;
    doc->plot.plotOffset.fy = -4.0f;
    // The offset grows with the scale so that the same point of the pattern stays at the centre:
    // 800 / 400 = 2 turns 10 into 20 and -4 into -8.
    QVSendMessage(frame, QVMsgChangeScale.sync, 0, QVPackFloat(800.0f));
    EXPECT_FLOAT_EQ(doc->plot.plotOffset.fx, 20.0f);
    EXPECT_FLOAT_EQ(doc->plot.plotOffset.fy, -8.0f);
    ASSERT_NE(frame->GetImagingPane(), nullptr);
    EXPECT_EQ(frame->GetImagingPane()->LastRedrawFlags(), CImagingPane::kRedrawNow);
}

TEST_F(DiffractionTest, ChangeMessagesBeforeAnyDataSetLeaveTheDocumentUnmodified)
{
    QVSendMessage(frame, QVMsgChangeSaturation.sync, 0, QVPackFloat(42.0f));
    // The value is stored even without a crystal. Only the modified flag stays off, because it
    // does not take before a data set was read.
    EXPECT_EQ(doc->plot.saturation, 42.0f);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DiffractionTest, ChangeViewDirRefusesDirectionsWithoutALineOfSight)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 before = doc->crystal.viewDirection;
    const Matrix3 u = doc->crystal.U;
    // Negative zeros compare equal to zero, so the last vector has no length either. The other two
    // hold a value that is not finite, which would spread through the matrix U.
    const float refused[][3] = {{0, 0, 0}, {nan, 0, 1}, {0, inf, 0}, {-0.0f, 0.0f, -0.0f}};
    // The refusal must not depend on the first parameter. In the accepted calls further down, 1
    // goes with a direction taken as it stands and 0 with a plane whose normal is wanted.
    for (QVWParam asPlane : {QVWParam(0), QVWParam(1)}) {
        for (const auto& v : refused) {
            doc->SetModifiedFlag(false);
            // The message carries only a pointer to the three floats. It is sent and not posted,
            // so the array is sure to be alive while the frame reads it.
            QVSendMessage(frame, QVMsgChangeViewDir.sync, asPlane, QVLParam(v));
            EXPECT_EQ(doc->crystal.viewDirection, before);
            EXPECT_EQ(doc->crystal.U, u);
            EXPECT_FALSE(doc->IsModified());
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(doc->crystal.U[i * 3 + j]));

    // A direction taken as it stands, then a plane normal.
    const float direction[3] = {1, 0, 0};
    QVSendMessage(frame, QVMsgChangeViewDir.sync, 1, QVLParam(direction));
    EXPECT_TRUE(doc->IsModified());
    // The ratio of two components checks the direction whatever length the stored vector has.
    EXPECT_NEAR(doc->crystal.viewDirection[1] / doc->crystal.viewDirection[0], 0.0f, 1e-4f);
    const float plane[3] = {0, 0, 1};
    QVSendMessage(frame, QVMsgChangeViewDir.sync, 0, QVLParam(plane));
    // In a hexagonal cell the (001) normal is [001].
    EXPECT_NEAR(doc->crystal.viewDirection[0], 0.0f, 1e-4f);
    EXPECT_NEAR(doc->crystal.viewDirection[1], 0.0f, 1e-4f);
}

TEST_F(DiffractionTest, TheStereogramToolAndTheSplitterDoubleClickToggleTheStereogram)
{
    frame->show();
    // The starting state is read and not assumed; the checks only ask whether it was toggled.
    const bool shown = frame->IsStereogramShown();
    // The four letters stand in the number from the highest byte down: 6D 61 67 73 is "mags". The
    // reversed number sent next must leave the stereogram as it is.
    QVSendMessage(frame, QVMsgNewTool.sync, 0, QVLParam(0x6D616773)); // 'mags'
    QCoreApplication::processEvents();
    EXPECT_NE(frame->IsStereogramShown(), shown);
    QVSendMessage(frame, QVMsgNewTool.sync, 0, QVLParam(0x7367616D)); // the code reversed is another tool
    QCoreApplication::processEvents();
    EXPECT_NE(frame->IsStereogramShown(), shown);
    QVSendMessage(frame, QVMsgSplitterDoubleClick.sync, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->IsStereogramShown(), shown);
}

// At the default window size the stereogram's editing block shows every
// radio button and check box whole ("N (hkl)" was cut by "[UVW]" beside it).
TEST_F(DiffractionTest, StereogramControlsAreWholeAtTheDefaultSize)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Kyanite.qvdf")), nullptr);
    frame->show();
    QCoreApplication::processEvents();
    // Were the frame not at its default size, the widths measured below would say nothing about
    // that size.
    ASSERT_EQ(frame->size(), QSize(CDiffractWnd::kDefaultWidth, CDiffractWnd::kDefaultHeight));
    ASSERT_TRUE(frame->IsStereogramShown());
    QWidget* stereo = frame->GetStereoPane();
    ASSERT_NE(stereo, nullptr);
    int seen = 0;
    for (QAbstractButton* b : stereo->findChildren<QAbstractButton*>()) {
        // findChildren also returns plain push buttons, which are passed over here.
        if (!qobject_cast<QRadioButton*>(b) && !qobject_cast<QCheckBox*>(b)) continue;
        ++seen;
        // The size hint is the width the button needs to show its whole label.
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        // The button may sit in a nested widget, so its corner is first mapped to the pane. The
        // whole rectangle has to lie inside the pane, not just the corner.
        EXPECT_TRUE(QRect(QPoint(0, 0), stereo->size()).contains(QRect(b->mapTo(stereo, QPoint(0, 0)), b->size())))
            << b->text().toStdString();
    }
    // Without this count the loop would pass just as well if it found no buttons.
    EXPECT_EQ(seen, 6);
    // A picture of the window is saved only when this variable names a folder.
    const QString shots = qEnvironmentVariable("ZP_DIALOG_SHOTS");
    if (!shots.isEmpty()) frame->grab().save(shots + QStringLiteral("/frame-default.png"));
}

TEST_F(DiffractionTest, AnswersToASecondStartsProbes)
{
    // The answer is the number of the message itself, which a window that does not know the
    // message would hardly return by chance.
    EXPECT_EQ(QVSendMessage(frame, QVMsgAreYouMe.sync, 0, 0), QVLResult(QVMsgAreYouMe.sync));
    EXPECT_EQ(QVSendMessage(frame, QVMsgHasEmptyWindow.sync, 0, 0), QVLResult(QVMsgHasEmptyWindow.sync));
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Silicon.qvdf")), nullptr);
    EXPECT_EQ(QVSendMessage(frame, QVMsgHasEmptyWindow.sync, 0, 0), 0);
}

TEST_F(DiffractionTest, WindowStateTravelsThroughTheFrame)
{
    frame->show();
    CWindowState state(true);
    state.stereoShown = false;
    state.plotVectors = false;
    state.plotTraces = true;
    // The rectangle is given by its edges, so 10 to 710 and 20 to 520 make a size of 700 by 500.
    state.frame.SetRECT({10, 20, 10 + 700, 20 + 500});
    state.tool = 0x61727277; // 'arrw'
    frame->SetWindowState(state);
    EXPECT_EQ(frame->size(), QSize(700, 500));
    // The state is read into a second object, so the values checked come from the frame. Only the
    // size is compared, not the position.
    CWindowState back(true);
    frame->GetWindowState(back);
    EXPECT_FALSE(back.stereoShown);
    EXPECT_FALSE(back.plotVectors);
    EXPECT_TRUE(back.plotTraces);
    EXPECT_EQ(back.tool, state.tool);
    EXPECT_EQ(back.frame.width, 700);
    EXPECT_EQ(back.frame.height, 500);
}

TEST_F(DiffractionTest, TheImagingPaneFillsTheGraphicsPaneAndPaintsTheBackground)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    frame->resize(800, 600);
    frame->show();
    QCoreApplication::processEvents();
    CImagingPane* pane = frame->GetImagingPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->size(), frame->GetGraphicsPane()->size());
    EXPECT_GT(pane->width(), 150);
    // The number is alpha, red, green and blue from the highest byte down: opaque, 33, 66, 99. The
    // grab paints the pane anew, so no redraw has to be asked for after the direct change.
    doc->plot.picture.backColor = QVGraphics::CColor(0xFF336699u);
    const QImage shot = pane->grab().toImage();
    // A corner: the pattern's origin spot sits in the middle.
    EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0x33, 0x66, 0x99));
}

} // namespace

namespace {

TEST_F(DiffractionTest, PrintingToAFileWritesOnePdfPageAndRestoresTheScreen)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    frame->show();
    QCoreApplication::processEvents();
    const QString path = InFolder(QStringLiteral("pattern.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    // A name that ends in .pdf makes QPrinter write a PDF file, so no printer is needed.
    printer.setOutputFileName(path);
    ASSERT_TRUE(frame->GetGraphicsPane()->PrintTo(printer));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The character after "/Page" is part of the search because "/Type /Pages", the page tree,
    // would otherwise be counted as well.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);
    EXPECT_FALSE(frame->GetGraphicsPane()->IsPrinting());
    // The last redraw after printing must be an ordinary one for the screen.
    EXPECT_EQ(frame->GetImagingPane()->LastRedrawFlags(), CImagingPane::kRedraw);
}

TEST_F(DiffractionTest, DropsTakeSessionsCrystalsAndPicturesOnly)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(InFolder(QStringLiteral("p.png"))));
    QFile text(InFolder(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words\n");
    text.close();
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Silicon.qvdf")), nullptr);
    // The session has to exist on disk before it is tested, because the missing file below shows
    // that a fitting extension alone is not enough.
    ASSERT_TRUE(doc->DoSave(InFolder(QStringLiteral("s.zps")), false));
    struct Case {
        QString path;
        bool accepted;
    };
    const Case cases[] = {
        {Sample("Quartz.qvdf"), true},
        {Sample("NaCl.qvd5"), true},
        {InFolder(QStringLiteral("s.zps")), true},
        {InFolder(QStringLiteral("p.png")), true},
        {InFolder(QStringLiteral("notes.txt")), false},
        {QString::fromStdString(folder), false},
        {InFolder(QStringLiteral("missing.qvdf")), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CGraphicsPane::AcceptFile(c.path), c.accepted) << c.path.toStdString();
}

} // namespace

namespace {

TEST_F(DiffractionTest, PlotMovedMarksModifiedAndRedrawsAtOnce)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    ModifiedListener listener;
    listener.show();
    // Sent without any change to the offset: the message itself marks the document, notifies the
    // listener and redraws.
    EXPECT_EQ(QVSendMessage(frame, QVMsgPlotMoved.sync, 0, 0), 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_GE(listener.count, 1);
    EXPECT_EQ(frame->GetImagingPane()->LastRedrawFlags(), CImagingPane::kRedrawNow);
}

TEST_F(DiffractionTest, SplitterLayoutStoresTheStereogramsWidthAndVisibility)
{
    frame->resize(900, 600);
    frame->show();
    QCoreApplication::processEvents();
    auto prefs = CPreferences::Get();
    ASSERT_TRUE(prefs);
    ASSERT_TRUE(frame->IsStereogramShown());
    frame->GetSplitter()->SetSplitPosition(500);
    QCoreApplication::processEvents();
    // Pane 1 is the stereogram and pane 0 the graphics pane. The width is read back from the
    // splitter and not worked out from 900 - 500, since the splitter bar takes room too.
    const int width = frame->GetSplitter()->GetPaneInfo(1).curSize;
    EXPECT_GT(width, 0);
    EXPECT_EQ(prefs->StereoWinWidth.Get(), width);
    EXPECT_TRUE(prefs->ShowStereogram.Get());
    frame->ToggleStereogram();
    QCoreApplication::processEvents();
    EXPECT_FALSE(prefs->ShowStereogram.Get());
    EXPECT_EQ(prefs->StereoWinWidth.Get(), width); // kept while hidden
}

// A width set in the program is not checked as a stored one is: the layout
// takes any, the graphics pane keeping its least.
TEST_F(DiffractionTest, SplitterLayoutTakesAnyStereogramWidth)
{
    frame->resize(900, 600);
    frame->show();
    QCoreApplication::processEvents();
    auto prefs = CPreferences::Get();
    ASSERT_TRUE(prefs);
    // The extremes test the arithmetic of the layout: 900 - INT_MIN, for example, does not fit an
    // int.
    for (const int width : {INT_MIN, -1, INT_MAX}) {
        prefs->StereoWinWidth.Set(width);
        // Setting the preference moves nothing by itself, so the layout is called for each width.
        frame->LayoutSplitter();
        EXPECT_GE(frame->GetSplitter()->GetPaneInfo(0).curSize, CDiffractWnd::kMinGraphicsPane) << width;
    }
}

} // namespace

// Drags and drops over the pattern as the window system delivers them: to the
// window, which takes drops anywhere on it.
class PaneDropTest : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        ShowFrame();
        pane = frame->GetGraphicsPane();
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(pane->GetImagingPane(), nullptr);
        // Records each file in place of opening it, so the document stays as it is. The file is
        // recorded before onOpen runs, so onOpen sees it counted in opened. Returning true reports
        // a successful opening.
        CGraphicsPane::SetOpenHandler([this](std::int32_t, const QString& path, bool replace) {
            opened.push_back({path, replace});
            if (onOpen) onOpen();
            return true;
        });
    }
    // The open handler holds a pointer to this test, and an alert handler may refer to a test's
    // local variables, so both are removed before the base class clears up. Quiet mode is switched
    // on again in case a test turned it off.
    void TearDown() override
    {
        CGraphicsPane::SetOpenHandler(nullptr);
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        DiffractionTest::TearDown();
    }
    // Builds the data of a file drag as a list of local file URLs. The caller owns the result.
    static QMimeData* Files(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }
    // The centre is given in the frame's coordinates because the events are sent to the frame, not
    // to the pane.
    QPoint Centre() const { return pane->mapTo(frame, pane->rect().center()); }
    // Enter and one move; true when the copy was offered.
    bool DragOver(const QMimeData* data)
    {
        QDragEnterEvent enter(Centre(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &enter);
        // After a refused enter no move is sent, and the drag counts as refused.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(Centre() + QPoint(3, 3), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &move);
        return move.isAccepted() && move.dropAction() == Qt::CopyAction;
    }
    // The drop, and the opening of its files that follows from the event loop.
    void Drop(const QStringList& paths)
    {
        // The data lives until the end of this function, past the wait for the files to open.
        std::unique_ptr<QMimeData> data(Files(paths));
        ASSERT_TRUE(DragOver(data.get()));
        QDropEvent drop(QPointF(Centre()), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &drop);
        // Opening goes on after the drop event has returned, so the wait runs the event loop until
        // the target reports its end. The time allowed is scaled for slow runs.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !pane->DropTarget()->IsOpening(); }, ScaledMs(30000)));
    }
    // Copies of a sample crystal in the test's folder.
    QStringList Crystals(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = InFolder(QStringLiteral("c%1.qvdf").arg(i));
            // QFile::copy does not overwrite. A second call in the same test leaves the copies
            // from the first in place, and their paths are still valid.
            QFile::copy(Sample("Quartz.qvdf"), path);
            paths << path;
        }
        return paths;
    }
    struct Opened {
        QString path;
        bool replace;
    };
    CGraphicsPane* pane = nullptr;
    std::vector<Opened> opened;
    // May be empty. It runs inside the opening of a file, which lets a test act in the middle of a
    // batch.
    std::function<void()> onOpen;
};

TEST_F(PaneDropTest, AnAcceptableDragIsHighlightedOverThePlotUntilItLeavesOrDrops)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Silicon.qvdf")), nullptr);
    CGraphicsPaneDrop* target = pane->DropTarget();
    ASSERT_NE(target, nullptr);
    // Taken before the drag so that the highlight can be recognised by a changed pixel.
    const QImage before = frame->grab().toImage();

    std::unique_ptr<QMimeData> crystal(Files({Sample("Quartz.qvdf")}));
    ASSERT_TRUE(DragOver(crystal.get()));
    ASSERT_TRUE(target->IsHighlighted());
    // The frame lies inside the plot rectangle, over the pattern.
    QVGraphics::CQVRect plot;
    // The plot rectangle is in the imaging pane's coordinates and the highlight in the frame's, so
    // the corner is mapped before they are compared.
    pane->GetImagingPane()->GetPlotRect(plot);
    EXPECT_EQ(target->HighlightRect(),
              QRect(pane->GetImagingPane()->mapTo(frame, QPoint(plot.x, plot.y)), QSize(plot.width, plot.height)));
    // It is seen: the pixels under its left edge change.
    QCoreApplication::processEvents();
    const QImage during = frame->grab().toImage();
    // A point one pixel inside the left edge and halfway down, where the highlight is drawn over
    // the pattern.
    const QPoint edge = pane->mapTo(frame, QPoint(plot.x + 1, plot.y + plot.height / 2));
    EXPECT_NE(before.pixel(edge), during.pixel(edge));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(frame, &leave);
    EXPECT_FALSE(target->IsHighlighted());

    // A file the pattern does not take, and a folder, are refused: no copy, no frame.
    QFile text(InFolder(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words\n");
    text.close();
    for (const QString& refused : {InFolder(QStringLiteral("notes.txt")), QString::fromStdString(folder)}) {
        std::unique_ptr<QMimeData> data(Files({refused}));
        EXPECT_FALSE(DragOver(data.get())) << refused.toStdString();
        EXPECT_FALSE(target->IsHighlighted());
    }
    // The accepted drag left without a drop and the others were refused, so nothing may have
    // reached the open handler.
    EXPECT_TRUE(opened.empty());
}

TEST_F(PaneDropTest, OneCrystalMayReplaceAfterTheQuestionASeriesOpensWithoutIt)
{
    Drop({Sample("Quartz.qvdf")});
    ASSERT_EQ(opened.size(), 1u);
    // A single crystal may take the place of the shown one. With two files replace is false for
    // both, since otherwise the second could push out the first.
    EXPECT_TRUE(opened[0].replace);
    EXPECT_FALSE(pane->DropTarget()->IsHighlighted());

    opened.clear();
    const QStringList two{Sample("Quartz.qvdf"), Sample("Rutile.qvdf")};
    Drop(two);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(opened[0].replace);
    EXPECT_FALSE(opened[1].replace);
    // The files must be opened in the order in which they were dropped.
    EXPECT_EQ(opened[1].path, two[1]);
}

TEST_F(PaneDropTest, EscapeStopsABatchBeforeItsNextFile)
{
    // The user presses Escape while the first file opens.
    onOpen = [this] {
        // The key is posted and not sent, so it waits in the queue while the first file is still
        // opening and is seen before the second. Qt deletes a posted event itself.
        if (opened.size() == 1)
            QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    Drop(Crystals(3));
    EXPECT_EQ(opened.size(), 1u);
    // The next drop starts afresh.
    onOpen = nullptr;
    opened.clear();
    // Both files open, which shows that the stop from the earlier batch is not carried over.
    Drop(Crystals(2));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(PaneDropTest, MoreThanTwentyFilesAskFirst)
{
    // Quiet mode is turned off so that the question reaches the handler below.
    SetQuietMode(false);
    std::vector<std::uint32_t> asked;
    int answer = 2; // Cancel
    // The handler reads answer by reference, so changing the variable later changes the reply
    // without a new handler.
    SetAlertHandler([&](int, const CQVException& e) {
        asked.push_back(e.code);
        return answer;
    });
    const QStringList many = Crystals(21);
    // Exactly twenty files are the most that open without a question; the twenty-first brings it
    // up.
    Drop(many.mid(0, 20));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(opened.size(), 20u);

    opened.clear();
    Drop(many);
    // The question comes once for the whole batch and before the first file, so after Cancel
    // nothing has been opened.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{21094u}));
    EXPECT_TRUE(opened.empty());
    answer = 1; // Continue
    Drop(many);
    // After Continue the full batch opens; it is not cut to twenty.
    EXPECT_EQ(opened.size(), 21u);
}
