#pragma once

#include <PedalCurve.h>
#include <PedalProcessor.h>

#include <framework/ProductIdentities.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/OversamplingInterleave.h>
#include <framework/plugin/SerialUpdate.h>

#include <memory>

/** The fuzz pedal: an input gain (Sustain, with a 15 dB pad), fixed voicing filters, two
    asymmetric clipping stages at up to four times the host rate with an inverting
    coupling high-pass between them, a passive tone network (Tone, cross-faded) and the
    output level (Volume). */
class FelderAudioProcessor : public BA::PedalProcessor
{
public:
    FelderAudioProcessor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processFrames (float* frames, size_t numFrames) noexcept override  { processChain (frames, numFrames); }

    /** The input gain in decibels for a Sustain position (0 .. 1) and the pad. */
    static float sustainDecibels (float p, bool pad) noexcept;

    /** The output level's linear gain for a Volume position (0 .. 1); 0 below 0.01. */
    static float volumeLevel (float p) noexcept;

    /** The tone network's analogue transfer function (ascending powers of s:
        β0, β1, β2, α0, α1, α2) for a Tone position (0 .. 1). */
    static std::array<double, 6> toneNetwork (float p) noexcept;

    static BA::CoeffValues<float> designTone (double sampleRate, float p) noexcept;

    /** The 2-times stages for a host rate: 2 up to 50 kHz and at exactly 100 kHz, 1
        between, none above 100 kHz. */
    static int numOversamplingStages (double sampleRate) noexcept;

    int getOversamplingFactor() const noexcept;

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processChain (float* frames, size_t numFrames) noexcept;

    void prepareChain (const juce::dsp::ProcessSpec& spec) override;
    void resetChain() noexcept override;
    void updateSustain();
    void updateTone();
    void updateVolume();

    std::atomic<float> sustain { 0.5f }, pad { 0.0f }, tone { 0.5f }, volume { 0.5f };

    BA::Pedal::Waveshaper waveshaper;
    std::unique_ptr<BA::OversamplingInterleave<float, 2>> oversampler;
    BA::InterleaveIIR preLowPass, prePeak, postPeak1, postPeak2, outputHighPass;
    BA::InterleaveIIR coupling;
    BA::InterleaveIIRCrossfade toneSection;
    BA::InterleaveGain<float, 2> sustainGain, volumeGain;
    BA::SerialUpdate sustainUpdate, toneUpdate, volumeUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FelderAudioProcessor)
};
