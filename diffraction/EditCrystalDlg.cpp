/*
 * Builds the crystal editing dialog, fills it from the crystal in the frame's graphics pane, and
 * on OK writes the result back into that same crystal. OnInitDialog takes the crystal pointer and
 * loads the fields and the list; until OnOK runs, edits live only in those widgets. The six cell
 * values travel in the order a, b, c, alpha, beta, gamma, so an index below 3 is a length and the
 * others are angles. OnOK makes its refusals before its first write, then recomputes, refreshes
 * the frame and closes.
 */
#include "diffraction/EditCrystalDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "crystallography/Recompute.h"
#include "diffraction/AtomsList.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "crystallography/Matrix3.h"
#include "framework/DocWnd.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVEdit.h"
#include "toolkit/ToolkitImages.h"
#include "resources/menus/CommandIds.h"

namespace {

// Control ids by cell index. The numbers do not run in that order (alpha is 1701, b is 1703), so
// they cannot be computed from the index.
constexpr int kCellIds[6] = {CEditCrystal::kA,     CEditCrystal::kB,    CEditCrystal::kC,
                             CEditCrystal::kAlpha, CEditCrystal::kBeta, CEditCrystal::kGamma};
constexpr std::uint32_t kAngleHeadings[3] = {2352, 2353, 2354};
constexpr int kAngleHeadingIds[3] = {1710, 1711, 1712};
// These numbers serve both as string ids and as control ids, while the angle headings take their
// text from kAngleHeadings.
constexpr int kLengthHeadingIds[3] = {1707, 1708, 1709};

} // namespace

