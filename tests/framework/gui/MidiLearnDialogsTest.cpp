// MIDI learn in the editor: the side menu's "MIDI Assign" folder, the controller and
// program-change dialogs, and right-click learning on the controls, on the test plug-in
// built in the newer revision. Learning is driven by real MIDI in audio blocks.
#include "GuiTestSupport.h"

#include <framework/Platform.h>
#include <framework/SettingsFile.h>
#include <framework/gui/ListSideView.h>
#include <framework/gui/MidiLearnDialogs.h>
#include <framework/gui/PluginEditor.h>
#include <framework/gui/ToolBar.h>
#include <framework/gui/Widgets.h>
#include <support/MessageLoop.h>

#include <FrameworkTestEditor.h>
#include <FrameworkTestProcessor.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace std::chrono_literals;
using Editor = FrameworkTestProcessorEditor;

// Builds the path from the product's settings name alone, so a test can delete the file before any
// processor exists and can read it back with a second reader afterwards.
juce::File settingsFileOf (const BA::ProductIdentity& identity)
{
    return BA::Platform::getSettingsFolder().getChildFile (juce::String (identity.settingsName) + ".settings");
}

// The component stands as both event component and originator, and the position serves as the
// pointer and as the place of the press. Even an event passed to mouseDrag therefore reports no
// distance travelled; a test that needs one must fill in a separate press position.
juce::MouseEvent mouseEventFor (juce::Component& component, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                juce::Point<float> position = { 2.0f, 2.0f })
{
    // JUCE wants an input source for every event; the desktop's main one is borrowed, so nothing
    // here depends on a real pointer or on where it stands.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time(),
             position, juce::Time(), 1, false };
}

const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// Searches the rows on display now and returns the first with exactly this name, or -1. Row
// numbers change with the folder and the filter, so look a row up again after each step through
// the list.
int rowOf (BA::ListTreeView& view, const juce::String& name)
{
    for (int row = 0; row < view.getNumRows(); ++row)
        if (view.getItemForRow (row)->name == name)
            return row;

    return -1;
}

juce::StringArray rowNames (BA::ListTreeView& view)
{
    juce::StringArray names;
    for (int row = 0; row < view.getNumRows(); ++row)
        names.add (view.getItemForRow (row)->name);
    return names;
}

// Collects every ticked row instead of stopping at the first, so a comparison with a single name
// also fails when an old tick was left standing beside the new one.
juce::StringArray tickedRows (BA::ListTreeView& view)
{
    juce::StringArray names;
    for (int row = 0; row < view.getNumRows(); ++row)
        if (view.getItemForRow (row)->isCurrent)
            names.add (view.getItemForRow (row)->name);
    return names;
}

// A missing row is a fatal failure, but ASSERT_GE returns only from this helper: the calling test
// runs on with its list unchanged. It also requires the helper to return void.
void click (BA::ListTreeView& view, const juce::String& name)
{
    const auto row = rowOf (view, name);
    ASSERT_GE (row, 0) << "no row " << name;
    view.listBoxItemClicked (row, mouseEventFor (view));
}

// triggerClick() only posts a message, so the button's handler has not run when it returns.
// Dispatching the queue here lets callers check the result on their next line.
void clickButton (juce::Button& button)
{
    button.triggerClick();
    BA::test::dispatchPendingMessages();
}

/** A test plug-in with its editor open as a host opens it, on fresh settings. */
struct MidiEditorFixture : public ::testing::Test
{
    explicit MidiEditorFixture (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined)
    {
        // Has to come before the processor is constructed, so that a map stored by an earlier test
        // is not there to be read.
        settingsFileOf (BA::Products::FrameworkTestMidi).deleteFile();
        // JUCE hands this type to the processors constructed next, so it is set immediately before
        // the construction and put back right after it. Left at standalone, it would also apply to
        // processors that later tests create.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<FrameworkTestMidiProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->prepareToPlay (48000.0, 256);
        // The editor is made after prepareToPlay, on a processor that is ready for blocks. The
        // unique_ptr owns it from here on; the processor does not delete it.
        editor.reset (static_cast<Editor*> (processor->createEditorIfNeeded()));
    }

    // The order matters: the editor works on the processor and has to go first, and the settings
    // file is deleted last, when no processor is left that could write it again.
    ~MidiEditorFixture() override
    {
        editor.reset();
        processor.reset();
        settingsFileOf (BA::Products::FrameworkTestMidi).deleteFile();
    }

    // Gives nullptr when the editor's dialog is not a ListSideView, which is why tests check the
    // result before they use its rows.
    BA::ListSideView* openSideMenu()
    {
        editor->showSideView();
        return dynamic_cast<BA::ListSideView*> (editor->getDialog());
    }

    /** The side menu opened at "MIDI Assign" and then at one of its lists. */
    BA::ListSideView* openMidiList (const juce::String& list)
    {
        // Callers use this repeatedly, even with the menu of the previous round still open. The
        // click that follows needs the menu back at its root, where "MIDI Assign" is a row.
        auto* side = openSideMenu();
        click (*side, "MIDI Assign");
        // An empty name stops at the "MIDI Assign" folder itself, as the "Clear All" test needs.
        if (list.isNotEmpty())
            click (*side, list);
        return side;
    }

    /** A block of silence carrying MIDI, as the host's audio thread passes it. */
    void sendBlock (const juce::MidiMessage& message)
    {
        // Two channels and 256 samples, the block size that prepareToPlay was given.
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        // Sample 31 lies inside the block and not at its start, so the message must be found at
        // any offset.
        midi.addEvent (message, 31);
        // Runs on the test's own thread and returns when the block is done. Whatever the processor
        // or a dialog does later on the message loop has not happened yet, so callers run the loop
        // before they check for it.
        processor->processBlock (buffer, midi);
    }

