// The "Electron Beam Convergence" dialog (semi-angle in degrees); OK
// broadcasts "ChangeConvergence".
#pragma once
#include "diffraction/SingleValueDlg.h"

class CElectronConvDlg : public CSingleValueDlg {
    Q_OBJECT
public:
    static const Definition kDefinition;
    explicit CElectronConvDlg(QWidget* parent);
    static CElectronConvDlg* CreateObject() { return new CElectronConvDlg(nullptr); }
};
