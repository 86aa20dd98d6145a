// The detector's pieces: the ring between the audio thread and the detector, the window
// analysis (resampling and lag sweep), and the thread with its publication and smoother.
#include "SkerryTestSupport.h"

#include <support/RealtimeGuard.h>

#include <limits>

using namespace SkerryTest;
using BA::Skerry::SampleRing;
using BA::Skerry::YinScan;

namespace
{
std::vector<float> readAll (SampleRing& ring)
{
    std::vector<float> out ((size_t) ring.getNumReady());
    EXPECT_TRUE (out.empty() || ring.read (out.data(), (int) out.size()));
    return out;
}

bool writeMono (SampleRing& ring, std::vector<float> samples)
{
    const float* channels[] { samples.data() };
    return ring.write (channels, 1, (int) samples.size());
}

/** One window of the host rate holding the signal from sample `start` on. */
std::vector<float> windowOf (const Signal& signal, int length, juce::int64 start)
{
    std::vector<float> window ((size_t) length);

    for (int i = 0; i < length; ++i)
        window[(size_t) i] = (float) signal (start + i);

    return window;
}
} // namespace

//==============================================================================
TEST (SampleRing, AFullRingDropsWholeBlocksAndNeverOverwritesUnreadAudio)
{
    SampleRing ring;
    ring.setSize (10);

    EXPECT_TRUE (writeMono (ring, { 1, 2, 3, 4 }));
    EXPECT_TRUE (writeMono (ring, { 5, 6, 7, 8, 9 })); // 9 of 10: one slot stays empty
    EXPECT_FALSE (writeMono (ring, { 10 }));
    EXPECT_EQ (ring.getNumReady(), 9);

    std::vector<float> first (4);
    ASSERT_TRUE (ring.read (first.data(), 4));
    EXPECT_EQ (first, (std::vector<float> { 1, 2, 3, 4 }));

    // Five free slots: a block of five does not fit (nothing of it is stored), four do,
    // wrapping round the end of the ring.
    EXPECT_FALSE (writeMono (ring, { -1, -2, -3, -4, -5 }));
    EXPECT_TRUE (writeMono (ring, { 11, 12, 13, 14 }));

    std::vector<float> tooMany (10);
    EXPECT_FALSE (ring.read (tooMany.data(), 10)) << "a read of more than is ready takes nothing";
    EXPECT_EQ (readAll (ring), (std::vector<float> { 5, 6, 7, 8, 9, 11, 12, 13, 14 }));
}

TEST (SampleRing, KeepsChannelZeroPlusTheOthersAndNothingThatIsNotFinite)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto big = std::numeric_limits<float>::max();

    const std::vector<float> left { 1.0f, nan, 3.0f, inf, big, 0.5f };
    const std::vector<float> right { 10.0f, 1.0f, -inf, 1.0f, big, 0.25f };
    const float* channels[] { left.data(), right.data() };

    SampleRing ring;
    ring.setSize (8);
    ASSERT_TRUE (writeMono (ring, { 0, 0, 0, 0, 0 }));
    readAll (ring); // the next block wraps round the end

    ASSERT_TRUE (ring.write (channels, 2, 6));
    EXPECT_EQ (readAll (ring), (std::vector<float> { 11.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f })) << "left + right, overflow included";

    ASSERT_TRUE (ring.write (channels, 1, 6));
    EXPECT_EQ (readAll (ring), (std::vector<float> { 1.0f, 0.0f, 3.0f, 0.0f, big, 0.5f })) << "channel 0 alone";
}

//==============================================================================
TEST (YinScan, WindowLengthIsTheRateRatioInSinglePrecisionRoundedUp)
{
    const std::vector<std::pair<double, int>> cases {
        { 44100.0, 16384 }, { 48000.0, 17833 }, { 96000.0, 35666 }, { 22050.0, 8192 }, { 8000.0, 2973 }, { 0.0, 0 }, { -48000.0, 0 }
    };

    for (const auto& [rate, length] : cases)
        EXPECT_EQ (YinScan::windowLength (rate, 22050.0), length) << rate << " Hz";
}

TEST (YinScan, EveryWindowOfACleanToneIsReadAtItsPeriod)
{
    // One pure tone per window, changing from window to window: each reading must be
    // this window's tone, not the last one's and not a multiple of its period.
    constexpr auto rate = 48000.0;
    const std::vector<double> tones { 110.0, 220.0, 82.41, 659.26, 110.0, 146.83, 55.0, 1046.5, 329.63, 329.63 };

    YinScan scan;
    scan.prepare (rate, 22050.0);
    juce::int64 start = 0;

    for (size_t w = 0; w < tones.size(); ++w)
    {
        const auto window = windowOf (sine (tones[w], rate), scan.getWindowLength(), start);
        start += scan.getWindowLength();

        const auto reading = scan.analyse (window.data());
        ASSERT_GT (reading, 0.0f) << "window " << w << " (" << tones[w] << " Hz) published nothing";
        EXPECT_NEAR (centsBetween (reading, tones[w]), 0.0, 0.5) << "window " << w << ": " << reading << " Hz for " << tones[w] << " Hz";
    }
}

