// MIDI learn fed by the audio blocks (the newer revision): what the block hands over, in
// what order, what happens when it floods, and that nothing queued ever reaches a
// processor that is gone.
#include "ProcessorProbe.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using BA::Test::ProcessorProbe;

namespace
{
using namespace std::chrono_literals;

/** The probe in the newer revision, made as a given plug-in format makes it. */
std::unique_ptr<ProcessorProbe> makeNewerProbe (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined,
                                                const BA::ProductIdentity& identity = BA::Products::FrameworkTestMidi)
{
    ProcessorProbe::Options options;
    options.identity = &identity;
    // The AudioProcessor constructor reads this type, so it has to be set before the probe is
    // made. It is put back afterwards so that processors made later do not pass for the same
    // format.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto probe = std::make_unique<ProcessorProbe> (options);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    probe->prepareToPlay (48000.0, 1024);
    return probe;
}

juce::File settingsFileOf (const BA::ProductIdentity& identity)
{
    return BA::Platform::getSettingsFolder().getChildFile (juce::String (identity.settingsName) + ".settings");
}

/** One block of silence carrying the given MIDI. */
void processWithMidi (juce::AudioProcessor& processor, juce::MidiBuffer midi, int numSamples = 256)
{
    // The MIDI buffer is taken by value: processBlock() may change it, while callers such as the
    // loop over formats send the same events again.
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    processor.processBlock (buffer, midi);
}

// Delivery to learn happens on the message thread, which is the thread the tests run on, so
// waiting means running its loop. It gives up after two seconds.
bool waitFor (std::function<bool()> condition)
{
    return BA::test::runMessageLoopUntil (condition, 2000ms);
}

std::vector<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

// Deletes both revisions' settings before and after a test. Declare it ahead of the probe: locals
// are destroyed in reverse order, so the probe is gone by the time the files are deleted for the
// last time.
struct SettingsCleaner
{
    SettingsCleaner() { clean(); }
    ~SettingsCleaner() { clean(); }

    static void clean()
    {
        settingsFileOf (BA::Products::FrameworkTest).deleteFile();
        settingsFileOf (BA::Products::FrameworkTestMidi).deleteFile();
    }
};
} // namespace

//==============================================================================
TEST (MidiLearnBlockPath, ControlChangesAlwaysAndProgramChangesOutsideVst3ReachLearnInBlockOrder)
{
    SettingsCleaner cleaner;

    juce::MidiBuffer midi;
    // The note, pitch wheel, system exclusive and channel pressure events surround the wanted ones
    // to show that they are passed over without disturbing the order.
    const juce::uint8 sysex[20] = { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0xF7 };
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 74, 100), 5);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 9);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 10);
    midi.addEvent (sysex, (int) sizeof (sysex), 12);
    midi.addEvent (juce::MidiMessage::channelPressureChange (2, 40), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 1, 0), 30);

    struct Case
    {
        const char* format;
        juce::AudioProcessor::WrapperType type;
        bool programChangesPass;
    };

    for (const auto& c : { Case { "VST3", juce::AudioProcessor::wrapperType_VST3, false },
                           Case { "standalone", juce::AudioProcessor::wrapperType_Standalone, true },
                           Case { "in-process", juce::AudioProcessor::wrapperType_Undefined, true } })
    {
        SCOPED_TRACE (c.format);
        auto probe = makeNewerProbe (c.type);
        probe->forwardMidi = false;

        processWithMidi (*probe, midi);
        // Two controller changes get through in each format; the program change makes three
        // outside VST3.
        const auto expected = c.programChangesPass ? 3u : 2u;
        ASSERT_TRUE (waitFor ([&] { return probe->handledMidi.size() >= expected; }));
        BA::test::runMessageLoopFor (30ms); // nothing more may follow
        ASSERT_EQ (probe->handledMidi.size(), expected);

        std::vector<std::pair<std::vector<juce::uint8>, double>> handed;
        // The time stamp is compared along with the bytes, since it carries the event's sample
        // position in the block.
        for (const auto& message : probe->handledMidi)
            handed.push_back ({ bytesOf (message), message.getTimeStamp() });

        // The low four bits of the status byte hold the channel counted from zero: 0xB2 is a
        // controller on channel 3, 0xBF one on channel 16 and 0xC0 a program change on channel 1.
        std::vector<std::pair<std::vector<juce::uint8>, double>> wanted { { { 0xB2, 74, 100 }, 5.0 } };
        if (c.programChangesPass)
            wanted.push_back ({ { 0xC0, 5 }, 9.0 });
        wanted.push_back ({ { 0xBF, 1, 0 }, 30.0 });

        EXPECT_EQ (handed, wanted);
        EXPECT_EQ (probe->getNumDroppedLearnMidi(), 0u);
    }
}

