// The screen tools in the running program, driven through its window as the
// user drives them: every key a tool's menu shows acts on the selected tool,
// also after a drag in the stereogram; the grid's banner follows the grid; a
// right-click on the crosshairs leaves the colour popup open for the choice.
#include "app/HelpPages.h"
#include "app/ZeltaApp.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Status.h"
#include "platform/MenuCommand.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVHelpViewer.h"
#include "tools/Grid.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "tools/StereogramPane.h"

#include "AppTestEnvironment.h"
#include "CommandNames.h"
#include "resources/menus/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// googletest owns the environment and runs its set-up before the first test, so this pointer is
// borrowed and must not be deleted. It is kept so that the fixture can read the `ok` flag.
AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("screentools")));

// One row ties a tool's kind to its command and its menu resource, so that the key test can go
// through the tools in one loop.
struct ToolCase {
    ToolKind kind;
    // The command is a toggle: run on a visible tool it hides it. SetUp and the hidden-tool check
    // of the key test rely on that.
    unsigned show; // the View command that shows it
    int menuId;
};
// The grid has to stay first: several tests take kTools[0] as the grid and cast what Show returns
// to CGrid.
const ToolCase kTools[] = {
    {ToolKind::Grid, Cmd::kShowGrid, CGrid::kMenuId},
    {ToolKind::Ruler, Cmd::kShowRuler, CRuler::kMenuId},
    {ToolKind::Protractor, Cmd::kShowProtractor, CProtractor::kMenuId},
};

// Every item of a tool's menu that shows a key, with the key.
std::vector<std::pair<unsigned, QKeySequence>> MenuKeys(int menuId)
{
    std::vector<std::pair<unsigned, QKeySequence>> keys;
    // Loaded without a parent, so the unique_ptr is what deletes the menu. A menu that does not
    // load gives an empty list, which the key test treats as a failure.
    std::unique_ptr<QMenu> holder(QVLoadMenuResource(menuId, nullptr));
    if (!holder) return keys;
    // A std::function and not auto, because the lambda calls itself by name for submenus. An item
    // that opens a submenu is walked into and not listed itself.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu()) walk(a->menu());
            else if (const QKeySequence key = QVMenuTextKey(a->text()); !key.isEmpty())
                keys.emplace_back(QVCommandId(a), key);
        }
    };
    walk(holder.get());
    return keys;
}

