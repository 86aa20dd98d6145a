// The overdrive Pellow on signals: exact level ratios and mutes, the tone network after
// the clipper against its circuit's transfer function, the drive stage's figures.
#include <PedalTestSupport.h>

#include <BAPellowAudioProcessor.h>

using namespace PedalTest;

namespace
{
// Knobs are set on the 0 to 10 scale before prepareAndSettle runs, so the pedal settles at these
// values and a test measures no knob movement.
std::unique_ptr<BAPellowAudioProcessor> makePellow (double rate, float drive, float tone, float level)
{
    auto pedal = std::make_unique<BAPellowAudioProcessor>();
    setParameter (*pedal, "Drive", drive);
    setParameter (*pedal, "Tone", tone);
    setParameter (*pedal, "Level", level);
    prepareAndSettle (*pedal, rate, 256);
    return pedal;
}

/** The tone network of the circuit, straight from its component values, in double. */
std::array<double, 6> toneCircuit (double p)
{
    // The taper runs backwards: p = 1 gives u = 0, t = 0, ra = 0 and rb = 25000, while p = 0 gives
    // u = 0.99, t about 0.967, ra about 24163 and rb about 837.
    const auto u = 1.0 - (0.01 + 0.99 * p);
    const auto t = u * std::exp (2.4 * u - 2.4);
    const auto ra = t * 25000.0, rb = (1.0 - t) * 25000.0;
    // The first three values are the numerator and the last three the denominator, each in
    // ascending powers of s. The leading 0 is what blocks DC.
    return { 0.0,
             (ra + rb) * 100000.0 * 1.0e-6,
             (ra * rb + 1000.0 * rb + 220.0 * rb + 220.0 * ra) * 100000.0 * 1.0e-6 * 2.2e-7,
             ra + rb,
             0.001 * ra + 0.001 * rb + 2.2e-7 * ra * rb + 4.84e-5 * rb + 4.84e-5 * ra + 0.1 * rb + 0.1 * ra,
             (1000.0 * ra * rb + 220000.0 * rb + 220000.0 * ra + 100000.0 * ra * rb + 2.2e7 * rb + 2.2e7 * ra) * 1.0e-6 * 2.2e-7 };
}
} // namespace

TEST (BAPellow, LevelKnobGivesExactRatiosAndMutesAtTheBottom)
{
    const auto rate = 48000.0;
    const auto levelAt = [rate] (float level)
    {
        auto pedal = makePellow (rate, 6.0f, 5.0f, level);
        return std::abs (respond (*pedal, 440.0, rate, 0.3f).amplitude);
    };

    const auto middle = levelAt (5.0f);
    // Dividing by the middle setting cancels the rest of the pedal. The knob's own law gives 3 dB
    // at half travel and 15 dB at the top, hence 12.
    EXPECT_NEAR (decibels (levelAt (10.0f) / middle), 12.0, 0.01);
    EXPECT_NEAR (decibels (levelAt (7.5f) / middle), 6.0, 0.01);

    // Knob 0.1 is 0.01 of the travel and must already be exact digital silence, not just a very
    // low level.
    for (const auto level : { 0.0f, 0.1f })
    {
        auto pedal = makePellow (rate, 6.0f, 5.0f, level);
        auto buffer = sine (440.0, rate, 9600, 0.5f);
        process (*pedal, buffer, 256);
        EXPECT_EQ (buffer.getMagnitude (0, 9600), 0.0f) << level; // both channels
    }
}

TEST (BAPellow, ToneNetworkAfterTheClipperMovesTheOutputAsTheCircuitSays)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (const auto frequency : { 200.0, 1000.0, 4000.0 })
        {
            // Drive and level are the same in both pedals, so the ratio of their outputs leaves
            // only the tone network.
            auto dark = makePellow (rate, 7.0f, 0.0f, 5.0f);
            auto bright = makePellow (rate, 7.0f, 10.0f, 5.0f);
            const auto ratio = std::abs (respond (*bright, frequency, rate, 0.5f).amplitude) / std::abs (respond (*dark, frequency, rate, 0.5f).amplitude);
            const auto expected = std::abs (analogResponse (toneCircuit (1.0), frequency, rate) / analogResponse (toneCircuit (0.0), frequency, rate));

            EXPECT_NEAR (decibels (ratio), decibels (expected), 0.05) << rate << " Hz, " << frequency << " Hz";
        }
    }
}

TEST (BAPellow, StagesFiguresAndOversampling)
{
    // Drive at 0: the smallest boost, unity at DC.
    const auto drive = BAPellowAudioProcessor::driveStage (0.0f);
    EXPECT_FLOAT_EQ (drive[1], 0.002620501f);
    EXPECT_FLOAT_EQ (drive[4], 0.000223501f);
    for (const auto p : { 0.0f, 0.5f, 1.0f })
        EXPECT_NEAR (std::abs (digitalResponse (BAPellowAudioProcessor::designDrive (48000.0, p), 0.0, 48000.0)), 1.0, 1e-4) << p;

    // The tone network blocks DC at every setting.
    for (const auto p : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (BAPellowAudioProcessor::toneNetwork (p)[0], 0.0f);

    EXPECT_EQ (BAPellowAudioProcessor::levelDecibels (0.5f), 3.0f);
    EXPECT_EQ (BAPellowAudioProcessor::levelDecibels (1.0f), 15.0f);
    EXPECT_LE (BAPellowAudioProcessor::levelDecibels (0.01f), -100.0f);

    // The factor does not simply fall as the rate rises: 96000 Hz gets 2, but 100000 Hz gets 4
    // again.
    for (const auto& [rate, factor] : { std::pair { 48000.0, 4 }, { 96000.0, 2 }, { 100000.0, 4 }, { 192000.0, 1 } })
    {
        BAPellowAudioProcessor pedal;
        pedal.prepareToPlay (rate, 128);
        EXPECT_EQ (pedal.getOversamplingFactor(), factor) << rate;
    }
}
