/*
 * Runs twelve hosted plug-ins in series and exchanges them while audio plays. A changed slot value
 * arrives through exParameterChanged and slotStateChanged; a creation started for it ends in
 * onPluginInstanceCreated, which checks, prepares and publishes the instance. processSlotChain
 * fades the signal down, takeRequests swaps instances at gain zero, and the replaced ones travel
 * through retire to deleteRetiredInstances. A generation number per slot discards creations that
 * have been overtaken. Before a save or an A/B compare, prepareStateForSave writes the live
 * plug-in states back into the slot values.
 */
#include "PluginHostProcessor.h"

#include <framework/XmlReading.h>

namespace BA
{
namespace
{
const juce::String slotParameterPrefix { "guessPlugin" };
const juce::String pluginTag { "PLUGIN" };
const juce::Identifier descAttribute { "desc" };
const juce::Identifier stateAttribute { "state" };

// Text that cannot be decoded gives an empty block, never the part decoded before the failure.
juce::MemoryBlock decodeStateText (const juce::String& stateText)
{
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (stateText))
        block.reset();

    return block;
}
} // namespace

PluginHostProcessor::PluginHostProcessor (const ProductIdentity& productIdentity)
    : PluginProcessor (productIdentity,
                       BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      aliveToken (std::make_shared<PluginHostProcessor*> (this))
{
    // Reserves the MIDI storage up front, because processSlotsOnSegment refills this buffer on the
    // audio thread and should not have to grow it there.
    slotMidi.ensureSize (8192);
}

PluginHostProcessor::~PluginHostProcessor()
{
    // Goes first: creations still running hold only a weak pointer to this token, so a result that
    // arrives from now on finds it expired and is dropped instead of reaching a half-destroyed
    // object.
    aliveToken.reset();
    stopTimer();

    for (auto& slot : slots)
    {
        deleteInstance (slot.request.exchange (nullptr));
        deleteInstance (slot.active.exchange (nullptr));
    }

    deleteRetiredInstances();
}

// A request has three meanings: null for none outstanding, this marker for "empty the slot", and
// any other address for a new instance. Without the marker, emptying a slot would look the same as
// having no request.
juce::AudioPluginInstance* PluginHostProcessor::emptySlotRequest() noexcept
{
    // Only compared, never dereferenced.
    static char marker;
    return reinterpret_cast<juce::AudioPluginInstance*> (&marker);
}

//==============================================================================
void PluginHostProcessor::initialiseProcessor (bool withPowerParameter)
{
    if (formatManager.getNumFormats() == 0)
        formatManager.addFormat (new juce::VST3PluginFormat());

    for (int i = 0; i < numSlots; ++i)
    {
        addExtensionParameter (getSlotParameterID (i), juce::String());

        auto& slot = slots[(size_t) i];
        slot.description = {};
        slot.loadedValue = {};
        slot.error = false;
        slot.requested = false;
        slot.latest = nullptr;
        // Both pointers are deleted directly, without the fade or the retire queue, so the audio
        // thread must not be processing the slots during this call.
        deleteInstance (slot.request.exchange (nullptr));
        deleteInstance (slot.active.exchange (nullptr));
    }

    deleteRetiredInstances();
    PluginProcessor::initialiseProcessor (withPowerParameter);
}

juce::String PluginHostProcessor::getSlotParameterID (int slot)
{
    return slotParameterPrefix + juce::String (slot);
}

void PluginHostProcessor::exParameterChanged (const juce::String& parameterID, const juce::var& newValue)
{
    // While prepareStateForSave writes the slots' own content back, storing is set; without this
    // guard each save would report the slots as changed and could load their plug-ins again.
    if (storing || ! parameterID.startsWith (slotParameterPrefix))
        return;

    const auto rest = parameterID.substring (slotParameterPrefix.length());

    // Only the ids this class declared: a bare decimal index without leading zeros.
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789") || (rest.length() > 1 && rest[0] == '0'))
        return;

    // "guessPlugin7" arrives here as 7, while "guessPlugin07" has already been turned away.
    // "guessPlugin12" parses, but fails the range check because the last slot is 11.
    const auto slot = rest.getIntValue();

    if (slotIndexIsValid (slot))
        slotStateChanged (slot, newValue.toString());
}

void PluginHostProcessor::slotStateChanged (int, const juce::String&)
{
}

//==============================================================================
juce::String PluginHostProcessor::createPluginSlotText (const juce::String& descText, const juce::String& stateText)
{
    juce::XmlElement plugin (pluginTag);
    // The description is itself XML text. Stored as an attribute it is escaped by toString, and
    // parsePluginSlotText gets it back unescaped, ready to be parsed a second time.
    plugin.setAttribute (descAttribute, descText);
    plugin.setAttribute (stateAttribute, stateText);
    return plugin.toString();
}

bool PluginHostProcessor::parsePluginSlotText (const juce::String& value, juce::String& descText, juce::String& stateText)
{
    // Cleared first, so that after a failed parse the callers that ignore the result, such as
    // swapSlots and copySlotTo, work with empty texts.
    descText = {};
    stateText = {};

    const auto xml = parseCompleteXml (value);

    // Exact: XmlElement::hasTagName ignores case.
    if (xml == nullptr || xml->getTagName() != pluginTag)
        return false;

    descText = xml->getStringAttribute (descAttribute);
    stateText = xml->getStringAttribute (stateAttribute);
    return true;
}

juce::String PluginHostProcessor::createDescriptionText (const juce::PluginDescription& description)
{
    if (auto xml = description.createXml())
        return xml->toString();

    return {};
}

//==============================================================================
juce::AudioPluginInstance* PluginHostProcessor::getSlotInstance (int slot) const
{
    // Reads latest instead of active, which the audio thread may change at any moment. The pointer
    // is good only until the slot gets another request, since the instance may be deleted after
    // that.
    return slotIndexIsValid (slot) ? slots[(size_t) slot].latest : nullptr;
}

juce::String PluginHostProcessor::getSlotStateText (int slot)
{
    if (auto* instance = getSlotInstance (slot))
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state.toBase64Encoding();
    }

    return {};
}

