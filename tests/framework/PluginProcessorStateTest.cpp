// The state tree: chunk round trips, bad chunks, missing entries, compare, presets.
#include "ProcessorProbe.h"

#include <support/HostNotifications.h>

#include <gtest/gtest.h>

#include <functional>

using BA::Test::ProcessorProbe;

namespace
{
// Goes through getStateInformation, the call a host makes to save, so the tests see the same bytes
// a session would hold.
juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Gives null when the block does not hold JUCE's binary XML. Callers dereference the result
// unchecked, so pass only chunks that saveState has just produced.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The parse result is dereferenced at once, so xmlText must be well-formed XML. Text that is
// broken on purpose needs a hand-built block, as in BadChunksChangeNothing.
juce::MemoryBlock chunkOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Looks at direct children only and returns the first match, or null if the id has no entry. The
// pointer belongs to state, so the XML must be kept in a variable for as long as the entry is
// used.
const juce::XmlElement* paramEntry (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so every test starts with parameters at their
// defaults, slot0 at "empty" and no compare state stored.
struct StateFixture : public ::testing::Test
{
    ProcessorProbe probe;

    StateFixture() { probe.addExtensionParameter ("slot0", juce::var ("empty")); }
};
} // namespace

TEST_F (StateFixture, FreshStateIsTypedWithTheProductCodeAndCarriesEveryParameter)
{
    const auto xml = probe.createStateXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("FrameworkTest"));
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");
    EXPECT_EQ (xml->getAttributeName (0), "version");

    // The probe adds Gain, Mode and Switch itself; power has to come out of initialiseProcessor,
    // which gets withPower = true by default.
    for (const auto* id : { "Gain", "Mode", "Switch", "power" })
    {
        const auto* entry = paramEntry (*xml, id);
        ASSERT_NE (entry, nullptr) << id;
        EXPECT_TRUE (entry->hasAttribute ("value")) << id;
    }
    // Entries hold the value in the parameter's own range: the Gain default is written as 7.2, not
    // as the normalised 0.72.
    EXPECT_NEAR (paramEntry (*xml, "Gain")->getDoubleAttribute ("value"), 7.2, 1e-6);
}

TEST_F (StateFixture, SavedStateRestoresEveryValueAndCarriesTheBuildVersion)
{
    // Gain, Mode, Switch and slot0 all move away from their defaults (7.2, 1, on, "empty"), so a
    // load that did nothing could not pass.
    probe.setValueOf ("Gain", 3.3f);
    probe.setValueOf ("Mode", 2.0f);
    probe.setValueOf ("Switch", 0.0f);
    probe.setValueOf ("power", 0.0f);
    probe.getExtensionState().setValue ("slot0", "something");
    // The tree now says 0.9.0, yet the saved chunk must say 1.0.0: saving stamps the version of
    // the running build over whatever the tree carried.
    probe.setStateVersion ("0.9.0");
    const auto saved = saveState (probe);

    // A second processor is used so that the values can only have come from the chunk. It has to
    // register slot0 as the fixture does, since unknown extension ids are ignored.
    ProcessorProbe other;
    other.addExtensionParameter ("slot0", juce::var ("empty"));
    loadState (other, saved);

    EXPECT_NEAR (other.getParameterValue ("Gain"), 3.3f, 1e-6f);
    EXPECT_EQ (other.getParameterValue ("Mode"), 2.0f);
    EXPECT_FALSE (other.isParameterOn ("Switch"));
    EXPECT_FALSE (other.isParameterOn ("power"));
    EXPECT_EQ (other.getExtensionState().getParameter ("slot0")->value.toString(), "something");
    EXPECT_EQ (xmlOf (saved)->getStringAttribute ("version"), "1.0.0");
}

// JUCE's value tree state copies parameter values into its tree from a timer, which cannot fire
// here, so saving has to fetch the current values itself. Three different values in a row expose a
// save that lags one change behind.
TEST_F (StateFixture, AutomationJustBeforeASaveIsInTheSavedState)
{
    // no message loop runs between the change and the save
    for (auto value : { 1.0f, 9.5f, 2.2f })
    {
        probe.setValueOf ("Gain", value);
        const auto xml = xmlOf (saveState (probe));
        EXPECT_NEAR (paramEntry (*xml, "Gain")->getDoubleAttribute ("value"), value, 1e-5);
    }
}

