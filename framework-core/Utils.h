// Shared text, number and window utilities of the framework.
//
// The text and number functions here are Qt-free and live in framework-core.
// The window functions further down take Qt or graphics types by pointer or
// reference only; they are defined in the Qt layers (framework/WindowUtils.cpp,
// framework/Clipboard.cpp, graphics/WindowRects.cpp), so the portable core can
// include this header without linking Qt, as long as it does not call them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "framework-core/FormatArg.h"

class QAction;
class QObject;
class QRect;
class QUuid;
class QWidget;
class QAbstractButton;
namespace QVGraphics {
class CQVRect;
}

class CUtils {
public:
    // ---- text and numbers (framework-core) ----

    // Reads a decimal number or a fraction "a/b" as the user typed it; blanks
    // anywhere are ignored. Without `strict`, trailing text after the number is
    // ignored. `value` is set on every path (0 when the result is false).
    static bool ParseNumber(std::u16string_view text, bool strict, double& value);

    // Position of the first character of `text` that `set` does not contain,
    // or -1 when there is none.
    static int FindCharNotInSet(std::u16string_view text, std::u16string_view set);

    // Trims the zeros that do not change the value of a number text with a
    // decimal point ("12.5000" -> "12.5", "0.2500" -> ".25"); a trailing point
    // is dropped, or followed by one zero without `dropPoint`. A text without
    // a decimal point is left as it is, so "100" stays "100".
    static void TrimTrailingZeros(std::u16string& text, bool dropPoint);

    // Closes the overbar spans of a Miller-index text in which '-' signs were
    // replaced by U+00AF: "1 \u00AF2 3" becomes "1 \u00AF2\u00AF 3".
    static void FormatMillerIndex(std::u16string& text);

    // Replaces typographic characters by plain ones for the text listings.
    static void ReplaceSpecialCharacters(std::u16string& text);

    // printf-style formatting with type-checked arguments. A null format or
    // argument list, or a failure, gives string resource 1072. Returns the
    // number of characters written.
    static int FormatV(const char16_t* format, const FormatArgs* args, std::u16string& out);
    static int FormatV(std::u16string_view format, const FormatArgs& args, std::u16string& out);

    template <class... A>
    static std::u16string Format(std::u16string_view format, A&&... a)
    {
        std::u16string out;
        FormatV(format, MakeFormatArgs(std::forward<A>(a)...), out);
        return out;
    }

    // The view direction preset of a direction-menu command: the indices, whether
    // they are a plane normal N(hkl) rather than a direction [uvw], and the second
    // direction passed on with it. False (and 0, true, 0) for an unknown id.
    static bool GetViewDirectionPreset(unsigned commandId, float indices[3], bool& planeNormal, float second[3]);

    // ---- clipboard (framework/Clipboard.cpp) ----

    // Puts the text on the clipboard as plain text; failures are not reported.
    static void CopyTextToClipboard(QWidget* owner, const std::u16string& text);

    // ---- windows (framework/WindowUtils.cpp) ----

    // Raises and activates the window (null: the active window), restoring it
    // when minimised. True when there was a window to bring forward.
    static bool ForceForegroundWindow(QWidget* window);
    // Gives the window the program's icon (the application's window icon);
    // false when the program has none.
    static bool SetAppIcon(QWidget* window);
    // Restores a maximised or minimised window to its normal state.
    static void RestoreWindow(QWidget* window);
    // Shows (keeping a maximised state, restoring a minimised one) or hides the
    // window; returns whether it was visible before.
    static bool ShowWindowKeepState(QWidget* window, bool show);
    // Takes the mouse grab for the window unless another window holds it or an
    // earlier call's window is still remembered (then returns whether one is).
    static bool SetCaptureOnce(QWidget* window);
    // Releases the grab taken by SetCaptureOnce when that window still holds it.
    static void ReleaseCaptureOnce();
    // Menus are QMenu or QMenuBar widgets whose actions carry command ids
    // (QVSetCommandId). Position of the first action with the id, or -1.
    static int FindMenuItemPos(QWidget* menu, unsigned commandId);
    // The menu or submenu (depth first, the menu itself first) holding the id,
    // with its position in `pos`; null and -1 when none does.
    static QWidget* FindMenuItemPopup(QWidget* menu, unsigned commandId, int& pos);
    // Sets the action's text to string `idIfSet` when `flag` is set, else `idIfClear`.
    static void SetTextFromResource(QAction* action, bool flag, std::uint32_t idIfSet, std::uint32_t idIfClear);
    // Moves the focus to the control (a tab-like move inside a dialog) and selects its text.
    static void FocusControl(QWidget* dialog, QWidget* control);
    // Sets or clears the check mark only when it differs from the wanted state.
    static void SetButtonCheck(QAbstractButton* button, bool checked);
    // Alt-key listeners: while any is registered, an application event filter
    // reports the Alt key to the first one: its bool receives whether Alt is down,
    // its window is sent "AltKeyEvt", and the key is swallowed unless `swallow`
    // points to false. Returns the listener's handle (the nil UUID on failure).
    static QUuid AddAltKeyListener(bool* altDown, bool* swallow, QObject* window);
    static void RemoveAltKeyListener(const QUuid& handle);

    // ---- window rectangles (graphics/WindowRects.cpp) ----

    // Moves the rectangle onto the work area of its monitor: fully inside with
    // `fitInside`, else only far enough that the caption stays reachable.
    static void KeepRectOnMonitor(QVGraphics::CQVRect& rect, bool fitInside, bool noMargin);
    static void KeepRectOnMonitor(QRect& rect);
    // Converts between a window's outer (frame) and client rectangles in screen coordinates.
    static void MapRectWindowToClient(QWidget* window, QVGraphics::CQVRect& rect);
    static void MapRectClientToWindow(QWidget* window, QVGraphics::CQVRect& rect);
    // A length in points as horizontal device pixels of the default device.
    static float PointsToPixels(float points);

    // ---- rectangles (graphics-types) ----

    // Insets the rectangle on its float view; an inset above half the size is
    // clamped to it, so the rectangle collapses instead of turning over.
    static void InsetRect(QVGraphics::CQVRect& rect, float dx, float dy);
};

// Reads one line of bytes from the stream into `buffer`: CR, LF and CR LF end
// a line, as do a zero byte and the end of the file. At most 255 bytes are
// kept (the rest of a longer line is read and dropped); the buffer is always
// terminated. Returns the number of bytes stored, or -1 at the end of the file
// when nothing was read.
int ReadTextLine(std::FILE* stream, char (&buffer)[256]);

// Formats a string resource and sends it to the log window ("LogString"), or
// with a colour ("LogStringColor"). A missing resource, or no log window, does
// nothing. The Qt side installs the sink that reaches the log window.
void LogResourceStringV(std::uint32_t id, const FormatArgs& args);
void LogResourceStringColorV(std::uint32_t id, std::uint32_t argb, const FormatArgs& args);

template <class... A>
void LogResourceString(std::uint32_t id, A&&... a)
{
    LogResourceStringV(id, MakeFormatArgs(std::forward<A>(a)...));
}
template <class... A>
void LogResourceStringColor(std::uint32_t id, std::uint32_t argb, A&&... a)
{
    LogResourceStringColorV(id, argb, MakeFormatArgs(std::forward<A>(a)...));
}

// Where formatted log texts go: (text, has colour, ARGB colour). An empty sink
// means that no log window exists, and the log functions then do nothing.
using LogSink = std::function<void(const std::u16string& text, bool hasColour, std::uint32_t argb)>;
void SetLogSink(LogSink sink);
