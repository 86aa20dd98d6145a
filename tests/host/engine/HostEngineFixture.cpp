/*
 * Prepares what the host engine tests run on: a folder of links to built VST3 bundles, a settings
 * file that names this folder, and slot values made from real plug-ins. A slot value joins the
 * text of a scanned description with a state text, which comes from an instance loaded for that
 * moment. SetUp writes the folder path before makeProcessor constructs a processor, and setSlot
 * needs that processor to exist. Descriptions and gain states stay in function statics, so tests
 * in one process share them.
 */
#include "HostEngineFixture.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>

#include <map>

namespace BA::HostEngineTest
{
namespace
{
// The amplifier is built outside the directory of the test plug-ins, so its bundle is looked up
// under a build path of its own.
juce::File bundleOf (const juce::String& name)
{
    const auto folder = name == amplifierPlugin ? juce::File (BA_VST3_BUILD_DIR) : juce::File (BA_HOST_TEST_VST3_DIR);
    return folder.getChildFile (name + ".vst3");
}
} // namespace

juce::File getTestVst3Folder()
{
    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("BA_TEST_HOME", "/tmp")).getChildFile ("vst3");

    // A folder that exists is taken as complete. A bundle name added to the list below gets its
    // link only after the old folder is deleted.
    if (! folder.isDirectory())
    {
        folder.createDirectory();

        for (const auto& name : { gainPlugin, foreignPlugin, sidechainPlugin, midiPlugin, amplifierPlugin })
            bundleOf (name).createSymbolicLink (folder.getChildFile (name + ".vst3"), true);
    }

    return folder;
}

void writeHostSetting (const juce::String& key, const juce::String& value)
{
    juce::PropertiesFile::Options options; // as the rig processor opens its settings file
    options.applicationName = "Morvane";
    options.filenameSuffix = "settings";
    options.folderName = manufacturerName;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off the timed save, so the explicit save() below is what writes the
    // file.
    options.millisecondsBeforeSaving = -1;
    SettingsFile settings (options);
    settings.setValue (key, value);
    settings.save();
}

juce::PluginDescription describePlugin (const juce::String& bundleName)
{
    // Scanning has to load the module, so a bundle is scanned once per process. A failed scan is
    // not stored and is tried again on the next call.
    static std::map<juce::String, juce::PluginDescription> cache;

    if (auto found = cache.find (bundleName); found != cache.end())
        return found->second;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getTestVst3Folder().getChildFile (bundleName + ".vst3").getFullPathName());

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in in " << bundleName;
        return {};
    }

    auto description = *types.getFirst();
    // The scan gives a full path. The cached copy keeps just the bundle name, relative to the VST3
    // folder, so stateTextOf has to put the full path back before it creates an instance.
    description.fileOrIdentifier = bundleName + ".vst3";
    cache[bundleName] = description;
    return description;
}

juce::String descriptionTextOf (const juce::String& bundleName)
{
    return PluginHostProcessor::createDescriptionText (describePlugin (bundleName));
}

juce::String stateTextOf (const juce::String& bundleName, const std::map<juce::String, float>& values)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format.
    formats.addFormat (new juce::VST3PluginFormat());
    auto description = describePlugin (bundleName);
    description.fileOrIdentifier = getTestVst3Folder().getChildFile (bundleName + ".vst3").getFullPathName();

    juce::String error;
    auto instance = formats.createPluginInstance (description, 48000.0, 512, error);

    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    // Parameters that the map does not name keep the value they start with, and a name in the map
    // that matches no parameter is passed over silently.
    for (auto* parameter : instance->getParameters())
        if (auto found = values.find (parameter->getName (100)); found != values.end())
            parameter->setValueNotifyingHost (found->second);

    // JUCE's VST3 hosting hands parameter values to the plug-in with the next block.
    instance->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state.toBase64Encoding();
}

// The cache spares a plug-in load for each repeated pair. The floats are compared exactly, which
// suits the literals that the tests pass.
juce::String gainStateText (float gain, int latency)
{
    static std::map<std::pair<float, int>, juce::String> cache;

    if (auto found = cache.find ({ gain, latency }); found != cache.end())
        return found->second;

    // Both values are brought to the 0 to 1 range of a normalised parameter: gain 0.5 and latency
    // 7 become 0.25 and about 0.00085. A gain above 2 or a latency above 8192 would leave that
    // range.
    return cache[{ gain, latency }] = stateTextOf (gainPlugin, { { "Gain", gain / 2.0f }, { "Latency", (float) latency / 8192.0f } });
}

juce::String slotValueOf (const juce::String& bundleName, const juce::String& stateText)
{
    return PluginHostProcessor::createPluginSlotText (descriptionTextOf (bundleName), stateText);
}

juce::String gainSlotValue (float gain, int latency)
{
    return slotValueOf (gainPlugin, gainStateText (gain, latency));
}

// Done means answered, not loaded: a slot whose plug-in could not be created passes too. Tests
// that need the instance check getSlotInstance themselves. The result is false when a slot still
// waits after 20 seconds.
bool waitForInstances (PluginHostProcessor& processor)
{
    return test::runMessageLoopUntil ([&processor]
                                      {
                                          for (int slot = 0; slot < PluginHostProcessor::numSlots; ++slot)
                                              if (processor.isSlotInstanceRequested (slot))
                                                  return false;
                                          return true;
                                      },
                                      std::chrono::seconds (20));
}

bool reachesLatency (PluginHostProcessor& processor, int slot, int latency)
{
    return test::runMessageLoopUntil ([&]
                                      {
                                          auto* instance = processor.getSlotInstance (slot);
                                          // An empty slot counts as not ready, so a slot whose
                                          // creation failed runs into the 10 second limit.
                                          return instance != nullptr && instance->getLatencySamples() == latency;
                                      },
                                      std::chrono::seconds (10));
}

std::vector<float> processSignal (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize)
{
    std::vector<float> output;
    output.reserve (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto length = (int) juce::jmin ((size_t) blockSize, input.size() - start);
        // The last block may be shorter: 10000 samples in blocks of 512 end with one of 272. The
        // last argument keeps the memory already allocated when the size goes down.
        buffer.setSize (2, length, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (input.data() + start, length, buffer.getWritePointer (channel));

        // The processor may leave events of its own in the buffer, and they must not come back as
        // input of the next block.
        midi.clear();
        processor.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    }

    return output;
}

std::vector<float> processConstant (juce::AudioProcessor& processor, float value, int numSamples, int blockSize)
{
    return processSignal (processor, std::vector<float> ((size_t) numSamples, value), blockSize);
}

//==============================================================================
void HostEngineTest::SetUp()
{
    writeHostSetting ("vst3Path", getTestVst3Folder().getFullPathName());
}

void HostEngineTest::TearDown()
{
    // The processor goes first, so that messages left over from its destruction are handled here
    // and do not run into the next test.
    processor.reset();
    test::dispatchPendingMessages();
}

// A second call replaces the processor, and references returned earlier are then dead. Settings
// have to be written before this call.
MorvaneAudioProcessor& HostEngineTest::makeProcessor (double sampleRate, int blockSize)
{
    processor = std::make_unique<MorvaneAudioProcessor>();
    // JUCE's prepareToPlay does not store the rate and block size by itself; this call does, for
    // getSampleRate and getBlockSize.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return *processor;
}

void HostEngineTest::setSlot (int slot, const juce::String& value)
{
    processor->getExtensionState().setValue (PluginHostProcessor::getSlotParameterID (slot), value);
    // A failed ASSERT leaves just this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE (waitForInstances (*processor));
}
} // namespace BA::HostEngineTest
