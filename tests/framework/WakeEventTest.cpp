// The wake-up event a real-time thread signals: a signal is never lost, whether it comes
// before the wait or while the waiter sleeps, and a wait without one times out.
#include <framework/Platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using BA::Platform::WakeEvent;

TEST (WakeEvent, ASignalBeforeTheWaitIsKeptOnceAndAWaitWithoutOneTimesOut)
{
    WakeEvent event;
    event.signal();
    event.signal(); // auto-reset: two signals before a wait release one wait

    EXPECT_TRUE (event.wait (1000));
    EXPECT_FALSE (event.wait (20));
}

TEST (WakeEvent, EverySignalWakesASleepingWaiter)
{
    // Each round the signaller waits until the waiter has seen it. A signal that did not
    // wake the sleeping waiter would leave it asleep for its whole second of time-out
    // (a wake-up takes microseconds); the first such round ends the test.
    constexpr int rounds = 2000;
    WakeEvent event;
    std::atomic<int> round { 0 }, seen { 0 }, sleptThrough { 0 };

    std::thread waiter ([&]
    {
        while (seen < rounds && sleptThrough == 0)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto signalled = event.wait (1000);

            if (! signalled || std::chrono::steady_clock::now() - start > std::chrono::milliseconds (900))
                ++sleptThrough;

            seen = round.load();
        }
    });

    for (int i = 1; i <= rounds && sleptThrough == 0; ++i)
    {
        if (i % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the waiter asleep in the kernel

        round = i;
        event.signal();

        while (seen < i && sleptThrough == 0)
            std::this_thread::yield();
    }

    waiter.join();
    EXPECT_EQ (sleptThrough, 0);
}
