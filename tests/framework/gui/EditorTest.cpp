// The editor base on the test plug-in: its frame, the size it keeps in the state, the
// tool bar, the side menu, the About box, the OpenGL variant and opening files.
#include "GuiTestSupport.h"

#include <framework/Platform.h>
#include <framework/gui/AboutBox.h>
#include <framework/gui/ListSideView.h>
#include <framework/gui/PluginEditor.h>
#include <framework/gui/ToolBar.h>
#include <support/MessageLoop.h>

#include <FrameworkTestEditor.h>
#include <FrameworkTestLayout.h>
#include <FrameworkTestProcessor.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Editor = FrameworkTestProcessorEditor;

// The caller owns the editor and must let it go before the processor, which it still refers to
// while it is destroyed. The tests declare the processor first for that reason.
std::unique_ptr<Editor> openEditor (FrameworkTestProcessor& processor)
{
    return std::unique_ptr<Editor> (static_cast<Editor*> (processor.createEditor()));
}

// A single click on the component, without keys or movement, for calling mouse handlers directly.
juce::MouseEvent mouseEventFor (juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time(), {}, juce::Time(), 1, false };
}

BA::ToolBar& toolBarOf (Editor& editor)
{
    return *dynamic_cast<BA::ToolBar*> (editor.getToolBar());
}

// Clicks the settings button and runs the message loop until the menu is the editor's dialog,
// because the click is delivered as a message. Null if that takes longer than a second, so callers
// assert on the result before they use it.
BA::ListSideView* openSideMenu (Editor& editor)
{
    toolBarOf (editor).getButton (BA::ToolBar::settingsButton).triggerClick();
    BA::test::runMessageLoopUntil ([&] { return dynamic_cast<BA::ListSideView*> (editor.getDialog()) != nullptr; },
                                   std::chrono::milliseconds (1000));
    return dynamic_cast<BA::ListSideView*> (editor.getDialog());
}

// Searches only the folder that is open now. A name that is not there gives -1, and a click on row
// -1 does nothing, so a missing entry shows up as an expected change that did not come.
int rowOf (BA::ListTreeView& view, const juce::String& name)
{
    for (int row = 0; row < view.getNumRows(); ++row)
        if (view.getItemForRow (row)->name == name)
            return row;

    return -1;
}

/** A processor that says it is the rig host's. */
struct HostLikeProcessor : public FrameworkTestProcessor
{
    // The one difference from the ordinary test processor, which makes the editor leave its size
    // out of the state.
    bool isPluginHost() const override { return true; }
};
} // namespace

TEST (PluginEditor, DefaultFrameIsToolBarOverTheMainView)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);

    EXPECT_EQ (editor->getWidth(), Editor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), Editor::defaultHeight);
    EXPECT_EQ (editor->getToolBar()->getBounds(), juce::Rectangle<int> (0, 0, 500, 24));
    // The panel has no height yet but already has its place: the main view starts at the same y =
    // 24, and 24 + 300 is the full height of 324.
    EXPECT_EQ (editor->getPanel()->getBounds(), juce::Rectangle<int> (0, 24, 500, 0));
    // Bounds in the parent take a transform on the view into account, where getBounds() would give
    // its size before any scaling.
    EXPECT_EQ (editor->getMainView()->getBoundsInParent(), juce::Rectangle<int> (0, 24, 500, 300));

    // Tool bar: 30 x 19 buttons at y 2, overlapping by one pixel; power 24 x 24 at the right.
    auto& bar = toolBarOf (*editor);
    // Each button starts 29 pixels after the one before, one less than its width. The eighth is
    // therefore at 5 + 7 * 29 = 208, where bank B is expected below.
    EXPECT_EQ (bar.getButton (BA::ToolBar::settingsButton).getBounds(), juce::Rectangle<int> (5, 2, 30, 19));
    EXPECT_EQ (bar.getButton (BA::ToolBar::previousButton).getBounds(), juce::Rectangle<int> (34, 2, 30, 19));
    EXPECT_EQ (bar.getButton (BA::ToolBar::bankBButton).getBounds(), juce::Rectangle<int> (208, 2, 30, 19));
    // Ends at 495, five pixels short of the bar's edge; the delete button ends at 466, five short
    // of this one.
    EXPECT_EQ (bar.getButton (BA::ToolBar::powerButton).getBounds(), juce::Rectangle<int> (471, 0, 24, 24));
    EXPECT_EQ (bar.getButton (BA::ToolBar::deleteButton).getBounds(), juce::Rectangle<int> (416, 2, 50, 19));
    EXPECT_EQ (bar.getPresetLabel().getText(), "> Default");

    BA::test::screenshot ("editor_framework_test_default_size", *editor);
}

