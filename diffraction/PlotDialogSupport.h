// What the plot-value dialogs share: the frame and plot settings behind a
// dialog, committing their numeric fields, the end of a dialog that wrote
// the plot settings itself, the Change broadcast, and the look every dialog
// of the window has (icon, focus in the first field).
#pragma once
#include "platform/ResString.h" // Res, which every dialog uses

#include <QString>

#include <cstdint>
#include <initializer_list>

class CDiffractWnd;
class CPlotSettings;
class CQVEditBase;
class CQVRegisteredMessage;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace PlotDialogs {

// The dialog's icon.
inline constexpr int kDialogIcon = 1000;

// The diffraction frame a dialog was opened for: the parent itself or the
// nearest frame above it; null when there is none.
CDiffractWnd* FrameOf(const QWidget* dialog);
// The plot settings of that frame's document; null while it closes.
CPlotSettings* PlotSettingsOf(const QWidget* dialog);

// Checks what the user typed in each field against its range, as Enter
// does. False, with the alert shown and the field back at its last value,
// when one is refused.
bool CommitEdits(std::initializer_list<CQVEditBase*> edits);

// Sends a Change message with the value as the bits of a float to every
// window and to the document frames with their children, synchronously.
void BroadcastChange(const CQVRegisteredMessage& message, float value);

// After a dialog wrote the plot settings itself: the document modified, the
// pattern and overlay stale and redrawn, the title and "DocWndModified".
void PlotSettingsWritten(CDiffractWnd* frame);

// The dialog's icon, and the focus in `first` with its text selected.
void FinishInit(QDialog* dialog, QLineEdit* first);

// The OK (id 1) and Cancel (id 2) buttons of a dialog with numeric fields,
// wired to its accept and reject. A click on them leaves the focus where it
// is: the field then still holds what was typed when OK checks it, so a
// refused value keeps the dialog open, and Cancel never checks it at all.
QDialogButtonBox* MakeOkCancel(QDialog* dialog);

// A label showing the toolkit's picture `bitmapId`.
QLabel* MakeBitmapLabel(int bitmapId, int controlId, QWidget* parent);

} // namespace PlotDialogs
