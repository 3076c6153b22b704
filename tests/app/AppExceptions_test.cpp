/*
 * Checks the application's exception classes, mostly through one table in which a row pairs a way
 * to build an exception with the code, family and texts expected of it. One test walks the table
 * and compares code, title, message and advice. Another walks it again and reports each exception
 * at several severities through an alert handler of its own. The handler and quiet mode are shared
 * state outside the tests, so that test sets both before its loop and puts them back behind it.
 * The last two tests cover what the table leaves out: another error number and an advice that
 * names a file.
 */
#include "app/AppExceptions.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// The exceptions hold UTF-16 and the table narrow literals; comparing as UTF-8 also lets a failed
// check print readable text.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// A row of the table. `make` returns the base class by value, so the derived part is sliced off
// and the result can no longer tell its class. That is why the family is checked by `isBase` with
// an exception of its own, and why `code` and the texts are read from what the base part keeps.
struct ExceptionCase {
    const char* name;
    // Takes the severity and the error number, and nothing else: a class that can name a path is
    // built here without one.
    std::function<CQVException(unsigned severity, unsigned error)> make;
    std::uint32_t code;
    std::function<bool(const CQVException&)> isBase;
    const char* title;
    const char* message;
    const char* advice;
};

template <class E>
ExceptionCase Case(const char* name, std::uint32_t code, std::function<bool(const CQVException&)> isBase,
                   const char* title, const char* message, const char* advice)
{
    // Captures nothing, since E is fixed by the template argument. The return type is spelled out
    // to turn every E into the same base type, which lets one function type serve the whole table.
    return {name,  [](unsigned s, unsigned error) -> CQVException { return E(s, error, __LINE__); },
            code,  std::move(isBase),
            title, message,
            advice};
}

template <class Base>
bool DerivesFrom(const CQVException& e)
{
    return dynamic_cast<const Base*>(&e) != nullptr;
}

// Every class keeps its own type through a throw, so the checks throw and catch.
template <class E, class Base>
std::function<bool(const CQVException&)> Thrown()
{
    // The argument is ignored, as it has lost its derived type by then. A new E is thrown instead:
    // it counts if the handler for Base takes it, while any other type ends in the catch-all and
    // gives false, as does a QVThrow that returns.
    return [](const CQVException&) {
        try {
            QVThrow<E>(2, 0, __LINE__);
        } catch (const Base&) {
            return true;
        } catch (...) {
        }
        return false;
    };
}

std::vector<ExceptionCase> Cases()
{
    // The texts are those for error number 7, printed four wide: "(   7)" has three blanks before
    // the digit, and "error code    7" has four, one of them the separator. Where the advice gives
    // a document's place, the quotes stay empty because no path was passed in.
    return {
        Case<CQVXResource>("resource", 20487, Thrown<CQVXResource, CQVException>(), "Resource Error",
                           "A resource error (   7) has occurred.", ""),
        Case<CQVXNoVersionInfo>("no version info", 20587, Thrown<CQVXNoVersionInfo, CQVXResource>(),
                                "Failed to Load Version Resource", "Zephyrolancia could not find its version information.",
                                "Please check that the application was correctly installed and try again."),
        Case<CQVXNoAppMutex>("no app mutex", 20790, Thrown<CQVXNoAppMutex, CQVXMain>(), "Unexpected Error",
                             "An unexpected internal error has occurred. Zephyrolancia will now quit.",
                             "Please check that the application was correctly installed, or contact Quorvandelix "
                             "Software Ltd technical support for assistance."),
        Case<CQVXNoDataFolder>("no data folder", 20792, Thrown<CQVXNoDataFolder, CQVXFile>(),
                               "Cannot Find Application Data",
                               "Unable to locate the Zephyrolancia application data folder.",
                               "Zephyrolancia will not be able to access necessary data files. Please check that "
                               "your system is installed properly."),
        Case<CQVXNoHelp>("no help", 20795, Thrown<CQVXNoHelp, CQVXMain>(), "Unexpected Error", "Unable to open help file.",
                         "The on-line help file you requested could not be found or opened. Please check that the "
                         "application was correctly installed and try again."),
        Case<CQVXTutorialCantOpen>("tutorial cannot open", 20801, Thrown<CQVXTutorialCantOpen, CQVXMain>(),
                                   "Cannot Open Tutorial", "No program here opens PDF files.",
                                   "The Zephyrolancia Tutorial is a PDF document, and no program on this computer "
                                   "opened it. Install a PDF viewer, or open the document with one you have: it is "
                                   "at “”."),
        Case<CQVXTutorialNotFound>("tutorial not found", 20802, Thrown<CQVXTutorialNotFound, CQVXMain>(),
                                   "Cannot Open Tutorial", "Unable to locate the Tutorial.",
                                   "The Zephyrolancia Tutorial was not found. Please try re-installing it."),
        Case<CQVXUserGuideCantOpen>("guide cannot open", 20805, Thrown<CQVXUserGuideCantOpen, CQVXMain>(),
                                    "Cannot Open User’s Guide", "No program here opens PDF files.",
                                    "The Zephyrolancia User’s Guide is a PDF document, and no program on this "
                                    "computer opened it. Install a PDF viewer, or open the document with one you "
                                    "have: it is at “”."),
        Case<CQVXUserGuideNotFound>("guide not found", 20806, Thrown<CQVXUserGuideNotFound, CQVXMain>(),
                                    "Cannot Open User’s Guide", "Unable to locate the User’s Guide.",
                                    "The Zephyrolancia User’s Guide was not found. Please try re-installing it."),
        Case<CQVXFileAssocFailed>("association failed", 20787, Thrown<CQVXFileAssocFailed, CQVXMain>(),
                                  "File Association Failed",
                                  "Zephyrolancia could not perform the required operation (error code    7).",
                                  "The file associations were not modified."),
        Case<CQVXFileAssocCancel>("association cancelled", 20786, Thrown<CQVXFileAssocCancel, CQVXMain>(),
                                  "File Association Cancelled", "You cancelled the File Association dialog.",
                                  "The file associations were not modified."),
        Case<CQVXUpdateFailed>("update failed", 20803, Thrown<CQVXUpdateFailed, CQVXMain>(), "Check for Update",
                               "Unable to check for update.",
                               "There was a problem making an Internet connection. Please check that you are "
                               "connected to the Internet and try again."),
        Case<CQVXUpdateManual>("update manual", 20804, Thrown<CQVXUpdateManual, CQVXMain>(), "Check for Update",
                               "Unable to complete check for update.",
                               "Problems occurred whilst checking for an update. Would you like to visit the "
                               "updates page of the Zephyrolancia website instead?"),
    };
}

