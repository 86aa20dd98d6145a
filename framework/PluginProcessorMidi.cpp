// Programs, the settings file and MIDI learn.
#include "PluginProcessor.h"

#include "FrameworkText.h"
#include "SettingsFile.h"
#include "XmlReading.h"

namespace BA
{
namespace
{
// The two keys name the maps in the settings file, the tags their XML elements. A changed key
// makes readMap miss the stored map and start an empty one; a changed entry tag makes
// clearAllMidiAssignments pass over entries stored under the old one.
const juce::String ccMapKey { "MidiCCXML" };
const juce::String pcMapKey { "MidiPCXML" };
const juce::String ccMapTag { "PARAMETERS_CC" };
const juce::String pcMapTag { "PRESETS_PC" };
const juce::String ccEntryTag { "PARAMETER" };
const juce::String pcEntryTag { "PROGRAM_CHANGE" };

/** Flags are stored as decimal text; anything that reads as non-zero means on. */
bool readFlag (const juce::XmlElement& element, const juce::String& attribute, bool defaultValue)
{
    // The default applies only when the attribute is absent. Text without a leading number, such
    // as "true", reads as 0 and so means off.
    return element.getIntAttribute (attribute, defaultValue ? 1 : 0) != 0;
}

// Never returns null, so callers use the result unchecked. Without a settings file, or when the
// stored text yields no XML, the map is a new root without entries or attributes, and every flag
// and number then reads as its caller's default.
std::unique_ptr<juce::XmlElement> readMap (SettingsFile* settings, const juce::String& key, const juce::String& rootTag)
{
    if (settings != nullptr)
        if (auto xml = parseCompleteXml (settings->getValue (key)))
            return xml;

    return std::make_unique<juce::XmlElement> (rootTag);
}
} // namespace

//==============================================================================
juce::PropertiesFile::Options PluginProcessor::getSettingsOptions() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = identity.settingsName;
    options.filenameSuffix = "settings";
    options.folderName = manufacturerName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes made within this delay share one write; clearAllMidiAssignments does not wait for
    // it.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

//==============================================================================
int PluginProcessor::getNumPrograms()
{
    // 128 gives every MIDI program number, 0 to 127, its own place in the VST3 program list.
    return wrapperType == wrapperType_VST3 ? 128 : 1;
}

int PluginProcessor::getCurrentProgram()
{
    return currentProgram;
}

const juce::String PluginProcessor::getProgramName (int index)
{
    return wrapperType == wrapperType_VST3 ? "Program " + juce::String (index)
                                           : FrameworkText::defaultPresetName;
}

void PluginProcessor::changeProgramName (int, const juce::String&)
{
}

// Under VST3 the choice becomes a program change message and takes the same path as learned MIDI.
// In other formats a new index resets the parameters, and choosing the current one again leaves
// the user's settings alone.
void PluginProcessor::setCurrentProgram (int index)
{
    if (wrapperType == wrapperType_VST3)
    {
        // Under VST3 the host's program list is how program changes reach MIDI learn.
        const auto channel = getMidiCCXml()->getIntAttribute ("ch", -1);
        // The message is sent on the learned channel so that it passes the channel test in
        // handleMidiMessage. Channels 1..16 become 0..15 in the status byte: channel 10 gives 9,
        // hence 0xC9. With -1 (every channel) 0 serves as well as any other.
        const auto nibble = channel <= 0 ? 0 : (channel <= 16 ? channel - 1 : 15);
        handleMidiMessage (juce::MidiMessage (0xC0 | nibble, index & 0x7F));
        return;
    }

    if (index == currentProgram)
        return;

    currentProgram = index;
    resetParametersToDefaults();
}

//==============================================================================
juce::XmlElement* PluginProcessor::getMidiCCXml()
{
    // Each call parses the stored map again and frees the previous one. Pointers from earlier
    // calls, entries included, are then dangling, and changes not yet stored are lost.
    midiCCXml = readMap (productSettings.get(), ccMapKey, ccMapTag);
    return midiCCXml.get();
}

juce::XmlElement* PluginProcessor::getMidiPCXml()
{
    // Replaces only the program map, by the same rule as getMidiCCXml; pointers into the
    // controller map stay valid.
    midiPCXml = readMap (productSettings.get(), pcMapKey, pcMapTag);
    return midiPCXml.get();
}

juce::XmlElement* PluginProcessor::getMidiCCEntry (const juce::String& parameterID)
{
    auto* map = getMidiCCXml();

    if (auto* entry = map->getChildByAttribute ("name", parameterID))
        return entry;

    // The new entry exists only in memory. A caller that merely reads leaves it unsaved, and the
    // next parse drops it, so queries do not fill the settings file with empty entries.
    auto* entry = map->createNewChildElement (ccEntryTag);
    entry->setAttribute ("name", parameterID);
    return entry;
}

juce::XmlElement* PluginProcessor::getMidiPCEntry (int programNumber)
{
    auto* map = getMidiPCXml();
    const auto number = juce::String (programNumber);

    if (auto* entry = map->getChildByAttribute ("number", number))
        return entry;

    // As with controllers, the entry lasts only if the map is stored before it is read again.
    auto* entry = map->createNewChildElement (pcEntryTag);
    entry->setAttribute ("number", number);
    return entry;
}

int PluginProcessor::getCCNumber (const juce::String& parameterID)
{
    // -1 means that no controller is assigned; it matches none of the controller numbers 0..127.
    return getMidiCCEntry (parameterID)->getIntAttribute ("number", -1);
}

bool PluginProcessor::isCCEnabled (const juce::String& parameterID)
{
    return readFlag (*getMidiCCEntry (parameterID), "isEnable", true);
}

bool PluginProcessor::isCCInverse (const juce::String& parameterID)
{
    return readFlag (*getMidiCCEntry (parameterID), "isInverse", false);
}

bool PluginProcessor::isCCToggle (const juce::String& parameterID)
{
    return readFlag (*getMidiCCEntry (parameterID), "isToggle", false);
}

juce::String PluginProcessor::getPCPresetPath (int programNumber)
{
    // Looks the entry up without creating one. The path is returned even when the program is
    // disabled.
    if (auto* entry = getMidiPCXml()->getChildByAttribute ("number", juce::String (programNumber)))
        return entry->getStringAttribute ("path");

    return {};
}

void PluginProcessor::storeMidiMap (const juce::String& key, const juce::XmlElement& map)
{
    // Before initialiseProcessor has made the settings file, nothing is stored, and the next
    // get... call starts again from an empty map.
    if (productSettings != nullptr)
        productSettings->setValue (key, &map);
}

void PluginProcessor::setCCNumber (const juce::String& parameterID, int number)
{
    // The lookup refreshes midiCCXml and returns an entry inside it, so the next line stores the
    // very tree that was changed. Another get... call between the two would discard the change.
    // The other setters rely on the same order.
    getMidiCCEntry (parameterID)->setAttribute ("number", number);
    storeMidiMap (ccMapKey, *midiCCXml);
}

void PluginProcessor::setCCEnabled (const juce::String& parameterID, bool enabled)
{
    getMidiCCEntry (parameterID)->setAttribute ("isEnable", enabled ? 1 : 0);
    storeMidiMap (ccMapKey, *midiCCXml);
}

void PluginProcessor::setCCInverse (const juce::String& parameterID, bool inverse)
{
    getMidiCCEntry (parameterID)->setAttribute ("isInverse", inverse ? 1 : 0);
    storeMidiMap (ccMapKey, *midiCCXml);
}

void PluginProcessor::setCCToggle (const juce::String& parameterID, bool toggle)
{
    getMidiCCEntry (parameterID)->setAttribute ("isToggle", toggle ? 1 : 0);
    storeMidiMap (ccMapKey, *midiCCXml);
}

void PluginProcessor::setPCEnabled (int programNumber, bool enabled)
{
    // Disabling a program that has no entry creates one, since a missing entry counts as enabled.
    getMidiPCEntry (programNumber)->setAttribute ("isEnable", enabled ? 1 : 0);
    storeMidiMap (pcMapKey, *midiPCXml);
}

void PluginProcessor::setPCPresetPath (int programNumber, const juce::String& path)
{
    getMidiPCEntry (programNumber)->setAttribute ("path", path);
    storeMidiMap (pcMapKey, *midiPCXml);
}

void PluginProcessor::clearPCPreset (int programNumber)
{
    // For a program without an entry this makes a temporary one, which is removed again below. A
    // disabled entry stays, because without it the program would count as enabled. After the
    // removal the pointer is no longer valid.
    auto* entry = getMidiPCEntry (programNumber);
    entry->removeAttribute ("path");
    entry->removeAttribute ("xml");

    // An enabled program without a preset is what a missing entry means already.
    if (readFlag (*entry, "isEnable", true))
        midiPCXml->removeChildElement (entry, true);

    saveMidiPCXml();
}

void PluginProcessor::saveMidiCCXml()
{
    // Null until the first get... call; there is nothing to store then.
    if (midiCCXml != nullptr)
        storeMidiMap (ccMapKey, *midiCCXml);
}

void PluginProcessor::saveMidiPCXml()
{
    if (midiPCXml != nullptr)
        storeMidiMap (pcMapKey, *midiPCXml);
}

bool PluginProcessor::isMidiLearnEnabled()
{
    return readFlag (*getMidiCCXml(), "enable", true);
}

void PluginProcessor::setMidiLearnEnabled (bool enabled)
{
    getMidiCCXml()->setAttribute ("enable", enabled ? 1 : 0);
    saveMidiCCXml();
}

int PluginProcessor::getMidiLearnChannel()
{
    return getMidiCCXml()->getIntAttribute ("ch", -1);
}

void PluginProcessor::setMidiLearnChannel (int channel)
{
    getMidiCCXml()->setAttribute ("ch", channel);
    saveMidiCCXml();
}

void PluginProcessor::clearAllMidiAssignments()
{
    // Both maps lose their entries in memory and are stored once each, so the file is
    // written once and holds no leftover entries (the root's on/off and channel stay).
    getMidiCCXml()->deleteAllChildElementsWithTagName (ccEntryTag);
    getMidiPCXml()->deleteAllChildElementsWithTagName (pcEntryTag);
    saveMidiCCXml();
    saveMidiPCXml();

    // Writes at once instead of after the settings file's usual delay.
    if (productSettings != nullptr)
        productSettings->saveIfNeeded();
}

//==============================================================================
void PluginProcessor::receiveBlockMidi (const juce::MidiBuffer& midi)
{
    if (identity.midiRevision == MidiRevision::newer)
        queueMidiForLearning (midi);
}

void PluginProcessor::queueMidiForLearning (const juce::MidiBuffer& midi) noexcept
{
    midiLearnQueue.pushBlock (midi, wrapperType != wrapperType_VST3);
}

void PluginProcessor::startMidiLearnDelivery()
{
    midiLearnDelivery.startTimer (midiLearnDeliveryMilliseconds);
}

void PluginProcessor::MidiLearnDelivery::timerCallback()
{
    // At most one queue's worth per tick, so a flood cannot hold the message thread.
    MidiLearnQueue::Event event;

    // The count is tested before pop: the other way round, the last call would take an event off
    // the queue and lose it.
    for (int i = 0; i < MidiLearnQueue::capacity && owner.midiLearnQueue.pop (event); ++i)
        owner.handleMidiMessage (event.toMidiMessage());
}

void PluginProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    // The map is parsed once and serves all the tests below. Calling getMidiCCXml again in here
    // would free it while map and entry still point into it.
    const auto* map = getMidiCCXml();
    const auto enabled = readFlag (*map, "enable", true);
    const auto channel = map->getIntAttribute ("ch", -1);
    const auto messageChannel = message.getChannel(); // 0 for system messages
    const auto channelMatches = channel == -1 || channel == messageChannel;

