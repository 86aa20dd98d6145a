// The fuzz Felder on signals: the pad is a 15 dB lower input, the volume's exact ratios
// and mute, the tone network after the clippers against the circuit, the control
// figures and the oversampling factors.
#include <PedalTestSupport.h>

#include <FelderAudioProcessor.h>

using namespace PedalTest;

namespace
{
// The knobs use the 0 to 10 scale, and the pad switch is written as 1 or 0. Everything is set
// before prepareAndSettle, so no measurement includes a change of setting.
std::unique_ptr<FelderAudioProcessor> makeFelder (double rate, float sustain, bool pad, float tone, float volume)
{
    auto pedal = std::make_unique<FelderAudioProcessor>();
    setParameter (*pedal, "Sustain", sustain);
    setParameter (*pedal, "Pad15dB", pad ? 1.0f : 0.0f);
    setParameter (*pedal, "Tone", tone);
    setParameter (*pedal, "Volume", volume);
    prepareAndSettle (*pedal, rate, 256);
    return pedal;
}

/** The passive tone network from its parts, in double, ascending powers of s. */
std::array<double, 6> toneCircuit (double b)
{
    // With b = 1, t is 1, so ra = 0 and rb = 100000. With b = 0.42, t is about 0.104, so ra is
    // about 89560 and rb about 10440.
    const auto t = b * std::exp (2.4 * b - 2.4);
    const auto ra = (1.0 - t) * 100000.0, rb = t * 100000.0;
    const auto r1 = 22000.0, r2 = 39000.0, c1 = 4.0e-9, c2 = 1.0e-8;
    // Three numerator values come first, then three for the denominator. DC passes here: the gain
    // is (ra + 22000) / 161000, about 0.137 for b = 1 and 0.693 for b = 0.42.
    return { ra + r1, (ra + r2 + rb) * r1 * c1, rb * r1 * r2 * c2 * c1, ra + r1 + r2 + rb,
             ra * r1 * c1 + r1 * r2 * c2 + ra * r2 * c2 + r1 * r2 * c1 + rb * r1 * c1 + rb * r2 * c2,
             (ra + rb) * r1 * r2 * c2 * c1 };
}
} // namespace

TEST (Felder, ThePadIsTheSameAsAFifteenDecibelLowerInput)
{
    for (const auto sustain : { 0.0f, 5.0f, 10.0f })
    {
        auto padded = makeFelder (48000.0, sustain, true, 6.0f, 7.0f);
        auto plain = makeFelder (48000.0, sustain, false, 6.0f, 7.0f);

        auto loud = sine (196.0, 48000.0, 24000, 0.8f);
        // The copy has to be taken before processing, because process overwrites the buffer it
        // gets. The gain is 10 to the power -0.75, about 0.178, so the 0.8 peak becomes about
        // 0.142.
        auto quiet = loud;
        quiet.applyGain (std::pow (10.0f, -15.0f / 20.0f));

        process (*padded, loud, 256);
        process (*plain, quiet, 256);

        auto worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 24000; ++i)
                worst = juce::jmax (worst, std::abs (loud.getSample (c, i) - quiet.getSample (c, i)));

        // Two silent outputs would also agree, so the plain pedal must first be shown to give a
        // signal. The limit below is relative to that signal's peak, 80 dB under it.
        EXPECT_GT (quiet.getMagnitude (0, 0, 24000), 0.01f);
        EXPECT_LT (worst, 1.0e-4f * quiet.getMagnitude (0, 0, 24000)) << "Sustain " << sustain;
    }
}

TEST (Felder, VolumeGivesExactRatiosAndMutesAtTheBottom)
{
    const auto rate = 48000.0;
    const auto levelAt = [rate] (float volume)
    {
        auto pedal = makeFelder (rate, 6.0f, false, 5.0f, volume);
        return std::abs (respond (*pedal, 220.0, rate, 0.3f).amplitude);
    };

    const auto top = levelAt (10.0f);
    // Knob 5 and knob 1 are read against the top, where the volume is 1. Knob 1 is 0.1 of the
    // travel, the same -34.39 dB that volumeLevel is checked for below.
    EXPECT_NEAR (decibels (levelAt (5.0f) / top), -15.1, 0.01);
    EXPECT_NEAR (decibels (levelAt (1.0f) / top), -34.39, 0.01);

    auto pedal = makeFelder (rate, 6.0f, false, 5.0f, 0.0f);
    auto buffer = sine (220.0, rate, 9600, 0.5f);
    process (*pedal, buffer, 256);
    EXPECT_EQ (buffer.getMagnitude (0, 9600), 0.0f); // both channels
}

TEST (Felder, ToneAfterTheClippersMovesTheOutputAsTheCircuitSays)
{
    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto frequency : { 150.0, 800.0, 3000.0 })
        {
            // Only the tone differs between the two pedals, so the clippers get and give the same
            // signal and cancel out of the ratio.
            auto dark = makeFelder (rate, 7.0f, false, 0.0f, 5.0f);
            auto bright = makeFelder (rate, 7.0f, false, 10.0f, 5.0f);
            const auto ratio = std::abs (respond (*bright, frequency, rate, 0.5f).amplitude) / std::abs (respond (*dark, frequency, rate, 0.5f).amplitude);

            // The taper at the ends: 0.42 and 1.0.
            const auto expected = std::abs (analogResponse (toneCircuit (1.0), frequency, rate) / analogResponse (toneCircuit (0.42), frequency, rate));
            EXPECT_NEAR (decibels (ratio), decibels (expected), 0.05) << rate << " Hz, " << frequency << " Hz";
        }
}

TEST (Felder, ControlFiguresAndOversampling)
{
    // The pad is a plain offset: -31.5 - 15 = -46.5 dB.
    EXPECT_NEAR (FelderAudioProcessor::sustainDecibels (0.0f, true), -46.5f, 1e-5f);
    EXPECT_NEAR (FelderAudioProcessor::sustainDecibels (1.0f, false), 9.0f, 1e-5f);
    EXPECT_NEAR (FelderAudioProcessor::sustainDecibels (0.0f, false), -31.5f, 1e-5f);
    EXPECT_EQ (FelderAudioProcessor::volumeLevel (0.0f), 0.0f);
    // The mute covers a little of the travel above zero, and it is an exact 0.
    EXPECT_EQ (FelderAudioProcessor::volumeLevel (0.009f), 0.0f);
    EXPECT_NEAR (decibels (FelderAudioProcessor::volumeLevel (0.1f)), -34.39, 1e-4);
    EXPECT_NEAR (FelderAudioProcessor::volumeLevel (1.0f), 1.0f, 1e-6f);

    // 44100 and 88200 Hz both end at 176400 Hz, 48000 and 96000 Hz at 192000 Hz. 100000 Hz gets 4,
    // not the 2 of its neighbour 96000 Hz.
    for (const auto& [rate, factor] : { std::pair { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 2 }, { 96000.0, 2 },
                                        { 100000.0, 4 }, { 192000.0, 1 } })
    {
        FelderAudioProcessor pedal;
        pedal.prepareToPlay (rate, 128);
        EXPECT_EQ (pedal.getOversamplingFactor(), factor) << rate;
    }
}
