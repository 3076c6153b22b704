// Raises a flag for a scope and writes the old value back, also when an
// exception passes; the controls use it to tell their own changes from the
// user's.
#pragma once

class CFlagGuard {
public:
    explicit CFlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~CFlagGuard() { flag_ = old_; }
    CFlagGuard(const CFlagGuard&) = delete;
    CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};
