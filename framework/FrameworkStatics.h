// The framework's process-wide objects: containers, locks, the named
// preferences mutex, GUID values, font names and short strings that several
// parts of the program share. Each is built on first use by its accessor, so
// no object depends on the link order of the files that define them; and
// InitFrameworkStatics, run by main() before the application object exists,
// builds them all in one fixed order, so they exist before anything runs and
// are destroyed in the reverse order at exit.
//
// Objects owned by layers above the framework (graphics, toolkit) and those
// whose accessor is private to their file take their place in the order by
// registering a builder for their slot (QVSetStaticBuilder), typically from a
// static initialiser of their own file.
#pragma once
#include <QString>
#include <QUuid>

#include <vector>

// The objects, in the order they are built.
enum class QVStatic : int {
    kAltKeyListeners = 0, // window utilities: the Alt-key listener list
    kSoundCache,          // the sounds loaded so far
    kProductGuid,         // "5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5"
    kEmptyString,         // an empty string constant
    kPrefsMutex,          // "Zephyrolancia-Preferences-<product GUID>"
    kPreferenceSetLock,   // held while the application's preference set is replaced
    kCommandLineMarks,    // "*", "&", "?" and "!"
    kAppPathText,         // the application path text
    kGraphicsObjects,     // graphics library: two maps, a lock, the graphics start-up object
    kElementSymbolMap,    // elements: the atomic-mass map
    kStatusRegistry,      // status: the per-thread records and their lock
    kStatusText,          // status: the subtitle text and its lock
    kMenuMaps,            // toolkit: the owner-drawn menu maps
    kHelpViewerStateGuid, // the help viewer's state in the palette synchronisation
    kToolkitLocks,        // toolkit: two locks
    kToolkitContainer,    // toolkit: a container released at exit
    kAlertFonts,          // "Arial Bold", "Arial", "Verdana"
    kHelpViewerFactory,   // toolkit: the help viewer control's factory
    kRichTextMark,        // "{\rtf"
    kCount
};

// ---- the objects the framework itself defines ----

inline constexpr char16_t kProductGuidText[] = u"5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";
inline constexpr char16_t kHelpViewerStateGuidText[] = u"9d2f4a60-3c1e-4b8a-a7d5-61e0c8b3f2a9";

const QUuid& QVProductGuid();
const QUuid& QVHelpViewerStateGuid();
const QString& QVEmptyString();

// The marks of the command line and of the expansion of file arguments.
struct QVCommandLineMarkSet {
    QString star{QStringLiteral("*")};
    QString ampersand{QStringLiteral("&")};
    QString question{QStringLiteral("?")};
    QString exclamation{QStringLiteral("!")};
};
const QVCommandLineMarkSet& QVCommandLineMarks();

// The application path text, set at start-up (user-interface thread only).
QString& QVAppPathText();

// The face names of the alert box's fonts.
struct QVAlertFontSet {
    QString bold{QStringLiteral("Arial Bold")};
    QString regular{QStringLiteral("Arial")};
    QString code{QStringLiteral("Verdana")};
};
const QVAlertFontSet& QVAlertFonts();

// A text that begins with it is rich text, any other plain text.
const QString& QVRichTextMark();

// Builds the window utilities' Alt-key listener list, empty.
void QVBuildAltKeyListeners();

// ---- the fixed order ----

using QVStaticBuilder = void (*)();
// Sets the builder of a slot (null: none). Safe from static initialisers:
// the table is constant-initialised.
void QVSetStaticBuilder(QVStatic slot, QVStaticBuilder build);

// Builds every object that has a builder, in slot order. An object that
// cannot be built (the named preferences mutex) is reported, and the result
// is false. Building again returns the same objects.
bool InitFrameworkStatics();
// The slots the last InitFrameworkStatics built, in the order it built them.
std::vector<QVStatic> FrameworkStaticsBuilt();
