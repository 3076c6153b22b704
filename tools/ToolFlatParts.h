// What every screen tool's Clone, SetFlat and GetFlat begin with. A live tool
// is the record of its kind (`Tool::FlatRec`); a record of another kind
// carries only the part all tools share.
#pragma once
#include <memory>

#include "records/ToolFlat.h"
#include "tools/Tool.h"

// A copy of the tool as a live tool of the same class, with no owner.
template <class Tool>
std::unique_ptr<CToolFlatRec> CloneTool(const Tool& tool)
{
    return std::make_unique<Tool>(static_cast<const typename Tool::FlatRec&>(tool));
}

// Reads the shared part of `rec` into the tool; returns the tool's own part
// of `rec`, or null when `rec` is another kind's.
template <class Tool>
const typename Tool::FlatRec* ReadSharedFlat(Tool& tool, const CToolFlatRec& rec)
{
    tool.CTool::SetFlat(rec);
    return rec.Kind() == tool.GetKind() ? &static_cast<const typename Tool::FlatRec&>(rec) : nullptr;
}

// Writes the tool's shared part into `rec`; returns the part of `rec` that
// the tool's own fields go to, or null when `rec` is another kind's.
template <class Tool>
typename Tool::FlatRec* WriteSharedFlat(const Tool& tool, CToolFlatRec& rec)
{
    tool.CTool::GetFlat(rec);
    return rec.Kind() == tool.GetKind() ? &static_cast<typename Tool::FlatRec&>(rec) : nullptr;
}
