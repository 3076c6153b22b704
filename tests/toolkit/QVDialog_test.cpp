// The dialog bases: tooltips from the string table with their width rule,
// the OK button as the apply button, document-window tracking and help.
#include "toolkit/QVDialog.h"
#include "toolkit/ToolTipDialog.h"

#include "QtTestApp.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "toolkit/CmdUI.h"
#include "toolkit/ControlId.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Sees the framework messages a window is sent, whatever its class.
class MessageSpy : public QObject {
public:
    // Qt drops the filter when either object is destroyed, so spy and target may go in any order.
    explicit MessageSpy(QObject* target) { target->installEventFilter(this); }
    std::vector<unsigned> seen;
    std::function<void(unsigned)> onMessage;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The cast below is valid only for this event type.
        if (e->type() == CQVMessageEvent::EventType()) {
            const unsigned m = static_cast<CQVMessageEvent*>(e)->message;
            seen.push_back(m);
            // An event filter runs before delivery, so the callback acts before the target itself
            // has handled the message.
            if (onMessage) onMessage(m);
        }
        return false;
    }
    int Count(const CQVRegisteredMessage& name) const
    {
        int n = 0;
        // Matches is used instead of comparing ids because a name has both a sent and a posted
        // form.
        for (unsigned m : seen) n += name.Matches(m) ? 1 : 0;
        return n;
    }
};

class TipDialog : public CToolTipDialog {
public:
    int GetDialogID() const override { return 5320; }
    QString tip;
    bool GetToolTipString(unsigned id, QString& text) override
    {
        // Control 1001 answers with the text set by the test; other ids take the base class's
        // path. An empty text returns false, which means that there is no tip.
        if (id != 1001) return CToolTipDialog::GetToolTipString(id, text);
        text = tip;
        return !text.isEmpty();
    }
};

// Both overrides count the call and then run the base version, so the tests see the real behaviour
// along with the number of calls.
class ValueDialog : public CQVDialog {
public:
    explicit ValueDialog(QWidget* parent = nullptr) : CQVDialog(parent)
    {
        ok = new QPushButton("OK", this);
        // The control id is what makes this the dialog's OK button; it has to be set before the
        // dialog is first shown and looks for it.
        QVSetControlId(ok, kIDOK);
        field = new QLineEdit(this);
        QVSetControlId(field, 1001);
        // Without the move both children would lie at the top left corner, one over the other.
        ok->move(0, 40);
    }
    int GetDialogID() const override { return 5370; }
    void UpdateFromDocWnd() override
    {
        ++reloads;
        CQVDialog::UpdateFromDocWnd();
    }
    bool Apply() override
    {
        ++applies;
        return CQVDialog::Apply();
    }
    QPushButton* ok = nullptr;
    QLineEdit* field = nullptr;
    int reloads = 0;
    int applies = 0;
};

// A child that counts what the dialog tells its children.
class ChildSpy : public CQVReceiver<QWidget> {
public:
    using CQVReceiver<QWidget>::CQVReceiver;
    std::vector<unsigned> seen;
    QVLResult OnQVMessage(unsigned m, QVWParam, QVLParam) override
    {
        seen.push_back(m);
        return 1;
    }
    int Count(const CQVRegisteredMessage& name) const
    {
        int n = 0;
        for (unsigned m : seen) n += name.Matches(m) ? 1 : 0;
        return n;
    }
};

int ScreenDpi() { return static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX()); }

} // namespace

TEST(ToolTipDialog, TipWidthIsAThirdOfTheWindowWithinBounds)
{
    int lower = 0, upper = 0;
    CToolTipHelper::TipWidthBounds(lower, upper);
    const double dpi = ScreenDpi();
    // The bounds are given in points, 72 to the inch: at 96 dots per inch 144 points make 192
    // pixels and 288 make 384. The lower one is rounded down, the upper one up.
    EXPECT_EQ(lower, static_cast<int>(std::floor(144.0 * dpi / 72.0)));
    EXPECT_EQ(upper, static_cast<int>(std::ceil(288.0 * dpi / 72.0)));

    TipDialog d;
    d.tip = "Wavelength in angstroms";
    auto* field = new QLineEdit(&d);
    QVSetControlId(field, 1001);
    struct Case {
        int width;
        int expected96; // at 96 dots per inch
    };
    // At 96 dots per inch, 600 / 3 = 200 lies between the bounds and is kept, 300 / 3 = 100 is
    // raised to 192, 1800 / 3 = 600 is cut to 384, and a width of 0 also gives 192.
    for (const Case c : {Case{600, 200}, Case{300, 192}, Case{1800, 384}, Case{0, 192}}) {
        d.resize(c.width, 100);
        CToolTipHelper::Request r;
        r.tool = field;
        ASSERT_TRUE(d.GetToolTipText(r));
        const int third = c.width / 3;
        EXPECT_EQ(r.maxWidth, third >= lower ? std::min(upper, third) : lower) << c.width;
        // On a screen with another resolution the fixed numbers do not hold, and the formula above
        // is the whole check.
        if (dpi == 96) {
            EXPECT_EQ(r.maxWidth, c.expected96) << c.width;
        }
        EXPECT_EQ(r.controlId, 1001);
        EXPECT_EQ(r.text, d.tip);
    }
}

