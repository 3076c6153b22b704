// Counted re-entry guards of the dialogs: a guard that is held makes the
// guarded work skip; leaving restores it, also when an exception passes.
#pragma once

struct CDialogGuard {
    int count = 0;
    bool flag = false;

    // Takes the guard; false (and nothing changed) when it is held.
    bool Enter()
    {
        if (flag) return false;
        ++count;
        flag = true;
        return true;
    }
    void Leave()
    {
        if (count < 0) count = 0;
        if (count > 0) --count;
        if (count == 0) flag = false;
    }
    bool IsHeld() const { return flag; }
};

// Holds a guard for a scope when it was free.
class CDialogGuardScope {
public:
    explicit CDialogGuardScope(CDialogGuard& guard) : guard_(guard), taken_(guard.Enter()) {}
    ~CDialogGuardScope()
    {
        if (taken_) guard_.Leave();
    }
    CDialogGuardScope(const CDialogGuardScope&) = delete;
    CDialogGuardScope& operator=(const CDialogGuardScope&) = delete;
    bool Taken() const { return taken_; }

private:
    CDialogGuard& guard_;
    bool taken_;
};
