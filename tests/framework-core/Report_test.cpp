/*
 * Exercises Report, which turns an exception into an alert and returns whether the program goes
 * on. The fixture replaces the alert box and the beep with functions that count calls and give a
 * scripted answer. The tests then follow the paths an alert can take: shown, already reported,
 * suppressed, failed, quiet, without a handler, and echoed to standard error. The handlers, echo
 * and quiet mode are global settings, so each test must leave them as the next one expects.
 */
#include "framework-core/Exception.h"
#include "framework-core/Report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Plugs in a scripted alert box and a counting beep; restores quiet mode.
class ReportTest : public ::testing::Test {
protected:
    // Quiet mode must be off here, since in quiet mode Report does not call the handler.
    void SetUp() override
    {
        SetQuietMode(false);
        SetAlertHandler([this](int kind, const CQVException&) {
            ++shown;
            lastKind = kind;
            if (fail) throw std::runtime_error("no display");
            return answer;
        });
        SetAlertBeep([this] { ++beeps; });
    }
    void TearDown() override
    {
        // Both functions hold a pointer to this fixture, so they must be removed before it is
        // destroyed.
        SetAlertHandler(nullptr);
        SetAlertBeep(nullptr);
        SetAlertEcho(false);
        SetQuietMode(true);
    }

    // The number of the button the scripted box returns: 1 is the first, 2 the second.
    int answer = 1;
    bool fail = false;
    int shown = 0;
    // Stays at -1 while no box has come up, so a silent report can be told from one of a real
    // kind.
    int lastKind = -1;
    int beeps = 0;
};

TEST_F(ReportTest, DecisionBySeverityAndAnswer)
{
    struct Case {
        unsigned severity;
        int answer;
        bool goOn;
        int shows;
        int kind;
    };
    const Case cases[] = {
        {0, 1, true, 0, -1}, // silent
        {0, 2, true, 0, -1},
        {1, 1, false, 1, kAlertError},      // internal error stops
        {2, 1, true, 1, kAlertInformation}, // message goes on
        {2, 2, true, 1, kAlertInformation}, // even when closed with Escape
        {3, 1, true, 1, kAlertWarning},     // question: first button goes on
        {3, 2, false, 1, kAlertWarning},    // second button stops
        {4, 1, false, 1, kAlertError},      // fatal stops
        {7, 2, true, 1, kAlertError},       // above 4 goes on, shown as an error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "severity " << c.severity << " answer " << c.answer);
        shown = 0;
        lastKind = -1;
        answer = c.answer;
        // Made anew for each case, because the reported mark set by the first Report would silence
        // later ones.
        CQVXUnknown e(c.severity, 5, 0);
        EXPECT_EQ(e.Report(), c.goOn);
        EXPECT_TRUE(e.reported);
        EXPECT_EQ(shown, c.shows);
        EXPECT_EQ(lastKind, c.kind);
        // A second report goes on at once and shows nothing.
        EXPECT_TRUE(e.Report());
        EXPECT_EQ(shown, c.shows);
    }
}

TEST_F(ReportTest, ReportedCopyIsNotShownAgain)
{
    CQVXUnknown e(1, 0, 0);
    EXPECT_FALSE(e.Report());
    // The mark travels with the copy, so the second report goes on although severity 1 stopped the
    // first.
    CQVException copy = e;
    EXPECT_TRUE(copy.Report());
    EXPECT_EQ(shown, 1);
}

TEST_F(ReportTest, SuppressedAlertAnswersFirstButtonWithoutShowing)
{
    bool suppress = true;
    const unsigned severities[] = {1, 2, 3, 4};
    const bool goOn[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        CQVXUnknown e(severities[i], 0, 0);
        e.suppressFlag = &suppress;
        // The box would answer 2, which stops a severity 3 alert; going on there shows that the
        // first button was assumed.
        answer = 2;
        EXPECT_EQ(e.Report(), goOn[i]) << "severity " << severities[i];
    }
    EXPECT_EQ(shown, 0);

    suppress = false; // a clear flag shows the box
    CQVXUnknown e(3, 0, 0);
    e.suppressFlag = &suppress;
    answer = 2;
    EXPECT_FALSE(e.Report());
    EXPECT_EQ(shown, 1);
}

TEST_F(ReportTest, AlertThatCannotBeShownBeepsAndStops)
{
    fail = true;
    for (unsigned severity : {2u, 3u}) {
        CQVXUnknown e(severity, 0, 0);
        // Severity 2 goes on whatever the answer is, so false here comes from the failed box
        // alone.
        EXPECT_FALSE(e.Report());
        EXPECT_TRUE(e.reported);
    }
    EXPECT_EQ(beeps, 2);
}

TEST_F(ReportTest, QuietModeWritesOneLineAndAnswersOne)
{
    SetQuietMode(true);
    bool suppress = true; // not consulted in quiet mode
    CQVXUnknown e(3, 5, 0);
    // Had the flag been heeded, the alert would have been dropped and the line below not written.
    e.suppressFlag = &suppress;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(e.Report());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Zephyrolancia : [5001:0005] : An unknown error (   5) has occurred. ()\n");
    EXPECT_EQ(shown, 0);

    CQVXLotsOfRefs many(3, 0, 12, 2.5);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(many.Report());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Zephyrolancia : [58d7:0000:000c] : Do you really want to calculate 2 million reflexions? "
              "(You may wish to edit your Preferences to specify a limit on the number of reflexions.)\n");

    CQVXUnknown fatal(4, 0, 0);
    testing::internal::CaptureStderr();
    // The assumed first button does not rescue a fatal error: severity 4 stops in quiet mode too.
    EXPECT_FALSE(fatal.Report());
    // Read only to end the capture, which would otherwise still be active when the next one
    // starts.
    testing::internal::GetCapturedStderr();
}

TEST_F(ReportTest, NoHandlerFallsBackToQuietLine)
{
    SetAlertHandler(nullptr);
    CQVXUnknown e(2, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(e.Report());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Zephyrolancia : [5001:0000] : An unknown error (   0) has occurred. ()\n");
}

TEST_F(ReportTest, AnEchoedAlertWritesItsLineBeforeTheBoxAndKeepsItsAnswer)
{
    SetAlertEcho(true);
    std::string before; // what standard error held when the box came up
    SetAlertHandler([&](int, const CQVException&) {
        ++shown;
        // Reading ends the capture, so a new one is started at once for the test to read after
        // Report returns. This splits the output into what came before the box and what came
        // after.
        before = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return 2;
    });
    CQVXUnknown e(3, 5, 0);
    testing::internal::CaptureStderr();
    // Quiet mode would have answered 1 and gone on; stopping shows that the echo only adds a line.
    EXPECT_FALSE(e.Report()); // the box's answer counts
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(before, "Zephyrolancia : [5001:0005] : An unknown error (   5) has occurred. ()\n");
    EXPECT_EQ(shown, 1);

    // A suppressed alert shows nothing, so it writes nothing either; nor does
    // anything without the echo.
    bool suppress = true;
    CQVXUnknown suppressed(2, 0, 0);
    suppressed.suppressFlag = &suppress;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(suppressed.Report());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SetAlertEcho(false);
    CQVXUnknown plain(2, 0, 0);
    testing::internal::CaptureStderr();
    plain.Report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The handler ran again for the plain alert and stored what it found, replacing the echoed
    // line with nothing.
    EXPECT_EQ(before, "");
    // The echoed and the plain alert each came up once; the suppressed one did not.
    EXPECT_EQ(shown, 2);
}

} // namespace