TEST (MidiLearnBlockPath, OlderRevisionHandsNoBlockMidiToLearn)
{
    SettingsCleaner cleaner;
    auto probe = makeNewerProbe (juce::AudioProcessor::wrapperType_Undefined, BA::Products::FrameworkTest);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi.addEvent (juce::MidiMessage::programChange (1, 3), 1);
    // A slot of -1 waits for a controller to capture, so a controller that did get through would
    // replace it with its number, here 7.
    probe->midiLearnSlot = -1;
    processWithMidi (*probe, midi);

    // Nothing is expected to arrive, so there is no condition to wait for; the loop runs for a
    // fixed time instead.
    BA::test::runMessageLoopFor (60ms);
    EXPECT_TRUE (probe->handledMidi.empty());
    EXPECT_EQ (probe->midiLearnSlot.load(), -1) << "a learn must not complete from block MIDI";
}

TEST (MidiLearnBlockPath, BlocksWithoutSamplesStillDeliverTheirMidi)
{
    SettingsCleaner cleaner;
    auto probe = makeNewerProbe();
    probe->forwardMidi = false;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 64), 0);
    // Two channels but no samples: a processor that returned early for an empty block would lose
    // the controller.
    juce::AudioBuffer<float> empty (2, 0);
    probe->processBlock (empty, midi);

    ASSERT_TRUE (waitFor ([&] { return probe->handledMidi.size() == 1; }));
    EXPECT_EQ (probe->handledMidi[0].getControllerNumber(), 11);
}

//==============================================================================
struct MidiLearnThroughBlocks : public ::testing::Test
{
    // As a fixture member it outlives the probes, which are locals of the test bodies.
    SettingsCleaner cleaner;

    // The preset holds nothing but Gain, so a test can tell from that one value whether it was
    // loaded.
    juce::File writePreset (const juce::String& name, float gain)
    {
        auto file = juce::File (getenv ("BA_TEST_HOME")).getChildFile (name);
        file.replaceWithText ("<FrameworkTestMidi version=\"1.0.0\"><PARAM id=\"Gain\" value=\"" + juce::String (gain)
                              + "\"/></FrameworkTestMidi>");
        return file;
    }

    // Each message travels in a block of its own, at a position inside the default 256 samples.
    static void send (ProcessorProbe& probe, const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 17);
        processWithMidi (probe, midi);
    }

    static float normalisedGain (ProcessorProbe& probe)
    {
        return probe.getValueTreeState().getParameter ("Gain")->getValue();
    }
};

TEST_F (MidiLearnThroughBlocks, ALearnCapturesAndAnAssignedControllerMovesItsParameter)
{
    auto probe = makeNewerProbe();

    probe->midiLearnSlot = -1;
    send (*probe, juce::MidiMessage::controllerEvent (2, 74, 12));
    ASSERT_TRUE (waitFor ([&] { return probe->midiLearnSlot.load() == 74; }));

    // The capture only reports number 74 in the slot; the assignment to Gain is made by hand in
    // the next line. Unlike -1, this value does not wait for another controller.
    probe->midiLearnSlot = -2;
    probe->setCCNumber ("Gain", 74);

    // Each value differs from the one before, so the parameter has to move every time and a missed
    // message cannot go unnoticed.
    for (const auto value : { 127, 0, 64 })
    {
        send (*probe, juce::MidiMessage::controllerEvent (2, 74, value));
        // Converting to the parameter's range and back snaps to a value Gain can hold. Controller
        // value 64 gives 64 / 127 = 0.504, which need not be a legal position itself.
        const auto expected = probe->getValueTreeState().getParameter ("Gain")->convertTo0to1 (
            probe->getValueTreeState().getParameter ("Gain")->convertFrom0to1 ((float) value / 127.0f));
        EXPECT_TRUE (waitFor ([&] { return std::abs (normalisedGain (*probe) - expected) < 1.0e-6f; }))
            << "value " << value << " gave " << normalisedGain (*probe);
    }

    // An unassigned controller changes nothing.
    send (*probe, juce::MidiMessage::controllerEvent (2, 75, 127));
    BA::test::runMessageLoopFor (40ms);
    // Gain is still where the controller value 64 left it. Had number 75 been taken for an
    // assigned one, its 127 would have pushed Gain to the top of its range.
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 5.0f, 0.051f);
}