juce::String PluginHostProcessor::getSlotValue (int slot) const
{
    if (! slotIndexIsValid (slot))
        return {};

    if (auto* parameter = extensionState.getParameter (getSlotParameterID (slot)))
        return parameter->value.toString();

    return {};
}

juce::PluginDescription PluginHostProcessor::getSlotDescription (int slot) const
{
    return slotIndexIsValid (slot) ? slots[(size_t) slot].description : juce::PluginDescription();
}

juce::String PluginHostProcessor::getSlotDescriptionText (int slot) const
{
    return createDescriptionText (getSlotDescription (slot));
}

void PluginHostProcessor::writeSlotValue (int slot, const juce::String& descText, const juce::String& stateText)
{
    if (slotIndexIsValid (slot))
        extensionState.setValue (getSlotParameterID (slot), createPluginSlotText (descText, stateText));
}

// The empty state text makes onPluginInstanceCreated skip restoring, so the plug-in starts with
// its own initial settings.
void PluginHostProcessor::setSlotPlugin (int slot, const juce::String& descText)
{
    writeSlotValue (slot, descText, {});
}

void PluginHostProcessor::swapSlots (int slotA, int slotB)
{
    if (! slotIndexIsValid (slotA) || ! slotIndexIsValid (slotB) || slotA == slotB)
        return;

    // A slot without an instance of its own (missing, refused, still being created)
    // moves with the value it was loaded with, so nothing of it is lost.
    const auto contentOf = [this] (int slot) -> std::pair<juce::String, juce::String>
    {
        const auto& s = slots[(size_t) slot];

        if (s.error || s.requested)
        {
            juce::String desc, state;
            parsePluginSlotText (s.loadedValue, desc, state);
            return { desc, state };
        }

        return { getSlotDescriptionText (slot), getSlotStateText (slot) };
    };

    // Both contents are read before either is written: writing slot A can replace its description
    // and instance, and slot B would then receive the wrong content.
    const auto a = contentOf (slotA);
    const auto b = contentOf (slotB);
    writeSlotValue (slotA, b.first, b.second);
    writeSlotValue (slotB, a.first, a.second);
}

