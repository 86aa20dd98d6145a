// The pitch detector's processor: its one parameter, the untouched pass-through, the
// mute fade, what reaches the detector, and the display settings.
#include "SkerryTestSupport.h"

#include <framework/SettingsFile.h>
#include <products/common/TestSignals.h>

#include <cstring>
#include <limits>

using namespace SkerryTest;

namespace
{
// Drives a SkerryAudioProcessor through its public interface and compares what comes out:
// parameters, layouts, output samples, detector readings and stored settings. Plain cases build
// the processor directly, while detector and fade cases go through DetectorRun, which waits for
// the analysis thread before a reading is checked. Audio is processed in place, so a buffer holds
// the input before processBlock and the output after it. Fade position and partly filled windows
// carry over between calls on one processor, so the order of steps inside a test matters. Looking
// up a missing Mute parameter throws, which lets callers use the reference without a null check.
juce::RangedAudioParameter& muteParameter (SkerryAudioProcessor& p)
{
    auto* parameter = p.getValueTreeState().getParameter ("Mute");

    if (parameter == nullptr)
        throw std::runtime_error ("no Mute parameter");

    return *parameter;
}

// Splits the buffer into host-sized calls, the last one shortened to what is left: 11025 samples
// in blocks of 128 give 86 full blocks and one of 17.
void processInBlocks (SkerryAudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // This buffer only refers to the caller's channel data from `start` on, so the processed
        // samples land in `buffer` without a copy back.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
}
} // namespace

//==============================================================================
TEST (SkerryProcessor, MuteIsTheOnlyParameterOnUnlessRunningStandalone)
{
    const std::vector<std::pair<juce::AudioProcessor::WrapperType, bool>> cases {
        { juce::AudioProcessor::wrapperType_VST3, false },
        { juce::AudioProcessor::wrapperType_Undefined, false },
        { juce::AudioProcessor::wrapperType_Standalone, true },
    };

    for (const auto& [wrapper, muted] : cases)
    {
        // The wrapper type is picked up while the processor is constructed, so it has to be set
        // before that and reset straight after, or a processor built later would also count as
        // standalone.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        SkerryAudioProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        ASSERT_EQ (p.getParameters().size(), 1);
        auto& mute = muteParameter (p);
        EXPECT_EQ (mute.getName (64), "Mute");
        EXPECT_EQ (mute.getNumSteps(), 2);
        // Parameter values are normalised to 0..1, so a two-step switch is read as on from 0.5
        // upwards.
        EXPECT_EQ (mute.getValue() >= 0.5f, muted) << "wrapper " << (int) wrapper;
        // The default must follow the wrapper too, otherwise resetting the parameter would give a
        // different state from a fresh start.
        EXPECT_EQ (mute.getDefaultValue() >= 0.5f, muted) << "wrapper " << (int) wrapper;
        EXPECT_EQ (p.getValueTreeState().getParameter ("power"), nullptr);
    }
}

TEST (SkerryProcessor, TakesMonoAndStereoLayoutsButDoesNotFoldStereoToMono)
{
    SkerryAudioProcessor p;
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    // A disabled input bus is accepted: the processor can be loaded with an output and no input.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (none, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR())));
}

TEST (SkerryProcessor, PassesTheAudioThroughBitExact)
{
    // Noise covers the whole band: the detector's low-pass must not touch the output.
    for (const auto& layout : { BA::Test::ChannelLayout { 1, 1 }, { 1, 2 }, { 2, 2 } })
    {
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const auto blockSize : { 1, 37, 128, 1024 })
            {
                SCOPED_TRACE (layout.describe() + ", " + std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (blockSize));
                // A fresh processor for each combination keeps fade and detector state from
                // leaking between runs. Built outside the standalone wrapper, it starts unmuted.
                SkerryAudioProcessor p;
                ASSERT_TRUE (p.setBusesLayout (layout.toBusesLayout()));
                p.setRateAndBufferSizeDetails (rate, blockSize);
                p.prepareToPlay (rate, blockSize);

                // Inputs and outputs share one buffer, so it needs the larger of the two counts: 1
                // in and 2 out make two channels, the second one cleared before processing.
                const auto channels = juce::jmax (layout.inputs, layout.outputs);
                juce::AudioBuffer<float> input (layout.inputs, (int) rate / 4);
                BA::Test::fillSignal (input, BA::Test::Signal::noise, rate, 11);

                juce::AudioBuffer<float> buffer (channels, input.getNumSamples());
                buffer.clear();
                for (int c = 0; c < layout.inputs; ++c)
                    buffer.copyFrom (c, 0, input, c, 0, input.getNumSamples());

                processInBlocks (p, buffer, blockSize);

                // The index is capped at the last input: with 1 in and 2 out, output 1 is compared
                // with input 0, so mono must arrive identically on both sides.
                for (int c = 0; c < layout.outputs; ++c)
                    EXPECT_TRUE (BA::Test::bitIdentical (buffer.getReadPointer (c), input.getReadPointer (juce::jmin (c, layout.inputs - 1)),
                                                         input.getNumSamples()))
                        << "output channel " << c;
            }
        }
    }
}

