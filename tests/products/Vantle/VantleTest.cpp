// The pedal filter Vantle on signals: linear at every pedal position and rate, the
// response its sections' transfer functions give, and pedal sweeps that always end on
// the last position.
#include <PedalTestSupport.h>

#include <VantleAudioProcessor.h>

using namespace PedalTest;

namespace
{
std::unique_ptr<VantleAudioProcessor> makeVantle (double rate, float pedal)
{
    auto vantle = std::make_unique<VantleAudioProcessor>();
    setParameter (*vantle, "Filter", pedal);
    prepareAndSettle (*vantle, rate, 256);
    return vantle;
}

/** The input high-pass (+10 dB, 234 Hz), the peak and the low shelf at a position. */
double expectedGain (double rate, float p, double frequency)
{
    // The input high-pass straight from its prototype: 10^0.5·s / (s + 2π·234), pre-warped.
    const auto s = bilinearS (frequency, rate, 234.0);
    const auto input = std::sqrt (10.0) * s / (s + 2.0 * pi * 234.0);
    const auto sections = VantleAudioProcessor::designFilter (rate, p);
    return std::abs (input * digitalResponse (sections[0], frequency, rate) * digitalResponse (sections[1], frequency, rate));
}
} // namespace

TEST (Vantle, LinearAtEveryPedalPositionAndRate)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto pedal : { 0.0f, 2.0f, 5.0f, 7.3f, 10.0f })
        {
            auto vantle = makeVantle (rate, pedal);
            const auto peak = VantleAudioProcessor::filterSettings (pedal / 10.0f).peakFrequency;

            for (const auto frequency : { 100.0, (double) peak, 1500.0, 5000.0, 12000.0 })
                for (const auto amplitude : { 1.0e-3f, 0.05f })
                {
                    vantle->reset();
                    const auto gain = std::abs (respond (*vantle, frequency, rate, amplitude).amplitude) / amplitude;
                    EXPECT_NEAR (decibels (gain), decibels (expectedGain (rate, pedal / 10.0f, frequency)), 0.1)
                        << rate << " Hz, pedal " << pedal << ", " << frequency << " Hz at " << amplitude;
                }
        }
}

TEST (Vantle, TablesAtTheEndsAndTheMiddle)
{
    const auto heel = VantleAudioProcessor::filterSettings (0.0f);
    EXPECT_EQ (heel.peakFrequency, 250.0f);
    EXPECT_EQ (heel.peakQ, 12.3f);
    EXPECT_EQ (heel.peakDecibels, 25.0f);
    EXPECT_EQ (heel.shelfFrequency, 3141.0f);
    EXPECT_EQ (heel.shelfDecibels, -24.5f);

    const auto toe = VantleAudioProcessor::filterSettings (1.0f);
    EXPECT_EQ (toe.peakFrequency, 1185.0f);
    EXPECT_EQ (toe.peakQ, 3.97f);
    EXPECT_EQ (toe.peakDecibels, 21.7f);
    EXPECT_EQ (toe.shelfFrequency, 18940.0f);
    EXPECT_EQ (toe.shelfQ, 0.77f);
    EXPECT_EQ (toe.shelfDecibels, -16.3f);

    EXPECT_FLOAT_EQ (VantleAudioProcessor::filterSettings (0.5f).peakFrequency, 552.5f);

    // The peak's gain is at its centre: +25 dB there at the heel, besides the input stage.
    const auto rate = 48000.0;
    const auto sections = VantleAudioProcessor::designFilter (rate, 0.0f);
    EXPECT_NEAR (decibels (std::abs (digitalResponse (sections[0], 250.0, rate))), 25.0, 0.01);
}

TEST (Vantle, ASweepEndsOnTheLastPositionAfterAtMostTwoFades)
{
    const auto rate = 48000.0;
    auto vantle = makeVantle (rate, 0.0f);
    auto* filter = vantle->getValueTreeState().getParameter ("Filter");

    // The pedal rocked every 64 samples for half a second while audio runs.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    juce::Random random (11);

    for (int block = 0; block < 375; ++block)
    {
        filter->setValueNotifyingHost (random.nextFloat());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, 0.01f * (random.nextFloat() - 0.5f));
        vantle->processBlock (buffer, midi);
    }

    filter->setValueNotifyingHost (filter->convertTo0to1 (8.0f));

    // The fade running when the pedal stopped, then the fade to the last position.
    juce::AudioBuffer<float> settle (2, 2 * 2400 + 64);
    settle.clear();
    process (*vantle, settle, 64);

    const auto reference = makeVantle (rate, 8.0f);
    for (const auto frequency : { 300.0, 1095.0, 4000.0 })
    {
        const auto swept = std::abs (respond (*vantle, frequency, rate, 1.0e-3f, 0.0f, 0.2).amplitude);
        const auto direct = std::abs (respond (*reference, frequency, rate, 1.0e-3f, 0.0f, 0.2).amplitude);
        EXPECT_NEAR (decibels (swept / direct), 0.0, 0.01) << frequency;
    }
}
