// The tool bar's preset buttons, its label, the A/B banks and the preset browser on the
// test plug-in's editor, checked through the processor's state and the files on disk.
#include "PresetTestSupport.h"

#include <framework/gui/FileChooserComponent.h>
#include <framework/gui/ListPresetsView.h>
#include <framework/gui/ToolBar.h>
#include <support/MessageLoop.h>
#include <support/Screenshots.h>

#include <FrameworkTestEditor.h>

#include <cstdlib>

namespace
{
/** The test plug-in's editor, counting the plug-in windows it is asked to close. */
struct CountingEditor : public FrameworkTestProcessorEditor
{
    explicit CountingEditor (FrameworkTestProcessor& p) : FrameworkTestProcessorEditor (p) { initialiseEditor (0, 0); }
    // Counts the request without passing it to the base class, so a test can check how often a
    // preset load or bank change asked for it.
    void closeAllPluginWindows() override { ++windowsClosed; }
    int windowsClosed = 0;
};

// Builds a single left-over-free press at the component's centre, with the component as both event
// and original component. The event can be handed to another component's mouseDown(), as
// openBrowser() does with the bar, which then has to go by the event's component.
juce::MouseEvent pressOn (juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    return { source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time(), centre, juce::Time(), 1, false };
}

struct ToolBarPresetsTest : public BA::test::PresetFolderTest
{
    /** Opens the editor, closing the one open before as a host does. */
    void open()
    {
        // The old editor must be gone before the new one is built. Assigning directly would
        // construct the second while the first is still attached to the same processor.
        editor.reset();
        editor = std::make_unique<CountingEditor> (processor);
        bar = dynamic_cast<BA::ToolBar*> (editor->getToolBar());
        // A failed ASSERT leaves only this function. The calling test runs on, with a null bar.
        ASSERT_NE (bar, nullptr);
    }

    void TearDown() override
    {
        // The editor goes while the preset folders still exist. The processor belongs to the base
        // fixture and outlives it.
        editor.reset();
        PresetFolderTest::TearDown();
    }

    // Calls the bar's handler directly, so the effect is complete on return. It bypasses the
    // button's own click handling and leaves its toggle state alone, which is why the tests change
    // banks with setToggleState() instead.
    void click (BA::ToolBar::ButtonIndex index)
    {
        bar->buttonClicked (&bar->getButton (index));
    }

    void selectInBank (int bank, int index)
    {
        // Switches only when the wanted bank is not active. For bank 1 with A lit, false differs
        // from true, so B is turned on. The synchronous notification finishes the swap before the
        // preset is selected, otherwise the selection could land in the old bank.
        if ((bank == 0) != bar->getButton (BA::ToolBar::bankAButton).getToggleState())
            bar->getButton (bank == 0 ? BA::ToolBar::bankAButton : BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);

        bar->selectPreset (index);
    }

    juce::String label() const { return bar->getPresetLabel().getText(); }
    float level() const { return processor.getParameterValue ("Level"); }

