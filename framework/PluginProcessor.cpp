#include "PluginProcessor.h"

#include "SettingsFile.h"
#include "plugin/InterleaveChannels.h"

#include <cmath>
#include <functional>

namespace BA
{
namespace
{
// Exact comparison, spelled out so that it is clearly intended.
bool exactlyEqual (double a, double b) noexcept
{
    return std::equal_to<double>() (a, b);
}
} // namespace

PluginProcessor::PluginProcessor (const ProductIdentity& productIdentity, const BusesProperties& buses)
    : juce::AudioProcessor (buses),
      parameters (*this, &undoManager),
      extensionState (&undoManager),
      identity (productIdentity)
{
}

PluginProcessor::~PluginProcessor()
{
    // Block MIDI still queued is dropped with the processor, never delivered to it.
    midiLearnDelivery.stopTimer();
    stopTimer();
    parameters.state.removeListener (&extensionState);
    extensionState.removeListener (this);
}

const juce::String PluginProcessor::getName() const
{
    return identity.displayName;
}

juce::String PluginProcessor::getStateTypeName() const
{
    return identity.productCode;
}

void PluginProcessor::processAudio (juce::dsp::AudioBlock<float>, juce::MidiBuffer&)
{
}

//==============================================================================
void PluginProcessor::initialiseProcessor (bool withPowerParameter)
{
    // On from the first sample: without a "power" parameter for good, with one as its
    // default says (the ramp would otherwise fade a fresh instance in from the dry
    // signal after its first prepare, the parameter pass coming after the reset).
    powerTarget = 1.0f;
    powerRamp.setCurrentAndTargetValue (1.0f);

    if (withPowerParameter)
        addPluginParameter (createPowerParameter (true));

    productSettings = std::make_unique<SettingsFile> (getSettingsOptions());

    parameters.state.addListener (&extensionState);
    extensionState.addListener (this);

    createDefaultState();

    startTimer (100);

    if (identity.midiRevision == MidiRevision::newer)
        startMidiLearnDelivery();
}

std::unique_ptr<juce::RangedAudioParameter> PluginProcessor::createPowerParameter (bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "power", 1 }, "Power", defaultValue);
}

void PluginProcessor::addPluginParameter (std::unique_ptr<juce::RangedAudioParameter> parameter)
{
    if (parameter == nullptr)
        return;

    const auto id = parameter->paramID;

    if (parameters.createAndAddParameter (std::move (parameter)) != nullptr)
        parameters.addParameterListener (id, &parameterForwarder);
}

void PluginProcessor::FiniteParameterForwarder::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (std::isfinite (newValue))
        owner.parameterChanged (parameterID, newValue);
}

float PluginProcessor::getParameterValue (juce::StringRef parameterID) const
{
    if (auto* value = parameters.getRawParameterValue (parameterID))
        return value->load();

    jassertfalse; // only ids the product added may be asked for
    return 0.0f;
}

bool PluginProcessor::isParameterOn (juce::StringRef parameterID) const
{
    return getParameterValue (parameterID) >= 0.5f;
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // The parameter's own value is read, not the value passed, so that a stale
    // notification cannot leave the ramp aiming at the wrong state.
    if (parameterID == "power")
        powerTarget = isParameterOn ("power") ? 1.0f : 0.0f;
}

void PluginProcessor::exParameterChanged (const juce::String&, const juce::var&)
{
}

void PluginProcessor::timerCallback()
{
}

void PluginProcessor::numChannelsChanged()
{
    sendChangeMessage();
}

//==============================================================================
void PluginProcessor::setPowerRampSeconds (double seconds)
{
    if (exactlyEqual (seconds, powerRampSeconds))
        return;

    powerRampSeconds = seconds;
    rearmPowerRamp();
}

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto inputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const auto outputChannels = getTotalNumOutputChannels();
    const auto dryChannels = inputChannels > 2 ? juce::jmax (inputChannels, outputChannels)
                                               : juce::jmax (outputChannels, 2);

    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    dryBlockData.free();
    dryBlock = juce::dsp::AudioBlock<float> (dryBlockData, (size_t) dryChannels, (size_t) preparedBlockSize, 16);
    dryBlock.clear();

    // Keep getSampleRate() right for reset(), also when the host calls prepareToPlay
    // without setRateAndBufferSizeDetails first.
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);

    reset();

    // Every product recomputes its coefficients for the current values.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto normalised = juce::jlimit (0.0f, 1.0f, ranged->getValue());
            parameterForwarder.parameterChanged (ranged->paramID, parameters.getParameterRange (ranged->paramID).convertFrom0to1 (normalised));
        }
    }
}

