// The overdrive Hesperon on signals: no DC at its output, linear at Gain 0, exact output
// level ratios and mutes, the treble shelf after the clipper, the oversampling factors.
#include <PedalTestSupport.h>

#include <HesperonAudioProcessor.h>

using namespace PedalTest;

namespace
{
using Design = BA::CoeffIIR<float>;

// Knob values are in the knobs' own range of 0 to 10. They are set before the prepare, so the
// settling silence (0.06 s, 2880 samples at 48 kHz) already runs with them and no change of
// setting falls into a measurement.
std::unique_ptr<HesperonAudioProcessor> makeHesperon (double rate, float gain, float treble, float output)
{
    auto pedal = std::make_unique<HesperonAudioProcessor>();
    setParameter (*pedal, "Gain", gain);
    setParameter (*pedal, "Treble", treble);
    setParameter (*pedal, "Output", output);
    prepareAndSettle (*pedal, rate, 256);
    return pedal;
}
} // namespace

TEST (Hesperon, OutputCarriesNoDCAtAnySettingEvenWithDCAtTheInput)
{
    // A 200 Hz sine riding on an offset of a third of its amplitude: the clipper's own
    // asymmetry and the input's DC both used to reach the output.
    const auto rate = 48000.0;

    // Output starts at 0.2 because 0.1 and below mute the pedal, and a mute output has no RMS to
    // hold the mean against.
    for (const auto gain : { 0.0f, 2.5f, 5.0f, 10.0f })
        for (const auto treble : { 0.0f, 10.0f })
            for (const auto output : { 0.2f, 5.0f, 10.0f })
                for (const auto level : { 0.05f, 0.5f })
                {
                    auto pedal = makeHesperon (rate, gain, treble, output);
                    // The offset is a step at the first sample, so this waits 1 s instead of the
                    // default 0.4 s for its transient to die away. The mean is then taken over 40
                    // whole periods, 9600 samples.
                    const auto r = respond (*pedal, 200.0, rate, level, level / 3.0f, 1.0);

                    ASSERT_GT (r.rms, 0.0);
                    // The bound is relative, 60 dB below the output's own RMS, so it is equally
                    // strict at quiet and loud settings.
                    EXPECT_LT (std::abs (r.mean), 1.0e-3 * r.rms)
                        << "Gain " << gain << ", Treble " << treble << ", Output " << output << ", level " << level
                        << ": mean " << r.mean << ", RMS " << r.rms;
                }
}

TEST (Hesperon, AtGainZeroOnlyTheCleanPathSoundsAndItIsLinear)
{
    // Clean level −7 dB, the 3461 Hz low-pass, the treble shelf, Output 5 = +7 dB and the
    // output coupling; nothing of the drive path.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto pedal = makeHesperon (rate, 0.0f, 7.0f, 5.0f);
        // The static control functions take the knob as 0 to 1, so Treble 7 above is 0.7 here.
        const auto [q, trebleDb] = HesperonAudioProcessor::trebleSettings (0.7f);
        const auto clean = Design::designFirstOrderLowPass (rate, 3461.0f, 1.0f);
        const auto shelf = Design::designHighShelf (rate, 1486.0f, q, std::pow (10.0f, trebleDb / 20.0f), 0.0f);
        const auto coupling = Design::designFirstOrderHighPass (rate, HesperonAudioProcessor::outputCouplingHz, 1.0f);

        for (const auto frequency : { 40.0, 250.0, 1000.0, 3000.0, 8000.0 })
        {
            // The −7 dB and +7 dB cancel, which leaves the product of the three filters as the
            // expected gain.
            const auto expected = std::pow (10.0, -7.0 / 20.0) * std::pow (10.0, 7.0 / 20.0)
                                  * std::abs (digitalResponse (clean, frequency, rate) * digitalResponse (shelf, frequency, rate)
                                              * digitalResponse (coupling, frequency, rate));

            // The two amplitudes lie 39 dB apart. Both must meet the same expected gain within 0.1
            // dB, which a signal passing through a clipper would not do.
            for (const auto amplitude : { 0.01f, 0.9f })
            {
                // One pedal serves all readings at this rate, so the tail of the previous sine is
                // cleared first.
                pedal->reset();
                const auto r = respond (*pedal, frequency, rate, amplitude);
                EXPECT_NEAR (decibels (std::abs (r.amplitude) / amplitude), decibels (expected), 0.1)
                    << rate << " Hz, " << frequency << " Hz at " << amplitude;
            }
        }
    }
}

