// The holder: block chunking, the play head, the device state, and the rig documents.
#include "HostEngineFixture.h"

#include <framework/SettingsFile.h>
#include <host/PluginCatalogue.h>

namespace BA::HostEngineTest
{
namespace
{
/** A device that only answers what the chunking adapter asks. */
class FakeDevice : public juce::AudioIODevice
{
public:
    explicit FakeDevice (int bufferSize) : juce::AudioIODevice ("fake", "fake"), size (bufferSize) {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { size }; }
    int getDefaultBufferSize() override { return size; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    // This is the size the chunks have to follow.
    int getCurrentBufferSizeSamples() override { return size; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // The number is a bit mask: 3 sets bits 0 and 1, so both channels are active, here and for the
    // inputs.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int size;
};

// Notes the length and position of each chunk the adapter passes on, then hands it to the real
// callback, so the normal processing still runs.
class RecordingHolder : public MorvanePluginHolder
{
public:
    RecordingHolder() : MorvanePluginHolder (nullptr, {}, nullptr, {}, false) {}

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        calls.push_back (numSamples);
        // The chunk's start within the output buffer, in samples. Channel 1 is measured, so an
        // adapter that moves just the first channel's pointer is caught. The base must point into
        // the same buffer, or the subtraction has no meaning.
        offsets.push_back ((int) (out[1] - base));
        MorvanePluginHolder::audioDeviceIOCallbackWithContext (in, numIn, out, numOut, numSamples, context);
    }

    std::vector<int> calls, offsets;
    const float* base = nullptr;
};

// Makes the asynchronous save blocking by running the message loop until the callback has come. A
// save that does not finish within 10 seconds counts as failed, since ok is still false then.
bool saveRig (MorvanePluginHolder& holder, const juce::File& file)
{
    auto done = false, ok = false;
    // The three flags turn off the overwrite warning, the file chooser and the failure message,
    // which would wait for a user.
    holder.saveAsAsync (file, false, false, false, [&] (juce::FileBasedDocument::SaveResult result)
                        {
                            done = true;
                            ok = result == juce::FileBasedDocument::savedOk;
                        });
    test::runMessageLoopUntil ([&] { return done; }, std::chrono::seconds (10));
    return ok;
}

juce::File testFolder()
{
    auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("BA_TEST_HOME", "/tmp")).getChildFile ("rigs");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST_F (HostEngineTest, DeviceBlocksAreCutToTheBufferSize)
{
    RecordingHolder holder;
    FakeDevice device (256);
    // The adapter meets the device and its buffer size here, so this comes before the first block.
    holder.getChunkingCallback().audioDeviceAboutToStart (&device);

    for (const auto& [samples, expected] : { std::pair { 1024, std::vector<int> { 256, 256, 256, 256 } },
                                            std::pair { 300, std::vector<int> { 256, 44 } },
                                            std::pair { 256, std::vector<int> { 256 } } })
    {
        juce::AudioBuffer<float> in (2, samples), out (2, samples);
        holder.calls.clear();
        holder.offsets.clear();
        // The buffers are local to one pass, so the base is taken anew before each block is sent.
        holder.base = out.getReadPointer (1);
        holder.getChunkingCallback().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2,
                                                                       samples, {});
        EXPECT_EQ (holder.calls, expected) << samples;
        // The last chunk has to end where the block ends: offset 1024 - 256 = 768 in the first
        // case, 300 - 44 = 256 in the second, and 0 for the block that needs no cut.
        EXPECT_EQ (holder.offsets.back(), samples - expected.back()) << samples;
    }

