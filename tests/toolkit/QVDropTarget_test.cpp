#include "QtTestApp.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "framework/DocWnd.h"
#include "toolkit/QVDropTarget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

class TestTarget : public CQVDropTarget {
public:
    bool AcceptFile(QWidget*, const QString& path) override
    {
        return acceptAll || (acceptFolders && QFileInfo(path).isDir()) || path.endsWith(".cif");
    }
    bool DoOpenFile(QWidget*, QPoint, const QString& path) override
    {
        opened.push_back(QFileInfo(path).fileName());
        watchedWhileOpening.push_back(cancelCookie_ != 0);
        severalWhileOpening.push_back(IsOpeningSeveralFiles());
        if (opened.size() == closeAfter) {
            // The window closes while this file opens (the user, log-out).
            if (auto* frame = qobject_cast<CQVDocWnd*>(Window()->window())) frame->close();
        }
        if (opened.size() == escapeAfter) {
            // The user presses Escape while this file opens.
            QCoreApplication::postEvent(Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
        return true;
    }
    bool acceptAll = false;
    bool acceptFolders = false;
    size_t escapeAfter = 0;
    size_t closeAfter = 0;
    std::vector<QString> opened;
    std::vector<bool> watchedWhileOpening;
    std::vector<bool> severalWhileOpening;
};

// A source that counts the reads of its list of files, which comes back
// empty for the first ones, as from a program that answers only after the
// toolkit gave up waiting.
class SlowSourceData : public QMimeData {
public:
    mutable int unanswered = 0;
    mutable int reads = 0;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (format == QLatin1String("text/uri-list")) {
            ++reads;
            if (unanswered > 0) {
                --unanswered;
                return {};
            }
        }
        return QMimeData::retrieveData(format, type);
    }
};

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(MakeTestFolder("drop"));
        ASSERT_FALSE(root.isEmpty());
        window.resize(200, 150);
        window.show();
        target.Register(&window);
    }
    void TearDown() override { std::system(("rm -rf '" + root.toStdString() + "'").c_str()); }

    QMimeData* Data(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        data->setUrls(urls);
        return data;
    }
    // A whole drag: enter, one move, drop, and the opening of its files
    // that follows from the event loop; whether the drop was taken.
    bool Drop(const QStringList& paths)
    {
        std::unique_ptr<QMimeData> data(Data(paths));
        if (!target.OnDragEnter(&window, data.get())) return false;
        target.OnDragOver(&window, {10, 10});
        if (!target.OnDrop(&window, data.get(), {10, 10})) return false;
        return QTest::qWaitFor([this] { return !target.IsOpening(); }, ScaledMs(10000));
    }
    std::set<QString> Opened() const { return {target.opened.begin(), target.opened.end()}; }

    QString root;
    QWidget window;
    TestTarget target;
};

TEST_F(DropTargetTest, FoldersAreWalkedSkippingHiddenEntriesAndFolderLinks)
{
    const QString tree = root + "/tree";
    Touch(tree + "/a.cif");
    Touch(tree + "/b.cif");
    Touch(tree + "/sub/c.cif");
    Touch(tree + "/.hidden.cif");
    Touch(tree + "/.git/d.cif");
    Touch(tree + "/notes.txt");
    Touch(root + "/elsewhere/e.cif");
    ASSERT_TRUE(QFile::link(tree, tree + "/sub/loop"));                          // back up the tree
    ASSERT_TRUE(QFile::link(root + "/elsewhere/e.cif", tree + "/sub/link.cif")); // a file link gives its target

    target.acceptFolders = true;
    ASSERT_TRUE(Drop({tree}));
    EXPECT_EQ(Opened(), (std::set<QString>{"a.cif", "b.cif", "c.cif", "e.cif"})); // notes.txt refused when opened
    EXPECT_FALSE(target.HitFileCap());
    EXPECT_FALSE(target.IsDragging());
}