    // Declared before the editor, so that member destruction would also take the editor down
    // first.
    std::unique_ptr<FrameworkTestMidiProcessor> processor;
    std::unique_ptr<Editor> editor;
};

// The position in the processor's parameter list, which the dialog tests use directly as the row
// in "Parameters": that list has one row per parameter, in the same order. Parameters that carry
// no ID are passed over, and an unknown ID gives -1.
int parameterIndexOf (juce::AudioProcessor& processor, const juce::String& id)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]); withId != nullptr && withId->paramID == id)
            return i;
    return -1;
}
} // namespace

//==============================================================================
TEST_F (MidiEditorFixture, MidiAssignStandsBetweenSizesAndAboutAndItsFoldersLeadBack)
{
    auto* side = openSideMenu();
    ASSERT_NE (side, nullptr);
    EXPECT_EQ (rowNames (*side), (juce::StringArray { "Manual", "Plugin Size", "MIDI Assign", "About" }));

    // The root's entries are centred, while the long lines under "Parameters" are checked further
    // down to be left-aligned.
    for (int row = 0; row < side->getNumRows(); ++row)
        EXPECT_EQ (side->getItemForRow (row)->justification, juce::Justification::centred);

    // The same header component is kept for the whole test: its back button is used after several
    // changes of folder, so it must survive the list being refilled.
    auto* header = dynamic_cast<BA::ListSideView::HeaderWithBack*> (side->list.getHeaderComponent());
    ASSERT_NE (header, nullptr);
    EXPECT_TRUE (header->backButton.isVisible());
    EXPECT_EQ (header->backButton.getButtonText(), "< Back");
    EXPECT_EQ (header->closeButton.getButtonText(), "Close");
    BA::test::screenshot ("midi_assign_menu_root", *editor);

    click (*side, "MIDI Assign");
    EXPECT_EQ (rowNames (*side), (juce::StringArray { "Enable", "Clear All", "Channel", "Parameters", "Program Change" }));
    BA::test::screenshot ("midi_assign_menu_folder", *editor);

    click (*side, "Channel");
    // "Channel All" plus the 16 MIDI channels: the row number is the channel number, and row 0
    // stands for all of them.
    EXPECT_EQ (side->getNumRows(), 17);
    EXPECT_EQ (side->getItemForRow (0)->name, "Channel All");
    EXPECT_EQ (side->getItemForRow (16)->name, "Channel 16");
    BA::test::screenshot ("midi_assign_menu_channel", *editor);

    // Calls the listener directly and not through the message queue, so the rows have already
    // changed on the next line. Each call leads up one level: from the channels to the folder,
    // then from the folder to the root.
    header->buttonClicked (&header->backButton);
    EXPECT_EQ (rowNames (*side)[0], "Enable");
    header->buttonClicked (&header->backButton);
    EXPECT_EQ (rowNames (*side)[2], "MIDI Assign");

    click (*side, "MIDI Assign");
    click (*side, "Parameters");
    // The rows show the parameter's name, not its ID: the ID "power" appears as "Power". Without a
    // stored map every line reads unassigned and enabled.
    EXPECT_EQ (rowNames (*side), (juce::StringArray { "Level : CC = Not Assigned : Enable = TRUE",
                                                      "Polarity : CC = Not Assigned : Enable = TRUE",
                                                      "Power : CC = Not Assigned : Enable = TRUE" }));
    EXPECT_EQ (side->getItemForRow (0)->justification, juce::Justification::centredLeft);
    BA::test::screenshot ("midi_assign_menu_parameters", *editor);

    header->buttonClicked (&header->backButton);
    click (*side, "Program Change");
    // Programs count from 0 here, so row 127 is the last and the row number is the program number
    // of the MIDI message.
    EXPECT_EQ (side->getNumRows(), 128);
    EXPECT_EQ (side->getItemForRow (127)->name, "Program Change 127 : Enable = TRUE : Preset name = Not Selected");
    BA::test::screenshot ("midi_assign_menu_program_change", *editor);
}

namespace
{
struct StandaloneFixture : public MidiEditorFixture
{
    // TEST_F constructs its fixture without arguments, so the wrapper type needs a class of its
    // own to be passed on.
    StandaloneFixture() : MidiEditorFixture (juce::AudioProcessor::wrapperType_Standalone) {}
};
} // namespace

TEST_F (StandaloneFixture, StandaloneMenuHasNoSizesButTheAudioSettings)
{
    auto* side = openSideMenu();
    ASSERT_NE (side, nullptr);
    // Two differences from the plug-in's menu: "Plugin Size" is gone and the audio settings are
    // added at the end, while "MIDI Assign" stays.
    EXPECT_EQ (rowNames (*side), (juce::StringArray { "Manual", "MIDI Assign", "About", "Audio / MIDI Settings" }));
}

