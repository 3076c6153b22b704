// The status window: one line of text over a progress bar in a small topmost
// popup that never takes the focus. It belongs to the status thread: on X11
// that thread has an X connection of its own and puts the picture, painted
// with QPainter into a QImage, on an X window, so the window keeps moving while
// the user-interface thread is busy. Without a connection the window exists
// only as its state, which keeps every decision observable.
#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

class CQVStatusWnd {
public:
    static constexpr int kRange = 1000; // progress positions
    static constexpr int kMarqueeStepMs = 250;

    // What the window takes from the user-interface thread, read there once.
    struct Metrics {
        double dpiX = 96.0;
        double dpiY = 96.0;
        int barHeight = 16; // the height of a horizontal scroll bar
        QRect screen{0, 0, 1024, 768};
        QColor face{0xEF, 0xEF, 0xEF};
        QColor text{0, 0, 0};
        QColor border{0x80, 0x80, 0x80};
        QColor bar{0x30, 0x8C, 0xC6};
        QColor barBack{0xFF, 0xFF, 0xFF};
    };

    // `conn` null: no X window, state only. The window starts hidden.
    CQVStatusWnd(const Metrics& metrics, xcb_connection_t* conn);
    CQVStatusWnd(const CQVStatusWnd&) = delete;
    CQVStatusWnd& operator=(const CQVStatusWnd&) = delete;
    ~CQVStatusWnd();

    // False when the X window could not be made (the object is then unusable).
    bool IsCreated() const { return created_; }
    bool IsVisible() const { return visible_; }
    // Centres the window over `over` (screen coordinates; the screen when
    // empty), puts it on top and shows it without activating it.
    void ShowCentered(QRect over);
    void Hide();

    void SetText(const QString& text);
    void SetMarquee(bool on);
    void SetProgress(float fraction);
    // Moves the indeterminate bar one step (every kMarqueeStepMs while shown).
    void StepMarquee();

    const QString& Text() const { return text_; }
    bool IsMarquee() const { return marquee_; }
    int Position() const { return position_; }
    int MarqueeOffset() const { return marqueeOffset_; }
    QRect Geometry() const { return geometry_; }
    QRect LabelRect() const { return label_; }
    QRect BarRect() const { return barRect_; }

    // The window's picture as it is now.
    QImage Render() const;
    // Handles one event of the status thread's X connection.
    void HandleEvent(const void* xcbEvent);
    std::uint32_t XWindow() const { return window_; }

    // Live status windows in the process (tests check that stopping destroys them).
    static int LiveCount();

private:
    void Repaint();

    Metrics metrics_;
    xcb_connection_t* conn_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    bool created_ = false;
    bool visible_ = false;
    QRect geometry_;
    QRect label_;
    QRect barRect_;
    QString text_;
    bool marquee_ = true;
    int position_ = 0;
    int marqueeOffset_ = 0;
};
