/*
 * These tests drive the diffraction window's toolbar the way a user does, with mouse clicks,
 * shortcut letters and the context menu, and then read the effect from the frame, the document,
 * the crystal or the status subtitle. Items are named by four-letter codes packed into one
 * integer, and the fixture shows the frame before each test so its buttons can be pressed. Tools
 * and selections change at once, while push buttons and commands may go through posted messages,
 * so such tests run the event loop before they look. Rebuilding the toolset or the frame replaces
 * the buttons, which is why they are looked up by code each time.
 */
#include "resources/menus/CommandIds.h"
#include "DiffractionFixture.h"

#include <QAction>
#include <QBuffer>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diffraction/DiffractionToolbar.h"
#include "diffraction/InfoBar.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/MainMenu.h"
#include "diffraction/ViewDirDlg.h"
#include "crystallography/Crystal.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "platform/ResString.h"
#include "platform/ThreadQueue.h"
#include "platform/MenuCommand.h"
#include "platform/MessageEvent.h"
#include "platform/RegistryStore.h"
#include "toolkit/AlphaButton.h"

namespace {

// Packs the first four characters into one integer with the first in the top byte, so "simu" gives
// 0x73696D75. The inner cast to an unsigned byte stops a negative char from spreading sign bits
// over its neighbours. Four bytes are read whatever the length, so pass four-letter strings.
std::uint32_t Code(const char* s)
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// An item named for a failure: its code, its text and, for an item that runs a
// menu command, the command as the menu names it.
std::string Named(std::uint32_t code)
{
    // Undoes the packing of Code(): shifts of 24, 16, 8 and 0 bring the letters out in their
    // written order. A code that is not in the item table still gets its quoted letters.
    std::string name = "'";
    for (int shift = 24; shift >= 0; shift -= 8) name += char((code >> shift) & 0xFF);
    name += "'";
    for (const CQVToolbar::ItemDesc& d : CZeltaToolbar::ItemTable()) {
        if (d.code != code) continue;
        name += " \"" + Res(std::uint32_t(d.textId)).toStdString() + "\"";
        if (d.commandId > 0)
            name += " (command " + std::to_string(d.commandId) + " " +
                    MainMenu::Text(unsigned(d.commandId)).toStdString() + ")";
    }
    return name;
}

// A top-level window that records the "NewTool" notices it receives.
class NewToolListener : public CQVReceiver<QWidget> {
public:
    // Returns 1 whether or not the message was a match; other messages are passed over without a
    // record.
    QVLResult OnQVMessage(unsigned message, QVWParam w, QVLParam l) override
    {
        if (QVMsgNewTool.Matches(message)) notices.push_back({w, l});
        return 1;
    }
    // For a toolbar push, `w` holds the address of the bar that sent the notice and `l` the item's
    // code.
    struct Notice {
        QVWParam w;
        QVLParam l;
    };
    std::vector<Notice> notices;
};

class DiffractionToolbarTest : public DiffractionTest {
protected:
    // The base class must build the frame first, because the bar is fetched from it. The frame is
    // then shown, as the tests click its buttons and ask whether they are visible.
    void SetUp() override
    {
        DiffractionTest::SetUp();
        bar = frame->GetDiffractionToolbar();
        ASSERT_NE(bar, nullptr);
        ShowFrame();
    }
    // Gives null when the item has no window or its window is not a CAlphaButton. Don't keep the
    // pointer over a toolset restore, which makes new buttons.
    CAlphaButton* Button(std::uint32_t code) { return qobject_cast<CAlphaButton*>(bar->ItemWindow(code)); }
    void OpenQuartz()
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        QCoreApplication::processEvents();
    }
    // Shows a picture without a crystal: the document holds image bytes.
    void ShowPicture(bool show)
    {
        // The PNG is encoded on the first call only; later calls reuse the bytes and just change
        // whether the picture is shown.
        if (pictureBytes.empty()) {
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(image.save(&buffer, "PNG"));
            pictureBytes.assign(buffer.data().begin(), buffer.data().end());
        }
        doc->plot.picture.show = show;
        doc->plot.picture.image = pictureBytes;
        // Must follow the two assignments: callers read the items' states straight after this,
        // without running the event loop.
        frame->UpdateDisplay(0, 0, 0, 0);
    }
    std::vector<std::uint8_t> pictureBytes;
    // Belongs to the frame, so a test that deletes the frame has to fetch it again.
    CZeltaToolbar* bar = nullptr;
};

