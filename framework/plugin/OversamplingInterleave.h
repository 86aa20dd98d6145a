#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace BA
{
/** Raises the rate of a stereo-interleaved block by 1, 2 or 4 for non-linear stages and
    brings it back down afterwards.

    Blocks are interleaved: N frames of (left, right) floats, seen through a one-channel
    AudioBlock whose sample count is the frame count N.

    The chain is a list of stages, processed in order on the way up and in reverse order
    on the way down. A pass-through stage keeps the owner's path identical when no
    oversampling is wanted. All processing is audio-thread only and allocation-free;
    buffers are sized by initProcessing.
*/
template <typename SampleType, int NumChannels>
class OversamplingInterleave;

template <typename SampleType, int NumChannels>
class OversamplingInterleave2TimesPolyphaseIIR;

template <>
class OversamplingInterleave<float, 2>
{
public:
    using Block = juce::dsp::AudioBlock<float>;
    using ConstBlock = juce::dsp::AudioBlock<const float>;

    /** One stage of the chain. Its buffer holds the stage's output at the higher rate,
        interleaved (2 × factor × maximum input frames floats). */
    class OversamplingInterleaveStage
    {
    public:
        explicit OversamplingInterleaveStage (std::uint64_t stageFactor) : factor (stageFactor) {}
        virtual ~OversamplingInterleaveStage() = default;

        virtual float getLatencyInSamples() const = 0;

        /** Sizes the buffer for up to maximumInputFrames frames at this stage's input rate.
            The buffer is reallocated only when its size changes (contents are not kept). */
        virtual void initProcessing (size_t maximumInputFrames);

        virtual void reset();

        /** Reads the input block's frames and writes factor × as many frames to the buffer. */
        virtual void processSamplesUp (const ConstBlock& inputBlock) = 0;

        /** Reads factor × N frames from the buffer and writes N frames to the output block. */
        virtual void processSamplesDown (Block& outputBlock) = 0;

        std::uint64_t getFactor() const noexcept { return factor; }
        juce::AudioBuffer<float>& getBuffer() noexcept { return buffer; }

    protected:
        juce::AudioBuffer<float> buffer;
        const std::uint64_t factor;

        JUCE_DECLARE_NON_COPYABLE (OversamplingInterleaveStage)
    };

    OversamplingInterleave() = default;
    ~OversamplingInterleave() = default;

    /** Appends a 2-times polyphase IIR stage with the given half-band designs
        (normalised transition width and stop-band level in dB, for each direction). */
    void addOversamplingStage (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                               float normalisedTransitionWidthDown, float stopbandAmplitudedBDown);

    /** Appends a pass-through stage; the factor is unchanged. */
    void addDummyOversamplingStage();

    /** Builds the chain for n polyphase stages (0, 1 or 2; other values are clamped):
        one pass-through stage for n = 0, otherwise n 2-times stages whose designs relax
        with each stage, since later stages only have to reject images above a band that
        is already narrow relative to their rate. */
    void buildChain (int numPolyphaseStages);

    /** Sizes every stage for blocks of up to maximumInputFrames frames and resets. */
    void initProcessing (size_t maximumInputFrames);

    void reset() noexcept;

    /** Up-samples N frames; returns a one-channel view on N × factor interleaved frames,
        or an empty block before initProcessing. */
    Block processSamplesUp (const ConstBlock& inputBlock) noexcept;

    /** Down-samples into N frames of the output block from the last up-sampled data;
        leaves the output untouched before initProcessing. */
    void processSamplesDown (Block& outputBlock) noexcept;

    std::uint64_t getOversamplingFactor() const noexcept { return factor; }
    size_t getNumStages() const noexcept { return stages.size(); }
    OversamplingInterleaveStage& getStage (size_t index) noexcept { return *stages[index]; }
    bool isReadyToProcess() const noexcept { return isReady; }

private:
    std::uint64_t factor = 1;
    std::vector<std::unique_ptr<OversamplingInterleaveStage>> stages;

    // A chain of exactly two polyphase stages runs both in one pass each way.
    OversamplingInterleave2TimesPolyphaseIIR<float, 2>* pairFirst = nullptr;
    OversamplingInterleave2TimesPolyphaseIIR<float, 2>* pairSecond = nullptr;
    bool isReady = false;

    JUCE_DECLARE_NON_COPYABLE (OversamplingInterleave)
};

template <typename SampleType, int NumChannels>
class OversamplingInterleaveDummy;

/** Pass-through stage: copies the frames in both directions. */
template <>
class OversamplingInterleaveDummy<float, 2> final : public OversamplingInterleave<float, 2>::OversamplingInterleaveStage
{
public:
    OversamplingInterleaveDummy() : OversamplingInterleaveStage (1) {}

    float getLatencyInSamples() const override { return 0.0f; }
    void processSamplesUp (const OversamplingInterleave<float, 2>::ConstBlock& inputBlock) override;
    void processSamplesDown (OversamplingInterleave<float, 2>::Block& outputBlock) override;
};

/** 2-times stage: a half-band low-pass made of two branches of first-order allpass
    sections in z^-2 (the polyphase form), so the up direction needs no zero-stuffing
    and the down direction runs both branches at the lower rate only. */
template <>
class OversamplingInterleave2TimesPolyphaseIIR<float, 2> final : public OversamplingInterleave<float, 2>::OversamplingInterleaveStage
{
public:
    OversamplingInterleave2TimesPolyphaseIIR (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                                              float normalisedTransitionWidthDown, float stopbandAmplitudedBDown);

    float getLatencyInSamples() const override { return latency; }
    void reset() override;
    void processSamplesUp (const OversamplingInterleave<float, 2>::ConstBlock& inputBlock) override;
    void processSamplesDown (OversamplingInterleave<float, 2>::Block& outputBlock) override;

    /** Up through this stage and then `next` in one pass, frame by frame, into next's
        buffer (this stage's buffer is not written); false, with nothing processed, when
        their designs have no such form. */
    bool processSamplesUpThrough (OversamplingInterleave2TimesPolyphaseIIR& next, const OversamplingInterleave<float, 2>::ConstBlock& inputBlock) noexcept;

    /** Down from next's buffer through `next` and then this stage in one pass; false,
        with nothing processed, when their designs have no such form. */
    bool processSamplesDownThrough (OversamplingInterleave2TimesPolyphaseIIR& next, OversamplingInterleave<float, 2>::Block& outputBlock) noexcept;

    const juce::Array<float>& getCoefficientsUp() const noexcept { return coefficientsUp; }
    const juce::Array<float>& getCoefficientsDown() const noexcept { return coefficientsDown; }

    /** The single IIR equivalent to a polyphase structure (direct + delayed branch);
        used only to measure the structure's group delay. */
    static juce::dsp::IIR::Coefficients<float> getCoefficients (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure);

private:
    juce::Array<float> coefficientsUp, coefficientsDown;
    float latency = 0.0f;
    juce::AudioBuffer<float> v1Up, v1Down;
    float delayDown[2] = { 0.0f, 0.0f };
};

} // namespace BA
