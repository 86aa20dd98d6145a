#pragma once

#include "DynamicBias.h"

#include <framework/LevelMeasurement.h>
#include <framework/PluginProcessor.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/SerialUpdate.h>
#include <framework/plugin/TabulatedCurve.h>

#include <atomic>
#include <memory>

/** The processor base of the studio effects ("BA Quonset" Delay, Cleaner, Chorus and
    Noise Gate).

    Every product runs the same chain on one stereo-interleaved block: input trim, input
    meter, the product's effect, the analog stage (a drive gain, a level-dependent bias,
    the preamp curve at N times the host rate or, with "AnalogPower" off, a clean gain
    in its place, and a make-up high-pass), output trim, output meter. A product adds
    its parameters, gives the three gains of its analog stage and supplies its effect;
    the delay, which colours only its echoes, takes over the whole middle of the chain.

    Parameter handlers may run on any thread, the audio thread included. They read the
    parameters' current values and hand targets and coefficient sets to the audio
    thread through atomics and the sections' lock-free hand-overs; nothing there
    allocates, locks or waits.
*/
class QSBaseAudioProcessor : public BA::PluginProcessor
{
public:
    /** The analog stage's gains (linear): the drive in front of the bias, the make-up
        gain of the high-pass after the curve, and the clean gain that replaces the
        curve when the stage is off. */
    struct StageGains
    {
        float drive;
        float makeUp;
        float clean;
    };

    QSBaseAudioProcessor (const BA::ProductIdentity& productIdentity, StageGains stageGains);
    ~QSBaseAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override  { return 1.0; }
    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override  { return false; }
    bool hasEditor() const override  { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The family chain on the host channels of a block. */
    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) final;

    //==============================================================================
    /** Levels for the editor's meters (any thread): the trimmed input and the output. */
    const BA::LevelMeasurement<float, 2>& getInputMeter() const noexcept  { return inputMeter; }
    const BA::LevelMeasurement<float, 2>& getOutputMeter() const noexcept  { return outputMeter; }

    /** The analog stage's oversampling factor (0 before the first prepare). */
    int getOversamplingFactor() const noexcept;

    StageGains getStageGains() const noexcept  { return gains; }

    /** The curve of the analog stage. */
    const BA::TabulatedCurve& getSaturationCurve() const noexcept  { return saturation; }

    /** Ramp of the trims, the analog cross-fade, the power switch and every product's
        own targets and fades. */
    static constexpr double rampSeconds = 0.05;

    /** The level follower in front of the curve. */
    static constexpr float biasGain = 0.1f;
    static constexpr float biasFrequency = 5.0f;

    /** The chain runs a host block in pieces of at most this many frames. */
    static constexpr size_t pieceFrames = 64;

    /** Corner of the make-up high-pass. */
    static constexpr float makeUpFrequency = 10.0f;

protected:
    /** Called on the audio thread before the chain runs on a block of `numFrames`
        frames (the host's block, or a part of it the framework hands over), for what a
        product reads from the host once per block, such as its play head. */
    virtual void startBlock (size_t numFrames) noexcept;

    /** The chain between the input meter and the output trim, in place on `numFrames`
        interleaved frames: by default the product's effect, then the analog stage. */
    virtual void processMiddle (float* frames, size_t numFrames) noexcept;

    /** The product's effect, in place on the trimmed input. */
    virtual void processEffect (float* frames, size_t numFrames) noexcept;

    /** Drive, bias, up-sampling, curve (or clean gain), down-sampling and make-up
        high-pass, in place. */
    void processAnalogStage (float* frames, size_t numFrames) noexcept;

    /** The rate of the last prepare (0 before one, or when the host gave none usable). */
    double getPreparedRate() const noexcept  { return preparedRate.load (std::memory_order_relaxed); }

    /** The frames a block may have, as prepared. */
    size_t getPreparedFrames() const noexcept  { return maxFrames; }

    /** A parameter's current value in its own range, or `fallback` when it is not a
        finite number. Real-time safe. */
    static float read (const std::atomic<float>* value, float fallback = 0.0f) noexcept;

    /** The value of one of this processor's parameters (for products' constructors). */
    std::atomic<float>* rawValue (juce::StringRef parameterID);

private:
    // The block loop proper, built for more than one processor (a virtual function cannot be).
    void processPieces (juce::dsp::AudioBlock<float> block) noexcept;

    void deinterleave (const float* frames, juce::dsp::AudioBlock<float>& block, size_t numFrames) const noexcept;
    void saturate (float* samples, size_t numFrames) noexcept;

    const StageGains gains;

    BA::LevelMeasurement<float, 2> inputMeter, outputMeter;
    BA::InterleaveGain<float, 2> inputTrim, outputTrim;

    // 1 = the curve, 0 = the clean gain; steps once per oversampled frame.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> analogFade;
    std::atomic<float> analogTarget { 1.0f };

    BA::DynamicBias<float, 2> bias;
    BA::InterleaveIIR makeUpHighPass;
    std::unique_ptr<BA::OversamplingIIR> oversampler;
    BA::TabulatedCurve saturation;

    juce::HeapBlock<float> workBlock;
    size_t maxFrames = 0;
    std::atomic<double> preparedRate { 0.0 };

    std::atomic<float>* inputTrimValue = nullptr;
    std::atomic<float>* outputTrimValue = nullptr;
    std::atomic<float>* analogPowerValue = nullptr;
    BA::SerialUpdate inputTrimUpdate, outputTrimUpdate, analogUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QSBaseAudioProcessor)
};
