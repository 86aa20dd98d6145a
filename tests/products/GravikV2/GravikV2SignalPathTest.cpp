/*
 * Measures the amplifier's controls against the transfer functions of their circuits, then checks
 * its behaviour sample by sample: ramps, channel layouts, damaged input, odd rates and block
 * sizes, and automation from several threads. The response tests turn a Settings list into a
 * freshly prepared amplifier, measure a sine through it and compare decibels. The sample tests
 * give two amplifiers the same input history and compare their outputs. Calls to processAmplifier
 * leave out the cabinet and the power ramp, while processBlock runs the whole processor, so the
 * choice between them decides what a test can demand exactly.
 */
#include "GravikV2TestSupport.h"

#include <limits>
#include <numeric>
#include <random>
#include <thread>

using namespace GravikV2Test;

// The amplifier is driven so softly (about −106 dBFS) that its curves work on the
// nearly straight part around zero: twice the input then gives twice the output to
// within a few hundredths of a decibel (softer still, the curve tables' own input
// resolution of about 1.2e-7 shows). The response to one sine under two settings of a
// control, divided, is then the ratio of that control's transfer functions.
//
// Controls in front of the curves (edge, gain) are measured at one operating point of
// the curves: the second setting is driven at the level that brings the same signal to
// the curves if its response is the expected one, so the curves cannot bend the result.
namespace
{
constexpr double fs = 48000.0;
constexpr double softAmplitude = 5.0e-6;

// Parameter ids with values in the parameters' own units, applied in order. A parameter that is
// not listed keeps its default.
struct Settings
{
    std::vector<std::pair<const char*, float>> values;
};

std::unique_ptr<GravikV2Processor> makeAmp (const Settings& settings, double sampleRate = fs)
{
    auto p = std::make_unique<GravikV2Processor>();

    // Set before the prepare, so the amplifier starts at these values instead of ramping towards
    // them during the measurement.
    for (const auto& [id, value] : settings.values)
        set (*p, id, value);

    p->setRateAndBufferSizeDetails (sampleRate, 256);
    p->prepareToPlay (sampleRate, 256);
    return p;
}

double measuredGain (const Settings& settings, double frequency, double amplitude = softAmplitude)
{
    // A new amplifier for each measurement: no filter state from another frequency or setting can
    // leak into the result.
    auto p = makeAmp (settings);
    return std::abs (measureSine (*p, fs, frequency, amplitude)) / amplitude;
}

/** The gain of setting b over setting a at `frequency`, in dB; b driven at the level
    that cancels an expected difference of `levelledDb` in front of the curves. */
double measuredRatioDb (const Settings& a, const Settings& b, double frequency, double levelledDb = 0.0)
{
    // If b is expected to be 10 dB quieter, it is driven 10 dB louder: 5.0e-6 becomes about
    // 1.58e-5. measuredGain divides by the amplitude it was given, so the ratio still shows the
    // full −10 dB, and a wrong response is not hidden by the correction.
    const auto amplitudeB = softAmplitude * std::pow (10.0, -levelledDb / 20.0);
    return toDecibels (measuredGain (b, frequency, amplitudeB) / measuredGain (a, frequency));
}

std::vector<float> runAmplifier (GravikV2Processor& p, const std::vector<float>& input, int blockSize = 256)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, blockSize);
    // Covers the direct calls to processAmplifier below, so that decaying filters flush to zero
    // instead of running into subnormal numbers.
    const juce::ScopedNoDenormals noDenormals;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        // The last block may be shorter: 9600 samples in blocks of 256 end with one of 128.
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, n);

        // The sub-block keeps the amplifier away from the frames after n, which still hold the
        // previous block. The state stays in p, so a second call continues where the first one
        // ended.
        p.processAmplifier (juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n));
        // Both channels get the same input; the left one stands for both in the result.
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }

    return output;
}