void PluginHostProcessor::copySlotTo (int sourceSlot, int targetSlot)
{
    if (! slotIndexIsValid (sourceSlot) || ! slotIndexIsValid (targetSlot) || sourceSlot == targetSlot)
        return;

    const auto& source = slots[(size_t) sourceSlot];

    if (source.error || source.requested)
    {
        juce::String desc, state;
        parsePluginSlotText (source.loadedValue, desc, state);
        writeSlotValue (targetSlot, desc, state);
        return;
    }

    writeSlotValue (targetSlot, getSlotDescriptionText (sourceSlot), getSlotStateText (sourceSlot));
}

// Only the index is remembered, so pasting takes what the source slot holds now, not what it held
// when it was marked for copying. A negative index means nothing was marked.
void PluginHostProcessor::pasteSlot (int targetSlot)
{
    if (copiedSlot >= 0)
        copySlotTo (copiedSlot, targetSlot);
}

bool PluginHostProcessor::slotHasError (int slot) const
{
    return slotIndexIsValid (slot) && slots[(size_t) slot].error;
}

juce::String PluginHostProcessor::getSlotError (int slot) const
{
    return slotHasError (slot) ? slots[(size_t) slot].errorText : juce::String();
}

bool PluginHostProcessor::isSlotInstanceRequested (int slot) const
{
    return slotIndexIsValid (slot) && slots[(size_t) slot].requested;
}

bool PluginHostProcessor::isSlotExchangePending (int slot) const
{
    return slotIndexIsValid (slot) && slots[(size_t) slot].request.load() != nullptr;
}

void PluginHostProcessor::setSlotInstanceState (int slot, const juce::String& stateText)
{
    if (auto* instance = getSlotInstance (slot))
    {
        const auto state = decodeStateText (stateText);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }
}

// Plug-ins are matched by name alone. The loop runs on after a match, so with duplicate names the
// last one in the list supplies the ids; without a match the description keeps its own.
void PluginHostProcessor::refreshDescriptionIds (juce::PluginDescription& description) const
{
    for (const auto& known : knownPluginList.getTypes())
    {
        if (known.name == description.name)
        {
            description.deprecatedUid = known.deprecatedUid;
            description.uniqueId = known.uniqueId;
        }
    }
}

// Null when no editor is open or when the open one does not implement SlotEditor, so callers must
// check.
PluginHostProcessor::SlotEditor* PluginHostProcessor::getSlotEditor() const
{
    return dynamic_cast<SlotEditor*> (getActiveEditor());
}

//==============================================================================
void PluginHostProcessor::rememberSlotValue (int slot, const juce::String& value, const juce::PluginDescription& description)
{
    auto& s = slots[(size_t) slot];
    s.loadedValue = value;
    s.description = description;
}

// Raising the generation is what makes a running creation obsolete: its result carries the old
// number and fails the comparison in onPluginInstanceCreated. An instance already playing is left
// alone until a new request is published.
juce::uint32 PluginHostProcessor::startNewSlotRequest (int slot)
{
    auto& s = slots[(size_t) slot];
    s.error = false;
    s.errorText = {};
    s.requested = false;
    return ++s.generation;
}

void PluginHostProcessor::clearSlot (int slot)
{
    if (! slotIndexIsValid (slot))
        return;

    startNewSlotRequest (slot);
    rememberSlotValue (slot, {}, {});

    // A null latest means the slot is already silent or has an empty request waiting, so another
    // one would only cause a needless fade.
    if (slots[(size_t) slot].latest != nullptr)
        publishSlotRequest (slot, emptySlotRequest());
}

void PluginHostProcessor::setSlotError (int slot, const juce::String& error, bool tellEditor)
{
    if (! slotIndexIsValid (slot))
        return;

    auto& s = slots[(size_t) slot];
    // loadedValue stays untouched here, which lets prepareStateForSave write the original value
    // back for a slot whose plug-in could not be loaded.
    ++s.generation; // a creation still running for the slot is no longer wanted
    s.requested = false;
    s.error = true;
    s.errorText = error;

    if (s.latest != nullptr)
        publishSlotRequest (slot, emptySlotRequest());

    if (tellEditor)
        if (auto* editor = getSlotEditor())
            editor->showSlotError (slot, error);
}

