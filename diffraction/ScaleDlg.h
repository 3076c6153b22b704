// The plain "Scale" dialog (pixel/Å⁻¹); OK broadcasts "ChangeScale".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CScaleDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CScaleDlg(QWidget* parent);
    static CScaleDlg* CreateObject() { return new CScaleDlg(nullptr); }
};
