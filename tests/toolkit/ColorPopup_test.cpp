/*
 * Tests CColorPopup, a grid of colour boxes that can also show an "Automatic" and a "More
 * Colours..." box. The tests open a popup on an owner window that records its messages: each
 * selection sends a preview, and closing sends one ending, either the choice or a cancel with the
 * initial colour. The popup deletes itself once events are processed after it closes, so tests
 * watch it through a QPointer or simply let go of it. Custom colours come from the preferences,
 * which the fixture creates in a private folder, and they extend the shared palette behind its
 * fixed entries.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "platform/MessageEvent.h"
#include "toolkit/ColorPopup.h"

using QVGraphics::CColor;

namespace {

// The owner: records what the popup tells it.
class Owner : public CQVReceiver<QWidget> {
public:
    struct Msg {
        unsigned id;
        QVWParam w;
        // Stored as sent, in COLORREF form; compare it with Ref(), not with an ARGB value.
        std::uint32_t colorref;
    };
    QVLResult OnQVMessage(unsigned message, QVWParam w, QVLParam l) override
    {
        messages.push_back({message, w, std::uint32_t(l)});
        return 0;
    }
    std::vector<Msg> messages;
};

// A COLORREF has red in its lowest byte and no alpha, so 0xFFFF0000 becomes 0x000000FF.
std::uint32_t Ref(std::uint32_t argb) { return CColor(argb).ToCOLORREF(); }

class ColorPopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("colorpopup");
        ASSERT_FALSE(folder.empty());
        // Has to come before Recreate, so that the preferences work in the test folder and not in
        // the user's own settings.
        UsePrivateSettingsFolders(folder);
        SetQuietMode(true);
        prefs = CPreferences::Recreate(false);
        ASSERT_TRUE(prefs);
        owner = std::make_unique<Owner>();
        owner->setGeometry(100, 100, 50, 20);
        owner->show();
    }
    void TearDown() override
    {
        owner.reset(); // closes any popup it still owns
        // The fixture's reference is dropped before the shared instance is released, and after the
        // owner's popups, which use the custom colours kept there.
        prefs.reset();
        CPreferences::Release();
        QDir(QString::fromStdString(folder)).removeRecursively();
    }
    // Button form with the texts wanted; the popup deletes itself.
    CColorPopup* Open(std::uint32_t argb, bool automatic, bool more)
    {
        // An empty text leaves the box out; that is how the tests choose between the four layouts.
        return new CColorPopup(CColor(argb), owner.get(), automatic ? QStringLiteral("Automatic") : QString(),
                               more ? QStringLiteral("More Colours...") : QString(), 10, 10);
    }

    std::string folder;
    std::shared_ptr<CPreferences> prefs;
    std::unique_ptr<Owner> owner;
};

} // namespace

TEST_F(ColorPopupTest, PaletteIsTheNamedColoursByHueThenTheGreys)
{
    // Five rows of eight: 32 colours, then 8 greys. Other tests rely on these positions, such as
    // box 1 for red, 23 for blue and 39 for black.
    const std::uint32_t expected[] = {
        0xFFAA0000, 0xFFFF0000, 0xFFFF8080, 0xFFFF8C00, 0xFFFF9900, 0xFFFFE0A0, 0xFFFFD700, 0xFF808000,
        0xFFFFFF00, 0xFFFFFFB8, 0xFFCCFF66, 0xFF7FFF00, 0xFF004400, 0xFF009900, 0xFF00FF00, 0xFF008040,
        0xFF408080, 0xFF00FFFF, 0xFF0080C0, 0xFF66CCFF, 0xFF6495ED, 0xFF2161D7, 0xFF000044, 0xFF0000FF,
        0xFF8080FF, 0xFF6633CC, 0xFF43007F, 0xFFCC00CC, 0xFFBB22BB, 0xFFFF00FF, 0xFFFF80FF, 0xFFFF80C0,
        0xFFFFFFFF, 0xFFEEEEEE, 0xFFCCCCCC, 0xFFBBBBBB, 0xFF7F7F7F, 0xFF666666, 0xFF444444, 0xFF000000,
    };
    const auto& palette = CColorPopup::Palette();
    // The palette may be longer than the list, because custom colours follow the 40 fixed entries.
    ASSERT_GE(palette.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(palette[i].color, expected[i]) << "entry " << i;
    // Entries 10 and 12 have different colours but the same name, so a name does not identify an
    // entry.
    EXPECT_EQ(palette[10].name, QStringLiteral("Dark Green"));
    EXPECT_EQ(palette[12].name, QStringLiteral("Dark Green"));
    EXPECT_EQ(palette[39].name, QStringLiteral("Black"));
}

TEST_F(ColorPopupTest, LayoutAndInitialBox)
{
    struct Case {
        bool automatic, more;
        std::uint32_t initial;
        int entries, initialIndex;
    };
    // Showing "More Colours..." adds 16 places for custom colours, 40 + 16 = 56. A colour that is
    // not in the palette starts at the "More Colours..." box if there is one, and otherwise at no
    // box.
    const Case cases[] = {
        {true, true, 0xFF0000FF, 56, 23}, // Blue
        {false, false, 0xFF123456, 40, CColorPopup::kNoBox},
        {false, true, 0xFF123456, 56, CColorPopup::kMoreBox},
        {true, false, 0xFF000000, 40, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << c.more);
        QPointer<CColorPopup> popup = Open(c.initial, c.automatic, c.more);
        EXPECT_EQ(popup->EntryCount(), c.entries);
        EXPECT_EQ(popup->Rows(), c.entries / 8);
        EXPECT_EQ(popup->InitialIndex(), c.initialIndex);
        // The initial box is only known, not selected: there is no current box until the user or
        // the test moves to one.
        EXPECT_EQ(popup->CurrentIndex(), CColorPopup::kNoBox);
        EXPECT_EQ(popup->ShowsAutomatic(), c.automatic);
        EXPECT_EQ(popup->ShowsMore(), c.more);
        const int m = popup->Margin(), b = popup->BoxSize();
        EXPECT_EQ(b, 18);
        EXPECT_EQ(popup->width(), 8 * b + 2 * m);
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below it, and the margin follows.
        const int gridTop = c.automatic ? popup->BoxRect(CColorPopup::kAutoBox).bottom() + 1 + m : m;
        EXPECT_EQ(popup->BoxRect(0), QRect(m, gridTop, b, b));
        // With eight boxes to a row, box 9 is the second box of the second row.
        EXPECT_EQ(popup->BoxRect(9), QRect(m + b, gridTop + b, b, b));
        if (c.more) {
            EXPECT_GT(popup->BoxRect(CColorPopup::kMoreBox).top(), popup->BoxRect(c.entries - 1).bottom());
        }
        // Each box's centre hits that box.
        for (int i = 0; i < c.entries; ++i) ASSERT_EQ(popup->HitTest(popup->BoxRect(i).center()), i);
        if (c.automatic) {
            EXPECT_EQ(popup->HitTest(popup->BoxRect(CColorPopup::kAutoBox).center()), CColorPopup::kAutoBox);
        }
        if (c.more) {
            EXPECT_EQ(popup->HitTest(popup->BoxRect(CColorPopup::kMoreBox).center()), CColorPopup::kMoreBox);
        }
        // A grid box shows its colour.
        const QImage image = popup->grab().toImage();
        // The alpha byte is forced to 255, since the palette entry is opaque and only the colour
        // is compared.
        EXPECT_EQ(image.pixel(popup->BoxRect(7).center()) | 0xFF000000u, CColorPopup::Palette()[7].color);
        popup->close();
        QCoreApplication::processEvents();
        EXPECT_TRUE(popup.isNull());
    }
}

TEST_F(ColorPopupTest, KeyboardNavigation)
{
    // Short names for the two boxes outside the grid, to keep the table below readable.
    constexpr int A = CColorPopup::kAutoBox, M = CColorPopup::kMoreBox;
    struct Case {
        bool automatic, more;
        int from;
        Qt::Key key;
        int to;
    };
    // The keys move through a ring: Automatic, the grid, "More Colours..." and back to Automatic,
    // leaving out boxes that are not shown. Up and Down step by 8 and leave the grid when the step
    // does. From 50, Down would be 58, past 55, so it lands on "More Colours..."; with neither box
    // shown, Down from 35 passes 39 and wraps to 0, while Up from 3 wraps to 39.
    const Case cases[] = {
        // Both boxes shown: 56 entries, the last 55.
        {true, true, A, Qt::Key_Right, 0},
        {true, true, M, Qt::Key_Right, A},
        {true, true, 7, Qt::Key_Right, 8},
        {true, true, 55, Qt::Key_Right, M},
        {true, true, 8, Qt::Key_Left, 7},
        {true, true, 0, Qt::Key_Left, A},
        {true, true, A, Qt::Key_Left, M},
        {true, true, M, Qt::Key_Left, 55},
        {true, true, 9, Qt::Key_Up, 1},
        {true, true, 3, Qt::Key_Up, A},
        {true, true, A, Qt::Key_Up, M},
        {true, true, M, Qt::Key_Up, 55},
        {true, true, 3, Qt::Key_Down, 11},
        {true, true, 50, Qt::Key_Down, M},
        {true, true, M, Qt::Key_Down, A},
        {true, true, A, Qt::Key_Down, 0},
        // Neither: 40 entries.
        {false, false, 39, Qt::Key_Right, 0},
        {false, false, 0, Qt::Key_Left, 39},
        {false, false, 3, Qt::Key_Up, 39},
        {false, false, 35, Qt::Key_Down, 0},
        {false, false, 31, Qt::Key_Down, 39},
        // "More Colours..." only.
        {false, true, M, Qt::Key_Right, 0},
        {false, true, 55, Qt::Key_Right, M},
        {false, true, 0, Qt::Key_Left, M},
        {false, true, 3, Qt::Key_Up, M},
        {false, true, 50, Qt::Key_Down, M},
        {false, true, M, Qt::Key_Down, 0},
        // "Automatic" only.
        {true, false, 39, Qt::Key_Right, A},
        {true, false, A, Qt::Key_Left, 39},
        {true, false, A, Qt::Key_Up, 39},
        {true, false, 35, Qt::Key_Down, A},
        {true, false, 0, Qt::Key_Up, A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << c.more << " from " << c.from << " key " << c.key);
        CColorPopup* popup = Open(0xFF123456, c.automatic, c.more);
        popup->ChangeSelection(c.from);
        // Checks the starting box first, so that a failure below can be blamed on the key.
        ASSERT_EQ(popup->CurrentIndex(), c.from);
        QTest::keyClick(popup, c.key);
        EXPECT_EQ(popup->CurrentIndex(), c.to);
        popup->close();
        // Lets the closed popup go away before the next case opens another on the same owner.
        QCoreApplication::processEvents();
    }
}

TEST_F(ColorPopupTest, RightWalksTheWholeTableAndBack)
{
    CColorPopup* popup = Open(0xFF123456, true, true);
    popup->ChangeSelection(CColorPopup::kAutoBox);
    std::vector<int> seen;
    // 56 grid boxes and the two extra ones make 58 steps, which bring the selection back to
    // Automatic where it started.
    for (int i = 0; i < 58; ++i) {
        QTest::keyClick(popup, Qt::Key_Right);
        seen.push_back(popup->CurrentIndex());
    }
    std::vector<int> expected;
    for (int i = 0; i < 56; ++i) expected.push_back(i);
    expected.push_back(CColorPopup::kMoreBox);
    expected.push_back(CColorPopup::kAutoBox);
    EXPECT_EQ(seen, expected);
    popup->close();
}

TEST_F(ColorPopupTest, PreviewEndAndCancelMessages)
{
    struct Case {
        const char* name;
        // Receives the freshly opened popup and must leave it closed, either by a choice or by a
        // cancel.
        std::function<void(CColorPopup*)> act;
        unsigned lastMessage;
        // For a cancel this is the initial colour and not the one last previewed.
        std::uint32_t lastColor; // ARGB
    };
    const std::uint32_t initial = 0xFF0000FF; // Blue, box 23
    const Case cases[] = {
        {"enter on a box",
         [](CColorPopup* p) {
             p->ChangeSelection(1);
             QTest::keyClick(p, Qt::Key_Return);
         },
         kMsgColorSelEnd, 0xFFFF0000},
        {"space on automatic",
         [](CColorPopup* p) {
             p->ChangeSelection(CColorPopup::kAutoBox);
             QTest::keyClick(p, Qt::Key_Space);
         },
         kMsgColorSelEnd, 0xFF000000},
        {"escape after preview",
         [](CColorPopup* p) {
             p->ChangeSelection(1);
             QTest::keyClick(p, Qt::Key_Escape);
         },
         kMsgColorSelCancel, initial},
        {"click inside",
         [](CColorPopup* p) {
             const QPoint at = p->BoxRect(2).center();
             // Moves to the box before clicking, as a real pointer would.
             QTest::mouseMove(p, at);
             QTest::mouseClick(p, Qt::LeftButton, {}, at);
         },
         kMsgColorSelEnd, 0xFFFF8080},
        {"click outside",
         [](CColorPopup* p) {
             p->ChangeSelection(1);
             // A negative position lies outside the popup. A preview of box 1 comes first, so the
             // cancel has to report the initial blue rather than the previewed red.
             QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(-20, -20));
         },
         kMsgColorSelCancel, initial},
        {"the opening press's release, then a click",
         [](CColorPopup* p) {
             // A popup opened on a press gets that press's release: no choice.
             const QPoint at = p->BoxRect(2).center();
             QTest::mouseMove(p, at);
             // Two releases without a press before them, the right button over a box and the left
             // one outside. Neither may choose a colour or close the popup.
             QTest::mouseRelease(p, Qt::RightButton, {}, at);
             QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(-20, -20));
             QCoreApplication::processEvents();
             ASSERT_TRUE(p->isVisible());
             QTest::mouseMove(p, p->BoxRect(3).center());
             // A full click, press and release together, is what makes the choice.
             QTest::mouseClick(p, Qt::LeftButton, {}, p->BoxRect(3).center());
         },
         kMsgColorSelEnd, 0xFFFF8C00},
        {"closed from outside",
         [](CColorPopup* p) {
             p->ChangeSelection(1);
             p->close();
         },
         kMsgColorSelCancel, initial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->messages.clear();
        QPointer<CColorPopup> popup = Open(initial, true, true);
        c.act(popup);
        QCoreApplication::processEvents();
        EXPECT_TRUE(popup.isNull()) << "the popup deletes itself";
        // Asserted because the next line takes the last message and needs one to exist.
        ASSERT_FALSE(owner->messages.empty());
        const Owner::Msg last = owner->messages.back();
        EXPECT_EQ(last.id, c.lastMessage);
        // The popup itself leaves wParam at 0; the control id that a colour button's parent
        // receives is not part of the popup's message.
        EXPECT_EQ(last.w, 0u);
        EXPECT_EQ(last.colorref, Ref(c.lastColor));
        // Exactly one ending, after the previews.
        int endings = 0;
        // The comparison adds 1 for every message that is not a preview, so a second ending or any
        // other kind of message would make the sum wrong.
        for (const Owner::Msg& m : owner->messages) endings += m.id != kMsgColorChange;
        EXPECT_EQ(endings, 1);
    }
}

TEST_F(ColorPopupTest, PreviewSendsTheBoxColour)
{
    CColorPopup* popup = Open(0xFF0000FF, true, true);
    popup->ChangeSelection(1);
    popup->ChangeSelection(CColorPopup::kAutoBox);
    popup->ChangeSelection(CColorPopup::kMoreBox);
    popup->ChangeSelection(1000); // past the grid: "More Colours..."
    // Each of the four calls sends a preview, also the last one, which lands on the box that is
    // already current.
    ASSERT_EQ(owner->messages.size(), 4u);
    EXPECT_EQ(owner->messages[0].colorref, Ref(0xFFFF0000));
    // "Automatic" previews black.
    EXPECT_EQ(owner->messages[1].colorref, Ref(0xFF000000));
    // "More Colours..." has no colour of its own, so its preview is the initial one.
    EXPECT_EQ(owner->messages[2].colorref, Ref(0xFF0000FF)); // the initial colour
    EXPECT_EQ(popup->CurrentIndex(), CColorPopup::kMoreBox);
    for (const Owner::Msg& m : owner->messages) EXPECT_EQ(m.id, kMsgColorChange);
    popup->close();
}

TEST_F(ColorPopupTest, ListCellFormHasMoreButNeverAutomatic)
{
    // This constructor takes no texts, only the position, and so the caller cannot ask for an
    // "Automatic" box.
    QPointer<CColorPopup> popup = new CColorPopup(CColor(0xFF123456), owner.get(), 5, 5);
    EXPECT_FALSE(popup->ShowsAutomatic());
    EXPECT_TRUE(popup->ShowsMore());
    EXPECT_EQ(popup->InitialIndex(), CColorPopup::kMoreBox);
    EXPECT_EQ(popup->EntryCount(), 56);
    EXPECT_EQ(CColorPopup::CaptureHolder(), popup.data());
    popup->close();
    QCoreApplication::processEvents();
    // The capture holder has to be cleared when the popup goes, or the next caller would get a
    // pointer to a deleted window.
    EXPECT_EQ(CColorPopup::CaptureHolder(), nullptr);
}

TEST_F(ColorPopupTest, StoredCustomColoursFillTheLastRowAndAreWrittenBack)
{
    // Stored before the popup is built, because the palette has taken these colours in by the time
    // its constructor returns.
    prefs->CustomColors.Set({CColor(0xFF112233), CColor(0xFF445566)});
    QPointer<CColorPopup> popup = new CColorPopup(CColor(0xFF445566), owner.get(), 5, 5);
    EXPECT_EQ(popup->CustomCount(), 2);
    // Custom colours start right after the 40 fixed entries, and their names count from 1, so
    // entry 40 is number 1.
    EXPECT_EQ(CColorPopup::Palette()[40].color, 0xFF112233u);
    EXPECT_EQ(CColorPopup::Palette()[41].color, 0xFF445566u);
    EXPECT_EQ(CColorPopup::Palette()[40].name, QStringLiteral("Custom color 1"));
    // The initial colour is looked up among the custom colours too, so it is found at 41 and not
    // sent to the "More Colours..." box.
    EXPECT_EQ(popup->InitialIndex(), 41);
    QTest::keyClick(popup, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_TRUE(popup.isNull());
    // The popup was cancelled, yet both colours must still be stored, in the same order.
    const auto stored = prefs->CustomColors.Get();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].argb, 0xFF112233u);
    EXPECT_EQ(stored[1].argb, 0xFF445566u);
}

// Answers the colour dialog that the popup opens: sets the custom colours
// and the choice, then accepts or cancels it.
static void AnswerColorDialog(bool accept, QRgb choice)
{
    // Call this before the key press that opens the dialog. The dialog runs its own event loop and
    // holds up the test, so the answer has to be queued already; the zero timer fires inside that
    // loop.
    QTimer::singleShot(0, [=] {
        // Null when no modal colour dialog is open, in which case the assertion reports it and
        // leaves the lambda.
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Fills all 16 custom places with colours that differ in red only, from 0x00 to 0xF0, so
        // that a mixed-up order would show. This happens before both accepting and rejecting.
        for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor::fromRgb(0x10 * i, 0x20, 0x30));
        dialog->setCurrentColor(QColor::fromRgb(choice));
        if (accept) dialog->accept();
        else dialog->reject();
    });
}

TEST_F(ColorPopupTest, ColourDialogChoiceAndCustomColoursSurviveARestart)
{
    owner->messages.clear();
    QPointer<CColorPopup> popup = new CColorPopup(CColor(0xFF0000FF), owner.get(), 5, 5);
    popup->ChangeSelection(CColorPopup::kMoreBox);
    AnswerColorDialog(true, qRgb(0x12, 0x34, 0x56));
    // Return on the "More Colours..." box opens the dialog; this call comes back after the queued
    // answer has closed it.
    QTest::keyClick(popup, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_TRUE(popup.isNull());
    ASSERT_FALSE(owner->messages.empty());
    EXPECT_EQ(owner->messages.back().id, kMsgColorSelEnd);
    EXPECT_EQ(owner->messages.back().colorref, Ref(0xFF123456));
    ASSERT_EQ(prefs->CustomColors.Get().size(), 16u);

    // Saved and read back by a new preference set.
    prefs->SaveGroup(0x0018, true);
    // Both the test's reference and the shared instance are dropped, so the colours read next come
    // from what was saved and not from memory.
    prefs.reset();
    CPreferences::Release();
    prefs = CPreferences::Recreate(false);
    ASSERT_TRUE(prefs);
    const auto stored = prefs->CustomColors.Get();
    ASSERT_EQ(stored.size(), 16u);
    // The order has to survive as well: place i holds red 0x10 x i, and the colours come back
    // opaque.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[std::size_t(i)].argb, QColor::fromRgb(0x10 * i, 0x20, 0x30).rgba());
    popup = new CColorPopup(CColor(0xFF0000FF), owner.get(), 5, 5);
    EXPECT_EQ(popup->CustomCount(), 16);
    // The last custom place is 40 + 15 = 55, with red 0x10 x 15 = 0xF0.
    EXPECT_EQ(CColorPopup::Palette()[55].color, QColor::fromRgb(0xF0, 0x20, 0x30).rgba());
    popup->close();
}

TEST_F(ColorPopupTest, CancellingTheColourDialogCancelsThePopup)
{
    // Starts without custom colours, so that anything found at the end must have come from the
    // cancelled dialog.
    prefs->CustomColors.Set({});
    owner->messages.clear();
    QPointer<CColorPopup> popup = Open(0xFF0000FF, true, true);
    // Previews red first, so that the final cancel message has to bring the owner back to blue.
    popup->ChangeSelection(1);
    popup->ChangeSelection(CColorPopup::kMoreBox);
    // The colour passed here must not arrive anywhere, since the dialog is rejected.
    AnswerColorDialog(false, qRgb(1, 2, 3));
    QTest::keyClick(popup, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_TRUE(popup.isNull());
    EXPECT_EQ(owner->messages.back().id, kMsgColorSelCancel);
    EXPECT_EQ(owner->messages.back().colorref, Ref(0xFF0000FF));
    // The answer changed the dialog's custom colours before rejecting it; those changes must not
    // reach the preferences.
    EXPECT_TRUE(prefs->CustomColors.Get().empty()) << "custom colours untouched";
}
