// Files dropped together on the pattern of the running program: the questions
// and alerts the batch raises answer to clicks and Escape like any dialog,
// and only a click or Escape where no such dialog is up stops the batch.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "AppTestEnvironment.h"
#include "TimeScale.h"
#include "app/CancelWatch.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/GraphicsPaneDrop.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ReplaceDlg.h"
#include "diffraction/ZeltaDoc.h"
#include "framework/Alert.h"
#include "framework-core/Report.h"

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("dropquestions")));

QString Sample(const char* name) { return QStringLiteral(ZP_SOURCE_DIR "/resources/samples/") + QLatin1String(name); }

// What the user does with one dialog the batch raises.
enum class Act { ClickOk, ClickNo, ClickCancel, Escape };

struct Step {
    const char* dialog; // "Replace", "Save" or "Alert"
    Act act;
};

// Answers the dialogs as they come up, with real clicks and keys; once every
// step is done it may click the pattern, outside any dialog.
class User : public QObject {
public:
    User(std::vector<Step> steps, QWidget* outside) : steps_(std::move(steps)), outside_(outside)
    {
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(20);
    }

    std::vector<QString> seen; // the dialogs met, "kind: text"
    bool outsideClicked = false;
    bool stuck = false; // a dialog ignored what was done to it

private:
    static QString Kind(QWidget* w)
    {
        if (qobject_cast<CReplaceDlg*>(w)) return QStringLiteral("Replace");
        if (qobject_cast<QMessageBox*>(w)) return QStringLiteral("Save");
        return QStringLiteral("Alert");
    }
    static QString Text(QWidget* w)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
        return texts.join(u'|');
    }
    static QAbstractButton* Button(QWidget* w, Act act)
    {
        if (auto* replace = qobject_cast<CReplaceDlg*>(w))
            return act == Act::ClickOk ? static_cast<QAbstractButton*>(replace->OkButton()) : replace->CancelButton();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            return box->button(act == Act::ClickOk   ? QMessageBox::Yes
                               : act == Act::ClickNo ? QMessageBox::No
                                                     : QMessageBox::Cancel);
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == (act == Act::ClickOk ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                return b;
        return nullptr;
    }
    void Look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal->property("zpAnswered").toBool()) {
            // It should have closed: give it up so that the test goes on.
            if (++waited_ > 50) {
                stuck = true;
                if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
            }
            return;
        }
        waited_ = 0;
        modal->setProperty("zpAnswered", true);
        seen.push_back(Kind(modal) + QStringLiteral(": ") + Text(modal));
        if (next_ >= steps_.size() || Kind(modal) != QLatin1String(steps_[next_].dialog)) {
            stuck = true; // not the dialog expected
            if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
            return;
        }
        const Act act = steps_[next_++].act;
        if (act == Act::Escape) {
            QWidget* focus = modal->focusWidget() ? modal->focusWidget() : modal;
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (QAbstractButton* b = Button(modal, act)) {
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            stuck = true;
        }
        if (next_ == steps_.size() && outside_) QTimer::singleShot(0, this, [this] { ClickOutside(); });
    }
    // As soon as no dialog is up: between the files.
    void ClickOutside()
    {
        if (QApplication::activeModalWidget()) {
            QTimer::singleShot(0, this, [this] { ClickOutside(); });
            return;
        }
        outsideClicked = true;
        QTest::mouseClick(outside_, Qt::LeftButton, Qt::NoModifier, outside_->rect().center());
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QWidget* outside_;
    QTimer timer_;
    int waited_ = 0;
};

class DropQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gEnv->ok);
        frame = CDiffractWnd::GetMainDiffractWnd();
        ASSERT_NE(frame, nullptr);
        pane = frame->GetGraphicsPane();
        ASSERT_NE(pane, nullptr);
        folder = QString::fromStdString(MakeTestFolder("dropped"));
        picture = folder + QStringLiteral("/photo.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(picture));
        damaged = folder + QStringLiteral("/damaged.png");
        QFile bad(damaged);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture at all");
        bad.close();
        // Real dialogs: alerts too. On the offscreen platform the program
        // writes alerts to standard error, as nobody could answer them there;
        // here the test answers them.
        SetQuietMode(false);
        InstallAlertBox();
    }
    void TearDown() override
    {
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        QDir(folder).removeRecursively();
    }
    // The window shows a changed Quartz and no picture.
    void ChangedQuartz()
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        frame->GetPlotSettings()->picture = CBackgroundPictureFlatRec();
        frame->GetDocument()->SetModifiedFlag(true);
        ASSERT_FALSE(frame->HasBackgroundPicture());
    }
    // The drag events as the toolkit delivers them: to the window, which
    // takes drops anywhere on it; the files then open from the event loop.
    void Drop(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPoint at = pane->mapTo(frame, pane->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &drop);
        ASSERT_TRUE(drop.isAccepted());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !pane->DropTarget()->IsOpening(); }, ScaledMs(30000)));
    }
    QString Shown() const
    {
        const QString title = frame->windowTitle();
        return title.mid(title.lastIndexOf(u':') + 2);
    }

    CDiffractWnd* frame = nullptr;
    CGraphicsPane* pane = nullptr;
    QString folder, picture, damaged;
};

