// Hook chains on windows: an object watches and may swallow the events of a
// window that another object owns, without taking the window over. Several
// hooks may sit on one window; the one attached last sees each event first
// and passes it on to the next, the last one to the window itself.
//
// One event filter per hooked window runs the chain. When the window is
// destroyed every hook of it is detached.
#pragma once
#include <QPointer>
#include <QWidget>

#include <unordered_map>

class QEvent;
class CSubclassWndFilter;

class CSubclassWnd {
public:
    CSubclassWnd() = default;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;
    // Detaches the hook when it is still attached.
    virtual ~CSubclassWnd();

    // Attaches the hook to the window, or with null detaches it. A hook that
    // is attached must be detached before it is attached to another window;
    // attaching it again to its own window changes nothing. Always true.
    bool HookWindow(QWidget* window);

    // Sees every event of the window. Overrides inspect or change the event
    // and call this base operation to pass it on, or return without calling
    // it to swallow it. True means the event was consumed: the window does
    // not see it.
    virtual bool WindowProc(QEvent* event);

    QWidget* GetHookedWindow() const { return window_; }
    bool IsHooked() const { return window_ != nullptr; }
    CSubclassWnd* GetNextHook() const { return next_; }

private:
    friend class CSubclassWndMap;
    QWidget* window_ = nullptr;
    CSubclassWnd* next_ = nullptr;
};

// The process-wide map of hooked windows to the head of their chains (the
// hook attached last). A window is in the map exactly while it has a hook.
class CSubclassWndMap {
public:
    static CSubclassWndMap& GetHookMap();

    void Add(QWidget* window, CSubclassWnd* hook);
    // Removing a hook that is not in its window's chain changes nothing.
    void Remove(CSubclassWnd* hook);

    // The head of the window's chain, or null.
    CSubclassWnd* Lookup(const QWidget* window) const;
    std::size_t Count() const { return map_.size(); }

private:
    friend class CSubclassWndFilter;
    struct Entry {
        CSubclassWnd* head = nullptr;
        CSubclassWndFilter* filter = nullptr;
    };
    // The window is being destroyed: every hook of it is detached.
    void DetachAll(QObject* window);
    bool Dispatch(QObject* window, QEvent* event);

    std::unordered_map<const QObject*, Entry> map_;
};
