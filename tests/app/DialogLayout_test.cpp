// The application's own dialogs lay out their controls like those of the
// diffraction window (DialogLayoutCheck.h). A dialog class of app/ that is
// not in the list fails the test.
#include "DialogLayoutCheck.h"
#include "QtTestApp.h"

#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AboutDlg.h"
#include "app/FileAssociationDlg.h"
#include "files/FileTypes.h"

namespace {

using DialogMaker = std::function<QDialog*()>;

// Both tests walk this table. Each call of a maker returns a new dialog that the caller owns.
const std::vector<std::pair<const char*, DialogMaker>>& Dialogs()
{
    // Holds only makers, so no widget is constructed until a test calls one; widgets need the
    // QApplication first.
    static const std::vector<std::pair<const char*, DialogMaker>> dialogs = {
        {"About", [] { return new CQVAboutDlg; }},
        {"FileAssociations",
         [] {
             return new CFileAssociation({kFileTypeCrystal}, {kFileTypeCrystal, kFileTypeSession});
         }},
    };
    return dialogs;
}

TEST(AppDialogLayout, EveryDialogClassIsInTheList)
{
    std::set<std::string> listed;
    for (const auto& [name, make] : Dialogs()) {
        // The class name is taken from a live object, so the label in the table need not match it.
        std::unique_ptr<QDialog> dialog(make());
        listed.insert(ClassNameOf(*dialog));
    }
    const std::set<std::string> declared = DialogClassesIn({"app"});
    // Without a minimum, a scan that found no classes would let the loop below pass unchecked.
    EXPECT_GE(declared.size(), 2u);
    for (const std::string& name : declared)
        EXPECT_EQ(listed.count(name), 1u) << name << " has no layout check: add it to Dialogs()";
}

TEST(AppDialogLayout, ControlsAreShownWholeAndApart)
{
    for (const auto& [name, make] : Dialogs()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        dialog->activateWindow();
        // A failure here ends the test, leaving later dialogs unchecked; the unique_ptr still
        // deletes this one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        // Handles events still pending, such as posted layout requests, before the controls are
        // measured.
        QCoreApplication::processEvents();
        EXPECT_GE(ExpectControlsLaidOut(*dialog).size(), 3u);
        dialog->reject();
    }
}

} // namespace
