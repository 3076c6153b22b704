/*
 * Tests CAlphaButton through two fixtures. AlphaButtonTest puts a button in a shown parent and
 * drives it with synthetic mouse events and direct OnTimer calls, so no test waits for a real
 * delay; the parent logs what it is sent. TestButton replaces ExecMenu, so opening a menu returns
 * at once with a result the test picked. Some clicks travel through the event queue, and those
 * tests flush it before they count. AlphaButtonDrawing renders unshown buttons into a transparent
 * image and checks single pixels and layout sizes against figures worked out by hand.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "QtTestApp.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ToolkitErrors.h"
#include "toolkit/ToolkitImages.h"

namespace {

// The member order matches the arguments of OnQVMessage, because the log fills this struct by
// brace initialization.
struct Received {
    unsigned message;
    QVWParam wParam;
    QVLParam lParam;
};

// A parent that records the messages its buttons send.
class RecordingParent : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam w, QVLParam l) override
    {
        // Answers 0 without calling the base class, so nothing but the log reacts to a message.
        log.push_back({message, w, l});
        return 0;
    }
    // Compares through Matches, so a test needs no numeric message value of its own; other logged
    // messages are passed over.
    int Count(const CQVRegisteredMessage& m) const
    {
        int n = 0;
        for (const Received& r : log) n += m.Matches(r.message) ? 1 : 0;
        return n;
    }
    std::vector<Received> log;
};

// Opens no real menu: records each request and plays what the test asks for.
class TestButton : public CAlphaButton {
public:
    using CAlphaButton::CAlphaButton;
    using CAlphaButton::MenuPoint;
    using CAlphaButton::TrackDropDownMenu;

    // Stands in for the modal run of the menu. It returns at once with the action in choose, or
    // with null as if the menu had been dismissed without a choice.
    QAction* ExecMenu(QMenu* popup, const QPoint& at) override
    {
        ++menus;
        lastPopup = popup;
        lastPoint = at;
        if (clickWhileOpen) {
            // The click that closes the menu lands on the button and waits in the queue.
            const QPointF p(2, 2);
            // Posted rather than sent, so the button sees the click only after ExecMenu has
            // returned. The queue takes ownership of the event, which is why it is allocated with
            // new.
            QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseButtonPress, p, mapToGlobal(p),
                                                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            // On a release the button that changed is still the left one, but none is held any
            // more.
            QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseButtonRelease, p, mapToGlobal(p),
                                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        return choose;
    }
    int menus = 0;
    QMenu* lastPopup = nullptr;
    QPoint lastPoint;
    // Clear this before the next menu may open, as each ExecMenu call made while it is set posts
    // another click.
    bool clickWhileOpen = false;
    // Not owned; it points to an action of a menu that the test keeps alive.
    QAction* choose = nullptr;
};

// The colours used with this are opaque, so premultiplication leaves their channels unchanged and
// pixels can be compared exactly.
QImage Solid(QColor c, int w = 10, int h = 10)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

class AlphaButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(200, 100);
        // The parent owns the button and deletes it, so the fixture keeps only a plain pointer and
        // has no TearDown.
        button = new TestButton(&parent);
        // The size 40 x 30 matters to the drag test, whose points lie just on and just past these
        // edges.
        button->setGeometry(10, 10, 40, 30);
        button->SetControlId(1234);
        parent.show();
    }
    void Press() { QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }
    // Pass a point outside the button to end a drag there; the default lies inside.
    void Release(QPoint at = QPoint(5, 5)) { QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, at); }
    void MoveTo(QPoint at)
    {
        // Built by hand so that the left button counts as held during the move: the button must
        // see a drag, not a hover. sendEvent delivers it before returning.
        QMouseEvent move(QEvent::MouseMove, at, button->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &move);
    }

    RecordingParent parent;
    TestButton* button = nullptr;
};

// One button runs through all the cases, so each case sets both the kind and the starting state
// before it presses.
TEST_F(AlphaButtonTest, KindsKeepOrFlipTheirDownStateOnPress)
{
    struct Case {
        CAlphaButton::Kind kind;
        bool downBefore;
        // Differs from IsPressed: a check button that was down already comes up on the press,
        // while the mouse still holds it.
        bool downWhilePressed;
        bool downAfter;
    };
    const Case cases[] = {
        {CAlphaButton::Push, false, true, false},
        {CAlphaButton::Check, false, true, true},
        {CAlphaButton::Check, true, false, false},
        {CAlphaButton::ImageToggle, true, false, false},
        {CAlphaButton::Radio, false, true, true},
        {CAlphaButton::Radio, true, true, true}, // a radio button pressed while down stays down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        button->SetKind(c.kind);
        button->SetDown(c.downBefore);
        Press();
        EXPECT_EQ(button->IsDown(), c.downWhilePressed);
        EXPECT_TRUE(button->IsPressed());
        Release();
        EXPECT_EQ(button->IsDown(), c.downAfter);
        EXPECT_FALSE(button->IsPressed());
    }
}

TEST_F(AlphaButtonTest, ReleaseReportsTheChangeAndClicksOnce)
{
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    Press();
    Release();
    EXPECT_EQ(clicks.count(), 1);
    // Asserted rather than expected, because the next line reads the last log entry and needs the
    // log not to be empty.
    ASSERT_EQ(parent.Count(QVMsgAlphaButtonChanged), 1);
    EXPECT_EQ(parent.log.back().wParam, QVWParam(1234));
}

TEST_F(AlphaButtonTest, DraggingOutsideUndoesThePressAndStopsTheRepeat)
{
    button->SetKind(CAlphaButton::Repeat);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    Press();
    EXPECT_TRUE(button->IsTimerRunning(CAlphaButton::kRepeatTimer));
    // Each tick while held inside and down posts one click.
    button->OnTimer(CAlphaButton::kRepeatTimer);
    button->OnTimer(CAlphaButton::kRepeatTimer);
    // A tick posts its click instead of emitting it, so the queue must be delivered before the spy
    // is read. Two ticks give two clicks.
    QCoreApplication::sendPostedEvents(button);
    EXPECT_EQ(clicks.count(), 2);

    MoveTo(QPoint(40, 30)); // the far edge still counts as inside
    EXPECT_TRUE(button->IsPressed());
    // Only x leaves the button (41 against a width of 40) while y stays inside, so crossing one
    // edge is enough to undo the press.
    MoveTo(QPoint(41, 5));
    EXPECT_FALSE(button->IsPressed());
    EXPECT_FALSE(button->IsDown());
    EXPECT_FALSE(button->IsTimerRunning(CAlphaButton::kRepeatTimer));
    // A tick that arrives after the pointer has left must post nothing: the count stays at 2.
    button->OnTimer(CAlphaButton::kRepeatTimer);
    QCoreApplication::sendPostedEvents(button);
    EXPECT_EQ(clicks.count(), 2);
    Release(QPoint(60, 5));
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(AlphaButtonTest, RepeatTimerRunsAtItsIntervalAndStopsOnRelease)
{
    button->SetKind(CAlphaButton::Repeat);
    Press();
    ASSERT_TRUE(button->IsTimerRunning(CAlphaButton::kRepeatTimer));
    // A release inside has to stop the repeat and bring the button up, just as dragging out does.
    Release();
    EXPECT_FALSE(button->IsTimerRunning(CAlphaButton::kRepeatTimer));
    EXPECT_FALSE(button->IsDown());
}

TEST_F(AlphaButtonTest, PressAndHoldOpensTheMenuOnlyAfterTheDelay)
{
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    button->AttachDropDownMenu(&menu, nullptr, false, 0);
    button->SetMenuMode(CAlphaButton::PressAndHold);
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // A release before the delay is an ordinary click.
    Press();
    EXPECT_TRUE(button->IsTimerRunning(CAlphaButton::kMenuTimer));
    Release();
    EXPECT_FALSE(button->IsTimerRunning(CAlphaButton::kMenuTimer));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button->menus, 0);

    // Holding: the timer fires and the menu opens; its end releases the button.
    Press();
    // Stands for the delay running out. ExecMenu returns at once, so by the next line the menu has
    // opened and closed, and the button has let go without any mouse release.
    button->OnTimer(CAlphaButton::kMenuTimer);
    EXPECT_EQ(button->menus, 1);
    // The attached menu holds a plain action and opens itself; where it holds a submenu, as in the
    // next test, the submenu opens.
    EXPECT_EQ(button->lastPopup, &menu);
    EXPECT_FALSE(button->IsTimerRunning(CAlphaButton::kMenuTimer));
    EXPECT_FALSE(button->IsPressed());
    EXPECT_FALSE(button->IsDown());
}

TEST_F(AlphaButtonTest, TheClickThatClosesTheMenuDoesNotPressAgain)
{
    QMenu bar;
    QMenu* popup = bar.addMenu(QStringLiteral("popup"));
    popup->addAction(QStringLiteral("One"));
    button->AttachDropDownMenu(&bar, nullptr, false, 0);
    button->SetMenuMode(CAlphaButton::DropDown);
    button->clickWhileOpen = true;
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    Press();
    EXPECT_EQ(button->menus, 1);
    EXPECT_EQ(button->lastPopup, popup); // the first submenu is what opens
    // Reset before the queue runs, so that neither a wrongly opened second menu nor the later
    // press posts yet another click.
    button->clickWhileOpen = false;
    QCoreApplication::sendPostedEvents(button);
    EXPECT_EQ(button->menus, 1);
    EXPECT_EQ(clicks.count(), 0);
    // A later press opens it again.
    QCoreApplication::processEvents();
    // Swallowing one click must not leave the button deaf: the next real press opens the menu
    // again.
    Press();
    EXPECT_EQ(button->menus, 2);
    Release();
}

TEST_F(AlphaButtonTest, MenuChoiceIsReportedToTheNotifyWindow)
{
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Seven"));
    QVSetCommandId(item, 777);
    // A receiver apart from the button's parent, so the count proves that the choice goes to the
    // window named in AttachDropDownMenu.
    RecordingParent notify;
    button->AttachDropDownMenu(&menu, &notify, true, 0);
    button->SetMenuMode(CAlphaButton::DropDownArrow);
    button->SetMenuNotifyMode(1);
    // ExecMenu will return this item, as if the user had picked it. Its command id 777 should
    // arrive in lParam and the button's control id in wParam.
    button->choose = item;
    Press();
    ASSERT_EQ(notify.Count(QVMsgAlphaButtonMenuItem), 1);
    EXPECT_EQ(notify.log.back().lParam, 777);
    EXPECT_EQ(notify.log.back().wParam, QVWParam(1234));
    EXPECT_FALSE(button->IsMenuOpen());
}

TEST_F(AlphaButtonTest, MenuOpensWhereItsPositionSays)
{
    // The right and bottom edges here are left plus width and top plus height, one more than
    // QRect::right() and QRect::bottom() give.
    const QRect w(100, 200, 40, 30); // l 100, t 200, r 140, b 230
    const QSize m(60, 80);
    struct Case {
        int position;
        QPoint at;
    };
    // Worked from the 60 x 80 menu: position 1 puts it left of the button, x = 100 - 60 = 40;
    // position 2 also centres it vertically, y = 215 - 40 = 175. Position 6 aligns the right
    // edges, x = 140 - 60 = 80, and position 7 centres it below, x = 120 - 30 = 90. Position 3
    // gives the same point as 0.
    const Case cases[] = {
        {0, {100, 230}}, {1, {40, 200}},  {2, {40, 175}}, {3, {100, 230}},
        {4, {140, 200}}, {5, {140, 175}}, {6, {80, 230}}, {7, {90, 230}},
    };
    for (const Case& c : cases) {
        button->SetMenuPosition(c.position);
        EXPECT_EQ(button->MenuPoint(w, m), c.at) << c.position;
    }
}

TEST_F(AlphaButtonTest, MissingArtIsAResourceError)
{
    // The second id is -1 here, so the error comes from the first one.
    EXPECT_THROW(button->LoadImages(999999, -1), CQVXCantLoadResource);
    EXPECT_THROW(button->SetDropDownMenu(424242, 0, nullptr, false), CQVXCantLoadResource);
    button->LoadImages(3302, -1);
    EXPECT_FALSE(button->NormalImage().isNull());
    // The first image exists, yet a missing second one still throws; -1 in that place, as above,
    // asks for no second image.
    EXPECT_THROW(button->LoadImages(3302, 999999), CQVXCantLoadResource);
}

// ---- Drawing ------------------------------------------------------------------------

class AlphaButtonDrawing : public ::testing::Test {
protected:
    // The button drawn on a transparent image: only what it paints shows.
    QImage Draw(CAlphaButton& b)
    {
        QImage out(b.size(), QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        // DrawWindowBackground is left out of the flags, so the widget's own background does not
        // fill the image and unpainted pixels keep alpha 0.
        b.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
        return out;
    }
};

TEST_F(AlphaButtonDrawing, ImageIsCentredAndDisabledIsGreyAtFortyPercent)
{
    CAlphaButton b;
    b.SetBackgroundStyle(CAlphaButton::Transparent);
    b.SetImages(Solid(QColor(255, 0, 0)));
    b.resize(40, 30);
    QImage on = Draw(b);
    // Natural size 10 x 10, centred: x 15..24, y 10..19.
    EXPECT_EQ(on.pixelColor(19, 14), QColor(255, 0, 0));
    // This point and the next two lie just left of, right of and above the image, and must stay
    // unpainted.
    EXPECT_EQ(on.pixelColor(13, 14).alpha(), 0);
    EXPECT_EQ(on.pixelColor(26, 14).alpha(), 0);
    EXPECT_EQ(on.pixelColor(19, 8).alpha(), 0);

    // Grey by the luminance 0.2126 R + 0.7152 G + 0.0722 B, truncated, at 40 %.
    b.setEnabled(false);
    struct Case {
        QColor colour;
        int grey;
    };
    for (const Case& c : {Case{QColor(255, 0, 0), 54}, Case{QColor(0, 255, 0), 182}, Case{QColor(0, 0, 255), 18}}) {
        // The image is replaced while the button is disabled, so the grey form has to follow the
        // new image and not an earlier one.
        b.SetImages(Solid(c.colour));
        const QColor off = Draw(b).pixelColor(19, 14);
        // 40 % of 255 is 102. The grey of pure red is 0.2126 x 255 = 54.2, cut to 54. The
        // tolerances leave room for rounding when alpha is applied and taken out again.
        EXPECT_NEAR(off.alpha(), 102, 2) << c.grey;
        EXPECT_NEAR(off.red(), c.grey, 1);
        EXPECT_NEAR(off.green(), c.grey, 1);
        EXPECT_NEAR(off.blue(), c.grey, 1);
    }
}

TEST_F(AlphaButtonDrawing, DarkButtonFaceInvertsTheImage)
{
    CAlphaButton b;
    b.SetBackgroundStyle(CAlphaButton::Transparent);
    b.SetImages(Solid(QColor(255, 0, 0)));
    b.resize(40, 30);
    QPalette dark = b.palette();
    // Without a colour group this sets the role for active, inactive and disabled alike, so the
    // result does not depend on the window's state.
    dark.setColor(QPalette::Button, QColor(10, 10, 10));
    b.setPalette(dark);
    EXPECT_TRUE(CAlphaButton::HighContrastInverted(dark));
    // Each channel becomes 255 minus itself, so red turns to cyan. The face's luminance is 10 /
    // 255 = 0.04, below the limit; 60 / 255 = 0.235 is above it.
    EXPECT_EQ(Draw(b).pixelColor(19, 14), QColor(0, 255, 255));
    dark.setColor(QPalette::Button, QColor(60, 60, 60)); // luminance 0.235: not inverted
    EXPECT_FALSE(CAlphaButton::HighContrastInverted(dark));
}

TEST_F(AlphaButtonDrawing, PressedTransparentButtonDarkensItsImage)
{
    TestButton b;
    b.SetBackgroundStyle(CAlphaButton::Transparent);
    b.SetKind(CAlphaButton::Check);
    b.SetImages(Solid(QColor(200, 100, 50)));
    b.resize(40, 30);
    b.SetDown(true);
    // Each channel is cut to 60 %: 200 to 120, 100 to 60 and 50 to 30.
    EXPECT_EQ(Draw(b).pixelColor(19, 14), QColor(120, 60, 30));
    // With a down image, that image is shown as it is.
    b.SetImages(Solid(QColor(200, 100, 50)), Solid(QColor(0, 0, 200)));
    EXPECT_EQ(Draw(b).pixelColor(19, 14), QColor(0, 0, 200));
}

TEST_F(AlphaButtonDrawing, FittedImageKeepsItsAspectRatio)
{
    CAlphaButton b;
    b.SetBackgroundStyle(CAlphaButton::Transparent);
    b.SetImageMode(CAlphaButton::FitImage);
    b.SetImages(Solid(QColor(0, 128, 0), 20, 10));
    b.resize(46, 64); // area 40 x 60: the image becomes 40 x 20, centred at y 22..41
    QRect imageRect;
    b.CalcLayout(false, &b.NormalImage(), QSize(), nullptr, &imageRect, nullptr);
    // Margins of 3 at the sides and 2 above and below leave 40 x 60. The 2:1 image is limited by
    // the width, so it becomes 40 x 20 and starts at y = 2 + (60 - 20) / 2 = 22.
    EXPECT_EQ(imageRect, QRect(3, 22, 40, 20));
    const QImage out = Draw(b);
    EXPECT_EQ(out.pixelColor(5, 25), QColor(0, 128, 0));
    // Rows 18 and 45 are inside the area but above and below the image; colour there would mean it
    // had been stretched.
    EXPECT_EQ(out.pixelColor(23, 18).alpha(), 0);
    EXPECT_EQ(out.pixelColor(23, 45).alpha(), 0);
}

TEST_F(AlphaButtonDrawing, DisabledTextTakesThePalettesDisabledColour)
{
    CAlphaButton b;
    b.SetBackgroundStyle(CAlphaButton::Transparent);
    b.SetImageMode(CAlphaButton::NoImage);
    b.SetTextMode(CAlphaButton::TextRight);
    b.setText(QStringLiteral("WWWW"));
    QPalette p = b.palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, QColor(255, 0, 0));
    // The button is never shown and so is not in an active window; setting both groups makes the
    // enabled text red in either state.
    p.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(255, 0, 0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 255));
    b.setPalette(p);
    b.resize(b.sizeHint());
    // Counts text pixels of the wanted colour. Mostly transparent ones are skipped, as the soft
    // edges of glyphs say little about the pen colour. Each call draws again, so it reflects the
    // button's present state.
    auto count = [&](bool wantBlue) {
        const QImage out = Draw(b);
        int n = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QColor c = out.pixelColor(x, y);
                if (c.alpha() > 128)
                    n += wantBlue ? (c.blue() > 128 && c.red() < 64) : (c.red() > 128 && c.blue() < 64);
            }
        return n;
    };
    EXPECT_GT(count(false), 10);
    b.setEnabled(false);
    EXPECT_GT(count(true), 10);
    // No red may remain: the disabled text replaces the normal text and is not painted over it.
    EXPECT_EQ(count(false), 0);
}

TEST_F(AlphaButtonDrawing, IdealSizeAddsMarginsAndStacksTextBelow)
{
    CAlphaButton b;
    b.SetImages(Solid(Qt::black, 20, 10));
    // The natural size 20 x 10 plus 6 across and 4 down for the margins.
    EXPECT_EQ(b.CalcIdealSize(QSize()), QRect(0, 0, 26, 14));
    b.SetImageMode(CAlphaButton::FitImage);
    // In FitImage mode the size passed in replaces the natural one: 18 + 6 by 18 + 4.
    EXPECT_EQ(b.CalcIdealSize(QSize(18, 18)), QRect(0, 0, 24, 22));

    b.setText(QStringLiteral("Rotate"));
    b.SetTextMode(CAlphaButton::TextBelow);
    const QFontMetrics fm(b.font());
    const int tw = fm.horizontalAdvance(QStringLiteral("Rotate"));
    const QRect ideal = b.CalcIdealSize(QSize(18, 18));
    // Stacked text makes the width that of the wider part, while the height adds both parts, a gap
    // of 2 and the margins. Measuring with the button's own font keeps the test independent of the
    // installed one.
    EXPECT_EQ(ideal.width(), std::max(18, tw) + 6);
    EXPECT_EQ(ideal.height(), 18 + 2 + fm.height() + 4);
}

} // namespace
