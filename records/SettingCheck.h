// The checks a stored setting's value passes when it is read from outside
// (the preferences or a session file): a value that fails keeps the field at
// what it held, the built-in value or the preference. The settings tables
// (PlotSettings.inc, WindowState.inc, ToolFlat.inc) name one per setting; the
// preferences refuse a stored value that fails its check as damaged.
#pragma once
#include <cmath>
#include <cstdint>

#include "records/QVTypes.h"

namespace SettingCheck {

inline constexpr auto Any = [](const auto&) { return true; };
inline constexpr auto Finite = [](float v) { return std::isfinite(v); };
inline constexpr auto Positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
inline constexpr auto NonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
// The beam convergence (semi-angle, degrees) the user may set; false for NaN.
inline constexpr float kMinConvergence = 0.0f;
inline constexpr float kMaxConvergence = 5.0f;
inline constexpr auto Convergence = [](float v) { return v >= kMinConvergence && v <= kMaxConvergence; };
// The engine counts reflexions in 32-bit signed integers.
inline constexpr auto ReflexionCap = [](std::uint32_t v) { return v > 0 && v <= 0x7FFFFFFFu; };
// A label font's size in points: the font dialog offers up to 512.
inline constexpr float kMaxFontSize = 512.0f;
inline constexpr auto FontSize = [](float v) { return v > 0.0f && v <= kMaxFontSize; };
// A spot's full width at half maximum (1/Å): the dialog and the mouse steps
// go up to 0.2, which at the largest scale is a spot 2000 pixels wide.
inline constexpr float kMaxSpotWidth = 0.2f;
inline constexpr auto SpotWidth = [](float v) { return v > 0.0f && v <= kMaxSpotWidth; };
// A pane's width or height in pixels: no X window is larger, and the session
// keeps it in 16 bits.
inline constexpr std::int32_t kMaxPaneWidth = 0xFFFF;
inline constexpr auto PaneWidth = [](std::int32_t v) { return v >= 0 && v <= kMaxPaneWidth; };
// A screen tool's divisions, each drawn: at least one, and the session keeps
// them in 16 bits.
inline constexpr std::int32_t kMaxDivisions = 0xFFFF;
inline constexpr auto Divisions = [](std::int32_t v) { return v >= 1 && v <= kMaxDivisions; };
inline constexpr auto Known = [](auto code) { return QVTypes::IsKnownCode(code); };
// A stereogram pole's Miller index: no larger than the engine's reflexion
// indices and a session's reflexion (16 bits) go.
inline constexpr std::int32_t kMaxPoleIndex = 0x7FFF;
inline constexpr auto PoleIndex = [](std::int32_t v) { return v >= -kMaxPoleIndex && v <= kMaxPoleIndex; };

} // namespace SettingCheck
