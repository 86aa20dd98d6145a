// Removing MIDI-learn assignments: what the settings file holds afterwards, and how often
// it is written.
#include "ProcessorProbe.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using BA::Test::ProcessorProbe;

namespace
{
juce::File settingsFile()
{
    return BA::Platform::getSettingsFolder().getChildFile ("Framework Test.settings");
}

/** The maps as the file on the disk holds them. */
std::unique_ptr<juce::XmlElement> mapOnDisk (const juce::String& key)
{
    // A separate reader opened on the file shows what was really saved, not what the probe holds
    // in memory. The result is null when the key is missing or does not hold XML.
    juce::PropertiesFile::Options options;
    BA::SettingsFile reader (settingsFile(), options);
    return juce::parseXML (reader.getValue (key));
}

/** Counts the times a file in a folder is replaced or rewritten (the settings file is
    written to a temporary file and renamed over the old one). */
class FileWriteCounter
{
public:
    FileWriteCounter (const juce::File& fileToWatch) : file (fileToWatch)
    {
        // Non-blocking, so that countWrites() can drain what has arrived and return instead of
        // waiting for the next event.
        fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        file.getParentDirectory().createDirectory();
        // The folder is watched rather than the file: a rename puts a new file in place of the old
        // one, and a watch on the old one would miss it. The folder has to exist first, hence
        // createDirectory() above.
        watch = inotify_add_watch (fd, file.getParentDirectory().getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }

    ~FileWriteCounter()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isWatching() const { return fd >= 0 && watch >= 0; }

    // Returns the total since construction, not the number since the last call, so a test can ask
    // again later and expect the same figure.
    int countWrites()
    {
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas (inotify_event) char buffer[16384];

        for (;;)
        {
            const auto length = ::read (fd, buffer, sizeof (buffer));

            // With a non-blocking descriptor an empty queue ends the read with -1, which is the
            // normal way out of the loop.
            if (length <= 0)
                return writes;

            for (char* p = buffer; p < buffer + length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (p);

                // Events for other names in the folder are skipped, among them the closing of the
                // temporary file. A save by rename therefore counts once, under the name it was
                // moved to.
                if (event->len > 0 && file.getFileName() == juce::String::fromUTF8 (event->name))
                    ++writes;

                // Events vary in size: len is the space taken by the name and its padding after
                // the fixed part.
                p += sizeof (inotify_event) + event->len;
            }
        }
    }

private:
    juce::File file;
    int fd = -1;
    int watch = -1;
    int writes = 0;
};

struct MidiAssignments : public ::testing::Test
{
    MidiAssignments() { settingsFile().deleteFile(); }
    ~MidiAssignments() override
    {
        // The processor goes first, so that anything it still writes while being destroyed is
        // deleted with the file.
        probe.reset();
        settingsFile().deleteFile();
    }

