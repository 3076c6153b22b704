/*
 * Tests the help guide and the commands that show it. The guide is first checked as files: its
 * links are followed from the home page, and its pages, fragments, picture sizes and PDF are
 * looked at. The commands are then run through HelpPages, mostly with the desktop opener and the
 * alert box replaced by OpenerRecorder and AlertRecorder. These install themselves in shared hooks
 * when made and leave when destroyed, so a test makes them before it runs a command and reads them
 * while they live. One test keeps the real opener and changes the PATH under it instead.
 */
#include "app/AppExceptions.h"
#include "app/HelpPages.h"
#include "framework-core/DataFiles.h"
#include "framework-core/Report.h"
#include "framework-core/StringTable.h"
#include "platform/ResString.h"
#include "toolkit/QVHelpViewer.h"

#include "QtTestApp.h"
#include "TestFolder.h"
#include "resources/menus/CommandIds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace {

const QString kGuide = QStringLiteral(ZP_SOURCE_DIR "/resources/help");

// A file that cannot be read gives an empty string, not a failure; callers notice by what is then
// absent, such as the title of a page or the lines of a log.
QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Every href and src of a page.
QStringList Links(const QString& html)
{
    // Only double-quoted values are taken, with the attribute name in either case:
    // HREF="a.html#top" gives a.html#top. Links in the guide must be written so, or the walk below
    // does not follow them.
    static const QRegularExpression link(QStringLiteral(R"re((?:href|src)\s*=\s*"([^"]*)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = link.globalMatch(html); it.hasNext();) out << it.next().captured(1);
    return out;
}

// The places in a page that a fragment can point to, from id as well as name. The attribute names
// match in either case, but the values keep theirs, so #Top does not find id="top".
QSet<QString> Anchors(const QString& html)
{
    static const QRegularExpression anchor(QStringLiteral(R"re((?:id|name)\s*=\s*"([^"]*)")re"),
                                           QRegularExpression::CaseInsensitiveOption);
    QSet<QString> out;
    for (auto it = anchor.globalMatch(html); it.hasNext();) out.insert(it.next().captured(1));
    return out;
}

// Records what would have gone to the desktop, answering `result`.
struct OpenerRecorder {
    OpenerRecorder()
    {
        // The lambda holds `this`, so a recorder must stay where it was made for as long as it is
        // installed.
        old = HelpPages::SetShellOpener([this](const QString& target) {
            // The address is noted before onOpen runs, so a command started from onOpen would add
            // its own address after this one. The result is read last, so onOpen may still change
            // it.
            opened << target;
            if (onOpen) onOpen();
            return result;
        });
    }
    // Puts back the opener found at the start, so recorders may be nested as long as the last one
    // made goes first.
    ~OpenerRecorder() { HelpPages::SetShellOpener(std::move(old)); }
    QStringList opened;
    bool result = true;
    // Runs inside the opener call, while the help command that led to it has not yet returned.
    std::function<void()> onOpen;
    HelpPages::ShellOpener old;
};

// Alerts answered by the test and remembered by code.
struct AlertRecorder {
    // Quiet mode is off only while a recorder lives. Unlike OpenerRecorder, this one does not keep
    // the handler it replaces: the destructor sets none at all, so only one should be alive at a
    // time.
    AlertRecorder()
    {
        SetQuietMode(false);
        SetAlertHandler([this](int kind, const CQVException& e) {
            codes.push_back(e.code);
            kinds.push_back(kind);
            titles.push_back(QString::fromStdU16String(e.Title()));
            // Message and advice are joined by one line break; a test that compares the whole text
            // has to include it.
            texts.push_back(QString::fromStdU16String(e.Message() + u"\n" + e.Advice()));
            return answer;
        });
    }
    ~AlertRecorder()
    {
        SetAlertHandler(nullptr);
        SetQuietMode(true);
    }
    std::vector<std::uint32_t> codes;
    std::vector<int> kinds;
    QStringList titles;
    QStringList texts;
    int answer = kAnswerFirst;
};

TEST(HelpGuide, EveryPageIsReachableAndEveryLinkResolves)
{
    ASSERT_TRUE(QFileInfo(kGuide + "/index.html").isFile());
    // Canonical paths make one key of pages/../index.html and index.html. A page may wait in the
    // queue several times but is read once, which also ends the walk where pages link to each
    // other in a circle.
    std::map<QString, QString> pages; // canonical path -> text
    QStringList queue{QFileInfo(kGuide + "/index.html").canonicalFilePath()};
    std::vector<std::pair<QString, QString>> fragments; // page, fragment
    while (!queue.isEmpty()) {
        const QString page = queue.takeFirst();
        if (pages.count(page)) continue;
        const QString html = ReadText(page);
        pages[page] = html;
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(html.contains(QLatin1String("<title>"))) << "no title";
        for (const QString& link : Links(html)) {
            const QUrl url(link);
            // A link within the guide is relative and has no scheme. Anything with one counts as
            // outside, so a mailto: or plain http: link fails the check as well.
            if (!url.scheme().isEmpty()) {
                // Outside addresses go to the desktop: only the maker's web site.
                EXPECT_TRUE(link.startsWith(QLatin1String("https://www.quorvandelix.example/"))) << link.toStdString();
                continue;
            }
            // A bare #top means the page itself. Other paths start from the folder of the linking
            // page, not of the guide: ../index.html in pages/Credits.html is the home page.
            // canonicalFilePath gives an empty string for a file that does not exist, and that is
            // how a broken link shows.
            const QString target = url.path().isEmpty()
                                       ? page
                                       : QFileInfo(QFileInfo(page).dir().filePath(url.path())).canonicalFilePath();
            ASSERT_FALSE(target.isEmpty()) << "broken link " << link.toStdString();
            // The closing slash matters: without it a file in a neighbouring folder such as
            // help-old would pass as part of the guide.
            EXPECT_TRUE(target.startsWith(QFileInfo(kGuide).canonicalFilePath() + '/')) << link.toStdString();
            if (url.hasFragment()) fragments.emplace_back(target, url.fragment());
            // Pictures and other files need only exist; only pages are searched for further links.
            if (target.endsWith(QLatin1String(".html"))) queue << target;
        }
    }
    // Fragments wait until the walk is over, when the text of each linked page is at hand. A
    // target that was not walked, having another ending than .html, is read here.
    for (const auto& [page, fragment] : fragments) {
        if (!pages.count(page)) pages[page] = ReadText(page);
        EXPECT_TRUE(Anchors(pages[page]).contains(fragment)) << page.toStdString() << "#" << fragment.toStdString();
    }
    // No page of the guide is out of reach of its home page.
    for (QDirIterator it(kGuide, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = QFileInfo(it.next()).canonicalFilePath();
        EXPECT_TRUE(pages.count(file)) << "unreachable page " << file.toStdString();
    }
}

TEST(HelpGuide, EveryHelpCommandsPageIsThereAndShowsInTheBrowser)
{
    int helpPages = 0;
    for (const HelpPages::Target& t : HelpPages::Targets()) {
        if (t.kind != HelpPages::Kind::kHelpPage) continue;
        ++helpPages;
        // The string resource holds the path of the page relative to the guide's folder.
        const QString path = kGuide + '/' + Res(t.stringId);
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo(path).isFile());
        QTextBrowser browser;
        // A local page is loaded within this call, so its text and title can be read at once,
        // without an event loop.
        browser.setSource(QUrl::fromLocalFile(path));
        EXPECT_FALSE(browser.document()->toPlainText().trimmed().isEmpty());
        EXPECT_FALSE(browser.documentTitle().isEmpty());
    }
    // Keeps the loop from passing on an empty or shortened table. A help page added to or taken
    // from the targets changes this number.
    EXPECT_EQ(helpPages, 10);
    // The screenshots are small.
    for (QDirIterator it(kGuide, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo png(it.next());
        EXPECT_LT(png.size(), 200 * 1024) << png.filePath().toStdString();
    }
}

TEST(HelpGuide, ThePrintedGuideIsThere)
{
    QFile pdf(QStringLiteral(ZP_SOURCE_DIR "/resources/") + Res(1357));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Looks at the five-byte signature only, which is enough to tell a PDF from a text put in its
    // place.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
}

TEST(HelpPages, FolderIsFoundAmongTheDataFolders)
{
    const QString folder = HelpPages::FindHelpFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder + "/index.html").isFile());
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("help"));
}

TEST(HelpPages, TargetsOfTheCommands)
{
    // GetHelpPage uses its second argument both ways: the guide's folder goes in, and the folder
    // or a web address comes out. The release notes are given /opt/guide and return Res(1354) with
    // an empty page; the website needs no folder, while a guide page without one is not answered.
    struct Case {
        unsigned id;
        bool withFolder;
        bool answered;
        QString folderOrUrl;
        QString page;
    };
    const QString folder = QStringLiteral("/opt/guide");
    const Case cases[] = {
        {Cmd::kHelpIndex, true, true, folder, QStringLiteral("index.html")},
        {Cmd::kCredits, true, true, folder, QStringLiteral("pages/Credits.html")},
        {Cmd::kHelpTools, true, true, folder, QStringLiteral("Guide/ScreenGridOptions.html")},
        {Cmd::kHelpViewOptions, true, true, folder, QStringLiteral("Guide/ViewOptions.html")},
        {Cmd::kWhatsNew, true, true, folder, QStringLiteral("WhatsNew/Win/Index.html")},
        {Cmd::kHelpIndex, false, false, QString(), QString()},
        {Cmd::kWebsite, false, true, Res(1139), QString()},
        {Cmd::kReleaseNotes, true, true, Res(1354), QString()},
        {Cmd::kUserGuide, true, false, folder, QString()}, // a PDF is not a page
        {12345, true, false, folder, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QString first = c.withFolder ? folder : QString();
        QString page;
        EXPECT_EQ(HelpPages::GetHelpPage(c.id, first, page), c.answered);
        // For an unanswered command the outputs are not compared, so the last two columns of such
        // rows have no effect.
        if (!c.answered) continue;
        EXPECT_EQ(first, c.folderOrUrl);
        EXPECT_EQ(page, c.page);
    }
    QString support, page;
    ASSERT_TRUE(HelpPages::GetHelpPage(Cmd::kSupport, support, page));
    EXPECT_EQ(support, Res(1137) + HelpPages::SupportQuery());
}

TEST(HelpPages, SupportQueryFields)
{
    const QString query = HelpPages::SupportQuery();
    // Accepts for example ?platform=linux&osversion=6.8(0)/0.0&product=zp&version=1.2.3-beta. The
    // fields must come in this order, and the version may carry a suffix without spaces.
    static const QRegularExpression form(
        QStringLiteral(R"(^\?platform=linux&osversion=\d+\.\d+\(\d+\)/0\.0&product=zp&version=\d+\.\d+\.\d+\S*$)"));
    EXPECT_TRUE(form.match(query).hasMatch()) << query.toStdString();
}

TEST(HelpPages, WebPagesGoToTheDesktopAndGuidePagesToTheViewer)
{
    OpenerRecorder opener;
    AlertRecorder alerts;
    HelpPages::ShowHelpTopic(Cmd::kWebsite);
    HelpPages::ShowHelpTopic(Cmd::kSupport);
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened[0], Res(1139));
    EXPECT_TRUE(opener.opened[1].startsWith(Res(1137) + "?platform=linux&"));

    CQVHelpViewer::SetHelpFolder(HelpPages::FindHelpFolder());
    HelpPages::ShowHelpTopic(Cmd::kCredits);
    CQVHelpViewer* viewer = CQVHelpViewer::Instance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->CurrentUrl().endsWith(QLatin1String("/pages/Credits.html")))
        << viewer->CurrentUrl().toStdString();
    // Without a stored place the first viewer is large enough to read a page.
    EXPECT_GE(viewer->width(), 480);
    EXPECT_GE(viewer->height(), 480);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Zephyrolancia Help"));
    // The same viewer is expected to turn to the home page, so the pointer taken above is read
    // again.
    HelpPages::OnHelp();
    EXPECT_TRUE(viewer->CurrentUrl().endsWith(QLatin1String("/help/index.html"))) << viewer->CurrentUrl().toStdString();
    EXPECT_EQ(opener.opened.size(), 2); // nothing more went outside
    EXPECT_TRUE(alerts.codes.empty());
    viewer->hide();
}

TEST(HelpPages, MissingFolderGivesTheHelpError)
{
    AlertRecorder alerts;
    // The two ways in differ: ShowHelpTopic throws to its caller, while OnHelp reports the error
    // itself. The single alert counted below is therefore the one from OnHelp.
    const auto old = HelpPages::SetHelpFolderLookup([] { return QStringLiteral("/nonexistent/help"); });
    EXPECT_THROW(HelpPages::ShowHelpTopic(Cmd::kHelpIndex), CQVXNoHelp);
    HelpPages::OnHelp();
    // Put back before the assertions, since a failed ASSERT leaves the test at once and later
    // tests would look in the false folder.
    HelpPages::SetHelpFolderLookup(old);
    ASSERT_EQ(alerts.codes.size(), 1u);
    EXPECT_EQ(alerts.codes[0], 20795u);
    EXPECT_EQ(alerts.kinds[0], kAlertInformation);
}

TEST(HelpPages, DesktopRefusingAWebPageNamesTheAddress)
{
    OpenerRecorder opener;
    opener.result = false;
    try {
        HelpPages::ShowHelpTopic(Cmd::kWebSupport);
        // Reached only if nothing was thrown; a refusal by the opener must not pass in silence.
        FAIL() << "no error";
    } catch (const CQVXBadURL& e) {
        EXPECT_EQ(e.severity, 2u);
        EXPECT_NE(e.Message().find(Res(1140).toStdU16String()), std::u16string::npos);
    }
}

// The desktop's own opener, where it cannot open anything: an xdg-open that
// answers 3 ("no method available") as it does without a browser or a PDF
// reader, or no opener at all. Each item then says so, naming the address,
// or the document and where it is.
TEST(HelpPages, ItemsNoDesktopProgramOpensSaySoAndWhere)
{
    const std::string folder = MakeTestFolder("desktopopener");
    ASSERT_FALSE(folder.empty());
    const QString bin = QString::fromStdString(folder) + "/bin";
    const QString log = QString::fromStdString(folder) + "/opened.txt";
    QDir().mkpath(bin);
    {
        // The block closes the script before anything runs it: its text is then written out, and
        // Linux does not execute a file that is still open for writing.
        QFile opener(bin + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // arg() fills in %1, the log's path, and leaves %s to the shell's printf. Each call adds
        // its first argument as one line.
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit 3\n").arg(log).toUtf8());
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString empty = QString::fromStdString(folder) + "/empty";
    QDir().mkpath(empty);
    const QByteArray oldPath = qgetenv("PATH");
    // Qt and xdg-open can pick a browser or a desktop's own opener from these, which would bypass
    // the script.
    for (const char* browser : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION"})
        ::unsetenv(browser);
    std::filesystem::path guide;
    ASSERT_TRUE(LocateDataFile(LoadResString(1357), guide));
    const QString guidePath = QString::fromStdString(guide.string());

    struct Case {
        unsigned command;
        QString named; // in the alert
        std::uint32_t code;
    };
    const Case cases[] = {
        {Cmd::kReleaseNotes, Res(1354), 21582},
        {Cmd::kWebSupport, Res(1140), 21582},
        {Cmd::kSupport, Res(1137) + HelpPages::SupportQuery(), 21582},
        {Cmd::kWebsite, Res(1139), 21582},
        {Cmd::kUserGuide, guidePath, 20805},
    };
    // In the first round the script comes first on the PATH; in the second the PATH holds only an
    // empty folder, so no opener is found.
    for (const bool openerInstalled : {true, false}) {
        ::setenv("PATH", (openerInstalled ? bin + ":/usr/bin:/bin" : empty).toLocal8Bit().constData(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.named.toStdString() + (openerInstalled ? ", opener fails" : ", no opener"));
            // A new recorder for each case, so that the first alert in it belongs to this command.
            AlertRecorder alerts;
            HelpPages::ShowHelpTopicReported(c.command);
            // The opener tells only when it has ended.
            for (int i = 0; i < 500 && alerts.codes.empty(); ++i) QTest::qWait(10);
            // The wait above lasts up to 500 times 10 ms, about five seconds, and runs the event
            // loop so that a late report can arrive. It ends at the first alert.
            ASSERT_EQ(alerts.codes.size(), 1u);
            EXPECT_EQ(alerts.codes[0], c.code);
            EXPECT_TRUE(alerts.texts[0].contains(c.named)) << alerts.texts[0].toStdString();
            // Nothing here is wrong with the address or the document.
            EXPECT_FALSE(alerts.titles[0].contains(QLatin1String("Invalid"))) << alerts.titles[0].toStdString();
            EXPECT_EQ(alerts.kinds[0], kAlertInformation);
        }
    }
    ::setenv("PATH", oldPath.constData(), 1);
    // Every item reached the failing opener, by its address or its path.
    const QStringList opened = ReadText(log).split(u'\n', Qt::SkipEmptyParts);
    // One line for each of the five cases, in the order of the table, all from the first round; in
    // the second the script was out of reach. Index 4 is the user's guide, so a change to the
    // table must be followed here.
    ASSERT_EQ(opened.size(), 5);
    EXPECT_EQ(opened[0], Res(1354));
    EXPECT_EQ(QFileInfo(opened[4]).canonicalFilePath(), QFileInfo(guidePath).canonicalFilePath());
    std::filesystem::remove_all(folder);
}

TEST(HelpPages, PdfDocuments)
{
    // The documents are looked for in the data folders: here the test's own.
    const std::string data = MakeTestFolder("helppdf");
    ASSERT_FALSE(data.empty());
    const QString dataHome = QString::fromStdString(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const QString tutorial = dataHome + "/zephyrolancia/" + Res(1356);

    struct Case {
        const char* name;
        bool present;
        bool opens;
        std::uint32_t code; // 0: no alert
    };
    // A missing document must be reported without asking the desktop, so its `opens` value is not
    // used. The other two rows differ only in the opener's answer.
    const Case cases[] = {
        {"missing", false, true, 20802},
        {"opened", true, true, 0},
        {"no program opens it", true, false, 20801},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(dataHome + "/zephyrolancia");
        // Removes what the row before left, so that `present` alone decides whether the document
        // is there.
        QFile::remove(tutorial);
        if (c.present) {
            QFile file(tutorial);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The header line will do, as the recorder stands in for the desktop and opens
            // nothing. The file is closed at the end of the block, before the command runs.
            file.write("%PDF-1.4\n");
        }
        OpenerRecorder opener;
        opener.result = c.opens;
        AlertRecorder alerts;
        HelpPages::ShowHelpTopicReported(Cmd::kTutorial);
        // The document is handed to the desktop once; nothing else follows.
        ASSERT_EQ(opener.opened.size(), c.present ? 1 : 0);
        if (c.present) {
            EXPECT_EQ(QFileInfo(opener.opened[0]).canonicalFilePath(), QFileInfo(tutorial).canonicalFilePath());
        }
        if (c.code == 0) {
            EXPECT_TRUE(alerts.codes.empty());
            continue;
        }
        ASSERT_EQ(alerts.codes.size(), 1u);
        EXPECT_EQ(alerts.codes[0], c.code);
        EXPECT_EQ(alerts.kinds[0], kAlertInformation);
        if (c.code == 20801) {
            // Says what is missing and where the document is; offers nothing it cannot do.
            EXPECT_EQ(alerts.texts[0],
                      QStringLiteral("No program here opens PDF files.\nThe Zephyrolancia Tutorial is a PDF document, "
                                     "and no program on this computer opened it. Install a PDF viewer, or open the "
                                     "document with one you have: it is at \u201C%1\u201D.")
                          .arg(tutorial));
        }
    }
    ::unsetenv("XDG_DATA_HOME");
    // The user's guide: the program's own document goes to the desktop.
    AlertRecorder alerts;
    OpenerRecorder opener;
    std::filesystem::path found;
    // With XDG_DATA_HOME unset again, the search no longer looks in the test's folder.
    ASSERT_TRUE(LocateDataFile(LoadResString(1357), found));
    HelpPages::ShowHelpTopicReported(Cmd::kUserGuide);
    ASSERT_EQ(opener.opened.size(), 1);
    // The opener gets a plain path, not a file: address. canonical() throws for a path that does
    // not exist, so a wrong one also fails the test.
    EXPECT_EQ(std::filesystem::canonical(opener.opened[0].toStdString()), std::filesystem::canonical(found));
    EXPECT_TRUE(alerts.codes.empty());
}

TEST(HelpPages, ASecondHelpCommandWhileOneRunsIsIgnored)
{
    OpenerRecorder opener;
    int nested = 0;
    opener.onOpen = [&] {
        // The counter lets only the first opening start a command from within. If that one were
        // not ignored, two addresses would be recorded and the nesting would still stop there. The
        // later website command finds the counter at 1 and adds just its own address, which makes
        // two.
        if (nested++ == 0) HelpPages::ShowHelpTopic(Cmd::kWebsite);
    };
    HelpPages::ShowHelpTopic(Cmd::kWebSupport);
    EXPECT_EQ(opener.opened.size(), 1);
    // Once it has ended the next one runs.
    HelpPages::ShowHelpTopic(Cmd::kWebsite);
    EXPECT_EQ(opener.opened.size(), 2);
}

} // namespace
