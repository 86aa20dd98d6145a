#pragma once

#include <framework/plugin/InterleaveIIR.h>

#include <array>

namespace BA
{

/** Oversampler for the non-linear stages: zero-stuffing with gain N, a cascade of N/2
    identical second-order Butterworth low-pass sections, processing at N × fs by the
    caller, the same cascade again and decimation. Works on stereo-interleaved blocks.

    For the factors 2, 3 and 4 (one or two sections) each direction runs the cascade as
    one linear system stepped a whole host frame at a time: prepare derives, from the
    sections' coefficients, the matrices that map the cascade's state and a host frame's
    input to the state one host frame later and to the high-rate outputs that are kept.
    The zero-stuffed samples then cost nothing, the dropped outputs are never computed,
    and the only recursion left is one small matrix step per host frame instead of N
    section ticks per section. Longer cascades run the sections one after the other.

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

    /** Zeroes the filter states and the work buffer. */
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
    /** Eight single-precision lanes, four per channel (left, then right): the state of
        the frame-stepped cascade (two values per section, zero beyond), or a column of
        one of its matrices (the same in both halves). One AVX register, or two SSE
        registers where AVX is missing. */
    using Lanes = float __attribute__ ((vector_size (32)));

    /** The frame-stepped cascade of one direction, in coordinates whose first state
        value is the cascade's output less the input's direct path, so that a kept
        output is read off the state. Columns indexed by state value hold what that
        value contributes; input columns what a high-rate input sample contributes
        (up: only the first sample of each frame, with gain N). The blocks are stepped
        two host frames at a time, so that the recursion waits once per two frames. */
    struct FrameStep
    {
        std::array<Lanes, 4> stateToState {};  // down: one frame, for the second frame's kept output
        std::array<Lanes, 4> stateToState2 {}; // two frames
        std::array<Lanes, 4> inputToState {};  // down: one per phase of one frame
        std::array<Lanes, 8> inputToState2 {}; // down: one per phase of both frames; up: [0], [1]
        std::array<Lanes, 4> stateToOutputs {}, stateToOutputs2 {}; // up: the first and second frame's N outputs
        Lanes inputToOutputs {}, inputToOutputs2 {};                // up: the first frame's input to each
        float direct = 0.0f;                                        // down: the kept output's direct path
        Lanes state {};

        /** A step's first frame whose second has not come yet: its input (up: one
            frame; down: N high-rate frames). */
        std::array<float, 8> pending {};
        bool halfway = false;
    };

    void deriveFrameSteps (const InterleaveIIR& section);

    template <int Phases, int Order>
    void upsample (const float* input, float* high, size_t frames) noexcept;

    template <int Phases, int Order>
    void downsample (const float* high, float* output, size_t frames) noexcept;

    const int factor;
    juce::OwnedArray<InterleaveIIR> upSections, downSections;
    FrameStep up, down;
    bool frameStepped = false, wideLanes = false;
    juce::AudioBuffer<float> workBuffer;
    size_t maxFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingIIR)
};

} // namespace BA