TEST_F(DropTargetTest, AFolderIsOfferedOnlyWhenTheFolderItselfIsAccepted)
{
    Touch(root + "/tree/a.cif");
    std::unique_ptr<QMimeData> folder(Data({root + "/tree"}));
    EXPECT_FALSE(target.OnDragEnter(&window, folder.get()));
    EXPECT_FALSE(target.OnDragOver(&window, {5, 5}));
    EXPECT_FALSE(target.IsHighlighted());
    target.acceptFolders = true;
    EXPECT_TRUE(target.OnDragEnter(&window, folder.get()));

    // Any acceptable item is enough; foreign addresses are no items.
    target.acceptFolders = false;
    Touch(root + "/x.txt");
    Touch(root + "/y.cif");
    std::unique_ptr<QMimeData> mixed(Data({root + "/x.txt", root + "/y.cif"}));
    EXPECT_TRUE(target.OnDragEnter(&window, mixed.get()));
    QMimeData web;
    web.setUrls({QUrl("https://example.org/z.cif")});
    EXPECT_FALSE(target.OnDragEnter(&window, &web));
}

TEST_F(DropTargetTest, TheHighlightFollowsTheDrag)
{
    Touch(root + "/a.cif");
    std::unique_ptr<QMimeData> data(Data({root + "/a.cif"}));
    ASSERT_TRUE(target.OnDragEnter(&window, data.get()));
    EXPECT_TRUE(target.OnDragOver(&window, {20, 20}));
    EXPECT_TRUE(target.IsHighlighted());
    target.OnDragLeave(&window);
    EXPECT_FALSE(target.IsHighlighted());
    EXPECT_FALSE(target.IsDragging());
    EXPECT_FALSE(target.OnDragOver(&window, {20, 20})); // no drag any more
}

TEST_F(DropTargetTest, OneFileRunsWithoutWatchAndSeveralUnderIt)
{
    Touch(root + "/a.cif");
    Touch(root + "/b.cif");
    ASSERT_TRUE(Drop({root + "/a.cif"}));
    EXPECT_EQ(target.watchedWhileOpening, std::vector<bool>{false});
    EXPECT_EQ(target.severalWhileOpening, std::vector<bool>{false});

    target.opened.clear();
    target.watchedWhileOpening.clear();
    target.severalWhileOpening.clear();
    ASSERT_TRUE(Drop({root + "/a.cif", root + "/b.cif"}));
    EXPECT_EQ(target.watchedWhileOpening, (std::vector<bool>{true, true}));
    EXPECT_EQ(target.severalWhileOpening, (std::vector<bool>{true, true}));
    EXPECT_FALSE(CQVDropTarget::IsOpeningSeveralFiles()); // restored afterwards
    EXPECT_FALSE(target.IsHighlighted());
}

TEST_F(DropTargetTest, EscapeStopsABatchBeforeTheNextFile)
{
    for (const char* name : {"a.cif", "b.cif", "c.cif", "d.cif"}) Touch(root + "/" + name);
    target.escapeAfter = 2;
    ASSERT_TRUE(Drop({root + "/a.cif", root + "/b.cif", root + "/c.cif", root + "/d.cif"}));
    EXPECT_EQ(target.opened, (std::vector<QString>{"a.cif", "b.cif"}));
}

TEST_F(DropTargetTest, CollectionStopsAtTheCapAndOnEscape)
{
    const QString tree = root + "/many";
    for (int i = 0; i < 40; ++i) Touch(tree + QString("/f%1.cif").arg(i, 3, 10, QChar('0')));
    target.SetMaxFiles(25);
    target.acceptFolders = true;
    ASSERT_TRUE(Drop({tree}));
    EXPECT_EQ(target.opened.size(), 25u);
    EXPECT_TRUE(target.HitFileCap());

    // Escape during a long walk: the watch sees it between entries.
    for (int i = 40; i < 300; ++i) Touch(tree + QString("/f%1.cif").arg(i, 3, 10, QChar('0')));
    target.SetMaxFiles(CQVDropTarget::kMaxFiles);
    target.opened.clear();
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    ASSERT_TRUE(Drop({tree}));
    EXPECT_TRUE(target.opened.empty()); // cancelled before the first file
    EXPECT_TRUE(target.IsCancelled());
}