// Whether the segment is drawn in the tool's blue (the selected tool's lines
// are its colour at full alpha): 9 points of 11 on it find a blue pixel
// within a pixel.
bool BlueAlong(const QImage& image, QPointF from, QPointF to)
{
    int found = 0;
    for (int i = 0; i <= 10; ++i) {
        const QPointF p = from + (to - from) * (i / 10.0);
        bool blue = false;
        // Looks through the 3 x 3 pixels around the point and stops at the first blue one. That
        // absorbs rounding and the softened edge of a line.
        for (int dy = -1; dy <= 1 && !blue; ++dy)
            for (int dx = -1; dx <= 1 && !blue; ++dx) {
                // Rounded to the nearest pixel; a plain cast to int would cut towards zero and
                // shift the search.
                const QPoint q(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
                // A neighbour can fall off the picture near its border, and pixelColor has no
                // valid colour to give there.
                if (!image.rect().contains(q)) continue;
                const QColor c = image.pixelColor(q);
                // All three channels count: white or light grey has enough blue but fails on red
                // and green.
                blue = c.blue() > 180 && c.red() < 90 && c.green() < 90;
            }
        found += blue;
    }
    // Two of the eleven points may miss, for example where something else is drawn over the line.
    return found >= 9;
}

// SetUp finds the main window, hides the tools of kTools and clears the banner, but leaves a
// tool's angle, colour and divisions as they are. Tests act through Show, Type and
// ChooseFromMenuOf, and read the result from the tool, from Drawing or from Banner.
class ScreenTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // `frame` and `pane` without checking them again.
        ASSERT_TRUE(gEnv->ok);
        frame = CDiffractWnd::GetMainDiffractWnd();
        ASSERT_NE(frame, nullptr);
        doc = frame->GetDocument();
        pane = frame->GetImagingPane();
        ASSERT_NE(pane, nullptr);
        frame->show();
        QApplication::setActiveWindow(frame);
        // Key presses go to the window as a whole, so it must be active before a test types;
        // otherwise shortcuts and focus would not work as they do for a user.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        // The command toggles, so it is run for visible tools alone; on a hidden one it would
        // bring the tool up. Afterwards each tool of the table is hidden, which is the state Show
        // needs.
        for (const ToolCase& t : kTools)
            if (pane->IsToolVisible(t.kind)) {
                ASSERT_TRUE(frame->ExecuteCommand(t.show));
            }
        // Comes after the hiding, so that no banner from before reaches the test.
        CStatus::ClearSubtitle(true);
    }
    void TearDown() override
    {
        // A test that stops early can leave a menu or colour popup open, and an open popup would
        // take the mouse and keys of the next test.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QCoreApplication::processEvents();
    }

    // Shows the tool as View > Show does: it comes to the front, selected.
    CTool* Show(const ToolCase& t)
    {
        // The tool must be hidden beforehand, or the toggle would hide it. Null means that the
        // command failed, or that the front tool is of another kind or not selected; the callers
        // assert on the result.
        if (!frame->ExecuteCommand(t.show)) return nullptr;
        CTool* tool = pane->FrontTool();
        return tool && tool->GetKind() == t.kind && tool->IsSelected() ? tool : nullptr;
    }
    // A key typed into the frame window: the window system's road, shortcuts
    // and focus included.
    void Type(const QKeySequence& key)
    {
        // Types the first chord of the sequence and no further one, so a shortcut made of several
        // chords cannot be tested with this.
        const QKeyCombination k = key[0];
        QTest::keyClick(frame->windowHandle(), k.key(), k.keyboardModifiers());
        QCoreApplication::processEvents();
    }
    QImage Drawing()
    {
        // repaint() paints at once, where update() would wait for the event loop; the picture then
        // shows the state left by the last key.
        pane->repaint();
        return pane->grab().toImage();
    }
    QPointF PlotCentre() const
    {
        QVGraphics::CQVRect r;
        // Tool positions are offsets from this centre, so the tests add GetPosition() to it to
        // find a tool in the pane.
        pane->GetPlotRect(r);
        return {r.fx + r.fwidth / 2.0, r.fy + r.fheight / 2.0};
    }
    // Mouse events are sent to the window, so a point in a child widget must be carried over to
    // the frame's coordinates. mapTo needs `w` to be a descendant of the frame.
    QPoint InWindow(QWidget* w, QPointF p) const { return w->mapTo(frame, p.toPoint()); }
    QString Banner() const { return QString::fromStdU16String(CStatus::GetSubtitle()); }
    // A right-click inside the grid's first cell past its centre, then the
    // item `id` of the menu that opens, from the keyboard.
    bool ChooseFromMenuOf(CGrid* grid, unsigned id)
    {
        bool picked = false;
        // Queued before the click, so that the pick can run in an event loop that is active while
        // the menu is open. The lambda writes to the local `picked` by reference and so has to run
        // before this function returns.
        QTimer::singleShot(0, [&picked, id] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No popup, or one that is not a menu: `picked` stays false and the caller's assertion
            // fails.
            if (!menu) return;
            // Looks at the menu's top level; items inside submenus are not searched.
            for (QAction* a : menu->actions()) {
                if (QVCommandId(a) != id || !a->isEnabled()) continue;
                // Return triggers the highlighted item, so the item has to be made the active one
                // first.
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                picked = true;
                return;
            }
            // The item is absent or disabled. The menu is closed, because left open it would go on
            // waiting for a choice.
            menu->close();
        });
        // Twelve pixels past the centre miss the lines: a side of 200 pixels cut in four has lines
        // at 0 and 50 from the centre, cut in five at -20 and 20.
        const QPointF at = PlotCentre() + QPointF(grid->GetPosition().fx + 12.0, grid->GetPosition().fy + 12.0);
        QTest::mouseClick(frame->windowHandle(), Qt::RightButton, {}, InWindow(pane, at));
        QCoreApplication::processEvents();
        return picked;
    }

    // Borrowed from the running program and looked up again for each test; the fixture does not
    // delete them.
    CDiffractWnd* frame = nullptr;
    CZeltaDoc* doc = nullptr;
    CImagingPane* pane = nullptr;
};

