#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace BA
{

/** No pauses: what every section uses. A test can put a thread to sleep at these points
    to force an interleaving of publishers. */
struct CoefficientHandOverNoPauses
{
    static void afterTicket() noexcept {}
};

/** Hands complete coefficient sets from parameter threads to the audio thread.

    Any number of threads may publish at once; one thread (the audio thread, or whoever
    runs reset while audio is stopped) fetches. Publishing is lock-free and fetching is
    wait-free: the reader never blocks and never sees half of one set and half of
    another. When several sets arrive between two fetches only the newest is taken.

    Each publish takes a ticket; the sets are ordered by their tickets. A set goes into
    the slot of its ticket (one of a few, reused in turn), guarded by a sequence number
    (odd while a writer fills it) that only ever grows: a writer claims a slot only
    from a set older than its own, so a writer that was held up between its ticket and
    its slot, while others went round all the slots, finds a newer set there and drops
    its own, which is superseded anyway. The newest complete set is announced through
    `latest`. A reader that finds its slot being refilled by a still newer set keeps
    what it has and takes the newer one at its next fetch.

    Values are doubles: the sections compute in double precision.
*/
template <int NumValues, typename Pauses = CoefficientHandOverNoPauses>
class CoefficientHandOver
{
public:
    static constexpr std::size_t numValues = static_cast<std::size_t> (NumValues);

    struct Set
    {
        std::array<double, numValues> values {};
        int count = 0;
        int flags = 0;
    };

    /** Any thread. */
    void publish (const Set& set) noexcept
    {
        for (;;)
        {
            const auto ticket = tickets.fetch_add (1, std::memory_order_relaxed);
            Pauses::afterTicket();
            auto& slot = slots[static_cast<std::size_t> (ticket % numSlots)];

            // Claim the slot exclusively: two writers never fill one slot together.
            auto sequence = slot.sequence.load (std::memory_order_relaxed);

            // A newer set holds the slot (or is being written into it): ours is
            // superseded, and that newer set is or will be announced.
            if (sequence >= 2 * ticket + 2)
                return;

            if ((sequence & 1) != 0
                || ! slot.sequence.compare_exchange_strong (sequence, 2 * ticket + 1, std::memory_order_relaxed))
                continue;

            // Release stores: a reader that sees any of these values also sees the odd
            // sequence number stored above, and so rejects its copy.
            for (std::size_t i = 0; i < numValues; ++i)
                slot.values[i].store (set.values[i], std::memory_order_release);

            slot.count.store (set.count, std::memory_order_release);
            slot.flags.store (set.flags, std::memory_order_release);
            slot.sequence.store (2 * ticket + 2, std::memory_order_release);

            // Announce it unless a newer ticket has already been announced.
            auto current = latest.load (std::memory_order_relaxed);

            while (current < ticket + 1
                   && ! latest.compare_exchange_weak (current, ticket + 1, std::memory_order_release, std::memory_order_relaxed))
            {
            }

            return;
        }
    }

    /** Reader thread only. True when a set newer than the last one fetched waits. */
    bool hasPending() const noexcept
    {
        return latest.load (std::memory_order_acquire) != taken;
    }

    /** Reader thread only. Copies the newest set into `out` and returns true when a
        newer set than the last one fetched could be read whole; otherwise leaves
        `out` alone and returns false (a later call picks the set up). */
    bool fetch (Set& out) noexcept
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto newest = latest.load (std::memory_order_acquire);

            if (newest == taken)
                return false;

            const auto ticket = newest - 1;
            auto& slot = slots[static_cast<std::size_t> (ticket % numSlots)];
            const auto before = slot.sequence.load (std::memory_order_acquire);

            if (before != 2 * ticket + 2)
                continue;

            Set copy;

            // Acquire loads keep the second sequence check after them (on x86 all of
            // these are plain moves).
            for (std::size_t i = 0; i < numValues; ++i)
                copy.values[i] = slot.values[i].load (std::memory_order_acquire);

            copy.count = slot.count.load (std::memory_order_acquire);
            copy.flags = slot.flags.load (std::memory_order_acquire);

            if (slot.sequence.load (std::memory_order_relaxed) != before)
                continue;

            out = copy;
            taken = newest;
            return true;
        }

        return false;
    }

    /** Reader thread only: forgets whatever waits. */
    void discardPending() noexcept
    {
        taken = latest.load (std::memory_order_acquire);
    }

private:
    static constexpr std::uint64_t numSlots = 8;

    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };
        std::array<std::atomic<double>, numValues> values {};
        std::atomic<int> count { 0 };
        std::atomic<int> flags { 0 };
    };

    std::array<Slot, static_cast<std::size_t> (numSlots)> slots;
    std::atomic<std::uint64_t> tickets { 0 };
    std::atomic<std::uint64_t> latest { 0 };
    std::uint64_t taken = 0;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);
};

} // namespace BA
