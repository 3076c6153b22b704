// Window, menu, focus, clipboard and Alt-key utilities on real widgets.
#include "platform/MenuCommand.h"
#include "framework/Message.h"
#include "QtTestApp.h"
#include "framework-core/Utils.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class Capture : public ::testing::Test {
protected:
    // CUtils keeps the captured window in state that outlives a test, so the release here also
    // runs after a failed expectation and the next test starts with nothing remembered.
    void TearDown() override { CUtils::ReleaseCaptureOnce(); }
};

TEST_F(Capture, OneWindowAtATime)
{
    QWidget a, b;
    a.show();
    b.show();
    // A null window is refused without being remembered; otherwise the call for a below could not
    // grab.
    EXPECT_FALSE(CUtils::SetCaptureOnce(nullptr));
    EXPECT_TRUE(CUtils::SetCaptureOnce(&a));
    EXPECT_EQ(QWidget::mouseGrabber(), &a);
    EXPECT_TRUE(CUtils::SetCaptureOnce(&b)); // changes nothing, a window is remembered
    EXPECT_EQ(QWidget::mouseGrabber(), &a);
    // The release drops the mouse grab and also forgets a, which is what lets b be taken next.
    CUtils::ReleaseCaptureOnce();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(CUtils::SetCaptureOnce(&b));
    EXPECT_EQ(QWidget::mouseGrabber(), &b);
}

TEST_F(Capture, GrabLostOnTheWayDoesNotBlockOthers)
{
    QWidget a, b;
    a.show();
    b.show();
    EXPECT_TRUE(CUtils::SetCaptureOnce(&a));
    // This goes round CUtils: Qt has no grabber any more while a is still remembered.
    // ReleaseCaptureOnce has to forget a even with no grab left, or the call for b would answer
    // true and grab nothing.
    a.releaseMouse(); // lost, e.g. when the window was hidden
    CUtils::ReleaseCaptureOnce();
    EXPECT_TRUE(CUtils::SetCaptureOnce(&b));
    EXPECT_EQ(QWidget::mouseGrabber(), &b);
}

TEST(Menus, FindByCommandId)
{
    QMenuBar bar;
    QMenu* file = bar.addMenu("File");
    QVSetCommandId(file->addAction("Open"), 100);
    file->addSeparator();
    QVSetCommandId(file->addAction("Close"), 101);
    QMenu* sub = file->addMenu("More");
    // Id 101 is used twice on purpose, at position 2 of File and position 0 of its submenu, so the
    // table below can tell which level is searched first.
    QVSetCommandId(sub->addAction("Twice"), 101);
    QVSetCommandId(sub->addAction("Deep"), 300);
    QMenu* edit = bar.addMenu("Edit");
    QVSetCommandId(edit->addAction("Copy"), 400);

    EXPECT_EQ(CUtils::FindMenuItemPos(file, 101), 2); // the separator is an item
    // Id 300 does exist, but one level down in More; this lookup looks only at the menu's own
    // items.
    EXPECT_EQ(CUtils::FindMenuItemPos(file, 300), -1);
    EXPECT_EQ(CUtils::FindMenuItemPos(nullptr, 100), -1);
    QWidget notAMenu;
    EXPECT_EQ(CUtils::FindMenuItemPos(&notAMenu, 100), -1);
    QMenu empty;
    EXPECT_EQ(CUtils::FindMenuItemPos(&empty, 100), -1);

    // Here want is the menu that directly holds the id, and pos is the item's place in that menu,
    // not in the one where the search began.
    struct Case {
        QWidget* menu;
        unsigned id;
        QWidget* want;
        int pos;
    };
    const Case cases[] = {
        {&bar, 100, file, 0}, {&bar, 101, file, 2}, // the outer menu wins over the submenu
        {&bar, 300, sub, 1},  {&bar, 400, edit, 0}, {&bar, 999, nullptr, -1}, {sub, 101, sub, 0},
    };
    for (const Case& c : cases) {
        // No row expects 42, so the row for id 999 also proves that a failed search writes -1
        // instead of leaving the argument alone.
        int pos = 42;
        EXPECT_EQ(CUtils::FindMenuItemPopup(c.menu, c.id, pos), c.want) << c.id;
        EXPECT_EQ(pos, c.pos) << c.id;
    }
}