std::vector<float> noise (size_t length, unsigned seed, float amplitude)
{
    // The same seed gives the same noise, which lets two amplifiers be fed identically. Amplitude
    // 0 gives silence.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (length);

    for (auto& v : x)
        v = dist (rng);

    return x;
}
} // namespace

//==============================================================================
TEST (GravikV2SignalPath, SoftSignalsPassHomogeneously)
{
    for (const auto f : { 400.0, 1000.0, 6000.0 })
    {
        auto p = makeAmp ({});
        // The louder sine gets its own amplifier, so both measurements start from the same state.
        auto q = makeAmp ({});
        const auto single = std::abs (measureSine (*p, fs, f, softAmplitude));
        const auto twice = std::abs (measureSine (*q, fs, f, 2.0 * softAmplitude));

        // A gain above 100 (40 dB) shows that the sine really comes through; a ratio of two
        // residues would prove nothing.
        EXPECT_GT (single, 100.0 * softAmplitude) << f;
        EXPECT_NEAR (toDecibels (twice / single), toDecibels (2.0), 0.05) << f;
    }
}

TEST (GravikV2SignalPath, ToneStackFollowsTheCircuit)
{
    const Settings defaults { { { "Treble", 6.0f }, { "Middle", 2.8f }, { "Bass", 4.1f } } };
    const std::array<std::array<float, 3>, 3> others { { { 10.0f, 0.0f, 10.0f }, { 0.0f, 10.0f, 0.0f }, { 3.0f, 5.0f, 8.0f } } };

    for (const auto& o : others)
    {
        const Settings changed { { { "Treble", o[0] }, { "Middle", o[1] }, { "Bass", o[2] } } };

        for (const auto f : { 100.0, 400.0, 1000.0, 3000.0, 8000.0 })
        {
            // The circuit is evaluated at the frequency that the bilinear transform really maps f
            // to, so the warping is part of the expectation. With the factor 2 fs, 8 kHz lands at
            // 96000 · tan (π/6) ≈ 55426 rad/s, about 8.8 kHz on the analogue axis.
            const auto s = bilinearS (f, fs, 2.0 * fs);
            const auto expected = toDecibels (std::abs (toneStackResponse (o[0] / 10.0, o[1] / 10.0, o[2] / 10.0, s)
                                                        / toneStackResponse (0.6, 0.28, 0.41, s)));

            // No level correction here, unlike for edge and gain: both settings are driven at the
            // same soft amplitude.
            EXPECT_NEAR (measuredRatioDb (defaults, changed, f), expected, 0.05)
                << "treble " << o[0] << " middle " << o[1] << " bass " << o[2] << " at " << f << " Hz";
        }
    }
}

TEST (GravikV2SignalPath, PresenceFollowsItsShelf)
{
    const std::array<std::pair<float, bool>, 3> settings { { { 10.0f, true }, { 0.0f, false }, { 8.0f, false } } };
    // The reference stays in "High" while two of the cases use "Mid", so the difference between
    // the modes is tested along with the knob.
    const Settings reference { { { "Presence", 5.0f }, { "PresenceMode", 1.0f } } };

    for (const auto& [presence, high] : settings)
    {
        const Settings changed { { { "Presence", presence }, { "PresenceMode", high ? 1.0f : 0.0f } } };

        for (const auto f : { 200.0, 1500.0, 4000.0, 10000.0 })
        {
            const auto expected = toDecibels (std::abs (presenceResponse (presence / 10.0, high, f, fs)
                                                        / presenceResponse (0.5, true, f, fs)));

            EXPECT_NEAR (measuredRatioDb (reference, changed, f), expected, 0.05)
                << "presence " << presence << " high " << high << " at " << f << " Hz";
        }
    }
}

