// What a slot holds: the slot value's format, refusals and errors, saving, swap, copy
// and paste.
#include "HostEngineFixture.h"

namespace BA::HostEngineTest
{
// The slot value carries two texts, the plug-in's description and its state. The checks cover both
// directions: what the writer makes must read back unchanged, and the reader must return false for
// a root tag that is not exactly PLUGIN, the lower-case one included.
TEST (SlotValue, IsAPluginDocumentWithDescriptionThenState)
{
    const auto value = PluginHostProcessor::createPluginSlotText ("<desc/>", "4.AAAA");
    EXPECT_TRUE (value.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN desc="));
    EXPECT_LT (value.indexOf ("desc="), value.indexOf ("state="));

    juce::String desc, state;
    ASSERT_TRUE (PluginHostProcessor::parsePluginSlotText (value, desc, state));
    EXPECT_EQ (desc, "<desc/>");
    EXPECT_EQ (state, "4.AAAA");

    // the last one nested 30,000 deep, as a damaged rig file could hold it
    const auto nested = "<PLUGIN>" + juce::String::repeatedString ("<P>", 30000) + juce::String::repeatedString ("</P>", 30000) + "</PLUGIN>";
    // The nested text has the right root tag, so its refusal rests on what lies inside that tag,
    // not on the name.
    for (const juce::String& junk : { juce::String(), juce::String ("not xml"), juce::String ("<plugin desc=\"x\"/>"),
                                      juce::String ("<OTHER desc=\"x\"/>"), nested })
        EXPECT_FALSE (PluginHostProcessor::parsePluginSlotText (junk, desc, state)) << junk.substring (0, 40);

    // Missing attributes are no refusal: the call succeeds with both texts empty, even though the
    // same two strings held "<desc/>" and "4.AAAA" earlier.
    ASSERT_TRUE (PluginHostProcessor::parsePluginSlotText ("<PLUGIN/>", desc, state));
    EXPECT_TRUE (desc.isEmpty() && state.isEmpty());
}

// One value that puts a slot in error, with what the host must report for it. The value is a
// function so that the plug-in is described when the test body runs, not when the parameter list
// is built.
struct BadSlot
{
    const char* what;
    std::function<juce::String()> value;
    const char* error; // the start of the slot's error text
    bool missing;      // listed in the missing-plug-ins message
};

class SlotInError : public HostEngineTest, public ::testing::WithParamInterface<BadSlot>
{
};

// Changes only the file in an otherwise valid description of the gain plug-in, so whatever the
// host objects to is the file.
juce::String withModuleFile (const juce::String& file)
{
    auto description = describePlugin (gainPlugin);
    description.fileOrIdentifier = file;
    return PluginHostProcessor::createPluginSlotText (PluginHostProcessor::createDescriptionText (description),
                                                      gainStateText (0.5f, 0));
}

// Slot 0 first plays a working gain of 0.5. Without it, an output of 1 afterwards could not show
// that the earlier instance stopped playing.
TEST_P (SlotInError, IsSilentInTheChainAndKeepsItsValueForSaving)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (0.5f));
    // The level is read from one sample only after 8000 have run, because an exchange fades down
    // and up again. At 48 kHz the two legs take 2 x 2400 = 4800 samples.
    processConstant (host, 1.0f, 8000, 512);
    ASSERT_FLOAT_EQ (processConstant (host, 1.0f, 1, 1).front(), 0.5f);

    const auto value = GetParam().value();
    setSlot (0, value);

    EXPECT_TRUE (host.slotHasError (0));
    EXPECT_TRUE (host.getSlotError (0).startsWith (GetParam().error)) << host.getSlotError (0);
    // Only a plug-in that was not found counts as missing; a refused one is an error but must stay
    // out of that list.
    EXPECT_EQ (host.getMissingPlugins().size(), GetParam().missing ? 1 : 0);

    // The slot passes the signal through: the plug-in it held before no longer plays.
    processConstant (host, 1.0f, 8000, 512);
    // A slot in error has to be transparent: 1 comes out for 1, where the old gain would give 0.5
    // and a muted slot 0.
    EXPECT_FLOAT_EQ (processConstant (host, 1.0f, 1, 1).front(), 1.0f);
    EXPECT_EQ (host.getSlotInstance (0), nullptr);

    // Saving writes back exactly what the slot was loaded with.
    juce::MemoryBlock state;
    host.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    auto* slot0 = xml->getChildByAttribute ("id", "guessPlugin0");
    ASSERT_NE (slot0, nullptr);
    EXPECT_EQ (slot0->getStringAttribute ("value"), value);
}

