/*
 * Runs the audio through an input gain, a chain of hosted plug-in slots and an output gain, with a
 * meter after each gain. Parameter changes arrive as atomic gain targets that processAudio picks
 * up at its next block, using the work buffer that prepareToPlay must have sized before. The
 * latency of the chain sets the length of a delay line, which keeps the dry signal in time while
 * the power is off or the host bypasses. A slot's saved text is turned into a plug-in by
 * slotStateChanged; names it cannot find collect in a list that the timer shows once an editor is
 * open.
 */
#include "MorvaneAudioProcessor.h"

#include "MorvanePluginHolder.h"
#include "PluginCatalogue.h"

#include <framework/ProductIdentities.h>
#include <framework/SettingsFile.h>
#include <framework/XmlReading.h>

#include <cmath>
#include <functional>

using namespace BA;

const char* const MorvaneAudioProcessor::installerAddress = "https://www.brantelaudio.com/downloads";

namespace
{
std::unique_ptr<juce::AudioParameterFloat> createLevelParameter (const char* id, const char* name)
{
    // 0 dB sits at the middle of the travel; worked out in single precision.
    const auto skew = std::log (0.5f) / std::log (0.90909094f);

    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (-120.0f, 12.0f, 0.1f, skew), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float value, int)
                                                                           { return MorvaneAudioProcessor::levelToText (value); }));
}
} // namespace

MorvaneAudioProcessor::MorvaneAudioProcessor()
    : PluginHostProcessor (Products::Morvane)
{
    // For callbacks that may run after the processor has gone, such as the closing of the missing
    // plug-ins message.
    weakThis = this;

    addPluginParameter (createLevelParameter ("InLevel", "Input Level"));
    addPluginParameter (createLevelParameter ("OutLevel", "Output Level"));
    initialiseProcessor (true);

    // Control and program changes of the device's MIDI reach MIDI learn as in the plug-ins
    // of the newer revision.
    startMidiLearnDelivery();

    inputMeter.decaySeconds = 0.1;
    outputMeter.decaySeconds = 0.1;
    // runDryDelay keeps its position below the delay length, which processAudio limits to
    // maximumDryDelay, so each index falls inside the ring.
    delayLine.setSize (2, maximumDryDelay + 1);
    delayLine.clear();

    loadPluginCatalogue();
}

MorvaneAudioProcessor::~MorvaneAudioProcessor()
{
    // Turns the weak references to this object null before its members are destroyed.
    masterReference.clear();
}

juce::String MorvaneAudioProcessor::levelToText (float decibels)
{
    // The bottom of the parameter's range, -120 dB, reads as minus infinity.
    if (decibels < -119.0f)
        return "-oo";

    return juce::String (decibels, 1) + " dB";
}

// Decibels to a linear factor: 0 gives 1, -20 gives 0.1. From -100 down the result is exactly 0,
// so the low end of the travel is true silence and not a very small gain.
float MorvaneAudioProcessor::gainOf (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

void MorvaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The targets cross to the audio thread as atomics; the gains themselves are its own.
    if (parameterID == "InLevel")
        inputGainTarget = gainOf (newValue);
    else if (parameterID == "OutLevel")
        outputGainTarget = gainOf (newValue);
    else
        PluginHostProcessor::parameterChanged (parameterID, newValue);
}

//==============================================================================
bool MorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Mono may widen to stereo, but stereo into mono is refused. A side without channels is
    // accepted here whatever the other one has; the base class still has its say below.
    const auto acceptable = (in == stereo && out == stereo) || (in == mono && out == mono) || (in == mono && out == stereo)
                            || in.size() == 0 || out.size() == 0;

    return acceptable && PluginHostProcessor::isBusesLayoutSupported (layouts);
}

void MorvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // At least one sample, so that neither the spec nor the work buffer is sized from a zero or
    // negative block length.
    const auto samplesPerBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock, 2 };

    inputMeter.prepare (spec);
    outputMeter.prepare (spec);

    for (auto* gain : { &inputGain, &outputGain })
    {
        gain->prepare (spec);
        gain->setRampDurationSeconds (levelRampSeconds);
    }

    setPowerRampSeconds (levelRampSeconds);

    // The size is the one the constructor set, so nothing is reallocated and the ring keeps its
    // contents; reset() is what empties it.
    delayLine.setSize (2, maximumDryDelay + 1);

    PluginHostProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);

    const auto workChannels = juce::jmax (2, getMainBusNumOutputChannels());

    if (workBuffer.getNumChannels() < workChannels)
        workBuffer.setSize (workChannels, samplesPerBlock);
}