TEST(ToolTipDialog, LongTipsAreCutAndMissingOnesShowNothing)
{
    TipDialog d;
    auto* field = new QLineEdit(&d);
    QVSetControlId(field, 1001);
    auto* plain = new QLineEdit(&d);
    QVSetControlId(plain, 1002); // string 9502 does not exist
    d.tip = QString(2000, u'x');
    CToolTipHelper::Request r;
    r.tool = field;
    ASSERT_TRUE(d.GetToolTipText(r));
    EXPECT_EQ(r.text.size(), 1023);
    EXPECT_EQ(d.Buffer().size(), 1023);

    CToolTipHelper::Request none;
    none.tool = plain;
    EXPECT_FALSE(d.GetToolTipText(none));
    EXPECT_TRUE(none.text.isEmpty());
    QString text;
    EXPECT_FALSE(d.GetToolTipString(0xFFFFFFFFu, text));
}

TEST(ToolTipDialog, HoverShowsTheWrappedTipOnceInitialised)
{
    TipDialog d;
    d.tip = "The wavelength of the radiation used for the simulated pattern, in angstroms; "
            "changing it moves every reflexion of the pattern at once.";
    auto* field = new QLineEdit(&d);
    QVSetControlId(field, 1001);
    field->setGeometry(10, 10, 100, 20);
    d.resize(600, 200);
    EXPECT_FALSE(d.ToolTipsEnabled());
    d.show(); // initialises the dialog
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(d.ToolTipsEnabled());

    // The event goes to the field and not to the dialog, as it does when the mouse rests on a
    // control.
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), field->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(field, &help);
    const QString shown = QToolTip::text();
    ASSERT_FALSE(shown.isEmpty());
    const QStringList lines = shown.split(u'\n');
    EXPECT_GT(lines.size(), 1);
    const QFontMetrics fm(QToolTip::font());
    // The limit is a third of the dialog's 600 pixels, which lies within the width bounds at 96
    // dots per inch.
    for (const QString& line : lines) EXPECT_LE(fm.horizontalAdvance(line), 200) << line.toStdString();
    // Wrapping may only turn spaces into line breaks; putting the spaces back must give the
    // original text, with no word split or lost.
    EXPECT_EQ(QString(shown).replace(u'\n', u' '), d.tip);
    // The tip is shared by the application and would otherwise stay up for later tests.
    QToolTip::hideText();
}

// A frame whose document records being marked modified.
struct DocumentFrame : CQVDocWnd {
    int documentMarked = 0;
    void SetActiveDocumentModified() override { ++documentMarked; }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame.show();
        // Dialogs find their document window through the main window, so each test starts with
        // this frame as the current one. TearDown clears it while the frame member still exists.
        SetMainWnd(&frame);
    }
    void TearDown() override { SetMainWnd(nullptr); }
    static QVLResult SendTo(QWidget* w, const CQVRegisteredMessage& m, QWidget* lParam)
    {
        // The frame a message is about travels as a pointer in lParam.
        return QVSendMessage(w, m.id, 0, reinterpret_cast<QVLParam>(lParam));
    }

    DocumentFrame frame;
};

TEST_F(DialogTest, InitialisationDisablesOKAndTellsTheChildren)
{
    ValueDialog d;
    auto* child = new ChildSpy(&d);
    // The dialog counts as updating from construction until its first show has initialised it.
    EXPECT_TRUE(d.IsUpdating());
    d.show();
    EXPECT_TRUE(d.IsInitialized());
    EXPECT_FALSE(d.IsUpdating());
    EXPECT_EQ(d.GetOKButton(), d.ok);
    EXPECT_FALSE(d.ok->isEnabled());
    EXPECT_EQ(d.GetCurrentDocWnd(), &frame);
    EXPECT_EQ(child->Count(QVMsgDialogInitialized), 1);
    EXPECT_TRUE(d.ToolTipsEnabled());
    d.hide();
    d.show(); // once only
    EXPECT_EQ(child->Count(QVMsgDialogInitialized), 1);

    // The second argument decides whether false may clear the state: (true, false) sets it,
    // (false, false) leaves it set, and (false, true) clears it.
    d.SetModified(true, false);
    EXPECT_TRUE(d.ok->isEnabled());
    d.SetModified(false, false); // changes nothing
    EXPECT_TRUE(d.ok->isEnabled());
    d.SetModified(false, true);
    EXPECT_FALSE(d.ok->isEnabled());
}

