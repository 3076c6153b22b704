/*
 * Turns a help command into something on screen: a page in the help viewer, or a web address or
 * PDF handed to the desktop. One table ties each command to a kind and a string id, and
 * ShowHelpTopic looks the command up, resolves the string and follows the kind. Failures known at
 * once travel as exceptions, which ShowHelpTopicReported turns into alerts; refusals that the
 * desktop's opener tells later are reported from a callback. InitHelp connects F1 to the same
 * path. The opener, the folder lookup and two re-entry flags are state shared by the whole
 * process.
 */
#include "app/HelpPages.h"

#include "app/AppExceptions.h"
#include "framework-core/DataFiles.h"
#include "framework-core/StringTable.h"
#include "framework-core/TextConvert.h"
#include "framework-core/Version.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework/PathUtils.h"
#include "framework/ProcessUtils.h"
#include "platform/ResString.h"
#include "toolkit/QVHelpViewer.h"
#include "resources/menus/CommandIds.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <array>
#include <cstdio>
#include <filesystem>

#include <sys/utsname.h>

namespace HelpPages {
namespace {

// FindTarget takes the first row that matches, so a command id belongs here once. The last column
// is a string resource id; the page, address or file name itself is loaded when the command runs.
constexpr std::array<Target, 17> kTargets{{
    {Cmd::kHelpTools, Kind::kHelpPage, 2152},
    {Cmd::kHelpProtractor, Kind::kHelpPage, 2153},
    {Cmd::kHelpRuler, Kind::kHelpPage, 2154},
    {Cmd::kHelpDataListing, Kind::kHelpPage, 2150},
    {Cmd::kHelpEditCrystal, Kind::kHelpPage, 2151},
    {Cmd::kHelpViewOptions, Kind::kHelpPage, 2155},
    {Cmd::kCredits, Kind::kHelpPage, 1150},
    {Cmd::kTips, Kind::kHelpPage, 1355},
    {Cmd::kWhatsNew, Kind::kHelpPage, 1358},
    {Cmd::kHelpIndex, Kind::kHelpPage, 1353},
    {Cmd::kReleaseNotes, Kind::kWebPage, 1354},
    {Cmd::kProductTour, Kind::kWebPage, 1142},
    {Cmd::kSupport, Kind::kWebPage, 1137},
    {Cmd::kWebsite, Kind::kWebPage, 1139},
    {Cmd::kWebSupport, Kind::kWebPage, 1140},
    {Cmd::kUserGuide, Kind::kPdf, 1357},
    {Cmd::kTutorial, Kind::kPdf, 1356},
}};

// The tests' opener; none: the desktop's.
ShellOpener& Opener()
{
    static ShellOpener opener;
    return opener;
}

// Hands a target to the desktop. Its opener may learn only later that no
// program could open it: `failedLater` then runs from the event loop.
bool Open(const QString& target, std::function<void()> failedLater)
{
    // A replaced opener has only its return value to tell of failure; failedLater is dropped on
    // this path.
    if (Opener()) return Opener()(target);
    return OpenURLOrPath(target, false, std::move(failedLater));
}

// An address no program could open: the alert names it.
void ReportUnopenedAddress(const QString& address)
{
    // Reported rather than thrown: this runs from the event loop, after ShowHelpTopic and its
    // catching caller have returned.
    CQVXBadURL e(2, 0, __LINE__, address.toStdU16String());
    e.Report();
}

// Holds a flag for one call; a second call finds it held.
class ReentryGuard {
public:
    // entered_ must read the flag before the body sets it. With the flag clear, the first guard
    // gets entered_ true; one nested inside it sees the flag set and gets false.
    explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ReentryGuard()
    {
        // Only the guard that found the flag clear resets it. If a nested one did so too, a third
        // call could enter while the first still runs. Being a destructor, it also covers the
        // exceptions ShowHelpTopic throws.
        if (entered_) flag_ = false;
    }
    bool Entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

FolderLookup& Lookup()
{
    // The default searches afresh at each call, so a guide folder that appears while the program
    // runs is found.
    static FolderLookup lookup = [] { return FindHelpFolder(); };
    return lookup;
}

// Two flags are needed because OnHelp runs ShowHelpTopic inside itself. With one shared flag that
// inner call would return at once and the home page would never show.
bool gInShowHelpTopic = false;
bool gInOnHelp = false;

// A PDF document no program could open: the alert says so and where it is.
// There is nothing to offer instead, so it only informs.
void ReportUnopenedPdf(bool guide, const QString& path)
{
    const std::u16string where = path.toStdU16String();
    if (guide) CQVXUserGuideCantOpen(2, 0, __LINE__, where).Report();
    else CQVXTutorialCantOpen(2, 0, __LINE__, where).Report();
}

void OpenPdf(unsigned commandId, const Target& target)
{
    const bool guide = commandId == Cmd::kUserGuide;
    std::filesystem::path found;
    // A missing file throws, for the caller to report; a file that exists but cannot be opened is
    // reported directly further down. A PDF command other than the user guide counts as the
    // tutorial.
    if (!LocateDataFile(LoadResString(target.stringId), found)) {
        if (guide) QVThrow<CQVXUserGuideNotFound>(2, 0, __LINE__);
        QVThrow<CQVXTutorialNotFound>(2, 0, __LINE__);
    }
    const QString path = QString::fromStdString(found.string());
    // The lambda holds copies because it may run after this function has returned.
    if (!Open(path, [guide, path] { ReportUnopenedPdf(guide, path); })) ReportUnopenedPdf(guide, path);
}

// The viewer's first showing: where the preferences last had it, else a
// size that suits the guide's pages, centred on the main window.
void PlaceNewViewer()
{
    QRect rect;
    if (const auto prefs = CPreferences::Get()) rect = prefs->HelpWinRect.Get();
    // True for a missing preference object as well as for a stored rectangle without width or
    // height.
    if (rect.isEmpty()) {
        const QWidget* main = GetMainWnd();
        QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // At most 720 by 800, and at most nine tenths of the free screen: for the fallback of 1024
        // by 768 that limit is 922 by 691, which gives 720 by 691.
        rect = QRect(QPoint(), QSize(720, 800).boundedTo(avail.size() * 9 / 10));
        rect.moveCenter(main ? main->frameGeometry().center() : avail.center());
    }
    CQVHelpViewer::ShowViewer(rect, CQVHelpViewer::kHide);
    if (CQVHelpViewer* viewer = CQVHelpViewer::Instance(); viewer && viewer->windowTitle().isEmpty())
        viewer->setWindowTitle(Res(1164));
}

} // namespace

std::span<const Target> Targets() { return kTargets; }

const Target* FindTarget(unsigned commandId)
{
    // The pointer returned refers to the constant table, so it stays valid; null means the command
    // has no help target.
    for (const Target& t : kTargets)
        if (t.commandId == commandId) return &t;
    return nullptr;
}

QString FindHelpFolder()
{
    const std::u16string name = LoadResString(1091);
    // An empty name would make each candidate the data folder itself, and the first one that
    // exists would pass for the guide.
    if (name.empty()) return {};
    for (const std::filesystem::path& folder : DataFileFolders()) {
        const std::filesystem::path candidate = folder / std::filesystem::path(name);
        // With an error code the test does not throw: a folder that cannot be examined counts as
        // absent and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return QString::fromStdString(candidate.string());
    }
    return {};
}

bool GetHelpFolder(QString& folder)
{
    // `folder` is overwritten even when the result is false, so callers must not use it then. The
    // check is repeated here because a replaced lookup may return anything.
    folder = Lookup()();
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

FolderLookup SetHelpFolderLookup(FolderLookup lookup)
{
    FolderLookup old = std::move(Lookup());
    Lookup() = std::move(lookup);
    return old;
}

void InitHelp()
{
    CQVHelpViewer::SetHelpFolder(FindHelpFolder());
    CQVDocWnd::SetHelpHandler([](unsigned commandId) {
        if (commandId == CQVDocWnd::kIdDefaultHelp) OnHelp();
        else ShowHelpTopicReported(commandId);
    });
}

// `folderOrUrl` is input and output: the help folder goes in, and for a web page the address
// replaces it. PDF commands give false, and on false both strings are left as they were.
bool GetHelpPage(unsigned commandId, QString& folderOrUrl, QString& page)
{
    const Target* target = FindTarget(commandId);
    if (!target) return false;
    if (target->kind == Kind::kWebPage) {
        folderOrUrl = Res(target->stringId);
        if (commandId == Cmd::kSupport) folderOrUrl += SupportQuery();
        // The empty page is what tells ShowHelpTopic that it holds an address and not a folder.
        page.clear();
        return true;
    }
    if (target->kind != Kind::kHelpPage || folderOrUrl.isEmpty()) return false;
    page = Res(target->stringId);
    return true;
}

void ShowHelpTopic(unsigned commandId)
{
    ReentryGuard guard(gInShowHelpTopic);
    // A nested call returns without an exception, so ShowHelpTopicReported gives true for it
    // although nothing was shown.
    if (!guard.Entered()) return;

    if (const Target* target = FindTarget(commandId); target && target->kind == Kind::kPdf) {
        OpenPdf(commandId, *target);
        return;
    }
    QString folder;
    // Not an error yet: web pages need no folder. For a guide page the empty folder makes
    // GetHelpPage fail, which raises CQVXNoHelp.
    if (!GetHelpFolder(folder)) folder.clear();
    QString page;
    if (!GetHelpPage(commandId, folder, page)) QVThrow<CQVXNoHelp>(2, 0, __LINE__);
    // No length limit on the joined path: Linux paths have none that matters here.
    const QString joined = page.isEmpty() ? folder : folder + u'/' + page;
    QString url;
    if (!page.isEmpty() && PathToFileURL(joined, url)) {
        // Covers a start-up at which InitHelp found no guide folder.
        if (CQVHelpViewer::HelpFolder().isEmpty()) CQVHelpViewer::SetHelpFolder(folder);
        // A page the guide does not have is not left to the desktop either.
        if (!QFileInfo(joined).isFile()) QVThrow<CQVXNoHelp>(2, 0, __LINE__);
        // Only while there is no viewer, so an existing one is not moved by the next topic.
        if (!CQVHelpViewer::Instance()) PlaceNewViewer();
        CQVHelpViewer* viewer = CQVHelpViewer::GetInstance();
        if (!viewer || !viewer->Navigate(url, true)) QVThrow<CQVXNoHelp>(2, 0, __LINE__);
        return;
    }
    // A refusal known now is thrown; one learned later can only be reported, as the caller is gone
    // by then.
    if (!Open(joined, [joined] { ReportUnopenedAddress(joined); }))
        QVThrow<CQVXBadURL>(2, 0, __LINE__, joined.toStdU16String());
}

bool ShowHelpTopicReported(unsigned commandId)
{
    try {
        ShowHelpTopic(commandId);
        return true;
    } catch (CQVException& e) {
        // The guard in ShowHelpTopic has been released by the time the alert shows, so another
        // topic can be requested meanwhile; OnHelp still holds its own flag.
        e.Report();
    }
    return false;
}

void OnHelp()
{
    ReentryGuard guard(gInOnHelp);
    if (!guard.Entered()) return;
    ShowHelpTopicReported(Cmd::kHelpIndex);
}

QString GetOSTag() { return QStringLiteral("linux"); }

QString SupportQuery()
{
    // The kernel's release in the form major.minor(build)/service-pack,
    // which Linux has none of.
    int major = 0, minor = 0, build = 0;
    utsname names{};
    // Scanning stops at the first part that does not fit, leaving the rest zero:
    // "6.8.0-45-generic" gives 6.8(0)/0.0, and a failed uname gives 0.0(0)/0.0.
    if (uname(&names) == 0) std::sscanf(names.release, "%d.%d.%d", &major, &minor, &build);
    const QString osVersion = QStringLiteral("%1.%2(%3)/0.0").arg(major).arg(minor).arg(build);
    std::u16string product, legal, version;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(product, legal, version, packed);
    const QString fields[4][2] = {{QStringLiteral("platform"), GetOSTag()},
                                  {QStringLiteral("osversion"), osVersion},
                                  {QStringLiteral("product"), QStringLiteral("zp")},
                                  {QStringLiteral("version"), QString::fromStdU16String(version)}};
    QString query = QStringLiteral("?");
    for (int i = 0; i < 4; ++i) {
        // The separator goes before each field but the first, as in
        // ?platform=linux&osversion=6.8(0)/0.0&product=zp and so on.
        if (i) query += u'&';
        query += fields[i][0] + u'=' + fields[i][1];
    }
    return query;
}

bool OpenWithDesktop(const QString& target)
{
    if (Opener()) return Opener()(target);
    // Said where it happens, now or when the desktop's opener tells.
    return OpenURLOrPath(target, true);
}

ShellOpener SetShellOpener(ShellOpener opener)
{
    // The moved-from function has no defined content, so it is assigned anew at once. An empty
    // `opener` brings back the desktop's.
    ShellOpener old = std::move(Opener());
    Opener() = std::move(opener);
    return old;
}

} // namespace HelpPages
