// Programs, the settings file as the processor uses it, and MIDI learn.
#include "ProcessorProbe.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>

#include <gtest/gtest.h>

using BA::Test::ProcessorProbe;

namespace
{
/** Creates processors as a given plug-in format would. */
template <typename Processor = ProcessorProbe>
std::unique_ptr<Processor> makeAs (juce::AudioProcessor::WrapperType type)
{
    // The AudioProcessor constructor picks up this type, so it is set just before and put back
    // just after. Left in place, it would also apply to processors that later tests create.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::File settingsFile()
{
    return BA::Platform::getSettingsFolder().getChildFile ("Framework Test.settings");
}

// Gives each test a processor that starts without stored settings. The order around the file
// matters on both sides: it is deleted before the processor is created and again after the
// processor is gone.
struct MidiFixture : public ::testing::Test
{
    MidiFixture()
    {
        settingsFile().deleteFile();
        probe = std::make_unique<ProcessorProbe>();
    }

    ~MidiFixture() override
    {
        // Destroying the processor writes pending settings, so deleting the file first would let
        // it come back for the next test.
        probe.reset();
        settingsFile().deleteFile();
    }

    void setControllerMap (const juce::String& xmlText)
    {
        // The parsed element lives just until this statement ends, so the pointer is good for the
        // length of the call. Text that does not parse gives a null pointer.
        probe->getProductSettings()->setValue ("MidiCCXML", juce::parseXML (xmlText).get());
    }

    void controlChange (int channel, int controller, int value)
    {
        probe->handleMidiMessage (juce::MidiMessage::controllerEvent (channel, controller, value));
    }

    juce::File writePreset (const juce::String& name, const juce::String& xmlText)
    {
        auto file = juce::File (getenv ("BA_TEST_HOME")).getChildFile (name);
        file.replaceWithText (xmlText);
        return file;
    }

    // Held by pointer so that a test can destroy the processor and open a new one on the same
    // settings file.
    std::unique_ptr<ProcessorProbe> probe;
};
} // namespace

//==============================================================================
TEST (PluginProcessorPrograms, Vst3ListsProgramsThatTurnIntoMidiProgramChanges)
{
    // This test does not use the fixture, because it needs a processor of another format, so it
    // clears the file itself.
    settingsFile().deleteFile();
    auto probe = makeAs (juce::AudioProcessor::wrapperType_VST3);
    probe->forwardMidi = false;

    EXPECT_EQ (probe->getNumPrograms(), 128);
    EXPECT_EQ (probe->getProgramName (0), "Program 0");
    EXPECT_EQ (probe->getProgramName (5), "Program 5");
    EXPECT_EQ (probe->getProgramName (127), "Program 127");

    // The status byte is 0xC0 plus the channel less one: channel 3 gives 0xC2. An absent, -1 or 0
    // channel falls back to the first, and 40 is limited to 16, giving 0xCF.
    struct Case { const char* channelAttribute; int expectedStatus; };
    for (const auto& c : { Case { nullptr, 0xC0 }, Case { "-1", 0xC0 }, Case { "0", 0xC0 }, Case { "1", 0xC0 },
                           Case { "3", 0xC2 }, Case { "16", 0xCF }, Case { "40", 0xCF } })
    {
        juce::XmlElement map ("PARAMETERS_CC");
        if (c.channelAttribute != nullptr)
            map.setAttribute ("ch", c.channelAttribute);
        probe->getProductSettings()->setValue ("MidiCCXML", &map);
        // Leaves exactly one message to be found for each case.
        probe->handledMidi.clear();

        // 133 is 128 + 5, so the low 7 bits leave program 5.
        probe->setCurrentProgram (133); // the data byte keeps 7 bits

        ASSERT_EQ (probe->handledMidi.size(), 1u);
        const auto* data = probe->handledMidi[0].getRawData();
        EXPECT_EQ (data[0], c.expectedStatus) << (c.channelAttribute ? c.channelAttribute : "absent");
        EXPECT_EQ (data[1], 5);
        EXPECT_EQ (probe->handledMidi[0].getRawDataSize(), 2);
    }
    // Asking for a program here makes a MIDI message and does not itself move the current number.
    EXPECT_EQ (probe->getCurrentProgram(), 0);
}

TEST (PluginProcessorPrograms, OtherFormatsShowOneDefaultProgramThatResetsParameters)
{
    auto probe = makeAs (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (probe->getNumPrograms(), 1);
    EXPECT_EQ (probe->getProgramName (0), "Default");

    probe->setValueOf ("Gain", 1.0f);
    // Program 0 is already current, so choosing it again must not reset anything.
    probe->setCurrentProgram (0);
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 1.0f, 1e-6f);

    // A new number resets Gain to its default of 7.2, even though this format lists a single
    // program.
    probe->setCurrentProgram (3);
    EXPECT_EQ (probe->getCurrentProgram(), 3);
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 7.2f, 1e-6f);
    EXPECT_TRUE (probe->handledMidi.empty());
}