// Passes on the slot's current generation without raising it, so startNewSlotRequest has to come
// first. The value should also be remembered beforehand, because a save during creation writes
// loadedValue.
void PluginHostProcessor::createSlotInstanceAsync (int slot, const juce::PluginDescription& description, const juce::String& stateText)
{
    if (! slotIndexIsValid (slot))
        return;

    auto& s = slots[(size_t) slot];
    s.requested = true;
    startInstanceCreation (slot, description, stateText, s.generation);
}

void PluginHostProcessor::startInstanceCreation (int slot, const juce::PluginDescription& description,
                                                 const juce::String& stateText, juce::uint32 generation)
{
    // The callback may run after this processor is gone. It therefore captures the weak token
    // instead of this, and reaches the processor only if the token can still be locked.
    std::weak_ptr<PluginHostProcessor*> alive = aliveToken;
    formatManager.createPluginInstanceAsync (description, getSampleRate(), getBlockSize(),
        [alive, slot, stateText, generation] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            if (auto processor = alive.lock())
                (*processor)->onPluginInstanceCreated (std::move (instance), error, slot, stateText, generation);
        });
}

// Each early return destroys the instance through its unique_ptr, as it has not been published
// yet. For example, a creation started at generation 4 is dropped if the slot has moved on to 5,
// and it must leave requested alone, since that flag then belongs to the newer request.
void PluginHostProcessor::onPluginInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                   const juce::String& error, int slot,
                                                   const juce::String& stateText, juce::uint32 generation)
{
    if (! slotIndexIsValid (slot))
        return;

    auto& s = slots[(size_t) slot];

    // The slot's value changed again while this instance was being created.
    if (generation != s.generation)
        return;

    s.requested = false;

    if (instance == nullptr)
    {
        setSlotError (slot, error.isNotEmpty() ? error : juce::String ("Could not create the plug-in"), true);
        return;
    }

    // The manufacturer is asked of the created instance, not taken from the stored description,
    // which is only text from the slot value.
    if (instance->getPluginDescription().manufacturerName != manufacturerName)
    {
        setSlotError (slot, "Wrong Manufacturer", true);
        return;
    }

    const auto layout = getHostedBusesLayout();

    // The bus counts are compared first, so the layout is only put to an instance that has the
    // same number of buses in each direction.
    if (instance->getBusCount (true) != layout.inputBuses.size()
        || instance->getBusCount (false) != layout.outputBuses.size()
        || ! instance->checkBusesLayoutSupported (layout))
    {
        setSlotError (slot, "Bus layout unsupported", true);
        return;
    }

    // Preparing and restoring happen before publishing, while no other thread can see the
    // instance. Once published, it may be processing audio in the very next block.
    prepareInstance (*instance, getSampleRate(), getBlockSize());

    // Taking the saved state is not a change of the rig: listen only afterwards.
    if (stateText.isNotEmpty())
    {
        const juce::ScopedValueSetter<bool> restoring (restoringSlotState, true);
        const auto state = decodeStateText (stateText);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }

    instance->addListener (this);
    // Ownership passes from the unique_ptr to the slot's request; from here deleteInstance is
    // responsible for it.
    publishSlotRequest (slot, instance.release());
}

// The layout and rate are set before prepareToPlay, so that the plug-in sizes its buffers for the
// channels and block length it will really get.
void PluginHostProcessor::prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int samplesPerBlock)
{
    instance.setPlayHead (getPlayHead());
    instance.setBusesLayout (getHostedBusesLayout());
    instance.setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    instance.prepareToPlay (sampleRate, samplesPerBlock);
}

//==============================================================================
void PluginHostProcessor::publishSlotRequest (int slot, juce::AudioPluginInstance* instanceOrEmpty)
{
    // Emptying the queue first is what keeps it from filling up (see retiredFifo).
    deleteRetiredInstances();

    auto& s = slots[(size_t) slot];
    // The exchange settles who owns the previous request. If the audio thread took it first, null
    // comes back and nothing is deleted; otherwise the instance was never played and can go at
    // once.
    deleteInstance (s.request.exchange (instanceOrEmpty, std::memory_order_acq_rel));
    s.latest = instanceOrEmpty == emptySlotRequest() ? nullptr : instanceOrEmpty;
}

