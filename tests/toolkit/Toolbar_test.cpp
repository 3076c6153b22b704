/*
 * Tests the toolbar's layout, radio groups, shortcuts, tooltips, menus, display options and stored
 * state. The fixture gives a test its own configuration folder and fresh preferences; MakeBar then
 * places a six-item bar in a frame that acts as the main window. Tests drive the bar with mouse
 * clicks, key presses or menu command ids, and read the outcome from item windows, a Listener, the
 * recorded alerts or the registry store. Preferences that shape the bar are set before MakeBar,
 * and a test that needs a second bar resets the first one beforehand.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include <cstdlib>
#include <string>
#include <vector>

#include "StubToolbar.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework-core/Report.h"
#include "framework-core/Status.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "platform/RegistryStore.h"
#include "platform/ResString.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowWalk.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/QVToolbar.h"
#include "resources/menus/CommandIds.h"

namespace {

// These codes identify items everywhere in the tests: in descriptions, in lookups such as
// ItemWindow, and in the first four bytes of a stored record.
constexpr std::uint32_t kArrw = QVFourCC("arrw"), kMove = QVFourCC("move"), kRota = QVFourCC("rota"),
                        kMagn = QVFourCC("magn"), kRduc = QVFourCC("rduc"), kView = QVFourCC("view");
constexpr std::uint32_t kSepf = CQVToolbar::kSepFixed, kSepx = CQVToolbar::kSepExpand;
constexpr std::uint32_t kToolsGroup = 2818; // any string id serves as the section label

// A toolbar with six items: three radio tools in one labelled section, three push buttons.
std::vector<CQVToolbar::ItemDesc> SixItems()
{
    // Takes the fields in a fixed order so that the table below stays readable. A status id of -1
    // is the default, and -1 as the command marks an item that runs none.
    auto desc = [](std::uint32_t code, unsigned shortcut, bool radio, bool active, std::uint32_t group, int text,
                   int image, int command, int control, int status = -1) {
        CQVToolbar::ItemDesc d;
        d.code = code;
        d.shortcut = shortcut;
        d.radio = radio;
        d.initiallyActive = active;
        d.group = group;
        d.textId = text;
        d.imageId = image;
        d.commandId = command;
        d.controlId = control;
        d.statusId = status;
        return d;
    };
    // The first three share a labelled group and exclude one another, with rota active at the
    // start. Only move has a status text, and only magn and rduc carry a command. The push buttons
    // have shortcut 0, which must not be selectable.
    return {
        desc(kArrw, 'A', true, false, kToolsGroup, 32868, 3302, -1, 2350),
        desc(kMove, 'V', true, false, kToolsGroup, 32869, 3312, -1, 2351, 32870),
        desc(kRota, 'H', true, true, kToolsGroup, 32870, 3316, -1, 2352),
        desc(kMagn, 0, false, false, 1, 32871, 3311, int(Cmd::kZoomIn), 2353),
        desc(kRduc, 0, false, false, 1, 32868, 3315, int(Cmd::kZoomOut), 2354),
        desc(kView, 0, false, false, 1, 32869, 3308, -1, 2355),
    };
}

// Supplies the six items by itself, so that a bar can be made without arguments, both in MakeBar
// and for a second bar in another window.
class TestToolbar : public CStubToolbar {
public:
    TestToolbar() : CStubToolbar(SixItems(), {}) {}
};

// The positions matter: tests address items as a first command id plus the index in this list.
// magn is 4, rduc 6 and view 8, with separators at 3, 5 and 7.
const std::vector<CQVToolbar::InitRec> kDefaultList = {
    {kArrw, 1}, {kMove, 1}, {kRota, 1}, {kSepx, 1}, {kMagn, 1}, {kSepf, 1}, {kRduc, 1}, {kSepx, 1}, {kView, 1},
};

// The document frame the bar lives in: the main window, with a document.
class TestFrame : public QWidget, public IQVFrameWindow, public IQVCmdUIHandler {
public:
    bool HasActiveDocument() const override { return true; }
    // Returning false tells the caller that the command was not handled here. Zoom in alone is
    // answered, which lets a test compare it with rduc, whose command nobody claims.
    bool OnUpdateCommandUI(CQVCmdUI& ui) override
    {
        if (ui.m_nID != Cmd::kZoomIn) return false;
        ui.Enable(magnEnabled);
        return true;
    }
    bool magnEnabled = true;
};

// A top-level window that records the broadcasts it receives.
class Listener : public CQVReceiver<QWidget> {
public:
    // For a new-tool announcement the first parameter is the item code and the second the sender;
    // for a command the first parameter is the command id.
    QVLResult OnQVMessage(unsigned message, QVWParam w, QVLParam l) override
    {
        if (QVMsgNewTool.Matches(message)) newTools.push_back({std::uint32_t(w), l});
        if (message == kMsgCommand) commands.push_back(unsigned(w));
        return 0;
    }
    struct NewTool {
        std::uint32_t code;
        QVLParam sender;
    };
    std::vector<NewTool> newTools;
    std::vector<unsigned> commands;
};

class ToolbarTest : public ::testing::Test {
protected:
    // The environment must point to the test folder before the preferences are created, or they
    // would be read from and written to the user's own configuration. The alert handler is in
    // place by then too, so problems found while loading are recorded.
    void SetUp() override
    {
        folder = MakeTestFolder("toolbar");
        ASSERT_FALSE(folder.empty());
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (folder + "/etc").c_str(), 1);
        // The runtime directory lies beside the test folder, not inside it, so TearDown has to
        // remove it separately.
        const std::string runtime = folder + "-run";
        QDir().mkpath(QString::fromStdString(runtime));
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SetQuietMode(false);
        // Collects the codes instead of showing anything. The lambda captures `this`, so TearDown
        // must remove it before the fixture goes away.
        SetAlertHandler([this](int, const CQVException& e) {
            alerts.push_back(e.code);
            return 1;
        });
        prefs = CPreferences::Recreate(false); // writes a whole stored set
        ASSERT_TRUE(prefs);
        prefs->ToolbarShowText.Set(false); // icon only unless a test says otherwise
    }
    // The order matters. The application drops its pointer to the main window before that window
    // is destroyed, and the bar goes before the frame that holds it, since a Qt parent deletes its
    // children and `bar` would then delete it again. The local share of the preferences is given
    // up before Release.
    void TearDown() override
    {
        if (CQVThreadQueue::App()) CQVThreadQueue::App()->SetMainWindow(nullptr);
        bar.reset();
        frame.reset();
        prefs.reset();
        CPreferences::Release();
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir(QString::fromStdString(folder + "-run")).removeRecursively();
    }

    // Builds frame and bar, fills the bar from `list`, shows the frame and lays the items out for
    // the given width. Assigning `frame` destroys a previous one, so `bar` must be reset before a
    // second call within the same test.
    TestToolbar& MakeBar(int width, const std::vector<CQVToolbar::InitRec>& list = kDefaultList)
    {
        frame = std::make_unique<TestFrame>();
        CQVThreadQueue::App()->SetMainWindow(frame.get());
        frame->resize(width, 60);
        bar = std::make_unique<TestToolbar>();
        bar->CreateBar(frame.get(), 0);
        bar->setGeometry(0, 0, width, 40);
        bar->SetItems(list.data(), list.size(), false);
        frame->show();
        bar->RecalcItemLayout(false);
        return *bar;
    }
    static QByteArray Blob(const std::vector<std::array<std::uint8_t, 8>>& recs)
    {
        QByteArray b;
        for (const auto& r : recs) b.append(reinterpret_cast<const char*>(r.data()), 8);
        return b;
    }
    // Makes one stored record: the code with its lowest byte first, the visible flag, then three
    // bytes of padding. Code 0x11223344 with flag 1 gives 44 33 22 11 01 00 00 00. `pad` lets a
    // test spoil the first padding byte.
    static std::array<std::uint8_t, 8> Rec(std::uint32_t code, std::uint8_t visible, std::uint8_t pad = 0)
    {
        return {std::uint8_t(code),
                std::uint8_t(code >> 8),
                std::uint8_t(code >> 16),
                std::uint8_t(code >> 24),
                visible,
                pad,
                0,
                0};
    }
    // Writes the block straight into the store, past the preferences object, so a copy already
    // loaded does not learn of it. A failed assertion here ends only this function; the calling
    // test goes on.
    static void StoreState(const QByteArray& blob)
    {
        ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Modify([&](CRegistryTree& t) {
            const QString key = QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences");
            t.CreateKey(key);
            return t.SetValue(key, QStringLiteral("ToolbarState"), RegValue::Binary(blob));
        }));
    }
    int Alerts(std::uint32_t code) const { return int(std::count(alerts.begin(), alerts.end(), code)); }

    std::string folder;
    std::vector<std::uint32_t> alerts;
    std::shared_ptr<CPreferences> prefs;
    std::unique_ptr<TestFrame> frame;
    // Declared after `frame`, so it is destroyed first even if TearDown did not reset it.
    std::unique_ptr<TestToolbar> bar;
};

// ---- Layout ----------------------------------------------------------------------------

// Icon only at 96 dpi: buttons 24 wide (18 + 2 x 3), 4 before the first, 1
// between buttons, 5 + 19 + 5 around a fixed separator, 0 around an
// expanding one: 179 pixels in all.
TEST_F(ToolbarTest, SpareWidthGoesToExpandingSeparatorsRemainderFirst)
{
    // 179 pixels are needed, so 184 leaves 5 to share out. The positions below assume a unit of 1,
    // hence the assertion.
    ASSERT_EQ(MakeBar(184).Unit(), 1);
    struct Place {
        std::uint32_t code;
        int left, width;
    };
    // rota ends at 78; the first expanding separator takes 3, so magn starts at 81 and ends at
    // 105. The fixed separator adds 5 + 19 + 5, giving 134 for rduc, which ends at 158. The second
    // separator takes 2, so view starts at 160 and ends at 184, the bar's full width.
    const Place places[] = {{kArrw, 4, 24},  {kMove, 29, 24},  {kRota, 54, 24},
                            {kMagn, 81, 24}, {kRduc, 134, 24}, {kView, 160, 24}};
    for (const Place& p : places) {
        const QRect g = bar->ItemWindow(p.code)->geometry();
        EXPECT_EQ(g.left(), p.left) << std::hex << p.code;
        EXPECT_EQ(g.width(), p.width) << std::hex << p.code;
        EXPECT_TRUE(bar->ItemWindow(p.code)->isVisible());
    }
    // The two expanding separators share 5 spare pixels: 3, then 2.
    const auto& items = bar->Items();
    EXPECT_EQ(items[3].window->geometry(), QRect(78, items[3].window->y(), 3, items[3].window->height()));
    EXPECT_EQ(items[7].window->width(), 2);
    EXPECT_FALSE(bar->Chevron()->isVisible());
    // Vertically centred in the bar.
    const QRect magn = bar->ItemWindow(kMagn)->geometry();
    EXPECT_EQ(magn.top(), (40 - magn.height()) / 2);
}

TEST_F(ToolbarTest, TrailingSectionsGoBehindTheChevron)
{
    // The chevron's 20 leaves 130. The tools, magn and the fixed separator with its leading gap
    // take 4 + 74 + 24 + 5 + 19 = 126 and fit; rduc with the trailing gap would make it 155. The
    // four fitted sections are the tools, the expanding separator, magn and the fixed separator.
    MakeBar(150);
    // 179 does not fit: sections leave from the end until the rest plus the
    // chevron (18 + 2) fits: view, its separator and rduc go.
    EXPECT_EQ(bar->FittedSectionCount(), 4u);
    EXPECT_TRUE(bar->ItemWindow(kMagn)->isVisible());
    EXPECT_FALSE(bar->ItemWindow(kRduc)->isVisible());
    EXPECT_FALSE(bar->ItemWindow(kView)->isVisible());
    ASSERT_TRUE(bar->Chevron()->isVisible());
    EXPECT_EQ(bar->Chevron()->geometry().right(), 149);
    // The fitted 126 pixels leave 4 before the chevron's 20: the expanding
    // separator takes them, and nothing reaches under the chevron.
    EXPECT_EQ(bar->ItemWindow(kMagn)->x(), 82);
    EXPECT_LT(bar->ItemWindow(kMagn)->geometry().right(), bar->Chevron()->x());

    // The menu entries sit in a submenu under the first action, as in a menu bar.
    QMenu* popup = bar->ChevronMenu()->actions().value(0)->menu();
    ASSERT_NE(popup, nullptr);
    QStringList entries;
    for (QAction* a : popup->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : QString::number(QVCommandId(a)));
    // rduc (index 6), view (index 8)
    const QStringList expected{QString::number(Cmd::kToolbarChevronFirst + 6), QStringLiteral("-"),
                               QString::number(Cmd::kToolbarChevronFirst + 8)};
    EXPECT_EQ(entries, expected);
}

TEST_F(ToolbarTest, ABarNarrowerThanItsFirstSectionListsEveryItemBehindTheChevron)
{
    // The three tools stay together as one section and need 78 pixels, far more than 30, so no
    // section fits.
    MakeBar(30);
    EXPECT_EQ(bar->FittedSectionCount(), 0u);
    for (std::uint32_t code : {kArrw, kMove, kRota, kMagn, kRduc, kView})
        EXPECT_FALSE(bar->ItemWindow(code)->isVisible());
    QMenu* popup = bar->ChevronMenu()->actions().value(0)->menu();
    ASSERT_NE(popup, nullptr);
    QStringList entries;
    for (QAction* a : popup->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : QString::number(QVCommandId(a) - Cmd::kToolbarChevronFirst));
    // Never a separator first or last; a run of separators gives one.
    EXPECT_EQ(entries.join(' ').toStdString(), "0 1 2 - 4 - 6 - 8");
}

TEST_F(ToolbarTest, ConsecutiveSeparatorsAddTheirGapOnce)
{
    // Indices 1 and 2 are the two fixed separators, 4 the expanding one and 5 the fixed one after
    // it.
    MakeBar(300, {{kMagn, 1}, {kSepf, 1}, {kSepf, 1}, {kRduc, 1}, {kSepx, 1}, {kSepf, 1}, {kView, 1}});
    // The first of two fixed separators is hidden, and the fixed one after an
    // expanding one too: magn 4..28, sepf 33..52, rduc 57..81, sepx takes the rest.
    EXPECT_FALSE(bar->Items()[1].visible);
    EXPECT_TRUE(bar->Items()[2].visible);
    EXPECT_FALSE(bar->Items()[5].visible);
    EXPECT_EQ(bar->ItemWindow(kRduc)->x(), 57);
    // view takes the last 24 pixels, 276 to 299, which leaves 81 to 275 to the expanding
    // separator.
    EXPECT_EQ(bar->ItemWindow(kView)->geometry().right(), 299);
}

TEST_F(ToolbarTest, ChevronEntryClicksTheHiddenItem)
{
    // After the chevron's 20 only 40 pixels remain, less than the tools need, so every item is
    // hidden and reachable only through its menu id.
    MakeBar(60);
    Listener main;
    // MakeBar registers the frame as the main window, so the listener has to replace it afterwards
    // to receive the command.
    CQVThreadQueue::App()->SetMainWindow(&main);
    ASSERT_FALSE(bar->ItemWindow(kMove)->isVisible());
    EXPECT_TRUE(bar->OnToolbarCommand(Cmd::kToolbarChevronFirst + 1)); // move
    EXPECT_TRUE(bar->IsItemActive(kMove));
    bar->OnToolbarCommand(Cmd::kToolbarChevronFirst + 4); // magn runs its command
    // The command is posted, not sent, so it arrives only once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.commands, std::vector<unsigned>{Cmd::kZoomIn});
    EXPECT_TRUE(bar->OnToolbarCommand(Cmd::kToolbarChevronLast)); // beyond the items: ignored
}

// ---- Groups and clicks ------------------------------------------------------------

TEST_F(ToolbarTest, RadioGroupHasOneActiveItemAndAnnouncesIt)
{
    // Created and shown before the bar, so it is already a top-level window when announcements go
    // out.
    Listener listener;
    listener.show();
    MakeBar(300);
    EXPECT_TRUE(bar->IsItemActive(kRota)); // active at start
    EXPECT_TRUE(bar->Button(kRota)->IsDown());
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kRota);
    // A group that no item belongs to yields kNull, not an error.
    EXPECT_EQ(bar->GetActiveItem(12345), CQVToolbar::kNull);
    // Anything announced while the bar was being built is dropped, so the counts below start from
    // zero.
    listener.newTools.clear();

    QTest::mouseClick(bar->Button(kArrw), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kArrw);
    EXPECT_TRUE(bar->Button(kArrw)->IsDown());
    EXPECT_FALSE(bar->Button(kRota)->IsDown());
    ASSERT_EQ(listener.newTools.size(), 1u);
    EXPECT_EQ(listener.newTools[0].code, kArrw);

    // Clicking the active item again sends nothing.
    QTest::mouseClick(bar->Button(kArrw), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(listener.newTools.size(), 1u);
    EXPECT_TRUE(bar->Button(kArrw)->IsDown());

    // Another window's announcement moves the active item without a new broadcast.
    CQVMsgGeneral(QVMsgNewTool.id, QVLParam(&listener), QVWParam(kMove), false).Deliver();
    // The bar follows the announcement and releases arrw. The listener's count rises from 1 to 2
    // through this delivery alone; a bar that answered with its own broadcast would make it 3.
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kMove);
    EXPECT_FALSE(bar->Button(kArrw)->IsDown());
    EXPECT_EQ(listener.newTools.size(), 2u); // only the test's own
}

TEST_F(ToolbarTest, ChoosingAToolShowsItsStatusTextAndAnotherClearsIt)
{
    MakeBar(300);
    // The subtitle is shared by the whole program, so text left by earlier code is removed before
    // the first click.
    CStatus::ClearSubtitle(false);
    QTest::mouseClick(bar->Button(kMove), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(CStatus::GetSubtitle(), u"Use Small Si&ze"); // string 32870
    QTest::mouseClick(bar->Button(kArrw), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(CStatus::GetSubtitle(), u""); // arrw has no status text
}

TEST_F(ToolbarTest, ShortcutsSelectByUpperCaseCharacter)
{
    MakeBar(300);
    // The lower-case letter is raised before the comparison, so 'v' finds the item registered with
    // 'V'.
    EXPECT_TRUE(bar->SelectItemByShortcut('v'));
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kMove);
    EXPECT_TRUE(bar->SelectItemByShortcut('A'));
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kArrw);
    EXPECT_FALSE(bar->SelectItemByShortcut('q'));
    // The push buttons are described with shortcut 0, so a plain comparison would match magn; 0
    // has to be turned away.
    EXPECT_FALSE(bar->SelectItemByShortcut(0));
}

TEST_F(ToolbarTest, AcceleratorTableSelectsItemsWhileTheBarHasTheFocus)
{
    MakeBar(300);
    // Items with shortcut 0 contribute no accelerator, so six items give three keys. A set is used
    // because the order of the actions does not matter.
    std::set<QString> keys;
    for (QAction* a : bar->Accelerators()) keys.insert(a->shortcut().toString());
    EXPECT_EQ(keys, (std::set<QString>{"A", "H", "V"}));
    QApplication::setActiveWindow(frame.get());
    // Qt delivers shortcuts according to the active window and its focus widget, so the test waits
    // for activation before pressing keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setFocus();
    QTest::keyClick(bar.get(), Qt::Key_V);
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kMove);
    // Elsewhere in the window the letters are the focus widget's own.
    auto* edit = new QLineEdit(frame.get());
    // Placed below the 40-pixel bar, inside the 60-pixel frame.
    edit->setGeometry(0, 45, 100, 15);
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A);
    // move is still active and the letter went into the edit field: the accelerator did not take
    // the key away from the widget with the focus.
    EXPECT_EQ(bar->GetActiveItem(kToolsGroup), kMove);
    EXPECT_EQ(edit->text(), "a");
}

TEST_F(ToolbarTest, TooltipsComeFromTheStringOfTheControlId)
{
    MakeBar(300);
    // Control 2202's tooltip is string 10702.
    CQVToolbar::ItemDesc view = *bar->FindDesc(kView);
    view.controlId = 2202;
    bar->SetItemInfo(&view, 1);
    bar->Button(kView)->SetControlId(2202);
    const QString expected = Res(10702);
    ASSERT_FALSE(expected.isEmpty());
    QWidget* button = bar->Button(kView);
    // The button's geometry is in the bar's coordinates. That fits, because the help event goes to
    // the bar, which finds the item under the point itself.
    const QPoint at = button->geometry().center();
    QHelpEvent tip(QEvent::ToolTip, at, bar->mapToGlobal(at));
    EXPECT_TRUE(QApplication::sendEvent(bar.get(), &tip));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().simplified(), expected.simplified()); // wrapped to the tip width
    EXPECT_TRUE(button->toolTip().isEmpty());                        // one source: the string table
    QToolTip::hideText();
    // Qt may hide a tooltip with a delay, so the test waits; otherwise the checks below could see
    // this first one.
    QTRY_VERIFY(!QToolTip::isVisible());

    // No tooltip over a gap between items, nor while tooltips are off.
    const QPoint gap(bar->width() - 2, 2);
    QHelpEvent none(QEvent::ToolTip, gap, bar->mapToGlobal(gap));
    QApplication::sendEvent(bar.get(), &none);
    EXPECT_FALSE(QToolTip::isVisible());
    bar->EnableToolTips(false);
    // The same point that produced a tooltip earlier, so only the switch can explain its absence.
    QHelpEvent off(QEvent::ToolTip, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar.get(), &off);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(ToolbarTest, PushItemPostsItsCommandToTheMainFrame)
{
    Listener main;
    MakeBar(300);
    // Done after MakeBar, which sets the frame as the main window.
    CQVThreadQueue::App()->SetMainWindow(&main);
    QTest::mouseClick(bar->Button(kMagn), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QCoreApplication::processEvents();
    // Comparing the whole vector also proves that one click posts the command exactly once.
    EXPECT_EQ(main.commands, std::vector<unsigned>{Cmd::kZoomIn});
    // A push button springs back, unlike the radio tools, which stay down.
    EXPECT_FALSE(bar->Button(kMagn)->IsDown());
}

TEST_F(ToolbarTest, CommandStateUpdatesEnableTheItemButtons)
{
    MakeBar(300);
    frame->magnEnabled = false;
    // The bar asks the frame about the items' commands. The frame answers for zoom in with
    // `magnEnabled` and declines the rest, so magn is disabled and rduc stays enabled.
    bar->OnUpdateCmdUI();
    EXPECT_FALSE(bar->Button(kMagn)->isEnabled());
    EXPECT_TRUE(bar->Button(kRduc)->isEnabled()); // its command is nobody's here
    // The chevron entry for index 4 stands for magn and must show the same disabled state as its
    // button.
    CQVCmdUI chevronEntry(Cmd::kToolbarChevronFirst + 4);
    bar->OnUpdateToolbarCommand(chevronEntry);
    EXPECT_FALSE(chevronEntry.enabled);
    frame->magnEnabled = true;
    bar->OnUpdateCmdUI();
    EXPECT_TRUE(bar->Button(kMagn)->isEnabled());
}

TEST_F(ToolbarTest, OnlyItsOwnDocumentWindowRefreshesTheBar)
{
    CQVDocWnd doc;
    doc.resize(300, 100);
    // The raw pointer is enough, because `doc` becomes the parent and deletes the bar when the
    // test ends.
    auto* bar2 = new TestToolbar;
    bar2->setParent(&doc);
    const CQVToolbar::InitRec items[] = {{kMagn, 1}};
    bar2->SetItems(items, 1, false);
    // Setting up the bar may already have caused updates, so only the difference from here is
    // checked.
    const int before = bar2->documentUpdates;
    QVSendMessage(bar2, QVMsgDocWndModified.id, 0, QVLParam(&doc));
    EXPECT_EQ(bar2->documentUpdates, before + 1);
    CQVDocWnd other;
    // The message reaches the bar again but names a different document window, so the count must
    // stay where it was.
    QVSendMessage(bar2, QVMsgDocWndModified.id, 0, QVLParam(&other));
    EXPECT_EQ(bar2->documentUpdates, before + 1);
}

// ---- Menus, options and state ----------------------------------------------------------

TEST_F(ToolbarTest, ItemMenuShowsSectionsAndTogglesWholeLabelledSections)
{
    MakeBar(300);
    // Same structure as the chevron menu, but this one lists the items whether they are shown or
    // not.
    QMenu* popup = bar->ItemMenu()->actions().value(0)->menu();
    ASSERT_NE(popup, nullptr);
    QStringList ids;
    for (QAction* a : popup->actions())
        ids << (a->isSeparator() ? QStringLiteral("-") : QString::number(QVCommandId(a) - Cmd::kToolbarItemFirst));
    // The labelled section is one entry (its first item's index).
    EXPECT_EQ(ids.join(' ').toStdString(), "0 - 4 - 6 - 8");

    // Index 1 has no entry of its own in the menu, yet its id is accepted and acts on the section
    // it belongs to.
    bar->OnToolbarCommand(Cmd::kToolbarItemFirst + 1); // an item of the labelled section: the whole section goes
    for (std::uint32_t code : {kArrw, kMove, kRota}) EXPECT_FALSE(bar->ItemWindow(code)->isVisible());
    // magn moves from behind the tools to the start margin of 4.
    EXPECT_EQ(bar->ItemWindow(kMagn)->x(), 4); // the leading separator is hidden with it
    bar->OnToolbarCommand(Cmd::kToolbarItemFirst + 0);
    for (std::uint32_t code : {kArrw, kMove, kRota}) EXPECT_TRUE(bar->ItemWindow(code)->isVisible());

    CQVCmdUI ui(Cmd::kToolbarItemFirst + 4);
    ASSERT_TRUE(bar->OnUpdateToolbarCommand(ui));
    // The check mark mirrors the visible flag: 1 while magn is shown, 0 after the toggle below.
    EXPECT_EQ(ui.check, 1);
    bar->OnToolbarCommand(Cmd::kToolbarItemFirst + 4);
    CQVCmdUI after(Cmd::kToolbarItemFirst + 4);
    bar->OnUpdateToolbarCommand(after);
    EXPECT_EQ(after.check, 0);
}

TEST_F(ToolbarTest, DisplayOptionsChangeOnlyWhatDiffers)
{
    MakeBar(300);
    // Reads the check marks of the four options into one string, in the order icon and text, icon
    // only, small size, text only. "0110" therefore means icon only and small size.
    auto checks = [&] {
        std::string s;
        for (unsigned id :
             {Cmd::kToolbarIconAndText, Cmd::kToolbarIconOnly, Cmd::kToolbarSmallSize, Cmd::kToolbarTextOnly}) {
            CQVCmdUI ui(id);
            bar->OnUpdateToolbarCommand(ui);
            s += char('0' + ui.check);
        }
        return s;
    };
    EXPECT_EQ(checks(), "0110"); // icon only, small size
    bar->OnToolbarCommand(Cmd::kToolbarTextOnly);
    EXPECT_FALSE(prefs->ToolbarShowIcon.Get());
    EXPECT_EQ(bar->Button(kMagn)->GetImageMode(), CAlphaButton::NoImage);
    EXPECT_EQ(bar->Button(kMagn)->GetTextMode(), CAlphaButton::TextBelow);
    // Small size is an independent option, so its mark survives the change from icon only to text
    // only.
    EXPECT_EQ(checks(), "0011");
    const QRect before = bar->ItemWindow(kMagn)->geometry();
    bar->OnToolbarCommand(Cmd::kToolbarTextOnly); // icons already off: nothing changes
    EXPECT_EQ(checks(), "0011");
    EXPECT_EQ(bar->ItemWindow(kMagn)->geometry(), before);

    // The small-size command works as a switch: chosen while small is set, it turns large on.
    bar->OnToolbarCommand(Cmd::kToolbarSmallSize); // large
    EXPECT_TRUE(prefs->ToolbarLarge.Get());
    EXPECT_EQ(bar->IconSize(), 24);
    bar->OnToolbarCommand(Cmd::kToolbarIconAndText);
    // Small size is now unchecked because the bar is still large from the step above.
    EXPECT_EQ(checks(), "1000");
    EXPECT_EQ(bar->Button(kMagn)->GetImageMode(), CAlphaButton::FitImage);
}

TEST_F(ToolbarTest, IconAndTextLabelsAreDrawnUnderTheButtons)
{
    // Set before MakeBar, so the bar is laid out with labels from the start; the fixture had
    // switched them off.
    prefs->ToolbarShowText.Set(true);
    MakeBar(400);
    const auto& items = bar->Items();
    const CQVToolbar::ItemRec& magn = items[4];
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the button, then the gap.
    EXPECT_EQ(magn.label.top(), magn.window->geometry().bottom() + 1 + bar->LabelGap());
    EXPECT_EQ(magn.label.height(), bar->TextLineHeight());
    // Some dark text pixels inside the label band, none above the buttons.
    QImage shot(bar->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    // The flags leave out DrawChildren, so the button windows are not rendered and the dark pixels
    // must come from the bar's own label drawing.
    bar->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    int dark = 0;
    for (int y = magn.label.top(); y <= magn.label.bottom(); ++y)
        for (int x = magn.label.left(); x <= magn.label.right(); ++x) dark += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(dark, 5);
}

TEST_F(ToolbarTest, StateIsSavedAndRestored)
{
    MakeBar(300);
    // Toggling through the menu is enough to write the state; the test calls no separate save.
    bar->OnToolbarCommand(Cmd::kToolbarItemFirst + 4); // hide magn
    RegValue stored;
    CRegistryTree tree;
    CRegistryStore(RegRoot::CurrentUser).Read(tree);
    ASSERT_TRUE(tree.GetValue(QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences"),
                              QStringLiteral("ToolbarState"), &stored));
    // One 8-byte record per list entry, separators included: nine entries, 72 bytes.
    ASSERT_EQ(stored.bytes.size(), 9 * 8);
    // magn has index 4, so its record begins at byte 4 * 8 = 32.
    EXPECT_EQ(stored.bytes.mid(32, 8), Blob({Rec(kMagn, 0)}));

    // A new set read from the store, and a new bar: magn stays hidden.
    bar.reset();
    prefs = CPreferences::Recreate(false);
    // The preferences object is new, so the fixture's icon-only setting has to be applied to it
    // again.
    prefs->ToolbarShowText.Set(false);
    MakeBar(300);
    EXPECT_FALSE(bar->Items()[4].visible);
    EXPECT_FALSE(bar->ItemWindow(kMagn)->isVisible());
    EXPECT_TRUE(bar->ItemWindow(kRduc)->isVisible());
    // A block the bar wrote itself must load without the damaged-state alert.
    EXPECT_EQ(Alerts(20810), 0);
}

TEST_F(ToolbarTest, DamagedStoredStateFallsBackToTheStandardItemsAndIsReportedOnce)
{
    // Records the preference load reads (in memory), and blocks edited in the
    // store after the load, which the load would have set right.
    struct Case {
        QByteArray blob;
        bool editedAfterLoad;
    };
    const Case cases[] = {
        {Blob({Rec(kMagn, 0), Rec(QVFourCC("zzzz"), 1)}), false}, // unknown code
        {Blob({Rec(kMagn, 0), Rec(kRduc, 7)}), false},            // flag neither 0 nor 1
        {Blob({Rec(kArrw, 1), Rec(kMagn, 0)}).left(12), true},    // torn record
        {Blob({Rec(kMagn, 0, 0x55)}), true},                      // padding not zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blob.toHex().toStdString());
        bar.reset();
        if (c.editedAfterLoad) {
            // An intact block is stored for the load to accept; the damaged one replaces it
            // afterwards and is met only when the bar is built.
            StoreState(Blob({Rec(kMagn, 0)}));
            prefs = CPreferences::Recreate(false);
            StoreState(c.blob);
        } else {
            StoreState(c.blob);
            prefs = CPreferences::Recreate(false);
        }
        prefs->ToolbarShowText.Set(false);
        MakeBar(300);
        // Three of the blocks hold a whole record that hides magn. Finding it visible shows that
        // the entire block was rejected, not just the bad record.
        EXPECT_TRUE(bar->Items()[4].visible); // magn keeps its standard flag
        EXPECT_TRUE(bar->ItemWindow(kMagn)->isVisible());
        // The damaged block has been replaced by a whole one.
        CRegistryTree tree;
        RegValue stored;
        CRegistryStore(RegRoot::CurrentUser).Read(tree);
        ASSERT_TRUE(tree.GetValue(QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences"),
                                  QStringLiteral("ToolbarState"), &stored));
        EXPECT_EQ(stored.bytes.size(), 9 * 8);
    }
    // The handler's list is not cleared between the cases, so this is the total: four damaged
    // blocks, one alert.
    EXPECT_EQ(Alerts(20810), 1);
}

TEST_F(ToolbarTest, ItemCountIsCappedBelowTheChevronCommands)
{
    // 120 entries exceed the limit of 97. view is put at index 110, beyond the cut, to show that
    // entries past index 96 are dropped, not moved forward.
    std::vector<CQVToolbar::InitRec> many(120, CQVToolbar::InitRec{kSepf, 1});
    many[0] = {kMagn, 1};
    many[110] = {kView, 1};
    MakeBar(300, many);
    EXPECT_EQ(bar->Items().size(), CQVToolbar::kMaxItems);
    EXPECT_EQ(CQVToolbar::kMaxItems, 97u);
    EXPECT_EQ(bar->ItemWindow(kView), nullptr);
    EXPECT_EQ(Alerts(20811), 1);
    // The last item's menu id is still an item id.
    EXPECT_EQ(bar->ItemIndexFromMenuId(Cmd::kToolbarItemFirst + 96), 96);
    // Chevron ids go through the same function and count from 0 again, which is why item ids must
    // stop before them.
    EXPECT_EQ(bar->ItemIndexFromMenuId(Cmd::kToolbarChevronFirst), 0);
}

TEST_F(ToolbarTest, ToggleVisibleFlipsThePreference)
{
    MakeBar(300);
    // isHidden() reads the bar's own flag, so the result does not depend on whether the frame is
    // on screen.
    EXPECT_FALSE(bar->isHidden());
    bar->ToggleVisible();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(prefs->ToolbarVis.Get());
    bar->ToggleVisible();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(prefs->ToolbarVis.Get());
}

} // namespace
