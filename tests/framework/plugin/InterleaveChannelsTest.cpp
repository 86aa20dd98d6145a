// Host channels in and out of the stereo-interleaved work blocks.
#include <framework/plugin/InterleaveChannels.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<float>::infinity();
} // namespace

// Each sample is judged on its own: frame 2 holds -infinity on the left and 3 on the right, and
// must come out as 0, 3. Magnitude is no reason to drop a sample, so 1.0e30, the lowest finite
// float and the smallest denormal have to pass.
TEST (InterleaveChannels, SamplesThatAreNotFiniteBecomeSilenceAndTheRestIsCopiedExactly)
{
    juce::AudioBuffer<float> buffer (2, 6);
    const float left[] { 0.5f, notANumber, -infinity, 1.0e30f, -std::numeric_limits<float>::denorm_min(), -0.0f };
    const float right[] { infinity, -notANumber, 3.0f, -std::numeric_limits<float>::max(), 0.25f, 1.0f };
    buffer.copyFrom (0, 0, left, 6);
    buffer.copyFrom (1, 0, right, 6);

    juce::dsp::AudioBlock<float> block (buffer);
    // The input holds no 99, so a slot that is skipped shows up in the comparison.
    std::vector<float> frames (12, 99.0f);
    BA::Interleaved::fromChannels (block, 2, frames.data(), 6);

    const std::vector<float> expected { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 1.0e30f, -std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::denorm_min(), 0.25f, -0.0f, 1.0f };
    EXPECT_EQ (frames, expected);
}

TEST (InterleaveChannels, MonoIsReadTwiceAndNoChannelIsSilence)
{
    juce::AudioBuffer<float> buffer (2, 3);
    for (int i = 0; i < 3; ++i)
    {
        buffer.setSample (0, i, (float) (i + 1));
        buffer.setSample (1, i, 77.0f); // not an input: must not be read
    }

    juce::dsp::AudioBlock<float> block (buffer);
    std::vector<float> frames (6, 99.0f);

    // The count passed in decides what is read, not the two channels the block has.
    BA::Interleaved::fromChannels (block, 1, frames.data(), 3);
    EXPECT_EQ (frames, (std::vector<float> { 1, 1, 2, 2, 3, 3 }));

    // The frames still hold 1, 1, 2, 2, 3, 3 from the mono read, so zeros here prove that a count
    // of 0 writes silence instead of leaving the destination as it was.
    BA::Interleaved::fromChannels (block, 0, frames.data(), 3);
    EXPECT_EQ (frames, std::vector<float> (6, 0.0f));
}

TEST (InterleaveChannels, OutputWritesOnlyTheOutputChannelsAndClearsThoseBeyondThePair)
{
    const std::vector<float> frames { 1, -1, 2, -2 };

    for (size_t outputs = 0; outputs <= 4; ++outputs)
    {
        SCOPED_TRACE (outputs);
        juce::AudioBuffer<float> buffer (4, 2);
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 55.0f, 2);

        juce::dsp::AudioBlock<float> block (buffer);
        BA::Interleaved::toChannels (frames.data(), 2, block, outputs);

        for (size_t c = 0; c < 4; ++c)
        {
            for (int i = 0; i < 2; ++i)
            {
                // With outputs = 3, channel 0 gets 1, 2, channel 1 gets -1, -2, channel 2 is
                // cleared to 0 and channel 3 keeps its 55.
                const auto expected = c >= outputs ? 55.0f : c == 0 ? frames[(size_t) (2 * i)] : c == 1 ? frames[(size_t) (2 * i + 1)] : 0.0f;
                EXPECT_EQ (buffer.getSample ((int) c, i), expected) << "channel " << c << " sample " << i;
            }
        }
    }
}