    if (message.isController())
    {
        const auto controller = message.getControllerNumber();

        // A learn completes before any other test, even with MIDI learn off.
        auto waiting = -1;
        // The exchange succeeds only while the slot holds -1. With controller 74 the slot becomes
        // 74 and this message drives nothing; the next message finds 74 there, fails the exchange
        // and is handled normally.
        if (midiLearnSlot.compare_exchange_strong (waiting, controller))
            return;

        if (! enabled || ! channelMatches)
            return;

        // If several parameters share a controller number, only the first entry in the map is
        // driven.
        const auto* entry = map->getChildByAttribute ("number", juce::String (controller));
        if (entry == nullptr)
            return;

        const auto parameterID = entry->getStringAttribute ("name");
        // A stored name may match no parameter of this product; such an entry is ignored.
        auto* parameter = parameterID.isNotEmpty() ? parameters.getParameter (parameterID) : nullptr;
        if (parameter == nullptr || ! readFlag (*entry, "isEnable", true))
            return;

        float value = 0.0f;

        // Toggle mode looks at neither the controller's value nor the inverse flag: each message
        // sends the opposite of the parameter's present state.
        if (readFlag (*entry, "isToggle", false))
            value = isParameterOn (parameterID) ? 0.0f : 1.0f;
        else
        {
            // Scales 0..127 to the normalised 0..1 that setValueNotifyingHost takes: 64 gives
            // about 0.504, or 0.496 when inverted.
            value = (float) message.getControllerValue() / 127.0f;
            if (readFlag (*entry, "isInverse", false))
                value = 1.0f - value;
        }

        // The begin and end calls must stay paired around the change: they tell the host that a
        // control is being moved, which it needs to record automation properly.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
        return;
    }

