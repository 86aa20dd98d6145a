// Thousands of slot writes from the message thread while an audio thread processes the
// rig without pause. Built as its own program so that it runs in the ThreadSanitizer
// build: the plug-ins are in-process instances, no bundles are loaded.
#include "../InProcessPlugins.h"

#include <framework/SettingsFile.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace BA::HostEngineTest
{
namespace
{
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