TEST(Menus, SetTextFromResource)
{
    QAction a;
    // The flag picks the string: true loads the first id, false the second.
    CUtils::SetTextFromResource(&a, true, 1201, 1202);
    EXPECT_EQ(a.text(), "Message from Zephyrolancia");
    CUtils::SetTextFromResource(&a, false, 1201, 1202);
    EXPECT_EQ(a.text(), "User Action Required");
}

TEST(Controls, SetButtonCheckOnlyWhenTheCheckedBitDiffers)
{
    QCheckBox box;
    box.setTristate(true);
    // The partial state makes a needless write visible. Setting the box to unchecked would turn it
    // into Qt::Unchecked, so its survival shows that the checked bit is compared first.
    box.setCheckState(Qt::PartiallyChecked);
    CUtils::SetButtonCheck(&box, false); // the checked bit is already clear
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    CUtils::SetButtonCheck(&box, true);
    EXPECT_EQ(box.checkState(), Qt::Checked);
    CUtils::SetButtonCheck(&box, false);
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
}

TEST(Controls, FocusControlSelectsTheText)
{
    QDialog dialog;
    auto* inDialog = new QLineEdit("12.5", &dialog);
    QWidget plain;
    auto* elsewhere = new QLineEdit("abc", &plain);
    // The first argument may be null or a plain widget instead of a dialog; the text is selected
    // either way, and neither window has to be shown.
    CUtils::FocusControl(nullptr, inDialog);
    CUtils::FocusControl(&plain, elsewhere);
    EXPECT_EQ(inDialog->selectedText(), "12.5");
    EXPECT_EQ(elsewhere->selectedText(), "abc");
}

TEST(Windows, ShowKeepsTheStateAndReportsVisibility)
{
    QWidget w;
    w.setWindowState(Qt::WindowMaximized);
    // The result is the visibility before the call: false for the first show, true when the
    // visible window is then hidden.
    EXPECT_FALSE(CUtils::ShowWindowKeepState(&w, true));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMaximized());
    EXPECT_TRUE(CUtils::ShowWindowKeepState(&w, false));
    EXPECT_FALSE(w.isVisible());
    // Shown again, still maximized, so that RestoreWindow has a state to undo.
    CUtils::ShowWindowKeepState(&w, true);
    CUtils::RestoreWindow(&w);
    EXPECT_FALSE(w.isMaximized());
    EXPECT_FALSE(CUtils::ShowWindowKeepState(nullptr, true));
}

TEST(Windows, ForceForegroundWindow)
{
    QWidget a;
    // The window starts both hidden and minimized, so the call has to show it and clear the
    // minimized state as well.
    a.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(CUtils::ForceForegroundWindow(&a));
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(a.isMinimized());
}

TEST(Windows, SetAppIconUsesTheProgramsIcon)
{
    QWidget w;
    QApplication::setWindowIcon(QIcon());
    EXPECT_FALSE(CUtils::SetAppIcon(&w));
    // The attribute is checked rather than windowIcon(), because a widget without an icon of its
    // own reports the application's, which would hide whether anything was set.
    EXPECT_FALSE(w.testAttribute(Qt::WA_SetWindowIcon));
    QPixmap art(16, 16);
    art.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(art));
    EXPECT_TRUE(CUtils::SetAppIcon(&w));
    EXPECT_TRUE(w.testAttribute(Qt::WA_SetWindowIcon)); // set on the window itself
    EXPECT_FALSE(CUtils::SetAppIcon(nullptr));
}

TEST(Clipboard, CopiesText)
{
    CUtils::CopyTextToClipboard(nullptr, u"h k l \u00AF1");
    // The literal is split before the 1 because a hex escape takes every hex digit that follows,
    // so \xaf1 would be read as one escape.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("h k l \xc2\xaf"
                                                                      "1"));
}

// ---- Alt key ----

