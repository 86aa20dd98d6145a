// The preset catalogue without an editor: folders, numbering, names, the tree, loading,
// saving, deleting to the trash and the two banks, on folder trees in the temporary home.
#include "PresetTestSupport.h"

#include <framework/FrameworkText.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using BA::PresetCatalogue;
using Result = BA::PresetCatalogue::Result;

// GoogleTest builds a new fixture for each test, so every test starts with its own catalogue. The
// folders and the processor come from the base class. The number given to writePreset is the Level
// that a load of that file must show, which is how the tests tell which file was read.
struct PresetCatalogueTest : public BA::test::PresetFolderTest
{
    // Base classes are built before members and destroyed after them, so the processor exists for
    // as long as the catalogue refers to it.
    PresetCatalogue catalogue { processor };

    // Starts at 1 because index 0 is the built-in Default entry, whose path is the word "Default"
    // and not a file.
    juce::StringArray pathsAfterDefault() const
    {
        juce::StringArray paths;

        for (int i = 1; i < catalogue.getNumPresets(); ++i)
            paths.add (catalogue.getPresetPath (i));

        return paths;
    }

    // Reads the live parameter and not the file, so it shows what a load really did to the
    // processor.
    float level() const { return processor.getParameterValue ("Level"); }
    // This is the path stored in the processor's state. The catalogue keeps a selected path of its
    // own, and several tests compare both because a failed load or save must leave the two
    // unchanged.
    juce::String currentPreset() const { return processor.getStateTree().getProperty ("CurrentPreset").toString(); }

    /** factory: Live/Lead.xml, B.xml, a.xml, b.xml (and files that do not count); user:
        Sub/Deep.xml, Mine.xml. */
    void writeTypicalTree()
    {
        writePreset (factory().getChildFile ("Live/Lead.xml"), 1.0f);
        // The files are written out of sorted order, so the numbers the tests expect cannot come
        // from the order of creation.
        writePreset (factory().getChildFile ("b.xml"), 2.0f);
        writePreset (factory().getChildFile ("B.xml"), 3.0f);
        writePreset (factory().getChildFile ("a.xml"), 4.0f);
        // The upper-case extension keeps this file out of the list: the match on ".xml" is
        // case-sensitive. The text file below is left out as well.
        writePreset (factory().getChildFile ("Crunch.XML"), 0.0f);
        factory().getChildFile ("notes.txt").replaceWithText ("not a preset");
        writePreset (user().getChildFile ("Sub/Deep.xml"), 5.0f);
        writePreset (user().getChildFile ("Mine.xml"), 6.0f);
    }
};

// Goes one level deep only and keeps the order of the children, so a comparison checks both which
// items a folder shows and how they are sorted.
juce::StringArray childNames (const BA::ListTreeViewItem& item)
{
    juce::StringArray names;

    for (auto* child : item.children)
        names.add (child->name);

    return names;
}
} // namespace

TEST_F (PresetCatalogueTest, NumbersDefaultThenFactoryThenUserSubfoldersFirstInCharacterOrder)
{
    writeTypicalTree();
    // With a null root only the numbered index is built. The first argument is the path of the
    // current preset; here there is none.
    catalogue.buildPresetTree ({}, nullptr);

    EXPECT_EQ (catalogue.getPresetPath (0), "Default");
    juce::StringArray expected;
    // The resulting numbers are Live/Lead 1, B 2, a 3, b 4, Sub/Deep 5 and Mine 6. Plain character
    // codes put "B" (66) before "a" (97), and a subfolder's presets come before the files beside
    // it.
    for (const auto& file : { factory().getChildFile ("Live/Lead.xml"), factory().getChildFile ("B.xml"),
                              factory().getChildFile ("a.xml"), factory().getChildFile ("b.xml"),
                              user().getChildFile ("Sub/Deep.xml"), user().getChildFile ("Mine.xml") })
        expected.add (file.getFullPathName());

    EXPECT_EQ (pathsAfterDefault(), expected);
    // Four factory presets take 1 to 4, so the user presets start at 5. This boundary decides what
    // may be saved over or deleted.
    EXPECT_EQ (catalogue.getFirstUserPresetIndex(), 5);
    EXPECT_FALSE (catalogue.isUserPreset (4));
    EXPECT_TRUE (catalogue.isUserPreset (5));
    // The last preset is 6, so 7 is past the end and must not count as a user preset merely for
    // being above the boundary.
    EXPECT_FALSE (catalogue.isUserPreset (7));
    EXPECT_EQ (catalogue.findPresetIndex (user().getChildFile ("Mine.xml").getFullPathName()), 6);
    // Paths are compared with their case. "mine.xml" is another file than "Mine.xml" and is not
    // found.
    EXPECT_EQ (catalogue.findPresetIndex (user().getChildFile ("mine.xml").getFullPathName()), -1);
    EXPECT_EQ (catalogue.getPresetName (1), "Lead");
    EXPECT_EQ (catalogue.getPresetName (0), "Default");
    // An index out of range gives an empty name, so a caller can ask without checking the range
    // first.
    EXPECT_EQ (catalogue.getPresetName (99), "");
}

