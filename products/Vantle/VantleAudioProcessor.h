#pragma once

#include <PedalProcessor.h>

#include <framework/ProductIdentities.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/SerialUpdate.h>

#include <array>

/** The pedal-swept resonant filter: a fixed input high-pass with gain, then a sharp
    resonant peak and a deep low shelf whose frequencies, Q values and gains follow the
    pedal. A pedal move cross-fades to the new pair, so sweeping makes no zipper noise. */
class VantleAudioProcessor : public BA::PedalProcessor
{
public:
    VantleAudioProcessor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processFrames (float* frames, size_t numFrames) noexcept override  { processChain (frames, numFrames); }

    /** The two sections' settings at pedal position p (0 .. 1). */
    struct FilterSettings
    {
        float peakFrequency, peakQ, peakDecibels;
        float shelfFrequency, shelfQ, shelfDecibels;
    };

    static FilterSettings filterSettings (float p) noexcept;

    /** The peak and the low shelf at a rate and pedal position. */
    static std::array<BA::CoeffValues<float>, 2> designFilter (double sampleRate, float p) noexcept;

    /** The input high-pass: first order at 234 Hz with +10 dB. */
    static BA::CoeffValues<float> designInput (double sampleRate) noexcept;

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processChain (float* frames, size_t numFrames) noexcept;

    void prepareChain (const juce::dsp::ProcessSpec& spec) override;
    void resetChain() noexcept override;
    void updateFilter();

    std::atomic<float> pedal { 0.5f };

    BA::InterleaveIIR inputSection;
    BA::InterleaveIIRCrossfade2 pedalFilter;
    BA::SerialUpdate filterUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantleAudioProcessor)
};