TEST_F(DiffractionToolbarTest, ItemTableAndStandardList)
{
    const auto& table = CZeltaToolbar::ItemTable();
    // Control ids run without a gap in table order, from 2350 for the first item to 2379 for the
    // thirtieth, so inserting an item in the middle shifts the ids after it.
    ASSERT_EQ(table.size(), 30u);
    std::set<std::uint32_t> codes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].controlId, int(2350 + i));
        codes.insert(table[i].code);
    }
    // A set drops duplicates, so 30 entries left from 30 items means that no two share a code.
    EXPECT_EQ(codes.size(), 30u);

    const auto& list = CZeltaToolbar::DefaultItems();
    // Stops here on a wrong size, since the checks below index the list. The expanding separator
    // at 36 stands directly before the last item, 'sgam' at 37.
    ASSERT_EQ(list.size(), 38u);
    EXPECT_EQ(list.front().code, Code("simu"));
    EXPECT_EQ(list.back().code, Code("sgam"));
    EXPECT_EQ(list[36].code, CQVToolbar::kSepExpand);
    // Hidden at first: spot size, convergence, the six rotations and Set View.
    std::set<std::uint32_t> hidden;
    for (const auto& r : list)
        if (!r.flags) hidden.insert(r.code);
    const std::set<std::uint32_t> expected = {Code("spt-"), Code("spt+"), Code("cnv-"), Code("cnv+"),
                                              Code("rylf"), Code("ryrt"), Code("rxup"), Code("rxdn"),
                                              Code("rzac"), Code("rzcw"), Code("view")};
    // Separators go through the same loop, so equality also proves that no separator has zero
    // flags.
    EXPECT_EQ(hidden, expected);

    // The bar in the frame holds them in that order, 'rota' and 'simu' active.
    ASSERT_EQ(bar->Items().size(), 38u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(bar->Items()[i].code, list[i].code) << i;
    EXPECT_EQ(frame->GetCurrentTool(), Code("rota"));
    EXPECT_EQ(frame->GetCurrentTarget(), Code("simu"));
    // The tools and the selections are two separate radio groups, so one button of each is down at
    // the same time.
    EXPECT_TRUE(Button(Code("rota"))->IsDown());
    EXPECT_TRUE(Button(Code("simu"))->IsDown());
    EXPECT_EQ(bar->GetBarNumber(), 5410);
    EXPECT_TRUE(frame->IsToolbarVisible());
}

TEST_F(DiffractionToolbarTest, ClickingAToolMakesItTheOnlyActiveOneOfItsGroup)
{
    OpenQuartz();
    const std::uint32_t tools[] = {Code("rota"), Code("arrw"), Code("move"), Code("dist"), Code("angl")};
    // Each click is followed by a look at all five buttons. The first click falls on 'rota', the
    // tool a new window starts with, so it also shows that clicking the active tool does not
    // release it.
    for (std::uint32_t clicked : tools) {
        QTest::mouseClick(Button(clicked), Qt::LeftButton);
        EXPECT_EQ(frame->GetCurrentTool(), clicked);
        for (std::uint32_t other : tools) EXPECT_EQ(Button(other)->IsDown(), other == clicked);
        EXPECT_EQ(frame->GetCurrentTarget(), Code("simu")); // the other group keeps its item
    }
    // The window state records the tool and gives it back.
    CWindowState state(false);
    frame->GetWindowState(state);
    EXPECT_EQ(state.tool, Code("angl"));
    // No click is involved here: setting the state alone has to change both the current tool and
    // the button that is down.
    state.tool = Code("move");
    frame->SetWindowState(state);
    EXPECT_EQ(frame->GetCurrentTool(), Code("move"));
    EXPECT_TRUE(Button(Code("move"))->IsDown());
}