TEST_F (MidiEditorFixture, TicksFollowTheStoredMapAndClicksMoveAndStoreThem)
{
    // A null enable or channel means that the attribute is left out of the map, which is a
    // different case from an attribute with a value.
    struct Case
    {
        const char* enable;
        const char* channel;
        const char* tickedEnable;
        const char* tickedChannel;
    };

    // Missing attributes count as enabled and all channels, and a stored "-1" is ticked like a
    // missing channel. "5" and "16" show that channels are stored counting from 1, with 16 as the
    // upper end.
    for (const auto& c : { Case { nullptr, nullptr, "On", "Channel All" }, Case { "0", "5", "Off", "Channel 5" },
                           Case { "1", "-1", "On", "Channel All" }, Case { "1", "16", "On", "Channel 16" } })
    {
        SCOPED_TRACE (juce::String (c.enable != nullptr ? c.enable : "(none)") + " / " + (c.channel != nullptr ? c.channel : "(none)"));
        juce::XmlElement map ("PARAMETERS_CC");
        if (c.enable != nullptr)
            map.setAttribute ("enable", c.enable);
        if (c.channel != nullptr)
            map.setAttribute ("ch", c.channel);
        // Replaces the whole stored map behind the menu's back. The ticks can only come out right
        // if the menu reads the settings when it is opened and does not remember the previous
        // round.
        processor->getProductSettings()->setValue ("MidiCCXML", &map);

        auto* side = openMidiList ("Enable");
        EXPECT_EQ (tickedRows (*side), juce::StringArray (c.tickedEnable));
        // "Channel" is a row of the folder above, not of the "Enable" list, so the menu must go up
        // once before it can be clicked.
        side->goBack();
        click (*side, "Channel");
        EXPECT_EQ (tickedRows (*side), juce::StringArray (c.tickedChannel));
    }

    // The last round left the map at enabled and channel 16, so both "Off" and "Channel 3" are
    // real changes and not clicks on the row already ticked.
    auto* side = openMidiList ("Enable");
    click (*side, "Off");
    EXPECT_EQ (tickedRows (*side), juce::StringArray ("Off"));
    EXPECT_FALSE (processor->isMidiLearnEnabled());
    EXPECT_EQ (editor->getDialog(), side) << "the menu stays open";
    BA::test::screenshot ("midi_assign_menu_enable_off", *editor);

    side->goBack();
    click (*side, "Channel");
    click (*side, "Channel 3");
    EXPECT_EQ (tickedRows (*side), juce::StringArray ("Channel 3"));
    EXPECT_EQ (processor->getMidiLearnChannel(), 3);
    click (*side, "Channel All");
    // "Channel All" is stored as -1 and not as 0.
    EXPECT_EQ (processor->getMidiLearnChannel(), -1);

    // Stored in the settings file, not only in this instance.
    processor->getProductSettings()->save();
    BA::SettingsFile reader (settingsFileOf (BA::Products::FrameworkTestMidi), juce::PropertiesFile::Options());
    const auto stored = juce::parseXML (reader.getValue ("MidiCCXML"));
    ASSERT_NE (stored, nullptr);
    // The state after the last clicks: "Off" and then "Channel All". Changing the channel must
    // have kept the enable attribute that was written before it.
    EXPECT_EQ (stored->getStringAttribute ("enable"), "0");
    EXPECT_EQ (stored->getStringAttribute ("ch"), "-1");
}

TEST_F (MidiEditorFixture, ClearAllAsksFirstThenLeavesEveryLineUnassigned)
{
    // Fills both maps, controllers as well as programs, and includes a disabled program, so that
    // clearing has to bring back the enable flag too and not only remove assignments.
    processor->setCCNumber ("Level", 7);
    processor->setCCNumber ("power", 64);
    processor->setPCPresetPath (2, "/presets/Crunch.xml");
    processor->setPCEnabled (3, false);

    auto* side = openMidiList ({});
    // Returns the box, so it cannot use ASSERT; it records a failure with EXPECT and leaves the
    // fatal check to the caller.
    const auto clickClearAll = [&]
    {
        click (*side, "Clear All");
        // The question belongs to the side menu, not to the editor, whose own dialog is still the
        // menu.
        auto* box = dynamic_cast<BA::DialogComponent*> (side->getDialog());
        EXPECT_NE (box, nullptr);
        return box;
    };

    auto* box = clickClearAll();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (dynamic_cast<BA::MsgBoxComponent*> (box->content)->label.getText(), "Clear All MIDI Settings?");
    BA::test::screenshot ("midi_assign_clear_all_question", *editor);

    box->buttonClicked (box->view->buttons[0]); // "Cancel"
    // "Cancel" has to leave the map as it was; the second round then proves that the same box
    // clears it with the other button.
    EXPECT_EQ (processor->getCCNumber ("Level"), 7);

    box = clickClearAll();
    ASSERT_NE (box, nullptr);
    box->buttonClicked (box->view->buttons[1]); // "Ok"

    EXPECT_EQ (processor->getCCNumber ("Level"), -1);
    EXPECT_EQ (processor->getCCNumber ("power"), -1);
    // The entries are removed, not overwritten with defaults: both maps end up without child
    // elements, and the lines checked below come from the defaults for a missing entry.
    EXPECT_EQ (processor->getMidiCCXml()->getNumChildElements(), 0);
    EXPECT_EQ (processor->getMidiPCXml()->getNumChildElements(), 0);

    click (*side, "Parameters");
    for (const auto& line : rowNames (*side))
        EXPECT_TRUE (line.contains (" : CC = Not Assigned : ")) << line;

    side->goBack();
    click (*side, "Program Change");
    EXPECT_EQ (side->getItemForRow (2)->name, "Program Change 2 : Enable = TRUE : Preset name = Not Selected");
    // Program 3 was disabled above, so TRUE here shows that its flag was reset together with the
    // preset paths.
    EXPECT_EQ (side->getItemForRow (3)->name, "Program Change 3 : Enable = TRUE : Preset name = Not Selected");
}

