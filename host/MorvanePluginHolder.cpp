/*
 * Ties one rig processor to an audio device, a player, the user's tempo and a rig file. Audio runs
 * from the device manager into the size-limiting callback, on through the holder's own callbacks
 * to the player, and from there into the processor. Settings are reached through the processor, so
 * they are available only between createProcessor() and deleteProcessor(). A rig travels as the
 * processor's state wrapped in XML, and loading, saving and the built-in rig all use that one
 * form. Operations that replace the rig clear the changed flag last, because the steps before it
 * can set the flag.
 */
#include "MorvanePluginHolder.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>
#include <framework/XmlReading.h>

namespace BA
{
namespace
{
// Set by the constructor and cleared by the destructor, so getInstance() returns null outside a
// holder's lifetime.
MorvanePluginHolder* theHolder = nullptr;

// These keys and tags are the stored format: renaming one makes existing settings or rig files
// unreadable under the new name.
const juce::String audioSetupKey { "audioSetup" };
const juce::String tempoKey { "BmpHost" };
const juce::String recentFilesKey { "recentFilterRigFiles" };
const juce::String rigTag { "RIG" };
const juce::String stateTag { "STATE" };
const juce::Identifier valueAttribute { "value" };
constexpr int maximumRecentFiles = 10;
} // namespace

// Also names the factory rig folder below "Presets/", so a new name changes where
// getFactoryRigFolder() looks.
const char* const MorvanePluginHolder::applicationName = "BA Morvane";

MorvanePluginHolder::MorvanePluginHolder (juce::Component* ownerWindowToUse,
                                          const juce::String& preferredDefaultDeviceName,
                                          const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup,
                                          juce::Array<ChannelConfiguration> channels,
                                          bool openDevice)
    : juce::FileBasedDocument (".rig", "*.rig", "Load Rig File", "Save Rig File"),
      channelConfigurations (std::move (channels)),
      ownerWindow (ownerWindowToUse)
{
    jassert (theHolder == nullptr); // one program, one holder
    theHolder = this;

    // A virtual call made during construction runs this class's version, even when a subclass
    // overrides it. It comes before the tempo is read because the settings are reached through the
    // processor.
    createProcessor();
    setChangedFlag (false); // the processor's first empty slots are no change

    if (auto* settings = getSettings())
        tempo = settings->getValue (tempoKey, "120").getDoubleValue();

    windowTitle = applicationName;

    if (openDevice)
    {
        // The first channel configuration wins over the processor's main bus; a count of 0 opens
        // the device without audio input.
        const auto inputs = channelConfigurations.isEmpty() ? processor->getMainBusNumInputChannels()
                                                            : channelConfigurations.getReference (0).numInputs;
        setupAudioDevices (inputs > 0, preferredDefaultDeviceName, preferredSetup);
    }
    else
    {
        // setupAudioDevices() sets the play head otherwise; without a device it has to be done
        // here for the tempo to reach the processor.
        processor->setPlayHead (this);
    }
}

MorvanePluginHolder::~MorvanePluginHolder()
{
    // The settings belong to the processor: write the device state before it goes.
    if (devicesRegistered)
        if (auto* settings = getSettings())
            if (auto xml = deviceManager.createStateXml())
                settings->setValue (audioSetupKey, xml.get());

    // Detaches the processor from the player first, so device callbacks that still arrive until
    // the removal below no longer reach it.
    deleteProcessor();

    if (devicesRegistered)
    {
        // The device manager is declared before the player and the size limiter, so it is
        // destroyed after them; both must be unregistered here or it would keep pointers to
        // destroyed callbacks.
        deviceManager.removeMidiInputDeviceCallback ({}, &player);
        deviceManager.removeAudioCallback (&maxSizeEnforcer);
        deviceManager.closeAudioDevice();
    }

    if (theHolder == this)
        theHolder = nullptr;
}

MorvanePluginHolder* MorvanePluginHolder::getInstance()
{
    return theHolder;
}

SettingsFile* MorvanePluginHolder::getSettings() const
{
    // Null while there is no processor, which is why callers test the result before using it.
    return processor != nullptr ? processor->getProductSettings() : nullptr;
}

//==============================================================================
void MorvanePluginHolder::createProcessor()
{
    // The AudioProcessor constructor picks this type up. It is put back right afterwards so that
    // processors created later do not count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<MorvaneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor->disableNonMainBuses();
    // Provisional values: this call only records them and does not prepare the processor. The real
    // ones come from the device through the player.
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->addListener (this);
}

void MorvanePluginHolder::deleteProcessor()
{
    // The player holds a plain pointer to the processor, so it has to let go before the processor
    // is destroyed.
    stopPlaying();

    if (processor != nullptr)
        processor->removeListener (this);

    processor.reset();
}

void MorvanePluginHolder::stopPlaying()
{
    // Detaching releases the processor's resources when it was prepared.
    player.setProcessor (nullptr);
}

void MorvanePluginHolder::setupAudioDevices (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                             const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup)
{
    // Registered before the device is opened, so the start notification already passes through the
    // size limiter and sizes its pointer lists. The player then knows rate and block size by the
    // time it is given the processor below.
    deviceManager.addAudioCallback (&maxSizeEnforcer);
    deviceManager.addMidiInputDeviceCallback ({}, &player);
    devicesRegistered = true;

    reloadAudioDeviceState (enableAudioInput, preferredDefaultDeviceName, preferredSetup);

    player.setProcessor (processor.get());
    processor->setPlayHead (this);
}

void MorvanePluginHolder::reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                                  const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup)
{
    std::unique_ptr<juce::XmlElement> savedState;

    // A missing or unreadable entry leaves this null, and the device manager then starts from the
    // preferred setup or the default device.
    if (auto* settings = getSettings())
        savedState = parseCompleteXml (settings->getValue (audioSetupKey));

    // Anything but a device state opens the default device.
    if (savedState != nullptr && savedState->getTagName() != "DEVICESETUP")
        savedState.reset();

    auto inputs = processor->getMainBusNumInputChannels();
    auto outputs = processor->getMainBusNumOutputChannels();

    if (! channelConfigurations.isEmpty())
    {
        inputs = channelConfigurations.getReference (0).numInputs;
        outputs = channelConfigurations.getReference (0).numOutputs;
    }

    // The argument true lets the device manager fall back to a default device when the saved one
    // cannot be opened.
    deviceError = deviceManager.initialise (enableAudioInput ? inputs : 0, outputs, savedState.get(), true,
                                            preferredDefaultDeviceName, preferredSetup);
}

