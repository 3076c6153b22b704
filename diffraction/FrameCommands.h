// The diffraction frame's own commands: the diffraction mode and radiation
// with their coupling, gamma, select all, copy, print and the exports; their
// enable and check states; and the frame's keyboard shortcuts. A command is
// offered to the imaging pane's tools first (they take none of these yet),
// then handled here; every handled command ends with the frame refreshed.
#pragma once
#include <QKeySequence>
#include <QString>

#include <functional>

#include "diffraction/DiffractionErrors.h"

class CDiffractWnd;

QV_DECLARE_EXCEPTION(CQVXCopyGrfxNoBitmap, CQVXMain, 20881);

namespace FrameCommands {

struct CommandState {
    bool enabled = true;
    bool checked = false;
    bool checkable = false; // the command has a check rule
    QString text;           // the item's text when the rule words it; else empty
};

// The document's title without its extension, which the exports' names
// start with; empty without a document.
QString DocumentTitle(const CDiffractWnd* frame);
// Runs a command; false when it is not one of the frame's (routing goes on).
bool Handle(CDiffractWnd* frame, unsigned id);
// The enable and check state; false when the frame does not know the id.
bool Update(const CDiffractWnd* frame, unsigned id, CommandState& state);

void SetModeOrRadiation(CDiffractWnd* frame, unsigned id);
void SetGammaPreset(CDiffractWnd* frame, unsigned id);
void StepGamma(CDiffractWnd* frame, int step);
void SelectAll(CDiffractWnd* frame);
// Rebuilds the preference set (factory: the defaults, keeping the last
// visited folder; else the stored values), then the view from it, and marks
// the document modified.
void RestoreSettings(CDiffractWnd* frame, bool factory);
// A magnification preset of the Diffract menu: the number its item begins
// with, broadcast as "ChangeScale".
void SetMagnificationPreset(unsigned id);
// Clears the modified flag and closes the frame (queued, as a posted close).
void CloseWithoutSaving(CDiffractWnd* frame);
// The pattern as a pixel image on the clipboard; CQVXCopyGrfxNoBitmap when
// there is none or the clipboard refuses it.
void CopyPattern(CDiffractWnd* frame);
// Writes the pattern to `path`: kind 1 a pixel image in the format its
// extension names, kind 2 SVG. False for no path or no pane; a file that
// cannot be written raises the file exception, a path without an image
// format CQVXFileUnsupportedType, a pattern that cannot be rendered
// CQVXCopyGrfxNoBitmap. An earlier file stays as it was on failure.
bool ExportGraphics(CDiffractWnd* frame, int kind, const QString& path);
// Writes the data (Cmd::kExportData) or zone-axis (Cmd::kExportZoneAxes)
// listing to `path`. A file that cannot be created raises the file exception;
// a write that fails is reported by the listing, which returns false.
bool ExportListing(CDiffractWnd* frame, unsigned id, const QString& path);
// Prints the pattern on one page; a path writes a PDF file instead.
bool PrintPattern(CDiffractWnd* frame, const QString& pdfPath);

// Asks for an export's file name (kind 1 pixel, 2 vector, kExportData/kExportZoneAxes a
// listing) given a suggestion; an empty answer cancels. Replaceable by tests.
std::function<QString(CDiffractWnd*, unsigned kind, const QString& suggested)>& ExportPathPrompt();

// The key of a command (accelerator table 1000, read from the menu table);
// empty for none. No two commands share a key.
QKeySequence Shortcut(unsigned id);
// Gives the frame accelerator table 1000: an action per key (once per frame),
// each running its command through the frame's route.
void InstallShortcuts(CDiffractWnd* frame);

} // namespace FrameCommands
