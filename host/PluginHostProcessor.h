#pragma once

#include <framework/PluginProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace BA
{
/**
    The processor base of the rig host: twelve slots in series, each holding at most one
    instance of a VST3 plug-in of the maker.

    What a slot holds lives in the state tree, as the extension parameter "guessPlugin" +
    slot index; writing that value is the only way to load, replace, move, copy or empty a
    slot, and it is what the saved state, rig files and A/B compare keep.

    Threads. Instances are created, prepared and given their state on the message thread,
    then published to the audio thread through one atomic request per slot. The audio
    thread takes the requests of every slot at the one sample where the slot fade reaches
    zero, and hands the instances it retires back through a single-producer queue; the
    message thread deletes them. So the audio thread never allocates, deletes, locks or
    waits for a slot change, and an instance that may still be taken by the audio thread
    is never deleted.
*/
class PluginHostProcessor : public PluginProcessor,
                            public juce::AudioProcessorListener
{
public:
    static constexpr int numSlots = 12;

    /** What the host's editor does for the processor. The editor implements it; the
        processor finds it through getActiveEditor. */
    class SlotEditor
    {
    public:
        virtual ~SlotEditor() = default;
        virtual void closePluginWindow (int slot) = 0;
        virtual void showSlotError (int slot, const juce::String& error) = 0;
    };

    PluginHostProcessor (const ProductIdentity& identity);
    ~PluginHostProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canApplyBusesLayout (const BusesLayout& layouts) const override;
    bool canApplyBusCountChange (bool isInput, bool isAdding, BusProperties& outProperties) override;

    void replaceState (const juce::ValueTree& newState) override;
    void resetToDefaults() override;
    void swapCompareState() override;
    void storeCompareState() override;
    bool isPluginHost() const override { return true; }
    void prepareStateForSave() override;
    void initialiseProcessor (bool withPowerParameter) override;

    void exParameterChanged (const juce::String& parameterID, const juce::var& newValue) override;
    void timerCallback() override;

    // Hosted instances report here; the rig marks its document changed.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    //==============================================================================
    /** One input and one output bus per output bus of this processor, with its channels. */
    BusesLayout getHostedBusesLayout() const;

    /** A slot value changed (message thread). The rig processor turns it into a request. */
    virtual void slotStateChanged (int slot, const juce::String& value);

    /** Hands base64 state text to the slot's instance, when it has one. */
    void setSlotInstanceState (int slot, const juce::String& stateText);

    //==============================================================================
    // The slot value

    static juce::String getSlotParameterID (int slot);
    static juce::String createPluginSlotText (const juce::String& descText, const juce::String& stateText);
    static bool parsePluginSlotText (const juce::String& value, juce::String& descText, juce::String& stateText);

    /** The description as slot values keep it: createXml written with the default format. */
    static juce::String createDescriptionText (const juce::PluginDescription& description);

    //==============================================================================
    // Slot operations (message thread)

    /** The instance the slot plays, or will play once its outstanding exchange is done. */
    juce::AudioPluginInstance* getSlotInstance (int slot) const;
    juce::String getSlotStateText (int slot);
    juce::String getSlotValue (int slot) const;
    juce::PluginDescription getSlotDescription (int slot) const;

    void setSlotPlugin (int slot, const juce::String& descText);
    void swapSlots (int slotA, int slotB);
    void copySlotTo (int sourceSlot, int targetSlot);
    void setCopiedSlot (int slot) noexcept { copiedSlot = slot; }
    int getCopiedSlot() const noexcept { return copiedSlot; }
    void pasteSlot (int targetSlot);

    /** Empties the slot: its instance fades out and is retired at the zero point. */
    void clearSlot (int slot);

    bool slotHasError (int slot) const;
    juce::String getSlotError (int slot) const;

    /** True while an instance for the slot is being created. */
    bool isSlotInstanceRequested (int slot) const;

    /** True while an instance handed to the audio thread has not been taken yet. */
    bool isSlotExchangePending (int slot) const;

    void refreshDescriptionIds (juce::PluginDescription& description) const;

    juce::KnownPluginList& getKnownPluginList() noexcept { return knownPluginList; }
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    /** Deletes the instances the audio thread has retired (message thread). */
    void deleteRetiredInstances();

    /** The summed latency of the slots, as the audio thread last measured it. */
    int getSlotChainLatency() const noexcept { return chainLatency.load (std::memory_order_relaxed); }

protected:
    void createSlotInstanceAsync (int slot, const juce::PluginDescription& description, const juce::String& stateText);

    /** Creates the instance through the format manager; its result must reach
        onPluginInstanceCreated on the message thread, with the generation given here. */
    virtual void startInstanceCreation (int slot, const juce::PluginDescription& description,
                                        const juce::String& stateText, juce::uint32 generation);
    void onPluginInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                                  int slot, const juce::String& stateText, juce::uint32 generation);

    /** The slot's content did not become a running instance: the slot goes silent in the
        chain (passes the signal through) and keeps its value for saving. */
    void setSlotError (int slot, const juce::String& error, bool tellEditor);

    /** A new request for the slot replaces any request the audio thread has not taken;
        a running creation for the slot is forgotten. */
    juce::uint32 startNewSlotRequest (int slot);

    /** Keeps the value the slot was loaded with, so that a save writes it back unchanged
        while the slot has no instance of its own. */
    void rememberSlotValue (int slot, const juce::String& value, const juce::PluginDescription& description);

    /** Audio thread: the fade, the exchanges at its zero point and every slot's
        processBlock on the work buffer, each slot with its own copy of the block's MIDI.
        Returns the summed latency of the instances that processed the end of the block. */
    int processSlotChain (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi);

    /** Called by instance creation, on the message thread, before the instance is handed
        to the audio thread; true while a hosted instance takes its saved state. */
    bool isRestoringSlotState() const noexcept { return restoringSlotState; }

    SlotEditor* getSlotEditor() const;

    juce::AudioBuffer<float> workBuffer;

private:
    struct Slot
    {
        // Crossing threads. A request is a new instance or emptySlotRequest(); the audio
        // thread takes it with an exchange, so whatever the message thread gets back
        // from its own exchange was never taken and is its to delete.
        std::atomic<juce::AudioPluginInstance*> active { nullptr };
        std::atomic<juce::AudioPluginInstance*> request { nullptr };

        // Message thread only.
        juce::AudioPluginInstance* latest = nullptr; // what the slot plays once its request is taken
        juce::PluginDescription description;
        juce::String loadedValue;
        juce::String errorText;
        juce::uint32 generation = 0;
        bool error = false;
        bool requested = false;
    };

    static juce::AudioPluginInstance* emptySlotRequest() noexcept;

    void publishSlotRequest (int slot, juce::AudioPluginInstance* instanceOrEmpty);
    void takeRequestsNow();
    void takeRequests() noexcept;
    void retire (juce::AudioPluginInstance* instance) noexcept;
    void deleteInstance (juce::AudioPluginInstance* instance);
    void writeSlotValue (int slot, const juce::String& descText, const juce::String& stateText);
    juce::String getSlotDescriptionText (int slot) const;
    void prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
    void processSlotsOnSegment (juce::AudioBuffer<float>& work, int start, int length, const juce::MidiBuffer& midi,
                                int& latencySum) noexcept;
    bool slotIndexIsValid (int slot) const noexcept { return juce::isPositiveAndBelow (slot, numSlots); }

    bool storing = false;
    int copiedSlot = -1;
    std::array<Slot, numSlots> slots;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;

    // Retired instances, audio thread -> message thread. Every request the message
    // thread publishes is preceded by emptying this queue, so it never holds more than
    // one request per slot and one more; a full queue only postpones an exchange.
    static constexpr int retiredCapacity = 64;
    juce::AbstractFifo retiredFifo { retiredCapacity };
    std::array<juce::AudioPluginInstance*, retiredCapacity> retiredInstances {};

    // The slot fade, audio thread only (and prepare/reset while the audio is stopped).
    // Gains are fadePosition / fadeLength: the falling leg ends on a frame of gain 0,
    // the last the old instances play; the rising leg starts on a frame of gain 0, the
    // first the new instances play.
    enum class Fade { rest, falling, rising };
    Fade fade = Fade::rest;
    int fadeLength = 0;
    int fadePosition = 0;

    juce::MidiBuffer slotMidi;
    std::atomic<int> chainLatency { 0 };
    bool restoringSlotState = false;
    std::shared_ptr<PluginHostProcessor*> aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHostProcessor)
};
} // namespace BA
