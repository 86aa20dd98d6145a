// MIDI learn through the VST3 bundle, as a host drives it: program changes from the host's
// program list load the preset the user assigned, and in the newer revision a controller
// that arrives with the audio moves the parameter it is assigned to.
#include "Vst3BundleFixture.h"

#include <support/MessageLoop.h>

using namespace BA::HostTest;
using namespace std::chrono_literals;

namespace
{
/** The product's settings file, written before an instance opens it (the VST3 test
    process's home is a temporary folder). */
juce::File settingsFileOf (const BA::ProductIdentity& identity)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brantel Audio")
        .getChildFile (juce::String (identity.settingsName) + ".settings");
}

void writeSettings (const BA::ProductIdentity& identity, const juce::String& key, const juce::XmlElement& value)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    const auto file = settingsFileOf (identity);
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, options);
    settings.setValue (key, &value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

/** A product parameter other than "power", by its id in the state, with its hosted twin. */
std::pair<juce::String, juce::AudioProcessorParameter*> someParameterOf (juce::AudioPluginInstance& instance)
{
    for (const auto& [id, value] : paramValuesOf (*savedStateOf (instance)))
        if (id != "power")
            if (auto* parameter = findParameter (instance, id))
                return { id, parameter };

    return {};
}

class Vst3MidiLearn : public Vst3BundleTest
{
protected:
    void TearDown() override
    {
        Vst3BundleTest::TearDown();
        settingsFileOf (*identity).deleteFile();
    }
};
} // namespace

TEST_P (Vst3MidiLearn, AProgramChosenInTheHostsProgramListLoadsItsPreset)
{
    settingsFileOf (*identity).deleteFile();
    const auto [id, parameter] = someParameterOf (plugin());
    if (parameter == nullptr)
        GTEST_SKIP() << identity->productCode << " has no parameter but power";

    // A preset: this product's state with that parameter away from its default.
    const auto target = nonDefaultValueOf (*parameter);
    parameter->setValueNotifyingHost (target);
    const auto presetValue = paramValuesOf (*savedStateOf (plugin())).at (id);
    // In this process's own home: the bundles' programs run in parallel and must not share the file.
    const auto preset = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ba-program-5.xml");
    ASSERT_TRUE (savedStateOf (plugin())->writeTo (preset));

    juce::XmlElement programs ("PRESETS_PC");
    auto* entry = programs.createNewChildElement ("PROGRAM_CHANGE");
    entry->setAttribute ("number", 5);
    entry->setAttribute ("path", preset.getFullPathName());
    writeSettings (*identity, "MidiPCXML", programs);

    auto fresh = loadAnother();
    ASSERT_NE (fresh, nullptr);
    auto* freshParameter = findParameter (*fresh, id);
    ASSERT_NE (freshParameter, nullptr);
    EXPECT_NE (paramValuesOf (*savedStateOf (*fresh)).at (id), presetValue);

    fresh->setCurrentProgram (5);
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return paramValuesOf (*savedStateOf (*fresh)).at (id) == presetValue; }, 2000ms))
        << id << " is " << paramValuesOf (*savedStateOf (*fresh)).at (id) << ", the preset says " << presetValue;
    EXPECT_EQ (savedStateOf (*fresh)->getStringAttribute ("CurrentPreset"), preset.getFullPathName());

    fresh.reset();
    preset.deleteFile();
}

TEST_P (Vst3MidiLearn, AnAssignedControllerInTheBlockMovesItsParameterInTheNewerRevision)
{
    if (identity->midiRevision != BA::MidiRevision::newer)
        GTEST_SKIP() << identity->productCode << " carries the older revision: no block MIDI reaches MIDI learn";

    if (! plugin().acceptsMidi())
        GTEST_SKIP() << identity->productCode << " has no MIDI input in its VST3 build";

    EXPECT_TRUE (plugin().producesMidi()) << "the newer revision's bundles offer a MIDI output bus too";

    settingsFileOf (*identity).deleteFile();
    const auto [id, unused] = someParameterOf (plugin());
    ASSERT_TRUE (id.isNotEmpty());

    juce::XmlElement controllers ("PARAMETERS_CC");
    auto* entry = controllers.createNewChildElement ("PARAMETER");
    entry->setAttribute ("name", id);
    entry->setAttribute ("number", 20);
    writeSettings (*identity, "MidiCCXML", controllers);

    auto fresh = loadAnother();
    ASSERT_NE (fresh, nullptr);
    auto* parameter = findParameter (*fresh, id);
    ASSERT_NE (parameter, nullptr);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (fresh->setBusesLayout (stereo));
    fresh->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);

    for (const auto value : { 127, 0 })
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, value), 10);
        buffer.clear();
        fresh->processBlock (buffer, midi);

        const auto expected = (float) value / 127.0f;
        EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return std::abs (parameter->getValue() - expected) < 1.0e-3f; }, 2000ms))
            << id << " is at " << parameter->getValue() << " after controller 20 sent " << value;
    }

    // Another controller is not assigned: nothing moves.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    fresh->processBlock (buffer, midi);
    BA::test::runMessageLoopFor (100ms);
    EXPECT_NEAR (parameter->getValue(), 0.0f, 1.0e-3f);

    fresh->releaseResources();
}

BA_FOR_EVERY_BUNDLE (Vst3MidiLearn);
