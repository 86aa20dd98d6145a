// What the audio thread does while slots change: no allocation, free, lock or blocking
// call, through the fade, the exchange and the dry path.
#include "HostEngineFixture.h"
#include "InProcessPlugins.h"

#include <support/RealtimeGuard.h>

namespace BA::HostEngineTest
{
TEST_F (HostEngineTest, ASlotExchangeCostsTheAudioThreadNoAllocationLockOrWait)
{
    const auto folder = getTestVst3Folder();
    for (const auto* name : { "BA Stress A", "BA Stress B" })
        folder.getChildFile (juce::String (name) + ".vst3").createDirectory();

    InProcessHost host;
    host.setRateAndBufferSizeDetails (48000.0, 64);
    host.prepareToPlay (48000.0, 64);
    host.getExtensionState().setValue ("guessPlugin0", slotValue ("BA Stress A", 1.0f));
    host.getExtensionState().setValue ("guessPlugin5", slotValue ("BA Stress B", 0.5f));
    processConstant (host, 1.0f, 9600, 64);
    auto* before = host.getSlotInstance (0);

    // Replace one slot and empty another: both exchanges happen in the blocks below.
    host.getExtensionState().setValue ("guessPlugin0", slotValue ("BA Stress B", 0.25f));
    host.getExtensionState().setValue ("guessPlugin5", juce::String());

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    size_t violations = 0;
    {
        BA::Test::RealtimeGuard guard;

        for (int block = 0; block < 200; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, 64);
            host.processBlock (buffer, midi);
        }

        violations = guard.getViolations();
    }

    EXPECT_EQ (violations, 0u);
    EXPECT_NE (host.getSlotInstance (0), before);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 0.25f);
    host.deleteRetiredInstances();
}
} // namespace BA::HostEngineTest
