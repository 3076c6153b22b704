// How the portable core shows an alert: the user-interface layer plugs in the
// alert box at start-up; without one, quiet mode applies (alerts go to
// standard error and are answered with 1).
#pragma once
#include <functional>

class CQVException;

// Shows the alert and returns the button chosen (1 the first, 2 the second),
// or -1 when no alert could be shown.
using AlertHandler = std::function<int(CQVException&)>;

void SetAlertHandler(AlertHandler handler);
// Process-wide quiet mode (no windows; see Report).
bool QuietMode();
void SetQuietMode(bool quiet);
// Shows the alert of an exception through the plugged-in handler, or in quiet
// mode as one line on standard error; returns the button chosen.
int ShowAlert(CQVException& e);