TEST_F(DiffractionToolbarTest, ShortcutLettersSelectTheirItems)
{
    struct Case {
        unsigned key;
        std::uint32_t tool;
    };
    // Upper and lower case are mixed on purpose, as both must be accepted. The last case leaves
    // 'rota' active, which the check with an unassigned letter relies on.
    const Case cases[] = {
        {'v', Code("move")}, {'G', Code("angl")}, {'d', Code("dist")}, {'A', Code("arrw")}, {'h', Code("rota")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bar->SelectItemByShortcut(c.key)) << char(c.key);
        EXPECT_EQ(frame->GetCurrentTool(), c.tool) << char(c.key);
    }
    // A letter without an item is reported as not handled and leaves the tool alone.
    EXPECT_FALSE(bar->SelectItemByShortcut('q'));
    EXPECT_EQ(frame->GetCurrentTool(), Code("rota"));

    // S runs Show Stereogram (a posted command).
    const bool shown = frame->IsStereogramShown();
    EXPECT_TRUE(bar->SelectItemByShortcut('s'));
    QCoreApplication::processEvents();
    EXPECT_NE(frame->IsStereogramShown(), shown);
}

TEST_F(DiffractionToolbarTest, PushButtonsPostTheirCodeToTheImagingPane)
{
    OpenQuartz();
    // Toggling flips the flag, so the loop below touches only hidden items; without that test it
    // would hide the ones already shown.
    bar->RestoreStandardToolset();
    // Show every item so each can be clicked.
    for (std::size_t i = 0; i < bar->Items().size(); ++i)
        if (!bar->Items()[i].visible) bar->ToggleItemVisible(i);
    bar->RecalcItemLayout(true);
    NewToolListener listener;
    listener.show();
    const std::uint32_t pushes[] = {Code("cnv-"), Code("cnv+"), Code("dsat"), Code("satu"), Code("spt-"),
                                    Code("spt+"), Code("rxdn"), Code("rxup"), Code("rylf"), Code("ryrt"),
                                    Code("rzac"), Code("rzcw"), Code("cent")};
    for (std::uint32_t code : pushes) {
        // Emptied before each press, so that the count of one below belongs to this button alone.
        listener.notices.clear();
        CAlphaButton* b = Button(code);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << Named(code);
        QTest::mouseClick(b, Qt::LeftButton);
        // The notice is posted, not sent, and reaches the listener only when the event loop runs.
        QCoreApplication::processEvents();
        // Exactly one notice per click; the assertion also guards the indexing of the first entry
        // below.
        ASSERT_EQ(listener.notices.size(), 1u) << Named(code);
        EXPECT_EQ(std::uint32_t(listener.notices[0].l), code) << Named(code);
        EXPECT_EQ(listener.notices[0].w, QVWParam(bar)) << Named(code);
    }
    // An item with a command runs it instead: Show Stereogram.
    listener.notices.clear();
    const bool shown = frame->IsStereogramShown();
    QTest::mouseClick(Button(Code("sgam")), Qt::LeftButton);
    QCoreApplication::processEvents();
    // An item that has a menu command must not announce itself as well, or one press could be
    // acted on twice.
    EXPECT_TRUE(listener.notices.empty());
    EXPECT_NE(frame->IsStereogramShown(), shown);
    // The tools stay as they were.
    EXPECT_EQ(frame->GetCurrentTool(), Code("rota"));
}