TEST (YinScan, PublishesNothingBelowTheLowestFrequencyOrForNoPitch)
{
    constexpr auto rate = 48000.0;
    juce::Random random (7);

    const std::vector<std::pair<const char*, Signal>> silent {
        { "silence", silence() },
        { "DC", [] (juce::int64) { return 0.25; } },
        { "white noise", [random] (juce::int64) mutable { return 0.5 * (random.nextDouble() * 2.0 - 1.0); } },
        { "26 Hz sine", sine (26.0, rate) },
        { "20 Hz plucked", pluckedString (20.0, rate) },
    };

    for (const auto& [name, signal] : silent)
    {
        YinScan scan;
        scan.prepare (rate, 22050.0);

        for (int w = 0; w < 6; ++w)
        {
            const auto window = windowOf (signal, scan.getWindowLength(), (juce::int64) w * scan.getWindowLength());
            EXPECT_EQ (scan.analyse (window.data()), 0.0f) << name << ", window " << w;
        }
    }

    // Just above the lowest frequency a tone is read.
    YinScan scan;
    scan.prepare (rate, 22050.0);
    const auto window = windowOf (sine (28.0, rate), scan.getWindowLength(), 0);
    EXPECT_NEAR (scan.analyse (window.data()), 28.0f, 0.01f);
}

//==============================================================================
TEST (Yin, PublishesFiftyHertzUntilFedThenTheSmootherFromItsStart)
{
    Yin yin;
    EXPECT_EQ (yin.getSmoothedFrequency(), 50.0f);
    EXPECT_EQ (yin.getRawFrequency(), 50.0f);

    yin.prepare (48000, 48000.0, 22050.0, 256);
    yin.resetSmoother (0.5);
    EXPECT_EQ (yin.getSmoothedFrequency(), 50.0f);

    std::vector<float> block (256, 0.0f);
    const float* channels[] { block.data() };
    yin.push (channels, 1, 256);
    EXPECT_EQ (yin.getSmoothedFrequency(), 27.0f);
    EXPECT_EQ (yin.getRawFrequency(), 50.0f);
}

TEST (Yin, TheSmoothedReadingGlidesToANewPitchInHalfASecond)
{
    // 48 kHz: the glide is floor (48000 × 0.5) = 24000 samples, one step per sample,
    // from the moment the audio thread takes the detector's reading.
    DetectorRun run (48000.0);
    const auto signal = sine (110.0, run.rate);

    run.feedWindows (signal, 1);
    const auto raw = run.detector().getRawFrequency();
    ASSERT_NEAR (raw, 110.0f, 0.1f);
    EXPECT_EQ (run.detector().getSmoothedFrequency(), 27.0f) << "no block has taken the reading yet";

    run.feed (signal, 6000);
    EXPECT_NEAR (run.detector().getSmoothedFrequency(), 27.0f + (raw - 27.0f) * 6000.0f / 24000.0f, 0.01f);

    run.feed (signal, 6000);
    EXPECT_NEAR (run.detector().getSmoothedFrequency(), 27.0f + (raw - 27.0f) * 0.5f, 0.01f);

    // A window ends every 17833 samples, before a glide of 24000 does, and the glide
    // then aims afresh at the new reading: it closes about three quarters of what is
    // left per window, so it settles within a few seconds.
    run.feedWindows (signal, 10);
    EXPECT_NEAR (run.detector().getSmoothedFrequency(), run.detector().getRawFrequency(), 0.01f);
}

TEST (Yin, WakingTheDetectorTakesNoLockAndAllocatesNothing)
{
    Yin yin;
    yin.prepare (48000, 48000.0, 22050.0, 512);
    yin.resetSmoother (0.5);

    const auto signal = sine (196.0, 48000.0);
    std::vector<float> block (512);
    const float* channels[] { block.data() };
    juce::int64 position = 0;

    // Four windows, each completed by a push while the detector sleeps.
    for (int w = 1; w <= 4; ++w)
    {
        while (yin.getPendingSamples() + 512 < yin.getWindowLength())
        {
            for (auto& s : block)
                s = (float) signal (position++);

            yin.push (channels, 1, 512);
        }

        for (auto& s : block)
            s = (float) signal (position++);

        juce::Thread::sleep (5); // the detector is asleep, waiting for a window

        BA::Test::RealtimeGuard guard;
        yin.push (channels, 1, 512);
        EXPECT_EQ (guard.getViolations(), 0u) << "window " << w;

        while (yin.getAnalysedWindowCount() < w)
            juce::Thread::sleep (1);
    }

    EXPECT_NEAR (yin.getRawFrequency(), 196.0f, 0.01f);
}
