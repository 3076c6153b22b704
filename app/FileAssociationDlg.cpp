/*
 * Lets the user pick the file types the program opens by default, and carries out the registration
 * runs of the command line. The dialog builds one row for each type of CFileRegistration::Types,
 * stores the kind and the main flag in the row, and turns the checked rows into its result when
 * accepted. DoFileAssociationDialog runs it and can register the choice for the user.
 * RunFileRegistration picks the folders and the claim list, with the dialog as one source, then
 * registers or unregisters.
 */
#include "app/FileAssociationDlg.h"

#include "app/AppExceptions.h"
#include "app/CommandLineInfo.h"
#include "app/DocTemplates.h"
#include "app/FileRegistration.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both values are stored in column 0 of the row itself, so they stay with it when sorting moves
// it. CheckRows and accept read them back.
constexpr int kKindRole = Qt::UserRole;
constexpr int kMainRole = Qt::UserRole + 1;

// Sorts the check column by state, the others by text with case.
class TypeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        // Qt::Unchecked is less than Qt::Checked, so ascending order puts the unchecked rows
        // first.
        if (col == CFileAssociation::kColChecked) return checkState(0) < other.checkState(0);
        return text(col).compare(other.text(col), Qt::CaseSensitive) < 0;
    }
};

} // namespace

CFileAssociation::CFileAssociation(const std::vector<std::int32_t>& initial, const std::vector<std::int32_t>& current,
                                   QWidget* parent)
    : CToolTipDialog(parent)
{
    setWindowTitle(Res(33360));
    setWindowIcon(QIcon(QStringLiteral(":/logo/zephyrolancia.svg")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Res(33361), this));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("typeList"));
    QVSetControlId(list_, kIdTypeList);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QString(), Res(33362), Res(33363), Res(33364)});
    // A list asked for by the caller replaces the current defaults as a whole; the two are not
    // merged.
    const std::vector<std::int32_t>& checked = initial.empty() ? current : initial;
    for (const CFileRegistration::Type& t : CFileRegistration::Types()) {
        // A temporary template serves just to read the type's texts from its string resource, so
        // the dialog does not depend on CreateDocTemplates having run.
        const CQVDocTemplate tmpl(t.resourceId);
        QString typeName;
        const QString shortName = tmpl.TypeName();
        if (!tmpl.GetDocString(typeName, CQVDocTemplate::kRegFileTypeName)) typeName = shortName;
        QStringList exts;
        for (const QString& e : tmpl.Extensions()) exts << QLatin1Char('.') + e;
        auto* item = new TypeItem(list_);
        item->setData(0, kKindRole, t.kind);
        item->setData(0, kMainRole, t.main);
        item->setCheckState(0, std::find(checked.begin(), checked.end(), t.kind) != checked.end() ? Qt::Checked
                                                                                                  : Qt::Unchecked);
        item->setText(kColShortName, shortName);
        item->setText(kColTypeName, typeName);
        item->setText(kColExtensions, exts.join(QStringLiteral("; ")));
    }
    // Rows stay in the templates' order until a header is clicked.
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    // Section -1 shows no sort arrow. The signal is connected further down, after this call, so
    // setting the indicator here does not sort the rows.
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Every column as wide as its texts; the dialog as wide as the columns.
    int columns = 0;
    for (int c = 0; c < list_->columnCount(); ++c) {
        list_->resizeColumnToContents(c);
        columns += list_->columnWidth(c);
    }
    // Room for the frame on both sides and for a vertical scroll bar, so that the bar does not
    // cover the last column when it appears.
    list_->setMinimumWidth(columns + 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    connect(list_->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { list_->sortItems(column, order); });
    layout->addWidget(list_, 1);

    auto* choose = new QHBoxLayout;
    // Makes one button of the row: the id gives both the object name, such as "choose1101", and
    // the control id, and a click runs the given method. The captures by reference are good only
    // inside this constructor, where all the calls are made.
    auto add = [&](int id, unsigned text, void (CFileAssociation::*slot)()) {
        auto* b = new QPushButton(Res(text), this);
        b->setObjectName(QStringLiteral("choose%1").arg(id));
        QVSetControlId(b, id);
        connect(b, &QPushButton::clicked, this, slot);
        choose->addWidget(b);
    };
    add(kIdChooseAll, 33365, &CFileAssociation::ChooseAll);
    add(kIdChooseNative, 33366, &CFileAssociation::ChooseNative);
    add(kIdChooseNone, 33367, &CFileAssociation::ChooseNone);
    choose->addStretch(1);
    layout->addLayout(choose);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFileAssociation::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFileAssociation::reject);
    QVSetControlId(buttons->button(QDialogButtonBox::Ok), kIDOK);
    QVSetControlId(buttons->button(QDialogButtonBox::Cancel), kIDCANCEL);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setFocus();

    // Resizable in height only: the list takes what the dialog gains, the
    // buttons stay at the bottom, and the list never shrinks below five rows.
    list_->ensurePolished();
    // The height of a real row once the style is applied; an empty list has none to measure, so
    // the font's height stands in.
    const int row = list_->topLevelItemCount() > 0 ? list_->sizeHintForRow(0) : list_->fontMetrics().height();
    list_->setMinimumHeight(list_->header()->sizeHint().height() + kMinRows * row + 2 * list_->frameWidth());
    adjustSize();
    // Comes after adjustSize, since it freezes the width that the layout has just worked out.
    setFixedWidth(width());
}