// Every button that is neither a tool nor a selection, pressed, has its
// effect on the window: the pushes step their value or turn the crystal about
// their axis, the others do what their menu command does. A button whose press
// reaches no handler is named.
TEST_F(DiffractionToolbarTest, EveryButtonsPressHasItsEffect)
{
    OpenQuartz();
    ASSERT_EQ(doc->plot.mode, QVTypes::DiffractionMode::TEM); // the convergence steps act in TEM
    for (std::size_t i = 0; i < bar->Items().size(); ++i)
        if (!bar->Items()[i].visible) bar->ToggleItemVisible(i);
    bar->RecalcItemLayout(true);
    CImagingPane* pane = frame->GetImagingPane();
    ASSERT_NE(pane, nullptr);
    CCrystal* crystal = frame->GetCrystal();
    ASSERT_NE(crystal, nullptr);
    // View Direction opens its dialog, which is counted and cancelled.
    int viewDialogs = 0;
    // A modal dialog runs an event loop of its own, and the timer keeps firing inside it. Without
    // this the test would wait there for a person to close the dialog.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&viewDialogs] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Other modal dialogs are closed too but not counted, so the 'view' case passes only if
        // the right dialog came up.
        if (qobject_cast<CViewDirDlg*>(dialog)) ++viewDialogs;
        dialog->reject();
    });
    closer.start();
    using Measure = std::function<double()>;
    // Returns a function rather than a number, so the angle is read anew before and after the
    // press. Axes 0, 1 and 2 are x, y and z.
    const auto angle = [crystal](int axis) -> Measure {
        return [crystal, axis] { return crystal->rotationAngles[axis]; };
    };
    // The visibility becomes 0 or 1, which lets the on/off tools share the numeric comparison with
    // sign 0.
    const auto shown = [pane](ToolKind kind) -> Measure { return [pane, kind] { return pane->IsToolVisible(kind); }; };
    struct Case {
        const char* code;
        Measure measure;
        int sign; // +1 rises, -1 falls, 0 changes
    };
    // The rotations are only required to change their angle; the direction about z is checked by
    // the last test. In each pair of steps the rising one comes first, so the falling one starts
    // from a raised value.
    const Case cases[] = {
        {"rxdn", angle(0), 0},
        {"rxup", angle(0), 0},
        {"rylf", angle(1), 0},
        {"ryrt", angle(1), 0},
        {"rzac", angle(2), 0},
        {"rzcw", angle(2), 0},
        {"spt+", [this] { return doc->plot.spotWidth; }, +1},
        {"spt-", [this] { return doc->plot.spotWidth; }, -1},
        {"satu", [this] { return doc->plot.saturation; }, +1},
        {"dsat", [this] { return doc->plot.saturation; }, -1},
        {"cnv+", [this] { return doc->plot.electronConvergence; }, +1},
        {"cnv-", [this] { return doc->plot.electronConvergence; }, -1},
        {"cent", [this] { return std::hypot(doc->plot.plotOffset.fx, doc->plot.plotOffset.fy); }, -1},
        {"labl", [this] { return doc->plot.showHKL; }, 0},
        {"magn", [this] { return doc->plot.scale; }, +1},
        {"rduc", [this] { return doc->plot.scale; }, -1},
        {"cros", shown(ToolKind::Crosshairs), 0},
        {"rulr", shown(ToolKind::Ruler), 0},
        {"prot", shown(ToolKind::Protractor), 0},
        {"grid", shown(ToolKind::Grid), 0},
        {"view", [&viewDialogs] { return viewDialogs; }, +1},
        {"sgam", [this] { return frame->IsStereogramShown(); }, 0},
    };
    // Collects the codes pressed, to be held against the item table at the end.
    std::set<std::uint32_t> pressed;
    for (const Case& c : cases) {
        const std::uint32_t code = Code(c.code);
        pressed.insert(code);
        // Centring is measured as a falling distance, and an offset already at zero could not
        // fall. This one starts at 50, the hypotenuse of 40 and 30.
        if (code == Code("cent")) doc->plot.plotOffset = QVGraphics::CQVPoint(40.0f, -30.0f);
        CAlphaButton* b = Button(code);
        ASSERT_NE(b, nullptr) << Named(code);
        ASSERT_TRUE(b->isEnabled()) << Named(code);
        // Taken after the offset is set and before the click, so the comparison covers the press
        // alone.
        const double before = c.measure();
        QTest::mouseClick(b, Qt::LeftButton);
        // The push buttons post their code, the others may post their command.
        const auto done = [&] {
            // Measured again at each poll. For 'cent', with sign -1 and 50 before, any distance
            // below 50 counts as done.
            const double after = c.measure();
            return c.sign > 0 ? after > before : c.sign < 0 ? after < before : after != before;
        };
        // Runs the event loop until the effect shows, for at most two seconds, so it serves both
        // immediate and posted handling without a fixed delay.
        EXPECT_TRUE(QTest::qWaitFor(done, 2000)) << Named(code) << ": pressed, it did nothing";
    }
    closer.stop();
    // Every item but the tools and the selections was pressed.
    for (const CQVToolbar::ItemDesc& d : CZeltaToolbar::ItemTable())
        if (!d.radio) {
            // A push or command item added to the table without a case above fails here by name.
            // The 22 cases and the eight tools and selections make up the 30 items.
            EXPECT_TRUE(pressed.count(d.code)) << Named(d.code) << ": no case presses it";
        }
}

