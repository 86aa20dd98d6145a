#pragma once

#include <atomic>

namespace BA::GravikV2
{

/** Runs an update on whichever thread asks for it, never on two threads at once and
    without ever waiting.

    A thread that finds the update already running elsewhere leaves its request behind
    and returns at once; the running thread sees the request and repeats the update
    before it lets go. The update therefore reads its inputs (atomics written before the
    request) afresh each time, and the last request is always followed by a run that
    sees its values. This lets parameter handlers share scratch memory without a lock,
    whether they run on the message thread, in prepare or on the audio thread.
*/
class SerialUpdate
{
public:
    template <typename Update>
    void run (Update&& update) noexcept
    {
        // Sequentially consistent throughout: a request stored just before the running
        // thread lets go must be seen by that thread's re-check, or by our own attempt.
        requested.store (true);

        while (requested.load())
        {
            if (running.exchange (true))
                return;

            while (requested.exchange (false))
                update();

            running.store (false);
        }
    }

private:
    std::atomic<bool> requested { false };
    std::atomic<bool> running { false };
};

} // namespace BA::GravikV2
