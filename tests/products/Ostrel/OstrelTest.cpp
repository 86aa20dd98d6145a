// The distortion Ostrel on signals: no DC at its output, exact level ratios and mutes,
// the tone low-pass after the clipper, the control figures, the oversampling factors.
#include <PedalTestSupport.h>

#include <OstrelAudioProcessor.h>

using namespace PedalTest;

namespace
{
using Design = BA::CoeffIIR<float>;

// The settings go in before the prepare, so the settling run already uses them and the caller gets
// a pedal at rest on its final values. Filter works downwards: 0 is the most open tone, 10 the
// darkest.
std::unique_ptr<OstrelAudioProcessor> makeOstrel (double rate, float drive, float filter, float level)
{
    auto pedal = std::make_unique<OstrelAudioProcessor>();
    setParameter (*pedal, "Drive", drive);
    setParameter (*pedal, "Filter", filter);
    setParameter (*pedal, "Level", level);
    prepareAndSettle (*pedal, rate, 256);
    return pedal;
}
} // namespace

TEST (Ostrel, OutputCarriesNoDCAtAnySettingEvenWithDCAtTheInput)
{
    const auto rate = 48000.0;

    // Level starts at 0.2, just above the steps that mute, so that there is an output to measure.
    for (const auto drive : { 0.0f, 5.0f, 10.0f })
        for (const auto filter : { 0.0f, 5.0f, 10.0f })
            for (const auto level : { 0.2f, 5.0f, 10.0f })
                for (const auto amplitude : { 0.05f, 0.5f })
                {
                    auto pedal = makeOstrel (rate, drive, filter, level);
                    // The offset is a third of the amplitude, 0.167 for a sine of 0.5. Its step at
                    // the start needs the longer settling time of 1 s before the mean is taken.
                    const auto r = respond (*pedal, 200.0, rate, amplitude, amplitude / 3.0f, 1.0);

                    ASSERT_GT (r.rms, 0.0);
                    EXPECT_LT (std::abs (r.mean), 1.0e-3 * r.rms)
                        << "Drive " << drive << ", Filter " << filter << ", Level " << level << ", amplitude " << amplitude
                        << ": mean " << r.mean << ", RMS " << r.rms;
                }
}

TEST (Ostrel, LevelKnobGivesExactRatiosAndMutesAtTheBottom)
{
    const auto rate = 44100.0;
    // A new pedal for each level keeps level ramps out of the ratios.
    const auto levelAt = [rate] (float level)
    {
        auto pedal = makeOstrel (rate, 7.0f, 4.0f, level);
        return std::abs (respond (*pedal, 330.0, rate, 0.3f).amplitude);
    };

    const auto middle = levelAt (5.0f);
    EXPECT_NEAR (decibels (levelAt (10.0f) / middle), 12.0, 0.01);
    // The lower half of the knob falls by 10 dB per unit, so 2.5 units below the middle give −25
    // dB.
    EXPECT_NEAR (decibels (levelAt (2.5f) / middle), -25.0, 0.01);

    for (const auto level : { 0.0f, 0.1f })
    {
        auto pedal = makeOstrel (rate, 7.0f, 4.0f, level);
        auto buffer = sine (330.0, rate, 8820, 0.5f);
        process (*pedal, buffer, 256);
        // The comparison is exact on purpose. A gain of −120 dB, one millionth, would still leave
        // tiny samples, so the bottom of the knob has to be a true zero.
        EXPECT_EQ (buffer.getMagnitude (0, 8820), 0.0f) << level; // both channels
    }
}

TEST (Ostrel, ToneLowPassAfterTheClipperMovesTheOutputByItsRatio)
{
    const auto rate = 48000.0;

    for (const auto frequency : { 300.0, 2000.0, 6000.0 })
    {
        auto open = makeOstrel (rate, 6.0f, 0.0f, 5.0f);
        auto closed = makeOstrel (rate, 6.0f, 10.0f, 5.0f);
        // Drive and input are equal in both pedals, so the clipper's share cancels and what
        // remains is the ratio of the two low-pass settings.
        const auto ratio = std::abs (respond (*closed, frequency, rate, 0.5f).amplitude) / std::abs (respond (*open, frequency, rate, 0.5f).amplitude);

        const auto lowPass = [rate, frequency] (float p)
        {
            // The open corner of about 32 kHz lies above half the sample rate here, so the
            // expected value goes through the digital design too, not through an analogue formula.
            return std::abs (digitalResponse (Design::designFirstOrderLowPass (rate, OstrelAudioProcessor::toneCorner (p), 1.0f), frequency, rate));
        };

        EXPECT_NEAR (decibels (ratio), decibels (lowPass (1.0f) / lowPass (0.0f)), 0.05) << frequency << " Hz";
    }
}

TEST (Ostrel, ControlFiguresAndOversampling)
{
    EXPECT_NEAR (OstrelAudioProcessor::toneCorner (0.0f), 32153.0f, 2.0f);
    EXPECT_NEAR (OstrelAudioProcessor::toneCorner (0.5f), 4223.0f, 5.0f);
    EXPECT_NEAR (OstrelAudioProcessor::toneCorner (1.0f), 475.0f, 1.0f);
    EXPECT_EQ (OstrelAudioProcessor::driveLowPassCorner (0.0f), 6471.0f);
    EXPECT_EQ (OstrelAudioProcessor::levelDecibels (0.5f), 0.0f);
    EXPECT_EQ (OstrelAudioProcessor::levelDecibels (1.0f), 12.0f);
    // A knob position of 0.1 is 0.01 in this scale, the higher of the two positions that the mute
    // test checks.
    EXPECT_EQ (OstrelAudioProcessor::levelDecibels (0.01f), -120.0f);

    // At Drive 0 the drive stage is a flat gain of 0.07.
    const auto [numerator, denominator] = OstrelAudioProcessor::driveStage (0.0f);
    // Equal numerator and denominator make this ratio 1 at all frequencies. The factor of 0.07,
    // about −23 dB, therefore shows only in the designed sections below, which run in series and
    // so multiply.
    EXPECT_EQ (numerator, denominator);
    const auto sections = OstrelAudioProcessor::designDriveStage (48000.0, 0.0f);
    for (const auto frequency : { 20.0, 1000.0, 15000.0 })
        EXPECT_NEAR (std::abs (digitalResponse (sections[0], frequency, 48000.0) * digitalResponse (sections[1], frequency, 48000.0)), 0.07, 1e-5)
            << frequency;

    // The same rule as the rate's multiples suggest does not hold for 100000 Hz, which takes 4
    // although 88200 Hz takes 2.
    for (const auto& [rate, factor] : { std::pair { 44100.0, 4 }, { 88200.0, 2 }, { 100000.0, 4 }, { 192000.0, 1 } })
    {
        OstrelAudioProcessor pedal;
        pedal.prepareToPlay (rate, 128);
        EXPECT_EQ (pedal.getOversamplingFactor(), factor) << rate;
    }
}