// Takes null and the empty marker as well, so callers can pass on whatever an exchange returned.
void PluginHostProcessor::deleteInstance (juce::AudioPluginInstance* instance)
{
    if (instance == nullptr || instance == emptySlotRequest())
        return;

    instance->removeListener (this);
    delete instance;
}

void PluginHostProcessor::deleteRetiredInstances()
{
    for (;;)
    {
        juce::AudioPluginInstance* instance = nullptr;

        {
            // The inner block matters: the queue entry is released when scope is destroyed, so the
            // audio thread can reuse it before the possibly slow deletion below begins.
            const auto scope = retiredFifo.read (1);

            if (scope.blockSize1 + scope.blockSize2 == 0)
                return;

            auto& entry = retiredInstances[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
            instance = entry;
            entry = nullptr;
        }

        deleteInstance (instance);
    }
}

// Audio thread side of the queue, and its only writer. Storing a pointer neither allocates nor
// frees, which leaves the cost of deletion to the message thread.
void PluginHostProcessor::retire (juce::AudioPluginInstance* instance) noexcept
{
    if (instance == nullptr)
        return;

    const auto scope = retiredFifo.write (1);
    jassert (scope.blockSize1 + scope.blockSize2 == 1); // takeRequests checks for room first
    retiredInstances[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = instance;
}

// Room is checked before a request is taken. In the other order, a full queue would leave the
// replaced instance with no place to go.
void PluginHostProcessor::takeRequests() noexcept
{
    for (auto& s : slots)
    {
        if (s.request.load (std::memory_order_acquire) == nullptr)
            continue;

        // No room for the instance it would retire: the slot waits for the next dip.
        if (retiredFifo.getFreeSpace() == 0)
            return;

        // Exchanges again instead of using the loaded value, because the message thread may have
        // replaced or withdrawn the request in between. This way the newest one is taken.
        auto* request = s.request.exchange (nullptr, std::memory_order_acq_rel);

        if (request == nullptr)
            continue;

        auto* incoming = request == emptySlotRequest() ? nullptr : request;
        retire (s.active.exchange (incoming, std::memory_order_acq_rel));
    }
}

void PluginHostProcessor::takeRequestsNow()
{
    // The audio is stopped (prepare, reset): outstanding exchanges happen at once, so
    // that what plays always agrees with the slot values.
    takeRequests();
    // The first pass stops if the queue is full; emptying it here lets the second pass take the
    // requests that were left.
    deleteRetiredInstances();
    takeRequests();
}

//==============================================================================
int PluginHostProcessor::processSlotChain (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi)
{
    const auto numSamples = work.getNumSamples();
    const auto numChannels = work.getNumChannels();
    // Starts from the last stored sum, so a block without frames returns the known latency instead
    // of 0.
    auto latencySum = chainLatency.load (std::memory_order_relaxed);

    if (fade != Fade::falling)
    {
        for (const auto& s : slots)
        {
            if (s.request.load (std::memory_order_acquire) != nullptr)
            {
                // A request while the fade climbs back turns it round where it is.
                fade = Fade::falling;
                break;
            }
        }
    }

    // The block is cut into segments at the fade's turning points. With a fadeLength of 480 and a
    // 512-frame block starting at rest, the first 480 frames fall with the old instances, the
    // exchange follows, and the last 32 frames rise with the new ones.
    int start = 0;

    while (start < numSamples)
    {
        // Handled before any frame is processed. A block that ends exactly at zero leaves the
        // exchange to the start of the next one.
        if (fade == Fade::falling && fadePosition == 0)
        {
            // The zero point: the old instances played their last frame at gain 0.
            takeRequests();

            if (fadeLength <= 0)
            {
                fade = Fade::rest;
                fadePosition = 0;
            }
            else
            {
                fade = Fade::rising;
            }
            // No frames are consumed by the exchange; the loop comes round again at the same
            // start, now rising or at rest.
            continue;
        }

        int length = numSamples - start;

        if (fade == Fade::falling)
            length = juce::jmin (length, fadePosition);
        else if (fade == Fade::rising)
            length = juce::jmin (length, fadeLength - fadePosition);

        processSlotsOnSegment (work, start, length, midi, latencySum);

        if (fade != Fade::rest)
        {
            // fadeLength is above 0 here, because a length of 0 goes from falling to rest above
            // without reaching this division.
            const auto step = 1.0f / (float) fadeLength;

            for (int i = 0; i < length; ++i)
            {
                fadePosition += fade == Fade::falling ? -1 : 1;
                // With a fadeLength of 4, falling from rest counts 3, 2, 1, 0 and gives gains
                // 0.75, 0.5, 0.25, 0. Rising counts 1, 2, 3, 4 but uses one less, giving 0, 0.25,
                // 0.5, 0.75, and the next frame is at full gain. A turn after two rising frames
                // continues with 0.25 and 0, without a jump.
                const auto position = fade == Fade::falling ? fadePosition : fadePosition - 1;
                const auto g = (float) position * step;

                for (int channel = 0; channel < numChannels; ++channel)
                    work.getWritePointer (channel)[start + i] *= g;
            }

            if (fade == Fade::rising && fadePosition >= fadeLength)
            {
                fade = Fade::rest;
                fadePosition = fadeLength;
            }
        }

        start += length;
    }

    chainLatency.store (latencySum, std::memory_order_relaxed);
    return latencySum;
}

void PluginHostProcessor::processSlotsOnSegment (juce::AudioBuffer<float>& work, int start, int length,
                                                 const juce::MidiBuffer& midi, int& latencySum) noexcept
{
    // Refers to the work buffer's memory: no allocation for up to 32 channels.
    juce::AudioBuffer<float> segment (work.getArrayOfWritePointers(), work.getNumChannels(), start, length);
    // Summed afresh for each segment, so the value left at the end of the block belongs to the
    // instances that played its last frames.
    auto sum = 0;

    for (auto& s : slots)
    {
        auto* instance = s.active.load (std::memory_order_acquire);

        if (instance == nullptr)
            continue;

        // JUCE's VST3 hosting replaces the buffer with the plug-in's MIDI output, so
        // every slot gets its own copy of the block's MIDI.
        slotMidi.clear();
        // Events are shifted to the segment's own time: with a start of 256, an event at frame 300
        // is handed over at 44.
        slotMidi.addEvents (midi, start, length, -start);

        const auto latency = instance->getLatencySamples();
        instance->setPlayHead (getPlayHead());
        // The instance works in place, so the next slot receives this slot's output and an empty
        // slot passes the signal on unchanged.
        instance->processBlock (segment, slotMidi);
        sum += latency;
    }

    latencySum = sum;
}

//==============================================================================
void PluginHostProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto samplesPerBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    if (workBuffer.getNumSamples() != samplesPerBlock || workBuffer.getNumChannels() != 2)
        workBuffer.setSize (2, samplesPerBlock);

    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    // Comes before the loop, so that instances published but not yet taken, which were prepared
    // with the earlier rate and block size, are active by now and get prepared again with the
    // others.
    takeRequestsNow();

    for (auto& s : slots)
    {
        auto* instance = s.active.load();

        if (instance == nullptr)
            continue;

        // Released before its buses change, since a running plug-in may not accept a different bus
        // arrangement.
        instance->releaseResources();

        for (const auto isInput : { true, false })
        {
            // The loops also end when the instance refuses to add or remove a bus, so a plug-in
            // with fixed buses cannot hang them.
            while (instance->getBusCount (isInput) < getBusCount (isInput) && instance->addBus (isInput)) {}
            while (instance->getBusCount (isInput) > getBusCount (isInput) && instance->removeBus (isInput)) {}
        }

        prepareInstance (*instance, sampleRate, samplesPerBlock);
    }

    PluginProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void PluginHostProcessor::releaseResources()
{
    for (auto& s : slots)
        if (auto* instance = s.active.load())
            instance->releaseResources();
}

void PluginHostProcessor::reset()
{
    takeRequestsNow();

    for (auto& s : slots)
        if (auto* instance = s.active.load())
            instance->reset();

    // The fade length is computed only here, so a new sample rate reaches the fade with the next
    // reset. At 48000 Hz, a ramp of 0.01 seconds would give 480 frames.
    fadeLength = getSampleRate() > 0.0 ? (int) std::floor (getSampleRate() * getPowerRampSeconds()) : 0;
    fade = Fade::rest;
    // At rest the position stands at the full length, which is where the next falling leg starts
    // counting down.
    fadePosition = fadeLength;

    PluginProcessor::reset();
}

void PluginHostProcessor::timerCallback()
{
    // Without this, an instance retired by the latest exchange would stay in memory until the next
    // slot request.
    deleteRetiredInstances();
    PluginProcessor::timerCallback();
}

//==============================================================================
PluginHostProcessor::BusesLayout PluginHostProcessor::getHostedBusesLayout() const
{
    BusesLayout layout;

    // Inputs are copied from the output buses, so each instance takes in and gives out the same
    // channels and the chain can run through one buffer.
    for (int i = 0; i < getBusCount (false); ++i)
    {
        const auto set = getChannelLayoutOfBus (false, i);
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
    }

    return layout;
}

// Empty slots have no say, so without active instances every layout is accepted.
bool PluginHostProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (const auto& s : slots)
    {
        if (auto* instance = s.active.load())
        {
            if (instance->getBusCount (true) != layouts.inputBuses.size()
                || instance->getBusCount (false) != layouts.outputBuses.size()
                || ! instance->checkBusesLayoutSupported (layouts))
                return false;
        }
    }

    return true;
}

// The answer comes from really applying the layout: the active instances take it one after another
// in slot order until one refuses.
bool PluginHostProcessor::canApplyBusesLayout (const BusesLayout& layouts) const
{
    for (const auto& s : slots)
        if (auto* instance = s.active.load())
            if (! instance->setBusesLayout (layouts))
                return false;

    return true;
}

bool PluginHostProcessor::canApplyBusCountChange (bool isInput, bool isAdding, BusProperties& outProperties)
{
    auto anyInstance = false;

    for (auto& s : slots)
    {
        auto* instance = s.active.load();

        if (instance == nullptr)
            continue;

        anyInstance = true;

        if (! isAdding)
            return instance->removeBus (isInput);

        if (! instance->addBus (isInput))
            return false;

        // Filled in again for each active slot, so when a bus is added, outProperties ends up
        // describing the new bus of the last one.
        if (auto* bus = instance->getBus (isInput, instance->getBusCount (isInput) - 1))
        {
            outProperties.busName = bus->getName();
            outProperties.defaultLayout = bus->getDefaultLayout();
            outProperties.isActivatedByDefault = bus->isEnabledByDefault();
        }
    }

    return anyInstance;
}

//==============================================================================
void PluginHostProcessor::prepareStateForSave()
{
    // Set for the whole loop and restored on leaving, so the writes below do not come back through
    // exParameterChanged as slot changes.
    const juce::ScopedValueSetter<bool> storingNow (storing, true);

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = slots[(size_t) i];

        // A slot without an instance of its own keeps what it was loaded with.
        if (s.error || s.requested)
            extensionState.setValue (getSlotParameterID (i), s.loadedValue);
        else
            writeSlotValue (i, getSlotDescriptionText (i), getSlotStateText (i));
    }
}

void PluginHostProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Has to come first: settings changed inside a hosted plug-in reach the slot values only
    // through this call, and the base class would otherwise save the older ones.
    prepareStateForSave();
    PluginProcessor::getStateInformation (destData);
}

void PluginHostProcessor::replaceState (const juce::ValueTree& newState)
{
    // The remembered index would point at whatever the new state puts in that slot, so a later
    // paste must find nothing marked.
    copiedSlot = -1;
    PluginProcessor::replaceState (newState);
}

void PluginHostProcessor::resetToDefaults()
{
    copiedSlot = -1;
    PluginProcessor::resetToDefaults();
}

void PluginHostProcessor::storeCompareState()
{
    prepareStateForSave();
    PluginProcessor::storeCompareState();
}

void PluginHostProcessor::swapCompareState()
{
    // The outgoing side is brought up to date before the swap, so plug-in changes made since the
    // last save are still there when the user switches back.
    prepareStateForSave();
    PluginProcessor::swapCompareState();
}
} // namespace BA
