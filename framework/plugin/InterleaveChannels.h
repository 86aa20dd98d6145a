#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace BA::Interleaved
{
/** A finite sample as it is, anything else (NaN, ±infinity) as silence.

    One sample that is not a finite number would lodge in every recursive filter state
    it reaches and keep the product silent or screaming until the next reset, so the
    products let no such sample into their chains. Written as a magnitude comparison,
    which is false for NaN, so that loops over it vectorise.
*/
inline float finiteOrZero (float sample) noexcept
{
    return std::abs (sample) <= std::numeric_limits<float>::max() ? sample : 0.0f;
}

/** Copies a block's channels into stereo-interleaved frames: channel 0 as left, channel 1
    as right (channel 0 again with one channel; silence with none). Samples that are not
    finite numbers become 0. `numChannels` is how many of the block's channels hold input;
    no other channel is read. */
inline void fromChannels (const juce::dsp::AudioBlock<float>& block, size_t numChannels,
                          float* frames, size_t numFrames) noexcept
{
    numChannels = std::min (numChannels, block.getNumChannels());
    numFrames = std::min (numFrames, block.getNumSamples());

    if (numChannels == 0)
    {
        juce::FloatVectorOperations::clear (frames, (int) (2 * numFrames));
        return;
    }

    const auto* left = block.getChannelPointer (0);
    const auto* right = block.getChannelPointer (numChannels > 1 ? 1 : 0);

    for (size_t i = 0; i < numFrames; ++i)
    {
        frames[2 * i] = finiteOrZero (left[i]);
        frames[2 * i + 1] = finiteOrZero (right[i]);
    }
}

/** Copies stereo-interleaved frames to a block's channels: left to channel 0, right to
    channel 1. `numChannels` is how many of the block's channels are outputs; with one,
    only the left frames are written, and channels beyond the pair are cleared rather than
    left with whatever the host put there. No channel beyond numChannels is touched. */
inline void toChannels (const float* frames, size_t numFrames,
                        juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept
{
    numChannels = std::min (numChannels, block.getNumChannels());
    numFrames = std::min (numFrames, block.getNumSamples());

    if (numChannels == 0)
        return;

    auto* left = block.getChannelPointer (0);

    for (size_t i = 0; i < numFrames; ++i)
        left[i] = frames[2 * i];

    if (numChannels > 1)
    {
        auto* right = block.getChannelPointer (1);

        for (size_t i = 0; i < numFrames; ++i)
            right[i] = frames[2 * i + 1];
    }

    for (size_t channel = 2; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear (block.getChannelPointer (channel), (int) numFrames);
}
} // namespace BA::Interleaved
