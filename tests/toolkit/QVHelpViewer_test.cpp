#include "QtTestApp.h"
#include "NoDesktopOpener.h"
#include "TestFolder.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/InstanceSocket.h"
#include "toolkit/QVHelpViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QToolTip>
#include <QWindow>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Takes the addresses handed to the desktop's default program.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList opened;
    NoDesktopOpener noOpener;
public slots:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

void Write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The viewers of two copies, each syncing over its own instance socket.
struct TwoCopies {
    TwoCopies()
    {
        listening = socketA.Listen() && socketB.Listen();
        a.SetSyncChannel(&socketA);
        b.SetSyncChannel(&socketB);
        a.InitDialog();
        b.InitDialog();
    }
    CInstanceSocket socketA{QStringLiteral("zp-help")}, socketB{QStringLiteral("zp-help")};
    CQVHelpViewer a, b;
    bool listening = false;
};

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(MakeTestFolder("help"));
        ASSERT_FALSE(root.isEmpty());
        ::setenv("XDG_RUNTIME_DIR", root.toLocal8Bit().constData(), 1);
        help = root + QStringLiteral("/help");
        Write(help + QStringLiteral("/index.html"),
              "<html><body><a href=\"page2.html\">two</a> <a href=\"https://example.org/x\">web</a>"
              " <a href=\"javascript:void(0)\">js</a></body></html>");
        Write(help + QStringLiteral("/page2.html"), "<html><body><a href=\"sub/page3.html\">three</a></body></html>");
        Write(help + QStringLiteral("/sub/page3.html"), "<html><body>three</body></html>");
        Write(help + QStringLiteral("/notes.txt"), "plain");
        Write(root + QStringLiteral("/help-extra/x.html"), "<html></html>");
        Write(root + QStringLiteral("/outside.html"), "<html></html>");
        CQVHelpViewer::SetHelpFolder(help);
    }
    void TearDown() override
    {
        CQVHelpViewer::SetHelpFolder(QString());
        std::system(("rm -rf '" + root.toStdString() + "'").c_str());
    }

    QString root;
    QString help;
};

