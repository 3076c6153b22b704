// Holds a window's drawing while several changes are made; the window draws
// again when the last lock is undone.
#pragma once
#include <QPointer>
#include <QWidget>

#include <cstdint>

class CRedrawLock {
public:
    explicit CRedrawLock(QWidget* window = nullptr) : window_(window) {}

    void Lock()
    {
        if (count_++ == 0 && window_) window_->setUpdatesEnabled(false);
    }
    // Lowers a positive count; at zero the window draws again.
    void Unlock()
    {
        if (count_ > 0) --count_;
        if (count_ == 0) {
            count_ = 0;
            if (window_) window_->setUpdatesEnabled(true);
        }
    }
    std::int32_t Count() const { return count_; }

private:
    std::int32_t count_ = 0;
    QPointer<QWidget> window_;
};
