#pragma once

// Runs the JUCE message loop from a test, so that timers, async updates and change
// messages are delivered while the test waits. Call on the message thread (the test
// main's thread).

#include <juce_events/juce_events.h>

#include <chrono>

namespace juce
{
// Defined by juce_events for every platform; JUCE declares it only inside its own sources.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace BA::test
{
/** Dispatches messages until the predicate holds or the timeout passes. Returns
    whether the predicate held. */
template <typename Predicate>
bool runMessageLoopUntil (Predicate&& predicate, std::chrono::milliseconds timeout)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Dispatches messages for the given time. */
inline void runMessageLoopFor (std::chrono::milliseconds duration)
{
    runMessageLoopUntil ([] { return false; }, duration);
}

/** Dispatches what is pending now, without waiting for more (bounded, so that a
    fast repeating timer cannot keep it going forever). */
inline void dispatchPendingMessages (int maximumMessages = 10000)
{
    for (int i = 0; i < maximumMessages && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace BA::test
