/*
 * Three threads each store 20000 values in one shared atomic and call run after every store, while
 * the callback counts overlapping entries and records what it read.
 */
#include <framework/plugin/SerialUpdate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (SerialUpdate, NeverRunsTwiceAtOnceAndAlwaysEndsWithTheLatestValue)
{
    BA::SerialUpdate update;
    std::atomic<int> value { 0 }, inside { 0 }, overlaps { 0 }, seen { -1 };
    std::atomic<bool> go { false };

    const auto writer = [&] (int first)
    {
        while (! go.load())
            std::this_thread::yield();

        for (int k = 0; k < 20000; ++k)
        {
            value = first + k;
            update.run ([&]
                        {
                            if (inside.fetch_add (1) != 0)
                                ++overlaps;

                            seen = value.load();
                            inside.fetch_sub (1);
                        });
        }
    };

    std::thread a (writer, 0), b (writer, 1000000), c (writer, 2000000);
    go = true;
    a.join();
    b.join();
    c.join();

    EXPECT_EQ (overlaps.load(), 0);
    // The writers' ranges do not overlap, so equality after the joins means that a callback read
    // the very last store.
    EXPECT_EQ (seen.load(), value.load());
}
