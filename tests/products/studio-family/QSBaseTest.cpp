// The family chain without a product effect: trims, meters, the analog stage and its
// oversampling, on signals against figures computed from the chain's definition.
#include "QSTestSupport.h"

#include <framework/ProductIdentities.h>

using namespace QSTest;

namespace
{
using Gains = QSBaseAudioProcessor::StageGains;

// The arguments are exponents of ten, that is, decibels divided by 20, so the stage gains of a
// chain multiply by adding exponents.
Gains powersOfTen (float drive, float makeUp, float clean)
{
    return { std::pow (10.0f, drive), std::pow (10.0f, makeUp), std::pow (10.0f, clean) };
}

// The two sets of stage gains the products use: 0 dB overall (delay, cleaner) and
// +3 dB overall (chorus, noise gate).
const Gains unityGains = powersOfTen (-0.75f, -0.25f, 1.0f);
// The clean path's exponents sum to −0.75 − 0.05 + 0.95 = 0.15, and 20 × 0.15 = 3 dB. The curve
// has no clean gain but a slope of about 10, so a quiet signal through it gets −0.8 + 1 = 0.2, or
// 4 dB.
const Gains liftingGains = powersOfTen (-0.75f, -0.05f, 0.95f);

/** The family chain with nothing in the product's place. */
class PlainChain : public QSBaseAudioProcessor
{
public:
    explicit PlainChain (Gains stageGains = unityGains)
        : QSBaseAudioProcessor (BA::Products::QSCleaner, stageGains)
    {
        initialiseProcessor (true);
    }
};

// AnalogPower is set before the prepare so that rendering starts with the switch settled. Changed
// afterwards, it would fade for 50 ms and blur the start of a measurement.
std::unique_ptr<PlainChain> makeChain (double rate, Gains gains = unityGains, bool analog = true, int blockSize = 256)
{
    auto p = std::make_unique<PlainChain> (gains);
    set (*p, "AnalogPower", analog ? 1.0f : 0.0f);
    prepare (*p, rate, blockSize);
    return p;
}

// The same steady value on both channels, which lets a gain be read straight from a level.
juce::AudioBuffer<float> constant (float value, int samples)
{
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);

    return b;
}

// The largest absolute value over all channels from `start` to the end. Callers pass a start to
// leave out the settling of the filters and fades.
float peak (const juce::AudioBuffer<float>& b, int start = 0)
{
    auto m = 0.0f;

    for (int c = 0; c < b.getNumChannels(); ++c)
        m = juce::jmax (m, b.getMagnitude (c, start, b.getNumSamples() - start));

    return m;
}
} // namespace

//==============================================================================
TEST (QSBaseParameters, AreBothTrimsAndAnalogPowerFollowedByPower)
{
    PlainChain p;
    juce::StringArray ids, names;

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // ASSERT rather than EXPECT, since the next line dereferences the pointer.
        ASSERT_NE (ranged, nullptr);
        ids.add (ranged->paramID);
        names.add (ranged->getName (100));
    }

    // Comparing the joined text pins the number and the order of the parameters as well as their
    // ids.
    EXPECT_EQ (ids.joinIntoString (","), juce::String ("InputTrimmer,OutputTrimmer,AnalogPower,power"));
    EXPECT_EQ (names.joinIntoString (","), juce::String ("Input Trimmer,Output Trimmer,Analog Power,Power"));
    // Nothing has been set on this instance, so this is the default.
    EXPECT_TRUE (p.isParameterOn ("AnalogPower"));
}