TEST_F(HelpViewerTest, HelpPagesAreHtmlFilesInsideTheHelpFolder)
{
    CQVHelpViewer viewer;
    viewer.InitDialog();
    struct Case {
        QString url;
        bool help;
    } cases[] = {
        {help + "/index.html", true},
        {QUrl::fromLocalFile(help + "/sub/page3.html").toString(), true},
        {QUrl::fromLocalFile(help + "/page2.html").toString() + "#part", true},
        {help + "/sub/../page2.html", true},
        {help + "/notes.txt", false},            // not HTML
        {help + "/missing.html", false},         // does not exist
        {root + "/help-extra/x.html", false},    // a sibling whose name begins like the folder
        {help + "/../outside.html", false},      // leaves the folder
        {help.toUpper() + "/INDEX.HTML", false}, // names differ in case here
        {"https://example.org/index.html", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(viewer.IsHelpPage(c.url), c.help) << c.url.toStdString();

    // Through a folder link the page is still the folder's own.
    ASSERT_TRUE(QFile::link(help, root + "/linked"));
    EXPECT_TRUE(viewer.IsHelpPage(root + "/linked/index.html"));
    CQVHelpViewer::SetHelpFolder(root + "/nowhere");
    EXPECT_FALSE(viewer.IsHelpPage(help + "/index.html"));
}

TEST_F(HelpViewerTest, NavigationHistoryDrivesBackAndForward)
{
    CQVHelpViewer viewer;
    viewer.InitDialog();
    EXPECT_EQ(viewer.HomePage(), help + "/index.html");
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/index.html"));
    EXPECT_FALSE(viewer.BackButton()->isEnabled());
    EXPECT_FALSE(viewer.ForwardButton()->isEnabled());
    EXPECT_TRUE(viewer.HomeButton()->isEnabled());

    EXPECT_TRUE(viewer.Navigate(help + "/page2.html", false));
    EXPECT_TRUE(viewer.Navigate(help + "/sub/page3.html", false));
    EXPECT_TRUE(viewer.BackButton()->isEnabled());
    EXPECT_FALSE(viewer.ForwardButton()->isEnabled());

    QTest::mouseClick(viewer.BackButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/page2.html"));
    EXPECT_TRUE(viewer.ForwardButton()->isEnabled());
    viewer.Back();
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/index.html"));
    EXPECT_FALSE(viewer.BackButton()->isEnabled());
    QTest::mouseClick(viewer.ForwardButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/page2.html"));

    QTest::mouseClick(viewer.HomeButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/index.html"));
    EXPECT_FALSE(viewer.ForwardButton()->isEnabled());
}

TEST_F(HelpViewerTest, LinksOutsideTheGuideOpenWithTheDefaultProgram)
{
    UrlCatcher catcher;
    CQVHelpViewer viewer;
    viewer.InitDialog();
    const QString home = viewer.CurrentUrl();

    emit viewer.Browser()->anchorClicked(QUrl("https://example.org/x"));
    EXPECT_EQ(catcher.opened, QStringList{"https://example.org/x"});
    EXPECT_EQ(viewer.CurrentUrl(), home);

    emit viewer.Browser()->anchorClicked(QUrl("javascript:void(0)"));
    EXPECT_EQ(catcher.opened.size(), 1); // stays inside, shows nothing new
    EXPECT_EQ(viewer.CurrentUrl(), home);

    emit viewer.Browser()->anchorClicked(QUrl("page2.html"));
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/page2.html"));
    EXPECT_EQ(catcher.opened.size(), 1);

    // A page beside the guide is as foreign as a web site.
    EXPECT_FALSE(viewer.Navigate(root + "/help-extra/x.html", false));
    EXPECT_TRUE(viewer.CurrentUrl().endsWith("/help/page2.html"));
}

TEST_F(HelpViewerTest, ShowingAHelpPageShowsTheViewer)
{
    CQVHelpViewer viewer;
    viewer.InitDialog();
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(viewer.Navigate(help + "/page2.html", true));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(viewer.IsPaletteVisible());
}

QByteArray ValidRecord(const QString& url, QRect frame)
{
    QByteArray r(CQVHelpViewer::kSyncStateSize, '\0');
    char* p = r.data();
    // 7d2f4a91-5c3e-4b08-9a6d-e1f03b2c8457 in the binary GUID layout.
    const unsigned char guid[16] = {0x91, 0x4a, 0x2f, 0x7d, 0x3e, 0x5c, 0x08, 0x4b,
                                    0x9a, 0x6d, 0xe1, 0xf0, 0x3b, 0x2c, 0x84, 0x57};
    std::memcpy(p, guid, 16);
    const qint32 e[4] = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    for (int i = 0; i < 4; ++i) qToLittleEndian(e[i], p + 20 + 4 * i);
    p[36] = 1;
    p[37] = 1;
    for (int i = 0; i < url.size(); ++i) qToLittleEndian(quint16(url.at(i).unicode()), p + 38 + 2 * i);
    return r;
}

TEST_F(HelpViewerTest, RecordsAreReadOnlyWhenWellFormed)
{
    const QString url = QUrl::fromLocalFile(help + "/page2.html").toString();
    const QByteArray good = ValidRecord(url, {30, 40, 300, 200});
    CQVHelpViewer::SyncState s;
    ASSERT_TRUE(CQVHelpViewer::ReadSyncState(good, s));
    EXPECT_EQ(s.frame, QRect(30, 40, 300, 200));
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.url, url);

    QByteArray wrongKind = good;
    wrongKind[0] = char(wrongKind[0] ^ 1);
    QByteArray unterminated = good;
    for (int i = 38; i < 4206; i += 2) unterminated[i] = 'a';
    QByteArray endsInLastSlot = unterminated;
    endsInLastSlot[38 + 2 * 2083] = 0; // the terminator in the field's last place
    QByteArray emptyRect = ValidRecord(url, {30, 40, 0, 0});
    struct Case {
        const char* what;
        QByteArray record;
        bool ok;
    } cases[] = {
        {"truncated", good.left(4207), false},
        {"oversized", good + QByteArray(1, '\0'), false},
        {"empty", QByteArray(), false},
        {"another kind", wrongKind, false},
        {"address without its end", unterminated, false},
        {"address filling its field", endsInLastSlot, true},
        {"empty window", emptyRect, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CQVHelpViewer::ReadSyncState(c.record, s), c.ok) << c.what;
}

TEST_F(HelpViewerTest, TwoInstancesExchangeTheirPlacementAndPage)
{
    TwoCopies copies;
    auto& [socketA, socketB, a, b, listening] = copies;
    ASSERT_TRUE(listening);
    a.MoveClientByProgram({50, 60, 320, 240});
    b.MoveClientByProgram({400, 300, 200, 150});
    a.Navigate(help + "/page2.html", false);

    a.PaletteSyncOut();
    EXPECT_EQ(b.frameGeometry().topLeft(), a.frameGeometry().topLeft());
    EXPECT_EQ(b.size(), a.size());
    EXPECT_TRUE(b.CurrentUrl().endsWith("/help/page2.html"));

    // And back the other way; A was not moved by its own record.
    b.MoveClientByProgram({120, 130, 330, 250});
    b.PaletteSyncOut();
    EXPECT_EQ(a.frameGeometry().topLeft(), b.frameGeometry().topLeft());

    // Malformed records from the other side change nothing.
    const QRect before = a.geometry();
    const QString page = a.CurrentUrl();
    const QByteArray good = ValidRecord(QUrl::fromLocalFile(help + "/sub/page3.html").toString(), {5, 5, 100, 100});
    QByteArray wrongKind = good;
    wrongKind[15] = 0;
    for (const QByteArray& bad : {good.left(100), good + "x", wrongKind})
        socketB.SendTo(socketA.SocketPath(), QStringLiteral("PaletteSync"), bad, 2000);
    EXPECT_EQ(a.geometry(), before);
    EXPECT_EQ(a.CurrentUrl(), page);
    // A well-formed one moves it.
    socketB.SendTo(socketA.SocketPath(), QStringLiteral("PaletteSync"), good, 2000);
    EXPECT_EQ(a.frameGeometry().topLeft(), QPoint(5, 5));
    EXPECT_TRUE(a.CurrentUrl().endsWith("/help/sub/page3.html"));
}

TEST_F(HelpViewerTest, AnAddressOutsideTheGuideInARecordIsNotOpened)
{
    UrlCatcher catcher;
    CInstanceSocket socketA(QStringLiteral("zp-help")), socketB(QStringLiteral("zp-help"));
    ASSERT_TRUE(socketA.Listen() && socketB.Listen());
    CQVHelpViewer a;
    a.SetSyncChannel(&socketA);
    a.InitDialog();
    socketB.SendTo(socketA.SocketPath(), QStringLiteral("PaletteSync"),
                   ValidRecord("https://example.org/", {5, 5, 100, 100}), 2000);
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_TRUE(a.CurrentUrl().endsWith("/help/index.html"));
}

TEST_F(HelpViewerTest, TheRecordWrittenHasTheFixedLayout)
{
    CQVHelpViewer viewer;
    viewer.InitDialog();
    viewer.MoveClientByProgram({70, 80, 250, 180});
    QByteArray record(CQVHelpViewer::kSyncStateSize, 'x');
    viewer.WriteSyncState(record);
    ASSERT_EQ(record.size(), 4208);
    EXPECT_EQ(record.left(4).toHex(), "914a2f7d");
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 20), viewer.frameGeometry().left());
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 28) - qFromLittleEndian<qint32>(record.constData() + 20),
              viewer.frameGeometry().width());
    const QString url = viewer.CurrentUrl();
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(record.constData() + 38), url.size()), url);
    EXPECT_EQ(record.at(38 + 2 * url.size()), 0);
    EXPECT_EQ(record.mid(38 + 2 * url.size()), QByteArray(4208 - 38 - 2 * url.size(), '\0'));
}