    if (message.isProgramChange())
    {
        if (! enabled || ! channelMatches)
            return;

        const auto program = message.getProgramChangeNumber();
        const auto* pcMap = getMidiPCXml();
        const auto* entry = pcMap->getChildByAttribute ("number", juce::String (program));

        // A program without an entry passes as enabled. Repeating the current program stops here,
        // so it does not reload the preset over the user's edits.
        if ((entry != nullptr && ! readFlag (*entry, "isEnable", true)) || program == currentProgram)
            return;

        // Set before the preset is looked at, so the program becomes current even if it has no
        // preset or its file cannot be loaded.
        currentProgram = program;

        // The entry just read holds the path: no second parse of the map.
        const auto path = entry != nullptr ? entry->getStringAttribute ("path") : juce::String();

        // The preset browser offers the default preset too; its "path" is its name.
        if (path == FrameworkText::defaultPresetName)
        {
            resetToDefaults();
            // Set after the reset, so that the reset cannot overwrite the name. The null undo
            // manager keeps the change out of the undo history.
            parameters.state.setProperty (FrameworkText::currentPresetProperty, FrameworkText::defaultPresetName, nullptr);
            sendChangeMessage();
            return;
        }

        // juce::File expects an absolute path, so an empty or relative one ends here.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return;

        const juce::File file (path);
        const auto document = parseCompleteXml (file);
        // A file that does not parse or is refused by loadPresetDocument leaves the shown preset
        // name as it was, and listeners are not told of a change.
        if (document == nullptr || ! loadPresetDocument (*document))
            return;

        parameters.state.setProperty (FrameworkText::currentPresetProperty, file.getFullPathName(), nullptr);
        sendChangeMessage();
    }
}
} // namespace BA