//==============================================================================
TEST_F (MidiFixture, SettingsFileIsNamedAfterTheProductInTheMakersFolder)
{
    probe->setCCNumber ("Gain", 7);
    probe.reset(); // destruction writes pending changes at once

    const auto file = settingsFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Brantel Audio");
    EXPECT_TRUE (file.getFullPathName().startsWith (juce::String (getenv ("XDG_CONFIG_HOME"))));

    // The new processor has nothing in memory, so the 7 can come only from the file.
    probe = std::make_unique<ProcessorProbe>();
    EXPECT_EQ (probe->getCCNumber ("Gain"), 7);
}

TEST_F (MidiFixture, MapAccessorsReadDefaultsAndStoreWhatIsSet)
{
    // With no entry in the map, -1 stands for no controller, and the assignment counts as enabled,
    // not inverted and not a toggle.
    EXPECT_EQ (probe->getCCNumber ("Gain"), -1);
    EXPECT_TRUE (probe->isCCEnabled ("Gain"));
    EXPECT_FALSE (probe->isCCInverse ("Gain"));
    EXPECT_FALSE (probe->isCCToggle ("Gain"));
    EXPECT_EQ (probe->getPCPresetPath (3), "");

    probe->setCCNumber ("Gain", 12);
    probe->setCCEnabled ("Gain", false);
    probe->setCCInverse ("Gain", true);
    probe->setCCToggle ("Switch", true);
    probe->setPCPresetPath (3, "/some/preset.xml");
    probe->setPCEnabled (3, false);

    EXPECT_EQ (probe->getCCNumber ("Gain"), 12);
    EXPECT_FALSE (probe->isCCEnabled ("Gain"));
    EXPECT_TRUE (probe->isCCInverse ("Gain"));
    EXPECT_TRUE (probe->isCCToggle ("Switch"));
    EXPECT_EQ (probe->getPCPresetPath (3), "/some/preset.xml");

    // The stored XML is checked directly as well, because its tag and attribute names are the
    // format of settings already saved. Renaming one on both the reading and the writing side
    // would pass the accessor checks above.
    const auto map = juce::parseXML (probe->getProductSettings()->getValue ("MidiCCXML"));
    ASSERT_NE (map, nullptr);
    EXPECT_TRUE (map->hasTagName ("PARAMETERS_CC"));
    // The three Gain setters share one entry and Switch has the other, so setting a flag must
    // update an existing entry and not add another.
    EXPECT_EQ (map->getNumChildElements(), 2);
    const auto* gain = map->getChildByAttribute ("name", "Gain");
    EXPECT_EQ (gain->getStringAttribute ("number"), "12");
    EXPECT_EQ (gain->getStringAttribute ("isEnable"), "0");
    EXPECT_EQ (gain->getStringAttribute ("isInverse"), "1");
    const auto pcMap = juce::parseXML (probe->getProductSettings()->getValue ("MidiPCXML"));
    EXPECT_TRUE (pcMap->hasTagName ("PRESETS_PC"));
    // Program entries are found by their number, where controller entries are found by parameter
    // name.
    EXPECT_EQ (pcMap->getChildByAttribute ("number", "3")->getStringAttribute ("isEnable"), "0");
}

