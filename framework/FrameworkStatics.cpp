/*
 * Builds the framework's shared objects up front, in slot order, instead of whenever each happens
 * to be used first. InitFrameworkStatics walks a table of builders, most of which just call an
 * accessor whose local static is made on the first call, and publishes the list of slots that
 * succeeded. Null slots are skipped, so an owner must register its builder before the walk.
 */
#include "framework/FrameworkStatics.h"

#include "framework-core/Exception.h"
#include "framework/PrefValue.h"
#include "crystallography/ScatteringFactors.h"
#include "framework/Sound.h"
#include "framework-core/Status.h"

#include <array>
#include <mutex>

namespace {

void BuildSoundCache() { QVSoundCache(); }
void BuildProductGuid() { QVProductGuid(); }
void BuildEmptyString() { QVEmptyString(); }
void BuildPrefsMutex() { PrefsMutex(); }
void BuildPreferenceSetLock() { PreferenceSetLock(); }
void BuildCommandLineMarks() { QVCommandLineMarks(); }
void BuildAppPathText() { QVAppPathText(); }
void BuildElementSymbolMap() { GetAtomicMassTable(); }
// The status front end builds its registry and its subtitle on first use.
void BuildStatusRegistry() { CStatus::GetThreadRecord(); }
void BuildStatusText() { CStatus::GetSubtitle(); }
void BuildHelpViewerStateGuid() { QVHelpViewerStateGuid(); }
void BuildAlertFonts() { QVAlertFonts(); }
void BuildRichTextMark() { QVRichTextMark(); }

// The table is indexed by the QVStatic value, so its rows must keep the enumeration's order; a
// value added without a row would leave a null at the end, which the walk skips silently.
constexpr std::size_t kSlots = static_cast<std::size_t>(QVStatic::kCount);

// Constant-initialised, so owners may register from their static initialisers.
constinit std::array<QVStaticBuilder, kSlots> gBuilders = {
    &QVBuildAltKeyListeners,   // kAltKeyListeners
    &BuildSoundCache,          // kSoundCache
    &BuildProductGuid,         // kProductGuid
    &BuildEmptyString,         // kEmptyString
    &BuildPrefsMutex,          // kPrefsMutex
    &BuildPreferenceSetLock,   // kPreferenceSetLock
    &BuildCommandLineMarks,    // kCommandLineMarks
    &BuildAppPathText,         // kAppPathText
    nullptr,                   // kGraphicsObjects: graphics library
    &BuildElementSymbolMap,    // kElementSymbolMap
    &BuildStatusRegistry,      // kStatusRegistry
    &BuildStatusText,          // kStatusText
    nullptr,                   // kMenuMaps: toolkit
    &BuildHelpViewerStateGuid, // kHelpViewerStateGuid
    nullptr,                   // kToolkitLocks: toolkit
    nullptr,                   // kToolkitContainer: toolkit
    &BuildAlertFonts,          // kAlertFonts
    nullptr,                   // kHelpViewerFactory: toolkit
    &BuildRichTextMark,        // kRichTextMark
};

std::mutex& BuiltLock()
{
    static std::mutex lock;
    return lock;
}
std::vector<QVStatic>& Built()
{
    static std::vector<QVStatic> built;
    return built;
}

} // namespace

const QUuid& QVProductGuid()
{
    static const QUuid guid{QStringView(kProductGuidText)};
    return guid;
}

const QUuid& QVHelpViewerStateGuid()
{
    static const QUuid guid{QStringView(kHelpViewerStateGuidText)};
    return guid;
}

const QString& QVEmptyString()
{
    static const QString empty;
    return empty;
}

const QVCommandLineMarkSet& QVCommandLineMarks()
{
    static const QVCommandLineMarkSet marks;
    return marks;
}

// The string starts empty and is handed out writable: what a caller assigns is what later calls
// return.
QString& QVAppPathText()
{
    static QString path;
    return path;
}

const QVAlertFontSet& QVAlertFonts()
{
    static const QVAlertFontSet fonts;
    return fonts;
}

const QString& QVRichTextMark()
{
    static const QString mark(QStringLiteral("{\\rtf"));
    return mark;
}

void QVSetStaticBuilder(QVStatic slot, QVStaticBuilder build)
{
    const auto i = static_cast<std::size_t>(slot);
    // A slot out of range, such as kCount, is ignored; a null builder makes the walk pass the slot
    // over.
    if (i < kSlots) gBuilders[i] = build;
}

bool InitFrameworkStatics()
{
    // Collected locally, so the lock is not held while builders run and readers see the previous
    // list until the walk is complete.
    std::vector<QVStatic> built;
    bool ok = true;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const QVStaticBuilder build = gBuilders[i];
        if (!build) continue;
        try {
            build();
            built.push_back(static_cast<QVStatic>(i));
        } catch (CQVException& e) {
            // One failure does not stop the walk: the slot stays off the list and the result
            // becomes false. An exception of another type leaves the function with the published
            // list unchanged.
            e.Report();
            ok = false;
        }
    }
    std::lock_guard lock(BuiltLock());
    Built() = std::move(built);
    return ok;
}

std::vector<QVStatic> FrameworkStaticsBuilt()
{
    // The returned copy is made before the lock is released.
    std::lock_guard lock(BuiltLock());
    return Built();
}