//==============================================================================
void MorvanePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                            float* const* outputChannelData, int numOutputChannels,
                                                            int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                                             numSamples, context);
}

void MorvanePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart (device);

    // The output is handed over only when it differs from the one the player already has;
    // audioDeviceStopped() clears the remembered pointer, so a restart hands it over again.
    if (auto* output = deviceManager.getDefaultMidiOutput(); output != playerMidiOutput)
    {
        playerMidiOutput = output;
        player.setMidiOutput (output);
    }
}

void MorvanePluginHolder::audioDeviceStopped()
{
    if (playerMidiOutput != nullptr)
    {
        playerMidiOutput = nullptr;
        player.setMidiOutput (nullptr);
    }

    player.audioDeviceStopped();
}

void MorvanePluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Limit and pointer lists are set before the holder is told, so they are ready for the first
    // block and the audio callback need not allocate.
    maximumSize = device->getCurrentBufferSizeSamples();
    inputs.assign ((size_t) device->getActiveInputChannels().countNumberOfSetBits(), nullptr);
    outputs.assign ((size_t) device->getActiveOutputChannels().countNumberOfSetBits(), nullptr);
    holder.audioDeviceAboutToStart (device);
}

void MorvanePluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    holder.audioDeviceStopped();
}

void MorvanePluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (
    const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData, int numOutputChannels,
    int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // Never more channels than were prepared for: the pointer vectors do not grow here.
    numInputChannels = juce::jmin (numInputChannels, (int) inputs.size());
    numOutputChannels = juce::jmin (numOutputChannels, (int) outputs.size());

    // With a limit of 512, a block of 1200 samples goes on as 512, 512 and 176. The pointers are
    // moved forward by position each time, so the pieces join without gap or overlap.
    for (int position = 0; position < numSamples;)
    {
        const auto left = numSamples - position;
        // Before a start has set the limit it is 0, and the whole block then passes in one piece;
        // a chunk of 0 would never end the loop.
        const auto chunk = maximumSize > 0 ? juce::jmin (maximumSize, left) : left;

        for (int i = 0; i < numInputChannels; ++i)
            inputs[(size_t) i] = inputChannelData[i] + position;

        for (int i = 0; i < numOutputChannels; ++i)
            outputs[(size_t) i] = outputChannelData[i] + position;

        holder.audioDeviceIOCallbackWithContext (inputs.data(), numInputChannels, outputs.data(), numOutputChannels,
                                                 chunk, context);
        position += chunk;
    }
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> MorvanePluginHolder::getPosition() const
{
    PositionInfo position;
    // The tempo is atomic because the audio thread may read it here while setTempo() writes it.
    position.setBpm (tempo.load());
    position.setIsPlaying (false);
    return position;
}

void MorvanePluginHolder::setTempo (double beatsPerMinute)
{
    tempo = beatsPerMinute;

    if (auto* settings = getSettings())
        settings->setValue (tempoKey, juce::String (beatsPerMinute));
}

void MorvanePluginHolder::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // A host parameter of the rig (levels, power) changed the document.
    if (juce::MessageManager::existsAndIsCurrentThread())
        changed();
}

//==============================================================================
void MorvanePluginHolder::setWindowTitle (const juce::String& title)
{
    windowTitle = title;

    if (onTitleChanged != nullptr)
        onTitleChanged (title);
}

juce::String MorvanePluginHolder::getDocumentTitle()
{
    const auto file = getFile();
    // A file that was deleted or moved since it was opened also gives "Unnamed".
    return file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String ("Unnamed");
}

