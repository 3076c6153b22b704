/*
 * Lays out, paints and places a small popup of text over a bar, with or without an X connection
 * behind it. The constructor fixes the layout once from the metrics; the setters then change plain
 * members and call Repaint, which has Render draw the whole picture afresh and copies it to the X
 * window. Repaint does nothing while the window is hidden, so setters may run before ShowCentered,
 * which paints what they left. The members have no lock, so calls on one object must not overlap.
 */
#include "framework/StatusWnd.h"

#include <QFont>
#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<int> gLive{0};

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Waits for the server's answer, so each call costs a round trip. The 0 lets the server create an
// unknown name; a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = XCB_ATOM_NONE;
    if (r) a = r->atom;
    free(r);
    return a;
}

xcb_screen_t* FirstScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

} // namespace

CQVStatusWnd::CQVStatusWnd(const Metrics& metrics, xcb_connection_t* conn) : metrics_(metrics), conn_(conn)
{
    // 250 x 75 points; the label fills the upper half less a 6-point margin,
    // the bar is centred in the lower half under the label's width.
    const int w = Round(250.0 * metrics_.dpiX / 72.0);
    const int h = Round(75.0 * metrics_.dpiY / 72.0);
    geometry_ = QRect(0, 0, w, h);
    // At 96 dpi w is 333 and h is 100, so the margin is 8, the label 317 x 34 at (8, 8), and a
    // 16-pixel bar starts at 42 + (100 - 42 - 16) / 2 = 63. The caps w / 2 and h / 4 keep a tiny
    // window's label from a negative size.
    const int margin = std::min({Round(6.0 * metrics_.dpiX / 72.0), w / 2, h / 4});
    label_ = QRect(0, 0, w, h / 2).adjusted(margin, margin, -margin, -margin);
    const int below = label_.bottom() + 1;
    const int barTop = below + (h - below - metrics_.barHeight) / 2;
    barRect_ = QRect(label_.left(), barTop, label_.width(), metrics_.barHeight);

    if (conn_) {
        xcb_screen_t* screen = FirstScreen(conn_);
        window_ = xcb_generate_id(conn_);
        const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
        // Values must stand in the order of the mask bits, lowest first. Override-redirect keeps
        // the window manager from placing or framing the popup; the exposure mask brings the
        // events HandleEvent needs.
        const uint32_t values[] = {metrics_.face.rgb() & 0xFFFFFFu, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_void_cookie_t ck = xcb_create_window_checked(
            conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, static_cast<uint16_t>(w),
            static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
        // The checked request waits for the server's verdict. On failure created_ stays false, so
        // the destructor does not lower gLive.
        if (xcb_generic_error_t* err = xcb_request_check(conn_, ck)) {
            free(err);
            window_ = 0;
            return;
        }
        const char cls[] = "Zephyrolancia-CQVStatusWnd\0Zephyrolancia-CQVStatusWnd";
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls,
                            cls);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 26, cls);
        // Never takes the focus, stays above, and is a notification to window managers.
        const uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const xcb_atom_t type = Atom(conn_, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t notification = Atom(conn_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, type, XCB_ATOM_ATOM, 32, 1, &notification);
        const xcb_atom_t state = Atom(conn_, "_NET_WM_STATE");
        const xcb_atom_t above = Atom(conn_, "_NET_WM_STATE_ABOVE");
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, state, XCB_ATOM_ATOM, 32, 1, &above);
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, window_, 0, nullptr);
        xcb_flush(conn_);
    }
    created_ = true;
    ++gLive;
}

CQVStatusWnd::~CQVStatusWnd()
{
    // The connection is borrowed: it must still be open here and is not closed.
    if (conn_ && window_) {
        if (gc_) xcb_free_gc(conn_, gc_);
        xcb_destroy_window(conn_, window_);
        xcb_flush(conn_);
    }
    if (created_) --gLive;
}

int CQVStatusWnd::LiveCount() { return gLive.load(); }

