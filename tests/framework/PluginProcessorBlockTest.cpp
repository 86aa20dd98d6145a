// The block path: mono feeding extra outputs, the power ramp, pieces of long blocks.
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using BA::Test::ProcessorProbe;
using BA::Test::run;

namespace
{
// Runs audio through a ProcessorProbe whose product halves its input, and works out from the
// samples how far the processor's power switch has faded. With a constant input of 1, an output of
// 0.5 means fully on, 1 means off, and values between are the ramp. Tests that need a steady start
// call prepareAndSettle, switch the power parameter and run again. The probe's records of calls,
// block sizes and parameter changes show what reached the product. Blocks sent before
// prepareToPlay pass through unprocessed.
constexpr double rate = 48000.0;
// Tied to the rate above: change one without the other and the expected gain of each sample no
// longer fits.
constexpr int rampLength = 2400; // floor (48000 * 0.05)

/** Prepares and runs the probe past any ramp, so that it is fully on. */
void prepareAndSettle (ProcessorProbe& probe, int blockSize = 512)
{
    probe.prepareToPlay (rate, blockSize);
    // One block more than the ramp, so that a ramp has ended before the test proper begins.
    run (probe, rampLength + blockSize, blockSize);
}

/** The power gain g of each sample, recovered from out = (wet - dry) g + dry with the
    probe's wet = 0.5 dry on a constant input of 1. */
std::vector<float> gains (const std::vector<float>& out)
{
    std::vector<float> g;
    // For example, y = 0.75 gives -0.25 / -0.5 = 0.5, half way; y = 1 gives 0 and y = 0.5 gives 1.
    for (auto y : out)
        g.push_back ((y - 1.0f) / (0.5f - 1.0f));
    return g;
}
} // namespace

TEST (PluginProcessorBlock, MonoInputFeedsEveryOutputBeforeTheProductSeesIt)
{
    ProcessorProbe probe ({ true, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() });
    probe.prepareToPlay (rate, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        // A changing signal, so that the channels match only if each sample is copied to its own
        // position.
        buffer.setSample (0, i, std::sin ((float) i * 0.3f));
        buffer.setSample (1, i, 123.0f); // whatever the host left in the extra channel
    }

    juce::MidiBuffer midi;
    probe.processBlock (buffer, midi);

    EXPECT_TRUE (probe.channelsEqualOnEntry);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
}