    std::unique_ptr<ProcessorProbe> probe = std::make_unique<ProcessorProbe>();
};
} // namespace

TEST_F (MidiAssignments, ClearAllLeavesNoEntriesKeepsOnOffAndChannelAndWritesTheFileOnce)
{
    probe->setMidiLearnEnabled (false);
    probe->setMidiLearnChannel (5);
    probe->setCCNumber ("Gain", 7);
    probe->setCCToggle ("Switch", true);
    probe->setCCNumber ("Mode", 20);
    probe->setCCEnabled ("Mode", false);

    // Fifteen programs from 0 to 126 get a preset, the even ones enabled and the odd ones
    // disabled, so both kinds of entry have to go.
    for (int program = 0; program < 128; program += 9)
    {
        probe->setPCPresetPath (program, "/presets/p" + juce::String (program) + ".xml");
        probe->setPCEnabled (program, program % 2 == 0);
    }

    // Writes the pending changes before the counter exists; otherwise they could be counted as
    // writes of the clearing.
    ASSERT_TRUE (probe->getProductSettings()->save());

    FileWriteCounter counter (settingsFile());
    ASSERT_TRUE (counter.isWatching());

    probe->clearAllMidiAssignments();

    // Written at once, and once: not 3 s later, and not once per entry.
    EXPECT_EQ (counter.countWrites(), 1);
    EXPECT_FALSE (probe->getProductSettings()->needsToBeSaved());

    const auto controllers = mapOnDisk ("MidiCCXML");
    const auto programs = mapOnDisk ("MidiPCXML");
    ASSERT_NE (controllers, nullptr);
    ASSERT_NE (programs, nullptr);
    EXPECT_EQ (controllers->getNumChildElements(), 0) << controllers->toString();
    EXPECT_EQ (programs->getNumChildElements(), 0) << programs->toString();
    // The on/off switch and the channel are attributes of the root element, so removing its
    // children must leave them alone.
    EXPECT_EQ (controllers->getStringAttribute ("enable"), "0");
    EXPECT_EQ (controllers->getStringAttribute ("ch"), "5");

    // What the readers make of it: nothing assigned, every program enabled without a preset.
    for (const auto* id : { "Gain", "Mode", "Switch", "power" })
    {
        EXPECT_EQ (probe->getCCNumber (id), -1) << id;
        EXPECT_TRUE (probe->isCCEnabled (id)) << id;
        EXPECT_FALSE (probe->isCCToggle (id)) << id;
    }

    for (int program = 0; program < 128; ++program)
    {
        EXPECT_TRUE (probe->getPCPresetPath (program).isEmpty());
        EXPECT_EQ (probe->getMidiPCXml()->getChildByAttribute ("number", juce::String (program)), nullptr);
    }

    // Gives a write posted to the message loop time to happen. The count is cumulative, so it must
    // still be 1.
    BA::test::runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_EQ (counter.countWrites(), 1);
}

TEST_F (MidiAssignments, ClearingAProgramsPresetDropsAnEntryThatNoLongerSaysAnything)
{
    struct Case
    {
        const char* what;
        bool enabled;
        bool withOldXmlAttribute;
        bool entryStays;
    };

    for (const auto& c : { Case { "enabled", true, false, false },
                           Case { "enabled, with the old xml attribute", true, true, false },
                           Case { "disabled: the entry keeps saying so", false, true, true } })
    {
        SCOPED_TRACE (c.what);
        probe->setPCPresetPath (4, "/presets/four.xml");
        probe->setPCEnabled (4, c.enabled);
        // A second program with a preset shows that clearing program 4 removes nothing but its own
        // data.
        probe->setPCPresetPath (6, "/presets/six.xml");

        if (c.withOldXmlAttribute)
        {
            // Put directly on the entry and then saved, to imitate an entry that carries the
            // attribute beside its path.
            probe->getMidiPCEntry (4)->setAttribute ("xml", "<FrameworkTest/>");
            probe->saveMidiPCXml();
        }

        probe->clearPCPreset (4);

        // Looked up only after the clearing, which may have deleted the element. An enabled entry
        // without a preset says no more than a missing one does, so it goes; a disabled one has to
        // stay.
        const auto* entry = probe->getMidiPCXml()->getChildByAttribute ("number", "4");
        EXPECT_EQ (entry != nullptr, c.entryStays);
        if (entry != nullptr)
        {
            EXPECT_FALSE (entry->hasAttribute ("path"));
            EXPECT_FALSE (entry->hasAttribute ("xml"));
            // The default of 1 makes a missing attribute fail the check: the entry must state
            // outright that it is disabled.
            EXPECT_EQ (entry->getIntAttribute ("isEnable", 1), 0);
        }

        EXPECT_TRUE (probe->getPCPresetPath (4).isEmpty());
        EXPECT_EQ (probe->getPCPresetPath (6), "/presets/six.xml") << "another program lost its preset";
        // The disabled case leaves an entry behind and program 6 keeps its preset, so the map is
        // emptied before the next case.
        probe->clearAllMidiAssignments();
    }
}