void MorvaneAudioProcessor::releaseResources()
{
    PluginHostProcessor::releaseResources();
}

void MorvaneAudioProcessor::reset()
{
    inputMeter.reset();
    outputMeter.reset();

    if (getSampleRate() > 0.0)
    {
        for (auto* gain : { &inputGain, &outputGain })
        {
            gain->setRampDurationSeconds (levelRampSeconds);
            gain->reset();
        }
    }

    // The order matters: the target is set first, then the reset ends the ramp there. Playback
    // therefore starts at the level of the parameters instead of gliding to it from the gain used
    // before.
    inputGain.setGainLinear (inputGainTarget.load());
    outputGain.setGainLinear (outputGainTarget.load());
    inputGain.reset();
    outputGain.reset();

    delayLine.clear();
    // Each channel starts again at the head of the emptied ring. The delay length stays as the
    // last processed block left it.
    delayPositions = {};

    PluginHostProcessor::reset();
}

//==============================================================================
void MorvaneAudioProcessor::receiveBlockMidi (const juce::MidiBuffer& midi)
{
    queueMidiForLearning (midi);
}

void MorvaneAudioProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    PluginHostProcessor::handleMidiMessage (message);
}

void MorvaneAudioProcessor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi)
{
    const auto numSamples = (int) block.getNumSamples();
    const auto blockChannels = (int) block.getNumChannels();

    // Compared exactly with the gain's present target. A new target starts a ramp of
    // levelRampSeconds from the current gain, so a level change does not click.
    if (const auto target = inputGainTarget.load(); ! std::equal_to<float>() (target, inputGain.getGainLinear()))
        inputGain.setGainLinear (target);
    if (const auto target = outputGainTarget.load(); ! std::equal_to<float>() (target, outputGain.getGainLinear()))
        outputGain.setGainLinear (target);

    const juce::dsp::ProcessContextReplacing<float> context (block);
    inputGain.process (context);
    // Metered after the gain, so the display shows what the slots receive.
    inputMeter.process (context);

    // The work buffer's memory, sized by prepare; a buffer that refers to it never
    // allocates, where resizing it could.
    const auto workChannels = juce::jmin (juce::jmax (1, getMainBusNumOutputChannels()), workBuffer.getNumChannels());
    // Bounded by the allocated length, because the buffer below borrows this memory and cannot
    // grow.
    const auto workSamples = juce::jmin (numSamples, workBuffer.getNumSamples());
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), workChannels, 0, workSamples);
    const auto inputChannels = juce::jmin (getTotalNumInputChannels(), blockChannels);

    for (int channel = 0; channel < workChannels; ++channel)
    {
        // A work channel without an input of its own takes the first one: with mono in and stereo
        // out, both channels carry the same signal into the slots.
        const auto source = channel < inputChannels ? channel : 0;
        juce::FloatVectorOperations::copy (work.getWritePointer (channel), block.getChannelPointer ((size_t) source),
                                           workSamples);
    }

    const auto latency = processSlotChain (work, midi);
    // One more than the latency, because runDryDelay with length n delays by n - 1 samples. The
    // limit keeps the length within the ring, so the longest delay is maximumDryDelay - 1.
    delayLength = juce::jlimit (0, maximumDryDelay, latency + 1);

    for (int channel = 0; channel < juce::jmin (blockChannels, workChannels); ++channel)
        juce::FloatVectorOperations::copy (block.getChannelPointer ((size_t) channel), work.getReadPointer (channel),
                                           workSamples);

    outputGain.process (context);
    outputMeter.process (context);

    blockProcessed = true;
}