TEST_F (MidiLearnThroughBlocks, AProgramChangeInTheBlockLoadsItsPresetOutsideVst3Only)
{
    const auto preset = writePreset ("five.xml", 3.0f);

    {
        SCOPED_TRACE ("in-process");
        auto probe = makeNewerProbe();
        probe->setPCPresetPath (5, preset.getFullPathName());
        send (*probe, juce::MidiMessage::programChange (1, 5));

        // Loading takes place on the message thread some time after the block, so the value is
        // polled rather than read at once.
        ASSERT_TRUE (waitFor ([&] { return probe->getParameterValue ("Gain") == 3.0f; }));
        EXPECT_EQ (probe->getStateTree().getProperty ("CurrentPreset").toString(), preset.getFullPathName());
        EXPECT_EQ (probe->getCurrentProgram(), 5);
    }

    {
        SCOPED_TRACE ("VST3: the host's program list brings program changes, the block does not");
        auto probe = makeNewerProbe (juce::AudioProcessor::wrapperType_VST3);
        probe->setPCPresetPath (5, preset.getFullPathName());
        send (*probe, juce::MidiMessage::programChange (1, 5));
        BA::test::runMessageLoopFor (60ms);
        // Gain still has its default, although program 5 has a preset that would set it to 3.
        EXPECT_FLOAT_EQ (probe->getParameterValue ("Gain"), 7.2f);

        // The host's own call loads the preset before it returns: the value is checked without
        // running the message loop.
        probe->setCurrentProgram (5);
        EXPECT_EQ (probe->getParameterValue ("Gain"), 3.0f);
    }
}

TEST_F (MidiLearnThroughBlocks, TheDefaultPresetChosenForAProgramResetsTheParameters)
{
    auto probe = makeNewerProbe();
    // Moved away from the default of 7.2 first, or the reset could not be told from nothing
    // happening.
    probe->setValueOf ("Gain", 1.0f);
    // "Default" stands in place of a file path and selects the parameters' default values.
    probe->setPCPresetPath (9, "Default");
    send (*probe, juce::MidiMessage::programChange (1, 9));

    ASSERT_TRUE (waitFor ([&] { return std::abs (probe->getParameterValue ("Gain") - 7.2f) < 1.0e-5f; }));
    EXPECT_EQ (probe->getStateTree().getProperty ("CurrentPreset").toString(), "Default");
}

//==============================================================================
TEST (MidiLearnQueue, AFloodKeepsItsOrderUpToTheCapacityAndCountsWhatItDrops)
{
    SettingsCleaner cleaner;
    auto probe = makeNewerProbe();
    probe->forwardMidi = false;

    // More events than the queue holds in one block, before the message thread runs.
    constexpr auto extra = 37;
    // Taken from the queue's own capacity, so the test still overfills it by exactly 37 events if
    // that constant changes.
    constexpr auto total = BA::MidiLearnQueue::capacity + extra;
    juce::MidiBuffer flood;
    for (int i = 0; i < total; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (1, i % 128, (i / 128) % 128), i);

    // The block is as long as the number of events, so each position lies inside it.
    processWithMidi (*probe, flood, total);
    // Drops are counted while the block is processed. The test occupies the message thread
    // meanwhile, so nothing is taken out and exactly the surplus is lost.
    EXPECT_EQ (probe->getNumDroppedLearnMidi(), (juce::uint32) extra);

    ASSERT_TRUE (waitFor ([&] { return probe->handledMidi.size() >= (size_t) BA::MidiLearnQueue::capacity; }));
    // Leaves time for surplus events to turn up, which the exact count below would then catch.
    BA::test::runMessageLoopFor (30ms);
    ASSERT_EQ (probe->handledMidi.size(), (size_t) BA::MidiLearnQueue::capacity);

    // Time stamps 0 to capacity - 1 mean that the earliest events are kept and the late ones
    // dropped: a full queue refuses new events instead of overwriting old ones.
    for (int i = 0; i < BA::MidiLearnQueue::capacity; ++i)
        ASSERT_EQ ((int) probe->handledMidi[(size_t) i].getTimeStamp(), i) << "event " << i << " out of order";

    // Emptied, the queue takes the next block whole.
    probe->handledMidi.clear();
    juce::MidiBuffer next;
    for (int i = 0; i < 3; ++i)
        next.addEvent (juce::MidiMessage::controllerEvent (1, 20 + i, 1), i);
    processWithMidi (*probe, next);

    ASSERT_TRUE (waitFor ([&] { return probe->handledMidi.size() == 3; }));
    EXPECT_EQ (probe->handledMidi[2].getControllerNumber(), 22);
    // The drop count is a running total: three events that fit leave it as it was.
    EXPECT_EQ (probe->getNumDroppedLearnMidi(), (juce::uint32) extra);
}