TEST_F (MidiFixture, ControlChangesDriveMappedParameters)
{
    struct Case
    {
        const char* entry;
        int value;
        float expectedNormalised;
    };

    // Gives what the parameter holds after rounding to its 0.1 steps: 64/127 is 0.5039, or 5.039
    // in the range, which snaps to 5.0 and so to 0.5.
    const auto snapped = [] (float normalised)
    {
        const juce::NormalisableRange<float> range (0.0f, 10.0f, 0.1f);
        return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (normalised)));
    };

    for (const auto& c : { Case { R"(number="7")", 64, snapped (64.0f / 127.0f) },
                           Case { R"(number="7" isInverse="1")", 64, snapped (1.0f - 64.0f / 127.0f) },
                           Case { R"(number="7")", 127, 1.0f },
                           Case { R"(number="7" isInverse="1")", 0, 1.0f } })
    {
        setControllerMap (juce::String (R"(<PARAMETERS_CC><PARAMETER name="Gain" )") + c.entry + "/></PARAMETERS_CC>");
        // Starts each case in the middle, so the cases that expect 1.0 have to move the parameter.
        probe->setValueOf ("Gain", 5.0f);
        controlChange (1, 7, c.value);
        EXPECT_NEAR (probe->getValueTreeState().getParameter ("Gain")->getValue(), c.expectedNormalised, 1e-6f) << c.entry;
    }
}

TEST_F (MidiFixture, ToggleFlipsOnEveryMessageWhateverItsValue)
{
    setControllerMap (R"(<PARAMETERS_CC><PARAMETER name="Switch" number="64" isToggle="1"/></PARAMETERS_CC>)");
    ASSERT_TRUE (probe->isParameterOn ("Switch"));

    controlChange (1, 64, 127);
    EXPECT_FALSE (probe->isParameterOn ("Switch"));
    // A 0 flips it as well, so a pedal that sends 127 when pressed and 0 when released switches
    // twice.
    controlChange (1, 64, 0);
    EXPECT_TRUE (probe->isParameterOn ("Switch"));
}

TEST_F (MidiFixture, ChannelEnableAndAssignmentFlagsFilterControlChanges)
{
    struct Case
    {
        const char* map;
        int channel;
        bool obeyed;
    };

    // A ch of -1 accepts any channel, as channel 9 shows. In the last case two entries share
    // controller 7 and the first one takes it, so Gain stays where it was.
    for (const auto& c : { Case { R"(<PARAMETERS_CC ch="2"><PARAMETER name="Gain" number="7"/></PARAMETERS_CC>)", 3, false },
                           Case { R"(<PARAMETERS_CC ch="2"><PARAMETER name="Gain" number="7"/></PARAMETERS_CC>)", 2, true },
                           Case { R"(<PARAMETERS_CC ch="-1"><PARAMETER name="Gain" number="7"/></PARAMETERS_CC>)", 9, true },
                           Case { R"(<PARAMETERS_CC enable="0"><PARAMETER name="Gain" number="7"/></PARAMETERS_CC>)", 1, false },
                           Case { R"(<PARAMETERS_CC><PARAMETER name="Gain" number="7" isEnable="0"/></PARAMETERS_CC>)", 1, false },
                           Case { R"(<PARAMETERS_CC><PARAMETER name="Nope" number="7"/></PARAMETERS_CC>)", 1, false },
                           Case { R"(<PARAMETERS_CC><PARAMETER name="" number="7"/></PARAMETERS_CC>)", 1, false },
                           Case { R"(<PARAMETERS_CC><PARAMETER name="Gain" number="8"/></PARAMETERS_CC>)", 1, false },
                           Case { R"(<PARAMETERS_CC><PARAMETER name="Mode" number="7"/><PARAMETER name="Gain" number="7"/></PARAMETERS_CC>)", 1, false } })
    {
        setControllerMap (c.map);
        probe->setValueOf ("Gain", 5.0f);
        // Value 0 takes an obedient Gain from 5 to exactly 0, which an ignored message cannot do.
        controlChange (c.channel, 7, 0);
        EXPECT_EQ (probe->getParameterValue ("Gain") == 0.0f, c.obeyed) << c.map << " channel " << c.channel;
    }
}

