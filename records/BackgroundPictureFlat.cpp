/*
 * Fills a background picture record by starting from its defaults and reading the listed
 * preferences over them.
 */
#include "records/BackgroundPictureFlat.h"

#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"

CBackgroundPictureFlatRec CBackgroundPictureFlatRec::FromPrefs(const CRecordDefaults* source)
{
    CBackgroundPictureFlatRec rec;
    if (!source) return rec;
    const CRecordDefaults& src = *source;
// Adjacent literals join, so a PrefName of BGPictShow becomes u"BGPictShow".
#define ZP_PICTURE_SETTING(member, PrefName, PrefType, group, read)                                                    \
    ReadSetting(src, u"" #PrefName, rec.member, SettingCheck::Any);
#include "records/BackgroundPictureFlat.inc"
    return rec;
}