TEST_F(DiffractionToolbarTest, HeldPushButtonSharesItsStateByte)
{
    // Needed because 'satu' is disabled in a window without a crystal, and a disabled button takes
    // no press.
    OpenQuartz();
    bar->RestoreStandardToolset();
    CAlphaButton* satu = Button(Code("satu"));
    ASSERT_TRUE(satu->isVisible());
    QTest::mousePress(satu, Qt::LeftButton);
    // The state is a global, set while the button is held and cleared on release; press and
    // release are sent separately to catch both values.
    EXPECT_EQ(g_toolbarPushState, 1);
    QTest::mouseRelease(satu, Qt::LeftButton);
    EXPECT_EQ(g_toolbarPushState, 0);
    // Lets the code posted by the push be handled while the bar still exists.
    QCoreApplication::processEvents();
}

TEST_F(DiffractionToolbarTest, TooltipsSayWhatTheZRotationsDoOnTheScreen)
{
    // Only the button is filled in; the bar supplies the text. simplified() turns line breaks and
    // runs of blanks into single spaces, so the expected texts can be written on one line.
    auto tip = [this](const char* code) {
        CToolTipHelper::Request request;
        request.tool = Button(Code(code));
        EXPECT_TRUE(bar->GetToolTipText(request)) << code;
        return request.text.simplified();
    };
    // 'rzac' turns by +1 step about z, anticlockwise on the screen.
    EXPECT_EQ(tip("rzac"), QStringLiteral("Rotate crystal anticlockwise (+z rotation)"));
    EXPECT_EQ(Button(Code("rzac"))->text(), QStringLiteral("+z"));
    EXPECT_EQ(tip("rzcw"), QStringLiteral("Rotate crystal clockwise (-z rotation)"));
    EXPECT_EQ(Button(Code("rzcw"))->text(), QStringLiteral("-z"));
    // The others are their control's strings.
    EXPECT_EQ(tip("move"), QStringLiteral("Move tool (V)"));
    EXPECT_EQ(tip("rxdn"), QStringLiteral("Tilt crystal down (+x rotation)"));
}

TEST_F(DiffractionToolbarTest, ItemsFollowWhatTheWindowShows)
{
    // The parameter is an array of exactly five chars, four letters and the terminator, so a code
    // of the wrong length does not compile.
    auto enabled = [this](const char(&code)[5]) { return Button(Code(code))->isEnabled(); };
    const char* const crystalItems[] = {"simu", "dsat", "satu", "spt-", "spt+", "cnv-", "cnv+",
                                        "rxdn", "rxup", "rylf", "ryrt", "rzac", "rzcw"};
    // Expects the whole group to agree: all of these items need a crystal, and none may be left
    // behind when one appears or goes.
    auto crystalOnes = [&](bool on) {
        for (const char* c : crystalItems) {
            EXPECT_EQ(Button(Code(c))->isEnabled(), on) << c;
        }
    };
    // Empty window: only the mouse tools (and the command items).
    crystalOnes(false);
    EXPECT_FALSE(enabled("pict"));
    EXPECT_FALSE(enabled("both"));
    EXPECT_FALSE(enabled("cent"));
    for (const auto& t : {"arrw", "angl", "dist", "move", "rota"}) {
        EXPECT_TRUE(Button(Code(t))->isEnabled()) << t;
    }

    // A picture and no crystal: 'pict' and 'cent', and 'pict' becomes the selection.
    ShowPicture(true);
    crystalOnes(false);
    EXPECT_TRUE(enabled("pict"));
    EXPECT_TRUE(enabled("cent"));
    EXPECT_FALSE(enabled("both"));
    // Nobody clicked 'pict': when just one of picture and crystal is shown, the selection moves to
    // it by itself.
    EXPECT_EQ(frame->GetCurrentTarget(), Code("pict"));
    EXPECT_TRUE(frame->IsPictureTarget());
    EXPECT_FALSE(frame->IsSimulationTarget());

    // A crystal and the picture: everything.
    OpenQuartz();
    ShowPicture(true);
    crystalOnes(true);
    EXPECT_TRUE(enabled("both"));
    // Starts from the 'pict' chosen in the step before, so these steps depend on their order.
    EXPECT_EQ(frame->GetCurrentTarget(), Code("pict")); // both shown: the choice stays the user's

    // The crystal alone: 'simu' becomes the selection.
    ShowPicture(false);
    EXPECT_FALSE(enabled("pict"));
    EXPECT_EQ(frame->GetCurrentTarget(), Code("simu"));
    EXPECT_TRUE(frame->IsSimulationTarget());
    EXPECT_FALSE(frame->IsPictureTarget());
}

