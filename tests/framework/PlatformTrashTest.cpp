// Moving files and folders to the freedesktop trash.
#include <framework/Platform.h>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Moves real files, folders and links with BA::Platform::moveToTrash, then reads the disk to check
// the item under files/ and its record under info/. SetUp and TearDown erase both the work folder
// and the trash, so leftover names cannot shift the numbering of a later test. Both places follow
// from BA_TEST_HOME and XDG_DATA_HOME, which therefore have to point at throwaway folders. The
// last test leaves them for a second file system and removes its own two files.
struct PlatformTrashTest : public ::testing::Test
{
    void SetUp() override
    {
        work = juce::File (std::getenv ("BA_TEST_HOME")).getChildFile ("trash-work");
        // Passing false keeps the deletion from following symbolic links, so a link left by a test
        // goes without its target being emptied through it.
        work.deleteRecursively (false);
        work.createDirectory();
        trash().deleteRecursively (false);
    }

    void TearDown() override
    {
        work.deleteRecursively (false);
        trash().deleteRecursively (false);
    }

    static juce::File trash() { return BA::Platform::getTrashFolder(); }

    static juce::StringArray infoLines (const juce::String& name)
    {
        // Without the trim, the final line break would give fromLines an extra empty entry and
        // upset the count of three. A missing file yields an empty array.
        return juce::StringArray::fromLines (trash().getChildFile ("info/" + name + ".trashinfo").loadFileAsString().trim());
    }

    juce::File work;
};
} // namespace

