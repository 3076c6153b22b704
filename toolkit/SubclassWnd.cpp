/*
 * Links hooks into one chain per window and sends the window's events through it. HookWindow works
 * on the shared map, which creates a window's filter with its first hook and deletes it with its
 * last. The filter passes events to Dispatch, which calls the head's WindowProc; the base
 * WindowProc then moves along next_. The map holds plain pointers and does not own the hooks.
 */
#include "toolkit/SubclassWnd.h"

#include <QEvent>
#include <QObject>

// Runs the chain of one window. It is not a child of the window, so that it
// outlives the window's children while the window is torn down.
class CSubclassWndFilter : public QObject {
public:
    explicit CSubclassWndFilter(QWidget* window) : window_(window)
    {
        window->installEventFilter(this);
        // By the time destroyed is emitted the widget part is gone, so the window is captured as a
        // QObject and serves only as the map's key.
        connection_ = QObject::connect(window, &QObject::destroyed, [w = static_cast<QObject*>(window)] {
            CSubclassWndMap::GetHookMap().DetachAll(w);
        });
    }
    ~CSubclassWndFilter() override
    {
        // The connection has no receiver object, so Qt would not end it together with this filter.
        QObject::disconnect(connection_);
        if (!window_.isNull()) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return CSubclassWndMap::GetHookMap().Dispatch(watched, event);
    }

private:
    QPointer<QWidget> window_;
    QMetaObject::Connection connection_;
};

CSubclassWnd::~CSubclassWnd()
{
    if (window_) HookWindow(nullptr);
}

bool CSubclassWnd::HookWindow(QWidget* window)
{
    if (window) {
        if (window_ == window) return true;
        // A hook has a single next_ link and so can sit in one chain only.
        if (window_) HookWindow(nullptr);
        CSubclassWndMap::GetHookMap().Add(window, this);
    } else if (window_) {
        CSubclassWndMap::GetHookMap().Remove(this);
    }
    return true;
}

// At the end of the chain false lets Qt deliver the event to the window.
bool CSubclassWnd::WindowProc(QEvent* event) { return next_ ? next_->WindowProc(event) : false; }

CSubclassWndMap& CSubclassWndMap::GetHookMap()
{
    static CSubclassWndMap map;
    return map;
}

void CSubclassWndMap::Add(QWidget* window, CSubclassWnd* hook)
{
    if (!window || !hook) return;
    Entry& e = map_[window];
    hook->next_ = e.head;
    hook->window_ = window;
    e.head = hook;
    if (!e.filter) e.filter = new CSubclassWndFilter(window);
}

void CSubclassWndMap::Remove(CSubclassWnd* hook)
{
    if (!hook || !hook->window_) return;
    auto it = map_.find(hook->window_);
    if (it == map_.end()) return;
    Entry& e = it->second;
    bool found = false;
    if (e.head == hook) {
        e.head = hook->next_;
        found = true;
    } else {
        for (CSubclassWnd* h = e.head; h; h = h->next_) {
            if (h->next_ == hook) {
                h->next_ = hook->next_;
                found = true;
                break;
            }
        }
    }
    if (!found) return;
    hook->next_ = nullptr;
    hook->window_ = nullptr;
    if (!e.head) {
        // The entry is gone after the erase and e with it, so the filter pointer is copied out
        // first.
        CSubclassWndFilter* filter = e.filter;
        map_.erase(it);
        delete filter;
    }
}

CSubclassWnd* CSubclassWndMap::Lookup(const QWidget* window) const
{
    auto it = map_.find(window);
    return it == map_.end() ? nullptr : it->second.head;
}

void CSubclassWndMap::DetachAll(QObject* window)
{
    // The entry is looked up again on each pass, because detaching the last hook erases it. That
    // also ends the loop.
    for (;;) {
        auto it = map_.find(window);
        if (it == map_.end()) return;
        it->second.head->HookWindow(nullptr);
    }
}

bool CSubclassWndMap::Dispatch(QObject* window, QEvent* event)
{
    auto it = map_.find(window);
    if (it == map_.end() || !it->second.head) return false;
    return it->second.head->WindowProc(event);
}