TEST (PluginProcessorBlock, PowerOffFadesToDryOverTheRampThenPassesThroughBitExact)
{
    ProcessorProbe probe;
    prepareAndSettle (probe);

    probe.setValueOf ("power", 0.0f);
    const auto faded = gains (run (probe, rampLength, 100));

    // The ramp takes its first step on the first sample: sample 0 has gain 2399/2400, and sample
    // 2399 reaches 0.
    for (int i = 0; i < rampLength; ++i)
        ASSERT_NEAR (faded[(size_t) i], 1.0f - (float) (i + 1) / rampLength, 1e-4f) << "sample " << i;
    EXPECT_EQ (faded.back(), 0.0f);

    const auto callsBefore = probe.processAudioCalls;
    juce::AudioBuffer<float> buffer (2, 256);
    // The fixed seed repeats the same noise in each run, and varied values make the bit-exact
    // comparison mean more than a constant would.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    // processBlock works in place, so the input has to be kept for the comparison.
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    probe.processBlock (buffer, midi);

    // With the fade over, the product is not called at all.
    EXPECT_EQ (probe.processAudioCalls, callsBefore);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (PluginProcessorBlock, PowerOnFadesInFromTheFirstSampleOfTheNextBlock)
{
    ProcessorProbe probe;
    prepareAndSettle (probe);
    probe.setValueOf ("power", 0.0f);
    // The fade-out must have finished, or the next ramp would start part way up and the first gain
    // would not be 1/2400.
    run (probe, rampLength + 64, 64);

    probe.setValueOf ("power", 1.0f);
    // 333 does not divide 2400, so the ramp crosses block borders and ends inside the eighth
    // block, after 7 * 333 = 2331 samples and 69 more.
    const auto g = gains (run (probe, rampLength + 10, 333));

    EXPECT_NEAR (g[0], 1.0f / rampLength, 1e-5f);
    EXPECT_NEAR (g[(size_t) rampLength - 1], 1.0f, 1e-6f);
    EXPECT_EQ (g[(size_t) rampLength + 5], 1.0f);
}

TEST (PluginProcessorBlock, FullyOnOutputIsTheProductsOwn)
{
    ProcessorProbe probe;
    prepareAndSettle (probe);
    // Halving a float changes just its exponent, so 0.3f * 0.5f is exactly 0.15f and the
    // comparison needs no tolerance.
    for (auto y : run (probe, 1000, 100, 0.3f))
        ASSERT_EQ (y, 0.15f);
}

// A host that starts playing right after the first prepare hears the product, not a
// fade from the dry signal.
TEST (PluginProcessorBlock, AFreshProcessorIsFullyOnFromTheFirstSampleAfterItsFirstPrepare)
{
    ProcessorProbe probe;
    // prepareAndSettle would run past a ramp at the start and hide it, so this test prepares
    // directly.
    probe.prepareToPlay (rate, 128);

    for (auto y : run (probe, 256, 128))
        ASSERT_EQ (y, 0.5f);
}

TEST (PluginProcessorBlock, PowerSwitchedBeforeAnyPrepareAppliesAtOnce)
{
    ProcessorProbe probe;
    probe.setValueOf ("power", 0.0f);
    probe.prepareToPlay (rate, 128);

    const auto out = run (probe, 256, 128);
    // A fade would need the product's output, so zero calls show that prepare took the switch as
    // the starting position.
    EXPECT_EQ (probe.processAudioCalls, 0);
    for (auto y : out)
        ASSERT_EQ (y, 1.0f);
}

TEST (PluginProcessorBlock, WithoutPowerParameterTheProductAlwaysRunsAtFullGain)
{
    ProcessorProbe probe ({ false });
    EXPECT_EQ (probe.getValueTreeState().getParameter ("power"), nullptr);

    probe.prepareToPlay (rate, 64);
    const auto out = run (probe, 640, 64);
    // 640 samples in blocks of 64 make 10 calls, one for each block.
    EXPECT_EQ (probe.processAudioCalls, 10);
    for (auto y : out)
        ASSERT_EQ (y, 0.5f);
}

TEST (PluginProcessorBlock, PrepareTellsTheProductEveryParameterInItsOwnRange)
{
    ProcessorProbe probe;
    probe.setValueOf ("Gain", 4.1f);
    probe.setValueOf ("Mode", 2.0f);
    // Drops what the two setters reported, leaving the list to prepareToPlay alone.
    probe.changes.clear();

    probe.prepareToPlay (44100.0, 256);

    // The entries are indexed below, so a wrong count must stop the test here. Switch and power
    // were not touched and arrive with their defaults of 1.
    ASSERT_EQ (probe.changes.size(), 4u);
    EXPECT_EQ (probe.changes[0].first, "Gain");
    EXPECT_NEAR (probe.changes[0].second, 4.1f, 1e-5f);
    EXPECT_EQ (probe.changes[1].first, "Mode");
    EXPECT_EQ (probe.changes[1].second, 2.0f);
    EXPECT_EQ (probe.changes[2].first, "Switch");
    EXPECT_EQ (probe.changes[2].second, 1.0f);
    EXPECT_EQ (probe.changes[3].first, "power");
    EXPECT_EQ (probe.changes[3].second, 1.0f);
}

TEST (PluginProcessorBlock, HostBypassCopiesTheInputAndNeverRunsTheProduct)
{
    ProcessorProbe probe ({ true, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() });
    // The power is fully on, so the product would run here if bypass did not prevent it.
    prepareAndSettle (probe);
    const auto calls = probe.processAudioCalls;

    juce::AudioBuffer<float> buffer (2, 32);
    for (int i = 0; i < 32; ++i)
    {
        // Rising values reveal a shifted copy, and the -1 in the second channel must be
        // overwritten by the mono input.
        buffer.setSample (0, i, (float) i);
        buffer.setSample (1, i, -1.0f);
    }
    juce::MidiBuffer midi;
    probe.processBlockBypassed (buffer, midi);

    EXPECT_EQ (probe.processAudioCalls, calls);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), (float) i);
        EXPECT_EQ (buffer.getSample (1, i), (float) i);
    }
}