TEST_F (PlatformTrashTest, TrashIsTheDataHomesTrashFolder)
{
    EXPECT_EQ (trash(), juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash"));
}

TEST_F (PlatformTrashTest, FileGoesToFilesWithATrashInfoThatRecordsItsEscapedPath)
{
    // Escaping works on UTF-8 bytes: the two bytes C3 BC of one letter become %C3%BC, and a
    // percent sign itself becomes %25.
    const std::pair<const char*, const char*> cases[] = {
        { "Plain.xml", "Plain.xml" },
        { "With space & 100%.xml", "With%20space%20%26%20100%25.xml" },
        { "Gr\xc3\xbcn #1.xml", "Gr%C3%BCn%20%231.xml" },
    };

    for (const auto& [name, escaped] : cases)
    {
        const auto file = work.getChildFile (juce::String::fromUTF8 (name));
        file.replaceWithText ("content");
        ASSERT_TRUE (BA::Platform::moveToTrash (file)) << name;

        EXPECT_FALSE (file.exists());
        EXPECT_EQ (trash().getChildFile ("files/" + file.getFileName()).loadFileAsString(), "content");

        const auto lines = infoLines (file.getFileName());
        ASSERT_EQ (lines.size(), 3) << name;
        EXPECT_EQ (lines[0], "[Trash Info]");
        // The work folder's path is compared as it stands, so it must hold no character that needs
        // escaping.
        EXPECT_EQ (lines[1], "Path=" + work.getFullPathName() + "/" + escaped);

        // DeletionDate=YYYY-MM-DDThh:mm:ss
        const auto date = lines[2].fromFirstOccurrenceOf ("DeletionDate=", false, false);
        EXPECT_TRUE (lines[2].startsWith ("DeletionDate="));
        // The shape is checked because the time of the move is not known: 10 characters of date,
        // the T at index 10, then 8 of time make 19.
        EXPECT_EQ (date.length(), 19);
        EXPECT_EQ (date[4], '-');
        EXPECT_EQ (date[10], 'T');
        EXPECT_EQ (date[13], ':');
    }
}

TEST_F (PlatformTrashTest, SameNamesGetDistinctEntriesAndFoldersAndLinksMoveWhole)
{
    for (int i = 0; i < 3; ++i)
    {
        const auto file = work.getChildFile ("Lead.xml");
        file.replaceWithText (juce::String (i));
        ASSERT_TRUE (BA::Platform::moveToTrash (file));
    }

    // Each file holds its loop index, which shows that the first keeps its name and later ones are
    // numbered before the extension.
    EXPECT_EQ (trash().getChildFile ("files/Lead.xml").loadFileAsString(), "0");
    EXPECT_EQ (trash().getChildFile ("files/Lead 2.xml").loadFileAsString(), "1");
    EXPECT_EQ (trash().getChildFile ("files/Lead 3.xml").loadFileAsString(), "2");
    EXPECT_TRUE (trash().getChildFile ("info/Lead 3.xml.trashinfo").existsAsFile());

    // A folder with its contents.
    work.getChildFile ("Live/Set/One.xml").create();
    ASSERT_TRUE (BA::Platform::moveToTrash (work.getChildFile ("Live")));
    EXPECT_TRUE (trash().getChildFile ("files/Live/Set/One.xml").existsAsFile());

    // A link goes as the link; what it points at stays.
    const auto target = work.getChildFile ("Target");
    target.getChildFile ("Keep.xml").create();
    const auto link = work.getChildFile ("Link");
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (BA::Platform::moveToTrash (link));
    EXPECT_TRUE (target.getChildFile ("Keep.xml").existsAsFile());
    EXPECT_TRUE (trash().getChildFile ("files/Link").isSymbolicLink());
}

TEST_F (PlatformTrashTest, AFailedMoveLeavesTheItemAndNoTrashInfo)
{
    EXPECT_FALSE (BA::Platform::moveToTrash (work.getChildFile ("Missing.xml")));
    EXPECT_FALSE (BA::Platform::moveToTrash (juce::File()));

    // The trash cannot be made: a file stands where it should be.
    const auto file = work.getChildFile ("Stay.xml");
    file.replaceWithText ("x");
    // SetUp has removed the trash, so this makes a plain file at its path and no folder can be
    // created there.
    trash().replaceWithText ("in the way");
    EXPECT_FALSE (BA::Platform::moveToTrash (file));
    EXPECT_TRUE (file.existsAsFile());
    trash().deleteFile();

    // The move itself fails (a folder cannot go into itself): the reserved .trashinfo goes again.
    const auto dataHome = juce::File (std::getenv ("XDG_DATA_HOME"));
    // The trash lies inside this folder, so the move would put the folder below itself.
    EXPECT_FALSE (BA::Platform::moveToTrash (dataHome));
    EXPECT_TRUE (dataHome.isDirectory());
    EXPECT_EQ (trash().getChildFile ("info").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PlatformTrashTest, FileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    // /dev/shm is a file system of its own on Linux; without one, nothing to test here.
    const juce::File shm ("/dev/shm");
    struct stat home {}, other {};

    if (! shm.isDirectory() || access ("/dev/shm", W_OK) != 0 || stat (work.getFullPathName().toRawUTF8(), &home) != 0
        || stat ("/dev/shm", &other) != 0 || home.st_dev == other.st_dev)
        GTEST_SKIP() << "no second writable file system";

    const auto uid = juce::String ((juce::int64) getuid());
    // The process id keeps runs side by side from meeting on one name, which would add a number to
    // it.
    const auto name = "ba-trash-test-" + juce::String (getpid()) + ".xml";
    const auto file = shm.getChildFile (name);
    file.replaceWithText ("elsewhere");

    // The freedesktop layout allows either a shared .Trash with a folder per user or a .Trash-uid
    // folder, so both are accepted.
    const auto sharedTrash = shm.getChildFile (".Trash/" + uid);
    const auto ownTrash = shm.getChildFile (".Trash-" + uid);
    ASSERT_TRUE (BA::Platform::moveToTrash (file));
    EXPECT_FALSE (file.exists());

    const auto trashFolder = sharedTrash.getChildFile ("files/" + name).existsAsFile() ? sharedTrash : ownTrash;
    const auto trashed = trashFolder.getChildFile ("files/" + name);
    const auto info = trashFolder.getChildFile ("info/" + name + ".trashinfo");
    EXPECT_EQ (trashed.loadFileAsString(), "elsewhere");
    EXPECT_TRUE (info.loadFileAsString().contains ("\nPath=" + name + "\n")) << "relative to the file system's top";
    EXPECT_FALSE (trash().getChildFile ("files/" + name).exists());

    // TearDown clears just the home trash, so these two have to be removed here.
    trashed.deleteFile();
    info.deleteFile();
}