TEST (QSBaseParameters, TrimsRunFromMinus15To15DecibelsAndCarryTheirUnitInTheText)
{
    PlainChain p;

    for (const auto* id : { "InputTrimmer", "OutputTrimmer" })
    {
        SCOPED_TRACE (id);
        auto* trim = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, id));
        ASSERT_NE (trim, nullptr);

        const auto& range = trim->getNormalisableRange();
        EXPECT_EQ (range.start, -15.0f);
        EXPECT_EQ (range.end, 15.0f);
        EXPECT_EQ (range.interval, 0.1f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_EQ (trim->get(), 0.0f);
        // The label stays empty because the value text already ends in "dB"; a host that appends
        // the label would otherwise show the unit twice.
        EXPECT_EQ (trim->getLabel(), juce::String());
        // AudioParameterFloat overrides getText and getValueForText as private members, so they
        // are called through the base class, where they are public.
        const juce::RangedAudioParameter& ranged = *trim;

        // Values are in decibels, while getText takes a normalised position: −3.5 dB becomes (−3.5
        // + 15) / 30 ≈ 0.383 before it is turned into text.
        const std::pair<float, const char*> texts[] = { { -15.0f, "-15.0 dB" }, { -3.5f, "-3.5 dB" }, { 0.0f, "0.0 dB" }, { 15.0f, "15.0 dB" } };

        for (const auto& [value, text] : texts)
            EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (value), 100), juce::String (text)) << value;

        EXPECT_NEAR (ranged.convertFrom0to1 (ranged.getValueForText ("-6.5 dB")), -6.5f, 1.0e-4f);
        // The text for minus infinity has no number to parse and must land on the bottom of the
        // range.
        EXPECT_EQ (ranged.convertFrom0to1 (ranged.getValueForText ("-oo")), -15.0f);
    }
}

//==============================================================================
TEST (QSBaseAnalogStage, OffPassesTheBandAtTheProductGainWithTheOversamplersDroop)
{
    for (const auto& gains : { unityGains, liftingGains })
    {
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            // With the curve off the stage is linear, so one amplitude is enough to compare it
            // with a computed response.
            auto p = makeChain (rate, gains, false);
            EXPECT_EQ (p->getOversamplingFactor(), oversamplingFactor (rate)) << rate;

            for (const auto f : { 100.0, 1000.0, 10000.0, 15000.0, 19000.0 })
            {
                // Only magnitudes are compared; the phase of both complex gains is dropped. At 192
                // kHz the factor is 1 and the expected response holds no oversampler filtering,
                // just the gains and the make-up high-pass.
                const auto expected = std::abs (cleanStageResponse (f, rate, gains));
                const auto measured = std::abs (measureGain (*p, rate, f, 0.25, 0, 0.3));
                EXPECT_NEAR (decibels (measured), decibels (expected), 0.02) << rate << " Hz rate, " << f << " Hz";
            }
        }
    }

    // The figures the tests above pin down: 0 dB and +3 dB in the band, and a droop of a
    // few decibels at 15 kHz where the oversampler filters most.
    EXPECT_NEAR (decibels (std::abs (cleanStageResponse (1000.0, 48000.0, unityGains))), 0.0, 0.01);
    // The gain at 1 kHz comes from the exponents alone, as the oversampler and the 10 Hz high-pass
    // barely act there.
    EXPECT_NEAR (decibels (std::abs (cleanStageResponse (1000.0, 48000.0, liftingGains))), 3.0, 0.01);
    EXPECT_LT (decibels (std::abs (cleanStageResponse (15000.0, 48000.0, unityGains))), -3.0);
}

TEST (QSBaseAnalogStage, StaysStableAndKeepsItsGainAtEveryRateFrom8To384kHz)
{
    // The half-hertz rates sit just past the limits of the oversampling factor: 50000 uses 4 and
    // 50000.5 uses 2, 100000 uses 4 and 100000.5 uses 1.
    for (const auto rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 50000.0, 50000.5, 88200.0,
                             96000.0, 100000.0, 100000.5, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = makeChain (rate, unityGains, false);
        EXPECT_EQ (p->getOversamplingFactor(), oversamplingFactor (rate));

        // Rounding down to a whole frequency fits a whole number of periods into the measured
        // second at whole rates, for example 2800 Hz at 8 kHz. A fraction of a period would leak
        // into the result.
        const auto f = std::floor (0.35 * rate);
        // This measures channel 1 and the next check channel 0, so both are covered. The blocks of
        // 512 are twice the size makeChain prepared for, so the chain has to accept that too.
        EXPECT_NEAR (decibels (std::abs (measureGain (*p, rate, 100.0, 0.25, 1, 0.3, 512))),
                     decibels (std::abs (cleanStageResponse (100.0, rate, unityGains))), 0.02);
        EXPECT_NEAR (decibels (std::abs (measureGain (*p, rate, f, 0.25, 0, 0.1, 512))),
                     decibels (std::abs (cleanStageResponse (f, rate, unityGains))), 0.05);

        // With the curve on (after its fade in), a loud sine near the top of the band
        // stays bounded.
        set (*p, "AnalogPower", 1.0f);
        // Of the 0.2 s rendered only the second half is judged, which leaves the 50 ms fade
        // behind.
        const auto out = render (*p, sine (rate, f, 4.0, (int) (0.2 * rate)), 512);
        EXPECT_LT (peak (out, (int) (0.1 * rate)), 1.0f);
    }
}

