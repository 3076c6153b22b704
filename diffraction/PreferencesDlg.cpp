#include "diffraction/PreferencesDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "crystallography/Recompute.h"
#include "crystallography/ReflexionGeneration.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "platform/ResString.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"

namespace {

// Texts of the controls without an id of their own, after the dialog's title.
constexpr std::uint32_t kGroupText = CPreferencesDlg::kDialogId + 1, kDMinLabel = CPreferencesDlg::kDialogId + 2,
                        kUnitText = CPreferencesDlg::kDialogId + 3, kApplyText = CPreferencesDlg::kDialogId + 4;

// The document of the main window, unless there is none or it is closing.
CZeltaDoc* MainDocument(CDiffractWnd*& frame)
{
    frame = CDiffractWnd::GetMainDiffractWnd();
    CGraphicsPane* pane = frame ? frame->GetGraphicsPane() : nullptr;
    CZeltaDoc* doc = pane ? pane->GetDocument() : nullptr;
    return doc && !doc->closing ? doc : nullptr;
}

} // namespace

CPreferencesDlg::CPreferencesDlg(QWidget* parent) : CToolTipDialog(parent)
{
    setWindowTitle(Res(kDialogId));
    setModal(true);

    auto* group = new QGroupBox(Res(kGroupText), this);
    auto* grid = new QGridLayout(group);
    dMin_ = new CQVEdit<float>(group);
    QVSetControlId(dMin_, kDMin);
    auto* dMinLabel = new QLabel(Res(kDMinLabel), group);
    dMinLabel->setBuddy(dMin_);
    auto* unit = new QLabel(Res(kUnitText), group);
    restrict_ = new QCheckBox(Res(kRestrict), group);
    QVSetControlId(restrict_, kRestrict);
    maxNumRefs_ = new CQVEdit<int>(group);
    QVSetControlId(maxNumRefs_, kMaxNumRefs);
    showDMin_ = new QCheckBox(Res(kShowDMin), group);
    QVSetControlId(showDMin_, kShowDMin);
    for (QLineEdit* e : {static_cast<QLineEdit*>(dMin_), static_cast<QLineEdit*>(maxNumRefs_)}) {
        e->setAlignment(Qt::AlignRight);
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    }
    grid->addWidget(dMinLabel, 0, 0);
    grid->addWidget(dMin_, 0, 1);
    grid->addWidget(unit, 0, 2);
    grid->addWidget(showDMin_, 1, 1, 1, 2);
    grid->addWidget(restrict_, 2, 0);
    grid->addWidget(maxNumRefs_, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    apply_ = buttons->addButton(Res(kApplyText), QDialogButtonBox::AcceptRole);
    apply_->setDefault(true);
    QVSetControlId(apply_, kIDOK);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    QVSetControlId(cancel, kIDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPreferencesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPreferencesDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(restrict_, &QCheckBox::toggled, this, [this](bool on) { maxNumRefs_->setEnabled(on); });
    setTabOrder(dMin_, showDMin_);
    setTabOrder(showDMin_, restrict_);
    setTabOrder(restrict_, maxNumRefs_);
}

CPreferencesDlg::~CPreferencesDlg() = default;

bool CPreferencesDlg::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    float dMin = 0.5f;
    unsigned maxNumRefs = 1000;
    bool restrict = false, showDMin = false;
    CDiffractWnd* frame = nullptr;
    if (CZeltaDoc* doc = MainDocument(frame)) {
        dMin = doc->plot.dMin;
        maxNumRefs = doc->plot.maxNumRefs;
        restrict = doc->plot.restrictNumRefs;
        showDMin = doc->plot.showDMin;
    } else if (const auto prefs = CPreferences::Get()) {
        dMin = prefs->DMin.Get();
        maxNumRefs = prefs->MaxNumRefs.Get();
        restrict = prefs->RestrictNumRefs.Get();
        showDMin = prefs->ShowDMin.Get();
    }
    // The value first, then the range, which moves a stored value that is
    // out of it to the nearer bound.
    dMin_->SetFormat(QStringLiteral("%g"));
    dMin_->SetValue(std::isfinite(dMin) ? dMin : kMinDMin, true);
    dMin_->SetRange(kMinDMin, kMaxDMin);
    maxNumRefs_->SetValue(int(std::min<unsigned>(maxNumRefs, unsigned(INT_MAX))), true);
    maxNumRefs_->SetRange(kMinNumRefs, INT_MAX);
    restrict_->setChecked(restrict);
    maxNumRefs_->setEnabled(restrict);
    showDMin_->setChecked(showDMin);
    CUtils::SetAppIcon(this);
    CUtils::FocusControl(this, dMin_);
    return false;
}

void CPreferencesDlg::accept() { OnOK(); }

bool CPreferencesDlg::LeavesReflexions(float dMin)
{
    CDiffractWnd* frame = nullptr;
    const CZeltaDoc* doc = MainDocument(frame);
    if (!doc) return true;
    const CCrystal& crystal = doc->crystal;
    if ((crystal.status & 0x00FF) != 0 || crystal.SiteCount() == 0) return true;
    DiffractionSettings settings = MakeDiffractionSettings(doc->plot);
    settings.dMin = dMin;
    // Where the wavelength's Bragg limit lies above d-min, the wavelength
    // decides, and no d-min brings a reflexion back.
    if (CalcResolutionLimit(settings) != dMin) return true;
    // The crystal shown is in step with its cell and group. Absent
    // reflexions draw nothing, so the lowest allowed one counts.
    const float lowest = LowestAllowedDStar(crystal);
    if (!(lowest > 0.0f) || lowest < 1.0f / dMin) return true;
    // Shown rounded down, so that every d-spacing below the figure works.
    const double largest = 1.0 / double(lowest);
    const double below = std::floor(largest * 1e4) / 1e4;
    CQVXDMinNoReflexions(2, 0, __LINE__, double(dMin), largest, below).Report();
    const float stored = doc->plot.dMin;
    dMin_->SetValue(std::isfinite(stored) ? std::clamp(stored, kMinDMin, kMaxDMin) : kMinDMin, true);
    dMin_->setFocus(Qt::OtherFocusReason);
    dMin_->selectAll();
    return false;
}

void CPreferencesDlg::OnOK()
{
    // What was typed is checked against the range first, as Enter would.
    for (CQVEditBase* field : {static_cast<CQVEditBase*>(dMin_), static_cast<CQVEditBase*>(maxNumRefs_)})
        if (field->IsModified() && !field->Validate(true)) return;
    const float dMin = dMin_->GetValue();
    // A limit that empties the crystal shown is neither stored nor applied.
    if (!LeavesReflexions(dMin)) return;
    const unsigned maxNumRefs = unsigned(std::max(maxNumRefs_->GetValue(), kMinNumRefs));
    const bool restrict = restrict_->isChecked();
    const bool showDMin = showDMin_->isChecked();
    bool saved = true;
    if (const auto prefs = CPreferences::Get()) {
        prefs->DMin.Set(dMin);
        prefs->MaxNumRefs.Set(maxNumRefs);
        prefs->RestrictNumRefs.Set(restrict);
        prefs->ShowDMin.Set(showDMin);
        saved = prefs->SaveOnPurpose(CPreferences::kGeneral) != CQVPreferences::SaveOutcome::kFailed;
    }
    CDiffractWnd* frame = nullptr;
    if (CZeltaDoc* doc = MainDocument(frame)) {
        doc->plot.dMin = dMin;
        doc->plot.maxNumRefs = maxNumRefs;
        doc->plot.restrictNumRefs = restrict;
        doc->plot.showDMin = showDMin;
        const CCrystal& crystal = doc->crystal;
        // A crystal that was read without error and has sites is computed
        // again, also when the last limits left it without reflexions.
        if ((crystal.status & 0x00FF) == 0 && crystal.SiteCount() > 0) {
            try {
                UpdateDiffraction(frame);
            } catch (CQVException& e) {
                e.Report();
            }
        }
        frame->UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, 0, 1);
    }
    // Not saved (the alert said why): the values are in use, and the dialog
    // stays with them, so that Apply saves them once the cause is mended.
    if (saved) done(QDialog::Accepted);
}
