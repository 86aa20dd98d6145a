/*
 * Runs BA::SettingsFile against real files to check where it puts them, which formats it shares
 * with juce::PropertiesFile, when it saves, how it merges with other instances, threads and
 * processes, and what it does with damaged, linked or locked files. Most tests open one or more
 * instances on the fixture's path, change values, and let an explicit save, the message loop or
 * the destructor write them. They then check the disk with helpers that parse the XML themselves.
 * BA_TEST_HOME and XDG_CONFIG_HOME have to be set before the program starts. One test starts
 * copies of this program and passes them the shared file and their number through the environment.
 */
#include <framework/SettingsFile.h>

#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
using Options = BA::SettingsFile::Options;
using Values = std::map<juce::String, juce::String>;

// The delay decides who writes. A positive value saves that long after the last change, 0 saves
// inside setValue, and a negative value starts no timer, so that just an explicit save or the
// destructor writes.
Options makeOptions (const juce::String& applicationName, int millisecondsBeforeSaving = 3000)
{
    Options o;
    o.applicationName = applicationName;
    // Given without a dot: the location tests expect "QSDelay" to become "QSDelay.settings".
    o.filenameSuffix = "settings";
    o.folderName = "Brantel Audio";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    // Keys are case sensitive, which the round trip relies on when it stores both "Case" and
    // "case".
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = millisecondsBeforeSaving;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

// The variable has to name the same folder that the class takes for the user's home, since the
// .config test compares the two. The fixture deletes folders below it recursively.
juce::File testHome()
{
    return juce::File (juce::String::fromUTF8 (std::getenv ("BA_TEST_HOME")));
}

/** What an XML settings file holds, read straight from the XML (not through the class
    under test): an element child stands for its single-line text, as JUCE reads it. */
std::optional<Values> valuesInFile (const juce::File& file)
{
    // A missing file, broken XML and a different root element all give null here, and so nullopt.
    // That differs from an empty map, which means a valid file without values.
    const auto doc = juce::parseXMLIfTagMatches (file, "PROPERTIES");

    if (doc == nullptr)
        return std::nullopt;

    Values values;

    // If a name occurs twice, the later entry replaces the earlier one in the map.
    for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
        values[e->getStringAttribute ("name")] = e->getFirstChildElement() != nullptr
                                                     ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                     : e->getStringAttribute ("val");

    return values;
}

// What an instance holds in memory, as opposed to what is on disk. The map sorts by key, so
// comparisons don't depend on the order in which values were set or merged.
Values valuesIn (const juce::PropertySet& set)
{
    Values values;
    // getAllProperties is not a const method, hence the cast; the loop below just reads.
    auto& all = const_cast<juce::PropertySet&> (set).getAllProperties();

    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];

    return values;
}

// A file that can't be loaded gives an empty block, so callers first make sure that the file was
// written or exists.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Sets an environment variable for one scope and puts the old value back. */
class ScopedEnvironment
{
public:
    // A null value unsets the variable for the scope, which is not the same as setting it to an
    // empty text. The old value is copied before the change, because the pointer from getenv may
    // not outlive a setenv.
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value == nullptr)
            ::unsetenv (name);
        else
            ::setenv (name, value, 1);
    }

    // A variable that was not set before is removed again rather than left empty.
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Not copied: the name has to outlive this object, as the literals and constants passed here
    // do.
    const char* name;
    // Has no value when the variable was unset at construction.
    std::optional<std::string> previous;
};

/** Saves until a save goes through: another writer may hold the lock for a moment, and a
    save never waits for it. */
bool saveWithRetries (BA::SettingsFile& settings)
{
    // With a pause of 1 ms after each failure, this gives up after five seconds at the earliest. A
    // failed save keeps its changes pending, so the attempt that gets through writes everything.
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        if (settings.save())
            return true;

        std::this_thread::sleep_for (1ms);
    }

    return false;
}

/** Each test gets a folder of its own under the temporary home. */
class SettingsFileTest : public ::testing::Test
{
protected:
    // Builds a path such as settings-tests/SettingsFileTest.SomeTest/Brantel
    // Audio/Product.settings. The settings file itself is not created, so a test starts without
    // one. The level above the maker's folder belongs to the test too, and the link test puts a
    // second folder there.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = testHome().getChildFile ("settings-tests")
                     .getChildFile (juce::String (info->test_suite_name()) + "." + info->name())
                     .getChildFile ("Brantel Audio");
        // Removes what an aborted earlier run may have left.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        file = folder.getChildFile ("Product.settings");
    }

    // Resets the mode a test may have changed, without checking the result because the file may be
    // gone. Deleting the parent also takes along folders that a test made beside the maker's
    // folder.
    void TearDown() override
    {
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        folder.getParentDirectory().deleteRecursively();
    }

    // Each call gives an independent instance with its own copy of the values, so two calls stand
    // for two editors or processes sharing one file. Destroying an instance writes its pending
    // changes, which is why many tests hold it in a block and check the file after it.
    std::unique_ptr<BA::SettingsFile> open (int millisecondsBeforeSaving = 3000) const
    {
        return std::make_unique<BA::SettingsFile> (file, makeOptions ("Product", millisecondsBeforeSaving));
    }

    // The maker's folder, where the lock and temporary files appear as well.
    juce::File folder;
    // The path that open() uses. Some tests put a folder or a symbolic link there.
    juce::File file;
};

