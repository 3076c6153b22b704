/*
 * Shows the frame's crystal as a table and exports that table as text. Fill rebuilds the list's
 * rows from the crystal and the check boxes, at start-up and again when a box is toggled. Saving
 * runs from OnOK through the choice of a path to SaveTo, which hands those same rows, in their
 * current order, to the listing file. The rows vector inside the list is thus the one state that
 * display and export share.
 */
#include "diffraction/DataListingDlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "diffraction/DataList.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/PlotDialogSupport.h"
#include "diffraction/ZeltaDoc.h"
#include "files/ListingBanner.h"
#include "files/TextListingFile.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework-core/WholeFile.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVFileDialog.h"
#include "toolkit/ToolkitImages.h"
#include "resources/menus/CommandIds.h"

namespace {

// The table as a text listing, written through the listings' file, which
// replaces an old file only once the new one is whole.
class CDataListingFile : public CZPTextListingFile {
public:
    // The rows are held by reference, so the vector must outlive this object and stay unchanged
    // while Write runs. SaveTo meets this by making the file as a local and writing at once.
    CDataListingFile(const std::vector<CDataList::Row>& rows, std::u16string title)
        : CZPTextListingFile(17), rows_(rows), title_(std::move(title))
    {}
    using CQVFile::Write;
    // The row formats come from the string table, so their placeholders must agree in number,
    // order and type with the arguments here: eleven values for status 2, six for the others. The
    // number is passed as a long for that reason.
    void Write() override
    {
        WriteListingBanner(this, title_);
        const std::u16string rule = LoadResString(2216);
        WriteString(rule);
        WriteString(LoadResString(2207));
        WriteString(rule);
        const std::u16string allowed = LoadResString(2212), absent = LoadResString(2213);
        for (const CDataList::Row& r : rows_) {
            const double d = 1.0 / double(r.dStar);
            if (r.status == 2)
                Printf(allowed, long(r.number), r.h, r.k, r.l, d, double(r.dStar), double(r.fRe), double(r.fIm),
                       double(r.fAbs), double(r.phase), double(r.iOverImax) * 100.0);
            else Printf(absent, long(r.number), r.h, r.k, r.l, d, double(r.dStar));
        }
        Flush();
    }

private:
    const std::vector<CDataList::Row>& rows_;
    std::u16string title_;
};

} // namespace

// One prompt shared by all dialogs of the class. It starts empty, and OnOK then falls back to the
// export dialog.
CDataListing::PathPrompt& CDataListing::SavePathPrompt()
{
    static PathPrompt prompt;
    return prompt;
}

CDataListing::CDataListing(QWidget* parent) : CToolTipDialog(parent)
{
    setWindowTitle(Res(kDialogId));
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));
    setSizeGripEnabled(true);

    lattice_ = new QCheckBox(Res(kLatticeType), this);
    QVSetControlId(lattice_, kLatticeType);
    spacegroup_ = new QCheckBox(Res(kSpacegroup), this);
    QVSetControlId(spacegroup_, kSpacegroup);
    other_ = new QCheckBox(Res(kOther), this);
    QVSetControlId(other_, kOther);
    list_ = new CDataList(this);
    QVSetControlId(list_, kList);
    list_->setMinimumSize(800, 300);

    help_ = new CAlphaButton(this);
    help_->SetControlId(kHelpButton);
    help_->SetImages(LoadToolkitBitmap(kHelpButtonBitmap));
    // OK's and Cancel's ids are every dialog's: their texts follow the title.
    save_ = new QPushButton(Res(kDialogId + 2), this);
    QVSetControlId(save_, kSave);
    save_->setDefault(true);
    cancel_ = new QPushButton(Res(kDialogId + 3), this);
    QVSetControlId(cancel_, kCancel);

    auto* checks = new QHBoxLayout;
    checks->addWidget(new QLabel(Res(kDialogId + 1), this));
    checks->addWidget(lattice_);
    checks->addWidget(spacegroup_);
    checks->addWidget(other_);
    checks->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help_);
    bottom->addStretch(1);
    bottom->addWidget(save_);
    bottom->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(checks);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    for (QCheckBox* c : {lattice_, spacegroup_, other_}) connect(c, &QCheckBox::toggled, this, [this] { Fill(); });
    // accept is overridden to call OnOK, so the click does not close the dialog by itself; done is
    // called once the file is written.
    connect(save_, &QPushButton::clicked, this, &CDataListing::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDataListing::reject);
    connect(help_, &QAbstractButton::clicked, this, [] { CQVMsgMenuCmd(nullptr, Cmd::kHelpDataListing).Post(); });
}

CDataListing::~CDataListing() = default;

QCheckBox* CDataListing::Check(int controlId) const
{
    switch (controlId) {
    case kLatticeType: return lattice_;
    case kSpacegroup: return spacegroup_;
    case kOther: return other_;
    default: return nullptr;
    }
}

