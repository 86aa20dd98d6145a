// The real-time checks are only as good as the guard: it must see what the products
// could do wrong, and say where it happened.
#include "AudioThreadCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <juce_core/juce_core.h>

// Out of line and exported (the program links with -rdynamic), so that it appears by
// name in the recorded call stack.
__attribute__ ((noinline)) void baRealtimeGuardTestAllocates()
{
    // The volatile pointer keeps the compiler from dropping the new and delete as a pair without
    // effect, which would leave the guard nothing to count.
    auto* volatile p = new char[100];
    delete[] p;
}

namespace
{
/** What one guard counted around the call (read before the guard goes, asserted after). */
struct Counts
{
    // A lock on a plain mutex shows in both locks and mutexLocks, a shared lock in locks alone:
    // the tests below expect 1 and 1 for a critical section, 1 and 0 for a shared mutex.
    size_t allocations, deallocations, locks, mutexLocks, blockingCalls, violations;
};

template <typename Call>
Counts countsOf (Call&& call)
{
    const BA::Test::RealtimeGuard guard;
    call();
    return { guard.getAllocations(), guard.getDeallocations(), guard.getLocks(),
             guard.getMutexLocks(), guard.getBlockingCalls(), guard.getViolations() };
}
} // namespace

TEST (RealtimeGuardReach, SeesFreesReadWriteLocksAndBlockingCalls)
{
    // Allocated before the guard exists, so that only the free falls inside the counted call.
    int* volatile p = new int (1);
    const auto freeing = countsOf ([&] { delete p; });
    EXPECT_EQ (freeing.deallocations, 1u);
    EXPECT_EQ (freeing.allocations, 0u);
    EXPECT_EQ (freeing.violations, 1u);

    std::shared_mutex shared;
    // Taking the lock is what counts; releasing it adds nothing, so the pair gives one.
    const auto sharedLock = countsOf ([&] { shared.lock_shared(); shared.unlock_shared(); });
    EXPECT_EQ (sharedLock.locks, 1u);
    EXPECT_EQ (sharedLock.mutexLocks, 0u);

    juce::CriticalSection section;
    const auto criticalSection = countsOf ([&] { const juce::ScopedLock lock (section); });
    EXPECT_EQ (criticalSection.locks, 1u);
    EXPECT_EQ (criticalSection.mutexLocks, 1u);

    const auto sleeping = countsOf ([] { std::this_thread::sleep_for (std::chrono::microseconds (10)); });
    EXPECT_EQ (sleeping.blockingCalls, 1u);

    const auto juceSleeping = countsOf ([] { juce::Thread::sleep (1); });
    EXPECT_EQ (juceSleeping.blockingCalls, 1u);

    std::mutex m;
    std::condition_variable condition;
    // Nobody notifies, so the wait runs into its timeout or wakes spuriously. The counts are lower
    // bounds because the wait gives the mutex up and takes it again before returning, which may
    // show as further locks.
    const auto waiting = countsOf ([&]
    {
        std::unique_lock<std::mutex> lock (m);
        condition.wait_for (lock, std::chrono::microseconds (10));
    });
    EXPECT_GE (waiting.blockingCalls, 1u);
    EXPECT_GE (waiting.mutexLocks, 1u);

    juce::WaitableEvent event;
    const auto signalling = countsOf ([&] { event.signal(); });
    EXPECT_GE (signalling.locks, 1u) << "juce::WaitableEvent::signal takes a mutex";

    // The baseline: creating the guard and reading its counters must not add to the counts
    // themselves.
    const auto quiet = countsOf ([] {});
    EXPECT_EQ (quiet.violations, 0u);
}

TEST (RealtimeGuardReach, RecordsWhereAnAllocationCameFrom)
{
    BA::Test::RealtimeGuard::Event events[4];
    size_t recorded = 0;
    size_t allocations = 0;

    {
        // The guard's scope closes before the assertions and describe, which build strings and
        // could add allocations of their own. The events go into a plain array for the same
        // reason.
        const BA::Test::RealtimeGuard guard;
        baRealtimeGuardTestAllocates();
        allocations = guard.getAllocations();
        recorded = guard.copyEvents (events, 4);
    }

    ASSERT_EQ (allocations, 1u);
    // Asserted rather than expected, since the checks below read events[0] and events[1], which
    // are filled only if two were recorded.
    ASSERT_EQ (recorded, 2u); // the allocation and its free
    EXPECT_EQ (events[0].kind, BA::Test::RealtimeGuard::Kind::allocation);
    EXPECT_EQ (events[0].bytes, 100u);
    EXPECT_EQ (events[1].kind, BA::Test::RealtimeGuard::Kind::deallocation);

    const auto text = BA::Test::RealtimeGuard::describe (events[0]);
    // The new[] is reported as the malloc beneath it, with the size asked for.
    EXPECT_NE (text.find ("malloc (100 bytes)"), std::string::npos) << text;
    EXPECT_NE (text.find ("baRealtimeGuardTestAllocates"), std::string::npos) << text;
}

TEST (RealtimeGuardAudioThreadCheck, ReportsTheCallAndTheStackOfEachViolationOnItsOwnThread)
{
    BA::Test::AudioThreadCheck check ("Probe");
    std::thread::id audioThread;

    check.runOnAudioThread ([&]
    {
        audioThread = std::this_thread::get_id();
        // A call without violations must leave no trace: its describing function is not run, so
        // "nothing" must be missing from the report.
        check.call ([] {}, [] { return std::string ("nothing"); });
        check.call ([] { baRealtimeGuardTestAllocates(); }, [] { return std::string ("allocating call"); });
    });

    EXPECT_NE (audioThread, std::this_thread::get_id());
    EXPECT_FALSE (check.isClean());
    // One checked call, two violations: the allocation and its free. They share a single finding,
    // whose text therefore says "2 forbidden calls" in the plural.
    EXPECT_EQ (check.getViolationCount(), 2u);

    const auto report = check.report();
    EXPECT_EQ (report.find ("nothing"), std::string::npos) << report;
    EXPECT_NE (report.find ("Probe allocating call: 2 forbidden calls"), std::string::npos) << report;
    EXPECT_NE (report.find ("baRealtimeGuardTestAllocates"), std::string::npos) << report;
}
