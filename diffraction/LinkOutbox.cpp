/*
 * Keeps one queue per window in an ordered map and carries records from Push through StartNext to
 * Finish. The record in flight is held apart from the waiting ones, so the limit and DropSession
 * leave it alone. A window sends nothing more until Finish gets its ticket or DropWindow forgets
 * it.
 */
#include "diffraction/LinkOutbox.h"

#include <algorithm>

std::optional<CLinkOutbox::Item> CLinkOutbox::Push(std::uint32_t window, Item item)
{
    Queue& q = queues_[window];
    std::optional<Item> dropped;
    if (q.waiting.size() >= kMaxWaiting) {
        const auto old = std::find_if(q.waiting.begin(), q.waiting.end(), [](const Item& i) { return i.supersedable; });
        // The refused record itself comes back, so the caller learns of the loss either way.
        if (old == q.waiting.end()) return item;
        dropped = std::move(*old);
        q.waiting.erase(old);
    }
    q.waiting.push_back(std::move(item));
    return dropped;
}

std::optional<CLinkOutbox::Started> CLinkOutbox::StartNext()
{
    // Lowest window first: with two records each for 5 and 9, calls start 5, then 9, then nothing
    // until a Finish.
    for (auto& [window, q] : queues_) {
        if (q.inFlight || q.waiting.empty()) continue;
        q.inFlight = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.ticket = nextTicket_++;
        return Started{window, q.ticket, q.inFlight->bytes};
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, CLinkOutbox::Item>> CLinkOutbox::Finish(std::uint64_t ticket)
{
    for (auto& [window, q] : queues_) {
        // The ticket number outlives its record, so inFlight is tested too.
        if (!q.inFlight || q.ticket != ticket) continue;
        std::pair<std::uint32_t, Item> done{window, std::move(*q.inFlight)};
        // A moved-from optional still holds a value; without the reset the window would stay
        // blocked.
        q.inFlight.reset();
        Prune(window);
        return done;
    }
    return std::nullopt;
}

std::size_t CLinkOutbox::DropWindow(std::uint32_t window)
{
    const auto it = queues_.find(window);
    if (it == queues_.end()) return 0;
    const std::size_t n = it->second.waiting.size();
    queues_.erase(it);
    return n;
}

std::size_t CLinkOutbox::DropSession(const Guid& session)
{
    std::size_t n = 0;
    for (auto it = queues_.begin(); it != queues_.end();) {
        auto& waiting = it->second.waiting;
        const auto end = std::remove_if(waiting.begin(), waiting.end(),
                                        [&](const Item& i) { return i.session == session; });
        n += std::size_t(waiting.end() - end);
        waiting.erase(end, waiting.end());
        // A queue with a record in flight stays, so that Finish still finds its ticket.
        if (waiting.empty() && !it->second.inFlight) it = queues_.erase(it);
        else ++it;
    }
    return n;
}

std::size_t CLinkOutbox::Waiting(std::uint32_t window) const
{
    const auto it = queues_.find(window);
    return it == queues_.end() ? 0 : it->second.waiting.size();
}

bool CLinkOutbox::InFlight(std::uint32_t window) const
{
    const auto it = queues_.find(window);
    return it != queues_.end() && it->second.inFlight.has_value();
}

void CLinkOutbox::Prune(std::uint32_t window)
{
    const auto it = queues_.find(window);
    // Empty() looks only at the map, so idle queues must leave it.
    if (it != queues_.end() && it->second.waiting.empty() && !it->second.inFlight) queues_.erase(it);
}
