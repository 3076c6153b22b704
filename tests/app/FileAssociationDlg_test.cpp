// The File Associations dialog: its rows, the three choose buttons, the
// result in the list's order, sorting, Cancel keeping the given kinds, and a
// registration that fails being shown with its reason.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>

#include "AlertRecorder.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "app/AppExceptions.h"
#include "app/FileAssociationDlg.h"
#include "framework-core/Report.h"

namespace {

using Kinds = std::vector<std::int32_t>;

Kinds Checked(const CFileAssociation& dlg)
{
    Kinds out;
    for (int i = 0; i < dlg.TypeList()->topLevelItemCount(); ++i)
        if (dlg.TypeList()->topLevelItem(i)->checkState(0) == Qt::Checked)
            out.push_back(dlg.TypeList()->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return out;
}

TEST(FileAssociationDlg, RowsAndInitialChecks)
{
    CFileAssociation dlg({4}, {1, 16});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("File Associations"));
    QTreeWidget* list = dlg.TypeList();
    ASSERT_EQ(list->topLevelItemCount(), 3); // the registered kinds only
    EXPECT_EQ(list->topLevelItem(0)->text(CFileAssociation::kColShortName), QStringLiteral("crystal"));
    EXPECT_EQ(list->topLevelItem(0)->text(CFileAssociation::kColTypeName), QStringLiteral("Quorvandelix Crystal File"));
    EXPECT_EQ(list->topLevelItem(0)->text(CFileAssociation::kColExtensions), QStringLiteral(".qvdf; .crystal"));
    EXPECT_EQ(Checked(dlg), Kinds{4});
    // Without initial kinds the current defaults are checked.
    CFileAssociation current({}, {1, 16});
    EXPECT_EQ(Checked(current), (Kinds{1, 16}));
}

TEST(FileAssociationDlg, ChooseButtonsAndResultOrder)
{
    CFileAssociation dlg({}, {});
    const struct {
        int id;
        Kinds expected;
    } cases[] = {{CFileAssociation::kIdChooseAll, {1, 4, 16}},
                 {CFileAssociation::kIdChooseNone, {}},
                 {CFileAssociation::kIdChooseNative, {16}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* button = dlg.findChild<QPushButton*>(QStringLiteral("choose%1").arg(c.id));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Checked(dlg), c.expected);
    }
    // Sorted by type name, descending, case-sensitive ("5" before "C"): the
    // result follows the list.
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("choose%1").arg(CFileAssociation::kIdChooseAll)),
                      Qt::LeftButton);
    dlg.TypeList()->header()->setSortIndicator(CFileAssociation::kColTypeName, Qt::DescendingOrder);
    dlg.accept();
    EXPECT_EQ(dlg.Result(), (Kinds{16, 1, 4}));
}

// Taller or shorter, the list takes the change and the buttons keep their
// distance to the bottom; the width stays; the list keeps room for five rows.
TEST(FileAssociationDlg, ResizesInHeightOnly)
{
    CFileAssociation dlg({}, {});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* list = dlg.TypeList();
    auto* none = dlg.findChild<QPushButton*>(QStringLiteral("choose%1").arg(CFileAssociation::kIdChooseNone));
    ASSERT_TRUE(none);
    const QSize start = dlg.size();
    const int listHeight = list->height();
    const int gap = dlg.height() - none->geometry().bottom();

    dlg.resize(start.width() + 200, start.height() + 150);
    QTest::qWait(20);
    EXPECT_EQ(dlg.width(), start.width());
    EXPECT_EQ(dlg.height(), start.height() + 150);
    EXPECT_EQ(list->height(), listHeight + 150);
    EXPECT_EQ(dlg.height() - none->geometry().bottom(), gap);

    dlg.resize(start.width() - 100, 50);
    QTest::qWait(20);
    EXPECT_EQ(dlg.width(), start.width());
    const int rows = list->viewport()->height() / list->sizeHintForRow(0);
    EXPECT_GE(rows, CFileAssociation::kMinRows);
    EXPECT_EQ(dlg.height() - none->geometry().bottom(), gap);
}

TEST(FileAssociationDlg, CancelKeepsTheKinds)
{
    Kinds kinds{4};
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CFileAssociation*>(w)) d->reject();
    });
    EXPECT_FALSE(DoFileAssociationDialog(kinds, {1}, false));
    EXPECT_EQ(kinds, Kinds{4});
}

// The frame's File Associations command registers the choice at once; when
// that fails, the user is told why.
TEST(FileAssociationDlg, AFailedRegistrationIsShownWithItsReason)
{
    const std::string folder = MakeTestFolder("fileassoc");
    ASSERT_FALSE(folder.empty());
    const QString root = QString::fromStdString(folder);
    {
        QFile blocked(root + QStringLiteral("/blocked"));
        ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    }
    ::setenv("XDG_DATA_HOME", (folder + "/blocked/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    std::vector<AlertRecorder::Alert> seen;
    {
        AlertRecorder alerts;
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CFileAssociation*>(w)) d->accept();
        });
        Kinds kinds;
        EXPECT_TRUE(DoFileAssociationDialog(kinds, {16}, true));
        seen = alerts.alerts;
    }
    std::filesystem::remove_all(folder);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, CQVXRegistrationFailed::kCode);
    const QString advice = QString::fromStdU16String(seen[0].advice);
    EXPECT_NE(advice.indexOf(root + QStringLiteral("/blocked/data/applications")), -1) << advice.toStdString();
    EXPECT_NE(advice.indexOf(QStringLiteral("Not a directory")), -1) << advice.toStdString();
}

} // namespace