TEST (PluginEditor, ReopensAtTheSizeTheUserLeftAndSavesItWithTheState)
{
    FrameworkTestProcessor processor;
    {
        auto editor = openEditor (processor);
        // One and a half times the default 500 x 324, so the proportions are right and the size is
        // taken unchanged. The editor is closed at the end of this block, and only the state
        // remembers the size.
        editor->setSize (750, 486);
    }

    EXPECT_EQ ((int) processor.getStateTree().getProperty ("lastUIWidth"), 750);
    EXPECT_EQ ((int) processor.getStateTree().getProperty ("lastUIHeight"), 486);

    auto editor = openEditor (processor);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 750, 486));
    BA::test::screenshot ("editor_framework_test_750x486", *editor);

    // The saved state carries the size, and a new instance given it opens at that size.
    juce::MemoryBlock chunk;
    // The size travels as part of the ordinary state; the second processor gets nothing else from
    // the first.
    processor.getStateInformation (chunk);
    FrameworkTestProcessor reloaded;
    reloaded.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (openEditor (reloaded)->getBounds(), juce::Rectangle<int> (0, 0, 750, 486));
}

TEST (PluginEditor, AbsurdStoredSizesOpenWithinTheProductsLimits)
{
    // A stored property can be of any type, so the cases use var: numbers, text, or nothing at
    // all.
    struct Case
    {
        juce::var width, height;
    };

    // 5000 x 3240 has the right proportions and is only too large. 1.0e300 does not fit an int,
    // and 2147483647 is the largest one, so adding to it or multiplying it would overflow. The
    // void width stands for a state in which only the height was stored.
    const Case cases[] = {
        { 0, 0 },           { -50, -20 },         { 100000, 100000 },          { 5000, 3240 },
        { 200, 130 },       { "abc", "12x" },     { 1.0e300, -1.0e300 },       { "nan", "inf" },
        { juce::var(), 486 }, { 2147483647, 2147483647 },
    };

    for (const auto& c : cases)
    {
        FrameworkTestProcessor processor;
        // Set before the editor is opened, since the size is read then. The null undo manager
        // keeps the change out of the undo history.
        processor.getStateTree().setProperty ("lastUIWidth", c.width, nullptr);
        processor.getStateTree().setProperty ("lastUIHeight", c.height, nullptr);

        auto editor = openEditor (processor);
        const auto w = editor->getWidth(), h = editor->getHeight();
        const auto label = c.width.toString() + " x " + c.height.toString() + " opened at " + juce::String (w) + " x " + juce::String (h);
        EXPECT_TRUE (w >= Editor::minimumWidth && w <= Editor::maximumWidth) << label;
        // Heights are whole pixels, so the ratio cannot be exact: at a width of 500 one pixel more
        // changes it from 1.543 to 1.538, well within 0.01.
        EXPECT_NEAR ((double) w / h, (double) Editor::defaultWidth / Editor::defaultHeight, 0.01) << label;
    }
}