// Lets the levels fall as they would on silence, one multiplication per sample: 0.8 with a factor
// of 0.5 is 0.2 after two samples. Without it the meters would freeze at their last reading while
// the power is off, as their own process() does not run then.
void MorvaneAudioProcessor::decayMeters (int numSamples, int numChannels) noexcept
{
    for (auto* meter : { &inputMeter, &outputMeter })
    {
        for (int channel = 0; channel < juce::jmin (2, numChannels); ++channel)
        {
            auto& level = meter->levels[(size_t) channel];
            auto value = level.load (std::memory_order_relaxed);

            for (int i = 0; i < numSamples; ++i)
                value = juce::jmax (0.0f, value * meter->decayFactor);

            level.store (value, std::memory_order_relaxed);
        }
    }
}

// Delays the buffer in place by length - 1 samples: each sample is written, the position advances,
// and the oldest one is read. With length 4, the fourth sample goes to index 3, the position wraps
// to 0 and the first sample comes out, three samples late. Lengths 0 and 1 read back the sample
// just written, so there is no delay. Channels after the second are left alone.
void MorvaneAudioProcessor::runDryDelay (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto length = delayLength;

    for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        auto* ring = delayLine.getWritePointer (channel);
        auto position = delayPositions[(size_t) channel];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ring[position] = samples[i];

            // At or above, not just equal: the length may have shrunk since the last block and
            // left the position beyond it.
            if (++position >= length)
                position = 0;

            samples[i] = ring[position];
        }

        delayPositions[(size_t) channel] = position;
    }
}

void MorvaneAudioProcessor::processWhilePowerOff (juce::AudioBuffer<float>& buffer)
{
    decayMeters (buffer.getNumSamples(), buffer.getNumChannels());
    runDryDelay (buffer);
}

void MorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The base goes first, since the delay works in place on whatever it leaves in the buffer.
    PluginHostProcessor::processBlockBypassed (buffer, midi);
    decayMeters (buffer.getNumSamples(), buffer.getNumChannels());
    runDryDelay (buffer);
}

//==============================================================================
void MorvaneAudioProcessor::slotStateChanged (int slot, const juce::String& value)
{
    // The window shows the plug-in that is about to be replaced, so it closes before the slot
    // changes.
    if (auto* editor = getSlotEditor())
        editor->closePluginWindow (slot);

    juce::String descText, stateText;
    parsePluginSlotText (value, descText, stateText);

    juce::PluginDescription description;
    const auto descXml = parseCompleteXml (descText);

    // Text that is not XML, XML that is not a description and a description without a file all
    // mean an empty slot.
    if (descXml == nullptr || ! description.loadFromXml (*descXml) || description.fileOrIdentifier.isEmpty())
    {
        clearSlot (slot);
        markDocumentChanged();
        return;
    }

    const auto moduleName = Catalogue::normaliseModuleName (description.fileOrIdentifier);
    description.fileOrIdentifier = moduleName;
    // Done before the checks that return early, so that a refused or missing plug-in also replaces
    // the slot's previous request and its value is still remembered.
    startNewSlotRequest (slot);
    rememberSlotValue (slot, value, description);

    // Refused before anything is loaded: no code runs from outside the VST3 folder.
    if (! Catalogue::isModuleNameAllowed (moduleName))
    {
        setSlotError (slot, Catalogue::refusedModuleMessage (moduleName), true);
        return;
    }

    const auto module = Catalogue::resolveModule (vst3Folder, moduleName);

    if (! module.exists())
    {
        setSlotError (slot, "Plug-in not found: " + description.name, false);
        // Two slots with the same missing plug-in add one name. timerCallback relies on the list's
        // size to notice new names.
        missingPlugins.addIfNotAlreadyThere (description.name);
        return;
    }

    // The full path goes into a copy; the remembered description keeps the bare module name and so
    // does not depend on where the VST3 folder lies.
    auto toCreate = description;
    toCreate.fileOrIdentifier = module.getFullPathName();
    refreshDescriptionIds (toCreate);

    // Without ids (a plug-in the catalogue does not list, a rig written by hand) the
    // module's own classes say which one the name means.
    if (toCreate.uniqueId == 0 && toCreate.deprecatedUid == 0)
        findIdsInModule (toCreate);
    createSlotInstanceAsync (slot, toCreate, stateText);
    markDocumentChanged();
}

