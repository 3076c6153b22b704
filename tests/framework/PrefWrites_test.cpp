// Writes of the settings store that fail, and a set that a newer build wrote:
// a save the user asked for says each failure, the save points say theirs
// once a run, and no write but a save on purpose that the user agreed to
// changes a newer build's set.
#include "AlertRecorder.h"
#include "PrefTestEnv.h"
#include "ReadOnlyFolder.h"
#include "WriteFailures.h"

#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

RegValue F32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return PrefTest::U32(bits);
}

// The ways a write of the store fails, while a StoreFailure lives.
enum class Way { kDiskFull, kReadOnlyFolder };

struct WayCase {
    const char* name;
    Way way;
    const char* reason; // the system's text the alert gives
};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

const WayCase kWays[] = {
    // A file-size limit fails the write part way, as a full disk does.
    {"DiskFull", Way::kDiskFull, "File too large"},
    {"ReadOnlyFolder", Way::kReadOnlyFolder, "Permission denied"},
};

class StoreFailure {
public:
    explicit StoreFailure(Way way)
    {
        if (way == Way::kDiskFull) limit_.emplace(64);
        else folder_.emplace(QFileInfo(PrefTest::UserFile()).absolutePath().toStdString());
    }

private:
    std::optional<writefail::ScopedFileSizeLimit> limit_;
    std::optional<ScopedReadOnlyFolder> folder_;
};

class PrefWrites : public PrefTest {
protected:
    void SetUp() override
    {
        PrefTest::SetUp();
        recorder.emplace();
        recorder->onAlert = [this](const CQVException&) {
            if (PrefsMutex().IsLockedByCaller()) ++alertsUnderLock;
        };
    }
    void TearDown() override
    {
        recorder.reset();
        PrefTest::TearDown();
    }
    QString Said(std::size_t i) const
    {
        return QString::fromStdU16String(recorder->messages.at(i) + u' ' + recorder->advice.at(i));
    }
    // The alert at `i` says that the store could not be saved, naming its file and `reason`.
    void ExpectNotSaved(std::size_t i, const char* reason) const
    {
        ASSERT_LT(i, recorder->codes.size());
        EXPECT_EQ(recorder->codes[i], CQVXPrefsNotSaved::kCode);
        EXPECT_TRUE(Said(i).contains(u'\'' + UserFile() + u'\'')) << Said(i).toStdString();
        EXPECT_TRUE(Said(i).contains(QString::fromLatin1(reason))) << Said(i).toStdString();
    }
    // Nothing beside the store but its lock: no unfinished write left.
    static QStringList Beside()
    {
        const QFileInfo store(UserFile());
        return QDir(store.absolutePath()).entryList(QDir::Files | QDir::Hidden);
    }

    std::optional<AlertRecorder> recorder;
};

class SavePointFailures : public PrefWrites, public ::testing::WithParamInterface<WayCase> {};

} // namespace

// Preferences Apply: each failure is one alert (not one per value) with the
// store's file and the reason, the store stays as it was, and the group is
// not taken as saved, so that the same save writes it once the cause is gone.
TEST_F(PrefWrites, ASaveOnPurposeThatFailsIsSaidEachTimeAndKeepsTheStore)
{
    for (const WayCase& c : kWays) {
        SCOPED_TRACE(c.name);
        const auto prefs = CPreferences::Recreate(false);
        prefs->DMin.Set(0.75f);
        prefs->MaxNumRefs.Set(321);
        const FileStamp before = Stamp();
        const QStringList beside = Beside();
        recorder->Clear();
        {
            StoreFailure failure(c.way);
            EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), CQVPreferences::SaveOutcome::kFailed);
            EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), CQVPreferences::SaveOutcome::kFailed);
        }
        ASSERT_EQ(recorder->codes.size(), 2u);
        ExpectNotSaved(0, c.reason);
        ExpectNotSaved(1, c.reason);
        EXPECT_EQ(Stamp(), before);
        EXPECT_EQ(Beside(), beside);

        EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), CQVPreferences::SaveOutcome::kSaved);
        EXPECT_EQ(recorder->codes.size(), 2u);
        RegValue stored;
        ASSERT_TRUE(Stored("DMin", &stored));
        EXPECT_EQ(stored, F32(0.75f));
        ASSERT_TRUE(Stored("MaxNumRefs", &stored));
        EXPECT_EQ(stored, U32(321));
        CPreferences::Release();
    }
    EXPECT_EQ(alertsUnderLock, 0);
}

// Start-up, the save points while the program runs and the end: the first
// failure is said, the others of the run are not, and what a save point
// could not write is written by the next one once the store takes writes.
TEST_P(SavePointFailures, AreSaidOnceARunAndWrittenLater)
{
    const WayCase& c = GetParam();
    CPreferences::Recreate(false);
    CPreferences::Release();
    const FileStamp before = Stamp();
    std::shared_ptr<CPreferences> prefs;
    {
        StoreFailure failure(c.way);
        prefs = CPreferences::Recreate(false);
        ASSERT_EQ(recorder->codes.size(), 1u);
        ExpectNotSaved(0, c.reason);
        prefs->XScale.Set(800.0f);
        prefs->SaveOptionGroups();
        prefs->MainFrameRect.Set(QRect(10, 20, 500, 400));
        prefs->SaveGroup(CQVPreferences::kPlacementGroup, false);
        prefs->LastVisitedFolder.Set(CQVPath("/data/crystals"));
        prefs->LastVisitedFolder.Save();
        prefs->SaveUpdateCheckPrefs();
        EXPECT_EQ(recorder->codes.size(), 1u);
        // A save on purpose is said all the same.
        EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), CQVPreferences::SaveOutcome::kFailed);
        ASSERT_EQ(recorder->codes.size(), 2u);
        ExpectNotSaved(1, c.reason);
    }
    EXPECT_EQ(Stamp(), before);

    prefs->SaveOptionGroups();
    prefs->SaveGroup(CQVPreferences::kPlacementGroup, false);
    RegValue stored;
    ASSERT_TRUE(Stored("XScale", &stored));
    EXPECT_EQ(stored, F32(800.0f));
    ASSERT_TRUE(Stored("MainFrameRect", &stored));
    EXPECT_EQ(stored, Bin({10, 0, 0, 0, 20, 0, 0, 0, 0xFE, 1, 0, 0, 0xA4, 1, 0, 0}));
    EXPECT_EQ(recorder->codes.size(), 2u);
    EXPECT_EQ(alertsUnderLock, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SavePointFailures, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<WayCase>& way) { return std::string(way.param.name); });