//==============================================================================
namespace
{
struct ParamDialogFixture : public MidiEditorFixture
{
    /** The dialog of a parameter's line in "Parameters". */
    BA::DialogMidiParam* openLine (const juce::String& id)
    {
        // Stored in the fixture because lineOf() reads the same list later: a test has to call
        // openLine() before lineOf().
        side = openMidiList ("Parameters");
        // Clicks by parameter index, since the text of a line changes with its assignment and
        // flags.
        side->listBoxItemClicked (parameterIndexOf (*processor, id), mouseEventFor (*side));
        return dynamic_cast<BA::DialogMidiParam*> (side->getDialog());
    }

    // Reads the row in the list behind the dialog. The tests call it after closing the dialog,
    // when the line has to show the new assignment.
    juce::String lineOf (const juce::String& id)
    {
        return side->getItemForRow (parameterIndexOf (*processor, id))->name;
    }

    static juce::Colour fieldColour (BA::DialogMidiParam& dialog)
    {
        return dialog.numberField.findColour (juce::TextEditor::backgroundColourId);
    }

    // insertTextAtCaret() passes through the field's input filter and replaces a selection, as
    // typing does. The editor posts its change notification, so the queue is dispatched before the
    // caller looks at the processor.
    static void type (juce::TextEditor& field, const juce::String& text)
    {
        field.insertTextAtCaret (text);
        BA::test::dispatchPendingMessages();
    }

    BA::ListSideView* side = nullptr;
};
} // namespace

TEST_F (ParamDialogFixture, LaysItsControlsOutOnTheFramesContent)
{
    // Large enough for the box to reach its greatest size, so the exact pixel values below hold.
    editor->setSize (1000, 648);
    auto* dialog = openLine ("Level");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), side->getLocalBounds());
    EXPECT_EQ (dialog->frame->getBounds(), dialog->getLocalBounds());

    // The box is at most 600 x 250: its content is 568 x 177.
    ASSERT_EQ (dialog->content->getBounds().getWidth(), 568);
    ASSERT_EQ (dialog->content->getBounds().getHeight(), 177);
    // 57 and 18 are a tenth of 568 and 177, rounded. The 511 pixels right of the first column are
    // split into halves of 255 and quarters of 127, both rounded down, so the fourth quarter ends
    // at 57 + 4 * 127 = 565, three pixels short of the edge.
    const auto c = 57, a = 18, d = 255, e = 127;
    EXPECT_EQ (dialog->nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 568, 50));
    EXPECT_EQ (dialog->toggleButton.getBounds(), juce::Rectangle<int> (c, a + 50, d, 30));
    EXPECT_EQ (dialog->invertedButton.getBounds(), juce::Rectangle<int> (c + d, a + 50, d, 30));
    EXPECT_EQ (dialog->ccLabel.getBounds(), juce::Rectangle<int> (0, a + 100, c, 30));
    EXPECT_EQ (dialog->enableButton.getBounds(), juce::Rectangle<int> (c, a + 100, e, 30));
    EXPECT_EQ (dialog->clearButton.getBounds(), juce::Rectangle<int> (c + e, a + 100, e, 30));
    EXPECT_EQ (dialog->numberField.getBounds(), juce::Rectangle<int> (c + 2 * e, a + 100, e, 30));
    EXPECT_EQ (dialog->learnButton.getBounds(), juce::Rectangle<int> (c + 3 * e, a + 100, e, 30));
    EXPECT_EQ (dialog->nameLabel.getText(), "Level");
    EXPECT_EQ (dialog->numberField.getTextToShowWhenEmpty(), "no CC selected");
    BA::test::screenshot ("midi_param_dialog", *editor);

    // The smallest editor's box is too short for those rows: they shrink to fit instead
    // of losing the lower one.
    editor->setSize (400, 259);
    // The dialog is still the one opened at the large size: it has to follow the editor's resize
    // without being reopened.
    EXPECT_EQ (dialog->getBounds(), editor->getLocalBounds());
    const auto content = dialog->content->getLocalBounds();
    for (auto* control : std::initializer_list<juce::Component*> { &dialog->nameLabel, &dialog->toggleButton, &dialog->learnButton,
                                                                   &dialog->numberField, &dialog->ccLabel })
    {
        EXPECT_TRUE (content.contains (control->getBounds())) << control->getBounds().toString() << " is outside " << content.toString();
        // Fitting inside is not enough, as a control squeezed to nothing would fit too; 20 pixels
        // is the least height accepted.
        EXPECT_GE (control->getHeight(), 20);
    }
    // Together with the check below, this keeps the three rows in order and without overlap after
    // shrinking.
    EXPECT_GE (dialog->toggleButton.getY(), dialog->nameLabel.getBottom());
    EXPECT_GE (dialog->learnButton.getY(), dialog->toggleButton.getBottom());
    BA::test::screenshot ("midi_param_dialog_smallest_editor", *editor);
}

TEST_F (ParamDialogFixture, ToggleIsOfferedForSwitchesAndInvertedForContinuousControls)
{
    struct Case
    {
        const char* id;
        bool toggle, inverted;
    };

    // Exactly one of the two buttons is enabled for each parameter. "Polarity" sits on a toggle
    // button in the editor and is still offered "inverted", so the choice does not follow from the
    // widget.
    for (const auto& c : { Case { "power", true, false }, Case { "Level", false, true }, Case { "Polarity", false, true } })
    {
        SCOPED_TRACE (c.id);
        auto* dialog = openLine (c.id);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->toggleButton.isEnabled(), c.toggle);
        EXPECT_EQ (dialog->invertedButton.isEnabled(), c.inverted);
    }
}