class KeyWidget : public CQVReceiver<QWidget> {
public:
    // Presses and releases that reach the widget's own handlers; a swallowed key leaves this
    // unchanged.
    int keys = 0;
    int altEvents = 0;
    // Qt hands an ignored key press on to the parent widget.
    bool ignoreKeys = false;
    QVLResult OnQVMessage(unsigned m, QVWParam, QVLParam) override
    {
        if (QVMsgAltKeyEvt.Matches(m)) ++altEvents;
        return 0;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        ++keys;
        if (ignoreKeys) e->ignore();
    }
    // Key events arrive accepted, so a release stops here whatever ignoreKeys says.
    void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

// sendEvent delivers before it returns and passes the application's event filters, so expectations
// can follow directly and the widget needs no focus.
void SendKey(QWidget* to, QEvent::Type type, int key)
{
    QKeyEvent e(type, key, type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

TEST(AltKey, FirstListenerServedAndKeySwallowed)
{
    KeyWidget target, notified, second;
    bool down = false, otherDown = false;
    // Of two listeners only the one added first is served: its flag follows the key and its widget
    // gets one message for the press and one for the release.
    const QUuid first = CUtils::AddAltKeyListener(&down, nullptr, &notified);
    const QUuid other = CUtils::AddAltKeyListener(&otherDown, nullptr, &second);
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(first, other);

    SendKey(&target, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_TRUE(down);
    EXPECT_EQ(notified.altEvents, 1);
    EXPECT_EQ(target.keys, 0); // swallowed
    SendKey(&target, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_FALSE(down);
    EXPECT_EQ(notified.altEvents, 2);
    EXPECT_FALSE(otherDown);
    EXPECT_EQ(second.altEvents, 0);

    SendKey(&target, QEvent::KeyPress, Qt::Key_A); // other keys pass
    EXPECT_EQ(target.keys, 1);
    EXPECT_EQ(notified.altEvents, 2);

    CUtils::RemoveAltKeyListener(first);
    SendKey(&target, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_TRUE(otherDown); // now the other one is first
    EXPECT_EQ(second.altEvents, 1);
    CUtils::RemoveAltKeyListener(other);

    // Without listeners the hook is gone and the key passes.
    SendKey(&target, QEvent::KeyPress, Qt::Key_Alt);
    // The A press made this 1 and the unfiltered Alt press makes it 2; the swallowed ones never
    // counted.
    EXPECT_EQ(target.keys, 2);
    EXPECT_EQ(second.altEvents, 1);

    // Adding again hooks again.
    const QUuid again = CUtils::AddAltKeyListener(&down, nullptr, nullptr);
    SendKey(&target, QEvent::KeyPress, Qt::Key_Alt);
    // A listener without a widget still gets its flag set and still swallows the key.
    EXPECT_TRUE(down);
    EXPECT_EQ(target.keys, 2);
    CUtils::RemoveAltKeyListener(again);
    CUtils::RemoveAltKeyListener(again); // no hook: nothing happens
}

TEST(AltKey, NotSwallowedWhenAskedAndServedOncePerKey)
{
    KeyWidget parent, notified;
    auto* child = new KeyWidget;
    child->setParent(&parent);
    child->ignoreKeys = true; // the key travels on to the parent
    bool down = false, swallow = false;
    const QUuid id = CUtils::AddAltKeyListener(&down, &swallow, &notified);
    SendKey(child, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_TRUE(down);
    EXPECT_EQ(child->keys, 1);
    EXPECT_EQ(parent.keys, 1);
    EXPECT_EQ(notified.altEvents, 1); // once, though the filter saw it twice
    SendKey(child, QEvent::KeyPress, Qt::Key_Alt);
    // No release came in between and the flag was already set, so it is the key event, not the
    // flag, that decides what counts as new.
    EXPECT_EQ(notified.altEvents, 2); // a new key is served again

    swallow = true; // read at each key
    SendKey(child, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_EQ(child->keys, 2);
    // The listener holds pointers to this test's local variables, so it must be removed before
    // they go out of scope.
    CUtils::RemoveAltKeyListener(id);
}

TEST(AltKey, DestroyedWindowIsNotNotified)
{
    bool down = false;
    auto* gone = new KeyWidget;
    const QUuid id = CUtils::AddAltKeyListener(&down, nullptr, gone);
    // The listener stays registered after its widget dies. Its flag is still served, and it still
    // has to be removed by id.
    delete gone;
    QWidget target;
    SendKey(&target, QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_TRUE(down);
    CUtils::RemoveAltKeyListener(id);
}

} // namespace
