// The "Intensity Saturation" dialog; OK broadcasts "ChangeSaturation".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CSaturationDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CSaturationDlg(QWidget* parent);
    static CSaturationDlg* CreateObject() { return new CSaturationDlg(nullptr); }
};
