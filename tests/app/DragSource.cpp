// A drag source for the scripts that drive the real program under X: xdotool
// can move the pointer and press its button but cannot start a drag between
// programs. This small window does, as a file manager would: a press on it
// starts a drag carrying the files named on the command line (text/uri-list),
// and it ends once the target has fetched them (the files go over the X
// selection after the drop, so the source must outlive the drag).
// Usage: drag_source <file>...
// Prints the drop's result; exits 0 when a target took the files (copy) and
// fetched them, 1 when none did (or it never fetched them within 30 s), 2 on
// a usage error.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// Set when the target asked for the files (the drag owns the data and may
// be gone by then).
bool gFetched = false;

class SourceData : public QMimeData {
protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (format == QLatin1String("text/uri-list")) gFetched = true;
        return QMimeData::retrieveData(format, type);
    }
};

class DragSource : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : QLabel(QStringLiteral("drag me")), urls_(std::move(urls))
    {
        setWindowTitle(QStringLiteral("drag source"));
        setAlignment(Qt::AlignCenter);
        // A plain colour of its own, easy to tell apart in a screenshot.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(255, 200, 0));
        setPalette(p);
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || started_) return;
        started_ = true;
        auto* data = new SourceData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag source: %s\n", action == Qt::CopyAction     ? "copy"
                                         : action == Qt::IgnoreAction ? "ignored"
                                                                      : "other");
        std::fflush(stdout);
        if (action != Qt::CopyAction) {
            QApplication::exit(1);
            return;
        }
        // Serve the selection until the files were fetched (and sent), or
        // give up: a target that takes a drop but never reads it failed.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, left = 300]() mutable {
            if (gFetched) {
                poll->stop();
                QTimer::singleShot(300, [] { QApplication::exit(0); });
            } else if (--left == 0) {
                poll->stop();
                std::fprintf(stderr, "drag source: the target took the drop but never fetched the files\n");
                QApplication::exit(1);
            }
        });
        poll->start(100);
    }

private:
    QList<QUrl> urls_;
    bool started_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: drag_source <file>...\n");
        return 2;
    }
    QList<QUrl> urls;
    for (const QString& a : args) {
        if (!QFileInfo::exists(a)) {
            std::fprintf(stderr, "drag source: %s does not exist\n", qPrintable(a));
            return 2;
        }
        urls << QUrl::fromLocalFile(QFileInfo(a).absoluteFilePath());
    }
    DragSource window(urls);
    window.show();
    return app.exec();
}