TEST (GravikV2SignalPath, EdgeLowersTheLowsByTenDecibels)
{
    const Settings off { { { "Edge", 0.0f } } };
    const Settings on { { { "Edge", 1.0f } } };

    for (const auto f : { 40.0, 150.0, 340.0, 1000.0, 5000.0 })
    {
        // Here the transform is tuned to be exact at the shelf's corner of 340 Hz, unlike the
        // plain factor 2 fs used for the tone stack.
        const auto s = bilinearS (f, fs, prewarpedK (fs, 340.0));
        // The shelf gain is linear: 10^−0.5 ≈ 0.316, which is −10 dB.
        const auto expected = toDecibels (std::abs (lowShelfResponse (340.0, 0.70710677, std::pow (10.0, -0.5), s)));
        // The expected value is passed twice, as the drive correction for b and as the result to
        // find.
        EXPECT_NEAR (measuredRatioDb (off, on, f, expected), expected, 0.05) << f << " Hz";
    }
}

TEST (GravikV2SignalPath, GainFollowsItsHighPassAndCircuit)
{
    const Settings reference { { { "Gain", 7.2f } } };

    for (const auto g : { 10.0f, 5.0f, 3.0f })
    {
        const Settings changed { { { "Gain", g } } };

        for (const auto f : { 100.0, 1000.0, 6000.0 })
        {
            const auto s = bilinearS (f, fs, 2.0 * fs);
            // The knob acts in two places, a high-pass and the circuit after it, so the
            // expectation is the product of both responses.
            const auto response = [&] (double x) { return gainHighPassResponse (x, f, fs) * gainCircuitResponse (x, s); };
            const auto expected = toDecibels (std::abs (response (g / 10.0) / response (0.72)));

            EXPECT_NEAR (measuredRatioDb (reference, changed, f, expected), expected, 0.05) << "gain " << g << " at " << f << " Hz";
        }
    }
}

TEST (GravikV2SignalPath, MasterFollowsItsTaperAndIsSilentAtZero)
{
    // The power amp after the master bends a little (0.02 dB) at full master: the
    // taper is checked at half and quarter master, full master with more room.
    const auto full = measuredGain ({ { { "Master", 10.0f } } }, 1000.0);
    const auto half = measuredGain ({ { { "Master", 5.0f } } }, 1000.0);
    const auto quarter = measuredGain ({ { { "Master", 2.5f } } }, 1000.0);
    // The ratio of two positions cancels the gain of the rest of the amplifier and leaves the
    // taper alone.
    EXPECT_NEAR (toDecibels (half / quarter), toDecibels (audioTaper (0.5) / audioTaper (0.25)), 0.01);
    EXPECT_NEAR (toDecibels (full / half), toDecibels (1.0 / audioTaper (0.5)), 0.05);

    auto p = makeAmp ({ { { "Master", 0.0f } } });
    std::vector<float> input (48000);

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.1f * (float) std::sin (2.0 * pi * 440.0 * (double) i / fs);

    const auto output = runAmplifier (*p, input);
    // The first half second is skipped so that start-up transients do not count. The input is far
    // louder than in the measurements above, and 1.0e-6 is −120 dBFS.
    const auto loudest = std::accumulate (output.begin() + 24000, output.end(), 0.0f, [] (float m, float v) { return std::max (m, std::abs (v)); });
    EXPECT_LT (loudest, 1.0e-6f);
}

TEST (GravikV2SignalPath, OutputFollowsItsDecibelsAndMinus120IsSilence)
{
    const auto atZero = measuredGain ({ { { "Output", 0.0f } } }, 1000.0);
    const auto atMinusSix = measuredGain ({ { { "Output", -6.7f } } }, 1000.0);
    const auto atTwelve = measuredGain ({ { { "Output", 12.0f } } }, 1000.0);

    EXPECT_NEAR (toDecibels (atZero / atMinusSix), 6.7, 0.01);
    EXPECT_NEAR (toDecibels (atTwelve / atZero), 12.0, 0.01);

    // −120 + 6.72 dB is below −100 dB: exactly nothing, once the level has ramped down.
    auto p = makeAmp ({ { { "Output", -120.0f } } });
    const auto output = runAmplifier (*p, noise (9600, 7, 0.5f));

    // The check begins at sample 0: a level set before the prepare has to hold from the start,
    // without a fade from something louder.
    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], 0.0f) << i;
}

