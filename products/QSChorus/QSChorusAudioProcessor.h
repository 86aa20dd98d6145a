#pragma once

#include <QSBaseAudioProcessor.h>

#include <framework/ProductIdentities.h>

#include <array>

/** The studio chorus: a band-limited, mid-scooped copy of the signal, delayed by 20 ms
    plus up to ±7 ms swept by a triangle, is added to the dry signal in front of the
    family's analog stage. "Rate" sets the sweep from 0.315 to 3.65 Hz, "Depth" its
    width; both glide to a new setting over the family's ramp time.
*/
class QSChorusAudioProcessor : public QSBaseAudioProcessor
{
public:
    QSChorusAudioProcessor();
    ~QSChorusAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The sweep frequency in Hz for a normalised "Rate". */
    static float rateFor (float normalised) noexcept;

    /** The triangle the sweep follows, over a phase of −π .. π: −1 at −π and at π, 1 at 0. */
    static float triangle (float x) noexcept;

    static constexpr float maximumDepthSeconds = 0.007f;
    static constexpr float baseDelaySeconds = 0.02f;
    static constexpr float maximumDelaySeconds = 0.027f;

    /** The delay of the copy without sweep, in samples (0 before a prepare). */
    int getBaseDelaySamples() const noexcept  { return baseDelay; }

protected:
    void startBlock (size_t numFrames) noexcept override;
    void processEffect (float* frames, size_t numFrames) noexcept override  { processEffectFrames (frames, numFrames); }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processEffectFrames (float* frames, size_t numFrames) noexcept;

    void designWetFilters (double sampleRate);

    // The sweep: a phase advanced by 2π·f/fs each frame and the triangle read from its
    // 128-point table at phase − π. The phase is kept in double precision: in single
    // precision its steps round to the spacing of the floats near 2π, which runs a slow
    // sweep fast or slow by up to half a per cent.
    juce::dsp::LookupTableTransform<float> sweepTable;
    // The table's tip: its two points around phase π (the triangle's peak) are equal, so
    // between them it holds this value. Everywhere else the table gives the triangle
    // itself, so the block loop computes the triangle cut at the tip instead of reading
    // the table: no table look-up in its per-frame work.
    float sweepTip = 1.0f;
    double sweepPhase = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sweepFrequency { 440.0f };
    float sweepSampleRate = 48000.0f;

    // Where the host's transport was heading: a start or a jump puts the sweep where the
    // song position says, so that the same passage always sounds the same.
    bool transportRolling = false;
    juce::int64 blockStart = 0, nextBlockStart = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depth; // samples
    std::array<BA::InterleaveIIR, 4> wetFilters;

    int baseDelay = 0;
    int writePosition = 0;
    int lineLength = 0;
    juce::HeapBlock<float> line, wetBlock;

    // Set by the parameter handlers on any thread, taken by the audio thread per block.
    std::atomic<float> rateTarget { 0.0f }, depthTarget { 0.0f };
    std::atomic<float>* rateValue = nullptr;
    std::atomic<float>* depthValue = nullptr;
    BA::SerialUpdate rateUpdate, depthUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QSChorusAudioProcessor)
};