// What a key does to a tool, arranged from a known state.
struct Effect {
    // Sets a value other than the one `check` expects, so that a key that does nothing cannot
    // pass.
    std::function<void(CTool&)> arrange;
    // Runs after the key. The checks use EXPECT, so a failed one does not keep the remaining keys
    // from being tried.
    std::function<void(CTool&)> check;
};

// Keyed by tool and command together, because a shared command can differ by tool: Perpendicular
// turns the ruler to 90 degrees, but levels the grid and the protractor and makes their own angle
// 90.
std::map<std::pair<ToolKind, unsigned>, Effect> Effects()
{
    // These casts are unchecked. They hold because each entry is filed under its tool's kind and
    // the key test looks it up with that kind.
    auto grid = [](CTool& t) -> CGrid& { return static_cast<CGrid&>(t); };
    auto ruler = [](CTool& t) -> CRuler& { return static_cast<CRuler&>(t); };
    auto protractor = [](CTool& t) -> CProtractor& { return static_cast<CProtractor&>(t); };
    std::map<std::pair<ToolKind, unsigned>, Effect> e;
    // The commands the tools share, on each.
    for (ToolKind k : {ToolKind::Grid, ToolKind::Ruler, ToolKind::Protractor}) {
        e[{k, Cmd::kToolHorizontal}] = {[](CTool& t) { t.SetAngle(30.0f); },
                                        [](CTool& t) { EXPECT_FLOAT_EQ(t.GetBearing(), 0.0f); }};
        // 76 / 255 +- 0.05, times 255, truncated.
        e[{k, Cmd::kToolIncreaseOpacity}] = {[](CTool& t) { t.SetColor(0x4C1919FFu); },
                                             [](CTool& t) { EXPECT_EQ(t.GetColor() >> 24, 88u); }};
        // The opacity is the top byte, 0x4C = 76, and a step is 0.05 * 255 = 12.75. Up gives
        // 88.75, cut to 88; down gives 63.25, cut to 63.
        e[{k, Cmd::kToolDecreaseOpacity}] = {[](CTool& t) { t.SetColor(0x4C1919FFu); },
                                             [](CTool& t) { EXPECT_EQ(t.GetColor() >> 24, 63u); }};
    }
    e[{ToolKind::Grid, Cmd::kToolPerpendicular}] = {[grid](CTool& t) {
                                                        // Both the cell angle and the bearing are put off,
                                                        // since the command has to set both right.
                                                        grid(t).beta = 60.0f;
                                                        t.SetAngle(30.0f);
                                                    },
                                                    [grid](CTool& t) {
                                                        EXPECT_FLOAT_EQ(grid(t).beta, 90.0f);
                                                        EXPECT_FLOAT_EQ(t.GetBearing(), 0.0f);
                                                    }};
    // A pointer to member lets one helper serve both directions. The count starts at 4, so adding
    // must give 5 and removing 3.
    auto divisions = [grid](int CGridFlatRec::*field, int to) {
        return Effect{[grid, field](CTool& t) { grid(t).*field = 4; },
                      [grid, field, to](CTool& t) { EXPECT_EQ(grid(t).*field, to); }};
    };
    e[{ToolKind::Grid, Cmd::kToolAddDivision}] = divisions(&CGridFlatRec::numDivisionsX, 5);
    e[{ToolKind::Grid, Cmd::kToolRemoveDivision}] = divisions(&CGridFlatRec::numDivisionsX, 3);
    e[{ToolKind::Grid, Cmd::kGridAddDivisionY}] = divisions(&CGridFlatRec::numDivisionsY, 5);
    e[{ToolKind::Grid, Cmd::kGridRemoveDivisionY}] = divisions(&CGridFlatRec::numDivisionsY, 3);
    auto banner = [](const char* start) {
        // An empty banner to begin with, so that text left by an earlier key cannot satisfy the
        // check.
        return Effect{[](CTool&) { CStatus::ClearSubtitle(true); },
                      [start](CTool&) {
                          // Only the beginning is compared, as the rest depends on the grid's
                          // current measurements. `start` is kept as a bare pointer, so it has to
                          // be a string literal or live as long as the map.
                          const QString text = QString::fromStdU16String(CStatus::GetSubtitle());
                          EXPECT_TRUE(text.startsWith(QLatin1String(start))) << text.toStdString();
                      }};
    };
    e[{ToolKind::Grid, Cmd::kGridShowInfo}] = banner("Grid unit");
    e[{ToolKind::Grid, Cmd::kGridShowExtendedInfo}] = banner("Distances");
    // The fit steps need a list of fits: the caller makes one first.
    e[{ToolKind::Grid, Cmd::kNextBestFit}] = {[](CTool& t) { t.GetFitList()->cursor = 0; },
                                              [](CTool& t) { EXPECT_EQ(t.GetFitList()->cursor, 1u); }};
    // Cursor 1 needs a second record in the list; the key test asserts that there are at least two
    // before it uses this entry.
    e[{ToolKind::Grid, Cmd::kPreviousBestFit}] = {[](CTool& t) { t.GetFitList()->cursor = 1; },
                                                  [](CTool& t) { EXPECT_EQ(t.GetFitList()->cursor, 0u); }};

    e[{ToolKind::Ruler, Cmd::kToolPerpendicular}] = {[](CTool& t) { t.SetAngle(30.0f); },
                                                     [](CTool& t) { EXPECT_FLOAT_EQ(t.GetBearing(), 90.0f); }};
    e[{ToolKind::Ruler, Cmd::kToolAddDivision}] = {[ruler](CTool& t) { ruler(t).numDivisions = 4; },
                                                   [ruler](CTool& t) { EXPECT_EQ(ruler(t).numDivisions, 5); }};
    e[{ToolKind::Ruler, Cmd::kToolRemoveDivision}] = {[ruler](CTool& t) { ruler(t).numDivisions = 4; },
                                                      [ruler](CTool& t) { EXPECT_EQ(ruler(t).numDivisions, 3); }};
    e[{ToolKind::Protractor, Cmd::kToolPerpendicular}] = {[protractor](CTool& t) {
                                                              protractor(t).angle = 45.0f;
                                                              t.SetAngle(30.0f);
                                                          },
                                                          [protractor](CTool& t) {
                                                              EXPECT_FLOAT_EQ(t.GetBearing(), 0.0f);
                                                              EXPECT_FLOAT_EQ(protractor(t).angle, 90.0f);
                                                          }};
    // Copy Length / Copy Angle: the measurement on the clipboard.
    for (ToolKind k : {ToolKind::Ruler, ToolKind::Protractor})
        e[{k, Cmd::kToolCopyMeasurement}] = {
            [](CTool&) { QGuiApplication::clipboard()->setText(QStringLiteral("none")); },
            [](CTool&) {
                bool number = false;
                QGuiApplication::clipboard()->text().toDouble(&number);
                EXPECT_TRUE(number) << QGuiApplication::clipboard()->text().toStdString();
            }};
    return e;
}

