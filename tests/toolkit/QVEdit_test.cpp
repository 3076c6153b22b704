// The numeric edit fields, driven with keys and focus changes in a real dialog.
#include "toolkit/QVEdit.h"

#include "AlertRecorder.h"
#include "QtTestApp.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/Message.h"

#include <QDialog>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <string>
#include <vector>

namespace {

// Counts "QVEditUpdate".
class Listener : public CQVReceiver<QWidget> {
public:
    using CQVReceiver<QWidget>::CQVReceiver;
    // Both number fields link to this one listener, so the count mixes their notices; a test sets
    // it back to 0 before the step it measures.
    int updates = 0;
    QVLResult OnQVMessage(unsigned m, QVWParam, QVLParam) override
    {
        if (QVMsgQVEditUpdate.Matches(m)) ++updates;
        return 1;
    }
};

// Each test gets a fresh dialog with a float field, an int field and a plain line edit, whose main
// use is to take the focus away. The dialog is the parent of all its widgets and deletes them, so
// the raw pointers below own nothing.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialog);
        fe = new CQVEdit<float>(&dialog);
        ie = new CQVEdit<int>(&dialog);
        other = new QLineEdit(&dialog);
        listener = new Listener(&dialog);
        layout->addWidget(fe);
        layout->addWidget(ie);
        layout->addWidget(other);
        // A linked window gets the update notices and also follows the field's show and enable
        // state, as LinkedWindowsFollowShowAndEnable checks.
        fe->linkedWindows.push_back(listener);
        ie->linkedWindows.push_back(listener);
        dialog.show();
        dialog.activateWindow();
        // Focus changes reach the widgets only in an active window. If the wait fails, this fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    // Replaces the field's text by typing, as the user does.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        // Delete is an edit of its own: on a filled field it gives one notice for the empty text
        // before the first character arrives. With an empty text it is the only key, which leaves
        // the field cleared.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QDialog dialog;
    CQVEdit<float>* fe = nullptr;
    CQVEdit<int>* ie = nullptr;
    QLineEdit* other = nullptr;
    Listener* listener = nullptr;
    AlertRecorder recorder{1};
};

struct EnterCase {
    const char* typed;
    bool integer;
    // Double holds the int limits and FLT_MAX exactly, so one table serves both fields and the
    // casts back lose nothing.
    double min, max;
    std::uint32_t alert; // 0 none, else the first alert's code
    // For a refused input this is the value that came back: the starting 10 (float) or 3 (int)
    // after a range error, 0 after a bad character.
    double committed;    // the value after Enter
};

} // namespace

