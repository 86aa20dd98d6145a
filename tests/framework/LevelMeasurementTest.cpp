/*
 * Feeds blocks of known samples to a stereo peak follower and compares the level it leaves on a
 * channel with the value worked out by hand. The rule under test is that a sample above the
 * current level replaces it at once, and any other sample multiplies the level by exp(-1 /
 * (decaySeconds * sampleRate)). A test calls prepare() before its first process(); after that the
 * level carries over from block to block until reset() or another prepare() zeroes it. Negative
 * samples count as "not above", since the follower does not rectify.
 */
#include <framework/LevelMeasurement.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Measurement = BA::LevelMeasurement<float, 2>;

/** A measurement prepared at a sample rate, and blocks to feed it. */
class LevelMeasurementTest : public ::testing::Test
{
protected:
    void prepare (double sampleRate, double decaySeconds, int numChannels = 2)
    {
        // Set before prepare(), which derives decayFactor from it. The 512 passed as the maximum
        // block size is no limit on these tests: blocks of 1000 samples and more follow, so the
        // measurement must not size anything by it.
        measurement.decaySeconds = decaySeconds;
        measurement.prepare ({ sampleRate, 512, (juce::uint32) numChannels });
    }

    /** Processes one block in which every channel holds the given samples. */
    void process (const std::vector<float>& samples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, (int) samples.size());

        for (int c = 0; c < numChannels; ++c)
            for (size_t i = 0; i < samples.size(); ++i)
                buffer.setSample (c, (int) i, samples[i]);

        process (buffer);
    }

    // The block refers to the buffer's own memory and the context replaces in place, so whatever
    // the measurement wrote would show up in the caller's buffer.
    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        measurement.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Reads the atomics directly, without the bounds handling of getLevel(), so the channel must
    // be 0 or 1.
    float level (int channel) const { return measurement.levels[(size_t) channel].load(); }

    // New for each test, but shared by the cases looped over inside one; those rely on prepare()
    // to start again from zero.
    Measurement measurement;
};

TEST_F (LevelMeasurementTest, ConstantPositiveSignalHoldsItsValue)
{
    prepare (48000.0, 0.1);
    // Each 0.5 exceeds the slightly decayed level and replaces it, so the comparison can be exact:
    // no rounding piles up over the 1000 samples.
    process (std::vector<float> (1000, 0.5f));

    EXPECT_EQ (level (0), 0.5f);
    EXPECT_EQ (level (1), 0.5f);
}

TEST_F (LevelMeasurementTest, NegativeSignalNeverRaisesTheLevel)
{
    prepare (48000.0, 0.1);
    process (std::vector<float> (1000, -0.5f));
    EXPECT_EQ (level (0), 0.0f);

    // One positive sample gives the level something to lose. Each block of 64 negatives then
    // scales it by exp(-64 / 4800), about 0.987, so after ten blocks it is near 0.219: lower each
    // time, yet still above zero.
    process ({ 0.25f });
    auto previous = level (0);

    for (int block = 0; block < 10; ++block)
    {
        process (std::vector<float> (64, -0.5f));
        EXPECT_LT (level (0), previous);
        EXPECT_GT (level (0), 0.0f);
        previous = level (0);
    }
}