TEST (QSBaseAnalogStage, OversamplingFactorFollowsTheRateOfEveryPrepare)
{
    PlainChain p;
    // Before the first prepare there is no rate to derive a factor from, and the processor reports
    // 0.
    EXPECT_EQ (p.getOversamplingFactor(), 0);

    // One instance goes through all the rates, with the factor moving both up and down, so a
    // factor kept from an earlier prepare would show.
    for (const auto& [rate, factor] : { std::pair { 96000.0, 2 }, { 192000.0, 1 }, { 44100.0, 4 }, { 100000.0, 4 },
                                        { 50000.0, 4 }, { 50000.5, 2 }, { 100000.5, 1 } })
    {
        prepare (p, rate, 128);
        EXPECT_EQ (p.getOversamplingFactor(), factor) << rate;
    }
}

TEST (QSBaseAnalogStage, CurveLimitsAnyInputWhileTheCleanPathDoesNot)
{
    for (const auto amplitude : { 1.0, 10.0, 100.0, 1.0e4 })
    {
        SCOPED_TRACE (amplitude);
        auto on = makeChain (48000.0, unityGains, true);
        auto off = makeChain (48000.0, unityGains, false);
        // 9600 samples are 0.2 s; both peaks below are taken from sample 4800 on, once the start
        // of the sine has settled.
        const auto input = sine (48000.0, 200.0, amplitude, 9600);

        // The curve's largest value is 1.0000001, times the make-up gain; the filters
        // after it overshoot a little.
        EXPECT_LT (peak (render (*on, input), 4800), 1.2f * unityGains.makeUp);
        // Dividing by the amplitude makes the 2% tolerance mean the same at 1 and at 10000.
        EXPECT_NEAR (peak (render (*off, input), 4800) / amplitude, 1.0, 0.02);
    }
}

TEST (QSBaseAnalogStage, QuietSignalsSeeTheCurvesSlopeOfAboutTen)
{
    // Near zero the curve rises with a slope of about 10 (a little more above zero, a
    // little less below): a quiet sine comes out at drive × make-up × 10, where the
    // clean path gives drive × make-up × clean gain.
    for (const auto& gains : { unityGains, liftingGains })
    {
        auto on = makeChain (48000.0, gains, true);
        // An amplitude of 0.001 is about 0.00018 after the drive, small enough to stay on the
        // straight part of the curve.
        const auto measured = std::abs (measureGain (*on, 48000.0, 1000.0, 1.0e-3));
        // For unityGains this is 10^(−0.75 − 0.25) × 10 = 1, or 0 dB, the same as its clean path.
        // For liftingGains it is about 1.58, or 4 dB, against 3 dB clean.
        const auto expected = (double) gains.drive * gains.makeUp * 10.0;
        EXPECT_NEAR (decibels (measured), decibels (expected), 0.3);
    }
}

