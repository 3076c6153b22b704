// The errors of the document and its window.
#pragma once
#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"

QV_DECLARE_EXCEPTION(CQVXNoDocument, CQVXMain, 20794);
QV_DECLARE_EXCEPTION(CQVXDiffWindow, CQVXMain, 22761);
// A save that failed: the old file is unchanged and the document keeps its changes.
QV_DECLARE_EXCEPTION(CQVXSaveFailed, CQVXFile, 22762);
// The question before a drop of many files. Argument: the count.
QV_DECLARE_EXCEPTION(CQVXFileLotsOfFiles, CQVXFile, 21094);
