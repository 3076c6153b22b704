/*
 * Keeps a stack of status entries for each registered thread and passes the calling thread's top
 * entry to the status manager. A change edits that thread's record, then Refresh clamps the value,
 * turns it into a fraction and calls the manager under the registry lock. RegisterThread has to
 * run on a thread before its entries count, and it starts the manager through a hook, so SetHooks
 * comes before it. The subtitle is a single text shared by the threads, with its own lock, and
 * goes out through another hook.
 */
#include "framework-core/Status.h"

#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The status registry. Lock order: subtitle lock, then registry lock, then the
// manager's own lock. Records are only removed by their own thread, so a
// pointer to one stays valid for that thread after the lock is released.
struct Registry {
    // Recursive because Refresh holds it while ClampValue takes it again through GetThreadRecord.
    std::recursive_mutex lock;
    // A map node stays where it is when other threads are added or removed, which the pointers
    // from GetThreadRecord depend on.
    std::map<std::thread::id, StatusThreadRecord> threads;
    IStatusManager* manager = nullptr;
    StatusHooks hooks;
};

struct Subtitle {
    std::recursive_mutex lock;
    std::u16string text;
    std::atomic<bool> redraw{true};
};

// Never destroyed: status objects may still be popped by exit-time destructors.
Registry& TheRegistry()
{
    static Registry* r = new Registry;
    return *r;
}

Subtitle& TheSubtitle()
{
    static Subtitle* s = new Subtitle;
    return *s;
}

std::u16string Formatted(std::u16string_view format, const FormatArgs* args)
{
    std::u16string out;
    if (args) CUtils::FormatV(format, *args, out);
    else CUtils::FormatV(format, FormatArgs{}, out);
    return out;
}

// The calling thread's record with a non-empty stack, or null.
StatusThreadRecord* TopRecord()
{
    StatusThreadRecord* rec = CStatus::GetThreadRecord();
    return rec && !rec->stack.empty() ? rec : nullptr;
}

// The hook is copied under the registry lock and called after its release. A suspended or
// unregistered thread keeps the stored text but posts nothing.
void PostSubtitle()
{
    Subtitle& sub = TheSubtitle();
    StatusThreadRecord* rec = CStatus::GetThreadRecord();
    if (!rec || rec->suspendCount != 0) return;
    std::function<void(const std::u16string&, bool)> post;
    {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.lock);
        post = reg.hooks.postSubtitle;
    }
    if (!post) return;
    std::lock_guard lock(sub.lock);
    post(sub.text, sub.redraw.load());
}

} // namespace

std::u16string CStatus::LoadFormat(unsigned stringId) { return LoadResString(stringId); }
bool CStatus::HasFormat(unsigned stringId) { return HasResString(stringId); }

// Pops the calling thread's top entry, whichever object pushed it, so status objects must end in
// reverse order on the thread that made them.
CStatus::~CStatus()
{
    StatusThreadRecord* rec = TopRecord();
    if (!rec) return;
    rec->stack.pop_back();
    Refresh();
}

void CStatus::SetHooks(StatusHooks hooks)
{
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.lock);
    reg.hooks = std::move(hooks);
}

bool CStatus::RegisterThread()
{
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.lock);
    if (!reg.manager && reg.hooks.startStatusThread) reg.manager = reg.hooks.startStatusThread();
    // The record is added even when no manager could be started, so false means either no manager
    // or a thread that was registered before. A later call tries the start again.
    const bool inserted = reg.threads.try_emplace(std::this_thread::get_id()).second;
    return reg.manager != nullptr && inserted;
}

void CStatus::UnregisterThread()
{
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.lock);
    reg.threads.erase(std::this_thread::get_id());
    if (reg.threads.empty() && reg.manager) {
        if (reg.hooks.stopStatusThread) reg.hooks.stopStatusThread();
        reg.manager = nullptr;
    }
}

StatusThreadRecord* CStatus::GetThreadRecord()
{
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.lock);
    auto it = reg.threads.find(std::this_thread::get_id());
    return it == reg.threads.end() ? nullptr : &it->second;
}

std::thread::id CStatus::GetStatusThreadId()
{
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.lock);
    return reg.manager ? reg.manager->ThreadId() : std::thread::id();
}

void CStatus::Push(std::u16string_view format, const FormatArgs* args, float value, float min, float max)
{
    StatusThreadRecord* rec = GetThreadRecord();
    if (!rec) return;
    rec->stack.push_back(StatusEntry{Formatted(format, args), value, min, max});
    Refresh();
}