TEST (Hesperon, OutputKnobGivesExactRatiosAndMutesAtTheBottom)
{
    const auto rate = 48000.0;
    // Each reading builds a new pedal, so no ramp from one Output setting to the next can disturb
    // the ratio.
    const auto levelAt = [rate] (float output)
    {
        auto pedal = makeHesperon (rate, 6.0f, 5.0f, output);
        return std::abs (respond (*pedal, 440.0, rate, 0.3f).amplitude);
    };

    const auto middle = levelAt (5.0f);
    // The upper half of the knob spans 12 dB, from 7 dB at 5 to 19 dB at 10, so 7.5 lies 6 dB
    // above the middle.
    EXPECT_NEAR (decibels (levelAt (10.0f) / middle), 12.0, 0.01);
    EXPECT_NEAR (decibels (levelAt (7.5f) / middle), 6.0, 0.01);
    // Below the middle the level falls by 10 dB per knob unit: 0.2 gives −50 + 2 = −48 dB.
    EXPECT_NEAR (decibels (levelAt (0.2f) / middle), -50.0 + 0.2 / 5.0 * 50.0, 0.01);

    for (const auto output : { 0.0f, 0.1f })
    {
        auto pedal = makeHesperon (rate, 6.0f, 5.0f, output);
        auto buffer = sine (440.0, rate, 9600, 0.5f);
        process (*pedal, buffer, 256);
        EXPECT_EQ (buffer.getMagnitude (0, 9600), 0.0f) << output; // both channels
    }
}

// The two pedals differ in Treble alone, so the clipper gets the same signal in both and its
// effect on the fundamental cancels in the ratio. With the shelf before the clipper, the clipping
// would squeeze the difference and the ratio would miss the shelf's.
TEST (Hesperon, TrebleShelfAfterTheClipperMovesTheOutputByTheShelfsRatio)
{
    const auto rate = 48000.0;

    for (const auto frequency : { 500.0, 3000.0, 9000.0 })
    {
        auto low = makeHesperon (rate, 8.0f, 0.0f, 5.0f);
        auto high = makeHesperon (rate, 8.0f, 10.0f, 5.0f);
        const auto ratio = std::abs (respond (*high, frequency, rate, 0.5f).amplitude) / std::abs (respond (*low, frequency, rate, 0.5f).amplitude);

        const auto shelf = [rate, frequency] (float p)
        {
            const auto [q, db] = HesperonAudioProcessor::trebleSettings (p);
            return std::abs (digitalResponse (Design::designHighShelf (rate, 1486.0f, q, std::pow (10.0f, db / 20.0f), 0.0f), frequency, rate));
        };

        EXPECT_NEAR (decibels (ratio), decibels (shelf (1.0f) / shelf (0.0f)), 0.05) << frequency << " Hz";
    }
}

TEST (Hesperon, ControlFiguresAndOversampling)
{
    // The corner is the same at both ends of the knob's lowest quarter.
    EXPECT_EQ (HesperonAudioProcessor::inputHighPassCorner (0.25f), HesperonAudioProcessor::inputHighPassCorner (0.0f));
    EXPECT_EQ (HesperonAudioProcessor::inputHighPassCorner (0.0f), 2099.0f);
    EXPECT_NEAR (HesperonAudioProcessor::driveMix(), 0.1019, 1e-4);
    // The pair is the shelf's Q and its gain in decibels, so the middle of the knob still lifts
    // the treble by 1 dB.
    EXPECT_EQ (HesperonAudioProcessor::trebleSettings (0.5f), (std::pair { 0.5f, 1.0f }));
    EXPECT_EQ (HesperonAudioProcessor::outputDecibels (0.5f), 7.0f);
    EXPECT_EQ (HesperonAudioProcessor::outputDecibels (1.0f), 19.0f);

    // At Gain 0 the circuit's numerator vanishes: the drive path adds nothing.
    const auto [numerator, denominator] = HesperonAudioProcessor::gainCircuit (0.0f);
    for (const auto c : numerator)
        EXPECT_EQ (c, 0.0);

    // The factor does not simply fall as the rate rises: 96000 Hz takes 2, yet 100000 Hz takes 4.
    // The first entry names std::pair so that the type of the braced entries after it can be
    // deduced.
    for (const auto& [rate, factor] : { std::pair { 44100.0, 4 }, { 48000.0, 4 }, { 96000.0, 2 }, { 100000.0, 4 }, { 192000.0, 1 } })
    {
        HesperonAudioProcessor pedal;
        pedal.prepareToPlay (rate, 128);
        EXPECT_EQ (pedal.getOversamplingFactor(), factor) << rate;
    }
}
