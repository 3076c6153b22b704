// Pins a docked bar in place: once locked, a click or double click on the
// bar's background neither starts a drag nor floats the bar, while its
// buttons keep working.
#pragma once
#include "toolkit/SubclassWnd.h"

#include <QPointer>

class CLockBar : public CSubclassWnd {
public:
    CLockBar() = default;
    ~CLockBar() override = default;

    // Hooks the bar's window and remembers the bar (null: unhooks).
    void SetBar(QWidget* bar);
    QWidget* GetBar() const { return bar_; }

    // Locks the bar: docks it where its frame puts it, takes away its drag
    // handle and lets the frame lay itself out again. There is no unlock.
    void LockBar();
    bool IsLocked() const { return locked_; }

    // While locked, presses and double clicks of the left button on no tool
    // of the bar are swallowed.
    bool WindowProc(QEvent* event) override;

protected:
    // Whether a tool (a child control) of the bar lies under the point, in
    // the bar's coordinates.
    virtual bool HitsTool(const QPoint& pos) const;

private:
    QPointer<QWidget> bar_;
    bool locked_ = false;
};
