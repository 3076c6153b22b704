// A drag source for the scripts that drive the real program under X: xdotool
// can move the pointer and press its button but cannot start a drag between
// programs. This small window does, as a file manager would: a press on it
// starts a drag carrying the files named on the command line (text/uri-list),
// and it ends once the target has said, with XdndFinished, whether it took
// the drop (the files go over the X selection after the drop, so the source
// must outlive the drag). The toolkit's drag ends at the drop with the action
// of the target's last XdndStatus, which only says the target would take it.
// Usage: drag_source [--late <seconds> | --silent] <file>...
//   --late: the first answer comes that long after the drop, as from a
//           source starved of the processor. Counted from the drop as the X
//           server timed it (the request carries that time), not from when
//           the request reached the source: a request slow to come on a
//           loaded machine does not add to the target's wait.
//   --silent: no request for the files is answered.
// Prints the drop's result: "copy" when the target finished the drop and took
// the files, "refused" when it finished without taking them, "ignored" when
// it never would take them. Exits 0 on "copy", 1 otherwise (also when no
// XdndFinished came within 120 s), 2 on a usage error.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>

namespace {

// How late the first answer comes, and the drop's time on the X server's
// clock (in milliseconds, from the first request); whether no request is
// answered.
int gLateSeconds = 0;
xcb_timestamp_t gDropTime = XCB_CURRENT_TIME;
bool gSilent = false;

// The X server's clock now: the time of a property change on a window of a
// connection of our own; XCB_CURRENT_TIME when it cannot be had.
xcb_timestamp_t ServerTime()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    const xcb_setup_t* setup = xcb_connection_has_error(connection) ? nullptr : xcb_get_setup(connection);
    const xcb_screen_t* screen = setup ? xcb_setup_roots_iterator(setup).data : nullptr;
    if (screen) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (changed) now = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            free(event);
            if (changed) break;
        }
    }
    xcb_disconnect(connection);
    return now;
}

class SourceData : public QMimeData {
protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (gLateSeconds > 0) {
            qint64 waitMs = gLateSeconds * 1000;
            const xcb_timestamp_t now = ServerTime();
            // The server's clock is 32 bits of milliseconds: the difference wraps.
            if (gDropTime != XCB_CURRENT_TIME && now != XCB_CURRENT_TIME)
                waitMs -= qint64(xcb_timestamp_t(now - gDropTime));
            if (waitMs > 0) QThread::msleep(quint64(waitMs));
            gLateSeconds = 0;
        }
        return QMimeData::retrieveData(format, type);
    }
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The target's side of the drag: its requests for the files, its first
// XdndStatus that would take the drop, and its XdndFinished: whether it took
// the drop, and with which action.
class FinishedWatch : public QAbstractNativeEventFilter {
public:
    FinishedWatch()
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return;
        finished_ = Atom(connection, "XdndFinished");
        status_ = Atom(connection, "XdndStatus");
        copy_ = Atom(connection, "XdndActionCopy");
        selection_ = Atom(connection, "XdndSelection");
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || finished_ == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            if (request->selection != selection_) return false;
            if (++requests_ == 1) gDropTime = request->time;
            // Swallowed: the toolkit never sees it, so nobody answers.
            return gSilent;
        }
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // Version 5: bit 0 of the flags says the drop would be or was taken;
        // XdndFinished gives the action performed next.
        const uint32_t* data = client->data.data32;
        if (client->type == status_ && (data[1] & 1) && !accepted_) {
            accepted_ = true;
            std::printf("drag source: accepted\n");
            std::fflush(stdout);
        }
        if (client->type == finished_) copied_ = (data[1] & 1) && data[2] == copy_;
        return false;
    }
    // Empty until the target finished the drop.
    std::optional<bool> Copied() const { return copied_; }
    int Requests() const { return requests_; }

private:
    xcb_atom_t finished_ = XCB_ATOM_NONE;
    xcb_atom_t status_ = XCB_ATOM_NONE;
    xcb_atom_t copy_ = XCB_ATOM_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    std::optional<bool> copied_;
    bool accepted_ = false;
    int requests_ = 0;
};

class DragSource : public QLabel {
public:
    DragSource(QList<QUrl> urls, const FinishedWatch& watch)
        : QLabel(QStringLiteral("drag me")), urls_(std::move(urls)), watch_(watch)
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
        if (action != Qt::CopyAction) {
            SayAsked();
            Say(action == Qt::IgnoreAction ? "ignored" : "other");
            QApplication::exit(1);
            return;
        }
        // The target reads the files now and then finishes the drop.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, left = 1200]() mutable {
            if (const std::optional<bool> copied = watch_.Copied()) {
                poll->stop();
                SayAsked();
                Say(*copied ? "copy" : "refused");
                QApplication::exit(*copied ? 0 : 1);
            } else if (--left == 0) {
                poll->stop();
                std::fprintf(stderr, "drag source: the target never finished the drop\n");
                QApplication::exit(1);
            }
        });
        poll->start(100);
    }

private:
    void SayAsked() const { std::printf("drag source: asked %d times\n", watch_.Requests()); }
    static void Say(const char* result)
    {
        std::printf("drag source: %s\n", result);
        std::fflush(stdout);
    }

    QList<QUrl> urls_;
    const FinishedWatch& watch_;
    bool started_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("--silent")) {
        gSilent = true;
        args = args.mid(1);
    } else if (args.size() >= 2 && args.first() == QLatin1String("--late")) {
        bool ok = false;
        gLateSeconds = args.at(1).toInt(&ok);
        if (!ok || gLateSeconds < 0) args.clear();
        else args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: drag_source [--late <seconds> | --silent] <file>...\n");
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
    FinishedWatch watch;
    app.installNativeEventFilter(&watch);
    DragSource window(urls, watch);
    window.show();
    return app.exec();
}
