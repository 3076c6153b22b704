#include "records/BackgroundPictureFlat.h"

#include "records/RecordDefaults.h"

CBackgroundPictureFlatRec CBackgroundPictureFlatRec::FromPrefs(const CRecordDefaults* source)
{
    CBackgroundPictureFlatRec rec;
    if (!source) return rec;
    const CRecordDefaults& src = *source;
    src.GetBool(u"BGPictShow", rec.show);
    src.GetBool(u"BGPictInvert", rec.invert);
    src.GetBool(u"BGPictAutoScale", rec.autoScale);
    std::int32_t x = 0, y = 0;
    if (src.GetPoint(u"BGPictOffset", x, y)) {
        rec.offset.x = rec.offset.x2 = x;
        rec.offset.y = rec.offset.y2 = y;
        rec.offset.fx = float(x);
        rec.offset.fy = float(y);
    }
    src.GetFloat(u"BGPictScale", rec.scale);
    src.GetFloat(u"BGPictOpacity", rec.opacity);
    src.GetFloat(u"BGPictAngle", rec.angle);
    src.GetColor(u"WinBackColor", rec.backColor.argb);
    return rec;
}