bool CDataListing::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    if (auto prefs = CPreferences::Get()) {
        // Setting a box fires toggled, which runs Fill. Without the blockers the list could be
        // filled up to three times before Init below has set up its columns.
        const QSignalBlocker b1(lattice_), b2(spacegroup_), b3(other_);
        lattice_->setChecked(prefs->ShowLatticeAbsences.Get());
        spacegroup_->setChecked(prefs->ShowSpacegroupAbsences.Get());
        other_->setChecked(prefs->ShowOtherAbsences.Get());
    }
    list_->Init(this, CDataList::kColumnCount, 0);
    list_->SetExtendedStyle(list_->GetExtendedStyle() | CSubEditList::kExFullRowSelect);
    list_->setShowGrid(false);
    list_->SetRowHeight(list_->CalcRowHeight(0));
    list_->SetSortArrow(CDataList::kNumber, true);
    Fill();
    adjustSize();
    // Taken after adjustSize, so the fitted width and half the fitted height become the lower
    // limit: 840 by 420 gives 840 by 210.
    minTrack_ = QSize(width(), height() / 2);
    setMinimumSize(minTrack_);
    CUtils::SetAppIcon(this);
    save_->setFocus(Qt::OtherFocusReason);
    return false;
}

void CDataListing::Fill()
{
    // Read before the rows are cleared, so that toggling a box keeps the place in the table.
    const int top = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
    list_->rows.clear();
    CDiffractWnd* frame = PlotDialogs::FrameOf(this);
    const CCrystal* crystal = frame ? frame->GetCrystal() : nullptr;
    if (crystal) {
        int number = 0;
        // Iterated by reference because MakeRow stores the record's address; a copy would leave
        // source dangling after each turn.
        for (const CCrystal::ReflexionRec& r : crystal->reflexions) {
            // Reflexions with a status outside 2 to 5 are left out whatever the boxes say.
            const bool take = r.status == 2 || (r.status == 3 && lattice_->isChecked()) ||
                              (r.status == 4 && spacegroup_->isChecked()) || (r.status == 5 && other_->isChecked());
            // The number advances only for rows taken. Statuses 2, 3, 2 are numbered 1, 2 with the
            // lattice box off and 1, 2, 3 with it on.
            if (take) list_->rows.push_back(CDataList::MakeRow(r, ++number, crystal->maxIntensity));
        }
    }
    list_->SetItemCount(int(list_->rows.size()));
    // The scroll bar limits the value to its range, so a shorter list ends at its last position.
    if (list_->verticalScrollBar()) list_->verticalScrollBar()->setValue(top);
    list_->viewport()->update();
    const bool any = !list_->rows.empty();
    list_->setEnabled(any);
    save_->setEnabled(any);
    // The boxes stay usable with an empty table, since ticking one may be the way to get rows
    // again.
    for (QWidget* w : std::initializer_list<QWidget*>{lattice_, spacegroup_, other_, cancel_}) w->setEnabled(true);
}

QString CDataListing::ListingName() const
{
    const CDiffractWnd* frame = PlotDialogs::FrameOf(this);
    const CZeltaDoc* doc = frame ? frame->GetDocument() : nullptr;
    QString name = doc ? doc->GetTitle() : QString();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Cuts the last extension only: "quartz.v2.cry" gives "quartz.v2". A name whose only dot comes
    // first is kept whole.
    if (dot > 0) name.truncate(dot);
    return name;
}

bool CDataListing::SaveTo(const QString& path, const QString& name)
{
    const std::u16string title = CUtils::Format(LoadResString(2217), name.toStdU16String());
    CDataListingFile file(list_->rows, title);
    try {
        WriteWholeFile(file, path.toStdU16String(), 0, [&] {
            file.Write();
            return true;
        });
    } catch (CQVException& e) {
        // The error is reported here and turned into false, which makes OnOK leave the dialog open
        // for another try.
        e.Report();
        return false;
    }
    return true;
}

// An empty table, a cancelled prompt and a failed save each return without calling done, so the
// dialog stays open with its rows.
void CDataListing::OnOK()
{
    if (list_->rows.empty()) return;
    const QString name = ListingName();
    QString path;
    if (SavePathPrompt()) {
        path = SavePathPrompt()(this, name + Res(2201));
    } else {
        CQVFileDialog::ExportRequest request;
        request.caption = Res(2215);
        request.documentTitle = name;
        request.nameSuffix = Res(2201);
        int type = kFileType;
        // Cancelling clears the path, so both ways of asking share the one test for an empty path
        // below.
        if (!CQVFileDialog::DoExportDialog(this, request, type, path)) path.clear();
    }
    if (path.isEmpty()) return;
    if (SaveTo(path, name)) done(QDialog::Accepted);
}

void CDataListing::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        CQVMsgMenuCmd(nullptr, Cmd::kHelpDataListing).Post();
        event->accept();
        return;
    }
    CToolTipDialog::keyPressEvent(event);
}