TEST_F(DialogTest, ReloadSetsTheStateAndUnwantedTooltipsStayOff)
{
    ValueDialog d;
    // Has to come before show(), because initialisation is what turns the tooltips on.
    d.SetToolTipsWanted(false);
    d.show();
    EXPECT_FALSE(d.ToolTipsEnabled());
    // Showing the dialog may already have loaded it, so reloads are counted from here.
    const int reloads = d.reloads;
    // A refill by itself ends unmodified, as the last step shows, so Reload must set the state it
    // was given after the refill.
    d.Reload(true);
    EXPECT_EQ(d.reloads, reloads + 1);
    EXPECT_TRUE(d.IsModified());
    EXPECT_TRUE(d.ok->isEnabled());
    d.UpdateFromDocWnd(); // refilled from the document: not modified
    EXPECT_FALSE(d.ok->isEnabled());
}

TEST_F(DialogTest, OKAppliesTellsTheFrameAndCloses)
{
    MessageSpy frameSpy(&frame);
    ValueDialog d;
    d.show();
    // The button starts disabled, and Qt gives no clicks to a disabled widget.
    d.SetModified(true, false);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    EXPECT_EQ(d.applies, 1);
    EXPECT_EQ(frame.documentMarked, 1);
    EXPECT_EQ(frameSpy.Count(QVMsgOptionsApplied), 1);
    EXPECT_FALSE(d.IsModified());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(DialogTest, WithoutAnOKButtonTheOKCommandDoesNothing)
{
    ValueDialog d;
    // The button still exists as a child, but the dialog no longer takes it as its own. Both ways
    // to the command are tried below: the direct accept() and the command message.
    d.SetHasOKButton(false);
    d.show();
    EXPECT_EQ(d.GetOKButton(), nullptr);
    d.accept();
    QVSendMessage(&d, kMsgCommand, kIDOK, 0);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.applies, 0);
}

TEST_F(DialogTest, DialogFollowsTheActiveDocumentWindow)
{
    ValueDialog d;
    auto* child = new ChildSpy(&d);
    d.show();
    const int reloads = d.reloads;

    EXPECT_EQ(SendTo(&d, QVMsgDocWndActive, &frame), 1); // already current
    EXPECT_EQ(d.reloads, reloads);
    EXPECT_EQ(child->Count(QVMsgDocWndActive), 0);

    CQVDocWnd other;
    // The result is 1 even when nothing is done, so the reload count and the current window tell
    // whether the message had an effect.
    EXPECT_EQ(SendTo(&d, QVMsgDocWndClosed, &other), 1); // not current: nothing
    EXPECT_EQ(d.GetCurrentDocWnd(), &frame);
    EXPECT_EQ(d.reloads, reloads);

    // Another frame becomes active: the children hear of it and the dialog
    // reloads from the document window the framework names.
    SendTo(&d, QVMsgDocWndActive, &other);
    EXPECT_EQ(child->Count(QVMsgDocWndActive), 1);
    EXPECT_EQ(d.reloads, reloads + 1);
    // The message only sets off the reload. The main window is still the fixture's frame, so that
    // is the one found again, and not the sender.
    EXPECT_EQ(d.GetCurrentDocWnd(), &frame);

    SendTo(&d, QVMsgDocWndModified, &other); // not current
    EXPECT_EQ(child->Count(QVMsgDocWndModified), 0);
    SendTo(&d, QVMsgDocWndModified, &frame);
    EXPECT_EQ(child->Count(QVMsgDocWndModified), 1);
    // A modified document is passed on to the children but does not refill the dialog.
    EXPECT_EQ(d.reloads, reloads + 1);

    SendTo(&d, QVMsgDocWndInactive, &other); // not current: nothing
    EXPECT_EQ(child->Count(QVMsgDocWndInactive), 0);
    EXPECT_EQ(d.reloads, reloads + 1);

    // The posted form of a name is handled like the sent one.
    QVPostMessage(&d, QVMsgDocWndClosed.async, 0, reinterpret_cast<QVLParam>(&frame));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // the relay keeps the posted form
    EXPECT_EQ(child->Count(QVMsgDocWndClosed), 1);
    // The two reloads come from the other frame becoming active and from the current one closing.
    EXPECT_EQ(d.reloads, reloads + 2);

    // A frame that no longer exists is never dereferenced.
    auto* gone = new CQVDocWnd;
    // The address is turned into a number while the object still exists; after the delete the
    // number is all that is used.
    const QVLParam stale = reinterpret_cast<QVLParam>(gone);
    delete gone;
    EXPECT_EQ(QVSendMessage(&d, QVMsgDocWndActive.id, 0, stale), 1);
    EXPECT_EQ(d.reloads, reloads + 2);
}

