#pragma once

// The rig host's engine as the tests drive it: a VST3 folder of the test plug-ins and
// the amplifier, slot values made from their real descriptions, a processor prepared
// at a chosen rate, and the message loop pumped until instance creation is done.

#include <host/MorvanePluginHolder.h>

#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace BA::HostEngineTest
{
inline const juce::String gainPlugin { "BA Host Test Gain" };
inline const juce::String foreignPlugin { "Host Test Foreign Gain" };
inline const juce::String sidechainPlugin { "BA Host Test Sidechain" };
inline const juce::String midiPlugin { "BA Host Test MIDI" };
inline const juce::String amplifierPlugin { "BA Gravik V2" };

/** The test's VST3 folder: links to the test plug-ins and the amplifier. */
juce::File getTestVst3Folder();

/** Writes a key of the rig host's settings file (before a processor reads it). */
void writeHostSetting (const juce::String& key, const juce::String& value);

/** The description of a bundle in the test folder, its module file relative to it. */
juce::PluginDescription describePlugin (const juce::String& bundleName);
juce::String descriptionTextOf (const juce::String& bundleName);

/** The state text of a plug-in whose parameters (by name) have these normalised values. */
juce::String stateTextOf (const juce::String& bundleName, const std::map<juce::String, float>& values);

/** The state text of the test gain with the given gain and latency. */
juce::String gainStateText (float gain, int latency);

/** A slot value for a test plug-in, with a state text (may be empty). */
juce::String slotValueOf (const juce::String& bundleName, const juce::String& stateText = {});
juce::String gainSlotValue (float gain, int latency = 0);

/** Runs the message loop until no slot of the processor waits for an instance. */
bool waitForInstances (PluginHostProcessor& processor);

/** Runs the message loop until the slot's instance reports the latency (plug-ins tell
    it through the message loop); false when it never does. */
bool reachesLatency (PluginHostProcessor& processor, int slot, int latency);

/** Processes blocks of a constant input on both channels; returns channel 0. */
std::vector<float> processConstant (juce::AudioProcessor& processor, float value, int numSamples, int blockSize);

/** Processes a signal (both channels the same) in blocks; returns channel 0. */
std::vector<float> processSignal (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize);

/** A processor on the test VST3 folder, prepared at the rate and block size. */
class HostEngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    MorvaneAudioProcessor& makeProcessor (double sampleRate = 48000.0, int blockSize = 512);
    void setSlot (int slot, const juce::String& value);

    std::unique_ptr<MorvaneAudioProcessor> processor;
};
} // namespace BA::HostEngineTest
