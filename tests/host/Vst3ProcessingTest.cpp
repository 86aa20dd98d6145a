// Audio through the VST3 bundle as a host sends it: every rate, mono and stereo
// layouts, block sizes from 1 to 1024 changing from block to block; the power switch
// and the host's bypass passing the input through untouched.
#include "Vst3BundleFixture.h"

#include <products/common/TestSignals.h>

using namespace BA::HostTest;
using BA::Test::ChannelLayout;
using BA::Test::Signal;

namespace
{
/** Longest power ramp a product may set for itself; the framework's own is 0.05 s. */
constexpr double powerRampAllowanceSeconds = 0.2;

const ChannelLayout stereo { 2, 2 };

// One plug-in at one layout and rate. Call prepare() first, and process() only when it returned
// true. Successive process() calls form one stream: nothing is reset between them, so tails and
// ramps started in one call run on into the next. The plug-in is held by reference and must
// outlive the run.
class HostedRun
{
public:
    HostedRun (juce::AudioPluginInstance& pluginToUse, ChannelLayout layoutToUse, double rateToUse)
        : plugin (pluginToUse), layout (layoutToUse), rate (rateToUse)
    {
    }

    /** Whether the plug-in took the layout; it is then prepared for blocks up to 1024. */
    bool prepare()
    {
        // An earlier run may have left the instance prepared, and the layout may only change while
        // it is not.
        plugin.releaseResources();

        if (! plugin.checkBusesLayoutSupported (layout.toBusesLayout()) || ! plugin.setBusesLayout (layout.toBusesLayout()))
            return false;

        plugin.prepareToPlay (rate, BA::Test::largestBlockSize);
        return true;
    }

    /** Processes the signal in blocks of the given sizes; stops at the first sample a
        host must never receive and returns what it was. With expectInput, every output
        must instead carry the input's bits. */
    std::string process (Signal signal, const std::vector<int>& blockSizes, bool expectInput = false)
    {
        auto total = 0;
        for (auto size : blockSizes)
            total += size;

        juce::AudioBuffer<float> input (layout.inputs, total);
        // The seed rises with each call, so two calls on one run use different seeds, while a
        // repeat of the test uses the same ones.
        BA::Test::fillSignal (input, signal, rate, ++seed);

        // The plug-in works in place, so the buffer needs the larger of the two counts: with 1 in
        // and 2 out, channel 0 brings the input and channel 1 only has room for output.
        const auto channels = juce::jmax (layout.inputs, layout.outputs);
        juce::AudioBuffer<float> work (channels, BA::Test::largestBlockSize);
        juce::MidiBuffer midi;
        auto start = 0;

        for (size_t b = 0; b < blockSizes.size(); ++b)
        {
            const auto size = blockSizes[b];
            // Without this, a channel that has no input would enter the plug-in with the output of
            // the block before.
            work.clear();

            for (int c = 0; c < layout.inputs; ++c)
                work.copyFrom (c, 0, input, c, start, size);

            // Refers to the memory of work without copying it, so the plug-in sees exactly this
            // block's length and its output lands in work.
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, size);
            plugin.processBlock (block, midi);
            // Events the plug-in may have left here must not arrive as input of the next block.
            midi.clear();

            const auto where = [&]
            {
                return describe (signal) + ", block " + std::to_string (b) + " of " + std::to_string (size) + " samples: ";
            };

            // Checked before the comparison with the input, so a bad sample is reported as such
            // and not as a mere difference.
            if (auto bad = BA::Test::findBadSample (block.getArrayOfReadPointers(), layout.outputs, size))
                return where() + bad->describe();

            if (expectInput)
            {
                for (int c = 0; c < layout.outputs; ++c)
                {
                    // With 1 in and 2 out, channel 1 gives jmin (1, 0) = 0, so both outputs are
                    // held against the one input. Both sides start at the same sample, so a
                    // delayed copy of the input fails as well.
                    const auto* expected = input.getReadPointer (juce::jmin (c, layout.inputs - 1), start);

                    if (! BA::Test::bitIdentical (block.getReadPointer (c), expected, size))
                        return where() + "output channel " + std::to_string (c) + " is not the input";
                }
            }

            start += size;
        }

        // An empty string means no fault; the tests compare with "" or call empty().
        return {};
    }

    // Asks for sizes covering seconds * rate samples, for example 0.1 s at 48000 Hz is 4800. The
    // generator is a member with a fixed seed, so each call draws a new division and a repeated
    // run draws the same ones.
    std::vector<int> randomSizes (double seconds)
    {
        return BA::Test::randomBlockSizes ((int) (seconds * rate), BA::Test::largestBlockSize, random);
    }

