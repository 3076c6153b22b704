// How a document's window looks apart from the simulation: title, frame
// rectangle, current mouse tool, toolbar and stereogram flags, stereogram pane
// width and the colours of the three reciprocal axes. One lives in each
// document; the frame window fills it before a session is written and applies
// it after one is read, and the preferences keep it as the defaults for new
// windows.
#pragma once
#include <cstdint>
#include <string>

#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"

class CRecordDefaults;

class CWindowState {
public:
    static constexpr std::uint32_t kUntitledId = 1120;    // "Untitled"
    static constexpr std::uint32_t kNoTool = 0x6E756C6Cu; // 'null'

    // defaultsOnly: the factory state; otherwise every field but the title
    // from the preferences (the process-wide source of RecordDefaults.h). The
    // title is "Untitled" in both cases.
    explicit CWindowState(bool defaultsOnly);
    CWindowState(bool defaultsOnly, const CRecordDefaults* source);

    // Back to the preferences' values.
    void ResetFromPreferences();
    // True when the title is set and is not "Untitled".
    bool HasCustomTitle() const;

    std::u16string title;
    QVGraphics::CQVRect frame;    // screen coordinates
    std::uint32_t tool = kNoTool; // four-character code of the current mouse tool
    bool toolbarShown = false;
    bool stereoShown = true;
    bool showStereonet = true;
    bool showSouthProjections = true;
    bool labelSouthProjections = true;
    bool plotVectors = true;
    bool plotTraces = false;
    std::int32_t stereoWidth = 245; // pixels (height when the panes are stacked)
    QVGraphics::CColor xAxisColor{0xFFFF0000u};
    QVGraphics::CColor yAxisColor{0xFF009900u};
    QVGraphics::CColor zAxisColor{0xFF0000FFu};
};