// A settings folder that cannot even be made (below a plain file): said once
// as well, and the program goes on with its values.
TEST_F(PrefWrites, AStoreWhoseFolderCannotBeMadeIsSaidOnce)
{
    QFile blocker(dir + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ::setenv("XDG_CONFIG_HOME", qPrintable(dir + "/blocker/config"), 1);
    const auto prefs = CPreferences::Recreate(false);
    prefs->XScale.Set(800.0f);
    prefs->SaveOptionGroups();
    CPreferences::Release();
    ASSERT_EQ(recorder->codes.size(), 1u);
    ExpectNotSaved(0, "Not a directory");
    EXPECT_EQ(prefs->Gamma.Get(), 2.2f);
}

// A set that a newer build wrote stays byte for byte what it was through a
// start, every save point, both restores and the end: running this build
// costs the newer one nothing.
TEST_F(PrefWrites, ANewerBuildsSetIsKeptByEveryWriteNoUserAskedFor)
{
    Store("PrefsVersion", U32(CPreferences::kCurrentPrefsVersion + 1));
    Store("Gamma", F32(1.0f));
    Store("XScale", F32(500.0f));
    Store("NewerOnly", U32(7));
    const FileStamp newer = Stamp();

    auto prefs = CPreferences::Recreate(false);
    EXPECT_EQ(recorder->codes, std::vector<std::uint32_t>{CQVXBadPrefsVersion::kCode});
    EXPECT_EQ(prefs->Gamma.Get(), 2.2f);
    prefs->MainFrameRect.Set(QRect(10, 20, 500, 400));
    prefs->SaveMainFramePrefs();
    prefs->SaveWindowState();
    prefs->SaveGroup(CQVPreferences::kPlacementGroup, false);
    prefs->XScale.Set(800.0f);
    prefs->SaveOptionGroups();
    prefs->StoreDocumentSettings();
    prefs->SaveGroup(CQVPreferences::kSaveAllMask, true);
    prefs->UpdateCheckInterval.Set(86400);
    prefs->SaveUpdateCheckPrefs();
    prefs->LastVisitedFolder.Set(CQVPath("/data/crystals"));
    prefs->LastVisitedFolder.Save();
    prefs->RestoreSaved();
    prefs = CPreferences::Recreate(true);
    CPreferences::Release();
    EXPECT_EQ(Stamp(), newer);
    // Each rebuild of the set, the restores too, says that the defaults are used; nothing else is said.
    EXPECT_EQ(recorder->codes, std::vector<std::uint32_t>(3, CQVXBadPrefsVersion::kCode));
    EXPECT_EQ(alertsUnderLock, 0);
}

// A save on purpose over a newer build's set asks first. Kept, nothing is
// written; replaced, this build's whole set (the changes of the run with it)
// takes its place, and the next save asks nothing.
TEST_F(PrefWrites, ASaveOnPurposeOverANewerBuildsSetAsksFirst)
{
    struct Case {
        const char* what;
        int answer;
        CQVPreferences::SaveOutcome outcome;
    } cases[] = {
        {"kept", kAnswerSecond, CQVPreferences::SaveOutcome::kKept},
        {"replaced", kAnswerFirst, CQVPreferences::SaveOutcome::kSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Store("PrefsVersion", U32(CPreferences::kCurrentPrefsVersion + 1));
        Store("Gamma", F32(1.0f));
        const FileStamp newer = Stamp();
        const auto prefs = CPreferences::Recreate(false);
        recorder->Clear();
        recorder->answer = c.answer;
        prefs->DMin.Set(0.75f);
        EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), c.outcome);
        ASSERT_EQ(recorder->codes, std::vector<std::uint32_t>{CQVXReplaceNewerPrefs::kCode});
        EXPECT_EQ(recorder->kinds[0], kAlertWarning); // two buttons, the second (Keep) the default
        if (c.outcome == CQVPreferences::SaveOutcome::kKept) {
            EXPECT_EQ(Stamp(), newer);
            continue;
        }
        RegValue stored;
        ASSERT_TRUE(Stored("PrefsVersion", &stored));
        EXPECT_EQ(stored, U32(CPreferences::kCurrentPrefsVersion));
        ASSERT_TRUE(Stored("Gamma", &stored));
        EXPECT_EQ(stored, F32(2.2f));
        ASSERT_TRUE(Stored("DMin", &stored));
        EXPECT_EQ(stored, F32(0.75f));
        prefs->DMin.Set(0.5f);
        EXPECT_EQ(prefs->SaveOnPurpose(CPreferences::kGeneral), CQVPreferences::SaveOutcome::kSaved);
        ASSERT_TRUE(Stored("DMin", &stored));
        EXPECT_EQ(stored, F32(0.5f));
        EXPECT_EQ(recorder->codes.size(), 1u);
    }
    EXPECT_EQ(alertsUnderLock, 0);
}