// Every rejected chunk must leave the state identical, judged by comparing the whole saved XML
// with a copy taken beforehand. The probe is not reset between chunks, so one that got through
// would also fail the checks after it.
TEST_F (StateFixture, BadChunksChangeNothing)
{
    probe.setValueOf ("Gain", 1.5f);
    const auto before = probe.createStateXml()->toString();

    const auto valid = saveState (probe);
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    juce::MemoryBlock garbage (333);
    // The fixed seed gives the same 333 bytes on each run, which keeps a failure repeatable.
    juce::Random random (3);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    // Both chunks are well-formed and differ from this product only in the root name, the second
    // one only in its case. Their Gain of 9.0 would show against the current 1.5 if either were
    // applied.
    const auto foreign = chunkOf (R"(<GravikV2 version="3.0.2"><PARAM id="Gain" value="9.0"/></GravikV2>)");
    const auto otherCase = chunkOf (R"(<frameworktest version="1.0.0"><PARAM id="Gain" value="9.0"/></frameworktest>)");
    // cut inside the root's opening tag: JUCE's parser would return an empty root
    const auto cutInTag = [] (const char* text)
    {
        // Lays out JUCE's binary XML by hand, because copyXmlToBinary starts from a parsed element
        // and cannot write broken text: four marker bytes, the text length in four bytes, then the
        // text. For "<FrameworkTest version=" that is 4 + 4 + 23 = 31 bytes, so header and length
        // are right and only the XML is at fault.
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (juce::uint32) strlen (text);
        block.append (&length, 4);
        block.append (text, length);
        return block;
    };
    const auto openTag = cutInTag ("<FrameworkTest version=");
    const auto openTag2 = cutInTag ("<FrameworkTest version=\"1.0.0\"");
    // Here a complete Gain entry precedes the cut. Applying the part that can be read would move
    // Gain from 1.5 to 1.0.
    const auto unclosed = cutInTag ("<FrameworkTest version=\"1.0.0\"><PARAM id=\"Gain\" value=\"1.0\"/>");
    juce::MemoryBlock longerThanItIs (valid);
    longerThanItIs.setSize (valid.getSize() - 2); // the text now ends before its announced length

    for (const juce::MemoryBlock* chunk : std::initializer_list<const juce::MemoryBlock*> {
             &truncated, &garbage, &foreign, &otherCase, &openTag, &openTag2, &unclosed, &longerThanItIs })
    {
        loadState (probe, *chunk);
        EXPECT_EQ (probe.createStateXml()->toString(), before);
    }

    // These two bypass loadState because a MemoryBlock cannot have a negative size. In the second
    // call the data is a valid chunk, so the size alone has to cause the rejection.
    probe.setStateInformation (nullptr, 0);
    probe.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (probe.createStateXml()->toString(), before);
}

TEST_F (StateFixture, ParameterMissingFromALoadedStateKeepsItsValueAndIsSavedWithIt)
{
    probe.setValueOf ("Gain", 2.5f);
    loadState (probe, chunkOf (R"(<FrameworkTest version="1.0.0"><PARAM id="Mode" value="0"/></FrameworkTest>)"));

    EXPECT_EQ (probe.getParameterValue ("Mode"), 0.0f);
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 2.5f, 1e-6f);

    // The loaded XML had no Gain entry, but the next save must write one with a value; otherwise
    // the 2.5 would be lost when that save is loaded elsewhere.
    const auto xml = probe.createStateXml();
    const auto* gain = paramEntry (*xml, "Gain");
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->hasAttribute ("value"));
    EXPECT_NEAR (gain->getDoubleAttribute ("value"), 2.5, 1e-6);
}

