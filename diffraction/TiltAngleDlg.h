// The "Tilt Angle" dialog: the step by which the arrow keys turn the crystal,
// with a menu of common steps; OK broadcasts "ChangeTiltAngle".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CTiltAngleDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CTiltAngleDlg(QWidget* parent);
    static CTiltAngleDlg* CreateObject() { return new CTiltAngleDlg(nullptr); }
};