    void setLevel (float value)
    {
        auto* parameter = processor.getValueTreeState().getParameter ("Level");
        // The host-facing setter takes a normalised value from 0 to 1, so the dB value is
        // converted through the parameter's own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Null when no dialog is set and also when it is of another kind, such as the file chooser or
    // the preset browser.
    BA::DialogComponent* framedDialog() const { return dynamic_cast<BA::DialogComponent*> (editor->getDialog()); }

    // An empty string stands for no visible message. The static cast relies on the framed dialog
    // holding a MsgBoxComponent, so this must not be used while a frame with other content is
    // open.
    juce::String dialogMessage() const
    {
        auto* dialog = framedDialog();
        return dialog != nullptr && dialog->isVisible() ? static_cast<BA::MsgBoxComponent*> (dialog->content)->label.getText()
                                                         : juce::String();
    }

    // Presses the button whose command ID is the given index. In the delete question 0 cancels and
    // 1 confirms, and a notice has just the button 0. If no button matches, nothing is pressed and
    // the test does not fail here.
    void answer (int index)
    {
        auto* dialog = framedDialog();
        ASSERT_NE (dialog, nullptr);

        for (auto* button : dialog->view->buttons)
            if (button->getCommandID() == index)
                return dialog->buttonClicked (button);
    }

    // Sends the bar a press that names the label as its component. The result is null if the
    // editor's dialog is then anything other than the browser.
    BA::ListPresetsView* openBrowser()
    {
        bar->mouseDown (pressOn (bar->getPresetLabel()));
        return dynamic_cast<BA::ListPresetsView*> (editor->getDialog());
    }

    /** factory: F1 (level 1); user: U1 (2), U2 (3). */
    void writeThree()
    {
        // With the default at index 0, the catalogue numbers these F1 = 1, U1 = 2 and U2 = 3. The
        // tests use these indices directly.
        writePreset (factory().getChildFile ("F1.xml"), 1.0f);
        writePreset (user().getChildFile ("U1.xml"), 2.0f);
        writePreset (user().getChildFile ("U2.xml"), 3.0f);
    }

    std::unique_ptr<CountingEditor> editor;
    // Belongs to the current editor, so open() sets it anew and a pointer kept from before is no
    // longer valid.
    BA::ToolBar* bar = nullptr;
};

juce::StringArray shownRows (BA::ListPresetsView& browser)
{
    juce::StringArray rows;

    // Mirrors what the rows show: the bare name inside a folder, but the path from the root among
    // filter results, where equal names from different folders have to be told apart.
    for (int row = 0; row < browser.getNumRows(); ++row)
        rows.add (browser.filterResults.isEmpty() ? browser.getDisplayedItem (row)->name
                                                  : BA::ListPresetsView::getRelativePath (*browser.getDisplayedItem (row)));

    return rows;
}

// Gives -1 for a text that is not shown. The browser ignores a click on row -1, so a missing row
// surfaces in the expectations after the click.
int rowNamed (BA::ListPresetsView& browser, const juce::String& text)
{
    return shownRows (browser).indexOf (text);
}
} // namespace

TEST_F (ToolBarPresetsTest, NextAndPreviousCycleThroughEveryEntryTheDefaultIncluded)
{
    writeThree();
    open();
    EXPECT_EQ (label(), "> Default");

    struct Step
    {
        BA::ToolBar::ButtonIndex button;
        const char* label;
        float level;
    };

    // From index 0 the selection runs 3, 0, 1, 2, 1, 0, which wraps once in each direction. The
    // level of -6 dB belongs to the default, and the other levels are those writeThree() put into
    // the files.
    const Step steps[] = {
        { BA::ToolBar::previousButton, "> U2", 3.0f },  { BA::ToolBar::nextButton, "> Default", -6.0f },
        { BA::ToolBar::nextButton, "> F1", 1.0f },      { BA::ToolBar::nextButton, "> U1", 2.0f },
        { BA::ToolBar::previousButton, "> F1", 1.0f },  { BA::ToolBar::previousButton, "> Default", -6.0f },
    };

    for (const auto& step : steps)
    {
        click (step.button);
        EXPECT_EQ (label(), step.label);
        EXPECT_FLOAT_EQ (level(), step.level) << step.label;
    }

    EXPECT_EQ (editor->windowsClosed, 4) << "closed before each of the four file presets was loaded";
    BA::test::screenshot ("tool_bar_preset_default", *editor);
}

TEST_F (ToolBarPresetsTest, DeleteRefusesDefaultAndFactoryAndAsksByNameForAUserPreset)
{
    writeThree();
    open();

    const std::pair<int, const char*> refusals[] = {
        { 0, "It's not possible to delete the DEFAULT preset!" },
        { 1, "It's not possible to delete the FACTORY preset!" },
    };

    for (const auto& [index, message] : refusals)
    {
        bar->selectPreset (index);
        click (BA::ToolBar::deleteButton);
        EXPECT_EQ (dialogMessage(), message);
        // A single button makes this a notice: there is no choice that could go on to delete.
        EXPECT_EQ (framedDialog()->view->buttons.size(), 1);

        if (index == 1)
            BA::test::screenshot ("tool_bar_delete_factory_notice", *editor);

        // Dismissed before the next round, so that its message cannot be mistaken for the one
        // checked here.
        answer (0);
    }

    EXPECT_TRUE (factory().getChildFile ("F1.xml").existsAsFile());

    bar->selectPreset (2);
    click (BA::ToolBar::deleteButton);
    EXPECT_EQ (dialogMessage(), "Are you sure you want to delete the preset \"U1\"?");
    BA::test::screenshot ("tool_bar_delete_confirmation", *editor);
    // Cancelling must leave the file and the selection as they were, so the next click asks about
    // the same preset.
    answer (0);
    EXPECT_TRUE (user().getChildFile ("U1.xml").existsAsFile());
    EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), 2);

    click (BA::ToolBar::deleteButton);
    answer (1);
    EXPECT_FALSE (user().getChildFile ("U1.xml").exists());
    // The file is moved into the trash's "files" folder rather than erased, so the user can get it
    // back.
    EXPECT_TRUE (BA::Platform::getTrashFolder().getChildFile ("files/U1.xml").existsAsFile());
    // Nothing is selected after the deletion, instead of the entry that moved up: U2 goes from
    // index 3 to 2, and a save right now must not hit it.
    EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), -1);
    EXPECT_EQ (bar->getCatalogue().getPresetName (2), "U2");

    // A failed move says so, naming the preset, and keeps it.
    bar->selectPreset (2);
    // A plain file in the trash folder's place means that no "files" folder can be created below
    // it, which makes the move fail.
    BA::Platform::getTrashFolder().deleteRecursively();
    BA::Platform::getTrashFolder().replaceWithText ("in the way");
    click (BA::ToolBar::deleteButton);
    answer (1);
    EXPECT_EQ (dialogMessage(), "Couldn't move the preset \"U2\" to the trash!");
    BA::test::screenshot ("tool_bar_trash_failed_notice", *editor);
    EXPECT_TRUE (user().getChildFile ("U2.xml").existsAsFile());
    EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), 2);
}