TEST (PluginEditor, RigHostEditorNeverWritesItsSize)
{
    HostLikeProcessor processor;
    auto editor = openEditor (processor);
    // In a plug-in's own editor this resize would be written to the state at once. Here both
    // properties must stay absent, not merely keep an old value.
    editor->setSize (800, 518);
    EXPECT_FALSE (processor.getStateTree().hasProperty ("lastUIWidth"));
    EXPECT_FALSE (processor.getStateTree().hasProperty ("lastUIHeight"));
}

TEST (ToolBar, PowerButtonFollowsAndSwitchesThePowerParameter)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    auto& bar = toolBarOf (*editor);
    auto& power = bar.getButton (BA::ToolBar::powerButton);
    auto* parameter = processor.getValueTreeState().getParameter ("power");

    EXPECT_TRUE (power.getToggleState());
    parameter->setValueNotifyingHost (0.0f); // host automation
    // Called directly instead of waiting for the timer, which is how the button learns of a change
    // it did not make itself.
    bar.timerCallback();
    EXPECT_FALSE (power.getToggleState());
    BA::test::screenshot ("editor_framework_test_power_off", *editor);

    power.triggerClick();
    // Waits for the click to be delivered and to reach the parameter. The result of the wait is
    // not used, because the next line checks the value.
    BA::test::runMessageLoopUntil ([&] { return processor.isParameterOn ("power"); }, std::chrono::milliseconds (1000));
    EXPECT_TRUE (processor.isParameterOn ("power"));
}

TEST (ToolBar, UndoAndRedoTakeBackAndRepeatEachPowerClickAsItsOwnStep)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    auto& bar = toolBarOf (*editor);
    auto& undoManager = processor.getUndoManager();
    // Whatever was recorded while the processor and the editor were set up must not count as a
    // step, or canUndo() would still be true after both clicks were taken back.
    undoManager.clearUndoHistory();

    // Two clicks, two transactions: off, then on again.
    const auto clickPower = [&] (bool expectOn)
    {
        bar.getButton (BA::ToolBar::powerButton).triggerClick();
        // True as soon as the parameter has the expected value, false after a second without it.
        return BA::test::runMessageLoopUntil ([&] { return processor.isParameterOn ("power") == expectOn; },
                                              std::chrono::milliseconds (1000));
    };
    ASSERT_TRUE (clickPower (false));
    // The parameter changes before the undo manager hears of it. The second click has to wait for
    // that, or both changes could be recorded as one step.
    ASSERT_TRUE (BA::test::runMessageLoopUntil ([&] { return undoManager.canUndo(); }, std::chrono::milliseconds (2000)));
    ASSERT_TRUE (clickPower (true));
    // canUndo() is true since the first click and says nothing about the second. An action in the
    // current transaction shows that this one has been recorded too.
    ASSERT_TRUE (BA::test::runMessageLoopUntil ([&] { return undoManager.getNumActionsInCurrentTransaction() > 0; },
                                                std::chrono::milliseconds (2000)));

    const auto clickAndWait = [&] (BA::ToolBar::ButtonIndex index, bool expectOn)
    {
        bar.getButton (index).triggerClick();
        return BA::test::runMessageLoopUntil ([&] { return processor.isParameterOn ("power") == expectOn; },
                                              std::chrono::milliseconds (1000));
    };
    // The history is on, off, on. Two undos lead to off and then on, with nothing left to take
    // back; two redos lead through off to on again, with nothing left to repeat.
    EXPECT_TRUE (clickAndWait (BA::ToolBar::undoButton, false)) << "undo takes back the last click only";
    EXPECT_TRUE (clickAndWait (BA::ToolBar::undoButton, true)) << "and then the one before";
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_TRUE (clickAndWait (BA::ToolBar::redoButton, false));
    EXPECT_TRUE (clickAndWait (BA::ToolBar::redoButton, true));
    EXPECT_FALSE (undoManager.canRedo());

    // The button follows the undone value through its timer.
    EXPECT_TRUE (clickAndWait (BA::ToolBar::undoButton, false));
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return ! bar.getButton (BA::ToolBar::powerButton).getToggleState(); },
                                                std::chrono::milliseconds (1000)));
}

