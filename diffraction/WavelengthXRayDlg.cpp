#include "diffraction/WavelengthXRayDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"

CWavelengthXRayDlg::CWavelengthXRayDlg(QWidget* parent) : CWavelengthDlg(5470, "X-ray Wavelength", kWavelength, parent)
{
    QGroupBox* group = AddPresetGroup();
    auto* grid = new QGridLayout(group);
    int n = 0;
    for (const Preset& p : kPresets) {
        auto* b = new QPushButton(QString::fromUtf8(p.caption), group);
        b->setAutoDefault(false);
        QVSetControlId(b, p.id);
        grid->addWidget(b, n / 3, n % 3);
        ++n;
        const float v = p.angstrom;
        connect(b, &QPushButton::clicked, this, [this, v] { wavelength_->SetValue(v); });
    }
}
