#pragma once

#include "ExtensionValueTreeState.h"
#include "MidiLearnQueue.h"
#include "ProductIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace BA
{
class SettingsFile;

/** The audio-processor base of every product and of the rig host's processor.

    It owns the host parameters, the extension parameters, the one state tree they share,
    the product settings file, the MIDI-learn maps, the A/B compare slot and the power
    switch with its click-free dry/wet ramp. A product supplies its identity, its
    parameters (added with addPluginParameter before initialiseProcessor), its DSP in
    processAudio and its editor; the block entry points are the framework's.
*/
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public ExtensionValueTreeState::Listener,
                        public juce::Timer,
                        public juce::ChangeBroadcaster
{
public:
    PluginProcessor (const ProductIdentity& productIdentity, const BusesProperties& buses);
    ~PluginProcessor() override;

    //==============================================================================
    // juce::AudioProcessor

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void numChannelsChanged() override;

    //==============================================================================
    // The framework's own operations

    const ProductIdentity& getProductIdentity() const noexcept { return identity; }

    /** The product code: the type of the state tree and the root tag of its XML. */
    virtual juce::String getStateTypeName() const;

    /** The product's DSP, run on the audio thread on a block of at most the prepared size. */
    virtual void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi);

    virtual void createDefaultState();
    virtual void replaceState (const juce::ValueTree& newState);
    virtual void loadStateXml (const juce::XmlElement* xml);
    virtual void resetToDefaults();
    virtual void swapCompareState();
    virtual void storeCompareState();

    /** What the editor's A/B comparison showed when it closed: the bank whose state the
        processor holds and the preset each bank showed. The comparison state outlives the
        editor, so an editor opened again must show that bank, not bank A over B's state. */
    struct CompareBanks
    {
        bool remembered = false;
        int currentBank = 0;
        juce::String presetPaths[2];
    };

    CompareBanks& getCompareBanks() noexcept { return compareBanks; }
    virtual bool isPluginHost() const { return false; }

    /** Called before a preset file is written. */
    virtual void prepareStateForSave() {}

    /** Called once by the product's constructor after it has added all its parameters. */
    virtual void initialiseProcessor (bool withPowerParameter);

    virtual juce::PropertiesFile::Options getSettingsOptions() const;

    /** Applies learned MIDI: control changes drive parameters, program changes load presets. */
    virtual void handleMidiMessage (const juce::MidiMessage& message);

    //==============================================================================
    static std::unique_ptr<juce::RangedAudioParameter> createPowerParameter (bool defaultValue);

    /** Adds a host parameter and listens to it. Every host parameter is added this way,
        before initialiseProcessor. */
    void addPluginParameter (std::unique_ptr<juce::RangedAudioParameter> parameter);

    /** The current value of an added parameter in its own range (index for a choice).
        Takes a StringRef so that a literal id allocates nothing: parameter handlers call
        these on the audio thread. */
    float getParameterValue (juce::StringRef parameterID) const;
    bool isParameterOn (juce::StringRef parameterID) const;

    /** Sets the power ramp's length; products call it from prepareToPlay. */
    void setPowerRampSeconds (double seconds);
    double getPowerRampSeconds() const noexcept { return powerRampSeconds; }

    //==============================================================================
    // State tree

    /** The saved form of the state: the state tree with every parameter's latest value,
        stamped with this build's version. */
    std::unique_ptr<juce::XmlElement> createStateXml();
    void setStateVersion (const juce::String& version);

    /** Loads a preset document as a preset selection or a MIDI program change does.
        A document whose root is not this product's code changes nothing; returns whether
        it was applied. */
    bool loadPresetDocument (const juce::XmlElement& document);

    void addExtensionParameter (const juce::String& parameterID, const juce::var& defaultValue);

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    ExtensionValueTreeState& getExtensionState() noexcept { return extensionState; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    juce::ValueTree getStateTree() const { return parameters.state; }
    SettingsFile* getProductSettings() const noexcept { return productSettings.get(); }

    //==============================================================================
    // MIDI learn maps (kept in the product settings file)

    juce::XmlElement* getMidiCCXml();
    juce::XmlElement* getMidiPCXml();
    juce::XmlElement* getMidiCCEntry (const juce::String& parameterID);
    juce::XmlElement* getMidiPCEntry (int programNumber);

    int getCCNumber (const juce::String& parameterID);
    bool isCCEnabled (const juce::String& parameterID);
    bool isCCInverse (const juce::String& parameterID);
    bool isCCToggle (const juce::String& parameterID);
    juce::String getPCPresetPath (int programNumber);

    void setCCNumber (const juce::String& parameterID, int number);
    void setCCEnabled (const juce::String& parameterID, bool enabled);
    void setCCInverse (const juce::String& parameterID, bool inverse);
    void setCCToggle (const juce::String& parameterID, bool toggle);
    void setPCEnabled (int programNumber, bool enabled);
    void setPCPresetPath (int programNumber, const juce::String& path);

    /** Removes a program's preset; an entry left with nothing to say is removed too. */
    void clearPCPreset (int programNumber);

    /** Stores the map element the last get... call returned under its settings key. */
    void saveMidiCCXml();
    void saveMidiPCXml();

    /** The controller map's root: MIDI learn on or off, and the channel obeyed (1..16,
        -1 for every channel). */
    bool isMidiLearnEnabled();
    void setMidiLearnEnabled (bool enabled);
    int getMidiLearnChannel();
    void setMidiLearnChannel (int channel);

    /** Removes every controller and program-change assignment (MIDI learn's on/off and
        channel stay) and writes the settings file once. */
    void clearAllMidiAssignments();

    /** -2 idle, -1 waiting for a controller, 0..127 the captured controller number. */
    std::atomic<int> midiLearnSlot { -2 };

    /** Control and program changes of the blocks that found the MIDI-learn queue full
        and were dropped. */
    std::uint32_t getNumDroppedLearnMidi() const noexcept { return midiLearnQueue.getNumDropped(); }

    /** How often the message thread hands queued block MIDI to handleMidiMessage. */
    static constexpr int midiLearnDeliveryMilliseconds = 10;

    //==============================================================================
    /** A parameter changed, on the thread that changed it. Only finite values arrive
        here: a value that is not a number (a host's or a corrupt state's slip) changes
        nothing, so it never reaches a filter state or a gain. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void exParameterChanged (const juce::String& parameterID, const juce::var& newValue) override;
    void timerCallback() override;

protected:
    /** Sees the MIDI of every block before it is processed, on the audio thread. In the
        newer MIDI-learn revision it queues the block's control changes (and, outside
        VST3, program changes) for handleMidiMessage. */
    virtual void receiveBlockMidi (const juce::MidiBuffer& midi);

    /** Audio thread: queues the block's control changes, and its program changes except
        under VST3 (where the host's program list brings them), for handleMidiMessage on
        the message thread. Never locks, allocates or waits; what does not fit is dropped
        and counted. Deliveries start with startMidiLearnDelivery. */
    void queueMidiForLearning (const juce::MidiBuffer& midi) noexcept;

    /** Message thread: starts handing queued block MIDI to handleMidiMessage. The newer
        revision starts it in initialiseProcessor; a processor that queues block MIDI
        itself calls it once. */
    void startMidiLearnDelivery();

    /** How many of the input channels carry what the host sends; the channels beyond
        them get channel 0, as a mono input's extra channels do. All of them here. */
    virtual int getHostFedInputChannels() const { return getTotalNumInputChannels(); }

    /** Runs in place of processAudio while the power is off and its ramp has ended; by
        default the block passes through unchanged. */
    virtual void processWhilePowerOff (juce::AudioBuffer<float>& buffer) { juce::ignoreUnused (buffer); }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    ExtensionValueTreeState extensionState;

private:
    /** Passes parameter changes on to parameterChanged, finite values only. */
    struct FiniteParameterForwarder : juce::AudioProcessorValueTreeState::Listener
    {
        explicit FiniteParameterForwarder (PluginProcessor& processor) : owner (processor) {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;
        PluginProcessor& owner;
    };

    void rearmPowerRamp();
    void processHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void dropIncomingMidi (juce::MidiBuffer& midi) const;
    void processWithPowerRamp (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi);
    void copyFirstChannelToExtraOutputs (juce::AudioBuffer<float>& buffer, int firstChannel) const;
    bool isThisProductsState (const juce::XmlElement& xml) const;
    void keepCurrentValuesOfMissingParameters (juce::ValueTree& state) const;
    void writeMissingParameterValues();
    void storeMidiMap (const juce::String& key, const juce::XmlElement& map);
    void resetParametersToDefaults();

    /** Empties the MIDI-learn queue into handleMidiMessage on the message thread. A
        member, so that no delivery can outlive the processor. */
    struct MidiLearnDelivery : juce::Timer
    {
        explicit MidiLearnDelivery (PluginProcessor& processor) : owner (processor) {}
        void timerCallback() override;
        PluginProcessor& owner;
    };

    /** Gives every host parameter its default value in a state tree (only those without a
        value when onlyWhereMissing), adding the PARAM children it lacks. */
    void setParameterDefaults (juce::ValueTree& state, bool onlyWhereMissing) const;

    /** Gives every declared extension parameter its default value in a state tree, adding
        the EXPARAM children it lacks. */
    void setExtensionDefaults (juce::ValueTree& state) const;

    const ProductIdentity identity;

    std::unique_ptr<juce::XmlElement> midiCCXml;
    std::unique_ptr<juce::XmlElement> midiPCXml;
    std::unique_ptr<juce::XmlElement> compareState;
    CompareBanks compareBanks;
    std::unique_ptr<SettingsFile> productSettings;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> powerRamp;
    std::atomic<float> powerTarget { 0.0f }; // written by parameterChanged on any thread
    juce::dsp::AudioBlock<float> dryBlock;
    juce::HeapBlock<char> dryBlockData;
    juce::MidiBuffer emptyMidi;
    int currentProgram = 0;
    double powerRampSeconds = 0.05;
    int preparedBlockSize = 0;
    FiniteParameterForwarder parameterForwarder { *this };
    MidiLearnQueue midiLearnQueue;
    MidiLearnDelivery midiLearnDelivery { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace BA
