// The save points that ask the windows: the main frame's placement, the
// palettes, and the document's settings as defaults for new windows.
// Test label: threads (the code under test runs threads of its own)
#include "PrefTestEnv.h"

#include <QWidget>

#include <chrono>
#include <thread>

#include "framework/DocWnd.h"
#include "QtTestApp.h"
#include "TimeScale.h"
#include "framework/Watchdog.h"

using QVGraphics::CColor;

namespace {

// The diffraction frame as the preferences see it.
class FakeFrame : public CQVDocWnd, public IQVDiffractFramePrefs {
public:
    void SaveWindowPlacement() override
    {
        ++placementSaves;
        if (auto prefs = CPreferences::Get()) prefs->MainFrameRect.Set(rect);
    }
    void GetWindowState(CWindowState& out) const override
    {
        out.stereoWidth = 320;
        out.tool = 0x726F7461u; // 'rota'
    }
    const CPlotSettings* GetDocumentPlotSettings() const override { return document ? &*document : nullptr; }

    QRect rect{10, 20, 640, 480};
    int placementSaves = 0;
    std::optional<CPlotSettings> document;
};

class FakePalette : public QWidget, public IQVPaletteWindow {
public:
    void SaveWindowState() override
    {
        ++saves;
        if (auto prefs = CPreferences::Get()) prefs->HelpWinVisible.Set(true);
    }
    int saves = 0;
};

class FakeHelpViewer : public QWidget, public IQVPaletteWindow {
public:
    FakeHelpViewer() { QVRegisterHelpViewer(this); }
    ~FakeHelpViewer() override { QVUnregisterHelpViewer(this); }
    void SaveWindowState() override { ++saves; }
    int saves = 0;
};

class PreferencesWindowsTest : public PrefTest {
protected:
    void SetUp() override
    {
        PrefTest::SetUp();
        SetMainWnd(&frame);
        prefs = CPreferences::Recreate(false);
    }
    void TearDown() override
    {
        SetMainWnd(nullptr);
        prefs.reset();
        PrefTest::TearDown();
    }

    FakeFrame frame;
    std::shared_ptr<CPreferences> prefs;
};

} // namespace

TEST_F(PreferencesWindowsTest, TheMainFrameStoresItsPlacement)
{
    prefs->SaveMainFramePrefs();
    EXPECT_EQ(frame.placementSaves, 1);
    RegValue stored;
    ASSERT_TRUE(Stored("MainFrameRect", &stored));
    EXPECT_EQ(stored, Bin({10, 0, 0, 0, 20, 0, 0, 0, 138, 2, 0, 0, 244, 1, 0, 0}));

    // Asked again with nothing changed, nothing is written.
    const FileStamp before = Stamp();
    prefs->SaveFramePrefs();
    EXPECT_EQ(frame.placementSaves, 2);
    EXPECT_EQ(Stamp(), before);

    SetMainWnd(nullptr);
    prefs->SaveWindowState();
    EXPECT_EQ(frame.placementSaves, 2);
}

TEST_F(PreferencesWindowsTest, PalettesAreAskedForTheirState)
{
    FakePalette palette;
    std::vector<QWidget*> list{&palette};
    prefs->SavePaletteStates(&list, true);
    EXPECT_EQ(palette.saves, 1);
    RegValue stored;
    ASSERT_TRUE(Stored("HelpWinVisible", &stored));
    EXPECT_EQ(stored, Bin({1}));

    // A window that is no palette is not asked.
    QWidget plain;
    list = {&plain};
    const FileStamp before = Stamp();
    prefs->SavePaletteStates(&list, true);
    EXPECT_EQ(Stamp(), before);

    // Without a list the help viewer is asked, when there is one.
    prefs->SavePaletteStates(nullptr, false);
    FakeHelpViewer helpViewer;
    prefs->SaveWindowState();
    EXPECT_EQ(helpViewer.saves, 1);
    EXPECT_EQ(frame.placementSaves, 2); // the main frame, then the document frame
}

TEST_F(PreferencesWindowsTest, TheDocumentsSettingsBecomeTheDefaults)
{
    frame.document.emplace(true);
    frame.document->gamma = 1.25f;
    frame.document->FindTool(ToolKind::Ruler, false)->visible = true;
    frame.document->picture.backColor = CColor(0xFF202020u);
    prefs->StoreDocumentSettings();
    EXPECT_EQ(prefs->Gamma.Get(), 1.25f);
    EXPECT_TRUE(prefs->RulerVisible.Get());
    EXPECT_EQ(prefs->WinBackColor.Get().argb, 0xFF202020u);
    EXPECT_EQ(prefs->StereoWinWidth.Get(), 320);
    EXPECT_EQ(prefs->CurActionTool.Get(), 0x726F7461u);
    RegValue stored;
    ASSERT_TRUE(Stored("Gamma", &stored));
    EXPECT_EQ(stored.bytes.size(), 4);
    ASSERT_TRUE(Stored("StereoWinWidth", &stored));
    EXPECT_EQ(stored, U32(320));
}

TEST_F(PreferencesWindowsTest, AWindowWithoutADocumentGivesOnlyItsOwnValues)
{
    prefs->Gamma.Set(1.5f);
    prefs->StoreDocumentSettings();
    EXPECT_EQ(prefs->Gamma.Get(), 1.5f);
    EXPECT_EQ(prefs->StereoWinWidth.Get(), 320);
    // The group is saved as it stands.
    RegValue stored;
    ASSERT_TRUE(Stored("StereoWinWidth", &stored));
    EXPECT_EQ(stored, U32(320));
}

TEST_F(PreferencesWindowsTest, ReplacingTheSetParksTheWatchdog)
{
    ASSERT_TRUE(StartWatchdog());
    const CWatchdog* dog = CWatchdog::Running();
    ASSERT_NE(dog, nullptr);
    // The replacement writes the whole set; the watchdog is parked meanwhile.
    int writes = 0;
    bool parkedWhileWriting = true;
    CRegistryStore::SetBeforeRenameHook([&] {
        ++writes;
        parkedWhileWriting = parkedWhileWriting && dog->IsParked();
    });
    prefs = CPreferences::Recreate(false);
    CRegistryStore::SetBeforeRenameHook(nullptr);
    EXPECT_GT(writes, 0);
    EXPECT_TRUE(parkedWhileWriting);
    // And released afterwards.
    for (int i = 0; i < ScaledMs(5000) / 10 && dog->IsParked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(dog->IsParked());
    EXPECT_TRUE(StopWatchdog());
}