TEST_F (PresetCatalogueTest, EmptyFoldersLeaveOnlyTheDefaultAndTheOldFolderShowsOnlyWhileItExists)
{
    BA::ListTreeViewData root ("Home", true, -1, nullptr);
    catalogue.buildPresetTree ({}, &root);

    EXPECT_EQ (catalogue.getNumPresets(), 1);
    // With no user presets the boundary equals the number of presets, one past the last valid
    // index.
    EXPECT_EQ (catalogue.getFirstUserPresetIndex(), 1);
    // The factory item is shown even when it has nothing in it, while the old location gets no
    // item until its folder exists.
    EXPECT_EQ (childNames (root), juce::StringArray ({ "Default", "Factory Presets" }));
    EXPECT_TRUE (user().isDirectory()) << "the user folder is made for Save As";
    EXPECT_FALSE (factory().exists()) << "a factory folder is installed, never made";

    // The old documents folder: listed after the factory presets, and deletable.
    writePreset (factory().getChildFile ("F.xml"), 1.0f);
    writePreset (old().getChildFile ("Old.xml"), 2.0f);
    writePreset (user().getChildFile ("U.xml"), 3.0f);
    // A build adds its items to the root it is given. A second root therefore holds the result of
    // the second build alone.
    BA::ListTreeViewData again ("Home", true, -1, nullptr);
    catalogue.buildPresetTree ({}, &again);

    // User presets hang directly under the root, so "U" stands beside the folders and not inside
    // one of its own.
    EXPECT_EQ (childNames (again), juce::StringArray ({ "Default", "Factory Presets", "Old Presets Location", "U" }));
    EXPECT_EQ (catalogue.getPresetName (2), "Old");
    // The order is Default 0, F 1, Old 2, U 3. The boundary falls before the old folder, which
    // makes its presets user presets too.
    EXPECT_EQ (catalogue.getFirstUserPresetIndex(), 2);
    EXPECT_TRUE (catalogue.isUserPreset (2));
}

TEST_F (PresetCatalogueTest, TreeCarriesIndicesCurrentMarkAndTheFolderOfTheCurrentPreset)
{
    writeTypicalTree();
    BA::ListTreeViewData root ("Home", true, -1, nullptr);
    const auto current = factory().getChildFile ("Live/Lead.xml").getFullPathName();
    // The return value is the folder item that holds the current preset, so a caller can open the
    // tree at that place.
    auto* folder = catalogue.buildPresetTree (current, &root);

    // An assertion and not an expectation, because the lines below index into these four children
    // and would read past the end if one were absent.
    ASSERT_EQ (childNames (root), juce::StringArray ({ "Default", "Factory Presets", "Sub", "Mine" }));
    const auto& defaultItem = *root.children[0];
    const auto& factoryItem = *root.children[1];
    EXPECT_FALSE (defaultItem.isFolder);
    EXPECT_EQ (defaultItem.itemId, 0);
    EXPECT_EQ (defaultItem.justification, juce::Justification::centred);
    EXPECT_TRUE (factoryItem.isFolder);
    // The colour has a flag of its own because zero is a valid value here: without the flag, a
    // colour of 0 could not be told from no colour.
    EXPECT_TRUE (factoryItem.hasColour);
    EXPECT_EQ (factoryItem.colour, 0x00000000u);
    EXPECT_EQ (childNames (factoryItem), juce::StringArray ({ "Live", "B", "a", "b" }));
    // Position and number differ. Live is child 0 and its Lead takes number 1, so B is 2 and "a",
    // at position 2, is number 3.
    EXPECT_EQ (factoryItem.children[2]->itemId, 3);
    EXPECT_EQ (root.children[3]->itemId, 6);
    EXPECT_EQ (root.children[3]->parent, &root);

    const auto* live = factoryItem.children[0];
    // Compares pointers: the returned folder has to be the item in this tree, not a separate one
    // with the same name.
    ASSERT_EQ (folder, live);
    EXPECT_TRUE (live->children[0]->isCurrent);
    EXPECT_EQ (live->children[0]->itemId, 1);
    EXPECT_FALSE (factoryItem.children[1]->isCurrent);

    // A preset directly in the factory folder selects the factory item itself.
    BA::ListTreeViewData other ("Home", true, -1, nullptr);
    auto* selected = catalogue.buildPresetTree (factory().getChildFile ("a.xml").getFullPathName(), &other);
    EXPECT_EQ (selected, other.children[1]);
    BA::ListTreeViewData none ("Home", true, -1, nullptr);
    // Default lies in no folder, so the result is null and not the root. Callers have to allow for
    // that.
    EXPECT_EQ (catalogue.buildPresetTree ("Default", &none), nullptr);
}