//==============================================================================
TEST (SettingsFileLocation, LivesInTheMakersFolderUnderXdgConfigHome)
{
    const auto configHome = juce::File (juce::String::fromUTF8 (std::getenv ("XDG_CONFIG_HOME")));

    for (const auto* name : { "QSDelay", "Gravik V2", "Morvane" })
    {
        BA::SettingsFile settings (makeOptions (name));
        EXPECT_EQ (settings.getFile(), configHome.getChildFile ("Brantel Audio").getChildFile (juce::String (name) + ".settings"));
    }

    // and it is really written there
    const auto expected = configHome.getChildFile ("Brantel Audio/LocationProbe.settings");
    // Clears a leftover of an earlier run, so that finding the file below proves this write.
    expected.deleteFile();
    {
        // No message loop runs in this block, so the 3000 ms timer can't fire and the write has to
        // come from the destructor.
        BA::SettingsFile settings (makeOptions ("LocationProbe"));
        settings.setValue ("key", "value");
    }
    ASSERT_TRUE (expected.existsAsFile());
    EXPECT_EQ (valuesInFile (expected), (Values { { "key", "value" } }));
    expected.deleteFile();
}

TEST (SettingsFileLocation, DefaultsToDotConfigInHomeWithoutXdgConfigHome)
{
    const auto home = testHome();

    // Unset, empty and relative are the three cases in which the XDG rules ignore the variable and
    // fall back to .config in the home folder.
    for (const auto* value : { (const char*) nullptr, "", "relative/path" })
    {
        const ScopedEnvironment env ("XDG_CONFIG_HOME", value);
        // Nothing is changed and no timer is set, so this looks up the path without writing into
        // the home folder.
        BA::SettingsFile settings (makeOptions ("QSDelay", -1));
        EXPECT_EQ (settings.getFile(), home.getChildFile (".config/Brantel Audio/QSDelay.settings"))
            << "XDG_CONFIG_HOME = " << (value == nullptr ? "(unset)" : value);
    }
}

// Without a name there is no path, yet the object still has to work as a store in memory: the
// value can be read back although the save fails.
TEST (SettingsFileLocation, NoApplicationNameMeansNoFileAndNoSave)
{
    BA::SettingsFile settings (makeOptions ({}, -1));
    EXPECT_EQ (settings.getFile(), juce::File());

    settings.setValue ("key", 1);
    EXPECT_FALSE (settings.save());
    EXPECT_EQ (settings.getValue ("key"), "1");
    // Drops the pending change, so that the destructor has nothing left to save.
    settings.setNeedsToBeSaved (false);
}

//==============================================================================
TEST_F (SettingsFileTest, PlainAndXmlValuesSurviveARoundTrip)
{
    juce::XmlElement map ("PARAMETERS_CC");
    map.setAttribute ("ch", 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* p = map.createNewChildElement ("PARAMETER");
        p->setAttribute ("id", "gain" + juce::String (i));
        p->setAttribute ("cc", 20 + i);
    }

    // The entries cover what XML attributes can easily lose: quotes and brackets, line breaks and
    // tabs, non-ASCII text and an empty value. The unicode literal is split before the "e",
    // because a hex escape takes in every hex digit that follows it and "e" is one.
    const Values plain {
        { "text", "hello world" },
        { "quotes & brackets", "a \"b\" <c> 'd' & e" },
        { "lines", "first\nsecond\r\nthird\ttab" },
        { "unicode", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac")) },
        { "empty", "" },
        { "Case", "upper" },
        { "case", "lower" },
    };

    {
        auto settings = open();
        for (const auto& [key, value] : plain)
            settings->setValue (key, value);

        settings->setValue ("int", 42);
        settings->setValue ("double", 0.125);
        settings->setValue ("bool", true);
        settings->setValue ("MidiCCXML", &map);
    }

    // A new instance, so the values below come from the file that the first one wrote when it was
    // destroyed.
    auto settings = open();
    EXPECT_TRUE (settings->isValidFile());

    // The default tells a stored empty value from a lost key: "empty" has to give "" and not
    // "<missing>".
    for (const auto& [key, value] : plain)
        EXPECT_EQ (settings->getValue (key, "<missing>"), value) << key;

    EXPECT_EQ (settings->getIntValue ("int"), 42);
    EXPECT_DOUBLE_EQ (settings->getDoubleValue ("double"), 0.125);
    EXPECT_TRUE (settings->getBoolValue ("bool"));

    const auto xml = settings->getXmlValue ("MidiCCXML");
    ASSERT_NE (xml, nullptr);
    // With false, the attributes have to match in order as well.
    EXPECT_TRUE (xml->isEquivalentTo (&map, false));

    // on disk the map is an element under its VALUE, the rest are "val" attributes
    const auto doc = juce::parseXML (file);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "PROPERTIES");
    auto* entry = doc->getChildByAttribute ("name", "MidiCCXML");
    ASSERT_NE (entry, nullptr);
    EXPECT_FALSE (entry->hasAttribute ("val"));
    ASSERT_NE (entry->getChildByName ("PARAMETERS_CC"), nullptr);
    EXPECT_EQ (entry->getChildByName ("PARAMETERS_CC")->getNumChildElements(), 3);
    ASSERT_NE (doc->getChildByAttribute ("name", "text"), nullptr);
    EXPECT_EQ (doc->getChildByAttribute ("name", "text")->getStringAttribute ("val"), "hello world");
}