TEST_F(DiffractionToolbarTest, MoveAndRotateStatusNamesTheSelection)
{
    OpenQuartz();
    // All three selections can be clicked only while both a crystal and a picture are shown.
    ShowPicture(true);
    struct Case {
        const char* target;
        std::uint32_t suffix;
    };
    const Case cases[] = {{"simu", 2766}, {"pict", 2765}, {"both", 2764}};
    for (const Case& c : cases) {
        QTest::mouseClick(Button(Code(c.target)), Qt::LeftButton);
        // The text is put together from a tool part and a selection part: with 'pict' selected,
        // Move reads string 2762 followed by 2765, and Rotate 2763 followed by 2765.
        EXPECT_EQ(bar->GetItemString(Code("move")), Res(2762) + Res(c.suffix));
        EXPECT_EQ(bar->GetItemString(Code("rota")), Res(2763) + Res(c.suffix));
        QTest::mouseClick(Button(Code("move")), Qt::LeftButton);
        EXPECT_EQ(QString::fromStdU16String(CStatus::GetSubtitle()), Res(2762) + Res(c.suffix));
        // The arrow's subtitle does not depend on the selection. Going back to it also makes the
        // next round's click on Move a real change of tool.
        QTest::mouseClick(Button(Code("arrw")), Qt::LeftButton);
        EXPECT_EQ(QString::fromStdU16String(CStatus::GetSubtitle()), Res(2760));
    }
    EXPECT_EQ(bar->GetItemString(Code("dist")), Res(2761));
    // Push buttons have no status text, and asking for one gives an empty string.
    EXPECT_TRUE(bar->GetItemString(Code("satu")).isEmpty());
}

TEST_F(DiffractionToolbarTest, StandardToolsetFromTheContextMenuHidesTheExtraItemsAgain)
{
    for (std::size_t i = 0; i < bar->Items().size(); ++i)
        if (!bar->Items()[i].visible) bar->ToggleItemVisible(i);
    // Makes sure that everything is shown first, so items found hidden later were hidden by the
    // command.
    ASSERT_TRUE(std::all_of(bar->Items().begin(), bar->Items().end(), [](const auto& i) { return i.visible != 0; }));
    bar->BuildItemMenus();
    QAction* standard = nullptr;
    // The command sits in a submenu, so the search goes one level down, and it goes by command id
    // rather than by the text checked below.
    for (QAction* a : bar->ItemMenu()->actions())
        if (a->menu())
            for (QAction* b : a->menu()->actions())
                if (QVCommandId(b) == Cmd::kStandardToolset) standard = b;
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->text(), QStringLiteral("Standard Toolset"));
    QTest::mouseClick(Button(Code("move")), Qt::LeftButton);
    standard->trigger();
    // The bar keeps the order of the standard list, so the same index names the same item in both.
    const auto& list = CZeltaToolbar::DefaultItems();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].code != CQVToolbar::kSepFixed) {
            EXPECT_EQ(bar->Items()[i].visible, list[i].flags) << i;
        }
    EXPECT_FALSE(Button(Code("spt+"))->isVisible());
    EXPECT_FALSE(Button(Code("view"))->isVisible());
    // The new buttons show which items are active.
    const std::uint32_t tool = frame->GetCurrentTool();
    // Does not insist on a particular tool after the rebuild, only that there is one and that its
    // button agrees with the frame.
    ASSERT_NE(tool, CQVToolbar::kNull);
    EXPECT_TRUE(Button(tool)->IsDown());
    EXPECT_TRUE(Button(frame->GetCurrentTarget())->IsDown());
    CQVCmdUI ui(Cmd::kStandardToolset);
    EXPECT_TRUE(bar->OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
}