TEST(AppExceptions, CodesTextsAndFamilies)
{
    for (const ExceptionCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The 7 shows only in the rows whose message prints an error number; the others must come
        // out the same without it.
        const CQVException e = c.make(2, 7);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(U8(e.Title()), c.title);
        EXPECT_EQ(U8(e.Message()), c.message);
        EXPECT_EQ(U8(e.Advice()), c.advice);
        EXPECT_TRUE(c.isBase(e));
    }
}

TEST(AppExceptions, SeverityChoosesTheAlertAndWhetherToGoOn)
{
    struct Seen {
        int kind;
        std::uint32_t code;
    };
    std::vector<Seen> seen;
    // The handler reads this by reference, so the loop can change the answer without installing
    // the handler again.
    int answer = kAnswerFirst;
    SetQuietMode(false);
    SetAlertHandler([&](int kind, const CQVException& e) {
        seen.push_back({kind, e.code});
        return answer;
    });
    struct SeverityCase {
        unsigned severity;
        int answer;
        int kind;
        bool goOn;
    };
    // Severity 2 informs and goes on, and 4 is an error that stops even on the first answer. Only
    // at 3 does the answer decide: the first goes on, the second stops.
    const SeverityCase cases[] = {
        {2, kAnswerFirst, kAlertInformation, true},
        {3, kAnswerFirst, kAlertWarning, true},
        {3, kAnswerSecond, kAlertWarning, false},
        {4, kAnswerFirst, kAlertError, false},
    };
    // Thirteen exceptions at four settings make 52 reports, which shows that the kind of alert
    // follows the severity and not the class.
    for (const ExceptionCase& c : Cases()) {
        for (const SeverityCase& s : cases) {
            SCOPED_TRACE(std::string(c.name) + " severity " + std::to_string(s.severity));
            seen.clear();
            answer = s.answer;
            // Not const, and made anew for each setting, because an exception remembers that it
            // has been shown.
            CQVException e = c.make(s.severity, 0);
            EXPECT_EQ(e.severity, s.severity);
            EXPECT_EQ(e.Report(), s.goOn);
            // An ASSERT, since the checks after it read seen[0].
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].kind, s.kind);
            EXPECT_EQ(seen[0].code, c.code);
            // Shown once only.
            e.Report();
            EXPECT_EQ(seen.size(), 1u);
        }
    }
    // The handler refers to locals of this test, so it must not stay installed after them.
    SetAlertHandler(nullptr);
    SetQuietMode(true);
}

TEST(AppExceptions, AssociationFailureShowsItsErrorNumberAndVersionInfoKeepsItsOwnCode)
{
    // With error 5 the message has four blanks before the digit: the separator and three of
    // padding.
    const CQVXFileAssocFailed failed(2, 5, __LINE__);
    EXPECT_NE(U8(failed.Message()).find("(error code    5)"), std::string::npos);
    // The class derives from CQVXResource, whose code is 20487; it must report its own 20587 and
    // not the inherited one.
    const CQVXNoVersionInfo version(4, 0, __LINE__);
    EXPECT_EQ(version.code, 20587u);
    EXPECT_EQ(CQVXResource::kCode, 20487u);
}

TEST(AppExceptions, CrashNoticeNamesTheReport)
{
    // The path is given as a fourth argument and must appear in the advice in single quotes. Only
    // that part is searched for, so the wording around it may change.
    const CQVXCrashReportFound e(2, 0, __LINE__, u"/home/u/Documents/x.dmp");
    EXPECT_EQ(U8(e.Title()), "Crash Report");
    EXPECT_NE(U8(e.Advice()).find("'/home/u/Documents/x.dmp'"), std::string::npos);
}

} // namespace