// Guards compatibility in both directions at the level of bytes, so that a program still using the
// JUCE class sees no difference in the file.
TEST_F (SettingsFileTest, XmlFileIsByteForByteWhatJucePropertiesFileWrites)
{
    juce::XmlElement map ("PRESETS_PC");
    map.createNewChildElement ("PROGRAM_CHANGE")->setAttribute ("pc", 7);

    // Taking the common base class lets both objects go through the same calls in the same order,
    // so a difference in the bytes can only come from how they write.
    const auto fill = [&map] (juce::PropertySet& set)
    {
        set.setValue ("alpha", "one");
        set.setValue ("number", 12.5);
        set.setValue ("MidiPCXML", &map);
        set.setValue ("special", "<not xml & \"quoted\"");
    };

    const auto juceFile = folder.getChildFile ("Juce.settings");
    {
        juce::PropertiesFile reference (juceFile, makeOptions ("Juce", -1));
        fill (reference);
        ASSERT_TRUE (reference.save());
    }
    {
        auto settings = open (-1);
        fill (*settings);
        ASSERT_TRUE (settings->save());
    }

    EXPECT_EQ (bytesOf (file), bytesOf (juceFile));
}

TEST_F (SettingsFileTest, ReadsAndWritesEveryJuceStorageFormat)
{
    const std::pair<juce::PropertiesFile::StorageFormat, const char*> formats[] = {
        { juce::PropertiesFile::storeAsXML, "xml" },
        { juce::PropertiesFile::storeAsBinary, "binary" },
        { juce::PropertiesFile::storeAsCompressedBinary, "compressed binary" },
    };

    juce::XmlElement map ("PARAMETERS_CC");
    map.createNewChildElement ("PARAMETER")->setAttribute ("id", "drive");
    // The single-line form without a header is the text under which JUCE keeps an XML value in
    // memory, so it can be compared with what valuesIn returns for every format.
    const auto mapText = map.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    for (const auto& [format, name] : formats)
    {
        SCOPED_TRACE (name);
        auto options = makeOptions ("Product", -1);
        options.storageFormat = format;

        // JUCE writes, this class reads
        file.deleteFile();
        {
            // The file was deleted before this, so each round starts with one in its own format
            // and not with the last round's.
            juce::PropertiesFile reference (file, options);
            reference.setValue ("written by", "juce");
            reference.setValue ("MidiCCXML", &map);
            ASSERT_TRUE (reference.save());
        }
        {
            BA::SettingsFile settings (file, options);
            EXPECT_TRUE (settings.isValidFile());
            EXPECT_EQ (valuesIn (settings), (Values { { "written by", "juce" }, { "MidiCCXML", mapText } }));

            // this class writes (merging onto JUCE's file), JUCE reads
            settings.setValue ("written by", "brantel");
            // MidiCCXML is left alone by this instance, so finding it in the file afterwards shows
            // that the merge carried it over.
            settings.setValue ("extra", 5);
            ASSERT_TRUE (settings.save());
        }
        {
            juce::PropertiesFile reference (file, options);
            EXPECT_EQ (valuesIn (reference), (Values { { "written by", "brantel" }, { "MidiCCXML", mapText }, { "extra", "5" } }));
        }
    }
}

//==============================================================================
TEST_F (SettingsFileTest, ChangeIsWrittenThreeSecondsAfterTheLastChange)
{
    auto settings = open (3000);
    // Asks for both keys: a file with "first" alone would mean that the second change had not
    // restarted the wait.
    const auto hasBothKeys = [this]
    {
        const auto values = valuesInFile (file);
        return values.has_value() && values->count ("first") == 1 && values->count ("second") == 1;
    };

    settings->setValue ("first", 1);
    BA::test::runMessageLoopFor (2000ms);
    EXPECT_FALSE (file.exists());

    // a second change restarts the wait
    settings->setValue ("second", 2);
    const auto lastChange = std::chrono::steady_clock::now();
    // By now about 4500 ms have passed since the first change but just 2500 ms since the second. A
    // timer that was not restarted would have written at 3000 ms.
    BA::test::runMessageLoopFor (2500ms);
    EXPECT_FALSE (file.exists()) << "written before 3000 ms had passed since the last change";

    // The time left is counted from the last change, so an overrun of the loop above shortens this
    // wait. Normally about 1000 ms remain, and the save is due after 500 of them.
    EXPECT_TRUE (BA::test::runMessageLoopUntil (hasBothKeys, std::chrono::duration_cast<std::chrono::milliseconds> (lastChange + 3500ms - std::chrono::steady_clock::now())));
    EXPECT_FALSE (settings->needsToBeSaved());
}

// The message loop never runs here, so the timer can't be what writes the file.
TEST_F (SettingsFileTest, DestructionWritesPendingChangesAtOnce)
{
    {
        auto settings = open (3000);
        settings->setValue ("key", "value");
        EXPECT_TRUE (settings->needsToBeSaved());
        EXPECT_FALSE (file.exists());
    }

    EXPECT_EQ (valuesInFile (file), (Values { { "key", "value" } }));
}

