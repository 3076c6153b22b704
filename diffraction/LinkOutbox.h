// The link records on their way to the partner windows: a queue for each
// window with at most one record in flight, so that a slow partner delays
// only its own records and the sender never waits for an answer.
#pragma once
#include <QByteArray>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

class CLinkOutbox {
public:
    // Records waiting for one window, besides the one in flight.
    static constexpr std::size_t kMaxWaiting = 256;

    using Guid = std::array<std::uint8_t, 16>;
    struct Item {
        Guid session{};
        std::uint32_t action = 0;
        QByteArray bytes;
        // A later record of the same kind makes this one out of date (a turn).
        bool supersedable = false;
    };
    struct Started {
        std::uint32_t window = 0;
        std::uint64_t ticket = 0;
        QByteArray bytes;
    };

    // Queues a record for a window. A full queue makes room by dropping its
    // oldest supersedable record; without one the new record is not queued.
    // The record dropped, if any.
    std::optional<Item> Push(std::uint32_t window, Item item);
    // Puts the next record of a window that has none in flight on its way,
    // under a new ticket; nothing when no window can send.
    std::optional<Started> StartNext();
    // The window and record that were in flight under `ticket`, now taken
    // off; nothing for a ticket that is no longer in flight.
    std::optional<std::pair<std::uint32_t, Item>> Finish(std::uint64_t ticket);
    // Drops every waiting record of a window and forgets the one in flight
    // (its answer is then ignored); the number of records dropped.
    std::size_t DropWindow(std::uint32_t window);
    // Drops the waiting records of a session; the number dropped.
    std::size_t DropSession(const Guid& session);

    std::size_t Waiting(std::uint32_t window) const;
    bool InFlight(std::uint32_t window) const;
    bool Empty() const { return queues_.empty(); }

private:
    struct Queue {
        std::deque<Item> waiting;
        std::optional<Item> inFlight;
        std::uint64_t ticket = 0;
    };
    void Prune(std::uint32_t window);

    std::map<std::uint32_t, Queue> queues_;
    std::uint64_t nextTicket_ = 1;
};