TEST_F(DropQuestions, TheBatchsDialogsTakeClicksAndEscapeAndOnlyAClickElsewhereStopsIt)
{
    const QString rutile = Sample("Rutile.qvdf");
    struct Case {
        const char* what;
        QStringList files;
        std::vector<Step> steps;
        bool clickOutside; // on the pattern once every dialog is answered
        const char* shown; // the crystal the window shows afterwards
        bool changed;      // the document still holds unsaved changes
        bool picture;      // the picture was opened
    };
    const Case cases[] = {
        {"clicks on OK, then No",
         {picture, rutile},
         {{"Replace", Act::ClickOk}, {"Save", Act::ClickNo}},
         false,
         "Rutile",
         false,
         true},
        {"Escape on the replace question", {rutile, picture}, {{"Replace", Act::Escape}}, false, "Quartz", true, true},
        {"a click on Cancel of the replace question",
         {rutile, picture},
         {{"Replace", Act::ClickCancel}},
         false,
         "Quartz",
         true,
         true},
        {"Escape on the save question",
         {rutile, picture},
         {{"Replace", Act::ClickOk}, {"Save", Act::Escape}},
         false,
         "Quartz",
         true,
         true},
        {"a click on the pattern between the files",
         {rutile, picture},
         {{"Replace", Act::ClickOk}, {"Save", Act::ClickNo}},
         true,
         "Rutile",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangedQuartz();
        User user(c.steps, c.clickOutside ? pane->GetImagingPane() : nullptr);
        Drop(c.files);
        EXPECT_FALSE(user.stuck) << "a dialog did not take what the user did";
        EXPECT_EQ(user.seen.size(), c.steps.size());
        EXPECT_EQ(Shown().toStdString(), c.shown);
        EXPECT_EQ(frame->GetDocument()->IsModified(), c.changed);
        EXPECT_EQ(frame->HasBackgroundPicture(), c.picture);
        EXPECT_EQ(pane->DropTarget()->IsCancelled(), c.clickOutside);
        if (c.clickOutside) {
            EXPECT_TRUE(user.outsideClicked);
        }
    }
}

TEST_F(DropQuestions, TheAlertOfAFailedFileNamesItAndTheBatchGoesOn)
{
    ChangedQuartz();
    {
        User user({{"Alert", Act::ClickOk}, {"Replace", Act::ClickOk}, {"Save", Act::ClickNo}}, nullptr);
        Drop({damaged, Sample("Rutile.qvdf")});
        EXPECT_FALSE(user.stuck);
        ASSERT_EQ(user.seen.size(), 3u);
        EXPECT_TRUE(user.seen[0].startsWith(QStringLiteral("Alert: damaged.png: "))) << user.seen[0].toStdString();
        EXPECT_EQ(Shown(), QStringLiteral("Rutile"));
    }

    // A file dropped alone is named too: its alert may be read long after.
    User alone({{"Alert", Act::ClickOk}}, nullptr);
    Drop({damaged});
    ASSERT_EQ(alone.seen.size(), 1u);
    EXPECT_TRUE(alone.seen[0].startsWith(QStringLiteral("Alert: damaged.png: "))) << alone.seen[0].toStdString();
}

// The application's watches (File Open with several files, the desktop's open
// requests) leave Escape to a question raised meanwhile, and take it elsewhere.
TEST_F(DropQuestions, AWatchLeavesEscapeToTheQuestionUp)
{
    bool cancelled = false;
    const std::uint32_t cookie = CCancelWatches::Instance().AddCancelWatch(&cancelled);
    QDialog question(frame);
    QTimer::singleShot(0, &question, [&question] {
        QTest::keyClick(&question, Qt::Key_Escape);
        // Not taken: close it, so that the test goes on.
        if (question.isVisible()) question.done(5);
    });
    EXPECT_EQ(question.exec(), QDialog::Rejected);
    EXPECT_FALSE(cancelled);
    frame->activateWindow();
    QTest::keyClick(pane->GetImagingPane(), Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
    CCancelWatches::Instance().RemoveCancelWatch(cookie);
}

} // namespace
