/*
 * Drives the toolkit's file dialog from inside its own modal loop and checks which names it
 * accepts, which alert code it raises and what it stores in the preferences. A test queues a
 * zero-delay timer, then starts the blocking dialog call; the timer types, chooses a filter and
 * accepts or rejects, after which the test inspects the result. The fixture's preferences and
 * alert list are the state shared between dialog and test, and the lookups and alert handler are
 * process-wide, so they are put back after each test. The remaining tests call the static helpers
 * for filter keys, name cleaning and export requests without showing a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "toolkit/QVFileDialog.h"

namespace {

// A filter list is a run of description and pattern texts separated by bars and closed by a double
// bar. Patterns within one entry are separated by semicolons, so the list below has two entries,
// the second matching both *.txt and *.lst.
const QString kTextFilter = QStringLiteral("Text File (*.txt)|*.txt||");
const QString kTwoFilter = QStringLiteral("Crystal (*.cif)|*.cif|Text File (*.txt;*.lst)|*.txt;*.lst||");

// Gives each test a fresh folder tree, its own preferences object and a record of the alert codes
// raised. The dialog is handed none of these; it reaches the preferences and the alert handler
// through process-wide state.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeTestFolder("filedialog");
        ASSERT_FALSE(root.empty());
        dir = QString::fromStdString(root) + QStringLiteral("/files");
        QDir().mkpath(dir);
        // Must come before the preferences are recreated below, so that they are made with the
        // settings folders already redirected under the test's root.
        UsePrivateSettingsFolders(root);
        SetQuietMode(false);
        // Records the code in place of a message that would wait for a user. The lambda holds the
        // fixture's pointer, so TearDown has to remove the handler before the fixture goes away.
        SetAlertHandler([this](int, const CQVException& e) {
            alerts.push_back(e.code);
            return 1;
        });
        prefs = CPreferences::Recreate(false);
        ASSERT_TRUE(prefs);
        // The dialogs start in this folder, which is why the tests can type bare names such as
        // "notes.txt" and expect a path under dir.
        prefs->LastVisitedFolder.Set(CQVPath(dir));
    }
    void TearDown() override
    {
        // The lookups are static and would otherwise carry over into the next test, where a type
        // or extension could resolve differently.
        CQVFileDialog::SetFileTypeLookup(nullptr);
        CQVFileDialog::SetTemplateLookup(nullptr);
        // The fixture's own reference is dropped before the shared instance is released, so that
        // nothing here keeps the old object alive into the next test.
        prefs.reset();
        CPreferences::Release();
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        QDir(QString::fromStdString(root)).removeRecursively();
    }
    // Leaves an empty file behind; it is closed when f goes out of scope. The tests need only its
    // existence, not its content.
    void Touch(const QString& name)
    {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Runs the dialog; once it shows, `before` may look at it, the name is
    // typed with the filter entry chosen (0: leave it), and OK pressed. A
    // refused name leaves the dialog open; it is then cancelled.
    int Run(CQVFileDialog& d, const QString& typed, int entry = 0, std::function<void(CQVFileDialog&)> before = {})
    {
        // Queued before DoModal, because that call blocks until the dialog closes; the timer then
        // fires in the dialog's own event loop. The dialog is also the timer's context object, so
        // the callback cannot run once the dialog is destroyed.
        QTimer::singleShot(0, &d, [&d, typed, entry, before] {
            if (before) before(d);
            // Entries count from 1 here, as in GetFilterIndex, while the list of name filters
            // counts from 0: entry 2 is at(1).
            if (entry > 0) d.selectNameFilter(d.nameFilters().at(entry - 1));
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            // Typed with the field focused, as a user types: the dialog then
            // leaves the text alone while it highlights matching files.
            d.activateWindow();
            QApplication::processEvents();
            edit->setFocus();
            edit->setText(typed);
            d.accept();
            // An accepted name has already hidden the dialog. Without this rejection a refused one
            // would keep DoModal from returning; with it, a refusal shows up as kIDCANCEL.
            if (d.isVisible()) d.reject();
        });
        return d.DoModal();
    }

    std::string root;
    QString dir;
    std::shared_ptr<CPreferences> prefs;
    std::vector<std::uint32_t> alerts;
};

} // namespace

TEST_F(FileDialogTest, TypedNamesAreCheckedAgainstTheFilter)
{
    Touch(QStringLiteral("notes.txt"));
    Touch(QStringLiteral("plain"));
    Touch(QStringLiteral("b.lst"));
    // One typed name and its outcome. The default extension comes last so that rows which need
    // none can leave it out.
    struct Case {
        const char* name;
        bool open;
        QString filter;
        QString typed;
        int entry;
        std::uint32_t alert; // 0: accepted
        QString chosen;      // file name of the path when accepted
        QString defaultExt = {};
    };
    const QString allFiles = QStringLiteral("Text File (*.txt)|*.txt|All Files|*.*||");
    // When opening, a bare name is tried with the chosen entry's patterns: "b" with entry 2
    // (*.txt;*.lst) finds no b.txt but does find b.lst. "notes" with entry 1 of the same list has
    // only *.cif to try, so it ends in alert 21102 although notes.txt exists. When saving, a
    // missing extension gives 21111 and one outside the list 21110.
    const Case cases[] = {
        {"save without extension", false, kTextFilter, QStringLiteral("result"), 0, 21111, {}},
        {"save with a default extension", false, kTextFilter, QStringLiteral("result"), 0, 0,
         QStringLiteral("result.txt"), QStringLiteral("txt")},
        {"save with a foreign extension", false, kTextFilter, QStringLiteral("result.xyz"), 0, 21110, {}},
        {"save with a listed extension in capitals", false, kTextFilter, QStringLiteral("result.TXT"), 0, 0,
         QStringLiteral("result.TXT")},
        {"save, description words are no extension", false, kTextFilter, QStringLiteral("result.file"), 0, 21110, {}},
        {"save with all files listed", false, allFiles, QStringLiteral("result.xyz"), 0, 0, QStringLiteral("result.xyz")},
        {"open completes the extension", true, kTextFilter, QStringLiteral("notes"), 1, 0, QStringLiteral("notes.txt")},
        {"open completes from the second pattern", true, kTwoFilter, QStringLiteral("b"), 2, 0, QStringLiteral("b.lst")},
        {"open, the other entry gives no completion", true, kTwoFilter, QStringLiteral("notes"), 1, 21102, {}},
        {"open a name that exists without extension", true, kTextFilter, QStringLiteral("plain"), 1, 0,
         QStringLiteral("plain")},
        {"open a missing name", true, kTextFilter, QStringLiteral("absent"), 1, 21102, {}},
        {"open a missing file with extension", true, kTextFilter, QStringLiteral("absent.txt"), 1, 21102, {}},
        {"open an existing file", true, kTextFilter, QStringLiteral("notes.txt"), 1, 0, QStringLiteral("notes.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        CQVFileDialog d(c.open, c.defaultExt, QString(), 0, c.filter);
        const int result = Run(d, c.typed, c.entry);
        if (c.alert) {
            EXPECT_EQ(result, CQVFileDialog::kIDCANCEL);
            // Comparing the whole list also proves that the refusal raised exactly one alert.
            EXPECT_EQ(alerts, std::vector<std::uint32_t>{c.alert});
        } else {
            EXPECT_EQ(result, CQVFileDialog::kIDOK);
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(d.GetPathName(), dir + u'/' + c.chosen);
        }
    }
}

TEST_F(FileDialogTest, SeveralFilesMustAllExist)
{
    Touch(QStringLiteral("a.txt"));
    Touch(QStringLiteral("b.txt"));
    for (const bool allThere : {true, false}) {
        alerts.clear();
        CQVFileDialog d(true, QString(), QString(), CQVFileDialog::kAllowMultiSelect, kTextFilter);
        // Several names are typed each in its own double quotes with a space between. In the
        // second round c.txt was never created, so one missing file refuses the whole selection,
        // with code 21108 rather than the 21102 of a single name.
        const int result = Run(d, allThere ? QStringLiteral("\"a.txt\" \"b.txt\"")
                                           : QStringLiteral("\"a.txt\" \"c.txt\""));
        if (allThere) {
            EXPECT_EQ(result, CQVFileDialog::kIDOK);
            EXPECT_EQ(d.GetPathNames().size(), 2);
            EXPECT_TRUE(alerts.empty());
        } else {
            EXPECT_EQ(result, CQVFileDialog::kIDCANCEL);
            EXPECT_EQ(alerts, std::vector<std::uint32_t>{21108});
        }
    }
}

TEST_F(FileDialogTest, FolderAndFilterAreRememberedAcrossARestart)
{
    const QString other = QString::fromStdString(root) + QStringLiteral("/other");
    QDir().mkpath(other);
    {
        CQVFileDialog d(false, QString(), QString(), 0, kTwoFilter);
        // Typing a full path into another folder is what changes the remembered folder; x.lst is
        // acceptable because entry 2 lists *.lst.
        ASSERT_EQ(Run(d, other + QStringLiteral("/x.lst"), 2), CQVFileDialog::kIDOK);
        EXPECT_EQ(d.GetFilterIndex(), 2);
    }
    EXPECT_EQ(prefs->LastVisitedFolder.Get().path, other);
    // Saving, dropping both references and recreating stands in for a restart. The save has to
    // come first, since the checks below read the new object, which can know the values only from
    // what was stored.
    prefs->SaveGroup(0x0010, true);
    prefs.reset();
    CPreferences::Release();
    prefs = CPreferences::Recreate(false);
    ASSERT_TRUE(prefs);
    const auto recs = prefs->LastFileType.Get();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].filterKey, CQVFileDialog::FilterKey(kTwoFilter));
    EXPECT_EQ(recs[0].filterIndex, 2);

    struct Case {
        const char* name;
        QString filter;
        int preset;
        QString expectedFilter;
    };
    // The last row has the same two entries in swapped order. Its key therefore differs from the
    // remembered one, and the stored index 2, which would select Crystal here, is not applied.
    // Presets 0 and -1 both leave the choice to the remembered entry, while 1 overrides it.
    const Case cases[] = {
        {"same list: remembered entry", kTwoFilter, 0, QStringLiteral("Text File (*.txt;*.lst)")},
        {"same list, -1: remembered entry", kTwoFilter, -1, QStringLiteral("Text File (*.txt;*.lst)")},
        {"caller's preset kept", kTwoFilter, 1, QStringLiteral("Crystal (*.cif)")},
        {"another list: its first entry", QStringLiteral("Text File (*.txt;*.lst)|*.txt;*.lst|Crystal (*.cif)|*.cif||"),
         0, QStringLiteral("Text File (*.txt;*.lst)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQVFileDialog d(true, QString(), QString(), 0, c.filter);
        d.SetFilterIndex(c.preset);
        QString seenDir, seenFilter;
        // The name does not exist, so Run cancels the dialog and the remembered values stay the
        // same for the next row. What matters is what the callback sees before anything is typed.
        Run(d, QStringLiteral("nothing-here"), 0, [&](CQVFileDialog& dialog) {
            seenDir = dialog.directory().absolutePath();
            seenFilter = dialog.selectedNameFilter();
        });
        EXPECT_EQ(seenDir, other);
        EXPECT_TRUE(seenFilter.startsWith(c.expectedFilter)) << seenFilter.toStdString();
    }
}

TEST_F(FileDialogTest, CancellingLeavesTheRememberedValuesAlone)
{
    // Remembers entry 1, so that the switch to at(1), which is entry 2, would be noticed if
    // cancelling stored it.
    prefs->LastFileType.Set({{CQVFileDialog::FilterKey(kTwoFilter), 1}});
    CQVFileDialog d(false, QString(), QString(), 0, kTwoFilter);
    QTimer::singleShot(0, &d, [&d] {
        d.selectNameFilter(d.nameFilters().at(1));
        d.setDirectory(QDir::tempPath());
        d.reject();
    });
    EXPECT_EQ(d.DoModal(), CQVFileDialog::kIDCANCEL);
    EXPECT_EQ(prefs->LastVisitedFolder.Get().path, dir);
    ASSERT_EQ(prefs->LastFileType.Get().size(), 1u);
    EXPECT_EQ(prefs->LastFileType.Get()[0].filterIndex, 1);
}

TEST_F(FileDialogTest, MissingRememberedFolderFallsBackToDocuments)
{
    prefs->LastVisitedFolder.Set(CQVPath(dir + QStringLiteral("/gone")));
    // Constructing the dialog is enough to replace a remembered folder that does not exist; it is
    // not run here.
    CQVFileDialog d(true, QString(), QString(), 0, kTextFilter);
    const QString folder = prefs->LastVisitedFolder.Get().path;
    EXPECT_NE(folder, dir + QStringLiteral("/gone"));
    // An empty path is accepted too, so the test does not depend on the machine having a documents
    // folder.
    EXPECT_TRUE(folder.isEmpty() || QFileInfo(folder).isDir());
}

TEST_F(FileDialogTest, FilterKeyIsDjb2OverTheTexts)
{
    // The hash starts at 5381 and for each byte multiplies by 33 and adds, wrapping at 32 bits.
    // The bars are left out: the description and pattern of kTextFilter are hashed as one run of
    // text.
    std::uint32_t h = 5381;
    for (const char c : std::string("Text File (*.txt)*.txt")) h = h * 33u + std::uint8_t(c);
    EXPECT_EQ(CQVFileDialog::FilterKey(kTextFilter), h);
    // A list without any text yields 0, not the starting value 5381.
    EXPECT_EQ(CQVFileDialog::FilterKey(QString()), 0u);
    EXPECT_EQ(CQVFileDialog::FilterKey(QStringLiteral("||")), 0u);
    // Texts after the list's end do not count.
    EXPECT_EQ(CQVFileDialog::FilterKey(kTextFilter + QStringLiteral("More|*.x|")), h);
}

TEST_F(FileDialogTest, TemplateFilterAndNameCleaning)
{
    QString out;
    EXPECT_TRUE(CQVFileDialog::GetTemplateFilter(QStringLiteral("Text File (*.txt)"), out));
    EXPECT_EQ(out, QStringLiteral("Text File (*.txt)|*.txt|"));
    EXPECT_FALSE(CQVFileDialog::GetTemplateFilter(QString(), out));
    // out still held the previous call's filter, so this shows that a failed call clears it.
    EXPECT_TRUE(out.isEmpty());

    // Characters are replaced one for one, so the length stays the same: the slash becomes &, the
    // colon - and the question mark !. The mapping is not reversible, as both slashes give & and
    // both ? and | give !.
    EXPECT_EQ(CQVFileDialog::CleanFileName(QStringLiteral("a/b:c?")), QStringLiteral("a&b-c!"));
    EXPECT_EQ(CQVFileDialog::CleanFileName(QStringLiteral("\\/:*?\"<>|ok")), QStringLiteral("&&-+!'[]!ok"));
}

TEST_F(FileDialogTest, ExportRequestsAreFilledFromTheFileType)
{
    // Type 16 gets its texts from this lookup alone; returning false for the others leaves them to
    // the dialog's own tables.
    CQVFileDialog::SetTemplateLookup([](int type, QString& filterName, QString& newName) {
        if (type != 16) return false;
        filterName = QStringLiteral("Session Files (*.zps)");
        newName = QStringLiteral("Session");
        return true;
    });
    struct Case {
        int type;
        QString title;
        bool addAll;
        QString filter, caption, name;
    };
    // The title is cleaned first and the image types then add a word: "My/Doc?" becomes "My&Doc!"
    // and, for type 54, "My&Doc! Image". An empty title gives "Untitled", with the same addition
    // for type 43.
    const Case cases[] = {
        {57,
         {},
         false,
         QStringLiteral("Text File (*.txt)|*.txt||"),
         QStringLiteral("Export to Text file:"),
         QStringLiteral("Untitled")},
        {54, QStringLiteral("My/Doc?"), true, QStringLiteral("PNG (*.png)|*.png|All Files|*.*||"),
         QStringLiteral("Export to Image file:"), QStringLiteral("My&Doc! Image")},
        {47, QStringLiteral("Page"), false, QStringLiteral("HTML File (*.html;*.htm)|*.html;*.htm||"),
         QStringLiteral("Export to Web page:"), QStringLiteral("Page")},
        {43,
         {},
         false,
         QStringLiteral("BMP (*.bmp;*.di;*.rle)|*.bmp;*.dib;*.rle||"),
         QStringLiteral("Export to Image file:"),
         QStringLiteral("Untitled Image")},
        {16,
         {},
         false,
         QStringLiteral("Session Files (*.zps)|*.zps||"),
         QStringLiteral("Export to Session:"),
         QStringLiteral("Untitled")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CQVFileDialog::ExportRequest r;
        r.documentTitle = c.title;
        r.addAllFiles = c.addAll;
        CQVFileDialog::FillExportRequest(r, c.type);
        EXPECT_EQ(r.filter, c.filter);
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_EQ(r.defaultName, c.name);
    }
    // A caller's own strings are kept, and no all-files entry is added to its filter.
    CQVFileDialog::ExportRequest own;
    own.filter = QStringLiteral("Mine|*.m|");
    own.caption = QStringLiteral("Keep");
    own.defaultName = QStringLiteral("x:y");
    own.addAllFiles = true;
    CQVFileDialog::FillExportRequest(own, 57);
    // The caller's list ended in a single bar; the second one, which closes the list, is added.
    EXPECT_EQ(own.filter, QStringLiteral("Mine|*.m||"));
    EXPECT_EQ(own.caption, QStringLiteral("Keep"));
    // A caller's default name is kept, yet still cleaned of characters such as the colon.
    EXPECT_EQ(own.defaultName, QStringLiteral("x-y"));
    // The image codecs' list: the all-files entry follows its last entry.
    CQVFileDialog::ExportRequest images;
    images.addAllFiles = true;
    CQVFileDialog::FillExportRequest(images, 49);
    EXPECT_TRUE(images.filter.endsWith(QStringLiteral("|All Files|*.*||"))) << images.filter.toStdString();
    // With the closing pair cut off, no double bar may remain: one in the middle would end the
    // list early and hide the entries after it.
    EXPECT_FALSE(images.filter.chopped(2).contains(QStringLiteral("||")));
}

// The name the export dialog proposes carries the selected type's extension,
// follows a change of "Files of type" made with the keyboard, and a name
// typed without an extension gets the type's.
TEST_F(FileDialogTest, TheExportNameFollowsTheSelectedType)
{
    const QString filter = QStringLiteral(
        "PNG (*.png)|*.png|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|TIFF (*.tif;*.tiff)|*.tif;*.tiff|");
    struct Case {
        int downs;     // presses of Down on "Files of type"
        QString typed; // empty: the proposed name is kept
        QString proposed, followed, saved;
    };
    // The first pattern of the selected type supplies the extension, so two presses of Down go
    // from png past jpg to tif. In "Fe2.5Si" the text after the dot counts as an extension, which
    // no entry lists, so nothing is appended and the name is refused.
    const Case cases[] = {
        {0, {}, "Quartz Image.png", "Quartz Image.png", "Quartz Image.png"},
        {1, {}, "Quartz Image.png", "Quartz Image.jpg", "Quartz Image.jpg"},
        {2, {}, "Quartz Image.png", "Quartz Image.tif", "Quartz Image.tif"},
        {1, "plain", "Quartz Image.png", "Quartz Image.jpg", "plain.jpg"},
        {0, "Fe2.5Si", "Quartz Image.png", "Quartz Image.png", ""}, // an unknown extension is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " " + std::to_string(c.downs));
        alerts.clear();
        prefs->LastFileType.Set({}); // the first type, not the last one used
        CQVFileDialog::ExportRequest request;
        request.documentTitle = QStringLiteral("Quartz");
        request.filter = filter;
        EXPECT_EQ(CQVFileDialog::ProposedExportName(request, 49), c.proposed);
        QString proposed, followed;
        // DoExportDialog creates its dialog itself, so the callback has to find it as the active
        // modal widget. Capturing by reference works because that call does not return until the
        // dialog has closed, while these locals still exist.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CQVFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(edit, nullptr);
            ASSERT_NE(types, nullptr);
            proposed = edit->text();
            // Each key press moves the type by one entry, and the proposed name is read again only
            // after the last one.
            for (int i = 0; i < c.downs; ++i) QTest::keyClick(types, Qt::Key_Down);
            followed = edit->text();
            if (!c.typed.isEmpty()) {
                edit->clear();
                QTest::keyClicks(edit, c.typed);
            }
            QTest::keyClick(edit, Qt::Key_Return);
            if (d->isVisible()) d->reject();
        });
        int type = 49;
        QString path;
        const bool saved = CQVFileDialog::DoExportDialog(nullptr, request, type, path);
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(followed, c.followed);
        // An empty saved name in the table marks a refusal, for which the export call returns
        // false after the dialog is rejected.
        EXPECT_EQ(saved, !c.saved.isEmpty());
        if (saved) {
            EXPECT_EQ(path, dir + u'/' + c.saved);
        } else {
            EXPECT_EQ(alerts, std::vector<std::uint32_t>{21110});
        }
    }
}

TEST_F(FileDialogTest, ExportDialogReturnsThePathAndItsType)
{
    // Maps an extension, dot included, to a type number; 0 stands for an extension it does not
    // know.
    CQVFileDialog::SetFileTypeLookup(
        [](const QString& ext) { return ext.compare(QStringLiteral(".png"), Qt::CaseInsensitive) == 0 ? 54 : 0; });
    QString title;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<CQVFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        title = d->windowTitle();
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("pic.png"));
        d->accept();
    });
    // Passed in as the type to export and overwritten with that of the chosen name: it goes in as
    // 49, which also supplies the caption for the empty request, and comes back as 54 because the
    // lookup knows ".png".
    int type = 49;
    QString path;
    CQVFileDialog::ExportRequest r;
    EXPECT_TRUE(CQVFileDialog::DoExportDialog(nullptr, r, type, path));
    EXPECT_EQ(title, QStringLiteral("Export to Image file:"));
    EXPECT_EQ(path, dir + QStringLiteral("/pic.png"));
    EXPECT_EQ(type, 54);
}