// The files are opened from the event loop once the drop's delivery has
// returned, one drop at a time, and no further once the window's frame closes.
TEST_F(DropTargetTest, FilesOpenAfterTheDeliveryOneDropAtATimeAndNotIntoAClosedFrame)
{
    for (const char* name : {"a.cif", "b.cif", "c.cif"}) Touch(root + "/" + name);
    std::unique_ptr<QMimeData> data(Data({root + "/a.cif", root + "/b.cif"}));
    QSignalSpy opened(&target, &CQVDropTarget::DropOpened);
    ASSERT_TRUE(target.OnDragEnter(&window, data.get()));
    ASSERT_TRUE(target.OnDrop(&window, data.get(), {10, 10}));
    EXPECT_TRUE(target.opened.empty());
    EXPECT_TRUE(target.IsOpening());
    // Another drag meanwhile is refused, and leaves the first drop's files alone.
    std::unique_ptr<QMimeData> other(Data({root + "/c.cif"}));
    EXPECT_FALSE(target.OnDragEnter(&window, other.get()));
    EXPECT_FALSE(target.OnDrop(&window, other.get(), {10, 10}));
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_EQ(target.opened, (std::vector<QString>{"a.cif", "b.cif"}));
    EXPECT_FALSE(target.IsOpening());
    EXPECT_TRUE(Drop({root + "/c.cif"})); // taken once the first is done

    // A frame that closes while a file opens takes no more of the batch.
    CQVDocWnd frame;
    QWidget* pane = new QWidget(&frame);
    frame.setCentralWidget(pane);
    frame.show();
    TestTarget inFrame;
    inFrame.Register(pane);
    inFrame.closeAfter = 1;
    std::unique_ptr<QMimeData> three(Data({root + "/a.cif", root + "/b.cif", root + "/c.cif"}));
    ASSERT_TRUE(inFrame.OnDragEnter(pane, three.get()));
    ASSERT_TRUE(inFrame.OnDrop(pane, three.get(), {10, 10}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inFrame.IsOpening(); }, ScaledMs(10000)));
    EXPECT_EQ(inFrame.opened, std::vector<QString>{"a.cif"});
    EXPECT_FALSE(inFrame.IsHighlighted());
}

// The list of files is read once a drag, when it comes in (each read is a
// wait for the source). A drop whose list never came, or whose files are all
// gone, is refused to the source (the drop event is not accepted) and said in
// an alert once the drop has returned; a file gone from a drop that is taken
// is named, the others open.
TEST_F(DropTargetTest, ADropIsTakenOnlyWhenItsFilesCouldBeReadAndAreThere)
{
    struct Case {
        const char* what;
        int unanswered;
        QStringList dropped;
        QStringList deleted; // between the drag and the drop
        std::vector<QString> opened;
        std::vector<std::string> said; // in the alerts
    };
    const QString a = root + "/a.cif", b = root + "/b.cif";
    const Case cases[] = {
        {"answered", 0, {a}, {}, {"a.cif"}, {}},
        {"never answered", 1, {a}, {}, {}, {"did not arrive", "within 5 seconds"}},
        {"deleted", 0, {a}, {a}, {}, {"a.cif' cannot be opened: it was moved or deleted"}},
        {"one of two deleted", 0, {a, b}, {a}, {"b.cif"}, {"a.cif' cannot be opened: it was moved or deleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touch(a);
        Touch(b);
        target.opened.clear();
        SlowSourceData data;
        QList<QUrl> urls;
        for (const QString& p : c.dropped) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        data.unanswered = c.unanswered;
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        ASSERT_TRUE(enter.isAccepted()); // a list that did not come is said at the drop
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        for (const QString& p : c.deleted) ASSERT_TRUE(QFile::remove(p));
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        testing::internal::CaptureStderr();
        QCoreApplication::sendEvent(&window, &drop);
        const bool taken = !c.opened.empty();
        EXPECT_EQ(drop.isAccepted(), taken);
        EXPECT_EQ(drop.dropAction(), taken ? Qt::CopyAction : Qt::IgnoreAction);
        EXPECT_EQ(target.IsOpening(), taken);
        const bool waited = QTest::qWaitFor([this] { return !target.IsOpening(); }, ScaledMs(10000));
        QCoreApplication::processEvents(); // the alerts of a refused drop
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(waited);
        EXPECT_EQ(data.reads, 1);
        EXPECT_EQ(target.opened, c.opened);
        for (const std::string& words : c.said) EXPECT_NE(said.find(words), std::string::npos) << said;
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
        }
        EXPECT_FALSE(target.IsDragging());
        EXPECT_FALSE(target.IsHighlighted());
    }
}

} // namespace
