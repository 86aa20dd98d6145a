// The rig processor's block path: levels, latency, the dry path while the rig is off,
// meters and the missing-plug-ins message.
#include "HostEngineFixture.h"

namespace BA::HostEngineTest
{
namespace
{
// Takes the value in the parameter's own unit, such as decibels, and normalises it for the host
// call. An unknown id changes nothing and gives no error, while parameterOf throws.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

juce::RangedAudioParameter& parameterOf (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return *ranged;

    // A reference cannot say that nothing was found, so this throws, and GoogleTest reports the
    // exception as a failed test.
    throw std::runtime_error ("no parameter " + id.toStdString());
}

std::vector<float> impulse (int length, int at = 0)
{
    std::vector<float> signal ((size_t) length, 0.0f);
    signal[(size_t) at] = 1.0f;
    return signal;
}

// Returns -1 when no sample rises above the threshold, which keeps rounding residue from counting
// as signal.
int firstNonZero (const std::vector<float>& signal)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs (signal[i]) > 1.0e-6f)
            return (int) i;
    return -1;
}
} // namespace

TEST_F (HostEngineTest, LevelTextsAndGains)
{
    auto& host = makeProcessor();
    auto& in = parameterOf (host, "InLevel");
    EXPECT_EQ (in.getName (100), "Input Level");
    EXPECT_EQ (parameterOf (host, "OutLevel").getName (100), "Output Level");
    EXPECT_NEAR (in.convertFrom0to1 (0.5f), 0.0f, 0.05f); // 0 dB at the middle of the travel

    struct Case { float decibels; const char* text; float gain; };
    // The gains are 10^(dB / 20): -12 dB gives 0.25119 and 12 dB gives 3.98107. At -100 dB that
    // would be 0.00001, within the tolerance around 0. The text still shows a number there, but
    // "-oo" at -119.5.
    for (const auto& c : { Case { 0.0f, "0.0 dB", 1.0f }, Case { -12.0f, "-12.0 dB", 0.25119f },
                           Case { 12.0f, "12.0 dB", 3.98107f }, Case { -100.0f, "-100.0 dB", 0.0f },
                           Case { -119.5f, "-oo", 0.0f } })
    {
        EXPECT_EQ (in.getText (in.convertTo0to1 (c.decibels), 100), c.text) << c.decibels;

        for (const auto* id : { "InLevel", "OutLevel" })
        {
            // Both levels go back to 0 dB first, so that the one under test acts alone.
            setParameter (host, "InLevel", 0.0f);
            setParameter (host, "OutLevel", 0.0f);
            setParameter (host, id, c.decibels);
            // Ten blocks are run and the last sample alone is compared, which leaves time for a
            // gliding level to settle.
            const auto output = processConstant (host, 1.0f, 4800, 480);
            EXPECT_NEAR (output.back(), c.gain, 1.0e-4f) << id << " " << c.decibels;
        }
    }
}

// The latencies of the gains in slots 0, 1 and so on, the sum the host has to report, and the
// length of its dry ring. The ring is one longer than the delay it gives and stops at 8192.
struct LatencyCase
{
    std::vector<int> latencies;
    int reported;
    int ringLength;
};

class RigLatency : public HostEngineTest, public ::testing::WithParamInterface<LatencyCase>
{
};

TEST_P (RigLatency, IsReportedAndDelaysTheDryPathWhileOff)
{
    auto& host = makeProcessor (48000.0, 512);
    int slot = 0;
    for (auto latency : GetParam().latencies)
        setSlot (slot++, gainSlotValue (1.0f, latency));

    // Plug-ins tell their latency through the message loop, so a finished slot may still show the
    // old value.
    for (int i = 0; i < slot; ++i)
        ASSERT_TRUE (reachesLatency (host, i, GetParam().latencies[(size_t) i]));

    // Silent blocks run the audio side with the new latencies before the reported sum is read.
    processConstant (host, 0.0f, 10000, 512);
    host.updateReportedLatency();
    EXPECT_EQ (host.getLatencySamples(), GetParam().reported);
    EXPECT_EQ (host.getDryDelayLength(), GetParam().ringLength);

    setParameter (host, "power", 0.0f);
    // With the rig off, 10000 silent samples outlast the crossfade and flush even the longest
    // ring, so the impulse is the only signal left in it.
    processConstant (host, 0.0f, 10000, 512);
    const auto output = processSignal (host, impulse (10000, 100), 512);
    // A ring of n samples delays by n - 1. For 64 + 0 + 128 = 192 the ring has 193, and the
    // impulse put in at 100 comes out at 292. The capped ring gives 8291, and the empty rig gives
    // 100, no delay at all.
    EXPECT_EQ (firstNonZero (output), 100 + GetParam().ringLength - 1);
}

