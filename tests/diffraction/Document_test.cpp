/*
 * Opens, saves and reopens documents through CZeltaDoc and checks what is left in the document,
 * the window title and the files on disk. The tests share the fixture's frame and doc:
 * OpenDocumentOrPicture loads into that same document, so a second crystal or session replaces the
 * first, while a picture joins it. A test that needs the modified flag opens a sample first,
 * because the flag does not take before a data set was read. The fixture answers the questions to
 * the user: saveAsAnswer supplies the file name, and saveAsAsked and saveChangesAsked count the
 * questions.
 */
#include "DiffractionFixture.h"

#include "files/FileTypes.h"
#include "toolkit/ControlId.h"
#include "tools/StereogramPane.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QFileInfo>

#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

namespace {

// An unreadable file gives the same empty array as an empty one, so callers check the size before
// they rely on the bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(DiffractionTest, EachSampleOpensIntoTheWindowUnmodifiedAndWithoutAPath)
{
    const char* samples[] = {"Quartz.qvdf", "CaTschermak.qvdf", "Corundum.qvdf", "Kyanite.qvdf",
                             "NaCl.qvd5",   "Rutile.qvdf",      "Silicon.qvdf"};
    for (const char* name : samples) {
        SCOPED_TRACE(name);
        // The result is compared with doc itself: the samples are loaded one after another into
        // the one document, so each pass after the first also replaces a crystal already shown.
        ASSERT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, Sample(name)), doc);
        EXPECT_TRUE(doc->datasetRead);
        EXPECT_TRUE(doc->imported);
        EXPECT_TRUE(frame->HasCrystalData());
        EXPECT_FALSE(frame->IsEmptyWindow());
        EXPECT_FALSE(doc->IsModified());
        // A crystal file leaves no path, so a save asks for a name.
        EXPECT_TRUE(doc->GetPathName().isEmpty());
        // completeBaseName drops only the last extension, so "Quartz.qvdf" gives the title
        // "Quartz".
        EXPECT_EQ(doc->GetTitle(), QFileInfo(QString::fromLatin1(name)).completeBaseName());
        EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(": ") + doc->GetTitle()))
            << frame->windowTitle().toStdString();
    }
}

TEST_F(DiffractionTest, ModifiedFlagIsIgnoredUntilADataSetWasRead)
{
    doc->SetModifiedFlag(true);
    EXPECT_FALSE(doc->IsModified());
    // With the flag not taken, SaveModified lets the caller go on at once and puts no question.
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(saveChangesAsked, 0);

    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    EXPECT_FALSE(doc->IsModified());
    doc->SetModifiedFlag(true);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(saveChangesAsked, 1);
}

TEST_F(DiffractionTest, SaveOfAnImportedCrystalAsksForANameThenKeepsThePath)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    doc->SetModifiedFlag(true);
    saveAsAnswer = InFolder(QStringLiteral("quartz-session")); // no extension: the session's is added
    ASSERT_TRUE(doc->OnFileSave());
    EXPECT_EQ(saveAsAsked, 1);
    std::u16string ext;
    ASSERT_TRUE(GetDefaultExtension(kFileTypeSession, ext));
    // The expected name takes its extension from the file type table, so the test holds whatever
    // extension a session has.
    const QString saved = saveAsAnswer + QString::fromStdU16String(ext);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->imported);
    // canonicalFilePath resolves links on the way to the test's folder and returns an empty string
    // for a missing file, so this comparison relies on the file existing.
    EXPECT_EQ(doc->GetPathName(), QFileInfo(saved).canonicalFilePath());

    // The second save goes to the same file without asking.
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->OnFileSave());
    // The count still stands at 1 from the first save, which shows that no second question was
    // put.
    EXPECT_EQ(saveAsAsked, 1);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DiffractionTest, AnOpenedSessionKeepsItsPathAndIsUnmodified)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Corundum.qvdf")), nullptr);
    const int reflexions = doc->crystal.ReflexionCount();
    // These three flags are set to known values before the save and to their opposites before the
    // reopening, so only values read from the session can satisfy the checks at the end.
    frame->GetStereoPane()->plotVectors = true;
    frame->GetStereoPane()->plotTraces = false;
    frame->GetStereoPane()->showStereonet = false;
    const QString path = InFolder(QStringLiteral("corundum.zps"));
    ASSERT_TRUE(doc->DoSave(path, true));

    // Read it back into a window that shows another crystal.
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    frame->GetStereoPane()->plotVectors = false;
    frame->GetStereoPane()->plotTraces = true;
    frame->GetStereoPane()->showStereonet = true;
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, path), nullptr);
    EXPECT_FALSE(doc->imported);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(doc->crystal.ReflexionCount(), reflexions);
    EXPECT_TRUE(frame->GetStereoPane()->plotVectors);
    EXPECT_FALSE(frame->GetStereoPane()->plotTraces);
    EXPECT_FALSE(frame->GetStereoPane()->showStereonet); // the pane's own flags travel with the session
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(saveChangesAsked, 0); // closing asks nothing
}