TEST_F (ToolBarPresetsTest, SaveWritesTheSelectedUserPresetAndNothingElse)
{
    writeThree();
    open();
    // Kept to compare byte for byte, since a rewrite with the same values would still be a write
    // to a factory preset.
    const auto factoryBytes = bytesOf (factory().getChildFile ("F1.xml"));

    // Index 0 is the default and 1 the factory preset. The changed level gives a wrong save
    // something to write.
    for (const int index : { 0, 1 })
    {
        bar->selectPreset (index);
        setLevel (9.0f);
        click (BA::ToolBar::saveButton);
        EXPECT_EQ (editor->getDialog(), nullptr) << "nothing shown for index " << index;
    }

    EXPECT_EQ (bytesOf (factory().getChildFile ("F1.xml")), factoryBytes);

    bar->selectPreset (3);
    setLevel (-3.0f);
    click (BA::ToolBar::saveButton);
    // Leaving U2 and coming back loads it from disk again. Without this detour the level would
    // still be the one set above and prove nothing about the file.
    bar->selectPreset (0);
    bar->selectPreset (3);
    EXPECT_FLOAT_EQ (level(), -3.0f);
    EXPECT_EQ (label(), "> U2");
}

TEST_F (ToolBarPresetsTest, SaveAsThroughTheChooserWritesTheXmlFileAndAsksBeforeReplacingIt)
{
    open();
    editor->setSize (700, 454);
    click (BA::ToolBar::saveAsButton);
    auto* chooser = dynamic_cast<BA::FileChooserComponent*> (editor->getDialog());
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (chooser->browser.getRoot(), user());
    BA::test::runMessageLoopFor (std::chrono::milliseconds (200));
    BA::test::screenshot ("tool_bar_save_as_chooser", *editor);

    setLevel (4.0f);
    // The name has a dot of its own. If ".2" were treated as an extension and replaced, the file
    // would become "Lead v1.xml".
    chooser->browser.setFileName ("Lead v1.2");
    chooser->accept();

    const auto saved = user().getChildFile ("Lead v1.2.xml");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (label(), "> Lead v1.2");
    // The state and the catalogue must agree on the full path, because an editor opened later
    // finds its preset through the state's property.
    EXPECT_EQ (processor.getStateTree().getProperty ("CurrentPreset").toString(), saved.getFullPathName());
    EXPECT_EQ (bar->getCatalogue().getSelectedPath(), saved.getFullPathName());
    BA::test::screenshot ("tool_bar_after_save_as", *editor);

    // Typed again, with another extension: the confirmation names the .xml file.
    const auto before = bytesOf (saved);
    // Differs from the 4 dB in the file, so an overwrite before the answer would change the bytes.
    setLevel (-1.0f);
    click (BA::ToolBar::saveAsButton);
    chooser = dynamic_cast<BA::FileChooserComponent*> (editor->getDialog());
    chooser->browser.setFileName ("Lead v1.2.txt");
    chooser->accept();
    // This question is a dialog of the chooser and not of the editor, so framedDialog() and
    // answer() cannot reach it and the button is looked up by hand below.
    auto* confirmation = dynamic_cast<BA::DialogComponent*> (chooser->getDialog());
    ASSERT_NE (confirmation, nullptr);
    EXPECT_TRUE (static_cast<BA::MsgBoxComponent*> (confirmation->content)->label.getText().contains (saved.getFullPathName()));

    for (auto* button : confirmation->view->buttons)
        if (button->getCommandID() == 0)
            confirmation->buttonClicked (button);

    EXPECT_EQ (bytesOf (saved), before) << "Cancel keeps the file";
    EXPECT_FALSE (user().getChildFile ("Lead v1.2.txt").exists());
}