TEST_F(HelpViewerTest, TheProcessHasOneViewerPlacedOnAScreen)
{
    ASSERT_EQ(CQVHelpViewer::Instance(), nullptr);
    CQVHelpViewer* viewer = CQVHelpViewer::GetInstance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(CQVHelpViewer::GetInstance(), viewer);
    EXPECT_EQ(QVHelpViewerWindow(), viewer);
    EXPECT_FALSE(viewer->isVisible()); // no stored visibility: hidden

    CQVHelpViewer::ShowViewer({40, 50, 300, 200}, CQVHelpViewer::kShow);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->IsPaletteVisible());
    EXPECT_EQ(viewer->frameGeometry(), QRect(40, 50, 300, 200));

    // A rectangle beyond every screen is brought back onto one.
    CQVHelpViewer::ShowViewer({50000, 40000, 300, 200}, CQVHelpViewer::kHide);
    EXPECT_FALSE(viewer->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(viewer->frameGeometry()))
        << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y();

    // Partly off the screen: a place whose top edge the user can take hold
    // of stays (the user may have put it there); any other comes onto it.
    const int grip = CQVHelpViewer::kGrip;
    const struct {
        QPoint at;
        bool stays;
    } places[] = {
        {{screen.right() - grip + 1, screen.bottom() - grip + 1}, true},
        {{screen.left() - 300 + grip, screen.top()}, true},
        {{screen.right() - grip + 2, screen.top() + 10}, false},   // too little across
        {{screen.left() + 10, screen.bottom() - grip + 2}, false}, // too low
        {{screen.left() + 10, screen.top() - 1}, false},           // title bar above the screen
    };
    for (const auto& p : places) {
        CQVHelpViewer::ShowViewer({p.at, QSize(300, 200)}, CQVHelpViewer::kShow);
        const QRect frame = viewer->ChosenFrame();
        if (p.stays) EXPECT_EQ(frame.topLeft(), p.at);
        else EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    }
    delete viewer;
    EXPECT_EQ(CQVHelpViewer::Instance(), nullptr);
    EXPECT_EQ(QVHelpViewerWindow(), nullptr);
}