TEST (GravikV2SignalPath, OutputRampsToANewLevelInFiftyMilliseconds)
{
    // The output level is the last stage: an amplifier that had the new level all along
    // shows what the ramp is applied to.
    auto ramped = makeAmp ({ { { "Output", -120.0f } } });
    auto steady = makeAmp ({ { { "Output", 0.0f } } });

    const auto lead = noise (4800, 1, 0.3f);
    // Both amplifiers hear the same lead, so everything ahead of the output level is in the same
    // state when the level changes, although one of them has been silent so far.
    runAmplifier (*ramped, lead);
    runAmplifier (*steady, lead);

    // Changed between two blocks, so the ramp starts with the first sample of the next one.
    set (*ramped, "Output", 0.0f);
    const auto body = noise (4800, 2, 0.3f);
    // Blocks of 64 put the end of the ramp inside a block (2400 / 64 = 37.5), which shows that it
    // is counted in samples and not in blocks.
    const auto a = runAmplifier (*ramped, body, 64);
    const auto b = runAmplifier (*steady, body, 64);

    constexpr size_t rampFrames = 2400; // 0.05 s at 48 kHz

    for (size_t i = 0; i < a.size(); ++i)
    {
        // Near a zero crossing the quotient would be mostly rounding error.
        if (std::abs (b[i]) < 1.0e-3f)
            continue;

        // The first sample already carries one step, 1/2400. Sample 1199 is at one half and sample
        // 2399 reaches 1.
        const auto expected = i < rampFrames ? (double) (i + 1) / (double) rampFrames : 1.0;
        ASSERT_NEAR (a[i] / b[i], expected, 1.0e-4) << i;
    }
}

//==============================================================================
TEST (GravikV2SignalPath, MonoInStereoOutGivesTheSameSignalOnBothOutputs)
{
    GravikV2Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be set before the prepare, which sets the processor up for its channels.
    ASSERT_TRUE (p.setBusesLayout (layout));

    p.setRateAndBufferSizeDetails (fs, 512);
    p.prepareToPlay (fs, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 60; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.copyFrom (0, 0, noise (512, (unsigned) block, 0.5f).data(), 512);
        // Different and louder than the input, so any leak from the second channel into the sound
        // would make the sides differ.
        buffer.copyFrom (1, 0, noise (512, (unsigned) block + 100, 1.0f).data(), 512); // left over by the host

        // The same processor alternates between the two entry points, and its filter state carries
        // on from one to the other.
        if (block % 2 == 0)
        {
            // The amplifier itself reads the one input channel for both sides.
            p.processAmplifier (juce::dsp::AudioBlock<float> (buffer));

            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "block " << block << " sample " << i;
        }
        else
        {
            // With the cabinet's convolution the two sides agree to its rounding.
            p.processBlock (buffer, midi);
            const auto peak = buffer.getMagnitude (0, 0, 512);

            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (0, i), buffer.getSample (1, i), 1.0e-5f * peak) << "block " << block << " sample " << i;
        }
    }
}

