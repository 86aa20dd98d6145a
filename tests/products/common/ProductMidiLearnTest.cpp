// MIDI learn through the blocks of every registered product, in-process: in the newer
// revision an assigned controller that arrives with the audio moves its parameter and a
// program change loads the preset assigned to it (outside VST3, whose host program list
// brings program changes instead); the older revision leaves the block's MIDI alone.
#include "ProductsUnderTest.h"

#include <framework/PluginProcessor.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace
{
class ProductMidiLearn : public ::testing::TestWithParam<const BA::RegisteredProduct*>
{
protected:
    void SetUp() override
    {
        processor = GetParam()->create();
        ASSERT_NE (processor, nullptr);
        framework = dynamic_cast<BA::PluginProcessor*> (processor.get());
        ASSERT_NE (framework, nullptr) << GetParam()->identity.productCode << " is not built on BA::PluginProcessor";
        newer = GetParam()->identity.midiRevision == BA::MidiRevision::newer;

        std::vector<juce::RangedAudioParameter*> candidates;
        for (auto* candidate : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate); ranged != nullptr && ranged->getParameterID() != "power")
                candidates.push_back (ranged);

        if (candidates.empty())
            GTEST_SKIP() << GetParam()->identity.productCode << " has no parameter but power";

        // Preferably one with a value strictly between its ends, from which both ends are moves.
        const auto between = std::find_if (candidates.begin(), candidates.end(), [] (auto* p) { return isBetweenTheEnds (middleValueOf (*p)); });
        parameter = between != candidates.end() ? *between : candidates.front();

        // A switch starts off, so that the controller's top value is a move too.
        start = isBetweenTheEnds (middleValueOf (*parameter)) ? middleValueOf (*parameter) : 0.0f;

        processor->setPlayConfigDetails (2, 2, 48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        if (framework != nullptr && parameter != nullptr)
        {
            framework->setCCNumber (parameter->getParameterID(), -1);
            framework->clearPCPreset (program);
        }

        if (processor != nullptr)
            processor->releaseResources();
    }

    void sendBlockWith (const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (message, 31);
        processor->processBlock (buffer, midi);
    }

    /** Waits for the value when the block's MIDI must reach learn; otherwise gives it time to
        arrive and tells whether the value was kept. */
    bool settlesAt (float expected)
    {
        const auto reached = [&] { return std::abs (parameter->getValue() - expected) < 1.0e-4f; };

        if (newer)
            return BA::test::runMessageLoopUntil (reached, 5000ms);

        BA::test::runMessageLoopFor (150ms);
        return reached();
    }

    /** The value nearest the middle that the parameter's own range allows. */
    static float middleValueOf (const juce::RangedAudioParameter& p) { return p.convertTo0to1 (p.convertFrom0to1 (0.5f)); }
    static bool isBetweenTheEnds (float value) { return value > 0.01f && value < 0.99f; }

    static constexpr int controller = 20;
    static constexpr int program = 3;

    std::unique_ptr<juce::AudioProcessor> processor;
    BA::PluginProcessor* framework = nullptr;
    juce::RangedAudioParameter* parameter = nullptr;
    float start = 0.0f;
    bool newer = false;
};
} // namespace

TEST_P (ProductMidiLearn, AnAssignedControllerInABlockMovesItsParameterInTheNewerRevisionOnly)
{
    parameter->setValueNotifyingHost (start);
    framework->setCCNumber (parameter->getParameterID(), controller);

    for (const auto value : { 127, 0 })
    {
        sendBlockWith (juce::MidiMessage::controllerEvent (1, controller, value));
        const auto expected = newer ? (float) value / 127.0f : start;
        EXPECT_TRUE (settlesAt (expected))
            << parameter->getParameterID() << " is at " << parameter->getValue() << " after controller " << controller
            << " sent " << value << (newer ? "" : " (the older revision leaves block MIDI alone)");
    }
}

TEST_P (ProductMidiLearn, AProgramChangeInABlockLoadsItsPresetInTheNewerRevisionOnly)
{
    const auto inPreset = start > 0.0f ? start : 1.0f;
    parameter->setValueNotifyingHost (inPreset);
    const auto preset = juce::File (std::getenv ("BA_TEST_HOME")).getChildFile (juce::String (GetParam()->identity.productCode) + "-program.xml");
    ASSERT_TRUE (framework->createStateXml()->writeTo (preset));
    framework->setPCPresetPath (program, preset.getFullPathName());

    parameter->setValueNotifyingHost (0.0f);
    ASSERT_NEAR (parameter->getValue(), 0.0f, 1.0e-4f);
    sendBlockWith (juce::MidiMessage::programChange (1, program));

    EXPECT_TRUE (settlesAt (newer ? inPreset : 0.0f))
        << parameter->getParameterID() << " is at " << parameter->getValue() << " after program change " << program;
    preset.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Product, ProductMidiLearn, ::testing::ValuesIn (BA::Test::productsUnderTest()), BA::Test::productTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (ProductMidiLearn);
