/*
 * Keeps a front-first list of top-level windows and derives window listings from it. An event
 * filter on the application, and QVRaiseWindow, move a window to the head of the list;
 * QVTopLevelWindows turns the positions into ranks, sorts the unowned windows by them and puts
 * owned windows ahead of their owners. The child walk does not use the list and follows Qt's
 * object tree instead.
 */
#include "platform/WindowWalk.h"

#include <QApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

// The stacking order as last seen, front first. Touched on the
// user-interface thread only.
QList<QPointer<QWidget>>& Order()
{
    static QList<QPointer<QWidget>> order;
    return order;
}

void BringToFront(QWidget* w)
{
    auto& order = Order();
    // Removing the old entry first keeps a window in the list at most once: raising C in A, B, C
    // gives C, A, B. Entries of destroyed windows go too.
    order.removeIf([w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; });
    order.prepend(w);
}

class OrderTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Child widgets get Show events as well; only top-level windows belong in the order.
            if (w->isWindow()) BringToFront(w);
        }
        return false;
    }
};

// The owner is the parent's top-level window, so a dialog parented to a button belongs to the
// window holding that button.
QWidget* OwnerOf(const QWidget* w)
{
    QWidget* p = w->parentWidget();
    return p ? p->window() : nullptr;
}

} // namespace

void QVTrackWindowOrder()
{
    static OrderTracker* tracker = nullptr;
    if (tracker || !QVOnUiThread()) return;
    tracker = new OrderTracker(qApp);
    qApp->installEventFilter(tracker);
    // The tracker dies with qApp, its parent; clearing the pointer lets a later application be
    // tracked anew.
    QObject::connect(tracker, &QObject::destroyed, [] { tracker = nullptr; });
}

void QVRaiseWindow(QWidget* window)
{
    if (!window || !QVOnUiThread()) return;
    QWidget* w = window->window();
    w->raise();
    // The filter reacts to Show and WindowActivate only, so the raise is recorded here.
    BringToFront(w);
}

bool QVIsToolOrTopmost(const QWidget* w)
{
    return w->windowType() == Qt::Tool || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool QVOnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The cast gives null for a missing application or one without widgets, which ends the test
    // before app is dereferenced.
    return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

QList<QPointer<QWidget>> QVTopLevelWindows()
{
    QList<QPointer<QWidget>> result;
    if (!QVOnUiThread()) return result;

    // Rank: the position in the recorded order; windows never seen come last,
    // in a stable order.
    const QWidgetList all = QApplication::topLevelWidgets();
    auto& order = Order();
    order.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    auto rank = [&order](const QWidget* w) {
        for (qsizetype i = 0; i < order.size(); ++i)
            if (order[i].data() == w) return i;
        // With A and B recorded they rank 0 and 1, and an unseen window ranks 2, behind both.
        return order.size();
    };
    auto before = [&rank](const QWidget* a, const QWidget* b) {
        const qsizetype ra = rank(a), rb = rank(b);
        // std::less orders unrelated pointers consistently, which a plain < does not promise; the
        // sort needs that for ties.
        return ra != rb ? ra < rb : std::less<const QWidget*>()(a, b);
    };

    // Roots (windows without an owner among the top-level windows) by band
    // and rank; each root's owned windows go in front of it.
    QList<QWidget*> roots;
    for (QWidget* w : all) {
        QWidget* owner = OwnerOf(w);
        if (!owner || !all.contains(owner)) roots.append(w);
    }
    std::stable_sort(roots.begin(), roots.end(), [&](QWidget* a, QWidget* b) {
        const bool ta = a->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        const bool tb = b->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        return ta != tb ? ta : before(a, b);
    });
    // Recursion puts owned windows first: a main window M with dialog D that owns tool T gives T,
    // D, M. The stay-on-top flag counts among roots only; an owned window stays with its owner.
    std::function<void(QWidget*)> place = [&](QWidget* w) {
        QList<QWidget*> owned;
        for (QWidget* o : all)
            if (o != w && OwnerOf(o) == w) owned.append(o);
        std::stable_sort(owned.begin(), owned.end(), before);
        for (QWidget* o : owned) place(o);
        result.append(w);
    };
    for (QWidget* r : roots) place(r);
    return result;
}

QList<QPointer<QWidget>> QVChildWindows(QWidget* parent)
{
    if (!parent) return QVTopLevelWindows();
    QList<QPointer<QWidget>> result;
    if (QThread::currentThread() != parent->thread()) return result;
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        for (QObject* o : w->children()) {
            if (!o->isWidgetType()) continue;
            auto* c = static_cast<QWidget*>(o);
            // Skipping an owned top-level window also leaves out everything inside it.
            if (c->isWindow()) continue;
            result.append(c);
            walk(c);
        }
    };
    walk(parent);
    return result;
}
