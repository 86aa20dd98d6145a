#pragma once

#include <atomic>

namespace BA
{

/** Runs an update on whichever thread asks for it, never on two threads at once and
    without ever waiting.

    A thread that finds the update already running elsewhere leaves its request behind
    and returns at once; the running thread sees the request and repeats the update
    before it lets go. The update therefore reads its inputs (atomics written before the
    request) afresh each time, and the last request is always followed by a run that
    sees its values.

    Parameter handlers need exactly that. They run on the message thread, in prepare
    and on the audio thread (VST3 automation), possibly at once, and a design often
    reads several values (the amplifier's tone stack reads three knobs). Two threads
    that designed side by side would publish in either order, and a set designed from
    values already superseded could be published last and stay in force: a knob turned
    while another was automated would then have no effect until it moved again.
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

} // namespace BA
