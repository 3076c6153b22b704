// The update check against a local server on the loopback address: each
// reply gives its outcome and alert, the lock is free afterwards, and the
// automatic checks announce each release once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "app/AppExceptions.h"
#include "app/UpdateCheck.h"
#include "framework-core/Report.h"
#include "framework-core/Version.h"
#include "framework/Alert.h"
#include "framework/AppPreferences.h"

namespace {

// Builds a reply with two decoys: another product at 9.9.9, and this product for Windows at 8.0.0.
// A parser that ignored the product or platform name would report one of these. `versions` is a
// list separated by spaces; an empty one gives an empty version list.
QByteArray VersionFile(const QByteArray& versions, const QByteArray& platform = "linux",
                       const QByteArray& fileVersion = "1")
{
    QByteArray list;
    for (const QByteArray& v : versions.split(' '))
        if (!v.isEmpty()) list += "<version>" + v + "</version>";
    return "<?xml version=\"1.0\"?>\n<versionfile version=\"" + fileVersion +
           "\"><productlist><product name=\"other\"><platform name=\"linux\"><versionlist><version>9.9.9</version>"
           "</versionlist></platform></product><product name=\"zephyrolancia\"><platform name=\"windows\"><versionlist>"
           "<version>8.0.0</version></versionlist></platform><platform name=\"" +
           platform + "\"><versionlist>" + list + "</versionlist></platform></product></productlist></versionfile>\n";
}

std::uint32_t V(const char16_t* text)
{
    std::uint32_t v = 0;
    // EXPECT and not ASSERT, because googletest's ASSERT macros can be used only in functions that
    // return void.
    EXPECT_TRUE(ParseVersionString(text, &v));
    return v;
}

TEST(UpdateCheckParse, VersionFiles)
{
    // With 2.4.0 as the own version, `all` is the newest release of any major and `same` the
    // newest within major 2: "3.0.0 2.5.1 2.4.0" gives 3.0.0 and 2.5.1. Where nothing is newer,
    // both come back as the own version.
    const std::uint32_t own = V(u"2.4.0");
    const struct {
        const char* what;
        QByteArray reply;
        bool ok;
        std::uint32_t all, same;
    } cases[] = {
        {"newer of both majors", VersionFile("3.0.0 2.5.1 2.4.0"), true, V(u"3.0.0"), V(u"2.5.1")},
        {"older only", VersionFile("1.9.0 2.3.9"), true, own, own},
        {"unreadable versions passed over", VersionFile("x.y 2.6.0"), true, V(u"2.6.0"), V(u"2.6.0")},
        {"upper-case names",
         "<VERSIONFILE version=\"1\"><PRODUCTLIST><PRODUCT name=\"zephyrolancia\"><PLATFORM name=\"linux\">"
         "<VERSIONLIST><VERSION>2.5.0</VERSION></VERSIONLIST></PLATFORM></PRODUCT></PRODUCTLIST></VERSIONFILE>",
         true, V(u"2.5.0"), V(u"2.5.0")},
        {"file version 2", VersionFile("3.0.0", "linux", "2"), false, own, own},
        {"no platform linux", VersionFile("3.0.0", "windows"), false, own, own},
        {"other first element", "<html><body/></html>", false, own, own},
        {"malformed", "<versionfile version=\"1\"><productlist><product", false, own, own},
        {"version without text",
         "<versionfile version=\"1\"><productlist><product name=\"zephyrolancia\"><platform name=\"linux\">"
         "<versionlist><version/></versionlist></platform></product></productlist></versionfile>",
         false, own, own},
        {"cut inside the list", VersionFile("2.5.1 3.0.0").left(VersionFile("2.5.1 3.0.0").indexOf("3.0.0")), false,
         own, own},
        {"empty", QByteArray(), false, own, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so a result cannot carry over from the one before.
        std::uint32_t all = 1, same = 1;
        // A damaged reply is refused as a whole: in the case cut inside the list, the readable
        // 2.5.1 before the cut does not count. An unreadable version text such as "x.y" is merely
        // skipped.
        EXPECT_EQ(CUpdateCheck::ParseVersionData(c.reply, own, all, same), c.ok);
        // After a refusal the two values are not compared.
        if (c.ok) {
            EXPECT_EQ(all, c.all);
            EXPECT_EQ(same, c.same);
        }
    }
}

// Serves one kind of reply to every request.
class VersionServer : public QObject {
public:
    // kWhole sends the body as it is, kTruncated announces more bytes than it sends, and kSilent
    // takes the connection but does not answer, which drives the check into its timeout.
    enum Mode { kWhole, kTruncated, kSilent };
    VersionServer()
    {
        // Without a port given, the system picks a free one, so Url() has to ask the server for
        // it.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // A loop, since one signal can stand for several waiting connections. The sockets
            // belong to server_ and are deleted with it at the latest.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // A request can arrive in pieces, so it is gathered until the blank line that
                    // ends the headers. The buffer is shared by all connections, which suits a
                    // client that sends one request at a time.
                    request_ += s->readAll();
                    if (!request_.contains("\r\n\r\n") || mode_ == kSilent) return;
                    ++requests;
                    lastRequest = request_;
                    request_.clear();
                    // For kTruncated the announced length is 100 bytes more than the body, so the
                    // client is still waiting for data when the connection ends.
                    const QByteArray length = QByteArray::number(body_.size() + (mode_ == kTruncated ? 100 : 0));
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + length +
                             "\r\nConnection: close\r\n\r\n" + body_);
                    s->flush();
                    // Closes once the pending bytes are written, so a whole reply is not cut off
                    // by the closing.
                    s->disconnectFromHost();
                });
            }
        });
    }
    void Serve(Mode mode, const QByteArray& body)
    {
        mode_ = mode;
        body_ = body;
    }
    QByteArray Url() const
    {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + "/support/updates/VersionData.xml";
    }
    // Counts the requests that were answered; in kSilent mode it stands still.
    int requests = 0;
    QByteArray lastRequest;