TEST (SkerryProcessor, MuteFadesLinearlyToExactSilenceInFiftyMillisecondsAndBack)
{
    // 48 kHz: a fade of floor (48000 × 0.05) = 2400 samples each way, blocks of 128 so
    // that the fade ends inside a block.
    constexpr int fade = 2400;
    // 2400 / 128 = 18.75, so the fade ends 96 samples into the nineteenth block.
    DetectorRun run (48000.0, 2, 2, 128);
    auto& p = run.get();
    auto& mute = muteParameter (p);

    // Switches Mute, then runs 7200 samples of a constant input. The gain index counts from the
    // first sample after the switch, and both channels must follow the same curve.
    const auto check = [&] (float target, const std::function<float (int)>& expectedGain, float input)
    {
        mute.setValueNotifyingHost (target);
        juce::AudioBuffer<float> buffer (2, 3 * fade);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, buffer.getNumSamples());

        processInBlocks (p, buffer, 128);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto expected = input * expectedGain (i);
                // The tolerance scales with the input, 0.00005 for an input of 0.5, and leaves
                // room for rounding in the ramp.
                ASSERT_NEAR (buffer.getSample (c, i), expected, 1.0e-4f * std::abs (input)) << "sample " << i << ", channel " << c;

                if (i >= fade)
                {
                    // Comparing bytes also tells 0.0 from -0.0, which an ordinary float comparison
                    // would not.
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (c, i), &expected, sizeof (float)), 0) << "sample " << i << " is not exact";
                }
            }
        }
    };

    // The gain moves before it is applied: sample 0 already has 1 - 1/2400 and sample 2399 has 0.
    // The input is positive here because a negative one times 0 would make the expected value
    // -0.0.
    check (1.0f, [] (int i) { return i < fade ? 1.0f - (float) (i + 1) / fade : 0.0f; }, 0.5f);
    // Relies on the call above having left the processor fully muted, since the ramp is expected
    // to rise from 0.
    check (0.0f, [] (int i) { return i < fade ? (float) (i + 1) / fade : 1.0f; }, -0.25f);
}

TEST (SkerryProcessor, AMutedOutputIsSilentWhateverTheInputWhileTheDetectorListens)
{
    DetectorRun run (48000.0);
    muteParameter (run.get()).setValueNotifyingHost (1.0f);
    run.feed (silence(), 4800); // past the fade

    // Not a number on the input: the output stays exactly 0, the detector unharmed.
    juce::AudioBuffer<float> buffer (2, 256);
    // NaN times a gain of 0 is still NaN, so scaling the input alone could not give the silence
    // checked below.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(), 256);

    juce::MidiBuffer midi;
    run.get().processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f);

    // A window is 17833 samples at 48 kHz. The first one still contains the silence and the NaN
    // block, so the reading is taken after the third, which holds nothing but the tone.
    const auto readings = run.feedWindows (sine (246.94, run.rate), 3);
    EXPECT_NEAR (centsBetween (readings.back(), 246.94), 0.0, 0.5) << "muted, the detector still reads the input";
}

TEST (SkerryProcessor, TheDetectorHearsChannelZeroOfAMonoInputAndLeftPlusRightOfAStereoOne)
{
    // The right channel is the left one inverted: only a mono input (which ignores the
    // host's second channel) leaves anything for the detector.
    struct Case
    {
        int inputs, outputs;
        double rightGain;
        bool heard;
    };

    const std::vector<Case> cases {
        { 2, 2, -1.0, false },
        { 2, 2, 1.0, true },
        { 2, 2, 0.0, true },
        { 1, 2, -1.0, true },
        { 1, 1, -1.0, true },
    };

    for (const auto& c : cases)
    {
        DetectorRun run (48000.0, c.inputs, c.outputs);
        // A right gain of -1 on a stereo input makes left + right exactly 0 at each sample, for
        // example 0.5 + -0.5, so the detector gets silence.
        const auto readings = run.feedWindows (sine (164.81, run.rate), 3, c.rightGain);
        SCOPED_TRACE (std::to_string (c.inputs) + " in, " + std::to_string (c.outputs) + " out, right = " + std::to_string (c.rightGain) + " × left");

        if (c.heard)
        {
            EXPECT_NEAR (centsBetween (readings.back(), 164.81), 0.0, 0.5);
        }
        else
        {
            // Equality is exact because the value must be the untouched starting one, not a
            // frequency that happens to be close.
            EXPECT_EQ (readings.back(), Yin::initialReading) << "nothing published";
        }
    }
}

