// Status and progress reporting from any thread. Each registered thread keeps
// a stack of scoped status entries; the top entry of the thread that changed
// last is handed to the status manager (the status thread and its window,
// plugged in by the user-interface layer). On a thread that never registered
// every call does nothing, so library code may report progress anywhere.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "framework-core/FormatArg.h"

struct StatusEntry {
    std::u16string text;
    float value = 0.0f;
    float min = 0.0f;
    float max = 100.0f;
};

struct StatusThreadRecord {
    std::deque<StatusEntry> stack; // the top is the back
    // While not 0, changes to the stack are kept but not shown.
    std::int32_t suspendCount = 0;
};

// What the status front end needs of the status thread.
class IStatusManager {
public:
    virtual ~IStatusManager() = default;
    // Any thread: hands over a text and a fraction 0..1 (0 shows a moving bar).
    virtual void SetStatus(const std::u16string& text, float fraction) = 0;
    // Any thread: an empty text, which hides the window.
    virtual void ClearStatus() = 0;
    virtual std::thread::id ThreadId() const = 0;
};

// The pieces the user-interface layer plugs in at start-up.
struct StatusHooks {
    // Starts the status thread; null when it cannot be started.
    std::function<IStatusManager*()> startStatusThread;
    // Stops it; true when it ended in time.
    std::function<bool()> stopStatusThread;
    // Delivers the subtitle to the current document frame, when there is one
    // (called on the thread that set the subtitle, under the subtitle lock).
    std::function<void(const std::u16string& subtitle, bool redraw)> postSubtitle;
};

class CStatus {
public:
    template <class... A>
    explicit CStatus(std::u16string_view format, A&&... args)
    {
        const FormatArgs a = MakeFormatArgs(std::forward<A>(args)...);
        Push(format, &a, 0.0f, 0.0f, 100.0f);
    }
    template <class... A>
    explicit CStatus(unsigned stringId, A&&... args)
    {
        const FormatArgs a = MakeFormatArgs(std::forward<A>(args)...);
        Push(LoadFormat(stringId), &a, 0.0f, 0.0f, 100.0f);
    }
    CStatus(const CStatus&) = delete;
    CStatus& operator=(const CStatus&) = delete;
    virtual ~CStatus();

    static void SetHooks(StatusHooks hooks);

    static bool RegisterThread();
    static void UnregisterThread();
    static StatusThreadRecord* GetThreadRecord();
    // The status thread's id; a default id when none runs.
    static std::thread::id GetStatusThreadId();

    static void Push(std::u16string_view format, const FormatArgs* args, float value, float min, float max);

    template <class... A>
    static void SetText(unsigned stringId, A&&... args)
    {
        if (!HasFormat(stringId)) return;
        const FormatArgs a = MakeFormatArgs(std::forward<A>(args)...);
        SetTextV(LoadFormat(stringId), &a);
    }
    static void SetTextV(std::u16string_view format, const FormatArgs* args);
    static void SetTextAndValueV(std::u16string_view format, const FormatArgs* args, float value);
    // The text is shown as it stands ("%" included).
    static void SetTextAndValue(std::u16string_view text, int value);
    static void Reset();
    static void ClampValue();
    static void Refresh();

    template <class... A>
    static void SetSubtitle(std::u16string_view format, A&&... args)
    {
        const FormatArgs a = MakeFormatArgs(std::forward<A>(args)...);
        SetSubtitleV(format, &a);
    }
    template <class... A>
    static void SetSubtitle(unsigned stringId, A&&... args)
    {
        if (!HasFormat(stringId)) return;
        const FormatArgs a = MakeFormatArgs(std::forward<A>(args)...);
        SetSubtitleV(LoadFormat(stringId), &a);
    }
    static void SetSubtitleV(std::u16string_view format, const FormatArgs* args);
    static void ClearSubtitle(bool redraw);
    static std::u16string GetSubtitle();

    // The fraction Refresh shows for an entry (after clamping): 0 when the
    // value is at its minimum, else (value - min) / (max - min) within 0..1.
    static float FractionOf(const StatusEntry& entry);

protected:
    static std::u16string LoadFormat(unsigned stringId);
    static bool HasFormat(unsigned stringId);
    CStatus() = default; // for subclasses that push themselves
};

// Sets the calling thread's suspend count to 0 for its lifetime, so that the
// status shows even on a suspended thread (the alert box holds one).
class CStatusEnabler {
public:
    CStatusEnabler();
    CStatusEnabler(const CStatusEnabler&) = delete;
    CStatusEnabler& operator=(const CStatusEnabler&) = delete;
    virtual ~CStatusEnabler();

private:
    std::int32_t savedCount = 0;
};