// Gain 4.0 is neither the default 7.2 nor an end of the 0 to 10 range, so a fallback to the
// default, to zero or to a clamped infinity would be noticed. 1e999 is too large for a double, and
// JUCE's number parsing turns "abc" into 0 without reporting an error.
TEST_F (StateFixture, UnreadableStoredValuesLeaveTheParameterAsItWas)
{
    for (const auto* text : { "nan", "NaN", "inf", "-inf", "1e999", "abc", "" })
    {
        probe.setValueOf ("Gain", 4.0f);
        probe.setValueOf ("Mode", 1.0f);
        loadState (probe, chunkOf (juce::String (R"(<FrameworkTest><PARAM id="Gain" value=")") + text
                                   + R"("/><PARAM id="Mode" value=")" + text + R"("/></FrameworkTest>)"));

        EXPECT_NEAR (probe.getParameterValue ("Gain"), 4.0f, 1e-6f) << text;
        EXPECT_EQ (probe.getParameterValue ("Mode"), 1.0f) << text;
        // The bad text must not survive in the tree either: a save right after the load has to
        // write the number 4.0 again.
        const auto xml = probe.createStateXml();
        EXPECT_NEAR (paramEntry (*xml, "Gain")->getDoubleAttribute ("value"), 4.0, 1e-6) << text;
    }
}

// Extension values differ from parameters here: a missing parameter keeps its value, while a
// missing extension value turns void, not back to its default "empty".
TEST_F (StateFixture, MissingExtensionValueBecomesVoidAndIsSavedWithOnlyItsId)
{
    probe.getExtensionState().setValue ("slot0", "full");
    // Drops the notification for "full", so the single entry expected below can only come from the
    // load.
    probe.exChanges.clear();

    loadState (probe, chunkOf (R"(<FrameworkTest version="1.0.0"/>)"));

    ASSERT_EQ (probe.exChanges.size(), 1u);
    EXPECT_EQ (probe.exChanges[0].first, "slot0");
    EXPECT_TRUE (probe.exChanges[0].second.isVoid());

    const auto xml = probe.createStateXml();
    const auto* entry = xml->getChildByName ("EXPARAM");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getStringAttribute ("id"), "slot0");
    // Leaving the attribute out keeps void distinct from an empty string, which would be written
    // as an empty value.
    EXPECT_FALSE (entry->hasAttribute ("value"));
}

// Of the three calls only the first counts: the second sets an equal value, and the third names an
// id that was never registered, which must create neither a parameter nor a child in the tree.
TEST_F (StateFixture, ExtensionValuesNotifyOnlyOnChangeAndIgnoreUnknownIds)
{
    probe.exChanges.clear();
    probe.getExtensionState().setValue ("slot0", "a");
    probe.getExtensionState().setValue ("slot0", "a");
    probe.getExtensionState().setValue ("unknown", "b");

    ASSERT_EQ (probe.exChanges.size(), 1u);
    EXPECT_EQ (probe.exChanges[0].second.toString(), "a");
    EXPECT_EQ (probe.getExtensionState().getParameter ("unknown"), nullptr);
    EXPECT_FALSE (probe.getStateTree().getChildWithProperty ("id", "unknown").isValid());
}

TEST_F (StateFixture, ParametersAndExtensionsShareOneTreeAfterEveryReplacement)
{
    const auto check = [this]
    {
        // ValueTree's == asks whether both handles refer to the same node, not whether the
        // contents match. If one side kept an old tree after a replacement, its later changes
        // would no longer reach the other.
        EXPECT_EQ (probe.getValueTreeState().state, probe.getExtensionState().tree);
    };

    check();
    loadState (probe, saveState (probe));
    check();
    probe.swapCompareState();
    check();
    probe.loadPresetDocument (*probe.createStateXml());
    check();
}

// The first swap puts the live state away and brings in the defaults, the second exchanges them
// again: Gain goes 1.1, 7.2, 1.1 and slot0 "mine", "empty", "mine".
TEST_F (StateFixture, CompareSwapWithNothingStoredGivesDefaultsAndASecondSwapRestores)
{
    probe.setValueOf ("Gain", 1.1f);
    probe.getExtensionState().setValue ("slot0", "mine");

    probe.swapCompareState();
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 7.2f, 1e-6f);
    EXPECT_EQ (probe.getExtensionState().getParameter ("slot0")->value.toString(), "empty");

    probe.swapCompareState();
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 1.1f, 1e-6f);
    EXPECT_EQ (probe.getExtensionState().getParameter ("slot0")->value.toString(), "mine");
}

TEST_F (StateFixture, StoredCompareStateIsWhatASwapBringsBack)
{
    probe.setValueOf ("Gain", 5.0f);
    probe.storeCompareState();
    probe.setValueOf ("Gain", 6.0f);

    probe.swapCompareState();
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 5.0f, 1e-6f);
    probe.swapCompareState();
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 6.0f, 1e-6f);
}