private:
    QTcpServer server_;
    Mode mode_ = kWhole;
    QByteArray body_;
    QByteArray request_;
};

// CUpdateCheck keeps its hooks, timeout and own version in static state, so SetUp puts the test's
// values there and TearDown takes the hooks out again. Run starts a check and waits for its
// outcome, while the hooks and the alert handler record in the fixture what a user would have
// seen.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTestFolder("updatecheck");
        ASSERT_FALSE(folder_.empty());
        // Must come before the preferences are created, so that they work in the test's folder and
        // not in the user's settings.
        UsePrivateSettingsFolders(folder_);
        prefs_ = CPreferences::Recreate(true);
        ASSERT_TRUE(prefs_);
        ::setenv(CUpdateCheck::kAddressVariable, server_.Url().constData(), 1);
        // A fixed version keeps the expected results independent of the version being built.
        CUpdateCheck::OwnVersion() = V(u"2.4.0");
        // Short enough for the silent server's cases to end quickly, and far below the 5 seconds
        // that Run waits.
        CUpdateCheck::TimeoutMs() = 400;
        // Stands in for the message box and gives `visit` as the user's answer. It captures the
        // fixture, so TearDown has to remove it before the fixture is gone.
        CUpdateCheck::ShowResultHook() = [this](const QString& message, const QString&, bool notice) {
            shown.push_back(message);
            notices += notice ? 1 : 0;
            return visit;
        };
        CUpdateCheck::OpenPageHook() = [this](const QString& page) { opened.push_back(page); };
        SetQuietMode(false);
        SetAlertHandler([this](int, const CQVException& e) {
            alerts.push_back(e.code);
            // 1 is the answer that opens the updates page, 2 the one that does not.
            return visit ? 1 : 2;
        });
    }
    void TearDown() override
    {
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        CUpdateCheck::ShowResultHook() = {};
        CUpdateCheck::OpenPageHook() = {};
        ::unsetenv(CUpdateCheck::kAddressVariable);
        // The preferences are let go before their folder is deleted.
        prefs_.reset();
        std::filesystem::remove_all(folder_);
    }
    CUpdateCheck::Outcome Run(bool automatic, bool skipDueTest = true)
    {
        std::optional<CUpdateCheck::Outcome> outcome;
        // The outcome arrives through the callback, usually later. The client and the test server
        // share this thread, so the wait below has to keep the event loop running; a blocking wait
        // would stall both.
        CUpdateCheck::CheckForUpdates(automatic, skipDueTest, [&](CUpdateCheck::Outcome o) { outcome = o; });
        QElapsedTimer t;
        t.start();
        while (!outcome && t.elapsed() < 5000) QTest::qWait(5);
        EXPECT_TRUE(outcome.has_value());
        // Checked after every run, including the failed ones: a lock left behind would block the
        // next check.
        EXPECT_FALSE(CUpdateCheck::IsRunning());
        return outcome.value_or(CUpdateCheck::kNotRun);
    }

    VersionServer server_;
    std::string folder_;
    std::shared_ptr<CPreferences> prefs_;
    std::vector<QString> shown, opened;
    std::vector<std::uint32_t> alerts;
    int notices = 0;
    // Read when a question is asked, so a test can change the answer between two runs.
    bool visit = false;
};