TEST_F(DiffractionToolbarTest, NarrowBarsPutTrailingSectionsBehindTheChevron)
{
    // Wide: everything fits, and the expanding separator pushes the
    // stereogram button to the right end.
    bar->resize(1200, bar->height());
    bar->RecalcItemLayout(false);
    // The chevron stands for sections that did not fit, so it must be hidden when the fitted count
    // equals the number of sections.
    EXPECT_EQ(bar->FittedSectionCount(), bar->Sections().size());
    EXPECT_FALSE(bar->Chevron()->isVisible());
    const QRect sgam = Button(Code("sgam"))->geometry();
    EXPECT_GT(sgam.right(), 1200 - 40);
    EXPECT_LT(Button(Code("simu"))->geometry().left(), 20);

    // Carried from width to width: a narrower bar may show as many sections as the last one, but
    // never more.
    std::size_t previous = bar->FittedSectionCount();
    for (int width : {700, 450, 250, 120}) {
        bar->resize(width, bar->height());
        bar->RecalcItemLayout(false);
        EXPECT_LE(bar->FittedSectionCount(), previous) << width;
        previous = bar->FittedSectionCount();
        EXPECT_TRUE(bar->Chevron()->isVisible()) << width;
        // Nothing shown reaches the chevron.
        const int chevronLeft = bar->Chevron()->geometry().left();
        // Items without a window are skipped, as are those hidden by their flag or for lack of
        // room.
        for (const auto& item : bar->Items())
            if (item.window && item.window->isVisible()) {
                EXPECT_LE(item.window->geometry().right(), chevronLeft) << width;
            }
    }
    // At 120 pixels the first section (the selection) still fits, the tools do not.
    EXPECT_TRUE(Button(Code("simu"))->isVisible());
    EXPECT_FALSE(Button(Code("rota"))->isVisible());
    // Widening again must bring back what the narrow widths hid, so the narrowing left the items'
    // own visible flags alone.
    bar->resize(1200, bar->height());
    bar->RecalcItemLayout(false);
    EXPECT_TRUE(Button(Code("rota"))->isVisible());
    EXPECT_FALSE(bar->Chevron()->isVisible());
}

