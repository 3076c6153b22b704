// The errors of the application shell: one class per error, its code being
// the string id of its text. CQVXResource and CQVXNoHelp are raised by the
// toolkit as well and live there; the others are the shell's own.
#pragma once
#include "framework-core/Exception.h"
#include "toolkit/QVHelpViewer.h"
#include "toolkit/ToolkitErrors.h"

// The program's version information cannot be read.
QV_DECLARE_EXCEPTION(CQVXNoVersionInfo, CQVXResource, 20587);
// The single-instance lock cannot be made.
QV_DECLARE_EXCEPTION(CQVXNoAppMutex, CQVXMain, 20790);
// No folder for the program's data can be found or made.
QV_DECLARE_EXCEPTION(CQVXNoDataFolder, CQVXFile, 20792);
// The tutorial document exists but no program opened it. Argument: its path.
QV_DECLARE_EXCEPTION(CQVXTutorialCantOpen, CQVXMain, 20801);
QV_DECLARE_EXCEPTION(CQVXTutorialNotFound, CQVXMain, 20802);
// The user's guide document exists but no program opened it. Argument: its path.
QV_DECLARE_EXCEPTION(CQVXUserGuideCantOpen, CQVXMain, 20805);
QV_DECLARE_EXCEPTION(CQVXUserGuideNotFound, CQVXMain, 20806);
// Argument: the error code of the failed registration.
QV_DECLARE_EXCEPTION(CQVXFileAssocFailed, CQVXMain, 20787);
QV_DECLARE_EXCEPTION(CQVXFileAssocCancel, CQVXMain, 20786);
// Registering or unregistering with the desktop failed. Argument: the reason.
QV_DECLARE_EXCEPTION(CQVXRegistrationFailed, CQVXMain, 20788);
// The update check found no connection or its request failed.
QV_DECLARE_EXCEPTION(CQVXUpdateFailed, CQVXMain, 20803);
// The update check's reply could not be read.
QV_DECLARE_EXCEPTION(CQVXUpdateManual, CQVXMain, 20804);
// A crash report of an earlier run is waiting. Argument: the report's path.
QV_DECLARE_EXCEPTION(CQVXCrashReportFound, CQVXMain, 20830);
// A print run stopped at a printer's failure. Arguments: the file it stopped
// at, the printer and how many files after it were not printed.
QV_DECLARE_EXCEPTION(CQVXPrintRunStopped, CQVXMain, 20841);
// A print run ended by a signal. Arguments: the first file not printed, the
// printer and how many files (that one with them) were not printed.
QV_DECLARE_EXCEPTION(CQVXPrintRunEnded, CQVXMain, 20849);