TEST_F (ToolBarPresetsTest, BanksKeepTheirOwnPresetStateAndLabel)
{
    writeThree();
    open();
    bar->selectPreset (2); // A: U1

    // Bank B has not been used yet, so it starts with the default's state instead of inheriting U1
    // from A.
    bar->getButton (BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> Default");
    EXPECT_FLOAT_EQ (level(), -6.0f);
    EXPECT_EQ (processor.getStateTree().getProperty ("CurrentPreset").toString(), "Default");
    bar->selectPreset (1); // B: F1

    bar->getButton (BA::ToolBar::bankAButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> U1");
    EXPECT_FLOAT_EQ (level(), 2.0f);
    // Taken here because the preset loads and bank changes so far have already raised the count.
    // Only the differences from now on matter.
    const auto closed = editor->windowsClosed;

    // The active bank again: no swap, no windows closed.
    setLevel (5.0f);
    // The level of 5 dB is not saved anywhere, so swapping or reloading A's state would bring back
    // another value.
    click (BA::ToolBar::bankAButton);
    EXPECT_FLOAT_EQ (level(), 5.0f);
    EXPECT_EQ (editor->windowsClosed, closed);

    bar->getButton (BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> F1");
    EXPECT_FLOAT_EQ (level(), 1.0f);
    EXPECT_EQ (editor->windowsClosed, closed + 1);
    BA::test::screenshot ("tool_bar_bank_b", *editor);

    // Copy B onto A: A now holds F1's state and shows F1.
    click (BA::ToolBar::copyButton);
    // Before the copy A held U1 with the level moved to 5 dB. Seeing F1 at 1 dB shows that the
    // copy carried over the preset as well as the parameter values.
    bar->getButton (BA::ToolBar::bankAButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> F1");
    EXPECT_FLOAT_EQ (level(), 1.0f);
}

TEST_F (ToolBarPresetsTest, AnEditorOpenedAgainShowsTheBankWhoseStateTheProcessorHolds)
{
    writeThree();
    open();
    bar->selectPreset (2); // A: U1
    bar->getButton (BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);
    bar->selectPreset (1); // B: F1

    // The host closes the window on bank B and opens it again.
    open();
    // The new editor's bar has no memory of the old one, so the active bank has to come from the
    // processor, along with both banks' presets.
    EXPECT_TRUE (bar->getButton (BA::ToolBar::bankBButton).getToggleState());
    EXPECT_FALSE (bar->getButton (BA::ToolBar::bankAButton).getToggleState());
    EXPECT_EQ (label(), "> F1");
    EXPECT_FLOAT_EQ (level(), 1.0f);

    // A click on A brings back A's state and preset, and B is still B.
    bar->getButton (BA::ToolBar::bankAButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> U1");
    EXPECT_FLOAT_EQ (level(), 2.0f);
    // The count belongs to the editor just opened and starts at 0, so this is the one bank change
    // above.
    EXPECT_EQ (editor->windowsClosed, 1);
    click (BA::ToolBar::saveButton);
    // Read from the file itself: the save went to U1 with A's 2 dB. A mismatch between bank and
    // preset after reopening would have written F1's 1 dB.
    EXPECT_DOUBLE_EQ (juce::parseXML (user().getChildFile ("U1.xml"))->getChildByAttribute ("id", "Level")->getDoubleAttribute ("value"), 2.0);

    open();
    EXPECT_TRUE (bar->getButton (BA::ToolBar::bankAButton).getToggleState());
    bar->getButton (BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (label(), "> F1");
    EXPECT_FLOAT_EQ (level(), 1.0f);
}

TEST_F (ToolBarPresetsTest, DeletingInOneBankNeverLetsTheOtherSaveIntoAnotherPreset)
{
    writeThree();
    open();
    // B is filled first so that A is the active bank when its preset is deleted below.
    selectInBank (1, 3); // B: U2
    selectInBank (0, 2); // A: U1
    const auto u2 = user().getChildFile ("U2.xml");

    click (BA::ToolBar::deleteButton);
    answer (1);
    ASSERT_FALSE (user().getChildFile ("U1.xml").exists());

    // B still shows U2, now index 2, and saves into U2 and nowhere else.
    bar->getButton (BA::ToolBar::bankBButton).setToggleState (true, juce::sendNotificationSync);
    // Removing U1 shifts U2 from index 3 to 2 while B is inactive. If B kept the bare number 3, it
    // would point past the last entry.
    EXPECT_EQ (label(), "> U2");
    EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), 2);
    // None of the files contains 8 dB, so finding it in U2 can only come from this save.
    setLevel (8.0f);
    click (BA::ToolBar::saveButton);
    EXPECT_DOUBLE_EQ (juce::parseXML (u2)->getChildByAttribute ("id", "Level")->getDoubleAttribute ("value"), 8.0);
    // The save must not have recreated the deleted U1 or added another file.
    EXPECT_TRUE (user().findChildFiles (juce::File::findFiles, false).size() == 1);
}

TEST_F (ToolBarPresetsTest, APresetThatFailsToLoadIsReportedAndLeavesLabelAndState)
{
    writePreset (user().getChildFile ("A Good.xml"), 2.0f);
    // The text breaks off inside an attribute, so it cannot be parsed. The next file is
    // well-formed, but its root tag is not the test plug-in's, which covers the second way to
    // fail.
    user().getChildFile ("B Broken.xml").replaceWithText ("<FrameworkTest version=\"1.0.0\"><PARAM id=");
    writePreset (user().getChildFile ("C Foreign.xml"), 3.0f, "GravikV2");
    open();
    // Loads the first user preset, giving the failed loads a label, a level and an index other
    // than the default's to leave untouched.
    click (BA::ToolBar::nextButton);
    ASSERT_EQ (label(), "> A Good");

    for (const auto* name : { "B Broken", "C Foreign" })
    {
        // Looked up by path, so the test does not depend on the order of the entries.
        bar->selectPreset (bar->getCatalogue().findPresetIndex (user().getChildFile (juce::String (name) + ".xml").getFullPathName()));
        EXPECT_EQ (dialogMessage(), "Couldn't load the preset \"" + juce::String (name) + "\"!");
        EXPECT_EQ (label(), "> A Good");
        EXPECT_FLOAT_EQ (level(), 2.0f);
        EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), 1);

        if (juce::String (name) == "B Broken")
            BA::test::screenshot ("tool_bar_load_failed_notice", *editor);

        // Closes the notice, so that the second round reads a message of its own.
        answer (0);
    }
}

TEST_F (ToolBarPresetsTest, LabelFollowsAPresetLoadedByProgramChange)
{
    writeThree();
    open();
    // Ties program 7 to U2, and the program change below then arrives without the tool bar being
    // involved.
    processor.setPCPresetPath (7, user().getChildFile ("U2.xml").getFullPathName());
    processor.handleMidiMessage (juce::MidiMessage::programChange (1, 7));
    // The label follows later through the message loop, hence the wait of up to two seconds. The
    // expectations after it decide whether the test passes, since a timeout merely ends the
    // waiting.
    BA::test::runMessageLoopUntil ([&] { return label() == "> U2"; }, std::chrono::milliseconds (2000));
    EXPECT_EQ (label(), "> U2");
    EXPECT_EQ (bar->getCatalogue().getSelectedIndex(), 3);
}

TEST_F (ToolBarPresetsTest, LabelShowsTheStatesPresetWhenItExistsElseDefault)
{
    writeThree();
    // The Windows path ends in the name of an existing preset and still gives the default, because
    // the whole path has to match and not just the file name.
    const std::pair<juce::String, const char*> cases[] = {
        { user().getChildFile ("U1.xml").getFullPathName(), "> U1" },
        { user().getChildFile ("Gone.xml").getFullPathName(), "> Default" },
        { "C:\\Users\\me\\Documents\\Brantel Audio\\BA Framework Test\\U1.xml", "> Default" },
        { "Default", "> Default" },
        { "", "> Default" },
    };

    for (const auto& [current, shown] : cases)
    {
        // Set before opening, as the new editor takes its preset from the state.
        processor.getStateTree().setProperty ("CurrentPreset", current, nullptr);
        open();
        EXPECT_EQ (label(), shown) << current;
        EXPECT_EQ (bar->getCatalogue().getSelectedIndex (0), juce::String (shown) == "> U1" ? 2 : 0) << current;
        // The other bank is not affected by the state's property and stays on the default.
        EXPECT_EQ (bar->getCatalogue().getSelectedIndex (1), 0);
    }
}

TEST_F (ToolBarPresetsTest, OnlyAPressOnTheLabelOpensTheBrowser)
{
    writeThree();
    open();

    bar->mouseDown (pressOn (*bar));
    EXPECT_EQ (editor->getDialog(), nullptr);

    for (auto index : { BA::ToolBar::nextButton, BA::ToolBar::undoButton, BA::ToolBar::copyButton, BA::ToolBar::powerButton })
    {
        // The bar receives the press but the event names the button. Other dialogs are not ruled
        // out here, just the browser.
        bar->mouseDown (pressOn (bar->getButton (index)));
        EXPECT_EQ (dynamic_cast<BA::ListPresetsView*> (editor->getDialog()), nullptr);
    }

    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getBounds(), editor->getLocalBounds());
}

TEST_F (ToolBarPresetsTest, BrowserOpensInTheCurrentPresetsFolderWithItsTickAndNavigates)
{
    writePreset (factory().getChildFile ("Live/Lead.xml"), 1.0f);
    writePreset (factory().getChildFile ("Clean.xml"), 2.0f);
    writePreset (old().getChildFile ("Vintage.xml"), 3.0f);
    writePreset (user().getChildFile ("Mine/Fat.xml"), 4.0f);
    writePreset (user().getChildFile ("Solo.xml"), 5.0f);
    open();
    editor->setSize (700, 454);
    // Index 1 is Live/Lead although Clean sorts first by name, because folders come before the
    // files beside them.
    bar->selectPreset (1); // Live/Lead

    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->header->pathLabel.getText(), "Home/Factory Presets/Live");
    EXPECT_EQ (shownRows (*browser), juce::StringArray ("Lead"));
    EXPECT_TRUE (browser->getDisplayedItem (0)->isCurrent);
    EXPECT_EQ (browser->header->getHeight(), 60);
    BA::test::screenshot ("preset_browser_current_folder", *editor);

    // "< Back" walks up; at the root it stays.
    browser->header->backButton.triggerClick();
    // triggerClick() only posts the click, so the loop has to run before the path changes.
    BA::test::runMessageLoopUntil ([&] { return browser->header->pathLabel.getText() == "Home/Factory Presets"; },
                                   std::chrono::milliseconds (1000));
    EXPECT_EQ (shownRows (*browser), juce::StringArray ({ "Live", "Clean" }));

    browser->buttonClicked (&browser->header->homeButton);
    EXPECT_EQ (browser->header->pathLabel.getText(), "Home");
    // The user folder has no row of its own: its contents, Mine and Solo, appear directly at the
    // root after the default and the two named folders.
    EXPECT_EQ (shownRows (*browser), juce::StringArray ({ "Default", "Factory Presets", "Old Presets Location", "Mine", "Solo" }));
    BA::test::screenshot ("preset_browser_home", *editor);

    // Already at the root, so there is no parent to go to and the current folder must stay the
    // same object.
    browser->header->buttonClicked (&browser->header->backButton);
    EXPECT_EQ (browser->currentFolder, &browser->root);

    // A click on a folder row enters it; a click on a preset loads it and hides the browser.
    browser->listBoxItemClicked (rowNamed (*browser, "Mine"), pressOn (*browser));
    EXPECT_EQ (browser->header->pathLabel.getText(), "Home/Mine");
    browser->listBoxItemClicked (rowNamed (*browser, "Fat"), pressOn (*browser));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_FLOAT_EQ (level(), 4.0f);
    EXPECT_EQ (label(), "> Fat");
}