TEST_F (StateFixture, ResetToDefaultsRestoresEverythingAndClearsTheUndoHistory)
{
    probe.getUndoManager().beginNewTransaction();
    probe.getExtensionState().setValue ("slot0", "x");
    probe.setValueOf ("Gain", 0.5f);
    probe.getUndoManager().beginNewTransaction();
    // Without this check the last expectation could pass simply because there had never been
    // anything to undo.
    ASSERT_TRUE (probe.getUndoManager().canUndo());

    probe.resetToDefaults();

    EXPECT_NEAR (probe.getParameterValue ("Gain"), 7.2f, 1e-6f);
    EXPECT_EQ (probe.getExtensionState().getParameter ("slot0")->value.toString(), "empty");
    EXPECT_FALSE (probe.getUndoManager().canUndo());
}

TEST_F (StateFixture, PresetDocumentOfThisProductIsAppliedWithItsVersion)
{
    const auto document = juce::parseXML (R"(<FrameworkTest version="0.5.0"><PARAM id="Gain" value="2.0"/></FrameworkTest>)");
    probe.getExtensionState().setValue ("slot0", "kept?");
    probe.setValueOf ("Mode", 2.0f);

    EXPECT_TRUE (probe.loadPresetDocument (*document));
    EXPECT_NEAR (probe.getParameterValue ("Gain"), 2.0f, 1e-6f);
    EXPECT_EQ (probe.getParameterValue ("Mode"), 2.0f); // not in the document: kept
    EXPECT_TRUE (probe.getExtensionState().getParameter ("slot0")->value.isVoid());
    // A preset's version stays in the tree as loaded; the build version is put in when a state is
    // saved.
    EXPECT_EQ (probe.getStateTree().getProperty ("version").toString(), "0.5.0");
}

TEST_F (StateFixture, PresetDocumentOfAnotherProductChangesNothing)
{
    probe.getExtensionState().setValue ("slot0", "kept");
    const auto before = probe.createStateXml()->toString();
    // The raw tree is compared as well because saved XML carries the build version, which would
    // hide a version taken over from the refused document.
    const auto treeBefore = probe.getStateTree().createXml()->toString();

    const auto document = juce::parseXML (R"(<GravikV2 version="2.0.0"><PARAM id="Gain" value="1.0"/></GravikV2>)");
    EXPECT_FALSE (probe.loadPresetDocument (*document));
    const auto otherCase = juce::parseXML (R"(<FRAMEWORKTEST version="2.0.0"><PARAM id="Gain" value="1.0"/></FRAMEWORKTEST>)");
    EXPECT_FALSE (probe.loadPresetDocument (*otherCase));

    EXPECT_EQ (probe.createStateXml()->toString(), before);
    EXPECT_EQ (probe.getStateTree().createXml()->toString(), treeBefore);
}

//==============================================================================
// What a preset load and the A/B swap tell the host, the product and the extension
// listeners: each value the step changes, once, with its final value; nothing else.

namespace
{
// Copies of the probe's records for one step. What the host heard stays in HostNotifications and
// is read there before the next step clears it.
struct Told
{
    std::vector<std::pair<juce::String, float>> product;
    std::vector<std::pair<juce::String, juce::var>> extensions;
};

// Clearing all three records just before the step keeps the setup's own notifications out of the
// counts.
template <typename Step>
Told whatIsTold (ProcessorProbe& probe, BA::Test::HostNotifications& host, Step&& step)
{
    probe.changes.clear();
    probe.exChanges.clear();
    host.changes.clear();
    step();
    return { probe.changes, probe.exChanges };
}
} // namespace