TEST_F(UpdateCheck, RequestedCheckOutcomes)
{
    QByteArray huge = VersionFile("2.5.0");
    // The padding is an XML comment placed after the declaration, so the document stays well
    // formed and its size is the only reason to refuse it. The comment's content alone fills the
    // limit, and the rest goes over it.
    huge.insert(huge.indexOf("<versionfile"), "<!--" + QByteArray(CUpdateCheck::kMaxReplyBytes, 'x') + "-->");
    // In the first case both 3.0.0 and 2.5.1 are newer than 2.4.0, and the release within the own
    // major is the one announced. The new major is announced when the own one has nothing newer.
    const struct {
        const char* what;
        VersionServer::Mode mode;
        QByteArray body;
        CUpdateCheck::Outcome outcome;
        std::uint32_t alert; // 0: none
        const char* message; // shown, or null
    } cases[] = {
        {"newer release", VersionServer::kWhole, VersionFile("3.0.0 2.5.1"), CUpdateCheck::kUpdateShown, 0,
         "A newer version (2.5.1) of Zephyrolancia is available and can be downloaded."},
        {"newer major only", VersionServer::kWhole, VersionFile("3.0.0 2.4.0"), CUpdateCheck::kUpgradeShown, 0,
         "Zephyrolancia 3.0.0 is available."},
        {"same version", VersionServer::kWhole, VersionFile("2.4.0"), CUpdateCheck::kUpToDate, 0,
         "Your copy of Zephyrolancia is up-to-date."},
        {"older", VersionServer::kWhole, VersionFile("2.3.0"), CUpdateCheck::kUpToDate, 0,
         "Your copy of Zephyrolancia is up-to-date."},
        {"malformed", VersionServer::kWhole, "<versionfile version=\"1\"><productlist>", CUpdateCheck::kBadReply,
         CQVXUpdateManual::kCode, nullptr},
        {"truncated", VersionServer::kTruncated, VersionFile("2.5.1"), CUpdateCheck::kBadReply, CQVXUpdateManual::kCode,
         nullptr},
        {"over 32 KB", VersionServer::kWhole, huge, CUpdateCheck::kBadReply, CQVXUpdateManual::kCode, nullptr},
        {"no answer", VersionServer::kSilent, QByteArray(), CUpdateCheck::kFailed, CQVXUpdateFailed::kCode, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        alerts.clear();
        server_.Serve(c.mode, c.body);
        // A requested check: the due test is not skipped, yet each case runs directly after the
        // last, so the daily limit does not hold it back.
        EXPECT_EQ(Run(false, false), c.outcome);
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], c.alert);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    // `visit` stayed false throughout, so neither an announcement nor an alert may have opened a
    // page.
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheck, RequestHeadersAndPageOpened)
{
    server_.Serve(VersionServer::kWhole, VersionFile("2.5.1"));
    // The user now says yes, both to the announcement and to the alert further down.
    visit = true;
    EXPECT_EQ(Run(false, false), CUpdateCheck::kUpdateShown);
    const QByteArray req = server_.lastRequest;
    EXPECT_TRUE(req.startsWith("GET /support/updates/VersionData.xml HTTP/1.1\r\n"));
    EXPECT_TRUE(req.contains("\r\nAccept: text/xml\r\n"));
    EXPECT_TRUE(req.contains("\r\nPragma: no-cache\r\n"));
    EXPECT_TRUE(req.contains("\r\nUser-Agent: zephyrolancia:L:"));
    // Exactly one page: the announcement was answered once.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("https://www.quorvandelix.example/support/updates/"));

    // A bad reply answered with "visit" opens the updates page as well.
    server_.Serve(VersionServer::kWhole, "<nonsense/>");
    EXPECT_EQ(Run(false, false), CUpdateCheck::kBadReply);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], opened[0]);
}