TEST (ToolBar, EveryButtonShowsItsOwnIconAtTheEditorsSizeAndOnADenseScreen)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    auto& bar = toolBarOf (*editor);
    // The bar is painted once, and all pairs of buttons are compared within that one picture.
    const auto image = BA::test::paintComponent (bar);

    // Buttons of one size must differ by more than a few pixels, or a user cannot tell them
    // apart (save and save as are both floppy disks).
    const auto differingPixels = [&] (BA::ToolBar::ButtonIndex a, BA::ToolBar::ButtonIndex b)
    {
        // Pixels are compared by their position inside each button, so both buttons must have the
        // same size.
        const auto ra = bar.getButton (a).getBounds(), rb = bar.getButton (b).getBounds();
        int count = 0;

        for (int y = 0; y < ra.getHeight(); ++y)
            for (int x = 0; x < ra.getWidth(); ++x)
            {
                const auto pa = image.getPixelAt (ra.getX() + x, ra.getY() + y);
                const auto pb = image.getPixelAt (rb.getX() + x, rb.getY() + y);
                // Only a clear difference in brightness counts; slightly different shades at the
                // smoothed edges of two similar icons do not.
                count += std::abs (pa.getBrightness() - pb.getBrightness()) > 0.25f ? 1 : 0;
            }

        return count;
    };

    const std::vector<BA::ToolBar::ButtonIndex> small { BA::ToolBar::settingsButton, BA::ToolBar::previousButton,
                                                        BA::ToolBar::nextButton,     BA::ToolBar::undoButton,
                                                        BA::ToolBar::redoButton,     BA::ToolBar::bankAButton,
                                                        BA::ToolBar::copyButton,     BA::ToolBar::bankBButton };
    // Kept apart from the others because these are 50 wide and not 30.
    const std::vector<BA::ToolBar::ButtonIndex> large { BA::ToolBar::saveButton, BA::ToolBar::saveAsButton, BA::ToolBar::deleteButton };

    // Starting j after i takes each pair once and no button with itself: 28 pairs of small buttons
    // and 3 of large ones.
    for (const auto* group : { &small, &large })
        for (size_t i = 0; i < group->size(); ++i)
            for (size_t j = i + 1; j < group->size(); ++j)
                EXPECT_GT (differingPixels ((*group)[i], (*group)[j]), 20)
                    << bar.getButton ((*group)[i]).getName() << " and " << bar.getButton ((*group)[j]).getName();

    // As a screen of three device pixels per point draws it.
    juce::Image dense (juce::Image::ARGB, bar.getWidth() * 3, bar.getHeight() * 3, true);
    {
        juce::Graphics g (dense);
        // Scales the drawing itself instead of enlarging a finished picture, so the icons are
        // drawn with the detail such a screen shows.
        g.addTransform (juce::AffineTransform::scale (3.0f));
        bar.paintEntireComponent (g, true);
    }
    BA::test::saveScreenshot ("tool_bar_dense_screen_x3", dense);
}

TEST (ToolBar, DeleteWithTheDefaultPresetSelectedOnlySaysItCannot)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    // A new processor has the default preset selected, so nothing needs to be chosen first.
    toolBarOf (*editor).getButton (BA::ToolBar::deleteButton).triggerClick();
    BA::test::runMessageLoopUntil ([&] { return editor->getDialog() != nullptr; }, std::chrono::milliseconds (1000));

    auto* dialog = dynamic_cast<BA::DialogComponent*> (editor->getDialog());
    ASSERT_NE (dialog, nullptr);
    auto* box = dynamic_cast<BA::MsgBoxComponent*> (dialog->content);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->label.getText(), "It's not possible to delete the DEFAULT preset!");
    // One button only: this is a message and not a question, so no answer to it could delete
    // anything.
    ASSERT_EQ (dialog->view->buttons.size(), 1);
    EXPECT_EQ (dialog->view->buttons[0]->getButtonText(), "Ok");
    BA::test::screenshot ("editor_delete_default_preset_message", *editor);
}

