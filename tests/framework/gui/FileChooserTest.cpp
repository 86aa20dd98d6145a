// The in-editor file chooser: layout, the overwrite confirmation that names the file really
// written, new folders, folders moved to the trash, and the rig host's folder mode.
#include "GuiTestSupport.h"

#include <framework/Platform.h>
#include <framework/gui/FileChooserComponent.h>
#include <framework/gui/PluginLookAndFeel.h>
#include <framework/gui/PresetCatalogue.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

namespace
{
using Owner = BA::test::DialogOwner;

// What the chooser's callback reported last, and how often it has run. A test that opens a second
// chooser assigns a fresh Outcome first, or the counts of the two would add up.
struct Outcome
{
    // A count rather than a flag, so that a callback running twice for one answer fails the test.
    int calls = 0;
    bool accepted = false;
    juce::String fileName;
};

struct FileChooserTest : public ::testing::Test
{
    // Starts each test with an empty folder and no trash. The trash has to go too, because the
    // delete test expects its folder under the exact name files/Live, which a leftover from an
    // earlier run could already occupy.
    void SetUp() override
    {
        folder = juce::File (std::getenv ("BA_TEST_HOME")).getChildFile ("chooser");
        folder.deleteRecursively();
        folder.createDirectory();
        BA::Platform::getTrashFolder().deleteRecursively();
    }

    // Runs before the fixture's members are destroyed, so the owner still exists while the folder
    // its choosers point at is removed.
    void TearDown() override
    {
        folder.deleteRecursively();
    }

    // Opens a chooser on the fixture's folder whose callback writes into outcome. The tests never
    // delete the returned pointer, and they go on reading it after the choice has ended, for
    // instance to see that the chooser is hidden.
    BA::FileChooserComponent* show (int flags, const juce::String& patterns = "*.xml", const juce::String& title = "Save As",
                                    const juce::String& instructions = "Choose a folder and type the preset's name.")
    {
        auto* chooser = new BA::FileChooserComponent (title, instructions, flags, folder,
                                                      [this] (BA::FileChooserComponent* c, void*, bool accepted)
                                                      {
                                                          // The name is read inside the callback, so outcome
                                                          // holds what the chooser reports at the moment it
                                                          // finishes.
                                                          ++outcome.calls;
                                                          outcome.accepted = accepted;
                                                          outcome.fileName = c->getFileName();
                                                      },
                                                      nullptr, patterns);
        owner.showDialog (chooser);
        return chooser;
    }

    // Null when no dialog is open as well as when the open one is of another type, so tests can
    // use it both to wait for a dialog and to show that none came up.
    static BA::DialogComponent* confirmationOf (BA::FileChooserComponent& chooser)
    {
        return dynamic_cast<BA::DialogComponent*> (chooser.getDialog());
    }

    // The cast is unchecked: pass only dialogs whose content is a message box. The new-folder
    // dialog holds a NewFolderContainer instead and must not come here.
    static juce::String messageOf (BA::DialogComponent& dialog)
    {
        return static_cast<BA::MsgBoxComponent*> (dialog.content)->label.getText();
    }

    // Calls the dialog's handler directly, so its effects can be checked on the next line without
    // running the message loop. In these tests 1 confirms and 0 declines; an id that no button has
    // does nothing.
    static void click (BA::DialogComponent& dialog, int index)
    {
        for (auto* button : dialog.view->buttons)
            if (button->getCommandID() == index)
                dialog.buttonClicked (button);
    }

    /** Highlights an entry of the browser's list once its background scan has listed it. */
    static bool highlight (BA::FileChooserComponent& chooser, const juce::File& file)
    {
        // The selection is requested again on each pass, because a request made before the entry
        // is listed highlights nothing. False means the entry was still not highlighted after five
        // seconds.
        return BA::test::runMessageLoopUntil (
            [&]
            {
                chooser.browser.getDisplayComponent()->setSelectedFile (file);
                return chooser.browser.getHighlightedFile() == file;
            },
            std::chrono::milliseconds (5000));
    }