TEST (QSBaseAnalogStage, SwitchingCrossFadesOver50Milliseconds)
{
    constexpr double rate = 48000.0;
    // At 48 kHz the fade is 0.05 × 48000 = 2400 samples. The window is exactly one period of the
    // 200 Hz sine, so each window sees the same part of the waveform.
    constexpr int fade = 2400, window = 240;
    // The level must drive the curve well past its straight part. With unityGains a quiet sine has
    // the same gain on both paths, and the difference that `share` divides by would nearly vanish.
    const auto input = sine (rate, 200.0, 2.0, 4 * fade);

    auto on = makeChain (rate, unityGains, true, window);
    auto off = makeChain (rate, unityGains, false, window);
    auto switched = makeChain (rate, unityGains, true, window);

    // 4800 samples are 20 whole periods, so the input that follows, again from phase 0, continues
    // the sine without a jump. All three chains get the same warm-up and so enter the comparison
    // in matching states.
    const auto before = sine (rate, 200.0, 2.0, 4800);
    for (auto* p : { on.get(), off.get(), switched.get() })
        render (*p, before, window);

    // Switched between two renders, so that the fade begins at sample 0 of the next one.
    set (*switched, "AnalogPower", 0.0f);

    const auto yOn = render (*on, input, window);
    const auto yOff = render (*off, input, window);
    const auto y = render (*switched, input, window);

    // How far along from the curve's sound to the clean one each window is: the part of
    // (y − yOff) that lies along (yOn − yOff). An abrupt switch would read 0 at once.
    const auto share = [&] (int start)
    {
        // If y = s·yOn + (1 − s)·yOff, then y − yOff = s·d, and the sum of its products with d
        // divided by the sum of d² is exactly s.
        auto along = 0.0, norm = 0.0;

        for (int i = start; i < start + window; ++i)
        {
            const auto d = (double) yOn.getSample (0, i) - yOff.getSample (0, i);
            along += ((double) y.getSample (0, i) - yOff.getSample (0, i)) * d;
            norm += d * d;
        }

        return along / norm;
    };

    // Running on to three times the fade length also checks that the sound stays on the clean path
    // afterwards.
    for (int start = 0; start < 3 * fade; start += window)
    {
        const auto middle = start + window / 2;
        // The first window has its middle at 120, so 1 − 120 / 2400 = 0.95 is expected; from 2400
        // on the value is held at 0.
        const auto expected = juce::jmax (0.0, 1.0 - (double) middle / fade);
        EXPECT_NEAR (share (start), expected, 0.03) << "window at " << start;
    }
}

//==============================================================================
TEST (QSBaseTrims, InputTrimRampsToItsGainOver50Milliseconds)
{
    auto p = std::make_unique<PlainChain>();
    // Set before the prepare, the trim starts at its target without a ramp, so the very first
    // block already reads 0.1 × 10^(−0.3) ≈ 0.0501.
    set (*p, "InputTrimmer", -6.0f);
    prepare (*p, 48000.0, 300);

    // The input meter follows the trimmed input's positive peaks: a rising constant
    // shows the trim's gain sample by sample.
    render (*p, constant (0.1f, 300), 300);
    EXPECT_NEAR (p->getInputMeter().getLevel (0), 0.1f * std::pow (10.0f, -0.3f), 1.0e-7f);

    set (*p, "InputTrimmer", 6.0f);
    const auto from = std::pow (10.0, -0.3), to = std::pow (10.0, 0.3);

    auto done = 0;

    // These are total samples since the change, so the renders are 300, 900, 900 and 300 long, in
    // blocks of at most 300.
    for (const auto upTo : { 300, 1200, 2100, 2400 })
    {
        render (*p, constant (0.1f, upTo - done), 300);
        done = upTo;
        // The gain is linear in the sample count, not in decibels: after 1200 of 2400 samples it
        // is halfway between 0.501 and 1.995, about 1.248, and the meter reads 0.1248.
        EXPECT_NEAR (p->getInputMeter().getLevel (0), 0.1 * (from + (to - from) * done / 2400.0), 1.0e-5) << done;
        EXPECT_EQ (p->getInputMeter().getLevel (1), p->getInputMeter().getLevel (0));
    }

    // One more block past the end of the ramp must stay at the target.
    render (*p, constant (0.1f, 300), 300);
    EXPECT_NEAR (p->getInputMeter().getLevel (0), 0.1 * to, 1.0e-6);
}