CEditCrystal::CEditCrystal(CDiffractWnd* frame) : CToolTipDialog(frame), frame_(frame)
{
    setWindowTitle(Res(kDialogId));
    setModal(true);
    setSizeGripEnabled(true);

    auto* cellGroup = new QGroupBox(Res(kDialogId + 1), this);
    auto* grid = new QGridLayout(cellGroup);
    for (int i = 0; i < 3; ++i) {
        auto* heading = new QLabel(Res(std::uint32_t(kLengthHeadingIds[i])), cellGroup);
        QVSetControlId(heading, kLengthHeadingIds[i]);
        angleHeadings_[i] = new QLabel(cellGroup);
        QVSetControlId(angleHeadings_[i], kAngleHeadingIds[i]);
        grid->addWidget(heading, 0, i);
        grid->addWidget(angleHeadings_[i], 2, i);
    }
    for (int i = 0; i < 6; ++i) {
        cell_[i] = new CQVEdit<float>(cellGroup);
        QVSetControlId(cell_[i], kCellIds[i]);
        cell_[i]->setAlignment(Qt::AlignRight);
        // Lengths go in row 1 and angles in row 3, each below its heading: index 4, beta, lands in
        // row 3, column 1.
        grid->addWidget(cell_[i], i < 3 ? 1 : 3, i % 3);
    }
    for (int i = 0; i < 3; ++i) grid->setColumnStretch(i, 1);

    auto* atomsLabel = new QLabel(Res(kDialogId + 2), this);
    list_ = new CAtomsList(this);
    QVSetControlId(list_, kAtomList);
    atomsLabel->setBuddy(list_);

    help_ = new CAlphaButton(this);
    help_->SetControlId(kHelpButton);
    QVSetControlId(help_, kHelpButton);
    help_->SetImages(LoadToolkitBitmap(kHelpButtonBitmap));
    help_->SetBackgroundStyle(CAlphaButton::Flat);
    connect(help_, &QAbstractButton::clicked, this, [this] { ShowHelp(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    QVSetControlId(ok_, kIDOK);
    QVSetControlId(buttons->button(QDialogButtonBox::Cancel), kIDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditCrystal::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditCrystal::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help_);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cellGroup);
    layout->addWidget(atomsLabel);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(list_, &CSubEditList::ItemStateChanged, this, [this] { UpdateOkButton(); });
    connect(list_, &CSubEditList::RangeStateChanged, this, [this] { UpdateOkButton(); });
    for (int i = 0; i + 1 < 6; ++i) setTabOrder(cell_[i], cell_[i + 1]);
    resize(560, 420);
}

CEditCrystal::~CEditCrystal() = default;

int CEditCrystal::GetHelpCommand(QVLParam) { return int(Cmd::kHelpEditCrystal); }

bool CEditCrystal::OnInitDialog()
{
    CGraphicsPane* pane = frame_ ? frame_->GetGraphicsPane() : nullptr;
    // Borrowed from the pane and edited in place at OK. It stays null without a frame or a pane,
    // and OnOK then returns at once.
    crystal_ = pane ? pane->GetCrystal() : nullptr;
    if (crystal_) list_->Load(*crystal_);

    CToolTipDialog::OnInitDialog();

    const float cell[6] = {crystal_ ? crystal_->a : 1.0f,     crystal_ ? crystal_->b : 1.0f,
                           crystal_ ? crystal_->c : 1.0f,     crystal_ ? crystal_->alpha : 90.0f,
                           crystal_ ? crystal_->beta : 90.0f, crystal_ ? crystal_->gamma : 90.0f};
    for (int i = 0; i < 6; ++i) {
        CQVEdit<float>* field = cell_[i];
        const bool length = i < 3;
        field->SetFormat(length ? QStringLiteral("%.5f") : QStringLiteral("%.3f"));
        // The value first, then the range, which moves it to the nearer bound.
        field->minimum = -FLT_MAX;
        field->maximum = FLT_MAX;
        // A value that is not finite enters as 0, which the range then raises to 0.0001 if it is a
        // length.
        field->SetValue(std::isfinite(cell[i]) ? cell[i] : 0.0f, true);
        // The angle range is wider than a cell allows: 200 typed over 90 passes the field and is
        // turned down by IsValidCell at OK.
        if (length) field->SetRange(0.0001f, 10000.0f);
        else field->SetRange(0.0f, 360.0f);
    }
    for (int i = 0; i < 3; ++i) angleHeadings_[i]->setText(Res(kAngleHeadings[i]));

    list_->Init(this, list_->ShowsDisplacements() ? CAtomsList::kDisplacementColumns : CAtomsList::kPlainColumns, 0);
    list_->SetExtendedStyle(list_->GetExtendedStyle() | CSubEditList::kExFullRowSelect);
    list_->setShowGrid(false);
    list_->SetRowHeight(list_->CalcRowHeight(0));
    list_->SetSortArrow(CAtomsList::kSite, true);
    list_->SetItemCount(int(list_->Rows().size()));

    // The dialog may grow, and shrink to its first width and three quarters of its height.
    setMinimumSize(width(), height() * 3 / 4);
    // Comes after the minimum size is set, so that the widened width does not become the smallest
    // one the user can drag to.
    WidenForColumns();
    UpdateOkButton();
    CUtils::SetAppIcon(this);
    CUtils::FocusControl(this, cell_[0]);
    return false;
}

// The list stretches with the dialog, so what its client area lacks is added to the dialog's
// width. With 700 needed, a list 540 wide and 18 taken by frame and scroll bar, 178 is missing and
// a dialog 560 wide becomes 738. The screen's available width caps the result, and the dialog is
// never made narrower here.
void CEditCrystal::WidenForColumns()
{
    const int needed = list_->ClientWidthForAllColumns();
    if (needed <= 0) return;
    // The client area beside the list's frame and its vertical scroll bar,
    // which a long list shows.
    if (layout()) layout()->activate();
    const int chrome = 2 * list_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    const int extra = needed - (list_->width() - chrome);
    if (extra <= 0) return;
    int w = width() + extra;
    if (const QScreen* s = screen()) w = std::min(w, s->availableGeometry().width());
    if (w > width()) resize(w, height());
}

// OnOK repeats this test, since it can also be reached without the button.
void CEditCrystal::UpdateOkButton() { ok_->setEnabled(list_->GetItemCount() > 0); }

void CEditCrystal::ShowHelp()
{
    if (QWidget* main = GetMainWnd()) CQVMsgMenuCmd(main, Cmd::kHelpEditCrystal).Post();
}

void CEditCrystal::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        ShowHelp();
        return;
    }
    CToolTipDialog::keyPressEvent(e);
}

