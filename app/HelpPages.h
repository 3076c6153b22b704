// Help: which page of the user guide, web address or PDF document each help
// command opens, where the guide's folder is, and showing a topic.
#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace HelpPages {

enum class Kind { kHelpPage, kWebPage, kPdf };

struct Target {
    unsigned commandId;
    Kind kind;
    // The string holding the page (below the help folder), the address or
    // the document's file name.
    std::uint32_t stringId;
};

// Every help command with its target.
std::span<const Target> Targets();
const Target* FindTarget(unsigned commandId);

// The guide's folder ("help", string 1091) in the first data folder that
// holds it; empty when there is none. The start-up hands it to the help
// viewer (InitHelp does both).
QString FindHelpFolder();
bool GetHelpFolder(QString& folder);
// What GetHelpFolder asks (by default FindHelpFolder); tests replace it. The
// previous one is returned.
using FolderLookup = std::function<QString()>;
FolderLookup SetHelpFolderLookup(FolderLookup lookup);
// Tells the help viewer its folder and makes F1 of the document windows
// show the home page.
void InitHelp();

// True when the command has a target: a web page's address goes to
// `folderOrUrl` (the support page with its query); a help page goes to
// `page` only when `folderOrUrl` (the help folder) is not empty.
bool GetHelpPage(unsigned commandId, QString& folderOrUrl, QString& page);

// Shows the command's target: a PDF document or a web page with the
// desktop's programs, a page of the guide in the help viewer. Raises the
// help errors (20795, 20802, 20806) and the unopened address (21582);
// reports a PDF document no program opens (20801, 20805, with where it is),
// now or when the desktop's opener tells, and an address likewise. A call
// made while one runs returns at once.
void ShowHelpTopic(unsigned commandId);
// The help command itself: ShowHelpTopic for the home page, its errors
// reported; a second call while one runs does nothing.
void OnHelp();
// ShowHelpTopic with its errors reported; false when one was.
bool ShowHelpTopicReported(unsigned commandId);

// The query of the support page: platform, osversion, product and version.
QString SupportQuery();
// "linux" on this platform.
QString GetOSTag();

// What hands a document or an address to the desktop instead of the
// desktop's own opener (none: the desktop's); tests set it. The previous one
// is returned.
using ShellOpener = std::function<bool(const QString&)>;
ShellOpener SetShellOpener(ShellOpener opener);
// Hands a document or an address to the desktop; the desktop's refusal is
// reported (21582 for an address, 21581 for a path), now or when its
// opener tells.
bool OpenWithDesktop(const QString& target);

} // namespace HelpPages
