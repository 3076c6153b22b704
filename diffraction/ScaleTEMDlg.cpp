/*
 * Keeps a scale field and a camera length field in step: a change of text in either recomputes the
 * other from the wavelength read when the dialog is initialised. One flag holds the handlers back
 * until formats and ranges are set, another stops the two fields from answering each other without
 * end. OK checks both fields but sends only the scale, from which the camera length follows.
 */
#include "diffraction/ScaleTEMDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "diffraction/PlotDialogSupport.h"
#include "platform/ResString.h"
#include "diffraction/WavelengthDlg.h"
#include "framework/Message.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "toolkit/FlagGuard.h"
#include "toolkit/QVEdit.h"

// Scale over units per inch, times 2.54, is the length in cm for one Å⁻¹; dividing by the
// wavelength gives the camera length. A scale of 100 at 0.025 Å gives 254 / (72 * 0.025), about
// 141.1 cm.
float CScaleTEMDlg::CameraLengthFromScale(float scale, float lambda)
{
    // Written as a negation so that a NaN wavelength gives 0 too.
    if (!(lambda > 0.0f)) return 0.0f;
    return float(2.54 * double(scale) / (double(kUnitsPerInch) * double(lambda)));
}

float CScaleTEMDlg::ScaleFromCameraLength(float length, float lambda)
{
    if (!(lambda > 0.0f)) return 0.0f;
    // The inverse of the formula above, with 0.39370078 standing for 1 / 2.54: 141.1 cm at 0.025 Å
    // leads back to a scale of about 100.
    return float(double(lambda) * double(length) * double(kUnitsPerInch) * 0.39370078);
}

CScaleTEMDlg::CScaleTEMDlg(QWidget* parent) : CToolTipDialog(parent)
{
    setWindowTitle(Res(kDialogId));
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));
    scale_ = new CQVEdit<float>(this);
    QVSetControlId(scale_, kScale);
    cameraLength_ = new CQVEdit<float>(this);
    QVSetControlId(cameraLength_, kCameraLength);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Res(kDialogId + 1), this), 0, 0);
    grid->addWidget(scale_, 0, 1);
    grid->addWidget(new QLabel(Res(kDialogId + 2), this), 1, 0);
    grid->addWidget(cameraLength_, 1, 1);
    grid->addWidget(PlotDialogs::MakeBitmapLabel(kLinkBitmap, kLinkMark, this), 0, 2, 2, 1);

    QDialogButtonBox* buttons = PlotDialogs::MakeOkCancel(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    connect(scale_, &QLineEdit::textChanged, this, [this] { OnScaleChanged(); });
    connect(cameraLength_, &QLineEdit::textChanged, this, [this] { OnCameraLengthChanged(); });
}

CScaleTEMDlg::~CScaleTEMDlg() = default;

bool CScaleTEMDlg::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    lambda_ = plot ? CWavelengthDlg::StoredWavelength(*plot) : 0.0f;
    // Negative and NaN wavelengths become 0, the one value that means no wavelength.
    if (!(lambda_ > 0.0f)) lambda_ = 0.0f;

    cameraLength_->SetFormat(QStringLiteral("%.1f"));
    if (lambda_ > 0.0f) {
        float lo = CameraLengthFromScale(CPlotSettings::kMinScale, lambda_);
        float hi = CameraLengthFromScale(CPlotSettings::kMaxScale, lambda_);
        if (lo > hi) std::swap(lo, hi);
        cameraLength_->SetRange(lo, hi);
    } else {
        cameraLength_->SetRange(0.0f, 0.0f);
        cameraLength_->setEnabled(false);
    }
    scale_->SetFormat(QStringLiteral("%.0f"));
    scale_->SetRange(CPlotSettings::kMinScale, CPlotSettings::kMaxScale);
    // Raised only after both ranges are set, because OnScaleChanged clamps to the range of the
    // camera length, and before the scale is written, so that its handler may already run.
    initialised_ = true;
    if (plot && !scale_->SetValue(plot->scale))
        scale_->SetValue(plot->scale < CPlotSettings::kMinScale ? CPlotSettings::kMinScale : CPlotSettings::kMaxScale);
    // The camera length follows the scale even when the scale's text did not change.
    OnScaleChanged();
    PlotDialogs::FinishInit(this, scale_);
    return false;
}

void CScaleTEMDlg::OnScaleChanged()
{
    if (!initialised_ || updating_ || !(lambda_ > 0.0f)) return;
    // Writing the camera length fires its own textChanged; without the flag that handler would
    // write the scale back over what is being typed.
    CFlagGuard guard(updating_);
    const float length = CameraLengthFromScale(scale_->GetValue(), lambda_);
    // A length the range refuses (a scale typed beyond its own range) is
    // clamped, as the scale itself will be.
    if (!cameraLength_->SetValue(length))
        cameraLength_->SetValue(length < cameraLength_->minimum ? cameraLength_->minimum : cameraLength_->maximum);
}

void CScaleTEMDlg::OnCameraLengthChanged()
{
    if (!initialised_ || updating_ || !(lambda_ > 0.0f)) return;
    CFlagGuard guard(updating_);
    const float scale = ScaleFromCameraLength(cameraLength_->GetValue(), lambda_);
    if (!scale_->SetValue(scale))
        scale_->SetValue(scale < CPlotSettings::kMinScale ? CPlotSettings::kMinScale : CPlotSettings::kMaxScale);
}

void CScaleTEMDlg::OnOK()
{
    if (!PlotDialogs::CommitEdits({scale_, cameraLength_})) return;
    // A typed camera length has already been turned into the scale, so the scale alone carries the
    // result.
    PlotDialogs::BroadcastChange(QVMsgChangeScale, scale_->GetValue());
    done(QDialog::Accepted);
}