TEST_F(DiffractionTest, SaveOverAReadOnlyFileGoesToSaveAs)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    const QString path = InFolder(QStringLiteral("ro.zps"));
    ASSERT_TRUE(doc->DoSave(path, true));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    if (::geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
    doc->SetModifiedFlag(true);
    // An empty name is the fixture's way to cancel. The save then reports failure and the document
    // has to stay modified.
    saveAsAnswer.clear(); // cancelled
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_EQ(saveAsAsked, 1);
    EXPECT_TRUE(doc->IsModified());
}

// A save that cannot be written keeps the document's changes and the old file.
TEST_F(DiffractionTest, AFailedSaveKeepsTheFlagAndTheOldFile)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    // The file gets a subfolder of its own, so that write permission can be taken from it alone
    // and the count of its entries at the end covers nothing else.
    const QString sub = InFolder(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/kept.zps");
    ASSERT_TRUE(doc->DoSave(path, true));
    const QByteArray before = ReadAll(path);
    // Without this check an empty array here would equal the empty array that ReadAll gives for a
    // lost file, and the comparison after the failed save would pass.
    ASSERT_FALSE(before.isEmpty());
    doc->SetModifiedFlag(true);

    rlimit old{};
    bool limited = false;
    if (::geteuid() == 0) {
        // Root writes into read-only folders: a file-size limit makes the write fail instead.
        std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit is lowered, so it can be raised again afterwards. With SIGXFSZ
        // ignored, a write past byte 64 returns an error, where the signal's default action would
        // end the test program.
        small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        limited = true;
    } else {
        // Without write permission on the folder no file can be created, renamed or removed in it.
        // Read and execute permission stay, so kept.zps can still be reached and the folder
        // listed.
        ASSERT_TRUE(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // The result is only stored here and checked after the limit or the permissions are put back,
    // so that the checks and the clean-up run under normal conditions.
    const bool saved = doc->OnFileSave();
    if (limited) setrlimit(RLIMIT_FSIZE, &old);
    else QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are listed too, so a temporary file whose name begins with a dot would also
    // raise the count above 1.
    EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(DiffractionTest, ADamagedOrForeignFileLeavesTheShownDocumentAsItWas)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    const int reflexions = doc->crystal.ReflexionCount();
    const QString title = frame->windowTitle();

    const QByteArray whole = ReadAll(Sample("Rutile.qvdf"));
    // More than 200 bytes makes the two cuts differ: half of the file is then at least 100 bytes,
    // well beyond the 40 bytes of the header-only case.
    ASSERT_GT(whole.size(), 200);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The first two cases begin like a real crystal file and break off, the third never looks like
    // one, and the last has no bytes to read. The extension is the same in all four, so the
    // content alone must lead to the refusal.
    const Case cases[] = {
        {"cut.qvdf", whole.left(whole.size() / 2)},
        {"header-only.qvdf", whole.left(40)},
        {"words.qvdf", QByteArray("this is not a crystal file\n")},
        {"empty.qvdf", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = InFolder(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing writes out the buffered bytes. Without it the file could still be incomplete on
        // disk when it is opened below.
        f.close();
        EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, path), nullptr);
        EXPECT_EQ(doc->crystal.ReflexionCount(), reflexions);
        EXPECT_EQ(frame->windowTitle(), title);
        EXPECT_TRUE(frame->HasCrystalData());
        EXPECT_FALSE(doc->IsModified());
    }
    // A file that does not exist, and a folder.
    EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, InFolder(QStringLiteral("missing.qvdf"))), nullptr);
    EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, QString::fromStdString(folder)), nullptr);
    EXPECT_EQ(doc->crystal.ReflexionCount(), reflexions);
    EXPECT_EQ(frame->windowTitle(), title);
}