TEST (GravikV2SignalPath, BypassCabinetIsTheAmplifierAtTheBypassLevel)
{
    // Two equal amplifiers fed the same blocks stay in step, so the cabinet stage is the one
    // difference between their outputs.
    auto withCabinet = makeAmp ({ { { "Cabinet", 0.0f } } });
    auto amplifierOnly = makeAmp ({ { { "Cabinet", 0.0f } } });
    juce::MidiBuffer midi;

    // Both get the same input; one through the whole processor, one through the
    // amplifier alone. Returns the largest deviation from the bypass level in the block.
    const auto runBlock = [&] (unsigned seed, float& level)
    {
        const auto input = noise (256, seed, 0.3f);
        juce::AudioBuffer<float> a (2, 256), b (2, 256);

        for (int c = 0; c < 2; ++c)
        {
            a.copyFrom (c, 0, input.data(), 256);
            b.copyFrom (c, 0, input.data(), 256);
        }

        withCabinet->processBlock (a, midi);
        {
            const juce::ScopedNoDenormals noDenormals;
            amplifierOnly->processAmplifier (juce::dsp::AudioBlock<float> (b));
        }

        auto error = 0.0f;
        level = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                // 0.17782794 is −15 dB.
                error = std::max (error, std::abs (a.getSample (c, i) - 0.17782794f * b.getSample (c, i)));
                level = std::max (level, std::abs (b.getSample (c, i)));
            }

        return error;
    };

    // The unit impulse is built off the audio thread and faded in over 50 ms: wait
    // (in real time) until a whole fade's worth of blocks has matched.
    unsigned seed = 0;
    // Twelve blocks of 256 are 3072 samples, or 64 ms at 48 kHz, which is longer than the 50 ms
    // fade.
    int matching = 0;
    // The limit keeps a bypass impulse that never arrives from hanging the test.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (matching < 12 && juce::Time::getMillisecondCounter() < deadline)
    {
        auto level = 0.0f;
        const auto error = runBlock (seed++, level);
        // One mismatch starts the count again, so a chance match in the middle of the fade is not
        // enough. The floor of 1.0e-3 keeps nearly silent blocks from demanding more precision
        // than floats give.
        matching = error < 1.0e-5f * std::max (level, 1.0e-3f) ? matching + 1 : 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ASSERT_GE (matching, 12) << "the bypass impulse never took over";

    for (int block = 0; block < 40; ++block)
    {
        auto level = 0.0f;
        const auto error = runBlock (seed++, level);
        // A real signal is required, since two silent outputs would match as well. The tolerance
        // below therefore needs no floor.
        EXPECT_GT (level, 0.01f);
        EXPECT_LT (error, 1.0e-5f * level) << "block " << block;
    }
}

TEST (GravikV2SignalPath, OversamplesThePreampAndPowerAmpByTheRateRule)
{
    // From 44.1 kHz upwards the factors bring the preamp to 176.4 or 192 kHz (4 × 48, 2 × 96, 1 ×
    // 192) and the power amp to at least 88.2 kHz. Below that the factors stop growing: 22.05 kHz
    // also gets 4 and 2.
    const std::array<std::tuple<double, int, int>, 7> cases { {
        { 44100.0, 4, 2 }, { 48000.0, 4, 2 }, { 88200.0, 2, 1 }, { 96000.0, 2, 1 },
        { 176400.0, 1, 1 }, { 192000.0, 1, 1 }, { 22050.0, 4, 2 },
    } };

    for (const auto& [rate, preamp, powerAmp] : cases)
    {
        const auto p = makePrepared (rate);
        EXPECT_EQ (p->getPreampOversamplingFactor(), preamp) << rate;
        EXPECT_EQ (p->getPowerAmpOversamplingFactor(), powerAmp) << rate;
    }
}

//==============================================================================
TEST (GravikV2Layouts, WithoutInputTheAmplifierHearsSilenceNotTheOutputBuffer)
{
    GravikV2Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    // Confirms that the layout took effect; with an input still connected, the noise below would
    // be legitimate input.
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);

    p.setRateAndBufferSizeDetails (fs, 256);
    p.prepareToPlay (fs, 256);
    juce::MidiBuffer midi;

    // What the host leaves in the output buffer is never the amplifier's input. (The
    // framework's power ramp after the first prepare mixes the buffer's own content as
    // its dry signal, so the check starts once the ramp is over.)
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise (256, (unsigned) (block * 2 + c), 1.0f).data(), 256);

        p.processBlock (buffer, midi);

        // Twenty blocks of 256 are about 107 ms.
        if (block < 20)
            continue;

        // Exact zeros are demanded: silence at the input must not leave even a small offset or
        // residue.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "block " << block << " channel " << c << " sample " << i;
    }
}