TEST_F(ScreenTools, EveryKeyAToolMenuShowsActsOnTheSelectedTool)
{
    // The fit steps want a zone-axis pattern and a list of fits.
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kTEM));
    const std::map<std::pair<ToolKind, unsigned>, Effect> effects = Effects();
    for (const ToolCase& t : kTools) {
        SCOPED_TRACE("tool " + std::to_string(int(t.kind)));
        CTool* tool = Show(t);
        ASSERT_NE(tool, nullptr);
        if (t.kind == ToolKind::Grid) {
            // The fit steps are filed for the grid alone, so the list is made for it alone.
            // Stepping the cursor from 0 to 1 needs two records.
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kCalculateOrientation));
            ASSERT_GE(tool->GetFitList()->records.size(), 2u);
        }
        const auto keys = MenuKeys(t.menuId);
        ASSERT_FALSE(keys.empty());
        for (const auto& [id, key] : keys) {
            SCOPED_TRACE("key " + key.toString().toStdString());
            // A key without an entry in Effects() is reported and the loop goes on, so a key added
            // to a menu needs an expectation there as well.
            const auto effect = effects.find({t.kind, id});
            if (effect == effects.end()) {
                ADD_FAILURE() << "no expectation for command " << CommandName(id);
                continue;
            }
            // The order matters: arranging changes the tool, so the picture is taken after it, and
            // the modified flag is cleared last. Whatever differs afterwards comes from the key.
            effect->second.arrange(*tool);
            pane->setFocus();
            const QImage before = Drawing();
            doc->SetModifiedFlag(false);
            Type(key);
            // The same object must still be in front and selected; a key that brought another tool
            // forward would make the following checks meaningless.
            ASSERT_EQ(pane->FrontTool(), tool);
            ASSERT_TRUE(tool->IsSelected());
            effect->second.check(*tool);
            // Copying leaves the tool as it is, so it is excused here. The banner commands are
            // not: they too must change the pane's picture and mark the document.
            if (id != Cmd::kToolCopyMeasurement) {
                // What the tool draws changed, and the document knows it.
                EXPECT_NE(Drawing(), before);
                EXPECT_TRUE(doc->IsModified());
            }
        }
        // The key of a hidden tool's menu does nothing.
        ASSERT_TRUE(frame->ExecuteCommand(t.show));
        // The second run of the toggle has hidden the tool, but the object lives on and can still
        // be asked for its bearing.
        ASSERT_FALSE(tool->IsVisible());
        // F7 is the key for Horizontal and would bring 30 to 0, so a bearing still at 30 shows
        // that the key did not reach the tool.
        tool->SetAngle(30.0f);
        Type(QKeySequence(Qt::Key_F7));
        EXPECT_FLOAT_EQ(tool->GetBearing(), 30.0f);
    }
}

