#pragma once

#include <framework/plugin/InterleaveIIR.h>

namespace BA
{

/** A first- or second-order lattice-ladder section on a stereo-interleaved block whose
    values (t0, t1, k1, t2, k2, from `BA::CoeffLattice`) glide linearly to new targets,
    frame by frame, over the owner's ramp time. The set is handed over from any thread
    without a lock; the audio thread takes it whole at the start of its next block.
    A section that was never given values outputs silence once prepared.
*/
class InterleaveLattice
{
public:
    /** Owner's prepare: rate and ramp time; zeroes the state and resets. */
    void prepare (double sampleRate, double rampSeconds) noexcept;
    void prepare (const juce::dsp::ProcessSpec& spec, double rampSeconds) noexcept;

    /** Ends any glide at its target and zeroes the state. */
    void reset() noexcept;

    /** Any thread. The order becomes (count − 1) / 2 in every case; the targets change
        only when prepared and the set holds 3 to 6 values (an empty set from a failed
        conversion therefore leaves the block unprocessed). */
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& lattice) noexcept;
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>::Ptr& lattice) noexcept;

    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        const auto frames = std::min (Interleaved::numFrames (context.getInputBlock()),
                                      Interleaved::numFrames (context.getOutputBlock()));

        if (frames > 0)
            process (Interleaved::frames (context.getInputBlock()),
                     Interleaved::frames (context.getOutputBlock()), frames);
    }

    void process (const float* input, float* output, size_t frames) noexcept;

    /** Audio thread: the values the next frame starts from (t0, t1, k1, t2, k2). */
    std::array<float, 5> getCurrentValues() const noexcept  { return smoothed.getCurrentValues(); }
    std::array<float, 5> getTargetValues() const noexcept  { return smoothed.getTargetValues(); }
    int getOrder() const noexcept  { return smoothed.getOrder(); }

    /** [s1 left, s1 right, s2 left, s2 right]. */
    std::array<float, 4> state {};

private:
    SmoothedCoefficients smoothed;
};

} // namespace BA