TEST (GravikV2Layouts, WithoutOutputNothingIsWritten)
{
    GravikV2Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::disabled());
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumOutputChannels(), 0);

    p.setRateAndBufferSizeDetails (fs, 256);
    p.prepareToPlay (fs, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 5; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise (256, (unsigned) (block * 2 + c), 1.0f).data(), 256);

        // A deep copy, taken before the call, because processBlock works in place.
        juce::AudioBuffer<float> before (buffer);
        p.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (c, i), before.getSample (c, i));
    }
}

//==============================================================================
TEST (GravikV2SignalPath, NonFiniteInputSamplesAreHeardAsSilenceAndLeaveNoTrace)
{
    auto clean = makeAmp ({});
    auto corrupt = makeAmp ({});

    auto input = noise (48000, 5, 0.5f);
    auto damaged = input;

    for (const size_t i : { 1000u, 1001u, 5000u, 20000u, 33333u })
    {
        // The clean input holds zeros exactly where the other one is damaged, so equal outputs
        // mean that the bad samples were taken as silence.
        input[i] = 0.0f;
        // Even positions get NaN and odd ones infinity. The pair at 1000 and 1001 puts both side
        // by side.
        damaged[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    }

    // Replaces the NaN written there by the loop, so that negative infinity is covered too.
    damaged[20000] = -std::numeric_limits<float>::infinity();

    const auto a = runAmplifier (*clean, input);
    const auto b = runAmplifier (*corrupt, damaged);

    ASSERT_EQ (a.size(), b.size());

    // Compared to the bit over the whole second: a NaN that reached a filter's feedback would stay
    // there and spoil the samples after it.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (GravikV2SignalPath, StaysFiniteAndFreeOfSubnormalsAtEveryRateAndSetting)
{
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    std::mt19937 rng (17);

    for (const auto rate : rates)
    {
        for (const auto extreme : { 0.0f, 10.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, knobs at " + juce::String (extreme));
            GravikV2Processor p;

            for (const auto* id : { "Gain", "Treble", "Middle", "Bass", "Master", "Presence" })
                set (p, id, extreme);

            set (p, "Output", 12.0f);
            // The cabinet is on with the knobs at 10 and bypassed with them at 0, so both paths
            // are run at each rate.
            set (p, "Cabinet", extreme > 0.0f ? 1.0f : 0.0f);
            p.setRateAndBufferSizeDetails (rate, 512);
            p.prepareToPlay (rate, 512);

            juce::MidiBuffer midi;
            // Up to 700 samples, although 512 were announced in the prepare.
            std::uniform_int_distribution<int> sizes (1, 700);
            const auto total = (int) (rate * 0.3);

            for (int done = 0; done < total;)
            {
                const auto n = sizes (rng);
                juce::AudioBuffer<float> buffer (2, n);
                // Loud noise for the first half and then silence: the decaying tails are what
                // would produce subnormal numbers.
                const auto x = noise ((size_t) n, (unsigned) done, done < total / 2 ? 1.0f : 0.0f);

                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, x.data(), n);

                p.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto v = buffer.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (v));
                        ASSERT_FALSE (std::fpclassify (v) == FP_SUBNORMAL);
                    }

                done += n;
            }
        }
    }
}