TEST_F (StateFixture, PresetLoadTellsEachChangedValueOnceAndNothingElse)
{
    probe.setValueOf ("Gain", 3.0f);
    probe.setValueOf ("Mode", 2.0f);
    probe.getExtensionState().setValue ("slot0", "amp");
    BA::Test::HostNotifications host (probe);

    // the preset of the current state changes nothing
    const auto same = probe.createStateXml();
    auto told = whatIsTold (probe, host, [&] { EXPECT_TRUE (probe.loadPresetDocument (*same)); });
    EXPECT_TRUE (host.changes.empty()) << host.describe();
    EXPECT_TRUE (told.product.empty());
    EXPECT_TRUE (told.extensions.empty()) << "slot0 told " << told.extensions.size() << " times";

    // one that changes Gain and the slot, leaves Mode out and has Switch as it is
    const auto other = juce::parseXML (R"(<FrameworkTest version="1.0.0"><PARAM id="Gain" value="5.5"/><PARAM id="Switch" value="1"/>)"
                                       R"(<EXPARAM id="slot0" value="cabinet"/></FrameworkTest>)");
    told = whatIsTold (probe, host, [&] { EXPECT_TRUE (probe.loadPresetDocument (*other)); });

    ASSERT_EQ (host.changes.size(), 1u) << host.describe();
    EXPECT_EQ (host.changes[0].id, "Gain");
    EXPECT_NEAR (host.changes[0].value, 5.5f, 1e-5f);
    ASSERT_EQ (told.product.size(), 1u);
    EXPECT_EQ (told.product[0].first, "Gain");
    ASSERT_EQ (told.extensions.size(), 1u);
    EXPECT_EQ (told.extensions[0].second.toString(), "cabinet");
    EXPECT_EQ (probe.getParameterValue ("Mode"), 2.0f);

    // one without the slot empties it, once
    const auto withoutSlot = juce::parseXML (R"(<FrameworkTest version="1.0.0"><PARAM id="Gain" value="5.5"/></FrameworkTest>)");
    told = whatIsTold (probe, host, [&] { EXPECT_TRUE (probe.loadPresetDocument (*withoutSlot)); });
    EXPECT_TRUE (host.changes.empty()) << host.describe();
    ASSERT_EQ (told.extensions.size(), 1u);
    EXPECT_TRUE (told.extensions[0].second.isVoid());
}

TEST_F (StateFixture, CompareSwapTellsOnlyWhatDiffersBetweenTheTwoStates)
{
    probe.setValueOf ("Gain", 2.0f);
    probe.getExtensionState().setValue ("slot0", "A");
    probe.storeCompareState();
    probe.setValueOf ("Gain", 8.0f);
    BA::Test::HostNotifications host (probe);

    // Gain is 2.0 in the stored state and 8.0 in the live one, so three swaps give 2, 8, 2. slot0
    // is "A" on both sides and must stay silent each time.
    for (const auto expectedGain : { 2.0f, 8.0f, 2.0f })
    {
        const auto told = whatIsTold (probe, host, [&] { probe.swapCompareState(); });

        ASSERT_EQ (host.changes.size(), 1u) << host.describe();
        EXPECT_EQ (host.changes[0].id, "Gain");
        EXPECT_NEAR (host.changes[0].value, expectedGain, 1e-5f);
        EXPECT_NEAR (probe.getParameterValue ("Gain"), expectedGain, 1e-5f);
        EXPECT_EQ (told.product.size(), 1u);
        EXPECT_TRUE (told.extensions.empty());
    }
}

TEST_F (StateFixture, DefaultsTellOnlyTheValuesThatWereNotAtTheirDefaults)
{
    BA::Test::HostNotifications host (probe);

    // a swap with nothing stored goes to the defaults, and so does a reset
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "swap with nothing stored", [this] { probe.swapCompareState(); } },
        { "reset", [this] { probe.resetToDefaults(); } },
    };

    for (const auto& [what, step] : steps)
    {
        SCOPED_TRACE (what);
        // Set again for each step, since the step before has already brought both back to their
        // defaults. The other parameters are at their defaults throughout, so only Mode, returning
        // from 0 to 1, may reach the host.
        probe.setValueOf ("Mode", 0.0f);
        probe.getExtensionState().setValue ("slot0", "full");

        const auto told = whatIsTold (probe, host, step);

        ASSERT_EQ (host.changes.size(), 1u) << host.describe();
        EXPECT_EQ (host.changes[0].id, "Mode");
        EXPECT_EQ (host.changes[0].value, 1.0f);
        EXPECT_EQ (told.product.size(), 1u);
        ASSERT_EQ (told.extensions.size(), 1u);
        EXPECT_EQ (told.extensions[0].second.toString(), "empty");
    }
}