TEST_F(UpdateCheck, AutomaticChecksAnnounceEachReleaseOnceAndFailSilently)
{
    server_.Serve(VersionServer::kWhole, VersionFile("3.0.0 2.5.1"));
    // The same file is served three times. The first run announces 2.5.1, the second finds that
    // one already announced and goes on to 3.0.0, and the third has nothing left to say.
    EXPECT_EQ(Run(true), CUpdateCheck::kUpdateShown);
    EXPECT_EQ(Run(true), CUpdateCheck::kUpgradeShown);
    EXPECT_EQ(Run(true), CUpdateCheck::kSilent);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], QStringLiteral("Zephyrolancia 3.0.0 is available."));
    // The two announcements are remembered separately, one for the own major and one for a new
    // major.
    EXPECT_EQ(prefs_->UpdateCheckLastUpdate.Get(), V(u"2.5.1"));
    EXPECT_EQ(prefs_->UpdateCheckLastUpgrade.Get(), V(u"3.0.0"));

    server_.Serve(VersionServer::kWhole, "<broken");
    EXPECT_EQ(Run(true), CUpdateCheck::kBadReply);
    server_.Serve(VersionServer::kSilent, {});
    EXPECT_EQ(Run(true), CUpdateCheck::kFailed);
    // The outcomes still tell the two failures apart, but an automatic check raises no alert for
    // them.
    EXPECT_TRUE(alerts.empty());

    // Notices off: nothing is shown even for a newer release.
    prefs_->UpdateCheckNotify.Set(false);
    // 2.9.0 is newer than the remembered 2.5.1, so the preference is the one thing that can keep
    // this run quiet.
    server_.Serve(VersionServer::kWhole, VersionFile("2.9.0"));
    EXPECT_EQ(Run(true), CUpdateCheck::kSilent);
    // Still the two messages from the first part of the test.
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(UpdateCheck, DailyDueTest)
{
    server_.Serve(VersionServer::kWhole, VersionFile("2.4.0"));
    const struct {
        qint64 secondsAgo;
        // A day is 86400 seconds: ten seconds short of it the check must not run, ten seconds past
        // it it must. The ten-second margin keeps the time spent in the test from tipping a case
        // over.
        bool runs;
    } cases[] = {{86390, false}, {86410, true}, {10, false}}; // either side of a day, clear of the clock's ticks
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        // The time of the last check is written in UTC, so the local time zone and clock changes
        // do not shift the day.
        const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-c.secondsAgo);
        QVSystemTime t;
        t.year = std::uint16_t(then.date().year());
        t.month = std::uint16_t(then.date().month());
        t.day = std::uint16_t(then.date().day());
        t.hour = std::uint16_t(then.time().hour());
        t.minute = std::uint16_t(then.time().minute());
        t.second = std::uint16_t(then.time().second());
        prefs_->UpdateCheckLastCheck.Set(t);
        prefs_->SaveUpdateCheckPrefs();
        const int before = server_.requests;
        // The second argument keeps the due test in force; the other automatic runs skip it
        // through the default of Run.
        const auto outcome = Run(true, false);
        // Looked at from both sides: whether a request reached the server, and whether the outcome
        // says that the check did not run.
        EXPECT_EQ(server_.requests > before, c.runs);
        EXPECT_EQ(outcome == CUpdateCheck::kNotRun, !c.runs);
    }
}

