#include "toolkit/QVDropTarget.h"

#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "framework/DocWnd.h"
#include "framework/PathUtils.h"
#include "graphics/TextBoxes.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace {

bool gSeveralFiles = false;
// A folder tree deeper than this is not walked further.
constexpr int kMaxDepth = 64;
// How many entries are looked at between two looks at the user's input.
constexpr int kEntriesBetweenEvents = 64;
// How long the toolkit waits for the source to hand over the dropped list
// (its own selection wait, which nothing here can shorten or lengthen).
constexpr int kListWaitSeconds = 5;

// Escape or a click while a batch runs sets the cancel flag (and goes no
// further), except while a question or alert is up: the files of the batch
// raise those (replace, save changes, a failed file), and they take their own
// keys and clicks.
class CancelWatch : public QObject {
public:
    explicit CancelWatch(bool* flag) : flag_(flag) { qApp->installEventFilter(this); }
    ~CancelWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        const bool escape = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
        const bool click = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::NonClientAreaMouseButtonPress;
        if (!escape && !click) return false;
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
        *flag_ = true;
        return true;
    }

private:
    bool* flag_;
};

// The highlight frame over the window while an acceptable drag hovers.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QVGraphics::DrawDropHighlight(&painter, this, nullptr);
    }
};

// Whether the window that took a drop is gone or its frame is closing.
bool WindowGone(const QPointer<QWidget>& window)
{
    if (!window) return true;
    for (QWidget* w = window; w; w = w->parentWidget())
        if (const auto* frame = qobject_cast<CQVDocWnd*>(w)) return frame->IsClosing();
    return false;
}

// The alert for a dropped file that is no longer there.
void SayGone(const QString& path)
{
    CQVXFileCantOpen(2, unsigned(ENOENT), __LINE__, path.toStdU16String(),
                     std::u16string(u"it was moved or deleted after it was dragged"))
        .Report();
}

} // namespace

CQVDropTarget::CQVDropTarget() = default;

CQVDropTarget::~CQVDropTarget()
{
    RemoveCancelWatch();
    delete highlight_.data();
}

bool CQVDropTarget::IsOpeningSeveralFiles() { return gSeveralFiles; }

bool CQVDropTarget::Register(QWidget* window)
{
    if (!window) return false;
    Revoke();
    window_ = window;
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    return true;
}

void CQVDropTarget::Revoke()
{
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
}

bool CQVDropTarget::IsHighlighted() const { return highlight_ && highlight_->isVisible(); }

void CQVDropTarget::AddCancelWatch()
{
    if (watch_) return;
    watch_ = new CancelWatch(&cancel_);
    cancelCookie_ = reinterpret_cast<quintptr>(watch_);
}

void CQVDropTarget::RemoveCancelWatch()
{
    delete watch_;
    watch_ = nullptr;
    cancelCookie_ = 0;
}

bool CQVDropTarget::Walk(const QString& folder, std::list<QString>& list, int depth)
{
    if (depth > kMaxDepth) return true;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    int seen = 0;
    for (const QFileInfo& e : entries) {
        if (watch_ && ++seen % kEntriesBetweenEvents == 0) QCoreApplication::processEvents();
        if (cancel_) return false;
        if (e.isHidden() || e.fileName().startsWith(u'.')) continue;
        if (e.isSymLink()) {
            // A folder link may lead back up the tree: never followed.
            if (e.isDir()) continue;
            QString target;
            if (!ResolveShortcut(e.filePath(), target) || !QFileInfo(target).isFile()) continue;
            if (collected_ >= maxFiles_) return !(hitCap_ = true);
            list.push_back(target);
            ++collected_;
        } else if (e.isDir()) {
            if (!Walk(e.filePath(), list, depth + 1)) return false;
        } else {
            if (collected_ >= maxFiles_) return !(hitCap_ = true);
            list.push_back(e.filePath());
            ++collected_;
        }
    }
    return true;
}

bool CQVDropTarget::AddFiles(const QString& path, std::list<QString>& list)
{
    const QFileInfo info(path);
    if (info.isDir()) return Walk(path, list, 0);
    if (collected_ >= maxFiles_) return !(hitCap_ = true);
    QString resolved;
    ResolveShortcut(path, resolved);
    list.push_back(resolved);
    ++collected_;
    return true;
}