    // The device is declared after the holder and is destroyed before it, so its use is ended here
    // first.
    holder.getChunkingCallback().audioDeviceStopped();
}

TEST_F (HostEngineTest, TheProcessorStartsAt44100And512AndTheTempoAt120)
{
    // No device is opened here, so the values below are those the holder chooses by itself.
    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    EXPECT_EQ (holder.getProcessor()->getSampleRate(), 44100.0);
    EXPECT_EQ (holder.getProcessor()->getBlockSize(), 512);
    EXPECT_EQ (holder.getPosition()->getBpm(), 120.0);
    EXPECT_EQ (holder.getProcessor()->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // The holder makes itself known as the current instance while it is constructed.
    EXPECT_EQ (MorvanePluginHolder::getInstance(), &holder);
    EXPECT_FALSE (holder.hasChangedSinceSaved());
}

TEST_F (HostEngineTest, TheTempoComesFromTheSettings)
{
    writeHostSetting ("BmpHost", "93.5");
    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    EXPECT_EQ (holder.getPosition()->getBpm(), 93.5);
    // The settings file outlives the test, so the tempo goes back to 120, the value that the test
    // of the starting values expects.
    writeHostSetting ("BmpHost", "120");
}

TEST_F (HostEngineTest, JunkDeviceStateOrNoDeviceOpensNothingAndRewritesNoFile)
{
    // Four kinds of bad state: text that is no XML, a setup with an unknown device and a negative
    // rate, a well-formed document with another root tag, and an empty text.
    for (const auto* junk : { "junk", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"nowhere\" audioDeviceRate=\"-5\"/>",
                              "<OTHER/>", "" })
    {
        writeHostSetting ("audioSetup", junk);
        // A temporary processor is made just to ask for its settings options, which lead to the
        // file. It is gone again before the text is read, so anything it writes is already part of
        // the comparison base.
        const auto file = SettingsFile::getDefaultFile ([] { MorvaneAudioProcessor p; return p.getSettingsOptions(); }());
        const auto before = file.loadFileAsString();
        {
            MorvanePluginHolder holder (nullptr, {}, nullptr, { MorvanePluginHolder::ChannelConfiguration { 2, 2 } }, true);
            // Compared while the holder is alive, so its construction alone has to leave the file
            // untouched.
            EXPECT_EQ (file.loadFileAsString(), before) << junk;
            holder.getDeviceManager().closeAudioDevice();
        }
    }
}

//==============================================================================
TEST_F (HostEngineTest, RigFilesHoldTheStateAndReadBackToTheSameSlots)
{
    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    auto& host = *holder.getProcessor();
    // No audio device runs in this test, so the processor is prepared by hand.
    host.prepareToPlay (48000.0, 512);
    // The latency of 7 serves as a mark: after the file is read back, it shows that the saved
    // state reached the new instance.
    host.getExtensionState().setValue ("guessPlugin2", gainSlotValue (0.5f, 7));
    // The amplifier with settings of its own: taking them is no change of the rig either.
    auto amplifierState = std::map<juce::String, float>();
    amplifierState["Gain"] = 0.8f;
    amplifierState["Bass"] = 0.2f;
    host.getExtensionState().setValue ("guessPlugin4", slotValueOf (amplifierPlugin, stateTextOf (amplifierPlugin, amplifierState)));
    ASSERT_TRUE (waitForInstances (host));
    ASSERT_NE (host.getSlotInstance (4), nullptr);

    // The name has a second dot, which shows that the window title drops just the last extension.
    const auto file = testFolder().getChildFile ("My.Rig.rig");
    ASSERT_TRUE (saveRig (holder, file));
    EXPECT_EQ (holder.getWindowTitle(), "BA Morvane - My.Rig");
    EXPECT_FALSE (holder.hasChangedSinceSaved());

    const auto text = file.loadFileAsString();
    // The start is compared as text because a parser would accept other line ends, a missing blank
    // line or another indent.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<RIG>\r\n  <STATE value=\""));
    const auto xml = juce::parseXML (text);
    juce::MemoryBlock chunk;
    // The value is in the form of JUCE's MemoryBlock, a byte count and a dot before the
    // characters, so a standard Base64 decoder would not read it.
    ASSERT_TRUE (chunk.fromBase64Encoding (xml->getChildByName ("STATE")->getStringAttribute ("value")));
    // These four bytes open a block written by JUCE's copyXmlToBinary, and getXmlFromBinary
    // returns null without them.
    EXPECT_EQ (juce::String ((const char*) chunk.getData(), 4), "VC2!");
    const auto state = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "Morvane");
    EXPECT_EQ (state->getChildByAttribute ("id", "guessPlugin2")->getStringAttribute ("value"), host.getSlotValue (2));

    // Opening the same rig again rebuilds nothing and leaves the document unchanged.
    auto* instance = host.getSlotInstance (2);
    ASSERT_TRUE (holder.loadFrom (file, false, false).wasOk());
    ASSERT_TRUE (waitForInstances (host));
    // Late messages get time to arrive. A change notice that came after the load would mark the
    // document as changed, and the check below would miss it if it ran at once.
    test::runMessageLoopFor (std::chrono::milliseconds (300));
    // The same pointer proves that a slot whose value did not change keeps its running plug-in.
    EXPECT_EQ (host.getSlotInstance (2), instance);
    EXPECT_FALSE (holder.hasChangedSinceSaved());

    // A new rig empties the slots; opening the file brings slot 2 back.
    holder.newRig();
    EXPECT_EQ (holder.getWindowTitle(), "BA Morvane");
    ASSERT_TRUE (holder.loadFrom (file, false, false).wasOk());
    ASSERT_TRUE (waitForInstances (host));
    test::runMessageLoopFor (std::chrono::milliseconds (300));
    // The slot is asked again because newRig has emptied it, so the pointer kept above can no
    // longer be relied on.
    ASSERT_NE (host.getSlotInstance (2), nullptr);
    EXPECT_TRUE (reachesLatency (host, 2, 7));
    EXPECT_FALSE (holder.hasChangedSinceSaved()) << "opening a rig is no change";
    ASSERT_NE (host.getSlotInstance (4), nullptr);
    for (auto* parameter : host.getSlotInstance (4)->getParameters())
    {
        if (parameter->getName (100) == "Gain")
        {
            EXPECT_NEAR (parameter->getValue(), 0.8f, 1.0e-3f);
        }
    }

    // A parameter change after it is.
    host.getParameters()[0]->setValueNotifyingHost (0.3f);
    // The checks before this one would also pass if the holder noticed no changes at all; this one
    // shows that it does.
    EXPECT_TRUE (holder.hasChangedSinceSaved());
}

TEST_F (HostEngineTest, BadRigFilesAreRefusedOrChangeNothingAndAreNeverRewritten)
{
    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    auto& host = *holder.getProcessor();
    host.getExtensionState().setValue ("guessPlugin0", gainSlotValue (0.5f));
    ASSERT_TRUE (waitForInstances (host));
    // One holder goes through all the cases, so this value has to survive each file in turn, the
    // loaded ones too.
    const auto valueBefore = host.getSlotValue (0);

    struct Case { juce::String text; bool loads; };
    // The flag says whether loading reports success. Text that does not parse, another root tag
    // and 30000 nested elements are refused. A RIG root whose state is absent or unusable loads,
    // yet leaves the slots alone.
    for (const auto& c : { Case { "", false }, Case { "not xml at all", false }, Case { "<OTHER><STATE value=\"1.AA\"/></OTHER>", false },
                           Case { "<RIG><STATE value=\"12.AAA", false }, Case { "<RIG/>", true },
                           Case { "<RIG><STATE value=\"junk!!\"/></RIG>", true },
                           Case { "<RIG><STATE value=\"8.AAAAAAAAAAA\"/></RIG>", true },
                           Case { "<RIG>" + juce::String::repeatedString ("<STATE>", 30000)
                                      + juce::String::repeatedString ("</STATE>", 30000) + "</RIG>", false } })
    {
        const auto file = testFolder().getChildFile ("bad.rig");
        file.replaceWithText (c.text);
        const auto result = holder.loadFrom (file, false, false);
        // The text is cut to 40 characters for the message, since the nested case is about 450000
        // characters long.
        EXPECT_EQ (result.wasOk(), c.loads) << c.text.substring (0, 40);
        if (! c.loads)
        {
            EXPECT_EQ (result.getErrorMessage(), "Not a valid rig file");
        }
        EXPECT_EQ (file.loadFileAsString(), c.text);
        EXPECT_EQ (host.getSlotValue (0), valueBefore) << c.text.substring (0, 40);
    }

    // The proc file system lets nobody create a folder there, not even root, so the write fails
    // whichever user runs the test.
    EXPECT_EQ (holder.saveDocument (juce::File ("/proc/no-such-folder/x.rig")).getErrorMessage(), "Couldn't write to the file");
}

TEST_F (HostEngineTest, TheRecentListKeepsTenNewestFirstWithoutDuplicates)
{
    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    juce::StringArray opened;

    // Eleven files, one more than the list keeps, so rig0 has to drop out.
    for (int i = 0; i < 11; ++i)
    {
        const auto file = testFolder().getChildFile ("rig" + juce::String (i) + ".rig");
        // The list works on paths alone: this test writes none of these files.
        holder.setLastDocumentOpened (file);
        opened.insert (0, file.getFullPathName());
    }

    // The expected list is newest first too, so index 10 is the oldest entry.
    opened.removeRange (10, 1);
    EXPECT_EQ (holder.getRecentFiles(), opened);

    holder.setLastDocumentOpened (juce::File (opened[2]));
    // Opening a listed file again moves it to the top. The list stays at ten entries, and none of
    // the others is lost.
    opened.move (2, 0);
    EXPECT_EQ (holder.getRecentFiles(), opened);
    EXPECT_EQ (holder.getLastDocumentOpened(), juce::File (opened[0]));

    // With this flag set, the last document is the presets folder, no longer the newest recent
    // file.
    holder.factoryFlag = true;
    EXPECT_TRUE (holder.getLastDocumentOpened().getFullPathName().endsWith ("Brantel Audio/Presets/BA Morvane"));
}

// The parameter tells whether a catalogue file is in place before the holder starts.
class DefaultRig : public HostEngineTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (DefaultRig, FillsSlotsOneToThreeAndListsWhatIsMissing)
{
    // The installed catalogue gives the amplifier's plug-in ids; without it the module's
    // own classes do.
    const auto catalogue = Catalogue::getCatalogueFolders().getFirst().getChildFile ("Test.xml");
    if (GetParam())
    {
        catalogue.getParentDirectory().createDirectory();
        ASSERT_TRUE (Catalogue::createCatalogueXml ({ Catalogue::Entry { describePlugin (amplifierPlugin), {} } })->writeTo (catalogue));
    }
    // Runs after the holder is gone, since it is declared first, and also when an assertion ends
    // the test early. A catalogue left behind would be found by the run that has to do without
    // one. Deleting a file that is not there does no harm.
    const juce::ScopeGuard removeCatalogue { [catalogue] { catalogue.deleteFile(); } };