TEST (PluginProcessorBlock, BlocksLongerThanPreparedAreProcessedInPreparedPieces)
{
    ProcessorProbe probe;
    prepareAndSettle (probe, 64);
    // Forgets the settling run, so that the 64 below can come only from the long block.
    probe.largestBlock = 0;

    // 1000 samples split into 15 pieces of 64 and a last one of 40.
    const auto out = run (probe, 1000, 1000, 0.5f);
    EXPECT_EQ (probe.largestBlock, 64u);
    for (auto y : out)
        ASSERT_EQ (y, 0.25f);

    // also while the power ramp runs: the ramp continues across the pieces
    probe.setValueOf ("power", 0.0f);
    // One block of 2500 samples: the ramp ends half way through the 38th piece, since 37 * 64 =
    // 2368 leaves 32 samples to go.
    const auto g = gains (run (probe, rampLength + 100, rampLength + 100));
    for (int i = 0; i < rampLength; ++i)
        ASSERT_NEAR (g[(size_t) i], 1.0f - (float) (i + 1) / rampLength, 1e-4f);
    EXPECT_EQ (probe.largestBlock, 64u);
}

TEST (PluginProcessorBlock, MoreChannelsThanPreparedAreHandledWithoutReadingPastTheDryCopy)
{
    ProcessorProbe probe;
    prepareAndSettle (probe, 64);
    probe.setValueOf ("power", 0.0f);

    // six channels where two were prepared: the dry copy covers two of them
    const auto out = run (probe, 2 * rampLength, 64, 1.0f, 6);
    for (auto y : out)
        ASSERT_TRUE (std::isfinite (y));
    // The run is twice the ramp's length, so its second half is fully off and the last sample is
    // the dry 1.
    EXPECT_EQ (out.back(), 1.0f);
    EXPECT_EQ (probe.seenChannels, 6u);
}

TEST (PluginProcessorBlock, UnpreparedProcessorPassesBlocksThrough)
{
    ProcessorProbe probe;
    // The product would have halved this to 0.35.
    const auto out = run (probe, 100, 100, 0.7f);
    EXPECT_EQ (probe.processAudioCalls, 0);
    for (auto y : out)
        ASSERT_EQ (y, 0.7f);
}

TEST (PluginProcessorBlock, PowerSwitchedFromAnotherThreadEndsOnTheLastSwitchAndMixesOnlyDryAndWet)
{
    // Automation flips the power on another thread while blocks run: every sample stays
    // a mix of the dry input (1) and the product's output (0.5), and once the switching
    // stops the last position wins, whichever it was.
    for (const auto last : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (last > 0.5f ? "ends on" : "ends off");
        ProcessorProbe probe;
        prepareAndSettle (probe, 32);

        std::atomic<bool> done { false };
        std::thread automation ([&]
        {
            for (int i = 0; ! done; ++i)
            {
                // Alternates 0, 1, 0 and so on; the first write already turns the settled power
                // off.
                probe.setValueOf ("power", (float) (i & 1));
                std::this_thread::yield();
            }

            // Set by the switching thread itself after its loop, so no earlier flip can land
            // behind it.
            probe.setValueOf ("power", last);
        });

        // Counted here and asserted after the join: an ASSERT inside the loop would return while
        // the thread is still joinable, and its destructor would end the whole process.
        auto outside = 0;
        auto firstOutside = 0.75f;

        // The negated range test also catches NaN, for which both comparisons are false. Together
        // the blocks cover 96000 samples, 40 times the ramp's length.
        for (int block = 0; block < 3000; ++block)
            for (auto y : run (probe, 32, 32))
                if (! (y >= 0.5f && y <= 1.0f) && outside++ == 0)
                    firstOutside = y;

        done = true;
        // The join makes sure the last switch has been written before the settling run starts.
        automation.join();
        ASSERT_EQ (outside, 0) << "samples outside dry and wet, the first " << firstOutside;

        // one ramp to get there, then the settled output
        run (probe, rampLength, 32);
        const auto settled = run (probe, 256, 32);
        for (auto y : settled)
            ASSERT_EQ (y, last > 0.5f ? 0.5f : 1.0f);
    }
}

