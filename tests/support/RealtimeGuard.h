#pragma once

#include <cstddef>
#include <string>

// Sanitizer builds interpose the allocator and the locks themselves: there the guard is a
// stand-in that counts nothing and marks every test that arms it as skipped, and the
// guard's own tests (suites named RealtimeGuard*) are left out by the test main.
#if defined(BA_SANITIZER_BUILD) && BA_SANITIZER_BUILD
 #define BA_REALTIME_GUARD_AVAILABLE 0
#else
 #define BA_REALTIME_GUARD_AVAILABLE 1
#endif

namespace BA::Test
{
/** Counts heap allocations and pthread mutex locks made by the thread that holds it,
    for tests of code that must be real-time safe:

        {
            BA::Test::RealtimeGuard guard;   // armed on this thread only
            processor.process (context);
            EXPECT_EQ (guard.getAllocations(), 0u);
            EXPECT_EQ (guard.getMutexLocks(), 0u);
        }

    Every malloc, calloc, realloc, aligned allocation and operator new (which allocates
    through malloc) counts as an allocation; every pthread_mutex_lock and
    pthread_mutex_trylock (std::mutex, juce::CriticalSection, ...) counts as a lock.
    Other threads are never counted. Guards may nest; each counts from its own start.
    Link tests/support/RealtimeGuard.cpp into the test program (glibc only).

    Besides those two counts the guard sees every free (and so operator delete), timed
    mutex and read-write lock, and the common blocking calls (sleeps, condition and
    semaphore waits, timed ones included, thread joins, poll, select, read, write), and
    records where each of these events came from, so a test can say which call broke
    the rules. The records are taken without allocating; describe() turns one into text
    and may be called only where allocating is fine (no guard armed on the thread, or
    after the checked code).
*/
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();

    size_t getAllocations() const noexcept;
    size_t getMutexLocks() const noexcept;

    /** Frees of a non-null pointer. */
    size_t getDeallocations() const noexcept;

    /** Mutex and read-write lock acquisitions, tries and timed ones included. */
    size_t getLocks() const noexcept;

    /** Calls that may put the thread to sleep or wait for the system. */
    size_t getBlockingCalls() const noexcept;

    /** Everything a real-time thread must not do: allocations, frees, locks and
        blocking calls. */
    size_t getViolations() const noexcept;

    //==============================================================================
    enum class Kind
    {
        allocation,
        deallocation,
        lock,
        blockingCall
    };

    static constexpr int maxFrames = 24;

    /** One event on the armed thread: the intercepted function and the return
        addresses of the calls that led to it. */
    struct Event
    {
        Kind kind;
        const char* function; ///< "malloc", "pthread_mutex_lock", "nanosleep", ...
        size_t bytes;         ///< requested size for allocations, otherwise 0
        int numFrames;
        void* frames[maxFrames];
    };

    /** Copies the events recorded since this guard started (the first ones, as many
        as were kept and fit) and returns how many it copied. Never allocates. */
    size_t copyEvents (Event* destination, size_t maximum) const noexcept;

    /** The event as text: what was called and the symbolised call stack, the
        interception itself left out. Allocates. */
    static std::string describe (const Event& event);

private:
    size_t allocationsAtStart, locksAtStart, deallocationsAtStart, otherLocksAtStart,
        blockingCallsAtStart, eventsAtStart;

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;
};
} // namespace BA::Test