TEST_F(DiffractionToolbarTest, ShownItemsSurviveANewWindow)
{
    // Show Set View (index 29 of the standard list) and hide the labels button.
    const auto& items = bar->Items();
    // The size serves as "not found" and is ruled out by the assertions below. Indices are kept
    // because `items` refers into a bar that dies with the frame, while the order is the same in
    // the next window.
    std::size_t view = items.size(), labels = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].code == Code("view")) view = i;
        if (items[i].code == Code("labl")) labels = i;
    }
    ASSERT_LT(view, items.size());
    ASSERT_LT(labels, items.size());
    // Both flags are flipped away from the standard: Set View from hidden to shown, the labels
    // button from shown to hidden.
    bar->ToggleItemVisible(view);
    bar->ToggleItemVisible(labels);

    // Both places that hold the main window are cleared before the delete, so neither is left
    // pointing at a destroyed frame.
    SetMainWnd(nullptr);
    CQVThreadQueue::App()->SetMainWindow(nullptr);
    delete frame;
    CPreferences::Recreate(false); // read back from the store
    // The fixture's own `frame`, `doc` and `bar` have to be replaced, since TearDown deletes
    // whatever `frame` points to.
    frame = new CDiffractWnd();
    SetMainWnd(frame);
    CQVThreadQueue::App()->SetMainWindow(frame);
    ASSERT_TRUE(frame->CreateFrame());
    doc = frame->GetDocument();
    bar = frame->GetDiffractionToolbar();
    ASSERT_NE(bar, nullptr);
    const auto& again = bar->Items();
    ASSERT_EQ(again.size(), 38u);
    EXPECT_EQ(again[view].visible, 1);
    EXPECT_EQ(again[labels].visible, 0);
    // Standard Toolset puts the standard flags back, in the store too.
    bar->RestoreStandardToolset();
    // A second round through the store, because the restored flags in the open bar alone would not
    // show that they were saved.
    SetMainWnd(nullptr);
    CQVThreadQueue::App()->SetMainWindow(nullptr);
    delete frame;
    CPreferences::Recreate(false);
    frame = new CDiffractWnd();
    SetMainWnd(frame);
    CQVThreadQueue::App()->SetMainWindow(frame);
    ASSERT_TRUE(frame->CreateFrame());
    doc = frame->GetDocument();
    bar = frame->GetDiffractionToolbar();
    EXPECT_EQ(bar->Items()[view].visible, 0);
    EXPECT_EQ(bar->Items()[labels].visible, 1);
}

} // namespace

namespace {

// The angle of a reflexion in the plane of the screen, anticlockwise as seen
// (the view frame's y points up the screen).
double ScreenAngle(const CCrystal::ReflexionRec& r) { return std::atan2(double(r.gy), double(r.gx)) * 180.0 / M_PI; }

// Ties the tooltip's wording to what is seen: each click must turn a chosen reflexion on the
// screen by one tilt step in the stated direction.
TEST_F(DiffractionToolbarTest, ZRotationButtonsTurnThePatternTheWayTheirTooltipsSay)
{
    OpenQuartz();
    for (std::size_t i = 0; i < bar->Items().size(); ++i)
        if (!bar->Items()[i].visible) bar->ToggleItemVisible(i);
    doc->plot.tiltStep = 10.0f;
    CCrystal* crystal = frame->GetCrystal();
    // A reflexion well away from the centre.
    std::size_t pick = 0;
    // Takes the first reflexion farther than 0.2 from the centre, as the angle of one close to the
    // centre is poorly defined. If none qualifies, `pick` stays 0 and the assertion below stops
    // the test.
    for (std::size_t i = 0; i < crystal->reflexions.size(); ++i) {
        const auto& r = crystal->reflexions[i];
        if (std::hypot(r.gx, r.gy) > 0.2f) {
            pick = i;
            break;
        }
    }
    ASSERT_GT(std::hypot(crystal->reflexions[pick].gx, crystal->reflexions[pick].gy), 0.2f);
    struct Case {
        const char* code;
        double turn; // degrees anticlockwise on the screen
    };
    const Case cases[] = {{"rzac", 10.0}, {"rzcw", -10.0}, {"rzcw", -10.0}};
    for (const Case& c : cases) {
        // The reflexion is found again by its index, so this relies on a turn keeping the order of
        // the list.
        const double before = ScreenAngle(crystal->reflexions[pick]);
        QTest::mouseClick(Button(Code(c.code)), Qt::LeftButton);
        QCoreApplication::processEvents();
        // atan2 jumps from 180 to -180 degrees, so the difference may be a full turn off. From 175
        // a turn of +10 ends at -175; the difference of -350 plus 360 gives the 10 that is
        // expected.
        double turned = ScreenAngle(crystal->reflexions[pick]) - before;
        if (turned > 180.0) turned -= 360.0;
        if (turned < -180.0) turned += 360.0;
        EXPECT_NEAR(turned, c.turn, 0.01) << c.code;
    }
    // The info bar counts the turns: +10, then twice -10.
    EXPECT_EQ(frame->GetInfoBar()->CounterButton().text(), QStringLiteral("0.00° 0.00° 350.00°"));
}

} // namespace