    std::string describe (Signal signal) const
    {
        return juce::String (rate, 0).toStdString() + " Hz, " + layout.describe() + ", " + BA::Test::nameOf (signal);
    }

private:
    juce::AudioPluginInstance& plugin;
    ChannelLayout layout;
    double rate;
    juce::Random random { 1234 };
    juce::int64 seed = 0;
};
} // namespace

class Vst3Processing : public Vst3BundleTest
{
};

TEST_P (Vst3Processing, EveryRateLayoutAndBlockSizeGivesFiniteOutput)
{
    // Faults are collected and reported at the end, so one failing combination does not hide the
    // others.
    std::vector<std::string> faults;
    std::string accepted;

    for (const auto& layout : BA::Test::monoAndStereoLayouts())
    {
        for (auto rate : BA::Test::allSampleRates())
        {
            HostedRun run (plugin(), layout, rate);

            // prepare() refuses on the layout alone, without looking at the rate, so the remaining
            // rates of a refused layout are left out.
            if (! run.prepare())
                break;

            if (rate == BA::Test::allSampleRates().front())
                accepted += " " + layout.describe();

            // Silence straight after noise lets every tail decay towards the subnormals.
            for (auto [signal, seconds] : { std::pair { Signal::silence, 0.02 }, { Signal::noise, 0.1 },
                                            { Signal::silence, 0.25 }, { Signal::sine, 0.1 } })
            {
                // A fault ends only this signal; the next one still plays on the same instance.
                if (auto fault = run.process (signal, run.randomSizes (seconds)); ! fault.empty())
                    faults.push_back (fault);
            }

            if (auto fault = run.process (Signal::noise, BA::Test::blockSizeSweep()); ! fault.empty())
                faults.push_back (fault + " (size sweep)");

            if (auto fault = run.process (Signal::sine, std::vector<int> (256, 1)); ! fault.empty())
                faults.push_back (fault + " (single samples)");
        }
    }

    RecordProperty ("layouts", accepted);
    // Refused layouts are skipped above, so a product that refused them all would otherwise pass
    // without having played a sample.
    EXPECT_NE (accepted.find (stereo.describe()), std::string::npos) << "stereo in and out is refused";

    for (const auto& fault : faults)
        ADD_FAILURE() << fault;
}

TEST_P (Vst3Processing, PowerOffPassesTheInputThroughBitExactAfterTheRamp)
{
    if (! identity->hasPowerParameter)
        GTEST_SKIP() << identity->productCode << " has no power switch";

    auto* power = findParameter (plugin(), "power");
    ASSERT_NE (power, nullptr);

    const std::vector<std::pair<ChannelLayout, double>> cases {
        { stereo, 44100.0 }, { stereo, 48000.0 }, { stereo, 96000.0 }, { { 1, 2 }, 48000.0 }, { { 1, 1 }, 48000.0 }
    };

    for (const auto& [layout, rate] : cases)
    {
        HostedRun run (plugin(), layout, rate);

        if (! run.prepare())
            continue;

        SCOPED_TRACE (run.describe (Signal::noise));
        power->setValue (1.0f);
        // Plays with the power on first, so that the following switch is a real change while audio
        // is running.
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.1)), "");

        power->setValue (0.0f);
        // While the ramp may still run, the output is neither processed nor dry, so only bad
        // samples count here. At 48000 Hz this stretch asks for 9600 samples; after it every bit
        // must match.
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (powerRampAllowanceSeconds)), "");
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.2), true), "");
        EXPECT_EQ (run.process (Signal::sine, BA::Test::blockSizeSweep(), true), "");

        // The next case uses the same instance and needs the power on; the way back up is checked
        // for bad samples too.
        power->setValue (1.0f);
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.1)), "");
    }
}

TEST_P (Vst3Processing, HostBypassPassesTheInputThrough)
{
    auto* bypass = plugin().getBypassParameter();
    // Unlike the power switch, a missing bypass parameter is a failure and no reason to skip.
    ASSERT_NE (bypass, nullptr);

    for (const auto& layout : BA::Test::monoAndStereoLayouts())
    {
        HostedRun run (plugin(), layout, 48000.0);

        if (! run.prepare())
            continue;

        SCOPED_TRACE (run.describe (Signal::noise));
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.05)), "");

        bypass->setValue (1.0f);
        // No ramp is allowed for: the first block after the change must already carry the input's
        // bits.
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.1), true), "");
        EXPECT_EQ (run.process (Signal::sine, BA::Test::blockSizeSweep(), true), "");

        // The instance is shared by all layouts, so bypass must be off again before the next one
        // starts.
        bypass->setValue (0.0f);
        EXPECT_EQ (run.process (Signal::noise, run.randomSizes (0.05)), "");
    }
}

BA_FOR_EVERY_BUNDLE (Vst3Processing);
