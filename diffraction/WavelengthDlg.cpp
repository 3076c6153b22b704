/*
 * Sets the wavelength of the document's radiation and refuses one that would leave the shown
 * crystal without a reflexion. OnInitDialog puts the stored value in the field. OnOK commits the
 * field, tries the value on a copy of the settings through WriteValues and LeavesReflexions, and
 * only then writes the real settings and redraws. Subclasses adapt these steps by overriding
 * CommitFields, WriteValues, LimitingField and AfterWrite.
 */
#include "diffraction/WavelengthDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "crystallography/ReflexionGeneration.h"
#include "crystallography/Recompute.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ZeltaDoc.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/PlotDialogSupport.h"
#include "platform/ResString.h"
#include "framework-core/Exception.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"

// With a fieldId of 0 no field is made and wavelength_ stays null. Such a subclass needs its own
// WriteValues, because the one here reads wavelength_ without a test.
CWavelengthDlg::CWavelengthDlg(int dialogId, int fieldId, QWidget* parent) : CToolTipDialog(parent), dialogId_(dialogId)
{
    setWindowTitle(Res(dialogId));
    setObjectName(QStringLiteral("dialog%1").arg(dialogId));
    auto* layout = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    if (fieldId != 0) {
        wavelength_ = new CQVEdit<float>(this);
        QVSetControlId(wavelength_, fieldId);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(Res(dialogId + kLabelText), this));
        row->addWidget(wavelength_, 1);
        row->addWidget(new QLabel(Res(dialogId + kUnitText), this));
        body_->addLayout(row);
    }
    QDialogButtonBox* buttons = PlotDialogs::MakeOkCancel(this);
    layout->addWidget(buttons);
}

CWavelengthDlg::~CWavelengthDlg() = default;

float CWavelengthDlg::StoredWavelength(const CPlotSettings& plot)
{
    switch (plot.radiation) {
    case QVTypes::RadiationType::Electrons: return plot.lambdaElectron;
    case QVTypes::RadiationType::XRays:
    case QVTypes::RadiationType::Neutrons: return plot.lambdaXRay;
    default: return 0.0f;
    }
}

void CWavelengthDlg::AddPresets(std::span<const Preset> presets, CQVEdit<float>* field)
{
    auto* group = new QGroupBox(Res(dialogId_ + kPresetsText), this);
    body_->addWidget(group);
    auto* grid = new QGridLayout(group);
    int n = 0;
    for (const Preset& p : presets) {
        auto* b = new QPushButton(Res(p.id), group);
        // Otherwise Enter in a field could press a preset instead of OK.
        b->setAutoDefault(false);
        QVSetControlId(b, p.id);
        // The fifth preset, with n = 4, lands in row 1, column 1, both counted from 0.
        grid->addWidget(b, n / 3, n % 3);
        ++n;
        const float v = p.value;
        connect(b, &QPushButton::clicked, this, [field, v] { field->SetValue(v); });
    }
}

bool CWavelengthDlg::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    if (wavelength_) {
        wavelength_->SetFormat(QStringLiteral("%.6f"));
        wavelength_->SetRange(kMinWavelength, kMaxWavelength);
        // No radiation selected shows 0, which the range turns into its bound.
        const float lambda = plot ? StoredWavelength(*plot) : 0.0f;
        if (!wavelength_->SetValue(lambda))
            wavelength_->SetValue(lambda < kMinWavelength ? kMinWavelength : kMaxWavelength);
    }
    initialised_ = true;
    PlotDialogs::FinishInit(this, wavelength_);
    return false;
}

bool CWavelengthDlg::CommitFields() { return PlotDialogs::CommitEdits({wavelength_}); }

// OnOK calls this twice: on a trial copy, where the result is ignored, and on the real settings,
// where it decides whether to recompute. With no radiation selected nothing is written.
bool CWavelengthDlg::WriteValues(CPlotSettings& plot)
{
    const float v = wavelength_->GetValue();
    float* target = nullptr;
    switch (plot.radiation) {
    case QVTypes::RadiationType::Electrons: target = &plot.lambdaElectron; break;
    case QVTypes::RadiationType::XRays:
    case QVTypes::RadiationType::Neutrons: target = &plot.lambdaXRay; break;
    default: return false;
    }
    const bool changed = *target != v;
    *target = v;
    return changed;
}

// Also true when there is nothing to judge, as with no crystal or one without sites. On false OnOK
// returns early and the dialog stays open.
bool CWavelengthDlg::LeavesReflexions(const CPlotSettings& stored, const CPlotSettings& trial)
{
    const CDiffractWnd* frame = PlotDialogs::FrameOf(this);
    const CCrystal* crystal = frame ? frame->GetCrystal() : nullptr;
    if (!crystal || crystal->SiteCount() == 0) return true;
    const DiffractionSettings settings = MakeDiffractionSettings(trial);
    const float lambda = LimitingWavelength(settings);
    // Where d-min lies above the Bragg limit, d-min decides, not the wavelength.
    if (!(lambda > 0.0f) || settings.dMin > lambda / 2.0f) return true;
    // The crystal shown is in step with its cell and group: its list was made
    // from them. Absent reflexions draw nothing, so the lowest allowed one counts.
    const float shortest = LowestAllowedDStar(*crystal);
    // With a lowest d* of 0.3, a wavelength of 6 passes, as 1/3 is above 0.3. A wavelength of 8 is
    // refused, as 1/4 is below it; the longest usable figure is then 2/0.3, shown as 6.6666.
    if (!(shortest > 0.0f) || shortest < 1.0f / (lambda / 2.0f)) return true;
    // Shown rounded down, so that every wavelength below the figure works.
    const double below = std::floor(2.0 / double(shortest) * 1e4) / 1e4;
    CQVXWavelengthNoReflexions(2, 0, __LINE__, double(lambda), 1.0 / double(shortest), below).Report();
    if (CQVEdit<float>* field = LimitingField()) {
        field->SetValue(LimitingWavelength(MakeDiffractionSettings(stored)));
        PlotDialogs::FinishInit(this, field);
    }
    return false;
}

void CWavelengthDlg::OnOK()
{
    if (!CommitFields()) return;
    CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    CDiffractWnd* frame = PlotDialogs::FrameOf(this);
    if (plot && frame) {
        // The check runs on a copy, so a refused wavelength never reaches the document's settings.
        CPlotSettings trial(*plot);
        WriteValues(trial);
        if (!LeavesReflexions(*plot, trial)) return;
        // An unchanged wavelength still redraws, but spares the recomputation.
        const bool recompute = WriteValues(*plot);
        AfterWrite();
        try {
            frame->UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, recompute ? 1 : 0, 1);
        } catch (CQVException& e) {
            // The value is kept; the engine's alert says why the list is as it is.
            e.Report();
        }
    }
    done(QDialog::Accepted);
}
