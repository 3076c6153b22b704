// The "Intensity Saturation" dialog; OK broadcasts "ChangeSaturation".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CSaturationDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    // The frame takes a saturation above 0 only: the least the field's three
    // decimals show.
    static constexpr float kMinimum = 0.001f;
    static const Definition kDefinition;
    explicit CSaturationDlg(QWidget* parent);
    static CSaturationDlg* CreateObject() { return new CSaturationDlg(nullptr); }
};