TEST_F (SettingsFileTest, ZeroDelaySavesOnEveryChangeAndDoNotSaveNeverWrites)
{
    {
        auto settings = open (0);
        settings->setValue ("key", 1);
        // Read while the instance is still alive, so the write must have happened inside setValue
        // and not in the destructor.
        EXPECT_EQ (valuesInFile (file), (Values { { "key", "1" } }));
        EXPECT_FALSE (settings->needsToBeSaved());
    }

    auto options = makeOptions ("Product", 0);
    // Combined with a delay of 0, this covers three ways to write at once: the change, the
    // explicit save and the destructor all have to leave the file alone.
    options.doNotSave = true;
    {
        BA::SettingsFile settings (file, options);
        EXPECT_EQ (settings.getValue ("key"), "1");
        settings.setValue ("key", 2);
        EXPECT_FALSE (settings.save());
    }
    EXPECT_EQ (valuesInFile (file), (Values { { "key", "1" } }));
}

//==============================================================================
TEST_F (SettingsFileTest, TwoInstancesChangingDifferentKeysBothSurvive)
{
    {
        auto first = open (3000);
        first->setValue ("shared", "original");
        ASSERT_TRUE (first->save());
    }

    // Both load the file before either changes it, so each one's copy lacks the key that the other
    // adds.
    auto a = open (3000);
    auto b = open (3000);

    a->setValue ("fromA", "a");
    b->setValue ("fromB", "b");

    // both on the 3000 ms timer, as in two editors of one host
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return ! a->needsToBeSaved() && ! b->needsToBeSaved(); }, 3500ms));

    const Values expected { { "shared", "original" }, { "fromA", "a" }, { "fromB", "b" } };
    EXPECT_EQ (valuesInFile (file), expected);

    // whoever saved last has caught up with the other's key; the other does on its next save
    EXPECT_TRUE (a->save());
    // Neither instance has a change pending at this point, but save still has to succeed and take
    // in what the file holds.
    EXPECT_TRUE (b->save());
    EXPECT_EQ (valuesIn (*a), expected);
    EXPECT_EQ (valuesIn (*b), expected);
}

// A save may write just the keys that its own instance changed. Writing the whole copy from memory
// would bring back old values of the others.
TEST_F (SettingsFileTest, StaleValueOfAnUntouchedKeyIsNotWrittenBack)
{
    {
        auto first = open (-1);
        first->setValue ("concertA", 440);
        first->setValue ("transpose", "0");
        ASSERT_TRUE (first->save());
    }

    // Both start out with concertA = 440 and transpose = 0.
    auto a = open (-1);
    auto b = open (-1);

    a->setValue ("concertA", 442);
    ASSERT_TRUE (a->save());

    // b still holds 440 for concertA, but it only changed transpose
    b->setValue ("transpose", -2);
    ASSERT_TRUE (b->save());

    EXPECT_EQ (valuesInFile (file), (Values { { "concertA", "442" }, { "transpose", "-2" } }));
    // The merge works in both directions: b's save wrote -2 and also brought 442 into its memory.
    EXPECT_EQ (b->getIntValue ("concertA"), 442);

    // when both change the same key, the later save wins
    a->setValue ("transpose", 5);
    b->setValue ("transpose", 7);
    ASSERT_TRUE (a->save());
    ASSERT_TRUE (b->save());
    EXPECT_EQ (valuesInFile (file)->at ("transpose"), "7");
}

TEST_F (SettingsFileTest, RemovedKeyStaysRemovedAfterMerge)
{
    {
        auto first = open (-1);
        first->setValue ("MidiCCXML", "<PARAMETERS_CC/>");
        first->setValue ("MidiPCXML", "<PRESETS_PC/>");
        first->setValue ("keep", "yes");
        ASSERT_TRUE (first->save());
    }

    auto a = open (-1);
    auto b = open (-1);

    a->removeValue ("MidiCCXML");
    ASSERT_TRUE (a->save());

    // b still has the removed key in memory and changes another one
    b->setValue ("MidiPCXML", "<PRESETS_PC ch=\"2\"/>");
    // b has MidiCCXML in memory while the file lacks it. Since b never changed that key, the
    // difference has to be read as a removal by someone else and not as something to add.
    ASSERT_TRUE (b->save());

    EXPECT_EQ (valuesInFile (file), (Values { { "MidiPCXML", "<PRESETS_PC ch=\"2\"/>" }, { "keep", "yes" } }));
    // The removal also has to reach b's memory, or it would go on returning the old map.
    EXPECT_FALSE (b->containsKey ("MidiCCXML"));

    // a removal that another instance made meanwhile is not undone by a later save either
    b->removeValue ("keep");
    ASSERT_TRUE (b->save());
    a->setValue ("new", 1);
    ASSERT_TRUE (a->save());
    EXPECT_EQ (valuesInFile (file), (Values { { "MidiPCXML", "<PRESETS_PC ch=\"2\"/>" }, { "new", "1" } }));
}

TEST_F (SettingsFileTest, ReloadTakesOverOtherKeysAndKeepsPendingChanges)
{
    auto a = open (-1);
    auto b = open (-1);

    a->setValue ("fromA", "a");
    a->setValue ("shared", "a");
    ASSERT_TRUE (a->save());

    // Now the file says "a" for this key while b has an unsaved "b".
    b->setValue ("shared", "b");
    EXPECT_TRUE (b->reload());
    EXPECT_EQ (valuesIn (*b), (Values { { "fromA", "a" }, { "shared", "b" } }));
    // Reloading does not count as saving: the change to "shared" is still to be written.
    EXPECT_TRUE (b->needsToBeSaved());

    ASSERT_TRUE (b->save());
    EXPECT_EQ (valuesInFile (file), (Values { { "fromA", "a" }, { "shared", "b" } }));
}

