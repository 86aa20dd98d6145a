// MIDI through the VST3 bundle: a bundle with MIDI buses takes the host's events but
// never hands them back on its MIDI output, whatever the power switch and host bypass say.
#include "Vst3BundleFixture.h"

using namespace BA::HostTest;

// Adds nothing to the fixture; a type of its own lets the macro at the end run these tests as a
// separate suite.
class Vst3Midi : public Vst3BundleTest
{
};

TEST_P (Vst3Midi, IncomingNotesAndControllersDoNotComeOutAgain)
{
    if (! plugin().acceptsMidi())
        GTEST_SKIP() << identity->productCode << " takes no MIDI";

    // One stereo bus each way is set before prepareToPlay, because JUCE expects the layout to
    // change only while the plug-in is not prepared.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (plugin().setBusesLayout (stereo));
    plugin().prepareToPlay (48000.0, 256);

    auto* power = findParameter (plugin(), "power");
    auto* bypass = plugin().getBypassParameter();
    juce::AudioBuffer<float> buffer (2, 256);

    for (const auto* state : { "on", "power off", "bypassed" })
    {
        SCOPED_TRACE (state);
        const auto isPowerOff = juce::String (state) == "power off";
        const auto isBypassed = juce::String (state) == "bypassed";

        // Both parameters are written on every pass, so no state inherits the one before:
        // "bypassed" first turns the power back to 1. A plug-in without one of them plays that
        // pass as "on".
        if (power != nullptr)
            power->setValue (isPowerOff ? 0.0f : 1.0f);
        if (bypass != nullptr)
            bypass->setValue (isBypassed ? 1.0f : 0.0f);

        // 30 blocks of 256 are 7680 samples, 160 ms at 48 kHz, which covers the moments after a
        // switch too.
        for (int block = 0; block < 30; ++block)
        {
            buffer.clear();
            // processBlock takes input and returns output in the same buffer, so whatever is left
            // in it afterwards came out of the plug-in.
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 100), 17);
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), 200);

            plugin().processBlock (buffer, midi);

            ASSERT_TRUE (midi.isEmpty()) << midi.getNumEvents() << " events came out of block " << block;
        }
    }

    plugin().releaseResources();
}

BA_FOR_EVERY_BUNDLE (Vst3Midi);
