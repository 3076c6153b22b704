// Turns files dragged onto a window (a "text/uri-list" of local files) into
// files to open. The drag is accepted when at least one dropped item is
// acceptable; the window is highlighted while such a drag hovers over it;
// dropped folders are expanded into the files they hold (hidden entries
// skipped, folder links never followed, at most kMaxFiles files); derived
// targets decide what they accept and how a file is opened. The files are
// collected while the drop is delivered and opened afterwards, from the event
// loop, so that the questions and alerts they raise run outside the
// toolkit's drop handling (a window closed meanwhile, as at log-out, would
// pull it away under them). A batch of two or more files runs under a cancel
// watch: Escape or a click stops it before the next file, and Escape also
// stops a long collection; a question or alert that the batch raises takes
// its own keys and clicks and stops nothing. A batch ends early when its
// window closes.
// The list of dropped items is asked of the source once a drag, when it
// comes in: the toolkit waits for the answer (5 s at most) on this thread,
// and a second request could take the late answer to the first. A drop whose
// list never came, or whose files are all gone, is refused to the source and
// said in an alert.
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <list>

#include "framework-core/Exception.h"

class QMimeData;

// The source of a drop did not hand over the names of its files in time;
// argument: the seconds waited.
QV_DECLARE_EXCEPTION(CQVXDropListUnread, CQVXFile, 22793);

class CQVDropTarget : public QObject {
    Q_OBJECT
public:
    // The most files one drop collects; the rest of a larger tree is left out.
    static constexpr int kMaxFiles = 10000;

    CQVDropTarget();
    ~CQVDropTarget() override;

    // Makes the window a drop target (it accepts drops from now on).
    bool Register(QWidget* window);
    void Revoke();
    QWidget* Window() const { return window_; }

    // Appends the file, or the files below the folder, to the list; false
    // when the collection stopped early (cancelled or at the cap).
    virtual bool AddFiles(const QString& path, std::list<QString>& list);
    virtual void ShowDropHighlight(QWidget* window, QPoint point, bool on);
    virtual bool OpenFile(QWidget* window, QPoint point, const QString& path);
    virtual void EndDrop(QWidget* window, std::list<QString>& list);
    virtual bool BeginDrop(QWidget* window, std::list<QString>& list);
    virtual bool DoOpenFile(QWidget* window, QPoint point, const QString& path) = 0;
    virtual bool OpenFiles(QWidget* window, QPoint point, std::list<QString>& list);
    virtual bool AcceptFile(QWidget* window, const QString& path) = 0;
    // The dropped items: with a list every item (those accepted only, when
    // anyAccepted is asked too) goes in, folders expanded; with anyAccepted
    // only, testing stops at the first acceptable item.
    virtual void CollectFiles(QWidget* window, const QList<QUrl>& urls, std::list<QString>* list, bool* anyAccepted);
    // The data's list of dropped items, asked of the source once (under a
    // wait cursor); empty when it did not come in time.
    static QList<QUrl> ReadUrls(const QMimeData* data);

    // The drag's answers: true means "copy" is offered. A drag whose list
    // did not come is offered "copy" too, so that its drop can say why it
    // is refused.
    bool OnDragEnter(QWidget* window, const QMimeData* data);
    bool OnDragOver(QWidget* window, QPoint point);
    void OnDragLeave(QWidget* window);
    // Takes the drop: collects the files of the list read when the drag came
    // in and queues their opening; true when taken. Refused while the files
    // of an earlier drop are being opened, and when the list never came or
    // none of its files is there any more (each said in an alert once the
    // drop has returned). A file gone from a drop that is taken is named too.
    bool OnDrop(QWidget* window, const QMimeData* data, QPoint point);
    // Files of a drop taken are waiting or being opened.
    bool IsOpening() const { return opening_; }

    bool IsDragging() const { return dragging_; }
    bool IsAcceptable() const { return acceptable_; }
    bool IsHighlighted() const;
    // Where the highlight frame is drawn, in the window's coordinates; empty
    // while none is shown.
    QRect HighlightRect() const;
    bool IsCancelled() const { return cancel_; }
    // Whether the last collection stopped at the cap.
    bool HitFileCap() const { return hitCap_; }
    void SetMaxFiles(int count) { maxFiles_ = count; }

    // The application's several-files flag: set while a batch of more than
    // one file is being opened.
    static bool IsOpeningSeveralFiles();

signals:
    // The files of a drop were opened (or the batch was refused or stopped);
    // `result` is that of the last file opened.
    void DropOpened(bool result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The highlight frame inside `rect` of the window, over its children; and away.
    void ShowHighlightIn(QWidget* window, const QRect& rect);
    void HideHighlight();

    // Starts or ends the cancel watch of a batch (Escape or a click outside
    // any question sets the cancel flag); the cookie is 0 when none.
    void AddCancelWatch();
    void RemoveCancelWatch();

    bool dragging_ = false;
    bool acceptable_ = false;
    std::list<QString> files_;
    quintptr cancelCookie_ = 0;
    bool cancel_ = false;

private:
    void OpenDropped(QWidget* window, QPoint point);
    // Hides the highlight of a refused drop and queues its alerts: the list
    // that never came when `gone` is empty, else each file gone.
    void SayRefused(QWidget* window, const QStringList& gone);
    bool Walk(const QString& folder, std::list<QString>& list, int depth);

    // The list read when the drag came in, kept for its drop.
    QList<QUrl> urls_;
    QPointer<QWidget> window_;
    QPointer<QWidget> highlight_;
    QObject* watch_ = nullptr;
    int collected_ = 0;
    int maxFiles_ = kMaxFiles;
    bool hitCap_ = false;
    bool opening_ = false;
};