void CFileAssociation::CheckRows(int which)
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Sets every row either way, so earlier choices do not survive a button press. With 2 only
        // rows with the main flag are checked, which in the present type table is the session type
        // alone.
        const bool on = which == 1 || (which == 2 && item->data(0, kMainRole).toBool());
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

void CFileAssociation::ChooseAll() { CheckRows(1); }
void CFileAssociation::ChooseNative() { CheckRows(2); }
void CFileAssociation::ChooseNone() { CheckRows(0); }

void CFileAssociation::accept()
{
    // Collected before the base class closes the dialog, so the result is complete when exec
    // returns. It stays empty if the dialog is cancelled, and an accepted dialog may also give an
    // empty list.
    result_.clear();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) result_.push_back(item->data(0, kKindRole).toInt());
    }
    CToolTipDialog::accept();
}

bool DoFileAssociationDialog(std::vector<std::int32_t>& kinds, const std::vector<std::int32_t>& initial, bool apply,
                             QWidget* parent)
{
    // Works on the user's own folders, both for the rows that start checked and for the
    // registration with `apply`.
    CFileRegistration reg(true);
    CFileAssociation dlg(initial, reg.DefaultKinds(), parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    kinds = dlg.Result();
    if (apply) {
        QString error;
        // A failed registration is reported to the user here, and the function still returns true:
        // the return value tells that the dialog was confirmed, not that the types were
        // registered.
        if (!reg.Register(kinds, &error)) CQVXRegistrationFailed(2, 0, __LINE__, error.toStdU16String()).Report();
    }
    return true;
}

bool RunFileRegistration(const CZeltaCommandLineInfo& info, QWidget* parent, QString* error)
{
    // Per user with the "HKCU" switch; else the system's folders.
    const QString dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    // The first folder of the list is taken: "/opt/share:/usr/share" gives "/opt/share". The
    // constructor ignores both system folders when perUser is set.
    const QString systemData = dataDirs.isEmpty() ? QStringLiteral("/usr/local/share")
                                                  : dataDirs.section(QLatin1Char(':'), 0, 0);
    const QString configDirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    const QString systemConfig = configDirs.isEmpty() ? QStringLiteral("/etc/xdg")
                                                      : configDirs.section(QLatin1Char(':'), 0, 0);
    CFileRegistration reg(info.perUser, systemData, systemConfig);
    // Decided before the claim is built, since removal covers all types and needs neither the
    // dialog nor a list.
    if (info.shellCommand == CQVCommandLineInfo::kAppUnregister) return reg.Unregister(error);
    std::vector<std::int32_t> claim;
    if (info.askForTypes) {
        // The dialog runs without `apply` because the Register call below does the work, perhaps
        // in the system's folders. Cancelling does not stop the run: the types that are already
        // ours in those folders are claimed again, and the program's files are still written.
        if (!DoFileAssociationDialog(claim, info.kinds, false, parent)) claim = reg.DefaultKinds();
    } else if (!info.defaultTypes) {
        claim = info.kinds;
    } else {
        claim = reg.DefaultKinds();
    }
    return reg.Register(claim, error);
}
