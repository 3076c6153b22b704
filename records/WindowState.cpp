/*
 * Builds a window's state from the table's factory values, lets the preferences override those
 * they hold in acceptable form, and takes the title from the string table.
 */
#include "records/WindowState.h"

#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"
#include "framework-core/StringTable.h"

CWindowState::CWindowState(bool defaultsOnly)
    : CWindowState(defaultsOnly, defaultsOnly ? nullptr : GetRecordDefaults().get())
{}

CWindowState::CWindowState(bool defaultsOnly, const CRecordDefaults* source)
{
    if (!defaultsOnly && source) {
        const CRecordDefaults& src = *source;
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check)                          \
    ReadSetting(src, u"" #PrefName, member, SettingCheck::check);
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section, tag, chunk)                                  \
    ReadSetting(src, u"" #PrefName, member, SettingCheck::Any);
#include "records/WindowState.inc"
    }
    title = LoadResString(kUntitledId);
}

void CWindowState::ResetFromPreferences() { *this = CWindowState(false); }

// Compares text, so a title typed by hand that equals the untitled string counts as not custom.
bool CWindowState::HasCustomTitle() const { return !title.empty() && title != LoadResString(kUntitledId); }
