#pragma once

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>

#include <type_traits>

namespace BA
{

/** Shifts the operating point of a following saturation upwards in proportion to the
    recent level: x + gain × lowpass(|x|) on a stereo-interleaved block, each channel
    following its own level. A louder passage is driven further into the asymmetric
    part of the curve.

    The owner sets gain and frequency before prepare. With no frequency (or no sample
    rate) at prepare the follower keeps silent coefficients and the block passes
    unchanged.
*/
template <typename SampleType, int NumChannels>
class DynamicBias : public juce::dsp::ProcessorBase
{
public:
    static_assert (NumChannels == 2, "the follower is a stereo-interleaved section");
    static_assert (std::is_same_v<SampleType, float>, "the follower is a single-precision section");

    /** How much of the followed level is added (1 at construction). */
    SampleType gain = 1;

    /** Corner of the level follower in Hz (0 at construction: no follower). */
    SampleType frequency = 0;

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        if (spec.sampleRate > 0.0 && frequency > 0)
            follower.setCoefficients (CoeffIIR<float>::designFirstOrderLowPass (spec.sampleRate, frequency, 1.0f));

        reset();
    }

    void reset() override
    {
        follower.reset();
    }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    /** `frames` stereo frames from input to output (may be the same memory). */
    void process (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        process (input, output, frames, SampleType (1));
    }

    /** The same with the input multiplied by `inputGain` first (the drive in front of
        the stage), in the same pass. */
    void process (const SampleType* input, SampleType* output, size_t frames, SampleType inputGain) noexcept
    {
        InterleaveIIR::FirstOrderKernel level (follower);
        const auto drive = StereoFrame::broadcast (inputGain);
        const auto amount = StereoFrame::broadcast (gain);

        for (size_t i = 0; i < frames; ++i)
        {
            const auto x = drive * StereoFrame::load (input + 2 * i);
            (x + level.tick (x.abs()) * amount).store (output + 2 * i);
        }

        level.save (follower);
    }

private:
    InterleaveIIR follower;
};

} // namespace BA
