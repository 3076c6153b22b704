/*
 * Edits a wavelength band and a polarisation flag held in the plot settings. OnInitDialog copies
 * the settings into the controls, bringing values outside the permitted range to its nearer bound.
 * CommitFields checks each field and then the pair, and WriteValues copies the controls back and
 * tells its caller whether the minimum changed.
 */
#include "diffraction/WavelengthLaueDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "diffraction/PlotDialogSupport.h"
#include "platform/ResString.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"

CWavelengthLaueDlg::CWavelengthLaueDlg(QWidget* parent) : CWavelengthDlg(5450, 0, parent)
{
    minimum_ = new CQVEdit<float>(this);
    QVSetControlId(minimum_, kMinimum);
    maximum_ = new CQVEdit<float>(this);
    QVSetControlId(maximum_, kMaximum);
    // The control id 2511 is also the string id of the check box's text, so the two cannot be
    // renumbered apart.
    polarised_ = new QCheckBox(Res(kPolarised), this);
    QVSetControlId(polarised_, kPolarised);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Res(dialogId_ + kMinimumText), this), 0, 0);
    grid->addWidget(minimum_, 0, 1);
    grid->addWidget(new QLabel(Res(dialogId_ + kUnitText), this), 0, 2);
    grid->addWidget(new QLabel(Res(dialogId_ + kMaximumText), this), 1, 0);
    grid->addWidget(maximum_, 1, 1);
    grid->addWidget(new QLabel(Res(dialogId_ + kUnitText), this), 1, 2);
    grid->addWidget(polarised_, 2, 0, 1, 3);
    Body()->addLayout(grid);
}

bool CWavelengthLaueDlg::OnInitDialog()
{
    CWavelengthDlg::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    for (CQVEdit<float>* f : {minimum_, maximum_}) {
        f->SetFormat(QStringLiteral("%.5f"));
        f->SetRange(kMinWavelength, kMaxWavelength);
    }
    if (plot) {
        // The range has to be set before this runs, because a refused SetValue is what selects the
        // bound: a value below kMinWavelength shows that minimum, and other refused values show
        // kMaxWavelength.
        auto show = [](CQVEdit<float>* f, float v) {
            if (!f->SetValue(v)) f->SetValue(v < kMinWavelength ? kMinWavelength : kMaxWavelength);
        };
        show(minimum_, plot->lambdaLaueMin);
        show(maximum_, plot->lambdaLaueMax);
        polarised_->setChecked(plot->lauePolarized);
    }
    PlotDialogs::FinishInit(this, minimum_);
    return false;
}

bool CWavelengthLaueDlg::CommitFields()
{
    if (!PlotDialogs::CommitEdits({minimum_, maximum_})) return false;
    // Compared only after both edits have committed, so that the values tested are the ones
    // WriteValues will store.
    if (minimum_->GetValue() > maximum_->GetValue()) {
        CQVXLaueWavelengthInvalid(2, 0, __LINE__).Report();
        PlotDialogs::FinishInit(this, minimum_);
        return false;
    }
    return true;
}

bool CWavelengthLaueDlg::WriteValues(CPlotSettings& plot)
{
    // The minimum sets the Bragg limit of the list in the Laue modes.
    const bool changed = plot.lambdaLaueMin != minimum_->GetValue();
    // The comparison above must come before this assignment, or it would find no change. A new
    // maximum or polarisation is stored too but does not affect the result.
    plot.lambdaLaueMin = minimum_->GetValue();
    plot.lambdaLaueMax = maximum_->GetValue();
    plot.lauePolarized = polarised_->isChecked();
    return changed;
}
