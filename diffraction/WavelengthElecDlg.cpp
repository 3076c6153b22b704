/*
 * Keeps two edit fields in step by converting wavelength to voltage and back. Each field's
 * textChanged signal runs a handler that writes the other field, and updating_ stops the echo of
 * that write. OnInitDialog derives the starting voltage from the wavelength once the base class
 * has run, with initialised_ down so that neither handler acts. A preset goes into the voltage
 * field and so takes the same path as typing.
 */
#include "diffraction/WavelengthElecDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "diffraction/PlotDialogSupport.h"
#include "platform/ResString.h"
#include "framework-core/Status.h"
#include "toolkit/ControlId.h"
#include "toolkit/FlagGuard.h"
#include "toolkit/QVEdit.h"

float CWavelengthElecDlg::VoltageFromWavelength(float angstrom)
{
    // The negated test also sends NaN to 0, along with zero and negative input.
    if (!(angstrom > 0.0f)) return 0.0f;
    // pc from hc / λ; E the total energy; less the rest energy, in keV.
    const double pc = 1.9864454e-25 / (double(angstrom) / 1e10);
    // The constant added here is the square of the rest energy subtracted below, so the two must
    // change together. For 0.037014 Å, pc is about 5.367e-14 J, e about 9.789e-14 J and the result
    // about 100 keV.
    const double e = std::sqrt(pc * pc + 6.702869e-27);
    return float((e - 8.187105e-14) / 1.6021765e-16);
}

float CWavelengthElecDlg::WavelengthFromVoltage(float keV)
{
    if (!(keV > 0.0f)) return 0.0f;
    // λ = h / sqrt(2 m E (1 + E / 2 m c²)), in Å.
    const double e = double(keV) * 1000.0 * 1.6021765e-19;
    // The numerator includes the factor 1e10 from metres to Å. For 100 keV the bracket is about
    // 1.0978 and the result about 0.0370 Å.
    return float(6.626069e-24 / std::sqrt((e / 1.637421e-13 + 1.0) * (e * 1.8218765e-30)));
}

CWavelengthElecDlg::CWavelengthElecDlg(QWidget* parent) : CWavelengthDlg(5440, 0, parent)
{
    wavelength_ = new CQVEdit<float>(this);
    QVSetControlId(wavelength_, kWavelength);
    voltage_ = new CQVEdit<float>(this);
    QVSetControlId(voltage_, kVoltage);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(Res(dialogId_ + kLabelText), this), 0, 0);
    fields->addWidget(wavelength_, 0, 1);
    fields->addWidget(new QLabel(Res(dialogId_ + kUnitText), this), 0, 2);
    fields->addWidget(new QLabel(Res(dialogId_ + kVoltageText), this), 1, 0);
    fields->addWidget(voltage_, 1, 1);
    fields->addWidget(new QLabel(Res(dialogId_ + kVoltageUnitText), this), 1, 2);
    fields->addWidget(PlotDialogs::MakeBitmapLabel(kLinkBitmap, kLinkMark, this), 0, 3, 2, 1);
    Body()->addLayout(fields);

    // Only the voltage is set; the wavelength follows its change.
    AddPresets(kPresets, voltage_);

    connect(wavelength_, &QLineEdit::textChanged, this, [this] { OnWavelengthChanged(); });
    connect(voltage_, &QLineEdit::textChanged, this, [this] { OnVoltageChanged(); });
}

bool CWavelengthElecDlg::OnInitDialog()
{
    CWavelengthDlg::OnInitDialog();
    // Lowered while the voltage is filled in; otherwise OnVoltageChanged would write a recomputed
    // wavelength over the one already in the field.
    initialised_ = false;
    voltage_->SetFormat(QStringLiteral("%.1f"));
    voltage_->SetRange(0.0f, 1e9f);
    voltage_->SetValue(VoltageFromWavelength(wavelength_->GetValue()));
    initialised_ = true;
    PlotDialogs::FinishInit(this, wavelength_);
    return false;
}

void CWavelengthElecDlg::OnWavelengthChanged()
{
    if (!initialised_ || updating_) return;
    CFlagGuard guard(updating_);
    voltage_->SetValue(VoltageFromWavelength(wavelength_->GetValue()));
}

void CWavelengthElecDlg::OnVoltageChanged()
{
    if (!initialised_ || updating_) return;
    CFlagGuard guard(updating_);
    // A voltage of 0 gives a lambda of 0, which the test lambda > 0 below keeps from being shown
    // as the range's minimum.
    const float lambda = WavelengthFromVoltage(voltage_->GetValue());
    // A voltage so high that its wavelength is below the field's range shows
    // the range's bound rather than leaving a wavelength of another voltage.
    if (!wavelength_->SetValue(lambda) && lambda > 0.0f && lambda < wavelength_->minimum)
        wavelength_->SetValue(wavelength_->minimum);
}

bool CWavelengthElecDlg::CommitFields()
{
    if (!PlotDialogs::CommitEdits({wavelength_, voltage_})) return false;
    return true;
}

void CWavelengthElecDlg::AfterWrite() { CStatus::SetSubtitle(u""); }