TEST (SkerryProcessor, InputThatIsNotANumberNeverReachesTheReadings)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Bursts of NaN and ±infinity in a steady tone, on either channel.
    DetectorRun run (48000.0);
    const auto tone = sine (110.0, run.rate);
    const Signal spoiled = [tone, nan, inf] (juce::int64 n)
    {
        // Each 5000 samples begin with three NaN, three +infinity and three -infinity, so a window
        // of 17833 samples meets at least three bursts.
        const auto phase = n % 5000;
        return phase < 3 ? nan : (phase < 6 ? inf : (phase < 9 ? -inf : tone (n)));
    };

    for (int w = 0; w < 4; ++w)
    {
        // The gain's sign changes what the sum becomes: with 1.0 two infinities add up to
        // infinity, with -0.5 opposite infinities add up to NaN.
        run.feedWindows (spoiled, 1, w % 2 == 0 ? 1.0 : -0.5);
        EXPECT_TRUE (std::isfinite (run.detector().getRawFrequency())) << "window " << w;
        EXPECT_TRUE (std::isfinite (run.detector().getSmoothedFrequency())) << "window " << w;
    }

    // And once the input is clean again, the detector reads it as before.
    const auto readings = run.feedWindows (sine (220.0, run.rate), 3);
    EXPECT_NEAR (centsBetween (readings.back(), 220.0), 0.0, 0.5);
}

//==============================================================================
TEST (SkerryProcessor, ConcertPitchAndTranspositionStepRoundTheirRangesAndPersist)
{
    SkerryAudioProcessor p;
    EXPECT_EQ (p.getConcertPitch(), 440);
    EXPECT_EQ (p.getTransposition(), 0);

    // Starting one above the bottom shows a normal step to 400 first, then the wrap to 480 and
    // back.
    p.setConcertPitch (401);
    EXPECT_EQ (p.stepConcertPitch (false), 400);
    EXPECT_EQ (p.stepConcertPitch (false), 480);
    EXPECT_EQ (p.stepConcertPitch (true), 400);

    // The range is -11 to 11: stepping up from 11 lands on -11, and stepping down from there
    // returns to 11.
    p.setTransposition (10);
    EXPECT_EQ (p.stepTransposition (true), 11);
    EXPECT_EQ (p.stepTransposition (true), -11);
    EXPECT_EQ (p.stepTransposition (false), 11);

    ASSERT_NE (p.getProductSettings(), nullptr);
    // Saved explicitly so the values are on disk before the second instance is built and reads
    // them.
    ASSERT_TRUE (p.getProductSettings()->save());

    // Another instance (or the editor of the next session) reads them from the file.
    SkerryAudioProcessor other;
    EXPECT_EQ (other.getConcertPitch(), 400);
    EXPECT_EQ (other.getTransposition(), 11);
    EXPECT_EQ (other.getProductSettings()->getFile().getFileName(), "Skerry.settings");
}

TEST (SkerryProcessor, SettingsThatAreNotValidReadAsTheDefaults)
{
    SkerryAudioProcessor p;
    auto& settings = *p.getProductSettings();

    // 399 and 481 sit just outside 400..480, 99999999999 does not fit a 32-bit integer, and
    // "439.5" and "1e3" are numbers but not plain whole ones. Written straight into the settings,
    // they bypass setConcertPitch.
    for (const auto* text : { "", "abc", "439.5", "1e3", "399", "481", "99999999999", "-440" })
    {
        settings.setValue ("concertA", text);
        EXPECT_EQ (p.getConcertPitch(), 440) << "\"" << text << "\"";
    }

    for (const auto* text : { "", "x", "12", "-12", "2.5", "+-3" })
    {
        settings.setValue ("transpose", text);
        EXPECT_EQ (p.getTransposition(), 0) << "\"" << text << "\"";
    }

    // Surrounding spaces are tolerated, and the earlier bad texts leave no trace: a valid value
    // counts as soon as it is stored.
    settings.setValue ("concertA", " 442 ");
    settings.setValue ("transpose", "-7");
    EXPECT_EQ (p.getConcertPitch(), 442);
    EXPECT_EQ (p.getTransposition(), -7);
}