// Looks at the pixels and not at the stored bearing, so it also catches a bearing that changes
// without the drawing following.
TEST_F(ScreenTools, HorizontalTurnsTheGridsDrawing)
{
    // A null from Show stays null through the static_cast, so the assertion below still catches
    // it.
    auto* grid = static_cast<CGrid*>(Show(kTools[0]));
    ASSERT_NE(grid, nullptr);
    grid->Reset();
    grid->SetAngle(30.0f);
    pane->setFocus();
    // The bottom edge of the 200 x 200 grid, drawn level once it is horizontal.
    const QPointF g = PlotCentre() + QPointF(grid->GetPosition().fx, grid->GetPosition().fy);
    // y grows downwards, so +100 is the bottom edge. The ends stop 10 pixels short of the corners
    // at -100 and 100.
    const QPointF left = g + QPointF(-90.0, 100.0), right = g + QPointF(90.0, 100.0);
    // Checked before the key as well, to show that nothing else blue already lies along this line.
    EXPECT_FALSE(BlueAlong(Drawing(), left, right));
    Type(QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(BlueAlong(Drawing(), left, right));
    // The left edge is upright too.
    EXPECT_TRUE(BlueAlong(Drawing(), g + QPointF(-100.0, -90.0), g + QPointF(-100.0, 90.0)));
}

TEST_F(ScreenTools, ToolKeysStillActAfterADragInTheStereogram)
{
    // The command toggles, so it is run only when the stereogram is hidden.
    if (!frame->IsStereogramShown()) {
        ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowStereogram));
    }
    // Lets the layout settle, because the drag below is worked out from the stereogram's size and
    // place.
    QCoreApplication::processEvents();
    CStereogramPane* stereo = frame->GetStereoPane();
    ASSERT_NE(stereo, nullptr);
    ASSERT_TRUE(stereo->isVisible());
    CTool* grid = Show(kTools[0]);
    ASSERT_NE(grid, nullptr);
    grid->SetAngle(30.0f);
    grid->SetColor(0x4C1919FFu);

    // A drag across the stereogram turns the crystal and takes the focus.
    QWindow* window = frame->windowHandle();
    const QPointF c(stereo->width() / 2.0, stereo->height() / 2.0);
    QTest::mousePress(window, Qt::LeftButton, {}, InWindow(stereo, c));
    // Five steps of (4, 2) end at (20, 10), the point where the button is released, so the release
    // adds no movement of its own.
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(window, InWindow(stereo, c + QPointF(4.0 * i, 2.0 * i)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, InWindow(stereo, c + QPointF(20.0, 10.0)));
    QCoreApplication::processEvents();
    // The point of the test: unless the focus has left the imaging pane, the keys below would
    // prove nothing new.
    ASSERT_NE(QApplication::focusWidget(), pane);

    Type(QKeySequence(Qt::Key_F7));
    EXPECT_FLOAT_EQ(grid->GetBearing(), 0.0f);
    Type(QKeySequence(Qt::Key_F8));
    EXPECT_EQ(grid->GetColor() >> 24, 88u);
    Type(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right));
    EXPECT_EQ(static_cast<CGrid*>(grid)->numDivisionsX, 5);
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowStereogram)); // hidden again
}