//==============================================================================
TEST (ListSideView, OffersManualSizesAndAboutInAPluginHost)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    auto* side = openSideMenu (*editor);
    ASSERT_NE (side, nullptr);
    EXPECT_EQ (side->getBounds(), editor->getLocalBounds());

    juce::StringArray names;
    for (int row = 0; row < side->getNumRows(); ++row)
        names.add (side->getItemForRow (row)->name);

    // Exactly these entries in this order; one more or one less fails as well.
    EXPECT_EQ (names, (juce::StringArray { "Manual", "Plugin Size", "About" }));
    BA::test::screenshot ("side_menu_root", *editor);

    side->listBoxItemClicked (rowOf (*side, "Plugin Size"), mouseEventFor (*side));
    // One row for each of the five sizes that sizePreset() works out, from the smallest to the
    // largest.
    EXPECT_EQ (side->getNumRows(), 5);
    auto* header = dynamic_cast<BA::ListTreeView::Header*> (side->list.getHeaderComponent());
    ASSERT_NE (header, nullptr);
    EXPECT_TRUE (header->closeButton.isVisible());
    EXPECT_FALSE (header->backButton.isVisible());
    BA::test::screenshot ("side_menu_plugin_size", *editor);

    // The handler is called directly, so the editor has its new size when the call returns.
    side->listBoxItemClicked (rowOf (*side, "Max"), mouseEventFor (*side));
    EXPECT_EQ (editor->getWidth(), Editor::maximumWidth);
    side->listBoxItemClicked (rowOf (*side, "Min"), mouseEventFor (*side));
    EXPECT_EQ (editor->getWidth(), Editor::minimumWidth);
    // The same menu and not a new one, and it has followed the editor to its new size. A user can
    // therefore try several sizes in a row.
    EXPECT_EQ (editor->getDialog(), side); // the menu stays open over the resized editor
    EXPECT_EQ (side->getBounds(), editor->getLocalBounds());

    side->listBoxItemClicked (-1, mouseEventFor (*side)); // nothing
    EXPECT_EQ (side->getNumRows(), 5);
}

TEST (ListSideView, SizePresetsStepFromTheMinimumToTheMaximum)
{
    juce::ComponentBoundsConstrainer limits;
    limits.setSizeLimits (800, 423, 1940, 975);

    EXPECT_EQ (BA::ListSideView::sizePreset (limits, 0), juce::Rectangle<int> (800, 423));
    // Each preset adds a quarter of the range. Preset 2 is halfway: 800 + 1140 / 2 = 1370 wide and
    // 423 + 552 / 2 = 699 high.
    EXPECT_EQ (BA::ListSideView::sizePreset (limits, 2), juce::Rectangle<int> (1370, 699));
    EXPECT_EQ (BA::ListSideView::sizePreset (limits, 4), juce::Rectangle<int> (1940, 975));

    // Equal limits leave no range to divide, so all five presets must be that one size.
    limits.setSizeLimits (500, 300, 500, 300);
    for (int preset = 0; preset <= 4; ++preset)
        EXPECT_EQ (BA::ListSideView::sizePreset (limits, preset), juce::Rectangle<int> (500, 300));
}