TEST (QSBaseTrims, OutputTrimRampsToItsGainOver50Milliseconds)
{
    constexpr double rate = 44100.0;
    constexpr int ramp = 2205;
    auto steady = makeChain (rate);
    auto trimmed = makeChain (rate);
    const auto input = sine (rate, 330.0, 0.5, 3 * ramp);

    // Only this chain changes, after its prepare, so it ramps from 0 dB while the other gives the
    // untrimmed output to divide by.
    set (*trimmed, "OutputTrimmer", -15.0f);
    const auto a = render (*steady, input);
    const auto b = render (*trimmed, input);
    const auto target = std::pow (10.0, -0.75);

    for (int i = 0; i < 3 * ramp; ++i)
    {
        // Near a zero crossing the division would magnify rounding errors past the tolerance.
        if (std::abs (a.getSample (0, i)) < 1.0e-3f)
            continue;

        // The ramp takes its first step on sample 0, hence i + 1, and reaches the target on sample
        // 2204, the last of the 2205.
        const auto gain = i < ramp ? 1.0 + (target - 1.0) * (i + 1) / (double) ramp : target;
        ASSERT_NEAR (b.getSample (0, i) / a.getSample (0, i), gain, 1.0e-4) << "sample " << i;
    }
}

//==============================================================================
TEST (QSBaseMeters, FollowTheTrimmedInputAndTheOutputAndReadZeroAfterReset)
{
    auto p = std::make_unique<PlainChain>();
    set (*p, "InputTrimmer", 6.0f);
    set (*p, "AnalogPower", 0.0f);
    prepare (*p, 48000.0, 256);

    const auto out = render (*p, sine (48000.0, 1000.0, 0.25, 4800));
    // References, not copies of a level, so the checks after the reset read the same meters again.
    const auto& in = p->getInputMeter();
    const auto& output = p->getOutputMeter();

    // Peaks of 0.25 doubled by the trim; the level decays between the peaks with a
    // 0.1 s time constant, so it stays within a few per cent of them.
    EXPECT_NEAR (in.getLevel (0), 0.25 * std::pow (10.0, 0.3), 0.01);
    EXPECT_NEAR (in.getLevel (1), in.getLevel (0), 1.0e-7);
    EXPECT_NEAR (output.getLevel (0), out.getMagnitude (0, 2400, 2400), 0.02);

    p->reset();
    EXPECT_EQ (in.getLevel (0), 0.0f);
    EXPECT_EQ (in.getLevel (1), 0.0f);
    EXPECT_EQ (output.getLevel (0), 0.0f);
    EXPECT_EQ (output.getLevel (1), 0.0f);
}

//==============================================================================
TEST (QSBaseChannels, AMonoInputFeedsBothChannelsAndAMonoOutputGetsTheSecond)
{
    constexpr double rate = 48000.0;
    juce::Random random (7);
    // One channel only: for a stereo input `render` copies its last channel to the others, so all
    // three chains hear the same noise.
    juce::AudioBuffer<float> mono (1, 4800);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, random.nextFloat() - 0.5f);

    PlainChain stereo, monoToStereo, monoToMono;
    prepare (stereo, rate, 256, 2, 2);
    prepare (monoToStereo, rate, 256, 1, 2);
    prepare (monoToMono, rate, 256, 1, 1);

    const auto s = render (stereo, mono);
    const auto ms = render (monoToStereo, mono);
    const auto mm = render (monoToMono, mono);

    // The channel counts are asserted first because the pointers to channels 0 and 1 are taken
    // below.
    ASSERT_EQ (ms.getNumChannels(), 2);
    ASSERT_EQ (mm.getNumChannels(), 1);
    EXPECT_TRUE (BA::Test::bitIdentical (ms.getReadPointer (0), ms.getReadPointer (1), ms.getNumSamples()));
    // The second channel of the stereo chain is the reference for both mono-input chains, and it
    // must match bit for bit, not just closely.
    EXPECT_TRUE (BA::Test::bitIdentical (ms.getReadPointer (0), s.getReadPointer (1), ms.getNumSamples()));
    EXPECT_TRUE (BA::Test::bitIdentical (mm.getReadPointer (0), s.getReadPointer (1), mm.getNumSamples()));
    // Silent outputs would also be identical, so some sound is required.
    EXPECT_GT (mm.getMagnitude (0, 0, mm.getNumSamples()), 0.1f);
}

TEST (QSBaseChannels, RefusesStereoInWithMonoOut)
{
    PlainChain p;
    // Builds a layout to ask about directly; `prepare` would throw on a refused one.
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, mono)));
    // An input with more than two channels is refused even when the output is stereo.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), stereo)));
}
