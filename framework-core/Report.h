// How an exception is shown and whether the interrupted operation goes on.
// The portable core decides; the user-interface layer plugs in the alert box
// at start-up. Without one, or in quiet mode, an alert is one line on standard
// error, answered as if the first button had been pressed.
#pragma once
#include <array>
#include <functional>
#include <string>

class CQVException;

// Alert kinds, chosen by severity: 2 information, 3 warning, anything else error.
enum AlertKind { kAlertInformation = 0, kAlertWarning = 1, kAlertError = 2 };
int AlertKindForSeverity(unsigned severity);

// Button answers of an alert.
enum AlertAnswer { kAnswerFirst = 1, kAnswerSecond = 2 };

// Shows the alert box of the given kind for the exception and returns the
// button chosen (1 the first, 2 the second). A handler that cannot show the
// box throws (any exception); Report then beeps and stops.
using AlertHandler = std::function<int(int kind, const CQVException& e)>;
void SetAlertHandler(AlertHandler handler);
// The sound of an alert that could not be shown; the default rings the
// terminal bell on standard error.
void SetAlertBeep(std::function<void()> beep);

// Process-wide quiet mode: on from process start until the command line has
// been read (see the application shell).
bool QuietMode();
void SetQuietMode(bool quiet);

// While set, an alert shown in a box also writes its quiet-mode line on
// standard error first: a run started from a script or a desktop action (a
// print run) leaves the reason in its log, also when nobody answers the box.
bool AlertEcho();
void SetAlertEcho(bool echo);

// Writes the quiet-mode line "Zephyrolancia : [code] : message (advice)".
void WriteQuietAlert(const std::u16string& codeLine, const std::u16string& message, const std::u16string& advice);

// Shows the alert for the exception's severity and stores the answer
// (severity 0 shows nothing and answers 1). Quiet mode, a missing handler and
// a set suppress flag answer 1 without showing a box. Exceptions from the
// handler pass through to the caller (Report).
void ShowAlert(CQVException& e, int& answer);