TEST_F (LevelMeasurementTest, DecayAfterAStepFollowsTheTimeConstant)
{
    struct Case
    {
        double sampleRate;
        double decaySeconds;
    };

    for (const auto& c : { Case { 44100.0, 0.1 }, Case { 48000.0, 0.1 }, Case { 96000.0, 0.3 }, Case { 22050.0, 0.02 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.decaySeconds << " s");
        prepare (c.sampleRate, c.decaySeconds);
        // The preceding prepare() zeroed the level, so this single sample puts it at exactly 1
        // with no decay step taken yet: n counts from here.
        process ({ 1.0f });

        // the decay runs across block boundaries as if the blocks were one; at one
        // time constant the level is down to 1/e
        const auto timeConstant = (int) std::lround (c.decaySeconds * c.sampleRate);
        int n = 0;

        // The checkpoints must rise, because each block holds only the samples still missing since
        // the last one: 1, then 9, then 90. With 22050 Hz and 0.02 s the time constant is 441
        // samples, so the remaining blocks are 341 and 882 long.
        for (const auto checkpoint : { 1, 10, 100, timeConstant, 3 * timeConstant })
        {
            process (std::vector<float> ((size_t) (checkpoint - n), 0.0f));
            n = checkpoint;

            // the factor and the level are floats: each sample adds up to about one
            // float epsilon (2^-23) of relative error
            const auto expected = std::exp (-n / (c.decaySeconds * c.sampleRate));
            // The allowance grows with n: after 86400 samples (three time constants at 96 kHz and
            // 0.3 s) it is about 1 % of the level. The 1e-6 keeps it from being too tight for the
            // first few samples.
            const auto tolerance = expected * (n * std::ldexp (1.0, -23) + 1e-6);
            EXPECT_NEAR (level (0), expected, tolerance) << "after " << n << " samples";
            EXPECT_EQ (level (1), level (0));
        }
    }
}

TEST_F (LevelMeasurementTest, ChannelsAreMeasuredIndependently)
{
    prepare (48000.0, 0.1);
    juce::AudioBuffer<float> buffer (2, 4);
    const float left[] = { 0.1f, 0.7f, -0.9f, 0.0f };
    const float right[] = { -0.3f, 0.2f, 0.05f, 0.0f };
    buffer.copyFrom (0, 0, left, 4);
    buffer.copyFrom (1, 0, right, 4);
    process (buffer);

    // Both peaks sit at index 1 and two samples follow, hence d squared. On the left the larger
    // magnitude, -0.9, is negative and must not count; on the right 0.05 lies below the decayed
    // 0.2 and cannot replace it.
    const auto d = std::exp (-1.0 / 4800.0);
    EXPECT_NEAR (level (0), 0.7 * d * d, 1e-6);
    EXPECT_NEAR (level (1), 0.2 * d * d, 1e-6);
}

TEST_F (LevelMeasurementTest, MonoBlockMeasuresOnlyTheFirstChannel)
{
    prepare (48000.0, 0.1, 1);
    process (std::vector<float> (16, 0.5f), 1);

    EXPECT_EQ (level (0), 0.5f);
    // The second level stays at the zero prepare() gave it instead of copying the first channel.
    EXPECT_EQ (level (1), 0.0f);
}

TEST_F (LevelMeasurementTest, ResetAndPrepareZeroTheLevels)
{
    prepare (48000.0, 0.1);
    process (std::vector<float> (16, 0.8f));
    // Without a level above zero here, the checks after reset() would pass even if it did nothing.
    ASSERT_GT (level (0), 0.0f);

    measurement.reset();
    EXPECT_EQ (level (0), 0.0f);
    EXPECT_EQ (level (1), 0.0f);

    process (std::vector<float> (16, 0.8f));
    // No reset() in between: preparing for a new rate must by itself discard the old level.
    prepare (44100.0, 0.1);
    EXPECT_EQ (level (0), 0.0f);
    EXPECT_EQ (level (1), 0.0f);
}

TEST_F (LevelMeasurementTest, BlockPassesThroughBitExactWhateverItsChannelCount)
{
    juce::Random random (1234);

    for (const int numChannels : { 1, 2, 3, 8 })
    {
        SCOPED_TRACE (numChannels);
        prepare (48000.0, 0.1, numChannels);

        // An odd length leaves a remainder for any loop that takes several samples at a time, so
        // the tail is checked as well.
        juce::AudioBuffer<float> buffer (numChannels, 257);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        // odd values too: denormals, infinities and NaN must come out as they went in
        buffer.setSample (0, 0, std::numeric_limits<float>::denorm_min());
        buffer.setSample (0, 1, std::numeric_limits<float>::infinity());
        buffer.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());

        juce::AudioBuffer<float> original;
        original.makeCopyOf (buffer);
        process (buffer);

        // Compared as bytes, since NaN is unequal to itself and a float comparison would also take
        // -0 for +0.
        for (int c = 0; c < numChannels; ++c)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * (size_t) buffer.getNumSamples()), 0) << "channel " << c;
    }
}

TEST_F (LevelMeasurementTest, ChannelsBeyondTheSecondAreNotMeasured)
{
    prepare (48000.0, 0.1, 3);
    juce::AudioBuffer<float> buffer (3, 8);
    buffer.clear();
    // The peaks are the last samples of the block, so no decay follows and the levels can be
    // compared exactly.
    buffer.setSample (0, 7, 0.25f);
    buffer.setSample (1, 7, 0.5f);
    buffer.setSample (2, 7, 0.9f);
    process (buffer);

    EXPECT_EQ (level (0), 0.25f);
    EXPECT_EQ (level (1), 0.5f);
    // Goes through getLevel(), which answers 0 for a channel without a level; levels[2] would be
    // out of bounds.
    EXPECT_EQ (measurement.getLevel (2), 0.0f);
}

TEST_F (LevelMeasurementTest, NanSampleDoesNotStickInTheLevel)
{
    prepare (48000.0, 0.1);
    process ({ 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f });

    EXPECT_FALSE (std::isnan (level (0)));
    // The NaN counts as an ordinary decay step: 0.5 is scaled twice, once for the NaN and once for
    // the zero, giving about 0.49979.
    EXPECT_NEAR (level (0), 0.5 * std::exp (-2.0 / 4800.0), 1e-6);
}

