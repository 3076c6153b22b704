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
    // The stored settings, each declared once in the table.
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check) Type member = factory;
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section, tag, chunk) Type member = factory;
#include "records/WindowState.inc"
};