TEST_F (MidiFixture, WaitingLearnCapturesTheControllerEvenWithMidiLearnOff)
{
    // The map is switched off and set to channel 5, yet the message below comes on channel 2:
    // learning has to look at it before either filter.
    setControllerMap (R"(<PARAMETERS_CC enable="0" ch="5"><PARAMETER name="Gain" number="21"/></PARAMETERS_CC>)");
    probe->setValueOf ("Gain", 5.0f);
    // -1 marks the slot as waiting; a captured controller number takes its place.
    probe->midiLearnSlot = -1;

    controlChange (2, 21, 99);
    // The slot keeps the controller's number, 21, and not its value, 99.
    EXPECT_EQ (probe->midiLearnSlot.load(), 21);
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 5.0f, 1e-6f);

    controlChange (2, 22, 99); // a captured slot is not overwritten
    EXPECT_EQ (probe->midiLearnSlot.load(), 21);
}

TEST_F (MidiFixture, DamagedMapsReadAsEmptyAndJunkAttributesDoNoHarm)
{
    for (const auto* text : { "", "not xml at all", "<PARAMETERS_CC", "<PARAMETERS_CC><PARAMETER/></PARAMETERS_CC>",
                              R"(<PARAMETERS_CC enable="yes" ch="abc"><PARAMETER name="Gain" number="x7" isEnable="??"/></PARAMETERS_CC>)" })
    {
        // The text is stored as it is. setControllerMap would parse it first, and the damage would
        // never reach the processor.
        probe->getProductSettings()->setValue ("MidiCCXML", text);
        probe->getProductSettings()->setValue ("MidiPCXML", text);
        probe->setValueOf ("Gain", 5.0f);

        // Controller 7 is sent because the last map says "x7", which must not be taken for a 7.
        controlChange (1, 7, 0);
        probe->handleMidiMessage (juce::MidiMessage::programChange (1, 9));
        // A message that is neither a controller nor a program change must pass without effect
        // too.
        probe->handleMidiMessage (juce::MidiMessage::pitchWheel (1, 3));

        EXPECT_NEAR (probe->getParameterValue ("Gain"), 5.0f, 1e-6f) << text;
        EXPECT_FALSE (probe->getStateTree().hasProperty ("CurrentPreset")) << text;
    }
}

TEST_F (MidiFixture, ProgramChangeLoadsTheMappedPresetOnce)
{
    const auto preset = writePreset ("p5.xml", R"(<FrameworkTest version="0.7.0"><PARAM id="Gain" value="3.0"/></FrameworkTest>)");
    probe->setPCPresetPath (5, preset.getFullPathName());

    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 5));
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 3.0f, 1e-6f);
    EXPECT_EQ (probe->getCurrentProgram(), 5);
    EXPECT_EQ (probe->getStateTree().getProperty ("CurrentPreset").toString(), preset.getFullPathName());
    // The version comes from the preset, so the state has taken over the preset's properties along
    // with its parameters.
    EXPECT_EQ (probe->getStateTree().getProperty ("version").toString(), "0.7.0");

    // Marks the state by hand: a second load would bring Gain back to 3, while a repeated program
    // number must leave the 8.
    probe->setValueOf ("Gain", 8.0f);
    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 5));
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 8.0f, 1e-6f);
}