// The "absolute" case names the module in the test folder by its full path, so it is the form of
// the path that is refused. The last argument turns "what" into the test's name, so each must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Contents, SlotInError,
    ::testing::Values (
        BadSlot { "missing", [] { return withModuleFile ("BA Not Installed.vst3"); }, "Plug-in not found", true },
        BadSlot { "foreign", [] { return slotValueOf (foreignPlugin); }, "Wrong Manufacturer", false },
        BadSlot { "sidechain", [] { return slotValueOf (sidechainPlugin); }, "Bus layout unsupported", false },
        BadSlot { "up", [] { return withModuleFile ("../vst3/BA Host Test Gain.vst3"); }, "Refused", false },
        BadSlot { "updown", [] { return withModuleFile ("sub\\..\\BA Host Test Gain.vst3"); }, "Refused", false },
        BadSlot { "absolute", [] { return withModuleFile (getTestVst3Folder().getChildFile (gainPlugin + ".vst3").getFullPathName()); }, "Refused", false },
        BadSlot { "inside", [] { return withModuleFile ("BA Host Test Gain.vst3/Contents/x86_64-linux/BA Host Test Gain.so"); }, "Refused", false }),
    [] (const ::testing::TestParamInfo<BadSlot>& test) { return std::string (test.param.what); });

// Counterpart of SlotInError: a value from which no plug-in description can be read leaves an
// empty slot, not one in error.
TEST_F (HostEngineTest, UnreadableValuesEmptyTheSlotWithoutAnError)
{
    auto& host = makeProcessor();

    for (const auto* junk : { "", "junk", "<PLUGIN desc=\"junk\" state=\"junk\"/>", "<OTHER/>" })
    {
        setSlot (0, gainSlotValue (0.5f));
        // The plug-in is loaded anew in each round, so that the null instance below comes from
        // this junk value and not from the round before.
        ASSERT_NE (host.getSlotInstance (0), nullptr);
        setSlot (0, junk);
        EXPECT_EQ (host.getSlotInstance (0), nullptr) << junk;
        EXPECT_FALSE (host.slotHasError (0)) << junk;
    }
}

// Only the description decides whether a plug-in is created. A state text that cannot be decoded
// must neither prevent that nor put the slot in error.
TEST_F (HostEngineTest, JunkStateTextStillCreatesThePlugin)
{
    auto& host = makeProcessor();
    setSlot (0, slotValueOf (gainPlugin, "12.!!!not base64"));
    EXPECT_NE (host.getSlotInstance (0), nullptr);
    EXPECT_FALSE (host.slotHasError (0));
}

// The latencies 3 and 5 mark the two states: after the swap slot 0 must report 5 and slot 1 must
// report 3.
TEST_F (HostEngineTest, SwapRecreatesBothFromTheirStatesFirstSlotFirst)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (0.5f, 3));
    setSlot (1, gainSlotValue (0.25f, 5));
    // Kept for comparing addresses only; it must not be dereferenced after the swap, which
    // replaces the instance.
    auto* first = host.getSlotInstance (0);

    host.swapSlots (0, 1);
    ASSERT_TRUE (waitForInstances (host));

    EXPECT_NE (host.getSlotInstance (0), first);
    EXPECT_TRUE (reachesLatency (host, 0, 5));
    EXPECT_TRUE (reachesLatency (host, 1, 3));
}

TEST_F (HostEngineTest, MovingASlotInErrorMovesItsValueIntact)
{
    auto& host = makeProcessor();
    const auto missing = withModuleFile ("BA Not Installed.vst3");
    setSlot (0, missing);
    setSlot (1, gainSlotValue (0.5f));

    host.swapSlots (0, 1);
    ASSERT_TRUE (waitForInstances (host));
    // There is no instance to ask for a state here, so the text itself has to travel with the
    // slot, character for character.
    EXPECT_EQ (host.getSlotValue (1), missing);
    EXPECT_TRUE (host.slotHasError (1));
    EXPECT_NE (host.getSlotInstance (0), nullptr);
    EXPECT_EQ (host.getSlotInstance (1), nullptr);

    // Pasting onto the slot in error leaves one instance playing there, not two.
    host.setCopiedSlot (0);
    host.pasteSlot (1);
    ASSERT_TRUE (waitForInstances (host));
    EXPECT_FALSE (host.slotHasError (1));
    EXPECT_NE (host.getSlotInstance (1), nullptr);

    processConstant (host, 1.0f, 8000, 512);
    // Slots 0 and 1 each apply 0.5, which gives 0.25. A second instance left in slot 1 would bring
    // it down to 0.125.
    EXPECT_FLOAT_EQ (processConstant (host, 1.0f, 1, 1).front(), 0.25f);
}