QList<QUrl> CQVDropTarget::ReadUrls(const QMimeData* data)
{
    // The formats came with the drag; only the list itself is a request to
    // the source, which the toolkit waits for on this thread.
    if (!data || !data->hasUrls()) return {};
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<QUrl> urls = data->urls();
    QGuiApplication::restoreOverrideCursor();
    return urls;
}

void CQVDropTarget::CollectFiles(QWidget* window, const QList<QUrl>& urls, std::list<QString>* list, bool* anyAccepted)
{
    if (!list && !anyAccepted) return;
    if (anyAccepted) *anyAccepted = false;
    collected_ = 0;
    hitCap_ = false;
    for (const QUrl& url : urls) {
        if (!list && anyAccepted && *anyAccepted) break;
        if (cancel_ || hitCap_) break;
        if (!url.isLocalFile()) continue;
        QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        if (!QFileInfo(path).isDir()) {
            QString resolved;
            ResolveShortcut(path, resolved);
            path = resolved;
        }
        bool accepted = false;
        if (anyAccepted) {
            accepted = AcceptFile(window, path);
            if (accepted) *anyAccepted = true;
        }
        if (list && (!anyAccepted || accepted)) AddFiles(path, *list);
    }
}

void CQVDropTarget::ShowDropHighlight(QWidget* window, QPoint, bool on)
{
    if (!window) return;
    if (on) {
        ShowHighlightIn(window, window->rect());
    } else {
        HideHighlight();
        window->update();
    }
}

void CQVDropTarget::ShowHighlightIn(QWidget* window, const QRect& rect)
{
    if (!window) return;
    if (!highlight_ || highlight_->parentWidget() != window) {
        delete highlight_.data();
        highlight_ = new DropHighlight(window);
    }
    highlight_->setGeometry(rect.normalized());
    highlight_->raise();
    highlight_->show();
}

void CQVDropTarget::HideHighlight()
{
    if (highlight_) highlight_->hide();
}

QRect CQVDropTarget::HighlightRect() const { return IsHighlighted() ? highlight_->geometry() : QRect(); }

bool CQVDropTarget::OpenFile(QWidget* window, QPoint point, const QString& path)
{
    if (!AcceptFile(window, path)) return false;
    return DoOpenFile(window, point, path);
}

void CQVDropTarget::EndDrop(QWidget* window, std::list<QString>&)
{
    RemoveCancelWatch();
    ShowDropHighlight(window, QPoint(), false);
}

bool CQVDropTarget::BeginDrop(QWidget*, std::list<QString>& list)
{
    if (list.size() >= 2) AddCancelWatch();
    return true;
}

bool CQVDropTarget::OpenFiles(QWidget* window, QPoint point, std::list<QString>& list)
{
    bool result = false;
    if (cancel_) return false;
    const QPointer<QWidget> alive(window);
    for (const QString& path : list) {
        // A window closed meanwhile (the user's close, log-out) takes no more files.
        if (WindowGone(alive)) break;
        result = OpenFile(window, point, path);
        // Lets Escape or a click between two files reach the watch.
        if (watch_) QCoreApplication::processEvents();
        if (cancel_) break;
    }
    return result;
}

bool CQVDropTarget::OnDragEnter(QWidget* window, const QMimeData* data)
{
    dragging_ = true;
    acceptable_ = false;
    urls_.clear();
    // The files of the last drop are still being opened: one drop at a time.
    if (opening_) return false;
    if (!data || !data->hasUrls()) return false;
    // A batch stopped earlier does not stop this drag's examination.
    cancel_ = false;
    // Read once for the whole drag: each read waits for the source, and a
    // second one could take the late answer to the first (both land in the
    // same property).
    urls_ = ReadUrls(data);
    // A list that did not come still lets the drop through, which then says
    // so in the window instead of the drag silently showing nothing.
    if (urls_.isEmpty()) return acceptable_ = true;
    try {
        CollectFiles(window, urls_, nullptr, &acceptable_);
    } catch (...) {
        // The drag is accepted as far as the examination got.
    }
    return acceptable_;
}