void CQVStatusWnd::ShowCentered(QRect over)
{
    if (!over.isValid()) over = metrics_.screen;
    geometry_.moveCenter(over.center());
    // Set before Repaint, which returns at once for a hidden window.
    visible_ = true;
    if (conn_ && window_) {
        const uint32_t values[] = {static_cast<uint32_t>(geometry_.x()), static_cast<uint32_t>(geometry_.y()),
                                   XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        xcb_map_window(conn_, window_);
        Repaint();
    }
}

void CQVStatusWnd::Hide()
{
    visible_ = false;
    if (conn_ && window_) {
        xcb_unmap_window(conn_, window_);
        xcb_flush(conn_);
    }
}

void CQVStatusWnd::SetText(const QString& text)
{
    text_ = text;
    Repaint();
}

void CQVStatusWnd::SetMarquee(bool on)
{
    // A repeated call leaves the offset alone, so the moving block does not jump back to the
    // start.
    if (marquee_ == on) return;
    marquee_ = on;
    marqueeOffset_ = 0;
    Repaint();
}

void CQVStatusWnd::SetProgress(float fraction)
{
    // The marquee must be switched off first, or the fraction is dropped.
    if (marquee_) return;
    float f = fraction;
    // Written as a negation so that NaN also becomes 0.
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    position_ = std::clamp(Round(f * kRange), 0, kRange);
    Repaint();
}

void CQVStatusWnd::StepMarquee()
{
    if (!marquee_) return;
    // A bar 317 wide moves 26 a step and wraps at 317 + 79 = 396: after 390 comes 416 % 396 = 20.
    // The extra quarter lets the block slide out on the right before it re-enters; max keeps the
    // modulus above zero.
    marqueeOffset_ = (marqueeOffset_ + std::max(1, barRect_.width() / 12)) %
                     std::max(1, barRect_.width() + barRect_.width() / 4);
    Repaint();
}

QImage CQVStatusWnd::Render() const
{
    QImage img(geometry_.size(), QImage::Format_RGB32);
    img.fill(metrics_.face);
    QPainter p(&img);
    p.setPen(metrics_.border);
    p.drawRect(0, 0, img.width() - 1, img.height() - 1);

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, Round(9.0 * metrics_.dpiY / 72.0)));
    p.setFont(font);
    p.setPen(metrics_.text);
    p.drawText(label_, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);

    p.setPen(metrics_.border);
    p.setBrush(metrics_.barBack);
    p.drawRect(barRect_.adjusted(0, 0, -1, -1));
    const QRect inner = barRect_.adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(metrics_.bar);
    if (marquee_) {
        const int block = std::max(1, inner.width() / 4);
        p.setClipRect(inner);
        p.drawRect(QRect(inner.left() + marqueeOffset_ - block, inner.top(), block, inner.height()));
    } else {
        // Rounds down: 315 inner pixels at position 500 give 157, while position 3 gives 0 and
        // draws nothing.
        const int filled = static_cast<int>(static_cast<long long>(inner.width()) * position_ / kRange);
        if (filled > 0) p.drawRect(QRect(inner.left(), inner.top(), filled, inner.height()));
    }
    return img;
}

void CQVStatusWnd::Repaint()
{
    if (!conn_ || !window_ || !visible_) return;
    const QImage img = Render();
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_t* screen = FirstScreen(conn_);
    if (screen->root_depth != 24 && screen->root_depth != 32) return; // keeps its background colour
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return;
    // Large pictures go in strips that fit the server's request size.
    const uint32_t maxBytes = xcb_get_maximum_request_length(conn_) * 4u - 64u;
    const int stride = static_cast<int>(img.bytesPerLine());
    // The server's limit counts 4-byte units, and 64 bytes are held back for the request header.
    // With 65535 units and a 333-pixel row of 1332 bytes, 196 rows fit, so a 100-row picture goes
    // in one put.
    const int rowsPerPut = std::max(1, static_cast<int>(maxBytes / static_cast<uint32_t>(stride)));
    for (int y = 0; y < img.height(); y += rowsPerPut) {
        const int rows = std::min(rowsPerPut, img.height() - y);
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(img.width()),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, screen->root_depth,
                      static_cast<uint32_t>(stride * rows), img.constScanLine(y));
    }
    xcb_flush(conn_);
}

void CQVStatusWnd::HandleEvent(const void* event)
{
    const auto* e = static_cast<const xcb_generic_event_t*>(event);
    if ((e->response_type & 0x7F) == XCB_EXPOSE) {
        const auto* ex = reinterpret_cast<const xcb_expose_event_t*>(e);
        // The count tells how many expose events still follow, so waiting for 0 gives one full
        // repaint per series.
        if (ex->window == window_ && ex->count == 0) Repaint();
    }
}