// The comparisons are negated so that a NaN, which fails every one of them, is refused too. Three
// angles of 90 give v2 = 1. Three of 120 have cosines of -0.5, and 1 - 0.75 - 0.25 leaves 0, a
// flat cell. Angles of 30, 30 and 90 cannot meet in space at all and give -0.5. The last two are
// refused.
bool CEditCrystal::IsValidCell(const std::array<float, 6>& cell)
{
    for (int i = 0; i < 3; ++i)
        if (!(cell[i] > 0.0f) || !std::isfinite(cell[i])) return false;
    double cosines[3];
    for (int i = 0; i < 3; ++i) {
        const float angle = cell[3 + i];
        if (!(angle > 0.0f && angle < 180.0f)) return false;
        cosines[i] = std::cos(double(angle) * kPi / 180.0);
    }
    const double ca = cosines[0], cb = cosines[1], cg = cosines[2];
    // (V / abc)^2: zero when the three axes lie in one plane.
    const double v2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    // The margin also turns down cells that miss being flat only by rounding; it asks for V / abc
    // above 0.001.
    return v2 > 1e-6;
}

// Replaces QDialog's own accept, which would close at once. OnOK closes through done(), because
// calling accept() from there would recurse.
void CEditCrystal::accept() { OnOK(); }

void CEditCrystal::OnOK()
{
    if (!crystal_ || !frame_ || list_->GetItemCount() == 0) return;
    // What was typed is checked against the range first, as Enter would.
    for (CQVEdit<float>* field : cell_)
        if (field->IsModified() && !field->Validate(true)) return;
    std::array<float, 6> cell;
    for (int i = 0; i < 6; ++i) cell[i] = cell_[i]->GetValue();
    const float old[6] = {crystal_->a, crystal_->b, crystal_->c, crystal_->alpha, crystal_->beta, crystal_->gamma};
    bool cellChanged = false;
    // One value beyond the tolerance is enough, and all six are then passed to SetCell.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(cell[i] - old[i]) > kCellTolerance) cellChanged = true;
    // An unchanged cell is not checked, so the sites can still be edited when the stored cell
    // itself would fail the test.
    if (cellChanged && !IsValidCell(cell)) {
        CQVXCellInvalid(2, 0, __LINE__).Report();
        // Focus goes to alpha whichever value caused the refusal.
        CUtils::FocusControl(this, cell_[3]);
        return;
    }

    if (cellChanged) crystal_->SetCell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
    for (const CAtomsList::AtomRow& row : list_->Rows()) {
        // The row's site is an index into the crystal's sites, so a row that points outside them
        // is passed over.
        if (row.site < 0 || row.site >= crystal_->SiteCount()) continue;
        CCrystal::SiteRec& site = crystal_->sites[std::size_t(row.site)];
        site.included = row.use;
        for (int k = 0; k < 3; ++k) {
            CCrystal::SpeciesRec& slot = site.species[k];
            // Resetting the slot first clears a species that was removed: a row with one species
            // fills slot 0 and leaves slots 1 and 2 at their defaults.
            slot = CCrystal::SpeciesRec();
            if (std::size_t(k) < row.species.size()) {
                slot.type = row.species[std::size_t(k)].type;
                slot.occupancy = row.species[std::size_t(k)].occupancy;
            }
        }
    }

    // A CQVException from the recomputation is reported here and goes no further, so the refresh
    // and the close below still take place.
    try {
        const CPlotSettings* plot = frame_->GetPlotSettings();
        if (plot) {
            const DiffractionSettings settings = MakeDiffractionSettings(*plot);
            bool declined = false;
            ApplyCrystalEdit(crystal_, &settings, cellChanged, &declined);
            frame_->ShowListDeclined(declined);
        }
    } catch (CQVException& e) {
        e.Report();
    }
    frame_->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1);
    done(QDialog::Accepted);
}
