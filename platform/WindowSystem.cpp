#include "platform/WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// The application's X connection and the root of its first screen; a null
// connection without a working X server.
std::pair<xcb_connection_t*, xcb_window_t> XRoot()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection)) return {nullptr, 0};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return {nullptr, 0};
    return {connection, screen->root};
}

// Follows the focus events of the program's windows. A program that grabs
// the keyboard sends the focused window a FocusOut of mode "grab" and, on
// letting go, a FocusIn of mode "ungrab"; any later change of focus reaches
// the window as an event of another kind.
class CGrabWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT) return false;
        // FocusIn and FocusOut share one layout.
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
        // Sent to the window under the pointer, not to the one with the focus.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
        grabbedAway = kind == XCB_FOCUS_OUT && focus->mode == XCB_NOTIFY_MODE_GRAB;
        return false;
    }

    QPointer<QCoreApplication> watched;
    bool grabbedAway = false;
};

// Made once and kept to the end: an application may still hold it.
CGrabWatch& GrabWatch()
{
    static CGrabWatch* watch = new CGrabWatch;
    return *watch;
}

// Follows the changes of the window manager's states (_NET_WM_STATE) of the
// program's windows: Qt selects their property changes itself.
class CStateWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !changed) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom != state) return false;
        // Qt reads the same event after the filters; the window's state in
        // Qt is the new one once the call comes.
        const WId window = property->window;
        QMetaObject::invokeMethod(
            watched.data(), [call = changed, window] { call(window); }, Qt::QueuedConnection);
        return false;
    }

    QPointer<QCoreApplication> watched;
    xcb_atom_t state = XCB_ATOM_NONE;
    std::function<void(WId)> changed;
};

CStateWatch& StateWatch()
{
    static CStateWatch* watch = new CStateWatch; // kept to the end, as the grab watch
    return *watch;
}

// The names the checks ask about.
enum AtomName { kWmState, kMaximizedVert, kMaximizedHorz, kFullScreen, kSupportingWmCheck, kAtomCount };
constexpr const char* kAtomNameText[kAtomCount] = {"_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                                                   "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                                                   "_NET_SUPPORTING_WM_CHECK"};
using AtomSet = std::array<xcb_atom_t, kAtomCount>;

// The atoms of those names, asked of the X server once for the connection,
// all in one round trip: a name keeps its atom while the server runs. Made
// where missing (as Qt does for the same names), so that a name no client
// has used yet is not remembered as unknown. None without an answer, which
// is asked for again next time.
AtomSet Atoms(xcb_connection_t* connection)
{
    static std::mutex mutex;
    static xcb_connection_t* asked = nullptr;
    static AtomSet known{};
    const std::lock_guard<std::mutex> lock(mutex);
    if (!connection) return AtomSet{};
    if (connection == asked) return known;
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(kAtomNameText[i])), kAtomNameText[i]);
    AtomSet atoms{};
    bool answered = true;
    for (int i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        if (reply) atoms[i] = reply->atom;
        else answered = false;
        std::free(reply);
    }
    if (!answered) return AtomSet{};
    asked = connection;
    known = atoms;
    return known;
}

xcb_atom_t Atom(xcb_connection_t* connection, AtomName name) { return Atoms(connection)[name]; }

// The window manager's states of a window (its _NET_WM_STATE); none
// without an X server.
std::set<xcb_atom_t> WindowStates(WId window)
{
    const auto connection = XRoot().first;
    if (!connection || !window) return {};
    const xcb_atom_t state = Atom(connection, kWmState);
    if (state == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window), state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    std::set<xcb_atom_t> states(atoms, atoms + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    std::free(reply);
    return states;
}

// Whether the states hold the named one.
bool HasState(const std::set<xcb_atom_t>& states, AtomName name)
{
    if (states.empty()) return false;
    const xcb_atom_t atom = Atom(XRoot().first, name);
    return atom != XCB_ATOM_NONE && states.count(atom) > 0;
}

} // namespace

bool CWindowSystem::PointerButtonHeld()
{
    const auto [connection, root] = XRoot();
    if (!connection) return false;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (!reply) return false;
    const bool held = reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(reply);
    return held;
}

void CWindowSystem::WatchKeyboardGrabs()
{
    CGrabWatch& watch = GrabWatch();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watch.watched == app) return;
    watch.watched = app;
    watch.grabbedAway = false;
    app->installNativeEventFilter(&watch);
}

bool CWindowSystem::FocusIsOurs()
{
    const auto [connection, root] = XRoot();
    if (!connection) return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply) return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && xcb_window_t(window->winId()) == focus) return true;
    }
    return false;
}

bool CWindowSystem::KeyboardGrabbedAway()
{
    // A window that went away with the focus while the keyboard was held
    // sends no event: the focus must still be the program's.
    const CGrabWatch& watch = GrabWatch();
    return watch.watched && watch.grabbedAway && FocusIsOurs();
}

bool CWindowSystem::WindowManagerRunning()
{
    const auto [connection, root] = XRoot();
    if (!connection) return false;
    const xcb_atom_t check = Atom(connection, kSupportingWmCheck);
    if (check == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!reply) return false;
    const bool running = xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t));
    std::free(reply);
    return running;
}

std::optional<QRect> CWindowSystem::ClientOnScreen(WId window)
{
    const auto [connection, root] = XRoot();
    if (!connection || !window) return std::nullopt;
    const auto id = xcb_window_t(window);
    const xcb_translate_coordinates_cookie_t at = xcb_translate_coordinates(connection, id, root, 0, 0);
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(connection, id);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(connection, at, nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, size, nullptr);
    std::optional<QRect> rect;
    if (origin && geometry) rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(origin);
    std::free(geometry);
    return rect;
}

Qt::Orientations CWindowSystem::MaximisedDirections(WId window)
{
    const std::set<xcb_atom_t> states = WindowStates(window);
    Qt::Orientations directions;
    if (HasState(states, kMaximizedVert)) directions |= Qt::Vertical;
    if (HasState(states, kMaximizedHorz)) directions |= Qt::Horizontal;
    return directions;
}

bool CWindowSystem::LaidOutByWindowManager(WId window)
{
    const std::set<xcb_atom_t> states = WindowStates(window);
    return HasState(states, kFullScreen) || HasState(states, kMaximizedVert) || HasState(states, kMaximizedHorz);
}

void CWindowSystem::MarkMaximised(WId window, Qt::Orientations directions)
{
    const auto connection = XRoot().first;
    if (!connection || !window || !directions) return;
    const AtomSet atoms = Atoms(connection);
    const xcb_atom_t state = atoms[kWmState];
    if (state == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> marks;
    if (directions & Qt::Vertical) marks.push_back(atoms[kMaximizedVert]);
    if (directions & Qt::Horizontal) marks.push_back(atoms[kMaximizedHorz]);
    std::erase(marks, XCB_ATOM_NONE);
    const std::set<xcb_atom_t> states = WindowStates(window);
    std::erase_if(marks, [&](xcb_atom_t atom) { return states.count(atom) > 0; });
    if (marks.empty()) return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(window), state, XCB_ATOM_ATOM, 32,
                        uint32_t(marks.size()), marks.data());
    xcb_flush(connection);
}

void CWindowSystem::WatchStates(std::function<void(WId)> changed)
{
    CStateWatch& watch = StateWatch();
    watch.changed = std::move(changed);
    QCoreApplication* app = QCoreApplication::instance();
    const auto connection = XRoot().first;
    if (!app || !connection || watch.watched == app) return;
    watch.state = Atom(connection, kWmState);
    watch.watched = app;
    app->installNativeEventFilter(&watch);
}