TEST_F (ParamDialogFixture, LearnTakesTheNextControllerOfABlockAndTheLineShowsIt)
{
    auto* dialog = openLine ("Level");
    ASSERT_NE (dialog, nullptr);

    clickButton (dialog->learnButton);
    // The slot reads -1 while a learn waits for a controller and -2 when none is under way, as the
    // checks after learning and after cancelling show.
    EXPECT_EQ (processor->midiLearnSlot.load(), -1);

    // Waiting, the field blinks: red and the dialog's background in turn, every 100 ms.
    BA::DialogMidiParam::blinkPhase = false;
    // Calling the timer's callback by hand makes each step of the blink checkable without waiting.
    // With the phase set to false just before, the first call shows the learning colour and the
    // second the background.
    dialog->timerCallback();
    EXPECT_EQ (fieldColour (*dialog), juce::Colour (BA::DialogMidiParam::learningColour));
    BA::test::screenshot ("midi_param_dialog_learning", *editor);
    dialog->timerCallback();
    EXPECT_EQ (fieldColour (*dialog), dialog->backgroundColour);

    sendBlock (juce::MidiMessage::controllerEvent (1, 74, 3));
    // The block only delivers the controller; the dialog takes the number over later on the
    // message loop, so the test runs the loop until the field shows it, for two seconds at most.
    ASSERT_TRUE (BA::test::runMessageLoopUntil ([&] { return dialog->numberField.getText() == "74"; }, 2000ms));
    EXPECT_EQ (processor->getCCNumber ("Level"), 74);
    // One controller ends the learn: the slot is back at -2, so the next message cannot replace
    // the assignment.
    EXPECT_EQ (processor->midiLearnSlot.load(), -2);
    EXPECT_EQ (fieldColour (*dialog), dialog->backgroundColour);
    BA::test::screenshot ("midi_param_dialog_learned", *editor);

    dialog->frame->buttonClicked (dialog->frame->view->buttons[0]); // "Ok"
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (lineOf ("Level"), "Level : CC = 74 : Enable = TRUE");

    // The learned controller now moves the knob.
    sendBlock (juce::MidiMessage::controllerEvent (1, 74, 127));
    // 127 is the highest controller value and takes the parameter to the top of its range, 12. The
    // knob's value of 3 sent while learning is not what is tested here.
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return std::abs (processor->getParameterValue ("Level") - 12.0f) < 1.0e-4f; }, 2000ms));
}

TEST_F (ParamDialogFixture, LearnPressedAgainStopsWithoutAssigning)
{
    // With an assignment already in place, the test can tell a cancelled learn that keeps the old
    // number from one that clears it.
    processor->setCCNumber ("Level", 20);
    auto* dialog = openLine ("Level");
    ASSERT_NE (dialog, nullptr);

    clickButton (dialog->learnButton);
    clickButton (dialog->learnButton);
    EXPECT_EQ (processor->midiLearnSlot.load(), -2);
    EXPECT_EQ (fieldColour (*dialog), juce::Colour (BA::DialogMidiParam::cancelledColour));

    // A controller that arrives afterwards is no learn any more.
    sendBlock (juce::MidiMessage::controllerEvent (1, 74, 3));
    // Longer than the timer's 100 ms period, so a number taken by mistake would have had time to
    // appear.
    BA::test::runMessageLoopFor (150ms);
    EXPECT_EQ (processor->getCCNumber ("Level"), 20);
    EXPECT_EQ (dialog->numberField.getText(), "20");
}

TEST_F (ParamDialogFixture, TypedNumbersAreUpToThreeDigitsAndAnEmptiedFieldUnassigns)
{
    auto* dialog = openLine ("Level");
    ASSERT_NE (dialog, nullptr);
    auto& field = dialog->numberField;

    type (field, "200");
    EXPECT_EQ (processor->getCCNumber ("Level"), 200) << "not limited to the MIDI range";

    // Nothing is selected, so both insertions would extend "200": the letter is refused for what
    // it is, the 7 because the field already holds three digits.
    type (field, "x");
    type (field, "7");
    EXPECT_EQ (field.getText(), "200") << "letters and a fourth digit are refused";

    // The selection makes the next text replace "200"; without it the digit limit would refuse the
    // insertion.
    field.selectAll();
    type (field, "12");
    EXPECT_EQ (processor->getCCNumber ("Level"), 12);

    // Emptying the field removes the assignment; it does not assign controller 0.
    field.selectAll();
    field.deleteBackwards (false);
    BA::test::dispatchPendingMessages();
    EXPECT_EQ (processor->getCCNumber ("Level"), -1);
    // Full scale on controller 0 would push the knob to its top if the empty field had been read
    // as the number 0. The expected -6 is the value the parameter has had since the start of the
    // test.
    sendBlock (juce::MidiMessage::controllerEvent (1, 0, 127));
    BA::test::runMessageLoopFor (60ms);
    EXPECT_FLOAT_EQ (processor->getParameterValue ("Level"), -6.0f) << "controller 0 moved the knob";

    // The counterpart to the emptied field: an assignment to 0 and no assignment, -1, must stay
    // distinguishable.
    type (field, "0");
    EXPECT_EQ (processor->getCCNumber ("Level"), 0) << "a typed 0 is controller 0";

    clickButton (dialog->clearButton);
    EXPECT_EQ (processor->getCCNumber ("Level"), -1);
    EXPECT_TRUE (field.isEmpty());
    dialog->closeDialog();
    EXPECT_EQ (lineOf ("Level"), "Level : CC = Not Assigned : Enable = TRUE");
}