bool CQVDropTarget::OnDragOver(QWidget* window, QPoint point)
{
    if (!dragging_ || !acceptable_) return false;
    ShowDropHighlight(window, point, true);
    return true;
}

void CQVDropTarget::OnDragLeave(QWidget* window)
{
    if (dragging_) ShowDropHighlight(window, QPoint(), false);
    dragging_ = false;
    acceptable_ = false;
    urls_.clear();
}

bool CQVDropTarget::OnDrop(QWidget* window, const QMimeData* data, QPoint point)
{
    bool taken = false;
    if (dragging_ && acceptable_ && !opening_ && data && data->hasUrls()) {
        // The list read when the drag came in: asking again would wait for
        // the source once more.
        QList<QUrl> urls;
        QStringList gone;
        for (const QUrl& url : std::as_const(urls_)) {
            if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) gone << url.toLocalFile();
            else urls << url;
        }
        const bool anyLocal = std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& u) { return u.isLocalFile(); });
        if (urls_.isEmpty()) {
            // Not taken, so that the source does not count the files as delivered.
            SayRefused(window, {});
        } else if (!anyLocal) {
            SayRefused(window, gone);
        } else {
            if (window) {
                QWidget* top = window->window();
                if (top->isMinimized()) top->showNormal();
            }
            cancel_ = false;
            bool anyFolder = false;
            for (const QUrl& url : urls)
                anyFolder = anyFolder || (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir());
            // A folder tree can be long to walk: Escape stops it too.
            if (anyFolder) AddCancelWatch();
            // The files of the list read when the drag came in, gathered now.
            CollectFiles(window, urls, &files_, nullptr);
            if (files_.size() < 2) RemoveCancelWatch();
            // Opened once the delivery has returned: a question or alert shown
            // from inside it would run nested in the toolkit's drop handling,
            // which cannot outlive a window closed meanwhile.
            opening_ = taken = true;
            QMetaObject::invokeMethod(
                this,
                [this, target = QPointer<QWidget>(window), point, gone] {
                    for (const QString& path : gone) SayGone(path);
                    OpenDropped(target, point);
                },
                Qt::QueuedConnection);
        }
    }
    dragging_ = false;
    acceptable_ = false;
    urls_.clear();
    return taken;
}

void CQVDropTarget::SayRefused(QWidget* window, const QStringList& gone)
{
    if (window) ShowDropHighlight(window, QPoint(), false);
    else HideHighlight();
    // Said once the delivery has returned, as the files are opened.
    QMetaObject::invokeMethod(
        this,
        [this, gone] {
            if (gone.isEmpty()) CQVXDropListUnread(2, 0, __LINE__, kListWaitSeconds).Report();
            for (const QString& path : gone) SayGone(path);
        },
        Qt::QueuedConnection);
}

void CQVDropTarget::OpenDropped(QWidget* window, QPoint point)
{
    bool result = false;
    if (!WindowGone(window) && BeginDrop(window, files_)) {
        const bool previous = gSeveralFiles;
        gSeveralFiles = files_.size() > 1;
        try {
            result = OpenFiles(window, point, files_);
        } catch (CQVException& e) {
            // Nothing may leave a call from the event loop: said here.
            e.Report();
        } catch (const std::exception& e) {
            CQVException::FromCException(&e, 2).Report();
        }
        gSeveralFiles = previous;
        EndDrop(window, files_);
    } else if (window) {
        ShowDropHighlight(window, QPoint(), false);
    } else {
        HideHighlight();
    }
    RemoveCancelWatch();
    files_.clear();
    opening_ = false;
    emit DropOpened(result);
}

bool CQVDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (OnDragEnter(window_, e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (OnDragOver(window_, e->position().toPoint())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::DragLeave: OnDragLeave(window_); return true;
    case QEvent::Drop: {
        // The source learns from the answer whether the files were taken.
        auto* e = static_cast<QDropEvent*>(event);
        if (OnDrop(window_, e->mimeData(), e->position().toPoint())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->setDropAction(Qt::IgnoreAction);
            e->ignore();
        }
        return true;
    }
    default: return false;
    }
}