TEST_F (MidiFixture, ProgramChangeKeepsTheEditorSizeTheStateHolds)
{
    const auto preset = writePreset ("sized.xml", R"(<FrameworkTest version="1.0.0" lastUIWidth="300" lastUIHeight="200">)"
                                                  R"(<PARAM id="Gain" value="2.0"/></FrameworkTest>)");
    // Two numbers share one preset because repeating the current number would not load it a second
    // time.
    probe->setPCPresetPath (3, preset.getFullPathName());
    probe->setPCPresetPath (4, preset.getFullPathName());

    // No size stored yet: the preset's size must not become the editor's.
    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 3));
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 2.0f, 1e-6f);
    EXPECT_FALSE (probe->getStateTree().hasProperty ("lastUIWidth"));
    EXPECT_FALSE (probe->getStateTree().hasProperty ("lastUIHeight"));

    // Now the state holds a size of its own, which has to win over the preset's 300 by 200.
    probe->getStateTree().setProperty ("lastUIWidth", 700, nullptr);
    probe->getStateTree().setProperty ("lastUIHeight", 453, nullptr);
    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 4));
    EXPECT_EQ ((int) probe->getStateTree().getProperty ("lastUIWidth"), 700);
    EXPECT_EQ ((int) probe->getStateTree().getProperty ("lastUIHeight"), 453);
    // The saved state must carry the kept size as well, not just the live tree.
    EXPECT_EQ (probe->createStateXml()->getIntAttribute ("lastUIWidth"), 700);
}

TEST_F (MidiFixture, ProgramChangeWithoutAUsablePresetOnlyChangesTheProgramNumber)
{
    // Well-formed XML with another product's root tag, so it has to be turned down for its tag and
    // not for a parse error.
    const auto foreign = writePreset ("foreign.xml", R"(<GravikV2 version="2.0.0"><PARAM id="Gain" value="1.0"/></GravikV2>)");
    const auto broken = writePreset ("broken.xml", "<FrameworkTest version=");
    probe->setPCPresetPath (2, foreign.getFullPathName());
    probe->setPCPresetPath (3, broken.getFullPathName());
    probe->setPCPresetPath (4, "/no/such/file.xml");
    probe->setPCPresetPath (6, "relative/path.xml");
    probe->setValueOf ("Gain", 6.0f);
    // Comparing the whole state as text catches a change to any property, not just to Gain.
    const auto before = probe->getStateTree().createXml()->toString();

    // Each number differs from the one before, so none is skipped as a repeat of the current
    // program.
    for (const auto program : { 1, 2, 3, 4, 6 }) // 1 has no entry at all
    {
        probe->handleMidiMessage (juce::MidiMessage::programChange (1, program));
        EXPECT_EQ (probe->getCurrentProgram(), program);
        EXPECT_EQ (probe->getStateTree().createXml()->toString(), before) << program;
    }
    EXPECT_FALSE (probe->getStateTree().hasProperty ("CurrentPreset"));
}

TEST_F (MidiFixture, ProgramChangesObeyEnableChannelAndAssignmentFlags)
{
    const auto preset = writePreset ("p.xml", R"(<FrameworkTest><PARAM id="Gain" value="3.0"/></FrameworkTest>)");
    probe->setPCPresetPath (7, preset.getFullPathName());
    probe->setPCEnabled (7, false);

    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 7));
    // A disabled assignment drops the message entirely: even the program number stays, unlike with
    // a preset that cannot be used.
    EXPECT_EQ (probe->getCurrentProgram(), 0);

    probe->setPCEnabled (7, true);
    // Program changes follow the ch and enable attributes of the controller map; their own map has
    // just the presets and their flags.
    setControllerMap (R"(<PARAMETERS_CC ch="4"/>)");
    probe->handleMidiMessage (juce::MidiMessage::programChange (3, 7));
    EXPECT_EQ (probe->getCurrentProgram(), 0);

    setControllerMap (R"(<PARAMETERS_CC enable="0"/>)");
    probe->handleMidiMessage (juce::MidiMessage::programChange (1, 7));
    EXPECT_EQ (probe->getCurrentProgram(), 0);

    setControllerMap (R"(<PARAMETERS_CC ch="4"/>)");
    // The same number is sent for the fourth time and loads now, which also shows that the refused
    // messages did not record 7 as the current program.
    probe->handleMidiMessage (juce::MidiMessage::programChange (4, 7));
    EXPECT_EQ (probe->getCurrentProgram(), 7);
    EXPECT_NEAR (probe->getParameterValue ("Gain"), 3.0f, 1e-6f);
}