// Copy B's viewer is hidden (its copy inactive) when copy A's is moved;
// shown again, the window system first reports the place B's had before.
// B's viewer goes back to the place it was given, keeps its size, and sends
// nothing: A's stays where the user put it.
TEST_F(HelpViewerTest, APlaceGivenStandsThroughTheWindowSystemsLateReports)
{
    TwoCopies copies;
    auto& [socketA, socketB, a, b, listening] = copies;
    ASSERT_TRUE(listening);
    const QRect old(800, 150, 400, 300), moved(300, 640, 400, 300);
    for (CQVHelpViewer* v : {&a, &b}) {
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
        v->MoveClientByProgram(old);
    }
    QTest::qWait(50);
    QVSendMessage(&b, QVMsgMainFrameActivate.id, 0, 0);
    ASSERT_FALSE(b.isVisible());

    a.MoveClientByProgram(moved);
    a.PaletteSyncOut();
    QVSendMessage(&b, QVMsgMainFrameActivate.id, 0, 1);
    ASSERT_TRUE(b.isVisible());
    b.windowHandle()->setGeometry(old); // the window, not the palette, is moved
    QTest::qWait(700);                  // past the end of a move
    EXPECT_EQ(b.geometry(), moved);
    EXPECT_EQ(a.geometry(), moved);
    EXPECT_FALSE(b.IsSettling());

    // The placement it publishes and stores comes back exactly.
    QByteArray record(CQVHelpViewer::kSyncStateSize, '\0');
    b.WriteSyncState(record);
    CQVHelpViewer::SyncState state;
    ASSERT_TRUE(CQVHelpViewer::ReadSyncState(record, state));
    EXPECT_EQ(state.frame, b.frameGeometry());
    b.PlaceFrame(state.frame);
    QTest::qWait(50);
    EXPECT_EQ(b.frameGeometry(), state.frame);
    EXPECT_EQ(b.size(), moved.size());
}