// In the second case the full 9000 is reported although the dry path can delay by no more than
// 8191.
INSTANTIATE_TEST_SUITE_P (Rigs, RigLatency,
                          ::testing::Values (LatencyCase { { 64, 0, 128 }, 192, 193 },
                                             LatencyCase { { 4500, 4500 }, 9000, 8192 },
                                             LatencyCase { {}, 0, 1 }));

TEST_F (HostEngineTest, SwitchingOffCrossfadesToTheUndelayedInputFirst)
{
    auto& host = makeProcessor (48000.0, 480);
    setSlot (0, gainSlotValue (0.5f, 0));
    // Brings the rig to its steady output of 0.5 before the switch, so the fade starts from a
    // known level.
    processConstant (host, 1.0f, 9600, 480);

    setParameter (host, "power", 0.0f);
    const auto output = processConstant (host, 1.0f, 4800, 480);

    // (wet - dry) x g + dry with wet 0.5, dry 1 and g falling over 2400 frames.
    EXPECT_NEAR (output[1199], 0.75f, 1.0e-3f);
    // At frame 1199 half of the fall is done: (0.5 - 1) x 0.5 + 1 = 0.75. By frame 2400 g is 0 and
    // the input alone is left.
    EXPECT_FLOAT_EQ (output[2400], 1.0f);
    EXPECT_FLOAT_EQ (output.back(), 1.0f);
}

TEST_F (HostEngineTest, MonoInputFeedsBothChannelsOfTheWork)
{
    auto& host = makeProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (host.setBusesLayout (layout));
    // makeProcessor prepared the stereo layout, so the processor is prepared again for the new
    // one.
    host.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // Channel 1 stays silent here, so the 0.5 found there afterwards can come only from the mono
    // input.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 512);
    juce::MidiBuffer midi;
    host.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 300), 0.5f);
}

TEST_F (HostEngineTest, MetersFallWhileTheRigIsOff)
{
    auto& host = makeProcessor();
    processConstant (host, 0.8f, 4800, 480);
    EXPECT_NEAR (host.getInputLevel (0), 0.8f, 1.0e-6f);

    setParameter (host, "power", 0.0f);
    processConstant (host, 0.8f, 2400, 480); // the ramp: still measured
    const auto before = host.getOutputLevel (1);
    // One block after the 2400 samples of the ramp. The input still plays at 0.8, but the meter is
    // no longer fed and has to fall.
    processConstant (host, 0.8f, 480, 480);
    const auto decay = LevelMeasurement<float, 2>::computeDecayFactor (0.1, 48000.0);
    // The factor applies per sample, so a block of 480 samples multiplies the level by its 480th
    // power.
    EXPECT_NEAR (host.getOutputLevel (1), before * std::pow (decay, 480.0f), 1.0e-5f);
}

TEST_F (HostEngineTest, MissingPluginsAreListedOnceEach)
{
    auto& host = makeProcessor();
    auto description = describePlugin (gainPlugin);

    for (const auto* name : { "BA One", "BA Two", "BA Three", "BA One" })
    {
        // A real description with another name and file. The test folder has no such bundle, so
        // its creation has to fail.
        description.name = name;
        description.fileOrIdentifier = juce::String (name) + ".vst3";
        // The number of missing plug-ins so far picks the slot: 0, 1, 2, then 3 for the second "BA
        // One". That one gets a slot of its own but must not lengthen the list.
        setSlot (host.getMissingPlugins().size(), PluginHostProcessor::createPluginSlotText (
                                                      PluginHostProcessor::createDescriptionText (description), {}));
    }

    EXPECT_EQ (host.getMissingPluginsText(), juce::String ("Could not instantiate the plugins:\nBA One\nBA Two\nBA Three\n\n"
                                                           "Installer download at: ")
                                                 + MorvaneAudioProcessor::installerAddress);
    // Closing the message empties the list, so the same plug-ins are not announced again.
    host.missingPluginsMessageClosed();
    EXPECT_TRUE (host.getMissingPlugins().isEmpty());
}

TEST_F (HostEngineTest, LearnableMidiReachesTheMessageThread)
{
    auto& host = makeProcessor();
    host.setCCNumber ("InLevel", 7);
    host.setCCEnabled ("InLevel", true);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // Controller 7 matches the number assigned above. Its lowest value, 0, stands for the bottom
    // of the level's range, which lies below -100 dB.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 3);
    host.processBlock (buffer, midi);

    // The parameter is awaited and not read at once, because the change arrives through the
    // message loop after processBlock has returned.
    EXPECT_TRUE (test::runMessageLoopUntil ([&host] { return host.getParameterValue ("InLevel") < -100.0f; },
                                            std::chrono::seconds (2)));
}
} // namespace BA::HostEngineTest
