// The errors of the document and its window.
#pragma once
#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "toolkit/ExportFile.h"

QV_DECLARE_EXCEPTION(CQVXNoDocument, CQVXMain, 20794);
QV_DECLARE_EXCEPTION(CQVXDiffWindow, CQVXMain, 22761);
// The family of the window's dialogs and tools; never raised by itself.
QV_DECLARE_EXCEPTION(CQVXDiffWnd, CQVXProduct, 22758);
// A save that failed: the old file is unchanged and the document keeps its changes.
QV_DECLARE_EXCEPTION(CQVXSaveFailed, CQVXFile, 22766);
// The question before a drop of many files. Argument: the count.
QV_DECLARE_EXCEPTION(CQVXFileLotsOfFiles, CQVXFile, 21094);
// A file or window was not printed, by a print run or File > Print.
// Arguments: the file, the printer and why.
QV_DECLARE_EXCEPTION(CQVXPrintFailed, CQVXMain, 20840);
// A linked window has closed or can no longer be reached.
QV_DECLARE_EXCEPTION(CQVXLinkLost, CQVXDiffWnd, 22767);
