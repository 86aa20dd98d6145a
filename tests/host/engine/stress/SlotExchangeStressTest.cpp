// Thousands of slot writes from the message thread while an audio thread processes the
// rig without pause. Built as its own program so that it runs in the ThreadSanitizer
// build: the plug-ins are in-process instances, no bundles are loaded.
#include <host/MorvaneAudioProcessor.h>

#include <framework/SettingsFile.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace BA::HostEngineTest
{
namespace
{
std::atomic<int> liveInstances { 0 };

/** A hosted plug-in of the maker: multiplies by its gain, kept in its state. */
class InProcessGain : public juce::AudioPluginInstance
{
public:
    explicit InProcessGain (const juce::PluginDescription& descriptionToUse)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          description (descriptionToUse)
    {
        ++liveInstances;
    }

    ~InProcessGain() override
    {
        magic = 0;
        --liveInstances;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // A deleted instance would have lost its magic before its memory.
        ASSERT_EQ (magic, 0x5eed);
        buffer.applyGain (gain.load());
    }

    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        const auto g = gain.load();
        data.replaceAll (&g, sizeof (g));
    }

    void setStateInformation (const void* data, int size) override
    {
        if (size == (int) sizeof (float))
            gain = *static_cast<const float*> (data);
    }

private:
    juce::PluginDescription description;
    std::atomic<float> gain { 1.0f };
    int magic = 0x5eed;
};

class InProcessHost : public MorvaneAudioProcessor
{
protected:
    void startInstanceCreation (int slot, const juce::PluginDescription& description, const juce::String& stateText,
                                juce::uint32 generation) override
    {
        onPluginInstanceCreated (std::make_unique<InProcessGain> (description), {}, slot, stateText, generation);
    }
};

juce::String slotValue (const juce::String& name, float gain)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Brantel Audio";
    description.fileOrIdentifier = name + ".vst3";
    description.numInputChannels = description.numOutputChannels = 2;

    juce::MemoryBlock state (&gain, sizeof (gain));
    return PluginHostProcessor::createPluginSlotText (PluginHostProcessor::createDescriptionText (description),
                                                      state.toBase64Encoding());
}

class AudioThread : public juce::Thread
{
public:
    explicit AudioThread (juce::AudioProcessor& p) : juce::Thread ("stress audio"), processor (p) {}

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! threadShouldExit())
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 64);

            processor.processBlock (buffer, midi);
            ++blocks;
        }
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioProcessor& processor;
};
} // namespace

TEST (SlotExchangeStress, ThousandsOfSlotWritesWhileTheAudioThreadRuns)
{
    // Module folders for the names the slots use, so each value becomes a request.
    const auto vst3 = juce::File (juce::SystemStats::getEnvironmentVariable ("BA_TEST_HOME", "/tmp")).getChildFile ("stress-vst3");
    const juce::StringArray names { "BA Stress A", "BA Stress B", "BA Stress C" };
    for (const auto& name : names)
        vst3.getChildFile (name + ".vst3").createDirectory();

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Morvane";
        options.filenameSuffix = "settings";
        options.folderName = manufacturerName;
        options.millisecondsBeforeSaving = -1;
        SettingsFile settings (options);
        settings.setValue ("vst3Path", vst3.getFullPathName());
        settings.save();
    }

    {
        InProcessHost host;
        // A short fade, so that many exchanges happen while the writes go on.
        host.setRateAndBufferSizeDetails (2000.0, 64);
        host.prepareToPlay (2000.0, 64);

        AudioThread audio (host);
        audio.startThread();

        std::mt19937 random (1234);
        for (int write = 0; write < 6000; ++write)
        {
            const auto slot = (int) (random() % PluginHostProcessor::numSlots);

            switch (random() % 8)
            {
                case 0: host.swapSlots (slot, (slot + 5) % PluginHostProcessor::numSlots); break;
                case 1: host.copySlotTo (slot, (slot + 1) % PluginHostProcessor::numSlots); break;
                case 2: host.getExtensionState().setValue (PluginHostProcessor::getSlotParameterID (slot), juce::String()); break;
                case 3: host.getSlotStateText (slot); break;
                default:
                    host.getExtensionState().setValue (PluginHostProcessor::getSlotParameterID (slot),
                                                       slotValue (names[(int) (random() % 3)], (float) (random() % 100) / 100.0f));
            }

            if (write % 64 == 0)
            {
                test::dispatchPendingMessages (100);
                juce::Thread::sleep (1);
            }
        }

        // Let the last exchanges happen, then check that what plays is what the values say.
        const auto target = audio.blocks.load() + 200;
        test::runMessageLoopUntil ([&] { return audio.blocks.load() > target; }, std::chrono::seconds (20));
        audio.stopThread (5000);
        host.deleteRetiredInstances();

        for (int slot = 0; slot < PluginHostProcessor::numSlots; ++slot)
        {
            juce::String desc, state;
            const auto hasPlugin = PluginHostProcessor::parsePluginSlotText (host.getSlotValue (slot), desc, state)
                                   && juce::parseXML (desc) != nullptr && ! host.getSlotDescription (slot).name.isEmpty();
            EXPECT_EQ (host.getSlotInstance (slot) != nullptr, hasPlugin) << "slot " << slot;
            EXPECT_FALSE (host.isSlotExchangePending (slot)) << "slot " << slot;
        }

        EXPECT_GT (audio.blocks.load(), 1000);
    }

    EXPECT_EQ (liveInstances.load(), 0); // every instance deleted, none twice
}
} // namespace BA::HostEngineTest