TEST_F (ToolBarPresetsTest, FilterFindsMatchesInEveryFolderAndAClickActsOnThatRow)
{
    writePreset (factory().getChildFile ("Live/Lead.xml"), 1.0f);
    writePreset (factory().getChildFile ("Clean.xml"), 2.0f);
    writePreset (old().getChildFile ("OldLead.xml"), 3.0f);
    writePreset (user().getChildFile ("Leads/Fat.xml"), 4.0f);
    writePreset (user().getChildFile ("myLEAD.xml"), 5.0f);
    writePreset (user().getChildFile ("Rhythm.xml"), 6.0f);
    open();
    editor->setSize (700, 454);
    // Makes myLEAD the current preset, so its tick can be looked for among the results.
    bar->selectPreset (bar->getCatalogue().findPresetIndex (user().getChildFile ("myLEAD.xml").getFullPathName()));

    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    browser->header->filterField.setText ("lead", true);
    // The field reports its new text through the message loop, so the results are not there yet
    // when setText() returns.
    BA::test::runMessageLoopUntil ([&] { return ! browser->filterResults.isEmpty(); }, std::chrono::milliseconds (1000));

    // Names are matched without regard to case, and the path does not count: the folder Leads is
    // found by its own name, while Fat inside it is not.
    EXPECT_EQ (shownRows (*browser), juce::StringArray ({ "Factory Presets/Live/Lead", "Old Presets Location/OldLead",
                                                          "Leads", "myLEAD" }));
    EXPECT_TRUE (browser->getDisplayedItem (3)->isCurrent) << "the tick shows in the results too";
    BA::test::screenshot ("preset_browser_filtered", *editor);

    // Each preset row loads exactly its own preset.
    const std::pair<const char*, float> rows[] = { { "Old Presets Location/OldLead", 3.0f }, { "Factory Presets/Live/Lead", 1.0f } };

    for (const auto& [row, expected] : rows)
    {
        // The click in the previous round hid the browser, so it is opened again and the pointer
        // fetched anew.
        browser = openBrowser();
        browser->header->filterField.setText ("LEAD", true);
        BA::test::runMessageLoopUntil ([&] { return ! browser->filterResults.isEmpty(); }, std::chrono::milliseconds (1000));
        browser->listBoxItemClicked (rowNamed (*browser, row), pressOn (*browser));
        EXPECT_FLOAT_EQ (level(), expected) << row;
        EXPECT_FALSE (browser->isVisible());
    }

    // A folder among the results is entered, which ends the filtering.
    browser = openBrowser();
    // Calls the filter directly, which avoids the delay of the text field and needs no waiting.
    browser->filterItems ("lead");
    browser->listBoxItemClicked (rowNamed (*browser, "Leads"), pressOn (*browser));
    EXPECT_TRUE (browser->filterResults.isEmpty());
    EXPECT_EQ (browser->header->pathLabel.getText(), "Home/Leads");
    EXPECT_EQ (shownRows (*browser), juce::StringArray ("Fat"));

    // "def" finds the default preset, shown as "Default"; a text that matches nothing shows
    // the folder as it is; "Clear" ends the filter.
    browser->filterItems ("def");
    EXPECT_EQ (shownRows (*browser), juce::StringArray ("Default"));
    browser->filterItems ("zzz");
    // With no results the rows come from the current folder again, which is still Leads.
    EXPECT_EQ (shownRows (*browser), juce::StringArray ("Fat"));
    browser->filterItems ("a");
    browser->buttonClicked (&browser->header->clearButton);
    EXPECT_TRUE (browser->filterResults.isEmpty());
    EXPECT_EQ (browser->header->filterField.getText(), "");

    // Out-of-range rows do nothing.
    browser->filterItems ("lead");
    // The filter shows four rows, 0 to 3, so 4 is the first one past the end.
    for (const int row : { -1, 4, 1000 })
        browser->listBoxItemClicked (row, pressOn (*browser));

    EXPECT_TRUE (browser->isVisible());
}