// The threads share one process, so this needs a lock that holds between instances and not just
// between processes.
TEST_F (SettingsFileTest, ThreadsWithInstancesOfTheirOwnLoseNothing)
{
    constexpr int numThreads = 6;
    constexpr int keysPerThread = 40;

    std::vector<std::thread> threads;
    // Counted in the threads and checked on the main thread once they have been joined.
    std::atomic<int> unsavedInstances { 0 };

    for (int t = 0; t < numThreads; ++t)
    {
        // The index is captured by value, because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back ([this, t, &unsavedInstances]
        {
            BA::SettingsFile settings (file, makeOptions ("Product", -1));

            for (int i = 0; i < keysPerThread; ++i)
            {
                settings.setValue ("thread" + juce::String (t) + ".key" + juce::String (i), i);

                // a save finds the lock taken by another thread now and then: it keeps
                // the change pending, and a later one writes it
                settings.save();
            }

            // Changes whose own save failed are still pending here. This last save has to write
            // them, as the check below expects every key.
            if (! saveWithRetries (settings))
                ++unsavedInstances;
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (unsavedInstances.load(), 0);

    const auto values = valuesInFile (file);
    ASSERT_TRUE (values.has_value());
    // 6 threads with 40 keys each make 240. The exact count also rules out extra keys.
    EXPECT_EQ (values->size(), (size_t) (numThreads * keysPerThread));

    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < keysPerThread; ++i)
            EXPECT_EQ (values->count ("thread" + juce::String (t) + ".key" + juce::String (i)), 1u) << t << " " << i;
}

//==============================================================================
// Several processes: the test program starts copies of itself that run only the worker
// below, each on its own keys of one shared file.

constexpr auto workerFileVariable = "BA_SETTINGS_WORKER_FILE";
// The worker's number as decimal text, "0" to "5", which becomes part of its keys.
constexpr auto workerIdVariable = "BA_SETTINGS_WORKER_ID";
// Used by the workers to write and by the parent to work out what has to be in the file.
constexpr int keysPerWorker = 40;

// Worker 2 and index 7 give "worker2.key7", so no two workers ever touch the same key.
juce::String workerKey (int worker, int index)
{
    return "worker" + juce::String (worker) + ".key" + juce::String (index);
}

// every fifth key is removed again two steps later
bool isRemovedByWorker (int index)
{
    return index % 5 == 2;
}

// The DISABLED_ prefix keeps this out of a normal run. The parent test starts it by name with the
// flag that allows disabled tests.
TEST (SettingsFileWorker, DISABLED_WritesAndRemovesItsOwnKeys)
{
    const char* path = std::getenv (workerFileVariable);
    const char* id = std::getenv (workerIdVariable);

    if (path == nullptr || id == nullptr)
        GTEST_SKIP() << "started by SettingsFileTest.ProcessesHammeringDifferentKeysLoseNothing";

    const auto worker = std::atoi (id);
    BA::SettingsFile settings (juce::File (juce::String::fromUTF8 (path)), makeOptions ("Product", -1));

    for (int i = 0; i < keysPerWorker; ++i)
    {
        settings.setValue (workerKey (worker, i), i);

        // Key 2 is removed at step 4 and key 7 at step 9, so a save usually has written the key
        // before it is removed, and the removal has to get through the merges of the other
        // workers.
        if (i >= 2 && isRemovedByWorker (i - 2))
            settings.removeValue (workerKey (worker, i - 2));

        settings.save(); // a failure keeps the change pending for the next save
    }

    // The loop above stops short of the last two indices. With 40 keys these are 38 and 39, which
    // stay, but with 38 keys index 37 would have to be removed here.
    for (int i = keysPerWorker - 2; i < keysPerWorker; ++i)
        if (isRemovedByWorker (i))
            settings.removeValue (workerKey (worker, i));

    // Writes what is still pending. A failure gives this process a non-zero exit code, which the
    // parent checks.
    EXPECT_TRUE (saveWithRetries (settings));
}

TEST_F (SettingsFileTest, ProcessesHammeringDifferentKeysLoseNothing)
{
    constexpr int numWorkers = 6;
    // The workers run this same binary, so both sides agree on the keys and on which are removed.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // the one key that no worker touches must survive their merges as well
    {
        auto settings = open (-1);
        settings->setValue ("untouched", "still here");
        ASSERT_TRUE (settings->save());
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> workers;
    {
        // Child processes inherit the environment as it is when they start, so the variables only
        // have to stay set until then.
        const ScopedEnvironment fileVariable (workerFileVariable, file.getFullPathName().toRawUTF8());

        for (int w = 0; w < numWorkers; ++w)
        {
            // Set anew for every worker and put back at the end of each round.
            const ScopedEnvironment idVariable (workerIdVariable, std::to_string (w).c_str());
            auto child = std::make_unique<juce::ChildProcess>();
            ASSERT_TRUE (child->start (juce::StringArray { program.getFullPathName(),
                                                           "--gtest_filter=SettingsFileWorker.DISABLED_WritesAndRemovesItsOwnKeys",
                                                           "--gtest_also_run_disabled_tests" }));
            workers.push_back (std::move (child));
        }
    }

    // Waiting begins after the last worker has been started, so that they overlap and compete for
    // the file.
    for (auto& child : workers)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (120000));
        EXPECT_EQ (child->getExitCode(), 0u) << child->readAllProcessOutput();
    }

    const auto values = valuesInFile (file);
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (values->count ("untouched"), 1u);

    // Starts at 1 for "untouched". Each worker leaves 32 of its 40 keys, so the total comes to 1 +
    // 6 * 32 = 193.
    size_t expectedCount = 1;

    for (int w = 0; w < numWorkers; ++w)
    {
        for (int i = 0; i < keysPerWorker; ++i)
        {
            const auto key = workerKey (w, i);

            if (isRemovedByWorker (i))
            {
                EXPECT_EQ (values->count (key), 0u) << key << " was removed and came back";
            }
            else
            {
                ++expectedCount;
                ASSERT_EQ (values->count (key), 1u) << key << " was lost";
                EXPECT_EQ (values->at (key), juce::String (i));
            }
        }
    }

    EXPECT_EQ (values->size(), expectedCount);
}

