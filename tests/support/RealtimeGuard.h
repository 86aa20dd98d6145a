#pragma once

#include <cstddef>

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
*/
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();

    size_t getAllocations() const noexcept;
    size_t getMutexLocks() const noexcept;

private:
    size_t allocationsAtStart, locksAtStart;

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;
};
} // namespace BA::Test
