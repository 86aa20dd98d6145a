/*
 * Applies one smoothed gain to the block and measures the result for the editor's meter.
 * parameterChanged folds level and polarity into a single signed number, the atomic targetGain,
 * which processAudio picks up once per block and ramps towards. The smoother itself is touched
 * only by prepareToPlay, reset and processAudio.
 */
#include "FrameworkTestProcessor.h"

#include "FrameworkTestEditor.h"

FrameworkTestProcessor::FrameworkTestProcessor (const BA::ProductIdentity& productIdentity)
    : BA::PluginProcessor (productIdentity,
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    addPluginParameter (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "Level", 1 }, "Level", juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f), -6.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));
    addPluginParameter (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "Polarity", 1 }, "Polarity", juce::StringArray { "Normal", "Inverted" }, 0));

    // Comes last, when both parameters have been added.
    initialiseProcessor (true);
}

bool FrameworkTestProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Accepts mono to mono, stereo to stereo and mono to stereo; stereo to mono fails, as does a
    // disabled input.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

void FrameworkTestProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Sets a 50 ms ramp, 2400 steps at 48 kHz. The smoother settles on its own previous target
    // here; targetGain reaches it through reset or processAudio.
    gain.reset (sampleRate, 0.05);
    outputLevels.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 });
    BA::PluginProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void FrameworkTestProcessor::reset()
{
    // Jumps to the target, so playback after a reset starts without a ramp from the old gain.
    gain.setCurrentAndTargetValue (targetGain.load());
    outputLevels.reset();
    BA::PluginProcessor::reset();
}

void FrameworkTestProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Level" || parameterID == "Polarity")
    {
        // Reads both parameters whichever one changed, since newValue holds just one of them. At
        // -6 dB the gain is about 0.501, and Inverted makes it -0.501; the linear ramp between the
        // two passes through zero, so a polarity change fades instead of clicking.
        const auto level = juce::Decibels::decibelsToGain (getParameterValue ("Level"));
        targetGain = isParameterOn ("Polarity") ? -level : level;
    }

    BA::PluginProcessor::parameterChanged (parameterID, newValue);
}

void FrameworkTestProcessor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&)
{
    processAudioCalls.fetch_add (1, std::memory_order_relaxed);
    gain.setTargetValue (targetGain.load());

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Taken once per sample, outside the channel loop, so the channels share one gain and the
        // ramp keeps its length in stereo.
        const auto g = gain.getNextValue();

        for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
            block.getChannelPointer (channel)[i] *= g;
    }

    outputLevels.process (juce::dsp::ProcessContextReplacing<float> (block));
}

juce::AudioProcessorEditor* FrameworkTestProcessor::createEditor()
{
    auto* editor = new FrameworkTestProcessorEditor (*this);
    // Zeros ask for the default size of 500 by 324.
    editor->initialiseEditor (0, 0);
    return editor;
}
