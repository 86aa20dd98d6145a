/*
 * Checks that parameter handlers and audio processing stay free of allocations and locks, as an
 * audio thread needs. Both tests prepare the processor and build the list of automation values
 * first, then create a guard and run the calls to be judged while it is alive. The violations are
 * counted and described before the guard goes out of scope.
 */
#include "GravikV2TestSupport.h"

#include <support/RealtimeGuard.h>

#include <limits>

using namespace GravikV2Test;

namespace
{
void reportViolations (const BA::Test::RealtimeGuard& guard, const char* what)
{
    // A fixed array, because the guard is still alive here and a growing container would itself
    // allocate. At most four events are described, however many were counted.
    std::array<BA::Test::RealtimeGuard::Event, 4> events;
    const auto n = guard.copyEvents (events.data(), events.size());

    for (size_t i = 0; i < n; ++i)
        ADD_FAILURE() << what << ": " << BA::Test::RealtimeGuard::describe (events[i]);
}

/** Values across each parameter's range, and a few a host should never send. */
std::vector<std::pair<juce::String, float>> automationSweep()
{
    // NaN passes through range checks made of plain comparisons, since each of them is false, so
    // the handlers meet it along with −3 and 14, which lie outside the knobs' range.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::pair<juce::String, float>> sweep;

    for (const auto* id : { "Gain", "Treble", "Middle", "Bass", "Master", "Presence" })
        for (const auto v : { 0.0f, 0.1f, 2.5f, 7.2f, 9.9f, 10.0f, -3.0f, 14.0f, nan })
            sweep.emplace_back (id, v);

    for (const auto v : { -120.0f, -119.5f, -60.0f, 0.0f, 6.3f, 12.0f, nan })
        sweep.emplace_back ("Output", v);

    // Going off and on twice makes each switch change in both directions.
    for (const auto* id : { "Edge", "PresenceMode", "Cabinet", "power" })
        for (const auto v : { 0.0f, 1.0f, 0.0f, 1.0f })
            sweep.emplace_back (id, v);

    return sweep;
}
} // namespace

TEST (GravikV2Realtime, ParameterHandlersNeitherAllocateNorLockNorWait)
{
    // At these two rates the preamp is oversampled by different factors, 4 and 2.
    for (const auto rate : { 44100.0, 96000.0 })
    {
        auto p = makePrepared (rate, 512);
        const auto sweep = automationSweep();

        {
            // The inner scope ends the guard before the sweep and the processor are freed. The ids
            // are already juce::String objects, so the loop builds none.
            const BA::Test::RealtimeGuard guard;

            for (const auto& [id, value] : sweep)
                p->parameterChanged (id, value);

            EXPECT_EQ (guard.getViolations(), 0u) << rate;
            reportViolations (guard, "parameterChanged");
        }
    }
}

TEST (GravikV2Realtime, ProcessingWithAutomationBetweenBlocksNeitherAllocatesNorLocks)
{
    auto p = makePrepared (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    const auto sweep = automationSweep();

    // A first block outside the guard: nothing is meant to be lazily allocated, but a
    // first-call cost in the test itself would not be the product's.
    buffer.clear();
    p->processBlock (buffer, midi);

    const BA::Test::RealtimeGuard guard;
    juce::Random random (3);

    for (size_t i = 0; i < sweep.size(); ++i)
    {
        const auto n = 1 + random.nextInt (512);
        // A view of the first n frames of the existing buffer, so a new block length needs no new
        // sample memory.
        auto block = juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), 2, n);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                block.setSample (c, k, random.nextFloat() - 0.5f);

        // One value ahead of each block, so the block that follows has to carry out any work the
        // change left for the audio thread.
        p->parameterChanged (sweep[i].first, sweep[i].second);
        p->processBlock (block, midi);
    }

    EXPECT_EQ (guard.getViolations(), 0u);
    reportViolations (guard, "processBlock with automation");
}