TEST (GravikV2SignalPath, ABadPrepareNeverCrashesAndGivesNoNonFiniteOutput)
{
    // Besides rates and block sizes that make no sense at all, 1 Hz is a valid positive number and
    // still no usable rate.
    const std::pair<double, int> prepares[] = {
        { 0.0, 512 }, { -44100.0, 512 }, { std::numeric_limits<double>::quiet_NaN(), 256 },
        { std::numeric_limits<double>::infinity(), 256 }, { 48000.0, 0 }, { 48000.0, -5 }, { 1.0, 64 },
    };

    for (const auto& [rate, blockSize] : prepares)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
        GravikV2Processor p;
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 10; ++block)
        {
            // The processor is run despite the bad prepare, with blocks longer than several of the
            // announced sizes.
            juce::AudioBuffer<float> buffer (2, 300);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise (300, (unsigned) block, 0.9f).data(), 300);

            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        }

        // A good prepare afterwards brings the amplifier back.
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        // Measured on the same object, so it also shows that the bad prepare left nothing behind
        // that the good one does not clear.
        EXPECT_GT (std::abs (measureSine (p, 48000.0, 1000.0, softAmplitude)), 100.0 * softAmplitude);
    }
}

// Two threads automate the controls while audio runs (a host's automation thread and the
// editor): the output stays bounded, and once they stop, the amplifier sounds exactly like
// one set to the last values. The tone stack reads three knobs, two of them moved by
// different threads: its last design must see both last values.
TEST (GravikV2SignalPath, AutomationFromTwoThreadsEndsOnTheLastValuesOfBoth)
{
    auto p = makeAmp ({});
    std::atomic<bool> stop { false };

    using Moves = std::vector<std::pair<const char*, float>>;
    // The two lists share no parameter, so the final values do not depend on which thread finishes
    // last. Treble is moved by one thread, Middle and Bass by the other.
    const Moves lastA { { "Gain", 6.1f }, { "Treble", 2.5f }, { "Presence", 8.8f }, { "Edge", 0.0f } };
    const Moves lastB { { "Middle", 7.7f }, { "Bass", 1.3f }, { "Master", 9.0f }, { "PresenceMode", 0.0f }, { "Output", -3.0f } };

    const auto automate = [&] (const Moves& last, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> knob (0.0f, 1.0f);

        // The flag is read between rounds, and the last values are written after the loop, so no
        // random value of this thread can follow them.
        while (! stop.load())
            for (const auto& [id, value] : last)
                parameter (*p, id).setValueNotifyingHost (knob (rng));

        for (const auto& [id, value] : last)
            set (*p, id, value);
    };

    // Each thread gets its own copy of its list, but the processor and the flag are used by
    // reference and have to outlive both joins.
    std::thread a (automate, lastA, 1), b (automate, lastB, 2);
    juce::MidiBuffer midi;

    // 38400 samples, or 0.8 s of audio, run as fast as the machine allows while the knobs move.
    for (int block = 0; block < 300; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 128);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise (128, (unsigned) block, 0.5f).data(), 128);

        p->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) < 100.0f);
    }

    stop = true;
    // After both joins the last values are in place and nothing else touches the parameters, so
    // the measurement below has the processor to itself.
    a.join();
    b.join();

    Settings last;
    last.values.insert (last.values.end(), lastA.begin(), lastA.end());
    last.values.insert (last.values.end(), lastB.begin(), lastB.end());
    // This one gets the same values before its prepare and has never been automated, so a design
    // left over from the random phase would show as a difference.
    auto reference = makeAmp (last);

    for (const auto f : { 100.0, 1000.0, 5000.0 })
    {
        const auto automated = std::abs (measureSine (*p, fs, f, softAmplitude));
        const auto expected = std::abs (measureSine (*reference, fs, f, softAmplitude));
        EXPECT_NEAR (toDecibels (automated / expected), 0.0, 0.01) << f << " Hz";
    }
}

TEST (GravikV2SignalPath, ABlockLongerThanPreparedIsProcessedWhole)
{
    auto pieces = makeAmp ({});
    auto whole = makeAmp ({});
    const auto input = noise (256 * 12, 21, 0.4f);

    const auto a = runAmplifier (*pieces, input, 256);
    // Blocks of 785 where 256 were prepared: the 3072 samples become three of these and a last one
    // of 717, so each call is longer than announced. The result must still equal the regular
    // blocks to the bit.
    const auto b = runAmplifier (*whole, input, 256 * 3 + 17);

    ASSERT_EQ (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}