TEST (ListSideView, AboutReplacesTheMenuWithTheVersionOnThePicture)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    editor->setSize (1000, 648);
    auto* side = openSideMenu (*editor);
    ASSERT_NE (side, nullptr);
    // Choosing About deletes the menu, so after the click the plain pointer must not be used. This
    // one turns null instead.
    juce::Component::SafePointer<juce::Component> menu (side);

    side->listBoxItemClicked (rowOf (*side, "About"), mouseEventFor (*side));
    EXPECT_EQ (menu.getComponent(), nullptr);

    auto* about = dynamic_cast<BA::AboutBox*> (editor->getDialog());
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->versionLabel->getText(), "1.0.0");
    EXPECT_EQ (about->versionLabel->findColour (juce::Label::textColourId), juce::Colours::white);

    BA::test::screenshot ("about_box_over_editor", *editor);

    // Wider than the picture: full height, centred, darkened area left and right, and the
    // label keeps its place on the picture.
    about->setSize (1200, 400);
    const auto picture = about->pictureView->getBoundsInParent();
    EXPECT_EQ (picture.getHeight(), 400);
    // One pixel of tolerance, since the picture's scaled width and its centre are whole numbers.
    EXPECT_NEAR (picture.getCentreX(), 600, 1);
    // Converts the label's area to the picture's own coordinates, which takes out the scaling. The
    // result can then be compared with the bounds given in the layout, whatever the size of the
    // box.
    const auto label = about->pictureView->getLocalArea (about->versionLabel.get(), about->versionLabel->getLocalBounds());
    EXPECT_EQ (label, FrameworkTestLayout::aboutLabelBounds);
    BA::test::screenshot ("about_box_wide_area", *about, juce::Colour (0xff2a4a6a));

    // A press on the darkened margin closes it.
    about->mouseDown (mouseEventFor (*about));
    // Hidden by the press itself; no message loop has run in between.
    EXPECT_FALSE (about->isVisible());
}

TEST (ListSideView, ManualOpensThroughXdgOpenWithThePathAsOneArgument)
{
    // A stand-in xdg-open at the front of PATH records what it was started with.
    const auto home = juce::File (std::getenv ("BA_TEST_HOME"));
    const auto bin = home.getChildFile ("bin");
    const auto log = home.getChildFile ("xdg-open.log");
    bin.createDirectory();
    const auto fake = bin.getChildFile ("xdg-open");
    // The script writes the number of its arguments and then each one on a line of its own. It
    // writes to a temporary name and renames the file at the end, so the log is complete as soon
    // as it exists and the waits below cannot read half of it. The line ends are set to "\n", as
    // the shell needs them.
    fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + log.getFullPathName() + ".tmp\"\nmv \""
                          + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                          false, false, "\n");
    fake.setExecutePermission (true);
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    auto* side = openSideMenu (*editor);
    ASSERT_NE (side, nullptr);

    // No manual installed: nothing happens, nothing is reported.
    log.deleteFile();
    side->listBoxItemClicked (rowOf (*side, "Manual"), mouseEventFor (*side));
    // That nothing is started can only be seen by giving it time, so this waits for a fixed
    // period.
    BA::test::runMessageLoopFor (std::chrono::milliseconds (200));
    EXPECT_FALSE (log.exists());
    EXPECT_EQ (editor->getDialog(), side);

    const auto manual = BA::Platform::getProgramDataFolders()[0].getChildFile ("Manuals/BA Framework Test.pdf");
    // Creates an empty file and the folders above it; its existence is what makes the menu entry
    // work.
    manual.create();
    EXPECT_EQ (side->findManual(), manual);
    side->listBoxItemClicked (rowOf (*side, "Manual"), mouseEventFor (*side));
    BA::test::runMessageLoopUntil ([&] { return log.existsAsFile(); }, std::chrono::milliseconds (5000));
    // One argument, although the path has spaces in it: split at the spaces, the first line would
    // show a larger number.
    EXPECT_EQ (log.loadFileAsString(), "1\n" + manual.getFullPathName() + "\n");

    // Shell syntax in a name is just text: one argument, nothing run.
    log.deleteFile();
    // Only the name matters, so the file is never created. A shell that read it would run three
    // touch commands, written in three different ways.
    const auto odd = home.getChildFile ("a b; touch pwned $(touch pwned2) `touch pwned3`.pdf");
    EXPECT_TRUE (BA::Platform::openWithDefaultApplication (odd));
    BA::test::runMessageLoopUntil ([&] { return log.existsAsFile(); }, std::chrono::milliseconds (5000));
    EXPECT_EQ (log.loadFileAsString(), "1\n" + odd.getFullPathName() + "\n");
    // Had a command run, its file would most likely be in the working directory or next to the odd
    // name, so both places are searched.
    for (auto* name : { "pwned", "pwned2", "pwned3" })
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (name).exists() || home.getChildFile (name).exists());

    // The environment belongs to the whole process and would otherwise stay changed for the tests
    // that follow. The manual is removed so that the next run starts without one again.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    manual.deleteFile();
}