// Every case starts from a known committed value, types over it and presses Enter, so a refusal
// shows as the return of an older value.
TEST_F(EditTest, EnterValidatesEveryKindOfInput)
{
    const std::vector<EnterCase> cases = {
        {"45", false, 0, 90, 0, 45},
        {"95", false, 0, 90, 21181, 10}, // range error: the last committed value is back
        {"-3", false, 0, 90, 21181, 10},
        {"2.5", false, 0, 90, 0, 2.5}, // the point whatever the locale
        {"1/4", false, 0, 90, 0, 0.25},
        {"1e1", false, 0, 90, 0, 10},
        {"12-3", false, 0, 90, 0, 12},   // trailing text after a number is ignored
        {"abc", false, 0, 90, 21182, 0}, // the value shown when the bad key came (the cleared field)
        {"", false, 0, 90, 0, 0},        // partial inputs read as 0 ...
        {"-", false, -5, 90, 0, 0},
        {"-.", false, -5, 90, 0, 0},
        {"", false, 5, 90, 21181, 10}, // ... and are checked like any other value
        {"-", false, 5, 90, 21181, 10},
        {".", false, 5, 90, 21181, 10},
        {"4000000000", false, -FLT_MAX, FLT_MAX, 0, 4000000000.0},
        {"7", true, 0, 10, 0, 7},
        {"-7", true, -10, 10, 0, -7},
        {"+5", true, 0, 10, 0, 5},
        {"1/4", true, 0, 10, 0, 0},
        {"2.9", true, 0, 10, 0, 2}, // truncated toward zero
        {"11", true, 0, 10, 21181, 3},
        {"4000000000", true, INT_MIN, INT_MAX, 21185, 3}, // no wrap to -294967296
        {"-4000000000", true, INT_MIN, INT_MAX, 21185, 3},
        {"99999999999999999999", true, INT_MIN, INT_MAX, 21185, 3},
        {"x", true, 0, 10, 21182, 0},
        {"", true, 1, 10, 21181, 3},
    };
    // German writes the decimal separator as a comma, so "2.5" gives 2.5 only if the field does
    // not parse by the default locale. The default holds for the whole process and is set back
    // after the loop.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.integer ? " (int)" : " (float)"));
        // Only the first alert is compared below, so one left from the case before would be taken
        // for this one's.
        recorder.Clear();
        double result = 0;
        if (c.integer) {
            // The range goes in before SetValue, which refuses a value outside it. A new row must
            // therefore have a range that contains the starting value, 3 for int or 10 for float,
            // or the ASSERT ends the test.
            ie->minimum = static_cast<int>(c.min);
            ie->maximum = static_cast<int>(c.max);
            ASSERT_TRUE(ie->SetValue(3, true));
            Type(ie, QString::fromLatin1(c.typed));
            QTest::keyClick(ie, Qt::Key_Return);
            result = ie->value;
            if (c.alert == 0) {
                EXPECT_EQ(ie->lastCommitted, static_cast<int>(c.committed));
            }
        } else {
            fe->minimum = static_cast<float>(c.min);
            fe->maximum = static_cast<float>(c.max);
            ASSERT_TRUE(fe->SetValue(10.0f, true));
            Type(fe, QString::fromLatin1(c.typed));
            QTest::keyClick(fe, Qt::Key_Return);
            result = fe->value;
            if (c.alert == 0) {
                EXPECT_FLOAT_EQ(fe->lastCommitted, static_cast<float>(c.committed));
            }
        }
        if (c.alert == 0) {
            // The message is built only when the expectation fails, that is when there is an
            // alert, so front() is not called on an empty list.
            EXPECT_TRUE(recorder.alerts.empty()) << "alert " << recorder.alerts.front().code;
        } else if (recorder.alerts.empty()) {
            ADD_FAILURE() << "no alert";
        } else {
            EXPECT_EQ(recorder.alerts.front().code, c.alert);
        }
        // The expected number goes through float because the float field can hold no more
        // precision; a row with 0.1 would otherwise differ from the field's value once widened to
        // double.
        EXPECT_DOUBLE_EQ(result, static_cast<double>(static_cast<float>(c.committed)));
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(EditTest, RangeAlertNamesTheBoundsAndRestoresTheText)
{
    fe->minimum = 0;
    fe->maximum = 90;
    ASSERT_TRUE(fe->SetValue(12.5f, true));
    Type(fe, "95");
    QTest::keyClick(fe, Qt::Key_Return);
    ASSERT_EQ(recorder.alerts.size(), 1u);
    EXPECT_EQ(recorder.alerts[0].code, 21181u);
    EXPECT_NE(recorder.alerts[0].advice.find(u"between 0.0 and 90.0"), std::u16string::npos);
    EXPECT_EQ(fe->text(), "12.5");
    EXPECT_TRUE(fe->hasFocus());
    // The restored text is left selected, so the user's next key replaces it.
    EXPECT_EQ(fe->selectedText(), "12.5");
}

// A bound at the type's own limit is no bound: the alert names only the real
// ones, and a number only the type refuses is too far from zero.
TEST_F(EditTest, RangeAlertNamesOnlyTheRealBounds)
{
    struct Case {
        bool integer;
        double min, max;
        const char* typed;
        std::uint32_t alert;
        const char16_t* advice; // before "The previous value has been restored."
    };
    // The code follows from which bounds are real: both give 21181, only a lower one 21183, only
    // an upper one 21184. A number the type cannot hold gives 21185 whatever the bounds: 1e39 is
    // beyond FLT_MAX (about 3.4e38), and 3000000000 is beyond INT_MAX (2147483647).
    const Case cases[] = {
        {false, 0, 90, "95", 21181, u"Please enter a value between 0.0 and 90.0."},
        {false, 0, FLT_MAX, "-1", 21183, u"Please enter a value of 0.0 or more."},
        {false, 0, FLT_MAX, "1e39", 21185, u"This number is too far from zero to be held."},
        {false, -FLT_MAX, 5, "6", 21184, u"Please enter a value of 5.0 or less."},
        {false, -FLT_MAX, 5, "-1e39", 21185, u"This number is too far from zero to be held."},
        {false, -FLT_MAX, FLT_MAX, "-1e39", 21185, u"This number is too far from zero to be held."},
        {true, 1000, INT_MAX, "999", 21183, u"Please enter a value of 1000 or more."},
        {true, 1000, INT_MAX, "3000000000", 21185, u"This number is too far from zero to be held."},
        {true, INT_MIN, 10, "11", 21184, u"Please enter a value of 10 or less."},
        {true, INT_MIN, INT_MAX, "-3000000000", 21185, u"This number is too far from zero to be held."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.integer ? " (int)" : " (float)"));
        recorder.Clear();
        if (c.integer) {
            ie->minimum = static_cast<int>(c.min);
            ie->maximum = static_cast<int>(c.max);
            // Brings the starting value into the range, as SetValue would refuse it otherwise:
            // with 1000 to INT_MAX the 3 becomes 1000, with INT_MIN to 10 it stays 3. The float
            // rows all contain 3.0 and need no such step.
            ASSERT_TRUE(ie->SetValue(std::max(ie->minimum, std::min(ie->maximum, 3)), true));
            Type(ie, QString::fromLatin1(c.typed));
            QTest::keyClick(ie, Qt::Key_Return);
        } else {
            fe->minimum = static_cast<float>(c.min);
            fe->maximum = static_cast<float>(c.max);
            ASSERT_TRUE(fe->SetValue(3.0f, true));
            Type(fe, QString::fromLatin1(c.typed));
            QTest::keyClick(fe, Qt::Key_Return);
        }
        // Exactly one alert also shows that the range is not checked while typing: the first "9"
        // of "999" is already below 1000, yet only Enter complains.
        ASSERT_EQ(recorder.alerts.size(), 1u);
        EXPECT_EQ(recorder.alerts[0].code, c.alert);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(
            QString::fromStdU16String(recorder.alerts[0].advice).toStdString(),
            QString::fromStdU16String(std::u16string(c.advice) + u" The previous value has been restored.").toStdString());
    }
}