TEST_F (HostEngineTest, PasteWithoutACopiedSlotDoesNothingAndResetsForgetTheCopiedSlot)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (0.5f));
    const auto before = host.getSlotValue (3);
    host.pasteSlot (3);
    EXPECT_EQ (host.getSlotValue (3), before);

    host.setCopiedSlot (0);
    host.resetToDefaults();
    EXPECT_EQ (host.getCopiedSlot(), -1);
    // Set again because the reset has just cleared it; otherwise the check after replaceState
    // would pass without testing anything. -1 stands for no copied slot.
    host.setCopiedSlot (0);
    host.replaceState (juce::ValueTree ("Morvane"));
    EXPECT_EQ (host.getCopiedSlot(), -1);
}

TEST_F (HostEngineTest, StateRoundTripRebuildsOnlyTheSlotsThatDiffer)
{
    auto& host = makeProcessor();
    for (int slot : { 0, 3, 7 })
        setSlot (slot, gainSlotValue (0.5f, slot));

    juce::MemoryBlock state;
    host.getStateInformation (state);
    // The addresses serve as identity: an unchanged pointer shows that the slot kept its instance.
    auto* slot0 = host.getSlotInstance (0);
    auto* slot7 = host.getSlotInstance (7);

    // Saving re-creates nothing; loading the same state re-creates nothing.
    EXPECT_EQ (host.getSlotInstance (0), slot0);
    host.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForInstances (host));
    EXPECT_EQ (host.getSlotInstance (0), slot0);

    // A state in which only slot 3 differs re-creates only slot 3.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->getChildByAttribute ("id", "guessPlugin3")->setAttribute ("value", gainSlotValue (0.25f, 9));
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    host.setStateInformation (changed.getData(), (int) changed.getSize());
    ASSERT_TRUE (waitForInstances (host));
    EXPECT_EQ (host.getSlotInstance (0), slot0);
    EXPECT_EQ (host.getSlotInstance (7), slot7);
    EXPECT_TRUE (reachesLatency (host, 3, 9));

    // A fresh processor takes the same twelve values.
    MorvaneAudioProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForInstances (other));
    // Slot 3 of this host still holds the changed value with latency 9, so the saved state is
    // loaded again before the two processors are compared.
    host.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForInstances (host));
    for (int slot = 0; slot < PluginHostProcessor::numSlots; ++slot)
        EXPECT_EQ (other.getSlotValue (slot), host.getSlotValue (slot)) << slot;
}

TEST_F (HostEngineTest, ASlotWhoseExchangeIsOutstandingSavesItsNewPlugin)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (0.5f, 0));
    // No audio block runs after this call, so the fade cannot reach its zero point and the
    // exchange stays outstanding.
    setSlot (0, gainSlotValue (0.25f, 11));
    ASSERT_TRUE (host.isSlotExchangePending (0));

    host.prepareStateForSave();
    juce::String desc, state;
    ASSERT_TRUE (PluginHostProcessor::parsePluginSlotText (host.getSlotValue (0), desc, state));
    // The saved state must be that of the new plug-in, although the audio side has not taken it
    // over yet.
    EXPECT_EQ (state, host.getSlotStateText (0));
    EXPECT_TRUE (reachesLatency (host, 0, 11));
}

TEST_F (HostEngineTest, ASlotChangedAgainWhileCreatingTakesOnlyTheLatestValue)
{
    auto& host = makeProcessor();
    // Both values are written straight to the property with no wait between them, so the second
    // arrives before the first creation has been waited for.
    host.getExtensionState().setValue ("guessPlugin0", gainSlotValue (0.5f, 1));
    host.getExtensionState().setValue ("guessPlugin0", juce::String());
    ASSERT_TRUE (waitForInstances (host));
    // Gives a late result of the first creation time to arrive; it must be dropped, not put into
    // the emptied slot.
    test::runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_EQ (host.getSlotInstance (0), nullptr);
}
} // namespace BA::HostEngineTest

namespace BA::HostEngineTest
{
// The stored rig has latency 3 in slot 0 and nothing in slot 1; the edited one has 6 and 2. The
// first swap must also empty slot 1, and the second must bring back both edited plug-ins, which
// shows that swapping keeps the rig it leaves.
TEST_F (HostEngineTest, CompareSwapsBetweenTwoRigsWithTheirPluginStates)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (0.5f, 3));
    host.storeCompareState();

    setSlot (0, gainSlotValue (0.25f, 6));
    setSlot (1, gainSlotValue (0.25f, 2));
    host.swapCompareState();
    ASSERT_TRUE (waitForInstances (host));
    EXPECT_TRUE (reachesLatency (host, 0, 3));
    EXPECT_EQ (host.getSlotInstance (1), nullptr);

    host.swapCompareState();
    ASSERT_TRUE (waitForInstances (host));
    EXPECT_TRUE (reachesLatency (host, 0, 6));
    EXPECT_TRUE (reachesLatency (host, 1, 2));
}
} // namespace BA::HostEngineTest
