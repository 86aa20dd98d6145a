#pragma once

#include "PluginHostProcessor.h"

#include <framework/LevelMeasurement.h>

#include <juce_graphics/juce_graphics.h>

namespace BA
{
/** A product of the catalogue, as the catalogue views and slot tiles show it. */
struct ProductRecord
{
    juce::String name;
    juce::String productPage;
    juce::Image picture;
    bool installed = false;
};
} // namespace BA

/** The rig host's processor: input and output levels with their meters, the chain of
    twelve slots, the rig's latency, a dry path delayed by that latency while the rig is
    off, learnable MIDI handed to the message thread, the catalogue of the maker's
    plug-ins and the list of plug-ins a rig named but that were not found. */
class MorvaneAudioProcessor : public BA::PluginHostProcessor
{
public:
    /** What the host's editor shows for the rig; implemented by the editor. */
    class RigEditor
    {
    public:
        virtual ~RigEditor() = default;

        /** Shows the missing-plug-ins message; the editor calls onClosed when the user
            closes it. */
        virtual void showMissingPluginsMessage (const juce::String& text, std::function<void()> onClosed) = 0;
    };

    MorvaneAudioProcessor();
    ~MorvaneAudioProcessor() override;

    static constexpr int maximumDryDelay = 8192;
    static constexpr double levelRampSeconds = 0.05;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using PluginProcessor::processBlockBypassed;
    void reset() override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) override;
    void handleMidiMessage (const juce::MidiMessage& message) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void slotStateChanged (int slot, const juce::String& value) override;

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex, float newValue) override;

    //==============================================================================
    /** Reads the catalogue files into the known-plug-in list and the product table. */
    void loadPluginCatalogue();

    const juce::HashMap<juce::String, BA::ProductRecord>& getProductTable() const noexcept { return productTable; }
    const juce::File& getVst3Folder() const noexcept { return vst3Folder; }

    const juce::StringArray& getMissingPlugins() const noexcept { return missingPlugins; }
    juce::String getMissingPluginsText() const;

    /** The missing list is cleared when the user closed its message. */
    void missingPluginsMessageClosed();

    /** Hands the latency the audio thread measured to the host (message thread). */
    void updateReportedLatency();

    float getInputLevel (int channel) const noexcept { return inputMeter.getLevel (channel); }
    float getOutputLevel (int channel) const noexcept { return outputMeter.getLevel (channel); }

    /** Set by every processed block; the rig view reads and clears it. */
    std::atomic<bool> blockProcessed { false };

    /** The ring length of the dry delay line: the rig's latency + 1, at most 8192. */
    int getDryDelayLength() const noexcept { return delayLength; }

    static juce::String levelToText (float decibels);

    /** The maker's installer page, named in the missing-plug-ins message. */
    static const char* const installerAddress;

protected:
    void receiveBlockMidi (const juce::MidiBuffer& midi) override;
    void processWhilePowerOff (juce::AudioBuffer<float>& buffer) override;

private:
    void markDocumentChanged();
    void findIdsInModule (juce::PluginDescription& description);
    void decayMeters (int numSamples, int numChannels) noexcept;
    void runDryDelay (juce::AudioBuffer<float>& buffer) noexcept;
    static float gainOf (float decibels) noexcept;

    juce::StringArray missingPlugins;
    int shownMissingCount = 0;
    juce::HashMap<juce::String, BA::ProductRecord> productTable;
    BA::LevelMeasurement<float, 2> inputMeter;
    BA::LevelMeasurement<float, 2> outputMeter;
    juce::File vst3Folder;

    juce::dsp::Gain<float> inputGain;
    juce::dsp::Gain<float> outputGain;
    std::atomic<float> inputGainTarget { 1.0f };
    std::atomic<float> outputGainTarget { 1.0f };

    std::array<int, 2> delayPositions {};
    int delayLength = 0;
    juce::AudioBuffer<float> delayLine;

    std::atomic<bool> hostedParameterChanged { false };
    juce::WeakReference<MorvaneAudioProcessor>::Master masterReference;
    juce::WeakReference<MorvaneAudioProcessor> weakThis;
    friend class juce::WeakReference<MorvaneAudioProcessor>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaneAudioProcessor)
};