//==============================================================================
TEST_F (SettingsFileTest, BadFileGivesEmptySettingsAndIsKeptUntilAChange)
{
    // Two of the cases hold a complete entry "a", so the test also shows that nothing is picked up
    // from a file that is invalid as a whole. The last string is given its length because it
    // starts with a zero byte, which would otherwise end it at once.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "not xml", "this is not a settings file\n" },
        { "other root element", "<?xml version=\"1.0\"?>\n<STATE><VALUE name=\"a\" val=\"1\"/></STATE>\n" },
        { "truncated xml", "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n  <VALUE na" },
        { "binary noise", std::string ("\x00\xff\x13\x37\x80garbage", 12) },
    };

    for (const auto& [name, content] : cases)
    {
        SCOPED_TRACE (name);
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out.write (content.data(), content.size());
        }
        ASSERT_TRUE (file.existsAsFile());
        // The stream was closed at the end of its block, so these are the complete contents.
        const auto before = bytesOf (file);

        {
            auto settings = open (-1);
            EXPECT_FALSE (settings->isValidFile());
            EXPECT_EQ (valuesIn (*settings), Values {});
            EXPECT_EQ (settings->getValue ("a", "default"), "default");

            // reading, saving or destroying without a change leaves the file alone
            EXPECT_TRUE (settings->save());
            // Reports false because the file offers nothing valid to take over.
            EXPECT_FALSE (settings->reload());
        }
        EXPECT_EQ (bytesOf (file), before);

        {
            auto settings = open (-1);
            // The first real change is what allows the bad content to be replaced.
            settings->setValue ("mine", "kept");
            EXPECT_TRUE (settings->save());
            EXPECT_TRUE (settings->isValidFile());
        }
        EXPECT_EQ (valuesInFile (file), (Values { { "mine", "kept" } }));
    }
}

TEST_F (SettingsFileTest, UnreadableFileGivesEmptySettings)
{
    {
        auto settings = open (-1);
        settings->setValue ("secret", 1);
        ASSERT_TRUE (settings->save());
    }

    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Root can open the file in spite of mode 0, so the case can't be produced for that user.
    if (juce::FileInputStream (file).openedOk())
        GTEST_SKIP() << "this user reads files whatever their mode (root)";

    {
        auto settings = open (-1);
        EXPECT_FALSE (settings->isValidFile());
        EXPECT_EQ (valuesIn (*settings), Values {});
    }

    {
        // Missing permission is handled like bad content: the next change replaces the file and
        // "secret" is gone. The check below can read the new file, so the mode 0 must not be
        // carried over to it.
        auto settings = open (-1);
        settings->setValue ("after", 2);
        EXPECT_TRUE (settings->save());
    }

    EXPECT_EQ (valuesInFile (file), (Values { { "after", "2" } }));
}

TEST_F (SettingsFileTest, ReadErrorThatMayPassDoesNotReplaceTheFile)
{
    // Reading /proc/self/mem at offset 0 fails with EIO, like a disk that fails for a
    // moment: the content behind it may be fine, so a save must not replace it.
    ASSERT_EQ (::symlink ("/proc/self/mem", file.getFullPathName().toRawUTF8()), 0);

    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        char byte = 0;
        // Makes sure that the system really gives the error this test depends on. errno is looked
        // at before close can change it.
        const auto failsWithIoError = fd >= 0 && ::read (fd, &byte, 1) < 0 && errno == EIO;

        if (fd >= 0)
            ::close (fd);

        if (! failsWithIoError)
            GTEST_SKIP() << "/proc/self/mem does not fail with EIO here";
    }

    auto settings = open (-1);
    EXPECT_FALSE (settings->isValidFile());
    EXPECT_EQ (valuesIn (*settings), Values {});

    settings->setValue ("mine", 1);
    // Unlike with bad content or missing permission, the save has to refuse here, because it can't
    // know which values it would destroy.
    EXPECT_FALSE (settings->save());
    EXPECT_TRUE (settings->needsToBeSaved());
    EXPECT_TRUE (file.isSymbolicLink()) << "the file was replaced";
    EXPECT_FALSE (settings->reload());
    // The failed reload must not clear what is in memory.
    EXPECT_EQ (valuesIn (*settings), (Values { { "mine", "1" } }));

    // the error passes: the pending change is merged with what is really there
    ASSERT_TRUE (file.deleteFile());
    {
        // Stands for the content that was there all along and that the first instance has never
        // been able to read.
        auto other = open (-1);
        other->setValue ("theirs", 2);
        ASSERT_TRUE (other->save());
    }

    EXPECT_TRUE (settings->saveIfNeeded());
    EXPECT_EQ (valuesInFile (file), (Values { { "mine", "1" }, { "theirs", "2" } }));
}