TEST_F(ScreenTools, TheGridsBannerFollowsTheGrid)
{
    auto* grid = static_cast<CGrid*>(Show(kTools[0]));
    ASSERT_NE(grid, nullptr);
    grid->Reset();
    pane->setFocus();
    const auto ctrlShift = Qt::CTRL | Qt::SHIFT;
    Type(QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_TRUE(Banner().startsWith(QStringLiteral("Grid unit: 50.0 x 50.0 pixels"))) << Banner().toStdString();
    EXPECT_TRUE(Banner().endsWith(QStringLiteral("Grid bearing: 0.0\u00B0"))) << Banner().toStdString();

    // A key, then an item of the grid's own menu: the banner reads the new cell.
    Type(QKeySequence(ctrlShift | Qt::Key_Up));
    // Ctrl+Shift+Up added a division in y: 200 / 5 = 40, with x still at 50.
    EXPECT_TRUE(Banner().startsWith(QStringLiteral("Grid unit: 50.0 x 40.0 pixels"))) << Banner().toStdString();
    ASSERT_TRUE(ChooseFromMenuOf(grid, Cmd::kToolAddDivision));
    EXPECT_TRUE(Banner().startsWith(QStringLiteral("Grid unit: 40.0 x 40.0 pixels"))) << Banner().toStdString();

    // The extended reading follows too.
    Type(QKeySequence(ctrlShift | Qt::Key_I));
    EXPECT_TRUE(Banner().startsWith(QString::fromUtf8("Distances: d\u2081=40.0"))) << Banner().toStdString();
    // The sixth division in x: 200 / 6 = 33.3, down from 200 / 5 = 40.0.
    Type(QKeySequence(ctrlShift | Qt::Key_Right));
    EXPECT_TRUE(Banner().startsWith(QString::fromUtf8("Distances: d\u2081=33.3"))) << Banner().toStdString();

    // The bearing reads in [0, 360), also where one decimal would round to 360.
    for (const auto& [bearing, text] : std::vector<std::pair<float, const char*>>{{0.0f, "Grid bearing: 0.0\u00B0"},
                                                                                  {0.04f, "Grid bearing: 0.0\u00B0"},
                                                                                  {90.0f, "Grid bearing: 270.0\u00B0"}}) {
        // The banner counts the other way round: 90 reads as 360 - 90 = 270. For 0.04 that is
        // 359.96, which would print as 360.0 and has to appear as 0.0.
        grid->SetAngle(bearing);
        Type(QKeySequence(Qt::CTRL | Qt::Key_I));
        EXPECT_TRUE(Banner().endsWith(QString::fromUtf8(text))) << bearing << " " << Banner().toStdString();
    }

    // Another banner in its place is left alone.
    CStatus::SetSubtitle(std::u16string_view(u"Someone else's"));
    Type(QKeySequence(ctrlShift | Qt::Key_Right));
    EXPECT_EQ(Banner(), QStringLiteral("Someone else's"));
    // Hiding the grid takes its banner down.
    Type(QKeySequence(Qt::CTRL | Qt::Key_I));
    // Makes sure that the grid's banner is up again; otherwise finding it empty after the hiding
    // would show nothing.
    ASSERT_FALSE(Banner().isEmpty());
    ASSERT_TRUE(ChooseFromMenuOf(grid, Cmd::kToolHide));
    EXPECT_FALSE(grid->IsVisible());
    EXPECT_TRUE(Banner().isEmpty()) << Banner().toStdString();

    // So does View > Hide Grid, chosen from the window's menu bar.
    ASSERT_EQ(Show(kTools[0]), grid);
    Type(QKeySequence(Qt::CTRL | Qt::Key_I));
    ASSERT_FALSE(Banner().isEmpty());
    // Found by its command and not by its caption: the item that hides the grid carries the same
    // id as the one that shows it.
    QAction* hideGrid = nullptr;
    for (QAction* action : frame->menuBar()->findChildren<QAction*>())
        if (QVCommandId(action) == Cmd::kShowGrid) hideGrid = action;
    ASSERT_NE(hideGrid, nullptr);
    // Goes through the menu bar's own action, unlike the other tests, which call ExecuteCommand.
    hideGrid->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->IsVisible());
    EXPECT_TRUE(Banner().isEmpty()) << Banner().toStdString();
}