    static constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting;

    juce::File folder;
    Owner owner;
    Outcome outcome;
};
} // namespace

TEST_F (FileChooserTest, LayoutLeavesA26PixelButtonRow30PixelsAboveTheBottom)
{
    // Empty title and instructions, so that the numbers below describe the layout without any
    // text.
    auto* chooser = show (saveFlags, "*.xml", {}, {});
    // The positions below hold only for this size, which is the one DialogOwner gives itself, so a
    // mismatch stops the test here.
    ASSERT_EQ (chooser->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    EXPECT_EQ (chooser->browser.getX(), 20);
    EXPECT_EQ (chooser->browser.getRight(), 580);
    EXPECT_EQ (chooser->okButton.getHeight(), 26);
    // 400 less the 30 pixels of margin; with a height of 26 the row spans y 344 to 370.
    EXPECT_EQ (chooser->okButton.getBottom(), 370);
    // 16 pixels inside the browser's right edge: 580 - 16 = 564. The left end of the row mirrors
    // this with 20 + 16 = 36.
    EXPECT_EQ (chooser->okButton.getRight(), 564);
    EXPECT_EQ (chooser->cancelButton.getRight(), chooser->okButton.getX() - 16);
    EXPECT_EQ (chooser->newFolderButton.getX(), 36);
    EXPECT_EQ (chooser->deleteFolderButton.getX(), chooser->newFolderButton.getRight() + 16);
    EXPECT_EQ (chooser->okButton.getButtonText(), "Save");
    EXPECT_TRUE (chooser->newFolderButton.isVisible());
    EXPECT_TRUE (chooser->deleteFolderButton.isVisible());
    // Nothing is highlighted yet. The delete test shows the button enabled once a folder is.
    EXPECT_FALSE (chooser->deleteFolderButton.isEnabled());
    EXPECT_TRUE (chooser->okButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (chooser->cancelButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
}

// Three spellings lead to the same Lead.xml, so each has to raise the question with that file's
// full path, and the callback has to report that path too, whichever answer is given.
TEST_F (FileChooserTest, OverwriteConfirmationNamesTheFileThatWouldBeReplacedWhateverWasTyped)
{
    folder.getChildFile ("Lead.xml").replaceWithText ("<FrameworkTest/>");
    const auto existing = folder.getChildFile ("Lead.xml").getFullPathName();

    struct Case
    {
        const char* typed;
        // The id of the button to click: 1 overwrites, 0 declines.
        int answer;
    };

    for (const auto& c : { Case { "Lead", 1 }, Case { "Lead.xml", 0 }, Case { "Lead.txt", 1 } })
    {
        outcome = {};
        auto* chooser = show (saveFlags);
        // Maps the typed name to the file really written, so "Lead.txt" is checked as Lead.xml.
        // Without a rule the name stays as typed, as "Fresh" does in the next test.
        chooser->setSavedFileRule ([] (const juce::File& f) { return BA::PresetCatalogue::presetFileFor (f); });
        chooser->browser.setFileName (c.typed);
        // triggerClick only posts the click, so the message loop has to run before the
        // confirmation can exist.
        chooser->okButton.triggerClick();
        BA::test::runMessageLoopUntil ([&] { return confirmationOf (*chooser) != nullptr; }, std::chrono::milliseconds (2000));

        auto* confirmation = confirmationOf (*chooser);
        ASSERT_NE (confirmation, nullptr) << c.typed;
        EXPECT_EQ (messageOf (*confirmation), "There's already a file called: " + existing + "\n\nAre you sure you want to overwrite it?");
        // Nothing may be reported while the question is still open.
        EXPECT_EQ (outcome.calls, 0);

        if (juce::String (c.typed) == "Lead")
            BA::test::screenshot ("file_chooser_overwrite_confirmation", owner);

        click (*confirmation, c.answer);
        EXPECT_EQ (outcome.calls, 1) << c.typed;
        EXPECT_EQ (outcome.accepted, c.answer == 1) << c.typed;
        EXPECT_EQ (outcome.fileName, existing) << c.typed;
        EXPECT_FALSE (chooser->isVisible()) << "either answer ends the choice";
    }
}

// No rule is set here, so "Fresh" is reported without an extension although the pattern is *.xml.
TEST_F (FileChooserTest, NewNameIsAcceptedWithoutConfirmationAndCancelReportsFalse)
{
    folder.getChildFile ("Existing.xml").replaceWithText ("<FrameworkTest/>");
    auto* chooser = show (saveFlags);
    // Gives the background scan time to list Existing.xml before the screenshot.
    BA::test::runMessageLoopFor (std::chrono::milliseconds (300));
    BA::test::screenshot ("file_chooser_save_as", owner);

    chooser->browser.setFileName ("Fresh");
    // Called directly rather than through the button, so the outcome is there at once.
    chooser->accept();
    EXPECT_EQ (confirmationOf (*chooser), nullptr);
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_TRUE (outcome.accepted);
    EXPECT_EQ (outcome.fileName, folder.getChildFile ("Fresh").getFullPathName());

    // Needed for the wait below: with the count still at 1 from the first chooser, it would end
    // before the cancel click had arrived.
    outcome = {};
    chooser = show (saveFlags);
    chooser->cancelButton.triggerClick();
    BA::test::runMessageLoopUntil ([&] { return outcome.calls > 0; }, std::chrono::milliseconds (2000));
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.accepted);
    EXPECT_FALSE (chooser->isVisible());
}

TEST_F (FileChooserTest, OpenModeForFoldersHasNoFolderButtonsAndNoOverwriteCheck)
{
    const auto plugins = folder.getChildFile ("VST3");
    plugins.createDirectory();
    // Built by hand because show() starts in the fixture's folder, while this chooser has to start
    // in VST3.
    auto* chooser = new BA::FileChooserComponent ("Plug-in folder", {}, juce::FileBrowserComponent::openMode
                                                                             | juce::FileBrowserComponent::canSelectDirectories,
                                                  plugins, [this] (BA::FileChooserComponent* c, void*, bool accepted)
                                                  {
                                                      ++outcome.calls;
                                                      outcome.accepted = accepted;
                                                      outcome.fileName = c->getFileName();
                                                  },
                                                  nullptr, "*.xml");
    owner.showDialog (chooser);

    EXPECT_FALSE (chooser->newFolderButton.isVisible());
    EXPECT_FALSE (chooser->deleteFolderButton.isVisible());
    EXPECT_EQ (chooser->okButton.getButtonText(), "Open");
    // Nothing was typed or highlighted, so the folder the chooser started in is the one reported.
    chooser->accept();
    EXPECT_EQ (confirmationOf (*chooser), nullptr);
    EXPECT_TRUE (outcome.accepted);
    EXPECT_EQ (outcome.fileName, plugins.getFullPathName());
}

TEST_F (FileChooserTest, NewFolderNamesAreMadeLegalAndFailuresAreReported)
{
    auto* chooser = show (saveFlags);
    chooser->newFolderButton.triggerClick();
    BA::test::runMessageLoopUntil ([&] { return confirmationOf (*chooser) != nullptr; }, std::chrono::milliseconds (2000));
    auto* dialog = confirmationOf (*chooser);
    ASSERT_NE (dialog, nullptr);
    auto* container = dynamic_cast<BA::NewFolderContainer*> (dialog->content);
    ASSERT_NE (container, nullptr);
    // The colon is not legal in a file name and is dropped while the space stays, which gives
    // "Live Sets".
    container->nameBox.setText ("Live: Sets");
    BA::test::screenshot ("file_chooser_new_folder", owner);
    click (*dialog, 1);
    EXPECT_TRUE (folder.getChildFile ("Live Sets").isDirectory());

    // Nothing but illegal characters: no folder, no message.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, false).size();
    // Cleaning this name leaves nothing to create. The count was taken after "Live Sets" was made,
    // so an unchanged count means neither call added an entry.
    chooser->createFolder ("::**??");
    chooser->createFolder ("..");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), before);
    // The chooser still returns the answered dialog until another one is shown, so comparing
    // pointers tells whether a notice came up.
    EXPECT_EQ (chooser->getDialog(), dialog) << "no notice replaced the folder dialog";

    // An existing folder counts as made; a file in the way does not.
    chooser->createFolder ("Live Sets");
    EXPECT_EQ (chooser->getDialog(), dialog);
    // A plain file under the wanted name makes creating the directory fail.
    folder.getChildFile ("Taken").replaceWithText ("a file");
    chooser->createFolder ("Taken");
    auto* notice = confirmationOf (*chooser);
    ASSERT_NE (notice, dialog);
    EXPECT_EQ (messageOf (*notice), "Couldn't create the folder!");
    // A notice has one button, as there is nothing to decide.
    EXPECT_EQ (notice->view->buttons.size(), 1);
    EXPECT_TRUE (chooser->isVisible());
}