TEST_F (SettingsFileTest, UnwritableFileKeepsChangesPendingAndRetriesAtDestruction)
{
    // Each lambda has a type of its own, so both are wrapped in std::function to give the list one
    // element type. The assertions inside return from the lambda, not from the test.
    const auto blockers = {
        // the settings file's own path is taken by a folder
        std::function<void()> ([this] { ASSERT_TRUE (file.createDirectory().wasOk()); }),
        // the maker's folder is a plain file, so nothing can be created in it
        std::function<void()> ([this] { ASSERT_TRUE (folder.deleteRecursively() && folder.create().wasOk()); }),
    };

    for (const auto& block : blockers)
    {
        // Together these two calls clear whichever obstacle the previous round left: a folder at
        // the file's path or a plain file in place of the folder.
        file.deleteRecursively();
        folder.deleteRecursively();
        block();

        {
            auto settings = open (-1);
            EXPECT_EQ (valuesIn (*settings), Values {});

            settings->setValue ("key", "value");
            EXPECT_FALSE (settings->save());
            EXPECT_TRUE (settings->needsToBeSaved());
            EXPECT_FALSE (settings->saveIfNeeded());
            EXPECT_EQ (settings->getValue ("key"), "value");

            // the obstacle goes away; the destructor's save goes through
            file.deleteRecursively();
            // The maker's folder is now gone as well, so the destructor's save also has to create
            // it.
            folder.deleteRecursively();
        }

        EXPECT_EQ (valuesInFile (file), (Values { { "key", "value" } }));
    }
}

TEST_F (SettingsFileTest, FailedTimedSaveIsRetriedOnTheNextChange)
{
    auto settings = open (50);
    // Made after the instance was opened, so the obstacle appears between loading and saving.
    ASSERT_TRUE (file.createDirectory().wasOk());

    settings->setValue ("first", 1);
    // Six times the delay, enough for the timed save to have been tried and to have failed.
    BA::test::runMessageLoopFor (300ms);
    EXPECT_TRUE (settings->needsToBeSaved());

    ASSERT_TRUE (file.deleteRecursively());
    // "first" has been pending since the failed save, so the save this change sets off has to
    // write both keys.
    settings->setValue ("second", 2);
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return ! settings->needsToBeSaved(); }, 2000ms));
    EXPECT_EQ (valuesInFile (file), (Values { { "first", "1" }, { "second", "2" } }));
}

//==============================================================================
// Replacing the file keeps what the user made of it, and never waits for the lock.

TEST_F (SettingsFileTest, ALinkedFileStaysALinkAndItsTargetGetsTheChanges)
{
    const auto elsewhere = folder.getParentDirectory().getChildFile ("dotfiles");
    const auto target = elsewhere.getChildFile ("Product.settings");
    // The target is stored in the link as given, so a relative one is resolved from the folder
    // that holds the link.
    const auto link = [] (const juce::String& to, const juce::File& at) { return ::symlink (to.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; };

    struct Case
    {
        const char* what;
        // Called once the folders have been made anew; gives false if a link can't be created.
        std::function<bool()> makeLinks;
        // Whether the target is written before linking, so that there is an earlier value to merge
        // with.
        bool targetExists;
    };

    // The relative link starts from the maker's folder, and ".." leads to the test's folder, where
    // "dotfiles" lies. In the last case the save has to create the missing target and not put a
    // file in the link's place.
    const Case cases[] = {
        { "absolute link", [&] { return link (target.getFullPathName(), file); }, true },
        { "relative link", [&] { return link ("../dotfiles/Product.settings", file); }, true },
        { "link to a link", [&] { return link ("Other.settings", file) && link (target.getFullPathName(), folder.getChildFile ("Other.settings")); }, true },
        { "link to a file not there yet", [&] { return link (target.getFullPathName(), file); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk() && elsewhere.createDirectory().wasOk());

        if (c.targetExists)
        {
            // Opened by the target's own path, so no link takes part in the preparation.
            BA::SettingsFile original (target, makeOptions ("Product", -1));
            original.setValue ("theirs", "kept");
            ASSERT_TRUE (original.save());
        }

        ASSERT_TRUE (c.makeLinks());

        {
            auto settings = open (-1);
            EXPECT_EQ (settings->getValue ("theirs"), c.targetExists ? "kept" : "");
            settings->setValue ("mine", "new");
            ASSERT_TRUE (settings->save());
        }

        // Renaming a new file over this path would have turned the link into a regular file and
        // left the target with its old content.
        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (valuesInFile (target), c.targetExists ? (Values { { "theirs", "kept" }, { "mine", "new" } }) : (Values { { "mine", "new" } }));
        EXPECT_EQ (valuesInFile (file), valuesInFile (target));
    }

    elsewhere.deleteRecursively();
}

TEST_F (SettingsFileTest, LinksInALoopFailTheSaveAndKeepTheChangesPending)
{
    // The two links point at each other, so following them never reaches a file.
    ASSERT_EQ (::symlink ("Other.settings", file.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("Product.settings", folder.getChildFile ("Other.settings").getFullPathName().toRawUTF8()), 0);

    auto settings = open (-1);
    settings->setValue ("key", 1);
    EXPECT_FALSE (settings->save());
    EXPECT_TRUE (settings->needsToBeSaved());
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("Other.settings").isSymbolicLink());
    // The loop is still there, so the destructor is spared another save that can't succeed.
    settings->setNeedsToBeSaved (false);
}

TEST_F (SettingsFileTest, ReplacingTheFileKeepsItsMode)
{
    // 0400 is the telling case: even the owner may not write to the file, yet the save has to go
    // through and leave it read-only.
    for (const mode_t mode : { 0600u, 0640u, 0400u, 0664u })
    {
        SCOPED_TRACE (testing::Message() << std::oct << mode);
        file.deleteFile();
        {
            auto settings = open (-1);
            settings->setValue ("first", 1);
            ASSERT_TRUE (settings->save());
        }
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);

        {
            auto settings = open (-1);
            settings->setValue ("second", 2);
            ASSERT_TRUE (settings->save());
        }

        struct stat info;
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type bits from st_mode. Comparing octal text makes a failure
        // readable, such as 600 against 640.
        EXPECT_EQ (juce::String::formatted ("%o", info.st_mode & 07777), juce::String::formatted ("%o", mode));
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);
        EXPECT_EQ (valuesInFile (file), (Values { { "first", "1" }, { "second", "2" } }));
    }
}

