// The "Crystal Thickness" dialog, with a menu of common thicknesses. Unlike
// the other value dialogs it writes the thickness itself. The thickness
// divides the intensities, so it must be above zero: the field starts at 1 Å.
#pragma once
#include "diffraction/SingleValueDlg.h"

class CThicknessDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CThicknessDlg(QWidget* parent);
    static CThicknessDlg* CreateObject() { return new CThicknessDlg(nullptr); }

protected:
    void StoreValue(float value) override;
};
