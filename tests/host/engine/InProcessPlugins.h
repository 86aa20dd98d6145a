/*
 * Lets the host engine run on gain plug-ins made inside the test process, so that no VST3 module
 * is loaded. InProcessHost replaces the creation step and answers at once with an InProcessGain.
 * slotValue makes matching slot texts, whose state is the raw bytes of one float, the same layout
 * that the gain's state methods read and write. A count of live instances and a magic number help
 * to show instances that outlive their slot or are used after deletion.
 */
#pragma once

// In-process stand-ins for hosted plug-ins of the maker, for tests that must load no
// bundle (the sanitizer builds, checks of the audio thread's calls).

#include <host/MorvaneAudioProcessor.h>

#include <gtest/gtest.h>

#include <atomic>

namespace BA::HostEngineTest
{
// Constructed minus destroyed instances. It is atomic so that the count stays right when they are
// made and deleted on different threads.
inline std::atomic<int> liveInstances { 0 };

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
        // The float's bytes go out in the machine's own order, which is enough for a state that is
        // read back by the same process.
        data.replaceAll (&g, sizeof (g));
    }

    void setStateInformation (const void* data, int size) override
    {
        // A state of another size, an empty one included, leaves the gain as it was: 1 for a new
        // instance.
        if (size == (int) sizeof (float))
            gain = *static_cast<const float*> (data);
    }

private:
    juce::PluginDescription description;
    // Atomic because the state calls and processBlock may run on different threads.
    std::atomic<float> gain { 1.0f };
    int magic = 0x5eed;
};

class InProcessHost : public MorvaneAudioProcessor
{
protected:
    void startInstanceCreation (int slot, const juce::PluginDescription& description, const juce::String& stateText,
                                juce::uint32 generation) override
    {
        // The instance is delivered before this call returns, without a trip through the message
        // loop. Slot, state text and generation go back just as they came in.
        onPluginInstanceCreated (std::make_unique<InProcessGain> (description), {}, slot, stateText, generation);
    }
};

inline juce::String slotValue (const juce::String& name, float gain)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Brantel Audio";
    description.fileOrIdentifier = name + ".vst3";
    // Two channels each way, like the stereo buses of InProcessGain.
    description.numInputChannels = description.numOutputChannels = 2;

    // The block copies the four bytes of the float, the one size that setStateInformation accepts.
    juce::MemoryBlock state (&gain, sizeof (gain));
    return PluginHostProcessor::createPluginSlotText (PluginHostProcessor::createDescriptionText (description),
                                                      state.toBase64Encoding());
}

} // namespace BA::HostEngineTest