TEST_F (SettingsFileTest, TemporaryFilesOfProcessesThatEndedAreRemovedByTheNextSave)
{
    // a process that has ended: started and waited for
    pid_t ended = 0;
    const char* const arguments[] = { "true", nullptr };
    ASSERT_EQ (::posix_spawnp (&ended, "true", nullptr, nullptr, const_cast<char* const*> (arguments), environ), 0);
    // Waiting also clears the process's entry. Without that its id would still exist and the
    // process could pass for a running one.
    ASSERT_EQ (::waitpid (ended, nullptr, 0), ended);

    // Process 123 and number 17 give ".Product.settings.tmp-123-17". The pattern has to match the
    // names that the class cleans up.
    const auto leftover = [this] (pid_t pid, int n) { return folder.getChildFile (".Product.settings.tmp-" + juce::String ((int) pid) + "-" + juce::String (n)); };
    const juce::File crashed[] = { leftover (ended, 0), leftover (ended, 17) };
    const auto running = leftover (::getppid(), 3); // a process that still runs may be writing it
    // From the same ended process but for another settings file, so a save of Product must leave
    // it alone.
    const auto otherFile = folder.getChildFile (".Other.settings.tmp-" + juce::String ((int) ended) + "-0");

    for (const auto& f : { crashed[0], crashed[1], running, otherFile })
        ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"half"));

    auto settings = open (-1);
    settings->setValue ("key", 1);
    ASSERT_TRUE (settings->save());

    EXPECT_FALSE (crashed[0].exists());
    EXPECT_FALSE (crashed[1].exists());
    EXPECT_TRUE (running.exists());
    EXPECT_TRUE (otherFile.exists());
}

TEST_F (SettingsFileTest, AStalledWriterNeverHoldsUpASaveWhichTheTimerRetries)
{
    // another process stopped in the middle of its save holds the lock
    const auto lockFile = folder.getChildFile ("Product.settings.lock");
    // The lock is taken on a file of its own beside the settings file. flock belongs to the opened
    // file and not to the process, so this descriptor shuts out an instance in the same program
    // just as another process would.
    auto holder = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE (holder, 0);
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);

    auto settings = open (50);
    settings->setValue ("key", "value");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (settings->save());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
    // A single failed attempt takes far less than this; the wide margin allows for a slow machine.
    EXPECT_LT (waited.count(), 500) << "the save waited for the lock on the message thread";
    EXPECT_TRUE (settings->needsToBeSaved());

    // the timer keeps trying while the writer is stuck ...
    BA::test::runMessageLoopFor (500ms);
    // Ten times the delay has passed, so the timer has had the chance to try more than once.
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (settings->needsToBeSaved());

    // ... and gets through once it is gone
    ::close (holder);
    // Closing the descriptor released the lock. No further change or call to save follows, so the
    // timer alone has to get the value written.
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return ! settings->needsToBeSaved(); }, 2000ms));
    EXPECT_EQ (valuesInFile (file), (Values { { "key", "value" } }));
}

TEST_F (SettingsFileTest, TheSaveAtDestructionWaitsForAWriterThatFinishesSoon)
{
    const auto lockFile = folder.getChildFile ("Product.settings.lock");
    auto holder = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE (holder, 0);
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);

    auto settings = open (-1);
    settings->setValue ("key", "value");

    // Releases the lock after 20 ms, while the main thread is inside the destructor.
    std::thread writerFinishes ([holder] { std::this_thread::sleep_for (20ms); ::close (holder); });
    // Nothing comes after the destructor to retry, so giving up at the first failed attempt, as
    // save does, would lose the change.
    settings.reset();
    writerFinishes.join();

    EXPECT_EQ (valuesInFile (file), (Values { { "key", "value" } }));
}
} // namespace
