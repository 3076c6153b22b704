// The frame's commands that open the wavelength, value and listing dialogs,
// with their enable states; the frame's command handling offers each id here.
#pragma once
#include "diffraction/FrameCommands.h"

class CDiffractWnd;

namespace FrameCommands {

// The enable state of a dialog command; false for any other id.
bool UpdateDialogCommand(const CDiffractWnd* frame, unsigned id, CommandState& state);
// Runs the dialog of a command modally; false for any other id.
bool HandleDialogCommand(CDiffractWnd* frame, unsigned id);

// The wavelength dialog that fits the mode and radiation: the Laue band in
// the Laue modes, else electrons, X-rays or neutrons.
void ShowWavelengthDialog(CDiffractWnd* frame);
// The TEM scale with its camera length for electrons, else the plain scale.
void ShowScaleDialog(CDiffractWnd* frame);
// The sort order of the data listing; true when the user chose OK.
bool AskExportListingOrder(CDiffractWnd* frame);

} // namespace FrameCommands
