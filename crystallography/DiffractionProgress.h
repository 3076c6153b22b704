// Moving the calling thread's top progress entry forward from the engine's
// loops: only when the value has grown by more than a thousandth of the range,
// so that a long loop formats its text a thousand times at most.
#pragma once
#include <string>

#include "framework-core/Status.h"

// record: the calling thread's status record (CStatus::GetThreadRecord), or
// null on a thread that shows no status.
inline void AdvanceProgress(StatusThreadRecord* record, int done)
{
    if (!record || record->stack.empty()) return;
    const StatusEntry& top = record->stack.back();
    const float value = static_cast<float>(done);
    if (value == top.value) return;
    if ((value - top.value) / (top.max - top.min) > 0.001f) {
        const std::u16string text = top.text; // the text is kept as it stands
        CStatus::SetTextAndValue(text, done);
    }
}
