// The stereogram pane's errors and questions.
#pragma once
#include "framework-core/Exception.h"

QV_DECLARE_EXCEPTION(CQVXStereogram, CQVXProduct, 22768);
// The question before the pole list is emptied.
QV_DECLARE_EXCEPTION(CQVXStereoDeleteAll, CQVXStereogram, 22770);

// The string that closes a pole picker cut at its cap; argument: the count left out.
inline constexpr std::uint32_t kStringPickerCut = 2714;

// A copy or export of the stereogram that could not be made ("Copy Graphics
// Error", information).
[[noreturn]] void ThrowCopyGraphicsFailed(int line);