// The alert box itself: an announcement asks whether to visit the page and
// offers "Yes" and "No"; only "Yes" opens it. The up-to-date notice asks
// nothing and has its one button.
TEST_F(UpdateCheck, AnnouncementOffersTheAnswersItsQuestionNeeds)
{
    // Without the hook the real message box comes up, and the timer below has to answer it.
    CUpdateCheck::ShowResultHook() = {};
    struct Case {
        QByteArray versions;
        QStringList buttons;
        const char* click;
        bool opens;
    };
    const Case cases[] = {
        {"2.5.1", {"Yes", "No"}, "No", false},
        {"2.5.1", {"Yes", "No"}, "Yes", true},
        {"2.4.0", {"OK"}, "OK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.versions.constData()) + " " + c.click);
        opened.clear();
        server_.Serve(VersionServer::kWhole, VersionFile(c.versions));
        QStringList buttons;
        QString defaultButton;
        QTimer answer;
        // The box is modal and holds up Run until it is answered, so the answer comes from a timer
        // that keeps firing meanwhile.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<CQVAlert*>(QApplication::activeModalWidget());
            // Early ticks find no box yet. Once the buttons are noted, later ticks do nothing, so
            // each case is answered a single time.
            if (!alert || !buttons.isEmpty()) return;
            for (QPushButton* b : {alert->FirstButton(), alert->SecondButton()}) {
                // The box has two button objects in any case; a notice with one answer hides the
                // other, which must not be counted.
                if (!b->isVisible()) continue;
                buttons << b->text();
                if (b->isDefault()) defaultButton = b->text();
            }
            // A second pass, because a click ends the box and both buttons have to be noted before
            // that.
            for (QPushButton* b : {alert->FirstButton(), alert->SecondButton()})
                if (b->isVisible() && b->text() == QLatin1String(c.click)) QTest::mouseClick(b, Qt::LeftButton);
        });
        answer.start(10);
        Run(false, false);
        answer.stop();
        EXPECT_EQ(buttons, c.buttons);
        // The first button listed is the default, so Return means "Yes" to an announcement and
        // "OK" to the notice.
        EXPECT_EQ(defaultButton, c.buttons.front());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

TEST_F(UpdateCheck, OneCheckAtATimeAndPlainAddressesRefused)
{
    // A server that does not answer keeps the first check running until its timeout, which leaves
    // time to ask for a second one.
    server_.Serve(VersionServer::kSilent, {});
    std::optional<CUpdateCheck::Outcome> first, second;
    CUpdateCheck::CheckForUpdates(false, false, [&](CUpdateCheck::Outcome o) { first = o; });
    EXPECT_TRUE(CUpdateCheck::IsRunning());
    CUpdateCheck::CheckForUpdates(false, false, [&](CUpdateCheck::Outcome o) { second = o; });
    // No event loop has run since the call, so the refusal must reach the callback before
    // CheckForUpdates returns.
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, CUpdateCheck::kNotRun);
    QElapsedTimer t;
    t.start();
    while (!first && t.elapsed() < 5000) QTest::qWait(5);
    // The refused second check leaves the first alone: it ends by its own timeout, and the lock is
    // free after it.
    EXPECT_EQ(first.value_or(CUpdateCheck::kNotRun), CUpdateCheck::kFailed);
    EXPECT_FALSE(CUpdateCheck::IsRunning());

    // Plain HTTP only to the loopback address.
    ::setenv(CUpdateCheck::kAddressVariable, "http://example.invalid/support/updates/VersionData.xml", 1);
    // An empty address is how the refusal shows. The test server's own plain address is accepted
    // because it is on the loopback.
    EXPECT_TRUE(CUpdateCheck::VersionFileAddress().isEmpty());
    ::unsetenv(CUpdateCheck::kAddressVariable);
    // With the variable gone, the built-in address is used, and that one must be encrypted.
    EXPECT_EQ(CUpdateCheck::VersionFileAddress().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(CUpdateCheck::VersionFileAddress().path().endsWith(QStringLiteral("/support/updates/VersionData.xml")));
}

} // namespace