TEST_F(DiffractionTest, APictureJoinsTheCrystalAndMarksTheDocumentModified)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    const int reflexions = doc->crystal.ReflexionCount();
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = InFolder(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(path));
    // Opening a crystal clears the modified flag, but a picture is added to the crystal already
    // there: the same document comes back, its reflexions stay and the flag is set.
    EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, path), doc);
    EXPECT_EQ(doc->crystal.ReflexionCount(), reflexions);
    EXPECT_TRUE(frame->HasBackgroundPicture());
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DiffractionTest, ANewDocumentIsEmptyAndUnmodified)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    // An empty path asks for a new document. It takes the place of the crystal in the same window,
    // and the document object stays the same.
    EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, QString()), doc);
    EXPECT_FALSE(frame->HasCrystalData());
    EXPECT_TRUE(frame->IsEmptyWindow());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), QStringLiteral("Untitled"));
}

} // namespace

// Poles are saved with the session: a pole shown or edited in the stereogram
// is a change the close asks about; an edit that changes nothing is not.
TEST_F(DiffractionTest, AStereogramPoleEditMarksTheDocumentChanged)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Silicon.qvdf")), nullptr);
    // The window is shown and its events are processed first, because the clicks below need
    // visible controls that have their final places.
    frame->resize(1200, 700);
    frame->show();
    QCoreApplication::processEvents();
    CStereogramPane* pane = frame->GetStereoPane();
    ASSERT_TRUE(frame->IsStereogramShown());
    // Selecting the old text first makes the typed keys replace it. A failed assertion in this
    // helper leaves only the helper, not the test.
    auto type = [&](int id, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(QVFindControl(pane, id));
        ASSERT_NE(edit, nullptr) << id;
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    auto click = [&](int id) {
        auto* button = qobject_cast<QAbstractButton*>(QVFindControl(pane, id));
        ASSERT_NE(button, nullptr) << id;
        // A disabled button would swallow the click without a sign, and the checks after it would
        // fail for a reason hard to see.
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const std::size_t poles = doc->plot.poles.size();
    type(CStereogramPane::kIdH, "1");
    type(CStereogramPane::kIdK, "1");
    type(CStereogramPane::kIdL, "1");
    // Hiding a pole that is not in the list changes nothing.
    doc->SetModifiedFlag(false);
    // The flag was cleared after the indices were typed, so only this click could set it.
    click(CStereogramPane::kIdHide);
    EXPECT_FALSE(doc->IsModified());
    click(CStereogramPane::kIdShow);
    // The list only has to grow; by how many poles is left open.
    EXPECT_GT(doc->plot.poles.size(), poles);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(saveChangesAsked, 1);

    // Saved, then hidden: changed again.
    doc->SetModifiedFlag(false);
    // The same click that changed nothing earlier now finds the pole in the list and removes it,
    // which counts as a change.
    click(CStereogramPane::kIdHide);
    EXPECT_TRUE(doc->IsModified());
}