// Asks each format what the file contains, which may load the module; it must therefore come after
// the check of the module name. If nothing fits, the ids stay at zero.
void MorvaneAudioProcessor::findIdsInModule (juce::PluginDescription& description)
{
    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : getFormatManager().getFormats())
        format->findAllTypesForFile (types, description.fileOrIdentifier);

    for (auto* type : types)
    {
        // The first class with the right name wins; a module with a single class is taken whatever
        // its name.
        if (type->name == description.name || types.size() == 1)
        {
            description.uniqueId = type->uniqueId;
            description.deprecatedUid = type->deprecatedUid;
            return;
        }
    }
}

void MorvaneAudioProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // Values set while a saved state is restored are not edits and must not mark the rig as
    // changed.
    if (isRestoringSlotState())
        return;

    // Hosted plug-ins may report from the audio thread: the timer passes it on there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        markDocumentChanged();
    else
        hostedParameterChanged = true;
}

void MorvaneAudioProcessor::markDocumentChanged()
{
    if (auto* holder = MorvanePluginHolder::getInstance())
        holder->changed();
}

// Polled from the timer, which keeps the notice to the host on the message thread and out of
// processAudio.
void MorvaneAudioProcessor::updateReportedLatency()
{
    if (const auto latency = getSlotChainLatency(); latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
juce::String MorvaneAudioProcessor::getMissingPluginsText() const
{
    const auto text = "Could not instantiate the plugins:\n" + missingPlugins.joinIntoString ("\n") + "\n\n"
                      + "Installer download at: " + installerAddress;
    return text.substring (0, 2048);
}

void MorvaneAudioProcessor::missingPluginsMessageClosed()
{
    // With both cleared, a plug-in that is missing again later is reported again.
    missingPlugins.clear();
    shownMissingCount = 0;
}

void MorvaneAudioProcessor::timerCallback()
{
    PluginHostProcessor::timerCallback();
    updateReportedLatency();

    // Reads and clears the flag in one step, so a change reported from another thread in between
    // is not lost.
    if (hostedParameterChanged.exchange (false))
        markDocumentChanged();

    // Names are only added singly or cleared together, so an unchanged size means there is nothing
    // new to show.
    if (missingPlugins.isEmpty() || missingPlugins.size() == shownMissingCount)
        return;

    // Without an open editor the count stays as it is, and the message waits for one.
    if (auto* editor = dynamic_cast<RigEditor*> (getActiveEditor()))
    {
        shownMissingCount = missingPlugins.size();
        editor->showMissingPluginsMessage (getMissingPluginsText(), [weak = weakThis]
                                           {
                                               if (auto* processor = weak.get())
                                                   processor->missingPluginsMessageClosed();
                                           });
    }
}

//==============================================================================
void MorvaneAudioProcessor::loadPluginCatalogue()
{
    // A missing settings file gives an empty string, which is not an absolute path, so the default
    // folder is used, as it is for a relative path.
    const auto setting = getProductSettings() != nullptr ? getProductSettings()->getValue ("vst3Path") : juce::String();
    vst3Folder = juce::File::isAbsolutePath (setting) ? juce::File (setting) : Catalogue::getDefaultVst3Folder();

    // The first folder of the search order wins: read it last.
    auto folders = Catalogue::getCatalogueFolders();

    for (int f = folders.size(); --f >= 0;)
    {
        for (const auto& file : folders[f].findChildFiles (juce::File::findFiles, false, "*"))
        {
            // Exact and case-sensitive, as the files are installed.
            if (! file.getFileName().endsWith (".xml"))
                continue;

            for (const auto& entry : Catalogue::readCatalogueFile (file))
            {
                const auto installed = Catalogue::resolveModule (vst3Folder, entry.description.fileOrIdentifier).exists();
                // Added whether or not its module is there; the record carries that in its
                // installed flag.
                getKnownPluginList().addType (entry.description);

                ProductRecord record;
                record.name = entry.description.name;
                record.productPage = entry.productPage;
                record.installed = installed;

                if (const auto picture = Catalogue::findProductPicture (record.name); picture.existsAsFile())
                    record.picture = juce::ImageFileFormat::loadFrom (picture);

                // Keyed by name, so a later entry replaces an earlier one. This is what gives the
                // folder read last its precedence.
                productTable.set (record.name, record);
            }
        }
    }
}
