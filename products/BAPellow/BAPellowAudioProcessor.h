#pragma once

#include <PedalCurve.h>
#include <PedalProcessor.h>

#include <framework/ProductIdentities.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/SerialUpdate.h>

#include <memory>

/** The overdrive pedal with the mid hump: after an input high-pass the signal splits;
    the clean copy is low-passed, the drive copy runs through an op-amp gain stage swept
    by Drive and the oversampled asymmetric clipper; the two are mixed 0.16 : 0.84 and
    pass an active tone network (Tone, cross-faded), a final low-pass and the output
    level (Level). */
class BAPellowAudioProcessor : public BA::PedalProcessor
{
public:
    BAPellowAudioProcessor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processFrames (float* frames, size_t numFrames) noexcept override  { processChain (frames, numFrames); }

    static constexpr float driveMix = 0.16f;
    static constexpr float cleanMix = 0.84f;

    /** The gain stage's prototype (ascending powers of s: β0, β1, β2, α0, α1, α2) for a
        Drive position (0 .. 1): unity at DC and at high frequencies, a boost between. */
    static std::array<float, 6> driveStage (float p) noexcept;
    static BA::CoeffValues<float> designDrive (double sampleRate, float p) noexcept;

    /** The tone network's prototype for a Tone position (0 .. 1). */
    static std::array<float, 6> toneNetwork (float p) noexcept;
    static BA::CoeffValues<float> designTone (double sampleRate, float p) noexcept;

    static float levelDecibels (float p) noexcept;

    int getOversamplingFactor() const noexcept  { return oversampler != nullptr ? oversampler->getFactor() : 0; }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processChain (float* frames, size_t numFrames) noexcept;

    void prepareChain (const juce::dsp::ProcessSpec& spec) override;
    void resetChain() noexcept override;
    void updateDrive();
    void updateTone();
    void updateLevel();

    std::atomic<float> drive { 0.5f }, tone { 0.5f }, level { 0.5f };

    BA::Pedal::Waveshaper waveshaper;
    std::unique_ptr<BA::OversamplingIIR> oversampler;
    BA::InterleaveIIR inputHighPass, cleanLowPass, driveLowPass, outputLowPass;
    BA::InterleaveIIRSmooth driveSection;
    BA::InterleaveIIRCrossfade toneSection;
    BA::InterleaveGain<float, 2> levelGain;
    juce::HeapBlock<float> cleanBlock;
    BA::SerialUpdate driveUpdate, toneUpdate, levelUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BAPellowAudioProcessor)
};