void PluginProcessor::reset()
{
    rearmPowerRamp();
}

void PluginProcessor::rearmPowerRamp()
{
    // The ramp ends where it was heading; its length follows the current rate.
    if (getSampleRate() > 0.0)
    {
        powerRamp.reset (getSampleRate(), powerRampSeconds);
        powerRamp.setCurrentAndTargetValue (powerTarget.load());
    }
}

//==============================================================================
void PluginProcessor::copyFirstChannelToExtraOutputs (juce::AudioBuffer<float>& buffer, int firstChannel) const
{
    const auto lastChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = juce::jmax (1, firstChannel); channel < lastChannel; ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processHostBlock (buffer, midi);
    dropIncomingMidi (midi);
}

void PluginProcessor::dropIncomingMidi (juce::MidiBuffer& midi) const
{
    // The buffer the host filled is also the one it reads the plug-in's MIDI output
    // from: a processor that takes MIDI but produces none must not send it back.
    if (! producesMidi())
        midi.clear();
}

void PluginProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Before the empty-block test: hosts also deliver MIDI with blocks of no samples.
    receiveBlockMidi (midi);

    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    copyFirstChannelToExtraOutputs (buffer, getHostFedInputChannels());

    // The target crosses threads as an atomic; only this thread touches the ramp itself.
    if (const auto target = powerTarget.load(); ! exactlyEqual (target, powerRamp.getTargetValue()))
        powerRamp.setTargetValue (target);

    const auto powerIsOff = exactlyEqual (powerRamp.getTargetValue(), 0.0f) && ! powerRamp.isSmoothing();

    // Without a prepare there is no DSP to run: pass the block through.
    if (preparedBlockSize == 0)
        return;

    if (powerIsOff)
    {
        processWhilePowerOff (buffer);
        return;
    }

    // A block longer than prepared is processed in pieces the product was prepared for.
    juce::dsp::AudioBlock<float> block (buffer);
    const auto numSamples = block.getNumSamples();

    for (size_t start = 0; start < numSamples; start += (size_t) preparedBlockSize)
    {
        const auto length = juce::jmin ((size_t) preparedBlockSize, numSamples - start);
        processWithPowerRamp (block.getSubBlock (start, length), start == 0 ? midi : emptyMidi);
    }
}

void PluginProcessor::processWithPowerRamp (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi)
{
    if (! powerRamp.isSmoothing())
    {
        // Fully on: the output is the product's, untouched by a mix with g = 1.
        processAudio (block, midi);
        return;
    }

    const auto channels = juce::jmin (block.getNumChannels(), dryBlock.getNumChannels());
    const auto numSamples = block.getNumSamples();
    auto dry = dryBlock.getSubsetChannelBlock (0, channels).getSubBlock (0, numSamples);
    dry.copyFrom (block.getSubsetChannelBlock (0, channels));

    processAudio (block, midi);

    // Channels beyond the dry storage (a layout the processor was not prepared for) keep
    // the wet signal: there is no dry copy to fade against. The dry side hears a sample
    // that is no finite number as silence, as the products do, so that none reaches the
    // output during a fade.
    // A linear ramp turned round mid-way gathers rounding and can step a little past 0 or
    // 1 before it lands: held inside, every sample stays a mix of dry and wet.
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto g = juce::jlimit (0.0f, 1.0f, powerRamp.getNextValue());

        for (size_t channel = 0; channel < channels; ++channel)
        {
            auto* out = block.getChannelPointer (channel);
            const auto d = Interleaved::finiteOrZero (dry.getChannelPointer (channel)[i]);
            out[i] = (out[i] - d) * g + d;
        }
    }
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    dropIncomingMidi (midi);

    if (buffer.getNumChannels() == 0)
        return;

    const auto inputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    copyFirstChannelToExtraOutputs (buffer, juce::jmin (inputChannels, getHostFedInputChannels()));
}
} // namespace BA