TEST_F (ParamDialogFixture, FlagButtonsFlipTheStoredFlagsAndShowThem)
{
    auto* dialog = openLine ("power");
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->enableButton.getToggleState());
    EXPECT_FALSE (dialog->toggleButton.getToggleState());

    // "power" is used because the toggle button is enabled for it; the inverted button needs
    // "Level", further down. Each click flips the stored flag, so a second click undoes the first.
    clickButton (dialog->toggleButton);
    clickButton (dialog->enableButton);
    EXPECT_TRUE (processor->isCCToggle ("power"));
    EXPECT_FALSE (processor->isCCEnabled ("power"));
    EXPECT_TRUE (dialog->toggleButton.getToggleState());
    EXPECT_FALSE (dialog->enableButton.getToggleState());
    BA::test::screenshot ("midi_param_dialog_toggle_disabled", *editor);

    dialog->closeDialog();
    EXPECT_EQ (lineOf ("power"), "Power : CC = Not Assigned : Enable = FALSE");

    dialog = openLine ("Level");
    clickButton (dialog->invertedButton);
    EXPECT_TRUE (processor->isCCInverse ("Level"));
    clickButton (dialog->invertedButton);
    EXPECT_FALSE (processor->isCCInverse ("Level"));
}

//==============================================================================
TEST_F (MidiEditorFixture, ProgramDialogSetsClearsAndEnablesAProgramsPreset)
{
    editor->setSize (1000, 648);
    auto* side = openMidiList ("Program Change");
    // The text of a row includes its state, so the name is read from the row itself and not
    // spelled out.
    click (*side, side->getItemForRow (7)->name);
    auto* dialog = dynamic_cast<BA::DialogMidiProgramChange*> (side->getDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->titleLabel.getText(), "Program Change 7");
    EXPECT_TRUE (dialog->nameField.isEmpty());
    // Typing is shut out: the name changes only through choosing or clearing a preset.
    EXPECT_TRUE (dialog->nameField.isReadOnly());
    EXPECT_EQ (dialog->nameField.getTextToShowWhenEmpty(), "no preset selected");
    EXPECT_TRUE (dialog->enableButton.getToggleState());

    const auto w = dialog->content->getWidth(), h = dialog->content->getHeight();
    // The rows start a tenth of the height below their base offsets: with a content height of 177,
    // a is 18 and the two rows begin at 68 and 118.
    const auto a = juce::roundToInt (0.1 * h), b = w / 2;
    EXPECT_EQ (dialog->titleLabel.getBounds(), juce::Rectangle<int> (0, 0, w, 50));
    EXPECT_EQ (dialog->selectButton.getBounds(), juce::Rectangle<int> (0, a + 50, b, 30));
    EXPECT_EQ (dialog->nameField.getBounds(), juce::Rectangle<int> (b, a + 50, b, 30));
    EXPECT_EQ (dialog->enableButton.getBounds(), juce::Rectangle<int> (0, a + 100, b, 30));
    EXPECT_EQ (dialog->clearButton.getBounds(), juce::Rectangle<int> (b, a + 100, b, 30));

    // Takes the place of the browser, which leaves the chosen path in this field. The test creates
    // no such file: only the path is stored and shown.
    dialog->selectedPath = "/presets/Lead Tone.v2.xml";
    dialog->presetChosen();
    // Only the last extension is dropped, so the dot inside "Lead Tone.v2" survives.
    EXPECT_EQ (dialog->nameField.getText(), "Lead Tone.v2");
    EXPECT_EQ (processor->getPCPresetPath (7), "/presets/Lead Tone.v2.xml");
    BA::test::screenshot ("midi_program_change_dialog", *editor);

    clickButton (dialog->enableButton);
    EXPECT_FALSE (dialog->enableButton.getToggleState());
    dialog->frame->buttonClicked (dialog->frame->view->buttons[0]); // "Ok"
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (side->getItemForRow (7)->name, "Program Change 7 : Enable = FALSE : Preset name = Lead Tone.v2");

    click (*side, side->getItemForRow (7)->name);
    dialog = dynamic_cast<BA::DialogMidiProgramChange*> (side->getDialog());
    ASSERT_NE (dialog, nullptr);
    // A newly opened dialog has to load the stored name and flag, not start from its defaults.
    EXPECT_EQ (dialog->nameField.getText(), "Lead Tone.v2");
    EXPECT_FALSE (dialog->enableButton.getToggleState());
    clickButton (dialog->clearButton);
    EXPECT_TRUE (dialog->nameField.isEmpty());
    EXPECT_TRUE (processor->getPCPresetPath (7).isEmpty());
    dialog->closeDialog();
    // "Clear" removes the preset but keeps the program disabled, unlike "Clear All", which brings
    // the flag back to TRUE.
    EXPECT_EQ (side->getItemForRow (7)->name, "Program Change 7 : Enable = FALSE : Preset name = Not Selected");
}