TEST_F (PresetCatalogueTest, FactoryPresetsComeFromTheDataHomeElseFromTheDataDirs)
{
    // Only the second place holds presets at this point, so the catalogue has to fall back to it.
    writePreset (otherFactory().getChildFile ("System.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);
    EXPECT_EQ (catalogue.getFactoryFolder(), otherFactory());
    EXPECT_EQ (catalogue.getPresetName (1), "System");

    // Once the first place has a factory folder it is used alone. The list below holds just
    // Mine.xml, so the two places are not merged and System.xml drops out.
    writePreset (factory().getChildFile ("Mine.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);
    EXPECT_EQ (catalogue.getFactoryFolder(), factory());
    EXPECT_EQ (pathsAfterDefault(), juce::StringArray (factory().getChildFile ("Mine.xml").getFullPathName()));
}

// State files can carry paths written on Windows, so both kinds of slash end a folder name, even
// when mixed in one path. Only the last extension goes: "Lead v1.2.xml" keeps its ".2". A dot at
// the start of a file name begins no extension, and a dot in a folder name does not count.
TEST (PresetCatalogueNames, NameIsTheFileNameWithoutFolderAndExtensionWhateverTheSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/p/Lead v1.2.xml", "Lead v1.2" },
        { "C:\\Users\\me\\Documents\\Brantel Audio\\BA Gravik V2\\Crunch.xml", "Crunch" },
        { "C:\\mixed/sep\\Mixed.xml", "Mixed" },
        { "/p/.hidden.xml", ".hidden" },
        { "/p/.xml", ".xml" },
        { "/p.d/NoExtension", "NoExtension" },
        { "Default", "Default" },
        { "", "" },
    };

    for (const auto& [path, name] : cases)
        EXPECT_EQ (PresetCatalogue::presetNameFromPath (path), juce::String (name)) << path;
}

TEST (PresetCatalogueNames, SavedFileGetsTheXmlExtensionAndKeepsDotsInTheName)
{
    // A known ending such as ".txt" or ".XML" is replaced, while the ".2" of "Lead v1.2" belongs
    // to the name and gets ".xml" added after it. A name that already ends in ".xml" stays as it
    // is, so "Lead.xml.xml" loses nothing.
    const std::pair<const char*, const char*> cases[] = {
        { "Lead", "Lead.xml" },         { "Lead.xml", "Lead.xml" },       { "Lead.txt", "Lead.xml" },
        { "Lead.XML", "Lead.xml" },     { "Lead v1.2", "Lead v1.2.xml" }, { "Mix 1.5.2", "Mix 1.5.2.xml" },
        { "Lead.xml.xml", "Lead.xml.xml" }, { ".hidden", ".hidden.xml" },
    };

    // Only paths are worked out here; the test creates nothing in this folder.
    const juce::File folder ("/tmp/presets");

    for (const auto& [typed, saved] : cases)
        EXPECT_EQ (PresetCatalogue::presetFileFor (folder.getChildFile (typed)), folder.getChildFile (saved)) << typed;
}

TEST_F (PresetCatalogueTest, FilesThatDifferOnlyInCaseAreTwoPresets)
{
    // This needs a file system that tells case apart. Where it does not, the second write would
    // replace the first file and the count of 3 below would fail.
    writePreset (user().getChildFile ("Lead.xml"), 1.0f);
    writePreset (user().getChildFile ("lead.xml"), 2.0f);
    BA::ListTreeViewData root ("Home", true, -1, nullptr);
    catalogue.buildPresetTree (user().getChildFile ("lead.xml").getFullPathName(), &root);

    ASSERT_EQ (catalogue.getNumPresets(), 3);
    EXPECT_EQ (childNames (root), juce::StringArray ({ "Default", "Factory Presets", "Lead", "lead" }));
    // The current mark goes by the exact path. A comparison that ignored case would mark both
    // items.
    EXPECT_FALSE (root.children[2]->isCurrent);
    EXPECT_TRUE (root.children[3]->isCurrent);

    // "L" (76) sorts before "l" (108), so Lead is 1 and lead is 2. The two levels prove that each
    // number loads its own file.
    EXPECT_EQ (catalogue.selectPreset (2), Result::done);
    EXPECT_FLOAT_EQ (level(), 2.0f);
    EXPECT_EQ (catalogue.selectPreset (1), Result::done);
    EXPECT_FLOAT_EQ (level(), 1.0f);
}

TEST_F (PresetCatalogueTest, SymbolicLinkLoopsAndLinkedFoldersAreReadOnce)
{
    writePreset (user().getChildFile ("Sub/Deep.xml"), 1.0f);
    writePreset (user().getChildFile ("Top.xml"), 2.0f);
    writePreset (user().getChildFile ("Shared/S.xml"), 3.0f);
    // Three ways to meet a folder again: a link from a subfolder up to the top, a folder linked to
    // itself, and a second name for a sibling. Relative targets are resolved from the folder the
    // link lies in. The fourth link points to nothing.
    ASSERT_EQ (symlink (user().getFullPathName().toRawUTF8(), user().getChildFile ("Sub/Up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (".", user().getChildFile ("Self").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("Shared", user().getChildFile ("Again").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("Missing.xml", user().getChildFile ("Dangling.xml").getFullPathName().toRawUTF8()), 0);

    // A folder tree deeper than anyone makes by hand is read down to a limit.
    auto deep = user().getChildFile ("Deep");
    // Puts forty nested folders below Deep, so Bottom.xml lies beyond the depth that is read.
    for (int i = 0; i < 40; ++i)
        deep = deep.getChildFile ("d");
    writePreset (deep.getChildFile ("Bottom.xml"), 4.0f);

    BA::ListTreeViewData root ("Home", true, -1, nullptr);
    catalogue.buildPresetTree ({}, &root);

    juce::StringArray names;
    for (int i = 1; i < catalogue.getNumPresets(); ++i)
        names.add (catalogue.getPresetName (i));

    // The order is not the point here, so the names are sorted, with case. "Deep" is the file in
    // Sub; Bottom is absent because of the depth limit, and S appears once although two folder
    // names lead to it.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Dangling", "Deep", "S", "Top" }));
    // Again sorts before Shared, so it is read first and Shared, being the same folder, is left
    // out. Self is the user folder itself and is dropped as well. Deep keeps its item even though
    // no preset was reached in it.
    EXPECT_EQ (childNames (root), juce::StringArray ({ "Default", "Factory Presets", "Again", "Deep", "Sub", "Dangling", "Top" }));

    // The dangling link is listed but cannot be loaded.
    EXPECT_EQ (catalogue.selectPreset (catalogue.findPresetIndex (user().getChildFile ("Dangling.xml").getFullPathName())),
               Result::failed);
}

TEST_F (PresetCatalogueTest, SelectingLoadsTheStateNamesItAndKeepsTheEditorSize)
{
    writePreset (user().getChildFile ("Lead.xml"), 4.5f);
    // A ValueTree is a handle to shared data, so these properties go into the processor's live
    // state and not into a copy.
    auto state = processor.getStateTree();
    state.setProperty ("lastUIWidth", 640, nullptr);
    state.setProperty ("lastUIHeight", 415, nullptr);
    catalogue.buildPresetTree ({}, nullptr);

    int closed = 0;
    // The callback holds a reference to a local counter, so it may only be called while this test
    // body runs.
    catalogue.onBeforeLoad = [&closed] { ++closed; };
    EXPECT_EQ (catalogue.selectPreset (1), Result::done);

    EXPECT_FLOAT_EQ (level(), 4.5f);
    // Polarity is off by default, so finding it on shows that the file's values were applied
    // beyond Level.
    EXPECT_TRUE (processor.isParameterOn ("Polarity"));
    EXPECT_EQ (currentPreset(), user().getChildFile ("Lead.xml").getFullPathName());
    EXPECT_EQ (catalogue.getSelectedIndex(), 1);
    EXPECT_EQ (closed, 1);
    // The tree is fetched again instead of read through the earlier handle, so the check looks at
    // the state in use after the load, even if the load put another tree in place.
    EXPECT_EQ ((int) processor.getStateTree().getProperty ("lastUIWidth"), 640);
    EXPECT_EQ ((int) processor.getStateTree().getProperty ("lastUIHeight"), 415);

    // 0 is the parameter defaults.
    EXPECT_EQ (catalogue.selectPreset (0), Result::done);
    // The previous load left 4.5, so -6 can only come from the parameter's default.
    EXPECT_FLOAT_EQ (level(), -6.0f);
    EXPECT_EQ (currentPreset(), "Default");
    EXPECT_EQ (catalogue.getSelectedIndex(), 0);
    // An index outside the list is reported as nothing done, not as a failure, and leaves the
    // selection where it was.
    EXPECT_EQ (catalogue.selectPreset (-1), Result::nothing);
    EXPECT_EQ (catalogue.selectPreset (5), Result::nothing);
    EXPECT_EQ (catalogue.getSelectedIndex(), 0);
}

TEST_F (PresetCatalogueTest, APresetThatDoesNotLoadChangesNothingAndIsNotRead)
{
    // A file as big as this is not a preset: it is refused by its size, unread.
    const auto huge = user().getChildFile ("Huge.xml");
    writePreset (huge, 1.0f);
    // Lengthens the file to one byte over the limit, the smallest size that has to be refused. The
    // file still begins with a valid preset.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), (off_t) PresetCatalogue::largestPresetFileSize + 1), 0);

    // The first part is also the file name. Several texts carry a Level of 3, so a load that
    // applied part of a bad file would show 3 instead of the 2.5 set by Good.xml.
    const std::pair<const char*, juce::String> cases[] = {
        { "Empty", "" },
        { "Text", "just some words" },
        { "Cut", "<?xml version=\"1.0\"?>\n<FrameworkTest version=\"1.0.0\"><PARAM id=\"Level\" value=\"3\"/>" },
        { "Cut in tag", "<FrameworkTest version=\"1.0.0\" Level=" },
        { "Other product", "<GravikV2 version=\"2.0.0\"><PARAM id=\"Level\" value=\"3\"/></GravikV2>" },
        { "Tag case", "<frameworktest version=\"1.0.0\"><PARAM id=\"Level\" value=\"3\"/></frameworktest>" },
        { "Binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe<<<>>>") },
        // Elements nested deep enough to overflow a recursive parser's stack, and an entity
        // that refers to itself: the editor must survive both.
        { "Nested", "<FrameworkTest version=\"1.0.0\">" + juce::String::repeatedString ("<a>", 200000)
                        + juce::String::repeatedString ("</a>", 200000) + "</FrameworkTest>" },
        { "Entity", "<!DOCTYPE FrameworkTest [<!ENTITY e \"&e;\">]><FrameworkTest version=\"1.0.0\">&e;</FrameworkTest>" },
    };

    for (const auto& [name, text] : cases)
        user().getChildFile (juce::String (name) + ".xml").replaceWithText (text);

    // Reading these would block or never end.
    ASSERT_EQ (mkfifo (user().getChildFile ("Pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", user().getChildFile ("Device.xml").getFullPathName().toRawUTF8()), 0);

    writePreset (user().getChildFile ("Good.xml"), 2.5f);
    catalogue.buildPresetTree ({}, nullptr);
    // This is the known state that each failure below must leave untouched: Level 2.5, Polarity
    // on, Good.xml selected.
    ASSERT_EQ (catalogue.selectPreset (catalogue.findPresetIndex (user().getChildFile ("Good.xml").getFullPathName())),
               Result::done);

    auto names = juce::StringArray ("Huge", "Missing", "Pipe", "Device");
    for (const auto& [name, text] : cases)
        names.add (name);

    // The order matters. The file has to exist while the index is built so that it gets a number,
    // and is deleted afterwards, which leaves an entry with no file behind it.
    writePreset (user().getChildFile ("Missing.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);
    user().getChildFile ("Missing.xml").deleteFile();

    for (const auto& name : names)
    {
        const auto file = user().getChildFile (name + ".xml");
        // Size and time stamp, not the bytes: the pipe and the device cannot be read whole.
        const auto sizeBefore = file.getSize();
        const auto timeBefore = file.getLastModificationTime();
        const auto index = catalogue.findPresetIndex (file.getFullPathName());
        // Bad files are listed like good ones, since their contents are looked at only on loading.
        // The test for more than 0 excludes both -1, not found, and 0, the Default entry.
        ASSERT_GT (index, 0) << name;

        int closed = 0;
        // Set again in each pass because the counter it refers to ends with the pass.
        catalogue.onBeforeLoad = [&closed] { ++closed; };
        EXPECT_EQ (catalogue.selectPreset (index), Result::failed) << name;
        EXPECT_FLOAT_EQ (level(), 2.5f) << name;
        EXPECT_TRUE (processor.isParameterOn ("Polarity")) << name;
        EXPECT_EQ (currentPreset(), user().getChildFile ("Good.xml").getFullPathName()) << name;
        EXPECT_EQ (catalogue.getSelectedPath(), user().getChildFile ("Good.xml").getFullPathName()) << name;
        // The callback must wait until the file has been accepted. A call before that would
        // disturb the editor for a load that then changes nothing.
        EXPECT_EQ (closed, 0) << name;
        EXPECT_EQ (file.getSize(), sizeBefore) << name;
        EXPECT_EQ (file.getLastModificationTime(), timeBefore) << name;
    }
}

TEST_F (PresetCatalogueTest, JunkValuesLoadWithoutChangingTheFile)
{
    const auto file = user().getChildFile ("Junk.xml");
    // The text is written by hand and not through writePreset, so the folder has to be made first.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<FrameworkTest version=\"1.0.0\"><PARAM id=\"Level\" value=\"nan\"/>"
                          "<PARAM id=\"Polarity\" value=\"abc\"/><PARAM id=\"Unknown\" value=\"1e300\"/>"
                          "<EXPARAM id=\"nothing\" value=\"x\"/></FrameworkTest>");
    const auto before = bytesOf (file);
    // The host-side setter takes a value from 0 to 1, so 3 is converted through the parameter's
    // own range. Being different from the default of -6, it shows below whether the bad number was
    // skipped or replaced by the default.
    processor.getValueTreeState().getParameter ("Level")->setValueNotifyingHost (
        processor.getValueTreeState().getParameter ("Level")->convertTo0to1 (3.0f));
    catalogue.buildPresetTree ({}, nullptr);

    EXPECT_EQ (catalogue.selectPreset (1), Result::done);
    EXPECT_TRUE (std::isfinite (level()));
    // The load as a whole succeeds, but "nan" is not applied: Level keeps the 3 it had before.
    EXPECT_FLOAT_EQ (level(), 3.0f);
    EXPECT_EQ (bytesOf (file), before);
}

TEST_F (PresetCatalogueTest, PresetFileIsTheStateWithDeclarationCrLfAndSixtyColumnWrap)
{
    auto state = processor.getStateTree();
    // This earlier path is what ends up in the file, although the preset is saved as Format.xml.
    // The state is written first and takes the new path only after that, so the saved text names
    // the preset that was current before.
    state.setProperty ("CurrentPreset", "/home/someone/Documents/Brantel Audio/BA Framework Test/Lead.xml", nullptr);
    state.setProperty ("lastUIWidth", 500, nullptr);
    state.setProperty ("lastUIHeight", 324, nullptr);
    catalogue.buildPresetTree ({}, nullptr);
    ASSERT_EQ (catalogue.savePresetAs (user().getChildFile ("Format")), Result::done);

    juce::MemoryBlock bytes;
    user().getChildFile ("Format.xml").loadFileAsData (bytes);

    // Declaration, CR LF line ends, attributes wrapped once a line passes 60 columns.
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<FrameworkTest version=\"1.0.0\" CurrentPreset=\"/home/someone/Documents/Brantel Audio/BA Framework Test/Lead.xml\"\r\n"
               "               lastUIWidth=\"500\" lastUIHeight=\"324\">\r\n"
               "  <PARAM id=\"Level\" value=\"-6.0\"/>\r\n"
               "  <PARAM id=\"Polarity\" value=\"0.0\"/>\r\n"
               "  <PARAM id=\"power\" value=\"1.0\"/>\r\n"
               "</FrameworkTest>\r\n");
}

TEST_F (PresetCatalogueTest, SaveWritesOnlyTheSelectedUserPreset)
{
    writePreset (factory().getChildFile ("Factory.xml"), 1.0f);
    writePreset (user().getChildFile ("Mine.xml"), 2.0f);
    catalogue.buildPresetTree ({}, nullptr);
    const auto factoryBytes = bytesOf (factory().getChildFile ("Factory.xml"));

    for (const int index : { 0, 1 })
    {
        // Sets the selection of bank 0 without loading anything. Index 0 is Default and 1 is the
        // factory preset, and neither may be written.
        catalogue.setSelectedIndex (0, index);
        EXPECT_EQ (catalogue.saveSelectedPreset(), Result::nothing) << index;
    }

    EXPECT_EQ (bytesOf (factory().getChildFile ("Factory.xml")), factoryBytes);

    catalogue.selectPreset (2);
    processor.getValueTreeState().getParameter ("Level")->setValueNotifyingHost (
        processor.getValueTreeState().getParameter ("Level")->convertTo0to1 (7.0f));
    EXPECT_EQ (catalogue.saveSelectedPreset(), Result::done);
    EXPECT_EQ (catalogue.getSelectedIndex(), 2);

    // Going through Default first sets Level back to -6, so the 7 read afterwards must come from
    // the saved file and not from the value still in the processor.
    catalogue.selectPreset (0);
    catalogue.selectPreset (2);
    EXPECT_FLOAT_EQ (level(), 7.0f);
}

TEST_F (PresetCatalogueTest, SaveAsWritesTheXmlFileSelectsItAndReportsAFolderItCannotWriteIn)
{
    writePreset (user().getChildFile ("B.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);

    EXPECT_EQ (catalogue.savePresetAs (user().getChildFile ("A v1.2")), Result::done);
    const auto saved = user().getChildFile ("A v1.2.xml");
    EXPECT_TRUE (saved.existsAsFile());
    // The save builds the index again by itself. "A v1.2" sorts before B, so it takes number 1 and
    // B moves to 2.
    EXPECT_EQ (catalogue.getSelectedIndex(), 1);
    EXPECT_EQ (catalogue.getSelectedPath(), saved.getFullPathName());
    EXPECT_EQ (currentPreset(), saved.getFullPathName());
    EXPECT_EQ (catalogue.getPresetName (2), "B");

    // A place no file can be written to (its folder is a file): reported, nothing selected.
    user().getChildFile ("Plain").replaceWithText ("a file, not a folder");
    // Plain has no ".xml" ending and is a file, so no folder can be made at its path. The
    // selection and the state must keep naming the last good save.
    EXPECT_EQ (catalogue.savePresetAs (user().getChildFile ("Plain/New")), Result::failed);
    EXPECT_EQ (catalogue.getSelectedPath(), saved.getFullPathName());
    EXPECT_EQ (currentPreset(), saved.getFullPathName());

    // A folder where the file should go is no file to write.
    user().getChildFile ("Dir.xml").createDirectory();
    // "Dir" becomes "Dir.xml", which already exists as a folder.
    EXPECT_EQ (catalogue.savePresetAs (user().getChildFile ("Dir")), Result::failed);
    EXPECT_EQ (catalogue.getSelectedPath(), saved.getFullPathName());
}

TEST_F (PresetCatalogueTest, DeletingRenumbersAndKeepsBothBanksOnTheirPresets)
{
    for (auto name : { "p1", "p2", "p3", "p4", "p5", "p6", "p7" })
        writePreset (user().getChildFile (juce::String (name) + ".xml"), 1.0f);

    catalogue.buildPresetTree ({}, nullptr);
    ASSERT_EQ (catalogue.getNumPresets(), 8);
    // Taken before the deletions. The same file names are written again for every case, so this
    // path stays valid throughout the loop.
    const auto p6 = catalogue.getPresetPath (6);

    struct Case
    {
        int otherBank;     // what bank B shows before the deletion of index 5 in bank A
        int otherAfter;    // and after it
    };

    // With index 5 deleted, 6 moves down to 5, 5 itself has lost its preset and becomes -1, and 3
    // and Default at 0 lie before the gap and stay.
    for (const auto& c : { Case { 6, 5 }, Case { 5, -1 }, Case { 3, 3 }, Case { 0, 0 } })
    {
        // The case before has deleted p5, so the folders are emptied and all seven files written
        // again to make the numbers start alike.
        clearAll();
        for (auto name : { "p1", "p2", "p3", "p4", "p5", "p6", "p7" })
            writePreset (user().getChildFile (juce::String (name) + ".xml"), 1.0f);

        catalogue.buildPresetTree ({}, nullptr);
        catalogue.setCurrentBank (0);
        catalogue.setSelectedIndex (0, 5);
        catalogue.setSelectedIndex (1, c.otherBank);
        const auto otherPath = catalogue.getSelectedPath (1);

        // Deletion acts on the current bank, which is bank 0 here. Bank 1 is corrected as a side
        // effect.
        EXPECT_EQ (catalogue.deleteSelectedPreset(), Result::done);
        EXPECT_EQ (catalogue.getNumPresets(), 7);
        EXPECT_EQ (catalogue.getPresetPath (5), p6);
        EXPECT_EQ (catalogue.getSelectedIndex (0), -1);
        EXPECT_EQ (catalogue.getSelectedIndex (1), c.otherAfter) << c.otherBank;

        if (c.otherAfter >= 0)
        {
            // The path is what counts: the number may change, but it has to lead to the same file
            // as before.
            EXPECT_EQ (catalogue.getPresetPath (catalogue.getSelectedIndex (1)), otherPath);
        }
    }

    // Bank B named the deleted preset: a "Save" there writes nothing at all.
    catalogue.setCurrentBank (1);
    // The last pass has deleted p5, so this path is in no list. Saving must not bring the file
    // back.
    catalogue.setSelectedPath (1, user().getChildFile ("p5.xml").getFullPathName());
    EXPECT_EQ (catalogue.saveSelectedPreset(), Result::nothing);
    EXPECT_FALSE (user().getChildFile ("p5.xml").exists());
}

TEST_F (PresetCatalogueTest, BanksFollowTheirPresetsWhenFilesAppearOnTheDisk)
{
    writePreset (user().getChildFile ("M.xml"), 1.0f);
    writePreset (user().getChildFile ("N.xml"), 2.0f);
    catalogue.buildPresetTree ({}, nullptr);
    catalogue.setSelectedIndex (1, 1); // bank B shows M
    const auto nBytes = bytesOf (user().getChildFile ("N.xml"));

    // A file sorted before M appears, and the index is read again (a save as, a change message).
    writePreset (user().getChildFile ("A.xml"), 3.0f);
    // The files are now A 1, M 2, N 3. Bank B is matched by path, so it moves from 1 to 2 with M.
    catalogue.rebuildPresetIndex();
    EXPECT_EQ (catalogue.getSelectedIndex (1), 2);

    catalogue.setCurrentBank (1);
    // Had bank B kept number 1, this save would have gone over A.xml. The two checks below show
    // that neither neighbour of M was written.
    EXPECT_EQ (catalogue.saveSelectedPreset(), Result::done);
    EXPECT_EQ (bytesOf (user().getChildFile ("N.xml")), nBytes);
    // The text "3" is compared and not the number. Level is still at its default here, so a save
    // into this file would have left "-6.0".
    EXPECT_EQ (juce::parseXML (user().getChildFile ("A.xml"))->getChildByAttribute ("id", "Level")->getStringAttribute ("value"), "3");
}

TEST_F (PresetCatalogueTest, DeletedPresetGoesToTheTrashWithItsTrashInfo)
{
    writePreset (user().getChildFile ("Sub/Lead 100%.xml"), 1.0f);
    writePreset (user().getChildFile ("Lead 100%.xml"), 2.0f);
    catalogue.buildPresetTree ({}, nullptr);

    for (int i = 0; i < 2; ++i)
    {
        // Number 1 serves both times: Sub/Lead 100% comes first, and once it is gone the file at
        // the top moves up to 1.
        catalogue.setSelectedIndex (0, 1);
        ASSERT_EQ (catalogue.deleteSelectedPreset(), Result::done);
    }

    const auto trash = BA::Platform::getTrashFolder();
    EXPECT_TRUE (trash.getChildFile ("files/Lead 100%.xml").existsAsFile());
    // Both files have the same name, so the second one gets " 2" before its extension instead of
    // replacing the first in the trash.
    EXPECT_TRUE (trash.getChildFile ("files/Lead 100% 2.xml").existsAsFile());
    EXPECT_FALSE (user().getChildFile ("Lead 100%.xml").exists());

    const auto info = trash.getChildFile ("info/Lead 100%.xml.trashinfo").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (info.trim());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The percent sign is replaced first. In the other order the "%20" made from a space would
    // itself become "%2520". So "Lead 100%.xml" turns into "Lead%20100%25.xml", while the slashes
    // stay.
    EXPECT_EQ (lines[1], "Path=" + user().getChildFile ("Sub/Lead 100%.xml").getFullPathName().replace ("%", "%25").replace (" ", "%20"));
    EXPECT_TRUE (lines[2].startsWith ("DeletionDate="));
    // A date and time such as 2000-01-31T12:00:00 has 10 characters, a "T" and 8 more, 19 in all,
    // with no time zone after it.
    EXPECT_EQ (lines[2].fromFirstOccurrenceOf ("=", false, false).length(), 19);
    EXPECT_TRUE (trash.getChildFile ("info/Lead 100% 2.xml.trashinfo").existsAsFile());
}

TEST_F (PresetCatalogueTest, AFailedMoveToTheTrashKeepsTheFileTheEntryAndTheSelection)
{
    writePreset (user().getChildFile ("Keep.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);
    catalogue.setSelectedIndex (0, 1);

    // The trash cannot be made: a file stands where its folder should be.
    BA::Platform::getTrashFolder().replaceWithText ("in the way");
    // The move has to succeed before the entry is removed. Otherwise the list would lose a preset
    // that is still on the disk.
    EXPECT_EQ (catalogue.deleteSelectedPreset(), Result::failed);
    EXPECT_TRUE (user().getChildFile ("Keep.xml").existsAsFile());
    EXPECT_EQ (catalogue.getNumPresets(), 2);
    EXPECT_EQ (catalogue.getSelectedIndex(), 1);
    BA::Platform::getTrashFolder().deleteFile();

    // A preset already gone from the disk only loses its entry.
    user().getChildFile ("Keep.xml").deleteFile();
    // The file is gone already, so there is nothing to move and the result still counts as done.
    EXPECT_EQ (catalogue.deleteSelectedPreset(), Result::done);
    EXPECT_EQ (catalogue.getNumPresets(), 1);

    // Default and factory presets are never deleted.
    writePreset (factory().getChildFile ("F.xml"), 1.0f);
    catalogue.buildPresetTree ({}, nullptr);

    for (const int index : { 0, 1 })
    {
        catalogue.setSelectedIndex (0, index);
        EXPECT_EQ (catalogue.deleteSelectedPreset(), Result::nothing);
    }

    EXPECT_TRUE (factory().getChildFile ("F.xml").existsAsFile());
}

TEST_F (PresetCatalogueTest, FoldersAndFilesWithoutPermissionAreLeftOutOrReported)
{
    // The super-user may read and write in spite of the mode bits, so the failures expected below
    // would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";

    writePreset (user().getChildFile ("Open.xml"), 1.0f);
    writePreset (user().getChildFile ("Locked/Inside.xml"), 2.0f);
    const auto unreadable = writePreset (user().getChildFile ("Unreadable.xml"), 3.0f);
    const auto locked = user().getChildFile ("Locked");
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);
    // The user folder loses its write permission later on and Locked cannot even be listed, so
    // neither could be emptied afterwards without these calls.
    const auto restore = [&]
    {
        chmod (user().getFullPathName().toRawUTF8(), 0700);
        chmod (locked.getFullPathName().toRawUTF8(), 0700);
        chmod (unreadable.getFullPathName().toRawUTF8(), 0600);
    };

    // A folder that cannot be read adds nothing; the rest is listed.
    BA::ListTreeViewData root ("Home", true, -1, nullptr);
    catalogue.buildPresetTree ({}, &root);
    EXPECT_EQ (catalogue.findPresetIndex (locked.getChildFile ("Inside.xml").getFullPathName()), -1);
    const auto open = catalogue.findPresetIndex (user().getChildFile ("Open.xml").getFullPathName());
    ASSERT_GT (open, 0);
    ASSERT_EQ (catalogue.selectPreset (open), Result::done);

    // A file that cannot be read does not load.
    const auto index = catalogue.findPresetIndex (unreadable.getFullPathName());
    // Listing needs rights on the folder, not on the file, so the unreadable preset still has a
    // number.
    ASSERT_GT (index, 0);
    EXPECT_EQ (catalogue.selectPreset (index), Result::failed);
    EXPECT_FLOAT_EQ (level(), 1.0f);
    EXPECT_EQ (currentPreset(), user().getChildFile ("Open.xml").getFullPathName());

    // A folder that cannot be written: saving fails and says so, deleting keeps the entry.
    ASSERT_EQ (chmod (user().getFullPathName().toRawUTF8(), 0500), 0);
    EXPECT_EQ (catalogue.savePresetAs (user().getChildFile ("New")), Result::failed);
    EXPECT_FALSE (user().getChildFile ("New.xml").exists());
    EXPECT_EQ (catalogue.getSelectedPath(), user().getChildFile ("Open.xml").getFullPathName());
    // Moving a file out takes write permission on its folder, however writable the file itself is.
    // The entry, its number and the selection must all survive the failure.
    EXPECT_EQ (catalogue.deleteSelectedPreset(), Result::failed);
    EXPECT_TRUE (user().getChildFile ("Open.xml").existsAsFile());
    EXPECT_EQ (catalogue.getSelectedPath(), user().getChildFile ("Open.xml").getFullPathName());
    EXPECT_EQ (catalogue.findPresetIndex (user().getChildFile ("Open.xml").getFullPathName()), open);

    restore();
}