    MorvanePluginHolder holder (nullptr, {}, nullptr, {}, false);
    auto& host = *holder.getProcessor();
    // An argument that names no existing file is passed over, and the default rig opens.
    holder.openStartupRig ({ "no-such-file.rig" });
    ASSERT_TRUE (waitForInstances (host));

    EXPECT_EQ (holder.getWindowTitle(), "BA Morvane - Default");
    EXPECT_FALSE (holder.hasChangedSinceSaved());
    EXPECT_EQ (host.getSlotDescription (2).name, amplifierPlugin);
    EXPECT_FALSE (host.slotHasError (2));
    // Samples from both sides of slots one to three, which have to stay empty.
    for (int slot : { 0, 4, 11 })
        EXPECT_TRUE (host.getSlotDescription (slot).name.isEmpty());

    // The test folder has the amplifier but not the studio effects.
    EXPECT_EQ (host.getMissingPlugins(), juce::StringArray ({ "BA Quonset Noise Gate", "BA Quonset Delay" }));

    // A file named on the command line is opened instead.
    const auto file = testFolder().getChildFile ("start.rig");
    ASSERT_TRUE (saveRig (holder, file));
    // Empties the rig and its title, so the title below can come only from opening the file.
    holder.newRig();
    juce::File::getCurrentWorkingDirectory(); // arguments resolve against it
    holder.openStartupRig ({ file.getFullPathName() });
    EXPECT_EQ (holder.getWindowTitle(), "BA Morvane - start");
}

// Both runs expect the same slots, so the two sources of the plug-in ids have to agree.
INSTANTIATE_TEST_SUITE_P (WithAndWithoutCatalogue, DefaultRig, ::testing::Bool());
} // namespace BA::HostEngineTest