TEST_F (MidiEditorFixture, APresetPickedInTheBrowserEvenFromAFilteredRowIsWhatTheProgramChangeLoads)
{
    const auto user = BA::Platform::getDocumentsFolder().getChildFile ("Brantel Audio/BA Framework Test MIDI");
    // Also done at the end, but an assertion that fails on the way returns early and leaves its
    // files behind; the exact row lists below need a folder that holds only these four presets.
    user.deleteRecursively();
    const auto writePreset = [&user] (const juce::String& path, float level)
    {
        const auto file = user.getChildFile (path);
        // Creates the folder "Live" too, since replaceWithText() needs the parent folder to exist.
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<FrameworkTestMidi version=\"1.0.0\"><PARAM id=\"Level\" value=\"" + juce::String (level)
                              + "\"/></FrameworkTestMidi>");
        return file;
    };
    // Each preset has its own level, so the value of "Level" tells which file a program change has
    // loaded.
    writePreset ("Clean.xml", -12.0f);
    const auto lead = writePreset ("Lead.xml", 3.0f);
    const auto solo = writePreset ("Live/Lead Solo.xml", 6.0f);
    writePreset ("Live/Rhythm.xml", -3.0f);

    editor->setSize (1000, 648);
    auto* side = openMidiList ("Program Change");
    click (*side, side->getItemForRow (5)->name);
    auto* dialog = dynamic_cast<BA::DialogMidiProgramChange*> (side->getDialog());
    ASSERT_NE (dialog, nullptr);

    clickButton (dialog->selectButton);
    auto* browser = dynamic_cast<BA::ListMIDIPresetsView*> (dialog->getDialog());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getBounds(), dialog->getLocalBounds()) << "the browser covers the dialog";
    // Folders come before files: "Live" stands ahead of "Clean", after the two fixed entries.
    EXPECT_EQ (rowNames (*browser), (juce::StringArray { "Default", "Factory Presets", "Live", "Clean", "Lead" }));
    BA::test::screenshot ("midi_program_change_browser", *editor);

    browser->header->filterField.setText ("lead");
    // setText() only posts the change, so the filter has not run until the queue is dispatched.
    BA::test::dispatchPendingMessages();
    // Fatal, because the next lines index both results. The filter ignores case and looks into
    // subfolders: "lead" finds "Lead Solo" inside "Live".
    ASSERT_EQ (browser->getNumRows(), 2);
    EXPECT_EQ (browser->filterResults[0]->name, "Lead Solo");
    EXPECT_EQ (browser->filterResults[1]->name, "Lead");
    BA::test::screenshot ("midi_program_change_browser_filtered", *editor);

    // The first row shows "Live/Lead Solo"; the current folder's first child is "Default".
    browser->listBoxItemClicked (0, mouseEventFor (*browser));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (dialog->selectedPath, solo.getFullPathName());
    // The choice is stored at once, before the dialog is closed.
    EXPECT_EQ (processor->getPCPresetPath (5), solo.getFullPathName());
    EXPECT_EQ (dialog->nameField.getText(), "Lead Solo");
    BA::test::screenshot ("midi_program_change_dialog_chosen", *editor);

    dialog->closeDialog();
    EXPECT_EQ (side->getItemForRow (5)->name, "Program Change 5 : Enable = TRUE : Preset name = Lead Solo");

    // Program 5 is row 5. The level of 6 expected below is that of "Live/Lead Solo.xml", whereas
    // "Lead.xml" would give 3.
    sendBlock (juce::MidiMessage::programChange (1, 5));
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return std::abs (processor->getParameterValue ("Level") - 6.0f) < 1.0e-4f; }, 2000ms));

    // Opened again, the browser starts in the folder of the program's preset, and an
    // unfiltered click picks the row it lands on.
    click (*side, side->getItemForRow (5)->name);
    dialog = dynamic_cast<BA::DialogMidiProgramChange*> (side->getDialog());
    ASSERT_NE (dialog, nullptr);
    browser = dialog->showPresetBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (rowNames (*browser), (juce::StringArray { "Lead Solo", "Rhythm" }));
    // Goes up from "Live" to the folder that holds "Lead"; its row is looked up only after that.
    browser->goBack();
    browser->listBoxItemClicked (rowOf (*browser, "Lead"), mouseEventFor (*browser));
    EXPECT_EQ (processor->getPCPresetPath (5), lead.getFullPathName());

    user.deleteRecursively();
}

//==============================================================================
namespace
{
/** The control of a parameter, anywhere below a component. */
template <typename Control>
Control* findControl (juce::Component& root, const juce::String& id)
{
    // Depth first: a child is tested before its own children are searched, and the first match
    // wins. Type and ID must both match, so another kind of component with the same ID is passed
    // over.
    for (auto* child : root.getChildren())
    {
        if (auto* control = dynamic_cast<Control*> (child); control != nullptr && control->getComponentID() == id)
            return control;
        if (auto* found = findControl<Control> (*child, id))
            return found;
    }
    return nullptr;
}

BA::SliderEx* findSlider (juce::Component& root, const juce::String& id) { return findControl<BA::SliderEx> (root, id); }
BA::ToggleButtonEx* findSwitch (juce::Component& root, const juce::String& id) { return findControl<BA::ToggleButtonEx> (root, id); }

// Calls the handlers directly, so no window or hit test is involved and the component need not be
// on screen. Press and release both carry the right button, because either one could move a
// control.
void rightClick (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    component.mouseDown (mouseEventFor (component, rightButton, centre));
    component.mouseUp (mouseEventFor (component, rightButton, centre));
}

// Takes a position because a linear slider's new value depends on where it is pressed.
void leftClick (juce::Component& component, juce::Point<float> position)
{
    component.mouseDown (mouseEventFor (component, juce::ModifierKeys::leftButtonModifier, position));
    component.mouseUp (mouseEventFor (component, juce::ModifierKeys::leftButtonModifier, position));
}
} // namespace

