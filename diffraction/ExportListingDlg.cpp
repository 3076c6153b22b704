/*
 * Offers three orders for the exported reflexion list as radio buttons and keeps the choice in the
 * plot settings. OnInitDialog checks the button that matches exportSortType, and OnOK turns the
 * checked button back into that value. Both look the settings up afresh through PlotDialogs and
 * cope with there being none.
 */
#include "diffraction/ExportListingDlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "diffraction/PlotDialogSupport.h"
#include "platform/ResString.h"
#include "framework-core/Utils.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"

using Sort = QVTypes::ReflexionSortType;

CExportListing::CExportListing(QWidget* parent) : CToolTipDialog(parent)
{
    setWindowTitle(Res(kDialogId));
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));
    dSpacing_ = new QRadioButton(Res(kDSpacing), this);
    QVSetControlId(dSpacing_, kDSpacing);
    intensity_ = new QRadioButton(Res(kIntensity), this);
    QVSetControlId(intensity_, kIntensity);
    indices_ = new QRadioButton(Res(kIndices), this);
    QVSetControlId(indices_, kIndices);
    // One group that may also have no button checked (an order the dialog does not offer).
    auto* group = new QButtonGroup(this);
    group->setExclusive(false);
    for (QRadioButton* r : {dSpacing_, intensity_, indices_}) {
        r->setAutoExclusive(false);
        group->addButton(r);
        // The group is not exclusive, so this handler keeps the choice single: a click on
        // intensity_ sets the three to false, true, false. Clicking the button already checked
        // would switch it off, and the handler checks it again. setChecked does not emit clicked,
        // so the handler does not call itself.
        connect(r, &QRadioButton::clicked, this, [this, r] {
            for (QRadioButton* other : {dSpacing_, intensity_, indices_}) other->setChecked(other == r);
        });
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QVSetControlId(buttons->button(QDialogButtonBox::Ok), kIDOK);
    QVSetControlId(buttons->button(QDialogButtonBox::Cancel), kIDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportListing::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CExportListing::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Res(kDialogId + 1), this));
    layout->addWidget(dSpacing_);
    layout->addWidget(intensity_);
    layout->addWidget(indices_);
    layout->addWidget(buttons);
}

CExportListing::~CExportListing() = default;

// Maps a control id to its button; any other id gives null.
QRadioButton* CExportListing::Radio(int controlId) const
{
    switch (controlId) {
    case kDSpacing: return dSpacing_;
    case kIntensity: return intensity_;
    case kIndices: return indices_;
    default: return nullptr;
    }
}

bool CExportListing::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    // Without settings the dialog opens on Indices. A stored order that matches none of the three
    // leaves them all unchecked.
    const Sort sort = plot ? plot->exportSortType : Sort::Indices;
    dSpacing_->setChecked(sort == Sort::DSpacing);
    intensity_->setChecked(sort == Sort::IntensityDescending);
    indices_->setChecked(sort == Sort::Indices);
    CUtils::SetAppIcon(this);
    dSpacing_->setFocus(Qt::OtherFocusReason);
    return false;
}

void CExportListing::OnOK()
{
    if (CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this)) {
        // With no button checked the last branch applies and Indices is stored.
        plot->exportSortType = dSpacing_->isChecked()    ? Sort::DSpacing
                               : intensity_->isChecked() ? Sort::IntensityDescending
                                                         : Sort::Indices;
    }
    done(QDialog::Accepted);
}