TEST_F(EditTest, BadCharactersRestoreTheValueAtOnce)
{
    // The committed 4 differs from the typed 7, so the checks below tell which of the two a bad
    // key brings back.
    ASSERT_TRUE(ie->SetValue(4, true));
    Type(ie, "7");
    recorder.Clear();
    QTest::keyClick(ie, Qt::Key_Q);
    ASSERT_FALSE(recorder.alerts.empty());
    EXPECT_EQ(recorder.alerts[0].code, 21182u);
    EXPECT_EQ(ie->text(), "7"); // the value typed before the bad key
    EXPECT_EQ(ie->value, 7);
}

TEST_F(EditTest, SyntaxErrorAfterAnUncheckedOutOfRangeValueShowsTheCommittedOne)
{
    fe->minimum = 0;
    fe->maximum = 90;
    ASSERT_TRUE(fe->SetValue(20.0f, true));
    Type(fe, "500"); // accepted while typing, not yet checked
    EXPECT_FLOAT_EQ(fe->value, 500.0f);
    // The value before the bad key is 500, which is out of range, so the field falls back to the
    // committed 20 instead of the last typed value, unlike the 7 in the test above.
    QTest::keyClick(fe, Qt::Key_Z);
    ASSERT_FALSE(recorder.alerts.empty());
    EXPECT_EQ(recorder.alerts[0].code, 21182u);
    EXPECT_EQ(fe->text(), "20.0");
}