TEST_F (FileChooserTest, DeleteFolderMovesTheNamedFolderToTheTrashAfterConfirmation)
{
    const auto live = folder.getChildFile ("Live");
    // create() makes the missing parent folder as well, so Live exists and is not empty.
    live.getChildFile ("Set.xml").create();
    folder.getChildFile ("Other").createDirectory();

    auto* chooser = show (saveFlags);
    ASSERT_TRUE (highlight (*chooser, live));
    // Called by hand so that the button's state does not depend on when the browser sends its own
    // notification.
    chooser->selectionChanged();
    EXPECT_TRUE (chooser->deleteFolderButton.isEnabled());

    chooser->showDeleteFolderDialog();
    auto* confirmation = confirmationOf (*chooser);
    ASSERT_NE (confirmation, nullptr);
    EXPECT_EQ (messageOf (*confirmation), "Are you sure you want to move the folder \"Live\" to the trash?");
    BA::test::screenshot ("file_chooser_delete_folder_confirmation", owner);

    // "Cancel" keeps it.
    click (*confirmation, 0);
    EXPECT_TRUE (live.isDirectory());

    // The answer acts on the folder the question named, even if another is highlighted by then.
    chooser->showDeleteFolderDialog();
    // Each question is a new dialog, so the pointer has to be fetched again after the cancelled
    // one.
    confirmation = confirmationOf (*chooser);
    ASSERT_TRUE (highlight (*chooser, folder.getChildFile ("Other")));
    click (*confirmation, 1);
    EXPECT_FALSE (live.exists());
    EXPECT_TRUE (folder.getChildFile ("Other").isDirectory());
    const auto trash = BA::Platform::getTrashFolder();
    // The folder goes under files with its contents, and a record of the same name under info
    // keeps the path it came from.
    EXPECT_TRUE (trash.getChildFile ("files/Live/Set.xml").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Live.trashinfo").loadFileAsString().contains ("Path=" + live.getFullPathName()));
    EXPECT_TRUE (chooser->isVisible());

    // A trash that cannot be made: the folder stays, and the chooser says so.
    trash.deleteRecursively();
    // With a plain file at the trash's path, no folders can be made below it.
    trash.replaceWithText ("in the way");
    ASSERT_TRUE (highlight (*chooser, folder.getChildFile ("Other")));
    chooser->showDeleteFolderDialog();
    click (*confirmationOf (*chooser), 1);
    EXPECT_TRUE (folder.getChildFile ("Other").isDirectory());
    ASSERT_NE (confirmationOf (*chooser), nullptr);
    EXPECT_EQ (messageOf (*confirmationOf (*chooser)), "Couldn't move the folder to the trash!");
    // TearDown clears only the test folder, so the blocking file is removed here.
    trash.deleteFile();
}
