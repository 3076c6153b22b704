// Cancel watches: a long operation on the user-interface thread (opening many
// files one after another, pumping events between them) registers a flag that
// Escape sets. The newest watch is the one a key press or a click cancels;
// a cancelled watch is removed at once, so a second Escape cancels the next.
//
// The "hooks" are application event filters, installed only while watches
// exist: the key filter while any does, the click filter while one wants
// clicks. Escape counts only while one of the program's windows is active,
// and neither counts while a modal dialog or a popup is up (the questions and
// alerts of the operation take their own input).
#pragma once
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <list>

class CCancelWatches : public QObject {
    Q_OBJECT
public:
    struct Watch {
        std::uint32_t cookie = 0;
        QPointer<QObject> window; // told "Cancel" when cancelled
        bool* flag = nullptr;     // set to true when cancelled
        bool wantsMouse = false;
    };

    // The watches of the process.
    static CCancelWatches& Instance();

    // Adds a watch on `flag` (cleared now) and returns its cookie; a null flag
    // only refreshes the filters and takes a new cookie.
    std::uint32_t AddCancelWatch(bool* flag) { return AddCancelWatch(flag, nullptr, false); }
    std::uint32_t AddCancelWatch(bool* flag, QObject* window, bool wantsMouse);
    void RemoveCancelWatch(std::uint32_t cookie);
    // Cancels the newest watch: its flag, its window's "Cancel", then removed.
    void CancelFront();

    int Count() const { return int(watches_.size()); }
    bool KeyFilterInstalled() const { return keyFilter_; }
    bool MouseFilterInstalled() const { return mouseFilter_; }
    // For tests of a counter that wraps round.
    void SetNextCookie(std::uint32_t next) { counter_ = next - 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateFilters();

    std::list<Watch> watches_; // the newest first
    std::uint32_t counter_ = 0;
    bool mouseWanted_ = false;
    bool keyFilter_ = false;
    bool mouseFilter_ = false;
};