// The Help item of the grid's menu opens the grid's page of the guide.
TEST_F(ScreenTools, TheHelpOfAToolsMenuOpensItsPage)
{
    auto* grid = static_cast<CGrid*>(Show(kTools[0]));
    ASSERT_NE(grid, nullptr);
    grid->Reset();
    QString folder = HelpPages::FindHelpFolder(), page;
    // The expected page is looked up with the same command id that is chosen from the menu, so no
    // page name is written into the test.
    ASSERT_TRUE(HelpPages::GetHelpPage(Cmd::kHelpTools, folder, page));
    // Every string contains the empty one, so an empty page name would let the address check below
    // pass for any page.
    ASSERT_FALSE(page.isEmpty());
    ASSERT_TRUE(ChooseFromMenuOf(grid, Cmd::kHelpTools));
    CQVHelpViewer* viewer = CQVHelpViewer::Instance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->CurrentUrl().contains(page)) << viewer->CurrentUrl().toStdString() << " " << page.toStdString();
    // Put away, so that the viewer's window does not stay over the frame in later tests.
    viewer->hide();
}

TEST_F(ScreenTools, ARightClickOnTheCrosshairsLeavesThePopupOpenForTheChoice)
{
    // SetUp does not deal with the crosshairs, so they may be absent, hidden or visible here.
    CTool* crosshairs = pane->FindOrCreateTool(ToolKind::Crosshairs);
    ASSERT_NE(crosshairs, nullptr);
    if (!crosshairs->IsVisible()) {
        ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowCrosshairs));
    }
    // A known colour, so that the test can tell "nothing chosen yet" from a choice made by the
    // opening click.
    crosshairs->SetColor(0xFF123456u);
    // On the horizontal line, away from the centre.
    const QPoint on = InWindow(pane, PlotCentre() + QPointF(40.0, 0.0));
    QWindow* window = frame->windowHandle();
    // Press and release are sent apart, with the events handled in between, because the popup
    // opens on the press and has to outlive the release.
    QTest::mousePress(window, Qt::RightButton, {}, on);
    QCoreApplication::processEvents();
    // A QPointer turns null when the popup is deleted, so the test can ask after it without
    // touching a dead object.
    QPointer<CColorPopup> popup = CColorPopup::CaptureHolder();
    ASSERT_FALSE(popup.isNull());
    QTest::mouseRelease(window, Qt::RightButton, {}, on);
    QCoreApplication::processEvents();
    ASSERT_FALSE(popup.isNull()) << "the release of the opening click closed the popup";
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(crosshairs->GetColor(), 0xFF123456u);

    // The choice: a click on a swatch.
    const QPoint swatch = popup->BoxRect(5).center();
    QTest::mouseMove(popup->windowHandle(), swatch);
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, swatch);
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup.isNull());
    // The box clicked and the palette entry share the index 5. The opacity is expected to be full,
    // as it was set above.
    EXPECT_EQ(crosshairs->GetColor(), 0xFF000000u | CColorPopup::Palette()[5].color);
}

} // namespace