std::unique_ptr<juce::XmlElement> MorvanePluginHolder::createRigXml()
{
    auto rig = std::make_unique<juce::XmlElement> (rigTag);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // This is JUCE's own base64 form, with the byte count and a dot in front, so it must be read
    // back with MemoryBlock::fromBase64Encoding().
    rig->createNewChildElement (stateTag)->setAttribute (valueAttribute, state.toBase64Encoding());
    return rig;
}

void MorvanePluginHolder::restoreRigXml (const juce::XmlElement& rig)
{
    if (rig.getTagName() != rigTag)
        return;

    if (auto* state = rig.getChildByName (stateTag))
    {
        juce::MemoryBlock block;

        // Decoding can fail after part of the block has been filled; emptying it keeps half a
        // state from reaching the processor, which then receives zero bytes.
        if (! block.fromBase64Encoding (state->getStringAttribute (valueAttribute)))
            block.reset();

        processor->setStateInformation (block.getData(), (int) block.getSize());
    }
}

juce::Result MorvanePluginHolder::loadDocument (const juce::File& file)
{
    const auto xml = parseCompleteXml (file);

    // Checked before the processor is touched, so a file that is not a rig leaves the current one
    // as it was.
    if (xml == nullptr || xml->getTagName() != rigTag)
        return juce::Result::fail ("Not a valid rig file");

    // Not reset first: only the slots whose values differ from the file's are rebuilt.
    restoreRigXml (*xml);
    // Restoring can report parameter changes that mark the document as changed, so the flag is
    // cleared after it.
    setChangedFlag (false);
    setWindowTitle (juce::String (applicationName) + " - " + file.getFileNameWithoutExtension());
    return juce::Result::ok();
}

juce::Result MorvanePluginHolder::saveDocument (const juce::File& file)
{
    // The changed flag is not touched here: FileBasedDocument clears it once this returns success.
    const auto rig = createRigXml();

    if (rig == nullptr || ! rig->writeTo (file))
        return juce::Result::fail ("Couldn't write to the file");

    setWindowTitle (juce::String (applicationName) + " - " + file.getFileNameWithoutExtension());
    return juce::Result::ok();
}

juce::File MorvanePluginHolder::getFactoryRigFolder()
{
    const auto folders = Platform::getProgramDataFolders();
    const auto relative = juce::String ("Presets/") + applicationName;

    // The first folder that really holds the presets wins. If none does, the path below the first
    // folder is returned although it does not exist.
    for (const auto& folder : folders)
        if (folder.getChildFile (relative).isDirectory())
            return folder.getChildFile (relative);

    return folders.isEmpty() ? juce::File() : folders.getFirst().getChildFile (relative);
}

juce::StringArray MorvanePluginHolder::getRecentFiles() const
{
    juce::StringArray files;

    if (auto* settings = getSettings())
        files.addLines (settings->getValue (recentFilesKey));

    files.removeEmptyStrings();
    return files;
}

juce::File MorvanePluginHolder::getLastDocumentOpened()
{
    if (factoryFlag)
        return getFactoryRigFolder();

    const auto recent = getRecentFiles();
    // The first entry is the newest. A relative path is turned away because juce::File expects an
    // absolute one.
    return recent.isEmpty() || ! juce::File::isAbsolutePath (recent[0]) ? juce::File() : juce::File (recent[0]);
}

void MorvanePluginHolder::setLastDocumentOpened (const juce::File& file)
{
    auto files = getRecentFiles();
    // Cuts an overlong stored list first. With ten entries, reopening one removes and reinserts
    // it, leaving ten; a new file makes eleven, and the second cut drops the oldest.
    files.removeRange (maximumRecentFiles, files.size());
    files.removeString (file.getFullPathName());
    files.insert (0, file.getFullPathName());
    files.removeRange (maximumRecentFiles, files.size());

    if (auto* settings = getSettings())
        settings->setValue (recentFilesKey, files.joinIntoString ("\n"));
}

void MorvanePluginHolder::newRig()
{
    processor->resetToDefaults();
    setFile ({});
    // Must follow setFile(), which itself marks the document as changed when the file differs.
    setChangedFlag (false);
    setWindowTitle (applicationName);
}

void MorvanePluginHolder::loadDefaultRig()
{
    const auto rig = createDefaultRigXml();
    // Unlike loadDocument(), this empties the rig first, so nothing of the previous one remains
    // beneath the built-in rig.
    processor->resetToDefaults();
    restoreRigXml (*rig);
    setWindowTitle (juce::String (applicationName) + " - Default");
    setFile ({});
    setChangedFlag (false);
}

void MorvanePluginHolder::openStartupRig (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        const auto text = argument.unquoted();

        if (text.isEmpty())
            continue;

        // An absolute path is taken as it stands; a relative one is resolved against the current
        // folder. Arguments that name no existing file, such as switches, are passed over.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

        if (file.existsAsFile())
        {
            // Error messages and the wait cursor appear only when there is an owner window. The
            // first existing file ends the search, whether or not it loads as a rig.
            loadFrom (file, ownerWindow != nullptr, ownerWindow != nullptr);
            return;
        }
    }

    loadDefaultRig();
}
} // namespace BA
