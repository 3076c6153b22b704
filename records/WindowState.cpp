#include "records/WindowState.h"

#include "records/RecordDefaults.h"
#include "framework-core/StringTable.h"

CWindowState::CWindowState(bool defaultsOnly)
    : CWindowState(defaultsOnly, defaultsOnly ? nullptr : GetRecordDefaults().get())
{}

CWindowState::CWindowState(bool defaultsOnly, const CRecordDefaults* source)
{
    if (!defaultsOnly && source) {
        const CRecordDefaults& src = *source;
        QVGraphics::Edges edges;
        if (src.GetRect(u"MainFrameRect", edges.left, edges.top, edges.right, edges.bottom)) frame.SetRECT(edges);
        src.GetUInt(u"CurActionTool", tool);
        src.GetBool(u"ToolbarVis", toolbarShown);
        src.GetBool(u"ShowStereogram", stereoShown);
        src.GetBool(u"ShowStereonet", showStereonet);
        src.GetBool(u"ShowSouthProjections", showSouthProjections);
        src.GetBool(u"LabelSouthProjections", labelSouthProjections);
        src.GetBool(u"PlotReciprocalLatticeVectors", plotVectors);
        src.GetBool(u"PlotReciprocalLatticeTraces", plotTraces);
        src.GetInt(u"StereoWinWidth", stereoWidth);
        src.GetColor(u"XStarColor", xAxisColor.argb);
        src.GetColor(u"YStarColor", yAxisColor.argb);
        src.GetColor(u"ZStarColor", zAxisColor.argb);
    }
    title = LoadResString(kUntitledId);
}

void CWindowState::ResetFromPreferences() { *this = CWindowState(false); }

bool CWindowState::HasCustomTitle() const { return !title.empty() && title != LoadResString(kUntitledId); }