TEST_F(DialogTest, DocumentMessagesDuringApplyAreIgnored)
{
    ValueDialog d;
    d.show();
    CQVDocWnd other;
    MessageSpy frameSpy(&frame);
    // Re-enters the dialog: Apply tells the frame about the options while it is still running, and
    // the spy answers with a document message in the middle of it.
    frameSpy.onMessage = [&](unsigned m) {
        if (QVMsgOptionsApplied.Matches(m)) SendTo(&d, QVMsgDocWndActive, &other);
    };
    ASSERT_TRUE(d.Apply());
    EXPECT_EQ(frameSpy.Count(QVMsgOptionsApplied), 1);
    EXPECT_EQ(d.GetCurrentDocWnd(), &frame);
    // The handling state must end with Apply and not linger into later messages.
    EXPECT_FALSE(d.IsHandling());
}

TEST_F(DialogTest, F1PostsTheDefaultHelpCommandToTheOwner)
{
    class Owner : public CQVReceiver<QWidget> {
    public:
        std::vector<QVWParam> commands;
        QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam) override
        {
            if (m == kMsgCommand) commands.push_back(w);
            return 1;
        }
    } owner;
    // On the heap because the owner is its parent and deletes it; a local dialog is not needed
    // here.
    auto* d = new ValueDialog(&owner);
    d->show();
    QTest::keyClick(d, Qt::Key_F1);
    // The command is posted and not sent, so it reaches the owner only when events are processed.
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.commands.size(), 1u);
    // The command id is in the low 16 bits of wParam, so the rest is masked off.
    EXPECT_EQ(owner.commands[0] & 0xFFFF, CContextHelpHelper::kIdDefaultHelp);
}

namespace {

class MenuDialog : public TipDialog, public IQVCmdUIHandler {
public:
    // Returning false says that the id is unknown here, and the item then keeps the state it has.
    bool OnUpdateCommandUI(CQVCmdUI& ui) override
    {
        if (ui.m_nID == 33001) ui.Enable(false);
        else if (ui.m_nID == 33002) ui.SetCheck(1);
        else return false;
        return true;
    }
};

} // namespace

TEST(ToolTipDialog, PopupMenusGetTheirCommandStatesBeforeOpening)
{
    MenuDialog d;
    QMenu menu;
    QAction* off = menu.addAction("Off");
    QVSetCommandId(off, 33001);
    QAction* checked = menu.addAction("Checked");
    QVSetCommandId(checked, 33002);
    QAction* other = menu.addAction("Other");
    QVSetCommandId(other, 33003);
    // The menu travels as a pointer in wParam, and its items are updated before the call returns.
    QVSendMessage(&d, kMsgInitMenuPopup, reinterpret_cast<QVWParam>(&menu), 0);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_TRUE(checked->isChecked());
    EXPECT_TRUE(other->isEnabled());
    EXPECT_FALSE(other->isChecked());

    // A submenu's entry follows its first item; one the window does not
    // know leaves the entry alone.
    QMenu* offFirst = menu.addMenu("Sub");
    QVSetCommandId(offFirst->addAction("First"), 33001);
    QVSetCommandId(offFirst->addAction("Second"), 33003);
    QMenu* unknownFirst = menu.addMenu("Other sub");
    QVSetCommandId(unknownFirst->addAction("First"), 33003);
    QMenu* separatorFirst = menu.addMenu("Third sub");
    separatorFirst->addSeparator();
    QVSetCommandId(separatorFirst->addAction("Off"), 33001);
    QVSendMessage(&d, kMsgInitMenuPopup, reinterpret_cast<QVWParam>(&menu), 0);
    // The first submenu starts with 33001, which the window disables, so its entry goes grey. The
    // second starts with the unknown 33003. The third starts with a separator, and the 33001 after
    // it is not consulted, so both entries stay enabled.
    EXPECT_FALSE(offFirst->menuAction()->isEnabled());
    EXPECT_TRUE(unknownFirst->menuAction()->isEnabled());
    EXPECT_TRUE(separatorFirst->menuAction()->isEnabled());
    EXPECT_TRUE(offFirst->actions().back()->isEnabled()); // the items wait until the submenu opens

    // A menu gone before its posted message arrives is left alone.
    auto* gone = new QMenu;
    const QVWParam stale = reinterpret_cast<QVWParam>(gone);
    delete gone;
    EXPECT_EQ(QVSendMessage(&d, kMsgInitMenuPopup, stale, 0), 0);
}
