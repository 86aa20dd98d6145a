#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>

namespace BA
{
/**
    Peak follower for level meters: runs inside a processor's block and publishes one
    level per channel through atomics, which an editor timer reads.

    Each sample the level becomes the larger of the sample and the previous level times
    decayFactor. The maximum is signed, so negative samples never raise the level and
    only let it decay. The block passes through untouched.

    decaySeconds is set by the owner before prepare. A sample rate or decay time that is
    not positive (or not finite) gives a decayFactor of 0: the level then follows the
    latest positive sample with no hold, rather than turning into NaN or infinity.

    Blocks with more channels than NumChannels are measured on their first NumChannels
    channels only.
*/
template <typename SampleType, int NumChannels>
class LevelMeasurement : public juce::dsp::ProcessorBase
{
    static_assert (std::is_same_v<SampleType, float>, "juce::dsp::ProcessorBase processes float blocks");
    static_assert (NumChannels > 0);

public:
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        decayFactor = computeDecayFactor (decaySeconds, spec.sampleRate);
        reset();
    }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        // In a replacing context input and output are one block: reading it is all
        // it takes to pass the audio through.
        const auto& block = context.getInputBlock();
        const auto numChannels = juce::jmin (block.getNumChannels(), (size_t) NumChannels);
        const auto numSamples = block.getNumSamples();
        const auto factor = decayFactor;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = block.getChannelPointer (channel);
            auto& level = levels[channel];
            auto current = level.load (std::memory_order_relaxed);

            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto decayed = current * factor;
                const auto x = samples[i];

                // written so that a NaN sample is ignored instead of sticking in the meter
                current = x > decayed ? x : decayed;
                level.store (current, std::memory_order_relaxed);
            }
        }
    }

    /** The same measurement on interleaved frames (NumChannels samples per frame,
        channel 0 first), for owners whose chain runs on an interleaved block. The
        channels are followed side by side and the levels published once, at the end.

        Four frames are taken per step: the loudest of them, each decayed by its distance
        to the step's last frame, against the level decayed by four frames. Only that last
        comparison waits on the previous step, so the follower costs a quarter of the
        one-frame recursion's wait; the decay factors' powers round differently from
        repeated multiplications, so the level may differ from the planar measurement in
        its last places. */
    void processInterleaved (const SampleType* frames, size_t numFrames) noexcept
    {
        constexpr auto channels = (size_t) NumChannels;
        std::array<SampleType, channels> current;

        for (size_t c = 0; c < channels; ++c)
            current[c] = levels[c].load (std::memory_order_relaxed);

        const auto f1 = decayFactor, f2 = f1 * f1, f3 = f2 * f1, f4 = f2 * f2;
        size_t i = 0;

        for (; i + 4 <= numFrames; i += 4)
        {
            const auto* step = frames + channels * i;

            for (size_t c = 0; c < channels; ++c)
            {
                // Written so that a NaN sample never wins a comparison.
                auto loudest = -std::numeric_limits<SampleType>::infinity();
                const SampleType candidates[] { step[c] * f3, step[channels + c] * f2, step[2 * channels + c] * f1, step[3 * channels + c] };

                for (auto candidate : candidates)
                    loudest = candidate > loudest ? candidate : loudest;

                const auto decayed = current[c] * f4;
                current[c] = loudest > decayed ? loudest : decayed;
            }
        }

        for (; i < numFrames; ++i)
        {
            for (size_t c = 0; c < channels; ++c)
            {
                const auto decayed = current[c] * f1;
                const auto x = frames[channels * i + c];
                current[c] = x > decayed ? x : decayed;
            }
        }

        for (size_t c = 0; c < channels; ++c)
            levels[c].store (current[c], std::memory_order_relaxed);
    }

    void reset() override
    {
        for (auto& level : levels)
            level.store (SampleType (0), std::memory_order_relaxed);
    }

    /** The latest level of a channel (0 for a channel outside the measured ones). */
    SampleType getLevel (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, NumChannels) ? levels[(size_t) channel].load (std::memory_order_relaxed)
                                                               : SampleType (0);
    }

    /** exp(-1 / (T * fs)) worked out in double; 0 (no hold) when T * fs is not a
        positive finite number. */
    static SampleType computeDecayFactor (double seconds, double sampleRate) noexcept
    {
        const auto samples = seconds * sampleRate;

        if (! (seconds > 0.0 && sampleRate > 0.0 && std::isfinite (samples)))
            return SampleType (0);

        return (SampleType) std::exp (-1.0 / samples);
    }

    /** the release time constant in seconds, set by the owner before prepare */
    double decaySeconds = 0.1;

    /** per-sample decay of the level, from decaySeconds and the sample rate */
    SampleType decayFactor = SampleType (0);

    /** the published levels, written on the audio thread, read on the message thread */
    std::array<std::atomic<SampleType>, (size_t) NumChannels> levels {};
};
} // namespace BA