TEST (PluginProcessorBlock, IncomingMidiIsNotSentBackAsOutput)
{
    ProcessorProbe probe;
    prepareAndSettle (probe);

    const auto blockWith = [] (juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 10);
    };

    juce::AudioBuffer<float> buffer (2, 64);
    BA::Test::fill (buffer, 0.25f);

    // Covers the product running at full gain and then a block early in the fade to dry.
    for (const auto power : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (power);
        probe.setValueOf ("power", power);

        juce::MidiBuffer midi;
        blockWith (midi);
        probe.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());

        // The first call emptied the buffer, so it is filled again; otherwise the bypass check
        // would have nothing to remove.
        blockWith (midi);
        probe.processBlockBypassed (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
    }
}

TEST (PluginProcessorBlock, ParameterValuesThatAreNotFiniteNeverReachTheProduct)
{
    ProcessorProbe probe;
    probe.prepareToPlay (rate, 64);
    probe.changes.clear();

    auto* gain = probe.getValueTreeState().getParameter ("Gain");

    // These go straight to the parameter as normalised values, the way a host hands them over.
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
        gain->setValueNotifyingHost (value);

    // A prepare after the slip tells the product nothing it could not use either.
    probe.prepareToPlay (rate, 64);

    for (const auto& change : probe.changes)
        EXPECT_TRUE (std::isfinite (change.second)) << change.first;

    // A usable value must still get through afterwards: the bad ones may not leave the parameter
    // stuck.
    probe.setValueOf ("Gain", 3.0f);
    ASSERT_FALSE (probe.changes.empty());
    EXPECT_EQ (probe.changes.back().first, "Gain");
    EXPECT_NEAR (probe.changes.back().second, 3.0f, 1e-6f);
}

// Products hear a non-finite input sample as silence; while the power fades, the dry side
// of the mix must too, or the sample reaches the output (and whatever the host runs next).
TEST (PluginProcessorBlock, ANonFiniteInputSampleDuringAPowerFadeIsHeardAsSilence)
{
    // The probe's product with the products' input guard.
    struct GuardedProbe : ProcessorProbe
    {
        void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) override
        {
            for (size_t c = 0; c < block.getNumChannels(); ++c)
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample ((int) c, (int) i)))
                        block.setSample ((int) c, (int) i, 0.0f);
            // The guard has to come first, because half of NaN or infinity is still not finite.
            ProcessorProbe::processAudio (block, midi);
        }
    };

    constexpr int slip = 1000; // inside the ramp of rampLength samples
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (const auto powerAfter : { 0.0f, 1.0f })
    {
        for (const auto bad : { nan, inf, -inf })
        {
            SCOPED_TRACE (juce::String ("power switched to ") + juce::String (powerAfter) + ", input " + juce::String (bad));
            GuardedProbe probe;
            prepareAndSettle (probe, 256);
            // A fade-in needs the power fully off beforehand; the fade-out starts from the settled
            // on state.
            if (powerAfter > 0.5f)
            {
                probe.setValueOf ("power", 0.0f);
                run (probe, rampLength + 256, 256);
            }
            probe.setValueOf ("power", powerAfter);

            juce::AudioBuffer<float> buffer (2, rampLength);
            BA::Test::fill (buffer, 1.0f);
            buffer.setSample (0, slip, bad);
            buffer.setSample (1, slip, bad);
            juce::MidiBuffer midi;
            probe.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < rampLength; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "channel " << c << ", sample " << i;
                // The guard makes the wet side 0, so the mix is 0 only if the dry side was
                // silenced as well.
                EXPECT_EQ (buffer.getSample (c, slip), 0.0f) << "channel " << c;
                // The fade goes on around it.
                const auto g = (float) (powerAfter > 0.5f ? slip + 2 : rampLength - slip - 2) / rampLength;
                // At sample 1001 the fade-in gain is 1002/2400 = 0.4175, giving about 0.791; the
                // fade-out gain is 1398/2400 = 0.5825, giving about 0.709.
                EXPECT_NEAR (buffer.getSample (c, slip + 1), 1.0f - 0.5f * g, 1e-4f) << "channel " << c;
            }
        }
    }
}
