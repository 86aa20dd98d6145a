/*
 * Turns two knobs into a high-pass and a low-pass that run one after the other, in place, on
 * interleaved stereo frames. A knob change arrives in parameterChanged, which redesigns that
 * knob's filter and hands the coefficients over to the audio path. Preparing readies both filters
 * before the base class gets its turn, and a reset likewise lets them take waiting coefficients
 * first.
 */
#include "QSCleanerAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <cmath>

namespace
{
using Design = BA::CoeffIIR<float>;

std::unique_ptr<juce::AudioParameterFloat> makeKnob (const char* id)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                        juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), 0.0f);
}

// Decibels to linear gain, 0.05 being 1/20: a bent value of 1 gives 3 dB, about 1.41, and 0 gives
// exactly 1.
float makeUpGain (float bent) noexcept
{
    return std::pow (10.0f, 0.05f * QSCleanerAudioProcessor::maximumMakeUpDecibels * bent);
}
} // namespace

QSCleanerAudioProcessor::QSCleanerAudioProcessor()
    : QSBaseAudioProcessor (BA::Products::QSCleaner,
                            { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.15f), std::pow (10.0f, 0.9f) })
{
    addPluginParameter (makeKnob ("Rumbling"));
    addPluginParameter (makeKnob ("Harsh"));

    rumblingValue = rawValue ("Rumbling");
    harshValue = rawValue ("Harsh");

    initialiseProcessor (true);
}

QSCleanerAudioProcessor::~QSCleanerAudioProcessor() = default;

//==============================================================================
float QSCleanerAudioProcessor::bend (float normalised, float centre) noexcept
{
    juce::NormalisableRange<float> skewed (0.0f, 1.0f);
    // The skew moves 0.5 to `centre` but leaves 0 and 1 where they are, so the whole corner range
    // stays reachable.
    skewed.setSkewForCentre (centre);
    return skewed.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

BA::CoeffValues<float> QSCleanerAudioProcessor::designRumble (double sampleRate, float normalised) noexcept
{
    // A knob at 5 arrives as 0.5 and bends to 0.6: the corner is 20 + 280 * 0.6 = 188 Hz, with 1.8
    // dB of make-up gain.
    const auto v = bend (normalised, rumbleCentre);
    return Design::designHighPass (sampleRate, 20.0f + 280.0f * v, filterQ, makeUpGain (v));
}

BA::CoeffValues<float> QSCleanerAudioProcessor::designHarsh (double sampleRate, float normalised) noexcept
{
    // Here the middle bends to 0.85, and 1 - v makes the corner fall as the knob rises: 1000 +
    // 14000 * 0.15 = 3100 Hz, with 2.55 dB of gain.
    const auto v = bend (normalised, harshCentre);
    return Design::designLowPass (sampleRate, 1000.0f + 14000.0f * (1.0f - v), filterQ, makeUpGain (v));
}

//==============================================================================
void QSCleanerAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is zero, negative, infinite or NaN is passed on as 0, and a block size below 1
    // as 1.
    const juce::dsp::ProcessSpec spec { sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0,
                                        (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 };

    for (auto* filter : { &rumble, &harsh })
    {
        filter->setRampSeconds (rampSeconds);
        filter->prepare (spec);
    }

    QSBaseAudioProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void QSCleanerAudioProcessor::reset()
{
    // With the states at rest there is nothing to fade from: the filters start on the
    // latest settings (after a prepare, the ones its parameter pass just designed).
    rumble.takeWaitingSetWithoutFade();
    harsh.takeWaitingSetWithoutFade();
    QSBaseAudioProcessor::reset();
}

void QSCleanerAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Each design reads the knob's current value, so the last one to run hands over the
    // latest setting whichever thread it runs on.
    if (parameterID == "Rumbling")
        rumbleUpdate.run ([this] { rumble.setCoefficients (designRumble (getPreparedRate(), read (rumblingValue) / 10.0f)); });
    else if (parameterID == "Harsh")
        harshUpdate.run ([this] { harsh.setCoefficients (designHarsh (getPreparedRate(), read (harshValue) / 10.0f)); });

    QSBaseAudioProcessor::parameterChanged (parameterID, newValue);
}

BA_DSP_TARGETS void QSCleanerAudioProcessor::processEffectFrames (float* frames, size_t numFrames) noexcept
{
    rumble.process (frames, frames, numFrames);
    harsh.process (frames, frames, numFrames);
}