TEST_F (MidiEditorFixture, RightClickOnAKnobOrSwitchOpensItsDialogWithoutMovingIt)
{
    auto* knob = findSlider (*editor, "Level");
    auto* polarity = findSwitch (*editor, "Polarity");
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (polarity, nullptr);
    const auto level = knob->getValue();

    rightClick (*knob);
    auto* dialog = dynamic_cast<BA::DialogMidiParam*> (editor->getDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->parameterID, "Level");
    // Opened from a control, the dialog belongs to the editor; opened from a list line, it lies
    // inside the side menu.
    EXPECT_EQ (dialog->getBounds(), editor->getLocalBounds()) << "over the whole editor";
    EXPECT_EQ (knob->getValue(), level);
    BA::test::screenshot ("midi_param_dialog_from_knob", *editor);

    // No list behind it: "Ok" only closes it.
    dialog->frame->buttonClicked (dialog->frame->view->buttons[0]);
    EXPECT_FALSE (dialog->isVisible());

    rightClick (*polarity);
    dialog = dynamic_cast<BA::DialogMidiParam*> (editor->getDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->parameterID, "Polarity");
    EXPECT_FALSE (polarity->getToggleState()) << "a right-click switched it";
    // A press passed on to the button without its release would leave it in this state even though
    // its value is unchanged.
    EXPECT_FALSE (polarity->isDown()) << "left drawn as held down";
    dialog->closeDialog();

    // Shows that the right-click left the switch usable, and that the check above would have
    // noticed a switch that moved.
    leftClick (*polarity, polarity->getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (polarity->getToggleState()) << "a left click switches it";

    // A linear slider jumps to the pointer on a left press; a right-click must not.
    BA::SliderEx fader;
    // No view binds this slider, so the test supplies the ID and the processor by hand; the
    // parameter itself is not attached, and the slider's value changes only through the mouse.
    fader.setComponentID ("Level");
    fader.processor = processor.get();
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setRange (-24.0, 12.0);
    fader.setValue (0.0);
    fader.setBounds (10, 40, 30, 200);
    editor->addAndMakeVisible (fader);

    // Five pixels below the top of a 200-pixel fader whose upper end is 12: a jump to this point
    // lands above 10, far from the starting value of 0.
    const juce::Point<float> nearTheTop { 15.0f, 5.0f };
    fader.mouseDown (mouseEventFor (fader, rightButton, nearTheTop));
    // A drag down to 150 would move the value the other way, so the right button has to be ignored
    // for the whole gesture and not only for the press.
    fader.mouseDrag (mouseEventFor (fader, rightButton, { 15.0f, 150.0f }));
    fader.mouseUp (mouseEventFor (fader, rightButton, { 15.0f, 150.0f }));
    EXPECT_EQ (fader.getValue(), 0.0);
    EXPECT_NE (dynamic_cast<BA::DialogMidiParam*> (editor->getDialog()), nullptr);

    leftClick (fader, nearTheTop);
    EXPECT_GT (fader.getValue(), 10.0) << "the left press did not jump: the right-click check proves nothing";
    // The fader is a local that the editor does not own, so it is taken out before it goes out of
    // scope.
    editor->removeChildComponent (&fader);
}

TEST (RightClickLearning, TheOlderRevisionLeavesRightClicksToTheControls)
{
    settingsFileOf (BA::Products::FrameworkTest).deleteFile();
    FrameworkTestProcessor processor;
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor.createEditorIfNeeded()));

    rightClick (*findSlider (*editor, "Level"));
    rightClick (*findSwitch (*editor, "Polarity"));
    // The same two clicks open a dialog on the newer test plug-in. Here the press is left to the
    // control, and its menu below has no "MIDI Assign" either.
    EXPECT_EQ (editor->getDialog(), nullptr);

    editor->showSideView();
    auto* side = dynamic_cast<BA::ListSideView*> (editor->getDialog());
    ASSERT_NE (side, nullptr);
    EXPECT_EQ (rowNames (*side), (juce::StringArray { "Manual", "Plugin Size", "About" }));
}

TEST (RightClickLearning, OpensNothingForAnIdThatIsNoParameter)
{
    settingsFileOf (BA::Products::FrameworkTestMidi).deleteFile();
    FrameworkTestMidiProcessor processor;
    // The editor must be open, or a missing dialog would say nothing about the ID.
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor.createEditorIfNeeded()));

    EXPECT_EQ (BA::openMidiParamDialog (processor, "NoSuchParameter"), nullptr);
    EXPECT_EQ (editor->getDialog(), nullptr);
    // The control for the check above: the same processor and editor do open a dialog for a known
    // ID.
    EXPECT_NE (BA::openMidiParamDialog (processor, "power"), nullptr);
}

//==============================================================================
TEST_F (MidiEditorFixture, LearningInARealWindowOnTheVirtualDisplay)
{
    // An empty DISPLAY counts as none. GTEST_SKIP returns from the test here, before any window is
    // created.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

    juce::DocumentWindow window ("BA Framework Test MIDI", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    // The fixture keeps ownership of the editor, so the window must not delete it; the second
    // argument makes the window take its size from the editor.
    window.setContentNonOwned (editor.get(), true);
    window.addToDesktop();
    window.setVisible (true);
    // Showing a window takes effect through the message loop, so the loop needs time to run before
    // isShowing() is checked.
    BA::test::runMessageLoopFor (200ms);
    ASSERT_TRUE (editor->isShowing());

    rightClick (*findSlider (*editor, "Level"));
    auto* dialog = dynamic_cast<BA::DialogMidiParam*> (editor->getDialog());
    ASSERT_NE (dialog, nullptr);
    clickButton (dialog->learnButton);

    // The dialog's own timer runs the blink and takes the learned number.
    BA::test::runMessageLoopFor (250ms);
    // Value 0 is as good as any other for learning: the controller's number is taken, not its
    // position.
    sendBlock (juce::MidiMessage::controllerEvent (1, 21, 0));
    ASSERT_TRUE (BA::test::runMessageLoopUntil ([&] { return dialog->numberField.getText() == "21"; }, 2000ms));
    EXPECT_TRUE (dialog->isShowing());

    auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    BA::test::saveScreenshot ("midi_param_dialog_in_window", snapshot);
    EXPECT_EQ (processor->getCCNumber ("Level"), 21);
    // Detaches the editor while the window still exists: the window is a local and goes first,
    // while the fixture destroys the editor afterwards.
    window.clearContentComponent();
}