TEST_F (ToolBarPresetsTest, OpenPresetsFolderStartsXdgOpenWithTheFolderAsItsOneArgument)
{
    const auto home = juce::File (std::getenv ("BA_TEST_HOME"));
    const auto bin = home.getChildFile ("bin-presets");
    const auto log = home.getChildFile ("xdg-open-presets.log");
    bin.createDirectory();
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + log.getFullPathName()
                                                   + ".tmp\"\nmv \"" + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName()
                                                   + "\"\n",
                                                   false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);
    // Copied into a string, because the pointer from getenv() may no longer be valid once setenv()
    // has changed the variable.
    const juce::String oldPath (std::getenv ("PATH"));
    // Placed in front, so the script is found before an installed xdg-open.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    open();
    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    log.deleteFile();
    browser->buttonClicked (&browser->header->openFolderButton);
    BA::test::runMessageLoopUntil ([&] { return log.existsAsFile(); }, std::chrono::milliseconds (5000));
    // The folder's path contains spaces. The count of 1 shows that it arrived whole and was not
    // split into several arguments.
    EXPECT_EQ (log.loadFileAsString(), "1\n" + user().getFullPathName() + "\n");

    // Something that is not a folder is never handed on.
    log.deleteFile();
    browser->presetsFolder = user().getChildFile ("not a folder.xml");
    writePreset (browser->presetsFolder, 1.0f);
    browser->buttonClicked (&browser->header->openFolderButton);
    // A program that does not start gives no signal to wait for, so the test allows it some time
    // to appear.
    BA::test::runMessageLoopFor (std::chrono::milliseconds (300));
    EXPECT_FALSE (log.exists());

    // The environment belongs to the whole process, so later tests would otherwise find the script
    // too.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