TEST (ListSideView, DialogShownOverTheEditorAtEverySize)
{
    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);

    editor->showMessageDialog (1, "Are you sure you want to delete this preset?", "Ok", "Cancel", {}, nullptr);
    BA::test::screenshot ("editor_with_question_dialog", *editor);

    // The dialog is open already, so it has to follow the resize and not just fit when it is
    // shown.
    editor->setSize (Editor::minimumWidth, 259);
    EXPECT_EQ (editor->getDialog()->getBounds(), editor->getLocalBounds());
    BA::test::screenshot ("editor_with_question_dialog_minimum_size", *editor);
}

TEST (ListSideView, ProgramChangeLinesNameTheirPresetAndState)
{
    FrameworkTestProcessor processor;
    BA::ListSideView side (processor, {}, -1, {}, {});

    // Without any setting a program change is enabled and has no preset.
    EXPECT_EQ (side.programChangeLine (3), "Program Change 3 : Enable = TRUE : Preset name = Not Selected");

    // A path stored on Windows must give its name here too, so the backslash counts as a
    // separator. Only the last extension is dropped, which leaves "Lead.Tone".
    processor.setPCPresetPath (5, "C:\\Presets\\Lead.Tone.xml");
    processor.setPCEnabled (5, false);
    EXPECT_EQ (side.programChangeLine (5), "Program Change 5 : Enable = FALSE : Preset name = Lead.Tone");

    processor.setPCPresetPath (6, "/home/user/Brantel Audio/BA Framework Test/Clean.xml");
    EXPECT_EQ (side.programChangeLine (6), "Program Change 6 : Enable = TRUE : Preset name = Clean");
}

//==============================================================================
TEST (PluginEditorOpenGL, EachResizeIsFollowedByFiveRepaintsThenTheTimerStops)
{
    FrameworkTestProcessor processor;
    BA::PluginEditorOpenGL editor (processor);
    // Sizes the editor for the first time; the resizes under test come after it.
    editor.initialiseEditor (400, 300);

    editor.setSize (420, 310);
    EXPECT_TRUE (editor.isTimerRunning());
    // Five ticks of 200 ms: the repaints go on for about a second after a resize.
    EXPECT_EQ (editor.getTimerInterval(), 200);

    for (int tick = 1; tick <= 5; ++tick)
    {
        // Checked before each tick, so that stopping after fewer than five is noticed too.
        EXPECT_TRUE (editor.isTimerRunning()) << tick;
        // Called by hand. No message loop runs in this test, so the real timer cannot add ticks of
        // its own.
        editor.timerCallback();
    }

    EXPECT_FALSE (editor.isTimerRunning());

    editor.setSize (430, 320);
    editor.timerCallback();
    editor.timerCallback();
    editor.setSize (440, 330); // restarts the count at 4
    // The count runs 4, 3, 2, 1, 0 and the timer stops on the fifth tick. Two ticks had brought it
    // down to 2; without the restart only three more repaints would follow the second resize.
    EXPECT_EQ (editor.repaintCountdown, 4);
    for (int tick = 1; tick <= 5; ++tick)
        editor.timerCallback();
    EXPECT_FALSE (editor.isTimerRunning());
}

