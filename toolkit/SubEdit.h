// The editable list's single in-place editor: a line edit laid over a text
// cell. Tab and Shift+Tab move along the row, Enter and focus loss store,
// Escape discards; each reaches the list as a registered message.
#pragma once
#include <QLineEdit>
#include <QRect>

class CSubEditList;

class CSubEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kControlId = 666;

    explicit CSubEdit(CSubEditList* list);

    // Moves the editor over `rect` (viewport coordinates), on top, and shows it.
    void Place(const QRect& rect);
    const QRect& PlacedRect() const { return placed_; }
    bool IsActive() const { return active_; }
    void SetActive(bool on) { active_ = on; }
    void SetSuppressPaint(bool on) { suppressPaint_ = on; }

protected:
    bool event(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnKey(int key, Qt::KeyboardModifiers mods);

    CSubEditList* list_;
    QRect placed_;
    bool active_ = false;
    bool suppressPaint_ = false;
};