void CStatus::SetTextV(std::u16string_view format, const FormatArgs* args)
{
    StatusThreadRecord* rec = TopRecord();
    if (!rec) return;
    rec->stack.back().text = Formatted(format, args);
    if (rec->suspendCount == 0) Refresh();
}

void CStatus::SetTextAndValueV(std::u16string_view format, const FormatArgs* args, float value)
{
    StatusThreadRecord* rec = TopRecord();
    if (!rec) return;
    rec->stack.back().text = Formatted(format, args);
    rec->stack.back().value = value;
    ClampValue();
    if (rec->suspendCount == 0) Refresh();
}

// Doubles each percent sign so that the formatter gives back the text unchanged: "50%" goes in as
// "50%%".
void CStatus::SetTextAndValue(std::u16string_view text, int value)
{
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        escaped.push_back(c);
        if (c == u'%') escaped.push_back(u'%');
    }
    const FormatArgs none;
    SetTextAndValueV(escaped, &none, static_cast<float>(value));
}

void CStatus::Reset()
{
    StatusThreadRecord* rec = TopRecord();
    if (!rec) return;
    rec->stack.back().text.clear();
    rec->stack.back().value = rec->stack.back().min;
    Refresh();
}

// Swapped bounds are put in order first: min 100, max 0 and value 130 become 0..100 with value
// 100. A NaN value fails both comparisons and stays as it is.
void CStatus::ClampValue()
{
    StatusThreadRecord* rec = TopRecord();
    if (!rec) return;
    StatusEntry& e = rec->stack.back();
    if (e.min > e.max) std::swap(e.min, e.max);
    if (e.min > e.value) e.value = e.min;
    else if (e.value > e.max) e.value = e.max;
}

// Value 20 in 10..50 gives 10 / 40 = 0.25. The two equality tests come first to avoid dividing by
// zero when the range is empty.
float CStatus::FractionOf(const StatusEntry& e)
{
    if (e.value == e.min) return 0.0f;
    if (e.max == e.min) return 1.0f;
    const float f = (e.value - e.min) / (e.max - e.min);
    if (!(f > 0.0f)) return 0.0f; // NaN included
    return f > 1.0f ? 1.0f : f;
}

void CStatus::Refresh()
{
    StatusThreadRecord* rec = GetThreadRecord();
    if (!rec || rec->suspendCount != 0) return;
    Registry& reg = TheRegistry();
    // Held through the manager call, so that UnregisterThread on another thread cannot stop the
    // manager in between.
    std::lock_guard lock(reg.lock);
    if (rec->stack.empty()) {
        if (reg.manager) reg.manager->ClearStatus();
        return;
    }
    ClampValue();
    const StatusEntry& top = rec->stack.back();
    const float fraction = FractionOf(top);
    if (reg.manager) reg.manager->SetStatus(top.text, fraction);
}

void CStatus::SetSubtitleV(std::u16string_view format, const FormatArgs* args)
{
    std::u16string text = Formatted(format, args);
    Subtitle& sub = TheSubtitle();
    std::lock_guard lock(sub.lock);
    sub.text = std::move(text);
    PostSubtitle();
}

void CStatus::ClearSubtitle(bool redraw)
{
    Subtitle& sub = TheSubtitle();
    // The flag applies to the post made below and gets its earlier value back afterwards.
    const bool old = sub.redraw.exchange(redraw);
    {
        std::lock_guard lock(sub.lock);
        sub.text.clear();
        PostSubtitle();
    }
    sub.redraw.store(old);
}

std::u16string CStatus::GetSubtitle()
{
    Subtitle& sub = TheSubtitle();
    std::lock_guard lock(sub.lock);
    return sub.text;
}

// Saves the count, so a nested enabler restores what it found: 2 becomes 0 and then 2 again.
// Nothing is redrawn here; the next change shows.
CStatusEnabler::CStatusEnabler()
{
    if (StatusThreadRecord* rec = CStatus::GetThreadRecord()) {
        savedCount = rec->suspendCount;
        rec->suspendCount = 0;
    }
}

CStatusEnabler::~CStatusEnabler()
{
    if (StatusThreadRecord* rec = CStatus::GetThreadRecord()) rec->suspendCount = savedCount;
    savedCount = 0;
}
