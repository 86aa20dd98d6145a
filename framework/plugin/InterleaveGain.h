#pragma once

#include <framework/plugin/InterleaveIIR.h>

#include <atomic>
#include <cmath>
#include <type_traits>

namespace BA
{

/** A gain stage on a stereo-interleaved block whose level moves linearly to its
    target over the ramp time instead of jumping, so that knob moves and mute switches
    do not click.

    The target may be set from any thread: it is handed over as an atomic value that
    the audio thread picks up at the start of its next block. A fresh stage has a zero
    target and is silent until the owner sets a gain.
*/
template <typename SampleType, int NumChannels>
class InterleaveGain : public juce::dsp::ProcessorBase
{
public:
    static_assert (NumChannels >= 1);

    InterleaveGain() = default;

    /** The ramp length in seconds (0.05 s in every product). A changed length resets
        the stage, which re-arms the ramp and ends a running one. Not while audio runs. */
    void setRampSeconds (double newRampSeconds) noexcept
    {
        if (newRampSeconds == rampSeconds)
            return;

        rampSeconds = newRampSeconds;
        reset();
    }
    double getRampSeconds() const noexcept  { return rampSeconds; }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = spec.sampleRate;
        maxFrames = (size_t) spec.maximumBlockSize;
        gainMemory.allocate ((size_t) NumChannels * std::max<size_t> (1, maxFrames), true);
        reset();
    }

    /** Re-arms the ramp length and ends a running ramp at its target (audio thread, or
        while audio is stopped). */
    void reset() override
    {
        pickUpTarget();

        if (! (sampleRate > 0.0))
            return;

        const auto seconds = std::isfinite (rampSeconds) ? std::max (0.0, rampSeconds) : 0.0;
        smoother.reset (sampleRate, seconds);
    }

    /** Any thread: a linear gain. Non-finite values are ignored. */
    void setGain (SampleType newGain) noexcept
    {
        if (! std::isfinite (newGain))
            return;

        gain.store (newGain, std::memory_order_relaxed);
        pendingTarget.store (newGain, std::memory_order_release);
    }

    /** Any thread: a gain in decibels; −100 dB or less is silence. */
    void setGainDecibels (SampleType decibels) noexcept
    {
        setGain (decibelsToGain (decibels));
    }

    static SampleType decibelsToGain (SampleType decibels) noexcept
    {
        return decibels > SampleType (-100) ? std::pow (SampleType (10), decibels / SampleType (20)) : SampleType (0);
    }

    /** The last target set by the owner. */
    SampleType getGain() const noexcept  { return gain.load (std::memory_order_relaxed); }

    /** Audio thread: the value the next frame would step from. */
    SampleType getCurrentValue() const noexcept  { return smoother.getCurrentValue(); }
    bool isSmoothing() const noexcept  { return smoother.isSmoothing(); }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        processContext (context);
    }

    template <typename ProcessContext>
    void processContext (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        pickUpTarget();

        for (size_t done = 0; done < frames;)
        {
            const auto n = maxFrames > 0 ? std::min (maxFrames, frames - done) : frames - done;
            const auto* in = input + NumChannels * done;
            auto* out = output + NumChannels * done;
            const auto count = (int) (NumChannels * n);

            if (! smoother.isSmoothing() || maxFrames == 0)
            {
                // A constant gain: the same products as the per-frame buffer would give.
                juce::FloatVectorOperations::multiply (out, in, smoother.getNextValue(), count);
            }
            else
            {
                auto* g = gainMemory.get();

                for (size_t i = 0; i < n; ++i)
                {
                    const auto value = smoother.getNextValue();

                    for (size_t c = 0; c < (size_t) NumChannels; ++c)
                        g[NumChannels * i + c] = value;
                }

                juce::FloatVectorOperations::multiply (out, in, g, count);
            }

            done += n;
        }
    }

    /** The same ramp on a planar block (a host buffer): one gain per frame, applied to
        every channel alike. A settled gain of exactly 1 leaves the block untouched (a
        bit-exact pass-through), and a settled gain of 0 clears it, so a muted output is
        silent whatever the input held. At most the prepared number of frames is taken
        per pass of the gain buffer; longer blocks are processed in pieces. */
    void processChannels (const juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        pickUpTarget();

        const auto channels = block.getNumChannels();
        const auto frames = block.getNumSamples();

        for (size_t done = 0; done < frames;)
        {
            const auto n = maxFrames > 0 ? std::min (maxFrames, frames - done) : frames - done;
            const auto count = (int) n;

            if (! smoother.isSmoothing() || maxFrames == 0)
            {
                const auto value = smoother.getNextValue();

                for (size_t c = 0; c < channels; ++c)
                {
                    auto* data = block.getChannelPointer (c) + done;

                    if (value == SampleType (0))
                        juce::FloatVectorOperations::clear (data, count);
                    else if (value != SampleType (1))
                        juce::FloatVectorOperations::multiply (data, value, count);
                }
            }
            else
            {
                auto* g = gainMemory.get();

                for (size_t i = 0; i < n; ++i)
                    g[i] = smoother.getNextValue();

                for (size_t c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::multiply (block.getChannelPointer (c) + done, g, count);
            }

            done += n;
        }
    }

    /** The stage held in registers for a run of stereo frames, for loops that run
        several stages frame by frame (like InterleaveIIR's kernels): constructed from
        the stage, it takes the block's target as process() does; tick() is one frame
        with the same gain as process() gives it (on a single-precision frame the same
        product, too);
        the ramp, if one runs, steps in the stage itself. A settled gain costs one
        multiplication a frame and a branch that is always skipped. */
    class Kernel
    {
    public:
        explicit Kernel (InterleaveGain& stage) noexcept
            : smoother (stage.smoother)
        {
            static_assert (std::is_same_v<SampleType, float> && NumChannels == 2, "a kernel runs stereo frames");

            stage.pickUpTarget();
            ramping = smoother.isSmoothing() && stage.maxFrames > 0;

            if (! ramping)
                setGain (smoother.getNextValue());
        }

        StereoFrame tick (StereoFrame x) noexcept
        {
            step();
            return x * gain;
        }

        /** A frame of a chain that stays in double precision: the same gain, without
            the rounding of the product to single precision. */
        StereoFrameDouble tick (StereoFrameDouble x) noexcept
        {
            step();
            return x * preciseGain;
        }

    private:
        void step() noexcept
        {
            if (__builtin_expect (ramping, false))
            {
                setGain (smoother.getNextValue());
                ramping = smoother.isSmoothing();
            }
        }

        void setGain (SampleType value) noexcept
        {
            gain = StereoFrame::broadcast (value);
            preciseGain = StereoFrameDouble::broadcast ((double) value);
        }

        juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear>& smoother;
        bool ramping = false;
        StereoFrame gain = StereoFrame::zero();
        StereoFrameDouble preciseGain = StereoFrameDouble::broadcast (0.0);
    };

private:
    void pickUpTarget() noexcept
    {
        smoother.setTargetValue (pendingTarget.load (std::memory_order_acquire));
    }

    std::atomic<SampleType> gain { 0 };
    double sampleRate = 0.0;

    // Every product ramps over 0.05 s; an owner that forgets to set it still gets a
    // click-free stage.
    double rampSeconds = 0.05;
    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> smoother { 0 };
    juce::HeapBlock<SampleType> gainMemory;
    size_t maxFrames = 0;
    std::atomic<SampleType> pendingTarget { 0 };
};

} // namespace BA