TEST_F (LevelMeasurementTest, UnusableRateOrDecayTimeGivesNoHoldInsteadOfNan)
{
    struct Case
    {
        double sampleRate;
        double decaySeconds;
    };

    const Case cases[] = {
        { 0.0, 0.1 },
        { -48000.0, 0.1 },
        { 48000.0, 0.0 },
        { 48000.0, -1.0 },
        { 48000.0, std::numeric_limits<double>::quiet_NaN() },
        { std::numeric_limits<double>::quiet_NaN(), 0.1 },
        { 48000.0, std::numeric_limits<double>::infinity() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.decaySeconds << " s");
        prepare (c.sampleRate, c.decaySeconds);
        // A factor of 0 means no memory: the level is just the latest sample, or 0 if that is
        // negative. An infinite decay time lands here too, rather than at a factor of 1 that would
        // hold a peak for good.
        EXPECT_EQ (measurement.decayFactor, 0.0f);

        process ({ 0.5f, 0.0f, -0.25f });
        EXPECT_EQ (level (0), 0.0f);
        process ({ 0.75f });
        EXPECT_EQ (level (0), 0.75f);
    }
}

TEST_F (LevelMeasurementTest, AMeterReadingTakenWhileAudioRunsIsALevelTheSignalReached)
{
    // The editor's timer reads the levels while the audio thread writes them: every
    // reading is one the meter really held, never a torn or stale mixture, and the last
    // one is where the audio left the meter.
    prepare (48000.0, 0.1);

    constexpr float peak = 0.8f;
    std::atomic<bool> audioDone { false };
    // Written only by the timer thread and read only after join(), so it needs no lock.
    std::vector<float> outOfRange;

    std::thread editorTimer ([&]
    {
        while (! audioDone)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto reading = measurement.getLevel (channel);

                // Written as a negated range test so that a NaN, which fails both comparisons, is
                // recorded too.
                if (! (reading >= 0.0f && reading <= peak))
                    outOfRange.push_back (reading);
            }
        }
    });

    juce::Random random (11);
    for (int block = 0; block < 2000; ++block)
    {
        std::vector<float> samples (64);
        for (auto& x : samples)
            x = (random.nextFloat() * 2.0f - 1.0f) * peak;

        process (samples);
    }

    process ({ peak });
    // Must come before join(), as the timer thread loops until it sees the flag.
    audioDone = true;
    editorTimer.join();

    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE (outOfRange.empty()) << outOfRange.size() << " readings outside 0.." << peak << ", the first " << outOfRange.front();
    EXPECT_EQ (measurement.getLevel (0), peak);
    EXPECT_EQ (measurement.getLevel (1), peak);
}
} // namespace

TEST_F (LevelMeasurementTest, InterleavedFramesMeasureEachChannelAsSeparateChannelsDo)
{
    prepare (44100.0, 0.1);

    // Left: a decaying burst and a NaN; right: only negative samples after one peak.
    std::vector<float> left, right;
    for (int i = 0; i < 700; ++i)
    {
        // The NaN arrives while the left level is decaying. On the right, 689 negative samples
        // follow the peak, so its 0.6 falls by exp(-689 / 4410) to about 0.513, inside the bounds
        // asserted below.
        left.push_back (i == 300 ? std::numeric_limits<float>::quiet_NaN() : 0.8f * std::sin (0.05f * (float) i) * std::exp (-0.004f * (float) i));
        right.push_back (i == 10 ? 0.6f : -0.3f);
    }

    juce::AudioBuffer<float> planar (2, (int) left.size());
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i)
    {
        planar.setSample (0, (int) i, left[i]);
        planar.setSample (1, (int) i, right[i]);
        frames.push_back (left[i]);
        frames.push_back (right[i]);
    }

    process (planar);
    // Copied out now, because the same measurement is reset and reused for the interleaved pass.
    const auto expectedLeft = level (0), expectedRight = level (1);
    ASSERT_GT (expectedRight, 0.0f);
    ASSERT_LT (expectedRight, 0.6f);

    measurement.reset();
    // In two runs, as a chain hands over its blocks.
    measurement.processInterleaved (frames.data(), 250);
    // The offset counts floats: 250 frames of two channels are 500 values. Neither 250 nor 450 is
    // a multiple of four, so both runs end on a partial group, and the level must carry across the
    // split.
    measurement.processInterleaved (frames.data() + 500, left.size() - 250);

    // The interleaved follower decays four frames at a time: equal to rounding.
    EXPECT_NEAR (level (0), expectedLeft, 1.0e-6f * expectedLeft);
    EXPECT_NEAR (level (1), expectedRight, 1.0e-6f * expectedRight);
}