//==============================================================================
namespace
{
/** The OpenGL editor base around the test plug-in's view, counting its paints. */
struct CountingOpenGLEditor : public BA::PluginEditorOpenGL
{
    explicit CountingOpenGLEditor (FrameworkTestProcessor& p) : BA::PluginEditorOpenGL (p) {}

    void paint (juce::Graphics& g) override
    {
        // The size is stored before the count goes up, so whoever sees a paint counted also finds
        // the size of that paint or of a later one.
        paintedWidth = getWidth();
        paintedHeight = getHeight();
        ++paints;
        BA::PluginEditorOpenGL::paint (g);
    }

    // Atomic because the OpenGL render thread writes these while the test reads them on the
    // message thread.
    std::atomic<int> paints { 0 };
    std::atomic<int> paintedWidth { 0 }, paintedHeight { 0 };
};

// A DISPLAY that is set but empty counts as no display, the same as one that is not set.
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

TEST (PluginEditorOpenGL, RendersInAWindowThroughSoftwareGLAndRepaintsAfterAResize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Mesa's software OpenGL is not built for ThreadSanitizer, which then reports its inner workings";
#endif

    FrameworkTestProcessor processor;
    CountingOpenGLEditor editor (processor);
    editor.initialiseEditor (500, 324);
    // The context attaches only once the editor is in a window and showing, so this and the next
    // line must come before the wait for it.
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);

    ASSERT_TRUE (BA::test::runMessageLoopUntil ([&] { return editor.openGLContext.isAttached(); }, std::chrono::milliseconds (3000)));
    // Lets the repaints that follow the first sizing run out, so that they are not taken for those
    // of the resize below.
    BA::test::runMessageLoopUntil ([&] { return ! editor.isTimerRunning(); }, std::chrono::milliseconds (3000));

    // From here on only paints after this point count.
    editor.paints = 0;
    editor.setSize (520, 337);
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return ! editor.isTimerRunning(); }, std::chrono::milliseconds (3000)));

    // The render thread paints on its own schedule (and repaints asked for while it is
    // busy merge into one), so on a loaded machine the paints may come after the timer
    // stopped: what must come is a paint at the new size.
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return editor.paints.load() >= 1 && editor.paintedWidth.load() == 520
                                                                  && editor.paintedHeight.load() == 337; },
                                                 std::chrono::milliseconds (10000)))
        << editor.paints.load() << " paints, the last at " << editor.paintedWidth.load() << " x " << editor.paintedHeight.load();

    editor.removeFromDesktop();
}

TEST (PluginEditor, OpensInARealWindowAndFollowsItsResizing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

    FrameworkTestProcessor processor;
    auto editor = openEditor (processor);
    // The final false keeps the window off the desktop until it has its content and its settings.
    juce::DocumentWindow window ("BA Framework Test", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    // The editor stays the property of the unique_ptr; the window only shows it, and the true
    // makes the window fit itself around it.
    window.setContentNonOwned (editor.get(), true);
    window.setResizable (true, false);
    window.addToDesktop();
    window.setVisible (true);
    BA::test::runMessageLoopFor (std::chrono::milliseconds (200));
    EXPECT_TRUE (editor->isShowing());

    editor->setSize (900, 583);
    BA::test::runMessageLoopFor (std::chrono::milliseconds (200));
    // Compared with the width the editor really has and not with 900, since the window may have a
    // say in the final size.
    EXPECT_EQ ((int) processor.getStateTree().getProperty ("lastUIWidth"), editor->getWidth());
    BA::test::screenshot ("editor_framework_test_in_window_900", *editor);
    // Takes the editor out of the window without deleting it.
    window.clearContentComponent();
}