// The user moves the viewer and the viewer is hidden before the move's end
// is taken (the application left, the viewer closed or hidden at once): the
// move ends where the user left the window. What the window system reports
// of the hidden window afterwards (metacity lets go of a withdrawn window at
// its frame's corner, the title bar's height above) is no one's place, and
// is neither kept, stored nor sent to the other copy.
TEST_F(HelpViewerTest, AMoveTheViewerIsHiddenAmidEndsWhereTheUserLeftIt)
{
    const std::vector<std::pair<const char*, std::function<void(CQVHelpViewer&)>>> roads = {
        {"the application left", [](CQVHelpViewer& v) { QVSendMessage(&v, QVMsgMainFrameActivate.id, 0, 0); }},
        {"closed", [](CQVHelpViewer& v) { v.close(); }},
        {"hidden", [](CQVHelpViewer& v) { v.hide(); }},
    };
    const QRect given(200, 150, 400, 300), user(520, 380, 400, 300), withdrawn(520, 345, 400, 300);
    for (const auto& [road, hide] : roads) {
        SCOPED_TRACE(road);
        TwoCopies copies;
        auto& [socketA, socketB, a, b, listening] = copies;
        ASSERT_TRUE(listening);
        a.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
        a.MoveClientByProgram(given);
        QTest::qWait(50);
        ASSERT_FALSE(a.IsSettling());
        a.windowHandle()->setGeometry(user); // the user's move, as the window system reports it
        QCoreApplication::processEvents();
        ASSERT_EQ(a.geometry(), user);
        hide(a);
        ASSERT_FALSE(a.isVisible());
        // Reported of the hidden window, as the X11 platform reports it (the
        // offscreen one reports nothing of a hidden window).
        a.windowHandle()->setGeometry(withdrawn);
        QMoveEvent reported(withdrawn.topLeft(), user.topLeft());
        QSpontaneKeyEvent::setSpontaneous(&reported);
        QCoreApplication::instance()->notify(a.windowHandle(), &reported); // kept spontaneous
        ASSERT_EQ(a.geometry(), withdrawn);
        QTest::qWait(3 * CQVPalette::kSizeMoveEndMs); // past the end of the move
        const QRect frame = user.marginsAdded(a.FrameMargins());
        EXPECT_EQ(a.ChosenFrame(), frame);
        QByteArray record(CQVHelpViewer::kSyncStateSize, '\0');
        a.WriteSyncState(record);
        CQVHelpViewer::SyncState state;
        ASSERT_TRUE(CQVHelpViewer::ReadSyncState(record, state));
        EXPECT_EQ(state.frame, frame);
        EXPECT_EQ(b.ChosenFrame(), frame);
    }
}

// A window manager's maximised layout is a state of the window, not a
// place: the record keeps the viewer's normal place, hidden and shown again
// too, and normal again the viewer stands there.
TEST_F(HelpViewerTest, MaximisedTheViewerKeepsItsNormalPlace)
{
    const auto recorded = [](CQVHelpViewer& viewer) {
        QByteArray record(CQVHelpViewer::kSyncStateSize, '\0');
        viewer.WriteSyncState(record);
        CQVHelpViewer::SyncState state;
        EXPECT_TRUE(CQVHelpViewer::ReadSyncState(record, state));
        return state.frame;
    };
    const QRect place(120, 140, 400, 300);
    CQVHelpViewer viewer;
    viewer.InitDialog();
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.MoveClientByProgram(place);
    QTest::qWait(50);
    const QRect frame = viewer.ChosenFrame();
    ASSERT_EQ(frame.size(), place.marginsAdded(viewer.FrameMargins()).size());
    viewer.windowHandle()->setWindowStates(Qt::WindowMaximized); // as a window manager reports it
    QTest::qWait(3 * CQVPalette::kSizeMoveEndMs);                // past the end of its moves
    ASSERT_NE(viewer.geometry(), place);
    EXPECT_EQ(viewer.ChosenFrame(), frame);
    EXPECT_EQ(recorded(viewer), frame);
    QVSendMessage(&viewer, QVMsgMainFrameActivate.id, 0, 0);
    QVSendMessage(&viewer, QVMsgMainFrameActivate.id, 0, 1);
    ASSERT_TRUE(viewer.isVisible());
    QTest::qWait(3 * CQVPalette::kSizeMoveEndMs);
    EXPECT_EQ(recorded(viewer), frame);
    viewer.windowHandle()->setWindowStates(Qt::WindowNoState);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.geometry(), place, 2000);
    EXPECT_EQ(recorded(viewer), frame);
}

TEST_F(HelpViewerTest, TheButtonsSayWhatTheyDo)
{
    CQVHelpViewer viewer;
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const struct {
        QToolButton* button;
        const char* tip;
    } cases[] = {{viewer.BackButton(), "Back"}, {viewer.ForwardButton(), "Forward"}, {viewer.HomeButton(), "Home"}};
    for (const auto& c : cases) {
        const QPoint at = c.button->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, c.button->mapToGlobal(at));
        QApplication::sendEvent(c.button, &help);
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(c.tip));
        QToolTip::hideText();
    }
}

} // namespace

#include "QVHelpViewer_test.moc"