TEST (MidiLearnQueue, TruncatedEventsAreLeftOut)
{
    // Used without a processor here: pushBlock() and pop() run on the same thread, so the outcome
    // does not depend on timing.
    BA::MidiLearnQueue queue;
    juce::MidiBuffer midi;
    // A controller change needs three bytes and a program change two, so each of these lacks its
    // last byte. Passing them on would mean reading data that is not there.
    const juce::uint8 shortControlChange[] = { 0xB0, 7 };
    const juce::uint8 lone[] = { 0xC0 };
    midi.addEvent (shortControlChange, 2, 0);
    midi.addEvent (lone, 1, 1);
    midi.addEvent (juce::MidiMessage::programChange (2, 9), 2);

    queue.pushBlock (midi, true);

    BA::MidiLearnQueue::Event event;
    ASSERT_TRUE (queue.pop (event));
    // The first event popped is already the complete one, 0xC1 being a program change on channel
    // 2; the truncated ones left no gaps in the queue.
    EXPECT_EQ (bytesOf (event.toMidiMessage()), (std::vector<juce::uint8> { 0xC1, 9 }));
    EXPECT_FALSE (queue.pop (event));
}

//==============================================================================
namespace
{
/** A newer-revision probe that knows whether it is still alive when MIDI is handed to it. */
struct StormProbe : public ProcessorProbe
{
    StormProbe() : ProcessorProbe (newer())
    {
        // Registered by address. The set has no lock, because probes are created, deleted and
        // handed their MIDI on the message thread alone; the audio thread must not touch it.
        live().insert (this);
    }

    ~StormProbe() override
    {
        // Runs before the base class is destroyed, so the probe already counts as dead while the
        // processor underneath is being taken down.
        live().erase (this);
    }

    void handleMidiMessage (const juce::MidiMessage&) override
    {
        if (live().count (this) == 0)
            ++deliveredToTheDead;
        else
            ++delivered;
    }

    // Static because it supplies the base constructor's argument, at a time when no StormProbe
    // exists yet.
    static Options newer()
    {
        Options options;
        options.identity = &BA::Products::FrameworkTestMidi;
        return options;
    }

    static std::set<const StormProbe*>& live()
    {
        static std::set<const StormProbe*> instances;
        return instances;
    }

    // Static so that the counts outlive the probes and add up over the rounds.
    static inline int delivered = 0;
    static inline int deliveredToTheDead = 0;
};
} // namespace

TEST (MidiLearnStorm, ProcessorsDeletedWithMidiQueuedNeverReceiveIt)
{
    SettingsCleaner cleaner;
    // A fixed seed repeats the same series of waiting times from run to run, although the threads'
    // interleaving still varies.
    juce::Random random (7);
    auto deletedWithQueuedMidi = 0;

    for (int round = 0; round < 40; ++round)
    {
        auto probe = std::make_unique<StormProbe>();
        probe->prepareToPlay (48000.0, 64);
        std::atomic<bool> stop { false };

        // The host's audio thread: blocks full of controller moves, as fast as it can.
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, 64);
                               juce::MidiBuffer midi;
                               // Reserves the room once, so that refilling the buffer need not
                               // allocate and the blocks follow each other quickly.
                               midi.ensureSize (4096);

                               for (int block = 0; ! stop.load(); ++block)
                               {
                                   // Refilled for each block, since processBlock() may have
                                   // altered the buffer. The 48 events sit at positions 0 to 47,
                                   // inside the 64 samples.
                                   midi.clear();
                                   for (int i = 0; i < 48; ++i)
                                       midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i, block % 128), i);
                                   buffer.clear();
                                   probe->processBlock (buffer, midi);
                               }
                           });

        // Some deliveries happen; the last ones are still queued when the host stops.
        BA::test::runMessageLoopFor (std::chrono::milliseconds (random.nextInt (12)));
        stop = true;
        // The audio thread uses the probe through a reference, so it must have ended before the
        // probe is deleted.
        audio.join();
        // A drop proves that the queue was full at some point in this round, meaning the blocks
        // outran the message thread.
        deletedWithQueuedMidi += probe->getNumDroppedLearnMidi() > 0 ? 1 : 0;
        // The message loop does not run between the last block and this deletion, so events not
        // yet delivered are still waiting when the processor goes.
        probe.reset();

        // Gives a delivery left over from the deleted probe the chance to run and be counted
        // before the next round registers a new one.
        BA::test::runMessageLoopFor (15ms);
    }

    EXPECT_EQ (StormProbe::deliveredToTheDead, 0);
    // Together with the check below this keeps the test from passing idly: some MIDI must have
    // arrived and the queue must have overflowed in at least one round.
    EXPECT_GT (StormProbe::delivered, 0);
    EXPECT_GT (deletedWithQueuedMidi, 0) << "the queue never filled: the storm did not stress it";
}