TEST_F(EditTest, TypingNotifiesUnlessCommitOnEnter)
{
    fe->SetValue(1.0f, true);
    // Set to 0 after SetValue, so that only the typing is counted.
    listener->updates = 0;
    Type(fe, "45");
    EXPECT_EQ(listener->updates, 3); // the cleared field, "4", "45"
    listener->updates = 0;
    fe->options = CQVEditBase::kCommitOnEnter;
    Type(fe, "46");
    // With this option the value is held back from the linked windows until Enter, or until the
    // focus leaves.
    EXPECT_EQ(listener->updates, 0);
    QTest::keyClick(fe, Qt::Key_Return);
    EXPECT_EQ(listener->updates, 1);
    EXPECT_FLOAT_EQ(fe->lastCommitted, 46.0f);
    EXPECT_EQ(fe->text(), "46.0"); // rewritten in the format
}

TEST_F(EditTest, CommitOnEnterNotifiesOnceEvenWhenTheTextIsAlreadyCanonical)
{
    fe->options = CQVEditBase::kCommitOnEnter;
    Type(fe, "46.0");
    QTest::keyClick(fe, Qt::Key_Return);
    // The text already has the field's own format, so rewriting it changes nothing; the notice
    // must come from the commit and not from a change of text.
    EXPECT_EQ(listener->updates, 1);
    Type(fe, "47.0");
    EXPECT_EQ(listener->updates, 1); // no stale notice left over
}

TEST_F(EditTest, CommitOnEnterNotifiesOnceAtFocusLoss)
{
    fe->options = CQVEditBase::kCommitOnEnter;
    Type(fe, "46.0");
    EXPECT_EQ(listener->updates, 0);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(listener->updates, 1);
    EXPECT_FLOAT_EQ(fe->lastCommitted, 46.0f);
    fe->setFocus();
    other->setFocus(Qt::TabFocusReason); // nothing typed: no notice
    EXPECT_EQ(listener->updates, 1);
}

TEST_F(EditTest, FocusLossInsideTheDialogCommits)
{
    fe->minimum = 0;
    fe->maximum = 90;
    ASSERT_TRUE(fe->SetValue(10.0f, true));
    Type(fe, "33");
    // The focus stays within the dialog, so the typed text is checked and committed as with Enter.
    // Compare AnotherWindowBecomingActiveRevertsHalfTypedText, where it is dropped.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(recorder.alerts.empty());
    EXPECT_FLOAT_EQ(fe->lastCommitted, 33.0f);
    EXPECT_EQ(fe->text(), "33.0");

    Type(fe, "120");
    other->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(recorder.alerts.size(), 1u);
    EXPECT_EQ(recorder.alerts[0].code, 21181u);
    // A refused value pulls the focus back to the field, and the text returns to the 33 committed
    // just above, not to the 10 set at the start.
    EXPECT_TRUE(fe->hasFocus());
    EXPECT_EQ(fe->text(), "33.0");
}

TEST_F(EditTest, FocusLossWithoutTypingShowsTheCanonicalForm)
{
    fe->SetValue(5.0f, true);
    fe->setFocus();
    // QLineEdit emits textEdited for the user's edits but not for setText.
    fe->setText("5.00"); // the program's own change: not typed
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(fe->text(), "5.0");
}

TEST_F(EditTest, AnotherWindowBecomingActiveRevertsHalfTypedText)
{
    ASSERT_TRUE(fe->SetValue(8.0f, true));
    Type(fe, "77");
    // It has no parent, so it is a window of its own and activating it takes the active state from
    // the dialog.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // 77 is neither checked nor committed here: an alert would come up while the user is already
    // working in the other window.
    EXPECT_TRUE(recorder.alerts.empty());
    EXPECT_EQ(fe->text(), "8.0");
    EXPECT_FLOAT_EQ(fe->lastCommitted, 8.0f);
    EXPECT_EQ(fe->selectedText(), "8.0");
}