TEST_F (ToolBarPresetsTest, WholeWorkflowInAWindow)
{
    writeThree();
    open();
    // Keyboard focus needs a real window, which the other tests do without.
    editor->addToDesktop (0);
    editor->setVisible (true);
    BA::test::runMessageLoopFor (std::chrono::milliseconds (100));

    // Through the buttons' own click path (asynchronous, as a mouse click is).
    bar->getButton (BA::ToolBar::nextButton).triggerClick();
    BA::test::runMessageLoopUntil ([&] { return label() == "> F1"; }, std::chrono::milliseconds (2000));
    EXPECT_FLOAT_EQ (level(), 1.0f);

    bar->getButton (BA::ToolBar::saveAsButton).triggerClick();
    BA::test::runMessageLoopUntil ([&] { return dynamic_cast<BA::FileChooserComponent*> (editor->getDialog()) != nullptr; },
                                   std::chrono::milliseconds (2000));
    auto* chooser = dynamic_cast<BA::FileChooserComponent*> (editor->getDialog());
    ASSERT_NE (chooser, nullptr);
    // The focused text field must be a direct child of the chooser's browser, so that typing a
    // name works without a click first.
    auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    EXPECT_TRUE (focused != nullptr && focused->getParentComponent() == &chooser->browser) << "the name field has the keyboard";
    chooser->browser.setFileName ("Window");
    chooser->okButton.triggerClick();
    BA::test::runMessageLoopUntil ([&] { return label() == "> Window"; }, std::chrono::milliseconds (2000));
    EXPECT_TRUE (user().getChildFile ("Window.xml").existsAsFile());

    bar->getButton (BA::ToolBar::deleteButton).triggerClick();
    // The question appears only once the posted click has been handled. Until then dialogMessage()
    // is empty.
    BA::test::runMessageLoopUntil ([&] { return dialogMessage().isNotEmpty(); }, std::chrono::milliseconds (2000));
    EXPECT_EQ (dialogMessage(), "Are you sure you want to delete the preset \"Window\"?");
    answer (1);
    EXPECT_FALSE (user().getChildFile ("Window.xml").exists());

    // Taken while the editor is still on the desktop, with the preset deleted and the question
    // answered.
    auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    BA::test::saveScreenshot ("tool_bar_window_after_workflow", snapshot);
    editor->removeFromDesktop();
}
