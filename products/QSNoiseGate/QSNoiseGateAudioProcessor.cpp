/*
 * Turns two decibel parameters into the linear values of a stereo gate and runs that gate in place
 * on interleaved frames. The constructor registers the parameters and keeps pointers to their
 * stored values; parameterChanged converts those values and stores them in the gate, which loads
 * them again for each chunk. Preparing and resetting go to the gate first, then to the base class.
 */
#include "QSNoiseGateAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <framework/ParameterText.h>

#include <cmath>

namespace
{
// The value texts carry the unit ("-90.0 dB"), so the parameters have no unit label: a
// host shows the label after the text, and the unit would appear twice.
std::unique_ptr<juce::AudioParameterFloat> makeLevel (const char* id, float lowest, float highest, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                        juce::NormalisableRange<float> (lowest, highest, 1.0f), defaultValue,
                                                        BA::ParameterText::decibelAttributes (lowest));
}
} // namespace

QSNoiseGateAudioProcessor::QSNoiseGateAudioProcessor()
    : QSBaseAudioProcessor (BA::Products::QSNoiseGate,
                            { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.05f), std::pow (10.0f, 0.95f) })
{
    addPluginParameter (makeLevel ("Threshold", -120.0f, 0.0f, -90.0f));
    addPluginParameter (makeLevel ("Range", 0.0f, 100.0f, 30.0f));

    thresholdValue = rawValue ("Threshold");
    rangeValue = rawValue ("Range");

    initialiseProcessor (true);
}

QSNoiseGateAudioProcessor::~QSNoiseGateAudioProcessor() = default;

float QSNoiseGateAudioProcessor::thresholdFor (float decibels) noexcept
{
    // Settings from -120 to -100 all give 0, so any envelope above zero opens the gate. The
    // default of -90 gives 10^-4.5, about 0.0000316.
    return decibels > -100.0f ? std::pow (10.0f, 0.05f * decibels) : 0.0f;
}

float QSNoiseGateAudioProcessor::rangeGainFor (float decibels) noexcept
{
    // The exponent is negated because the setting is an attenuation: 30 gives 10^-1.5, about
    // 0.032.
    return decibels < 100.0f ? std::pow (10.0f, -0.05f * decibels) : 0.0f;
}

//==============================================================================
void QSNoiseGateAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    gate.setRampSeconds (rampSeconds);
    // A rate that is zero, negative, infinite or not a number becomes 0, which makes the gate's
    // reset return early; the base class still receives the rate as given.
    gate.prepare ({ sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0,
                    (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 });

    QSBaseAudioProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void QSNoiseGateAudioProcessor::reset()
{
    gate.reset();
    QSBaseAudioProcessor::reset();
}

void QSNoiseGateAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Both branches convert the parameter's stored value, not newValue; -90 and 30 repeat the
    // constructor's defaults.
    if (parameterID == "Threshold")
        thresholdUpdate.run ([this] { gate.setThreshold (thresholdFor (read (thresholdValue, -90.0f))); });
    else if (parameterID == "Range")
        rangeUpdate.run ([this] { gate.setRangeGain (rangeGainFor (read (rangeValue, 30.0f))); });

    QSBaseAudioProcessor::parameterChanged (parameterID, newValue);
}

BA_DSP_TARGETS void QSNoiseGateAudioProcessor::processEffectFrames (float* frames, size_t numFrames) noexcept
{
    gate.process (frames, frames, numFrames);
}
