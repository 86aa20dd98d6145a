#pragma once

#include "InterleaveNoiseGate.h"

#include <QSBaseAudioProcessor.h>

#include <framework/ProductIdentities.h>

/** The studio noise gate: each channel is attenuated by "Range" whenever its
    band-limited envelope, taken after the input trim, falls to "Threshold" or below. */
class QSNoiseGateAudioProcessor : public QSBaseAudioProcessor
{
public:
    QSNoiseGateAudioProcessor();
    ~QSNoiseGateAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The linear threshold of a "Threshold" setting in dB: 0 at −100 dB or below. */
    static float thresholdFor (float decibels) noexcept;

    /** The linear gain of a closed gate for a "Range" setting in dB: 0 at 100 dB. */
    static float rangeGainFor (float decibels) noexcept;

    const BA::InterleaveNoiseGate<float, 2>& getGate() const noexcept  { return gate; }

protected:
    void processEffect (float* frames, size_t numFrames) noexcept override  { processEffectFrames (frames, numFrames); }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processEffectFrames (float* frames, size_t numFrames) noexcept;

    BA::InterleaveNoiseGate<float, 2> gate;

    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    BA::SerialUpdate thresholdUpdate, rangeUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QSNoiseGateAudioProcessor)
};
