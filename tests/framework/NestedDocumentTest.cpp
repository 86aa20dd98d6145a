// Documents from outside nested tens of thousands of levels deep: a state chunk, a preset
// loaded by a MIDI program change and the settings file. Each is read in a process of its
// own, where a stack overflow would fail only that test.
#include "ProcessorProbe.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>
#include <support/OwnProcess.h>

#include <gtest/gtest.h>

using BA::Test::ProcessorProbe;

namespace
{
/** The opening text, then `levels` nested elements, then the closing text. */
juce::String nestedIn (const juce::String& opening, const juce::String& tag, int levels, const juce::String& closing)
{
    return opening + juce::String::repeatedString ("<" + tag + ">", levels)
           + juce::String::repeatedString ("</" + tag + ">", levels) + closing;
}

juce::File settingsFile()
{
    return BA::Platform::getSettingsFolder().getChildFile ("Framework Test.settings");
}
} // namespace

TEST (NestedDocumentWorker, DISABLED_StateChunk)
{
    // 30,000 levels, 210 KB: what a damaged or hostile project can hand the plug-in
    const auto text = nestedIn (R"(<FrameworkTest version="1.0.0">)", "PARAM", 30000, "</FrameworkTest>");
    juce::MemoryBlock chunk;
    chunk.append ("VC2!", 4);
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();
    chunk.append (&length, 4);
    chunk.append (text.toRawUTF8(), length);
    ASSERT_GT (chunk.getSize(), 200000u);

    ProcessorProbe probe;
    probe.setValueOf ("Gain", 1.5f);
    const auto before = probe.createStateXml()->toString();

    probe.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (probe.createStateXml()->toString(), before);
}

TEST (NestedDocumentWorker, DISABLED_PresetOfAProgramChange)
{
    const auto preset = juce::File (juce::String::fromUTF8 (std::getenv ("BA_TEST_HOME"))).getChildFile ("Nested.xml");
    ASSERT_TRUE (preset.replaceWithText (nestedIn (R"(<FrameworkTest version="1.0.0">)", "PARAM", 30000, "</FrameworkTest>")));

    ProcessorProbe probe;
    probe.setPCPresetPath (5, preset.getFullPathName());
    probe.setValueOf ("Gain", 1.5f);
    const auto before = probe.createStateXml()->toString();

    probe.handleMidiMessage (juce::MidiMessage::programChange (1, 5));

    EXPECT_EQ (probe.createStateXml()->toString(), before);
    EXPECT_FALSE (probe.getStateTree().hasProperty ("CurrentPreset"));
}

TEST (NestedDocumentWorker, DISABLED_SettingsFile)
{
    // 40,000 levels inside a MIDI map, 280 KB: opening the product used to crash every time
    const auto text = nestedIn ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"MidiCCXML\">", "P", 40000,
                                "</VALUE>\n</PROPERTIES>\n");
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().replaceWithText (text));
    juce::MemoryBlock written;
    ASSERT_TRUE (settingsFile().loadFileAsData (written));
    ASSERT_GT (written.getSize(), 280000u);

    {
        ProcessorProbe probe;
        EXPECT_FALSE (probe.getProductSettings()->isValidFile());
        EXPECT_EQ (probe.getCCNumber ("Gain"), -1);

        juce::MemoryBlock afterReading;
        settingsFile().loadFileAsData (afterReading);
        EXPECT_TRUE (afterReading == written) << "reading the file changed it";

        // the first change replaces what could not be read
        probe.setCCNumber ("Gain", 7);
    }

    ProcessorProbe reopened;
    EXPECT_TRUE (reopened.getProductSettings()->isValidFile());
    EXPECT_EQ (reopened.getCCNumber ("Gain"), 7);
}

TEST (NestedDocument, ReadingOneFromOutsideNeitherCrashesNorChangesAnything)
{
    for (const auto* worker : { "DISABLED_StateChunk", "DISABLED_PresetOfAProgramChange", "DISABLED_SettingsFile" })
        EXPECT_TRUE (BA::Test::passesInItsOwnProcess (juce::String ("NestedDocumentWorker.") + worker));
}
