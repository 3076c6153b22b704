// The "Spot Size" dialog (FWHM of a spot in 1/Å); OK broadcasts "ChangeSpotSize".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CSpotSizeDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CSpotSizeDlg(QWidget* parent);
    static CSpotSizeDlg* CreateObject() { return new CSpotSizeDlg(nullptr); }
};
