#pragma once

#include <framework/plugin/InterleaveIIR.h>

namespace BA
{

/** Oversampler for the non-linear stages: zero-stuffing with gain N, a cascade of N/2
    identical second-order Butterworth low-pass sections, processing at N × fs by the
    caller, the same cascade again and decimation. Works on stereo-interleaved blocks.
    Each direction runs its sections frame by frame in one loop, so that their
    recursions overlap.

    Owners choose N with `factorForSampleRate` and create a fresh oversampler in each of
    their prepares.
*/
class OversamplingIIR
{
public:
    /** N = 1, 2 or 4 (a factor below 1 counts as 1). */
    explicit OversamplingIIR (int factor);
    ~OversamplingIIR();

    /** The factor rule of the products: 2 above 50 kHz and below 100 kHz, 1 above
        100 kHz, otherwise 4 (so exactly 50 kHz and exactly 100 kHz give 4). */
    static int factorForSampleRate (double sampleRate) noexcept;

    /** The factor of a second oversampler at half the rate: N/2, at least 1. */
    static int halfFactor (int factor) noexcept;

    /** Corner of the anti-imaging / anti-aliasing low-pass: 20 kHz, lowered to 0.475 of
        the host rate where 20 kHz would reach the host's Nyquist frequency. Above the
        oversampled Nyquist frequency the sections were unstable; above the host's they
        let the zero-stuffing images through, so that even DC came back at the wrong
        level (2.8 times at 8 kHz). */
    static float lowPassCornerFor (double hostRate) noexcept;

    int getFactor() const noexcept  { return factor; }

    /** Host-rate spec. Allocates the work buffer for N × maximumBlockSize frames. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Zeroes the section states and the work buffer. */
    void reset() noexcept;

    /** Up-samples the context's input block (n host frames) into the work buffer and
        returns the view of the n·N interleaved high-rate frames for in-place processing.
        At most maximumBlockSize host frames are taken. */
    template <typename ProcessContext>
    juce::dsp::AudioBlock<float> processUp (const ProcessContext& context) noexcept
    {
        const auto& input = context.getInputBlock();
        return processUp (Interleaved::frames (input), Interleaved::numFrames (input));
    }

    /** Filters the high-rate frames and writes every N-th one to the context's output
        block (n host frames). The work buffer keeps the unfiltered frames. */
    template <typename ProcessContext>
    void processDown (const ProcessContext& context) noexcept
    {
        const auto& output = context.getOutputBlock();
        processDown (Interleaved::frames (output), Interleaved::numFrames (output));
    }

    juce::dsp::AudioBlock<float> processUp (const float* input, size_t frames) noexcept;
    void processDown (float* output, size_t frames) noexcept;

    /** The coefficients shared by every section (for inspection). */
    const InterleaveIIR* getUpSection (int index) const noexcept  { return upSections[index]; }
    int getNumSections() const noexcept  { return upSections.size(); }

private:
    template <int Phases, size_t NumSections>
    void upsample (const float* input, float* high, size_t frames) noexcept;

    template <int Phases, size_t NumSections>
    void downsample (const float* high, float* output, size_t frames) noexcept;

    const int factor;
    juce::OwnedArray<InterleaveIIR> upSections, downSections;
    juce::AudioBuffer<float> workBuffer;
    size_t maxFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingIIR)
};

} // namespace BA