TEST_F(EditTest, SetValueOutsideTheRangeChangesNothing)
{
    ie->minimum = 0;
    ie->maximum = 10;
    ASSERT_TRUE(ie->SetValue(5, true));
    // A refusal returns false and leaves value and text as they were; the value is not moved to
    // the bound, as SetRange does below.
    EXPECT_FALSE(ie->SetValue(11, true));
    EXPECT_EQ(ie->value, 5);
    EXPECT_EQ(ie->text(), "5");
    ie->SetRange(6, 10); // moves the value to the nearer bound
    EXPECT_EQ(ie->value, 6);
    EXPECT_EQ(ie->text(), "6");
}

TEST_F(EditTest, TrimOptions)
{
    struct Case {
        unsigned options;
        float v;
        const char* shown;
    };
    // In this format 3 prints as "3.000". Dropping the point leaves "3", keeping it leaves one
    // zero, "3.0"; with both options set, keeping wins.
    for (const Case& c : {Case{0, 3.0f, "3.000"}, Case{CQVEditBase::kTrimDropPoint, 3.0f, "3"},
                          Case{CQVEditBase::kTrimKeepPoint, 3.0f, "3.0"},
                          Case{CQVEditBase::kTrimKeepPoint | CQVEditBase::kTrimDropPoint, 3.0f, "3.0"}}) {
        fe->options = c.options;
        // Options and format are in place before SetValue, so the text it writes follows both.
        fe->SetFormat("%0#.3f");
        fe->SetValue(c.v, true);
        EXPECT_EQ(fe->text(), c.shown) << c.options;
    }
    fe->options = CQVEditBase::kTrimKeepPoint;
    // The format from the loop still holds, so "2.500" loses only its trailing zeros; no zero has
    // to stay, as a digit already follows the point.
    fe->SetValue(2.5f, true);
    EXPECT_EQ(fe->text(), "2.5");
}

TEST_F(EditTest, LinkedWindowsFollowShowAndEnable)
{
    QWidget label(&dialog);
    // A child added to a dialog that is already visible stays hidden until it is shown explicitly.
    label.show();
    fe->linkedWindows.push_back(&label);
    fe->hide();
    EXPECT_TRUE(label.isHidden());
    fe->show();
    EXPECT_FALSE(label.isHidden());
    fe->setEnabled(false);
    EXPECT_FALSE(label.isEnabled());
    fe->setEnabled(true);
    EXPECT_TRUE(label.isEnabled());
    // Hiding the whole dialog does not hide the linked window for good.
    dialog.hide();
    // isHidden() tells whether the widget itself was hidden, not whether its parent is. A field
    // that passed on the hide it gets from its dialog would leave the label hidden after the
    // dialog is back.
    dialog.show();
    EXPECT_FALSE(label.isHidden());
}

TEST_F(EditTest, NotifyingBlocksSetValueFromTheListener)
{
    // Answers each update notice by setting the same field, as a listener that writes values back
    // would.
    class Echo : public CQVReceiver<QWidget> {
    public:
        CQVEdit<int>* edit = nullptr;
        bool result = false;
        QVLResult OnQVMessage(unsigned m, QVWParam, QVLParam) override
        {
            if (QVMsgQVEditUpdate.Matches(m)) result = edit->SetValue(1, true);
            return 1;
        }
    } echo;
    // Set before the window is linked, since the handler uses the pointer at the first notice.
    echo.edit = ie;
    ie->linkedWindows.clear();
    ie->linkedWindows.push_back(&echo);
    // Gives a notice for the "9", and SetValue(1) is called from inside it. Were that call to take
    // effect, the field would end at 1 and overwrite what the user is typing.
    Type(ie, "9");
    EXPECT_TRUE(echo.result); // answered true ...
    EXPECT_EQ(ie->value, 9);  // ... and changed nothing
    EXPECT_EQ(ie->text(), "9");
}
