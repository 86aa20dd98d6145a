/*
 * Edits which MIDI controller drives a parameter and which preset a program change loads, in two
 * dialogs that write each change straight to the processor, so "Ok" has nothing left to save.
 * Learning runs through the processor's atomic midiLearnSlot: -2 is idle, -1 is waiting, 0 or more
 * is a captured number. "Learn" arms the slot; the dialog's timer polls it, stores the number and
 * puts the slot back to -2. The slot is shared by whatever dialogs the processor has, so closing
 * one must release it. The program-change dialog shows a preset browser over itself, whose
 * callback stores the choice.
 */
#include "MidiLearnDialogs.h"

#include "EmbeddedTypeface.h"
#include "ListSideView.h"
#include "PluginEditor.h"
#include "PresetCatalogue.h"
#include "ToolBar.h"

#include <framework/PluginProcessor.h>

namespace BA
{
namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour emptyTextColour (0xff808080); // white at brightness 0.5

// An index out of range gives a null pointer from the JUCE array, and a parameter without an id
// fails the cast; both end in the empty string.
juce::String parameterIdAt (PluginProcessor& processor, int index)
{
    if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return parameter->paramID;

    return {};
}

/** A title line: centred white text at 40 pixels, in the dialog's own look. */
void setUpTitle (juce::Label& label, const juce::String& text, juce::LookAndFeel& lookAndFeel)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, white);
    // The label only points at this look, so the dialogs' destructors take it off again.
    label.setLookAndFeel (&lookAndFeel);
    label.setFont (getEmbeddedFont (40.0f));
}

/** A field drawn on the dialog's own background, without a visible frame. */
void setUpField (juce::TextEditor& field, juce::Colour background, const juce::String& emptyText)
{
    field.setColour (juce::TextEditor::textColourId, white);
    field.setColour (juce::TextEditor::backgroundColourId, background);
    field.setColour (juce::TextEditor::outlineColourId, background);
    field.setColour (juce::TextEditor::focusedOutlineColourId, background);
    field.setTextToShowWhenEmpty (emptyText, emptyTextColour);
    field.setPopupMenuEnabled (false);
    field.setJustification (juce::Justification::centred);
}

/** An on/off button: on in the accent of the power switch, so the state reads at a glance. */
void setUpSwitch (juce::TextButton& button)
{
    // Only colours are set here. A click does not flip the button by itself: the dialogs set its
    // state from what the processor holds after the change.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff27a7de));
    button.setColour (juce::TextButton::textColourOnId, white);
}

/** The field's text in the height of its row, small enough for its empty text to fit. */
void fitFieldFont (juce::TextEditor& field, int rowHeight)
{
    // A full 30-pixel row gives a 13.5 font, a row scaled down to 21 pixels one of 9.45.
    const auto font = getEmbeddedFont (juce::jmin (15.0f, 0.45f * (float) rowHeight));
    field.setFont (font);
    // setFont alone affects only text entered later; this also restyles what the field already
    // shows.
    field.applyFontToAllText (font);
}

/** The frame's content: a plain label that holds the dialog's widgets. */
juce::Label* makeContent()
{
    return new juce::Label();
}
} // namespace

// Takes just the height from the label's own font, so the size that resized() sets is the size
// drawn, in the embedded typeface.
juce::Font MidiDialogLookAndFeel::getLabelFont (juce::Label& label)
{
    return getEmbeddedFont (label.getFont().getHeight());
}

// The lower row ends at a + 130, which is the height needed. A content of 200 has a = 20 and needs
// 150, so the rows sit at 70 and 120 unscaled.
MidiDialogRows MidiDialogRows::forContentHeight (int height)
{
    const auto a = juce::roundToInt (0.1 * height);
    const auto needed = a + 130;

    if (height >= needed)
        return { 50, a + 50, a + 100, 30, 40.0f };

    // A content of 100 has a = 10 and needs 140, so the scale is about 0.714: title 36, rows at 43
    // and 79, each 21 high, ending exactly at 100. A negative height counts as 0 and collapses
    // everything to 0.
    const auto scale = (double) juce::jmax (0, height) / (double) needed;
    const auto scaled = [scale] (int value) { return juce::roundToInt (scale * value); };
    return { scaled (50), scaled (a + 50), scaled (a + 100), scaled (30), (float) (40.0 * scale) };
}

//==============================================================================
juce::String ccAssignmentLine (PluginProcessor& processor, int parameterIndex)
{
    // Null for an index out of range, which gives an empty line.
    auto* parameter = processor.getParameters()[parameterIndex];

    if (parameter == nullptr)
        return {};

    const auto id = parameterIdAt (processor, parameterIndex);
    // A negative number means that no controller is assigned. A parameter "Gain" on controller 7
    // reads "Gain : CC = 7 : Enable = TRUE".
    const auto number = processor.getCCNumber (id);

    return parameter->getName (255) + " : CC = " + (number < 0 ? juce::String ("Not Assigned") : juce::String (number))
           + " : Enable = " + (processor.isCCEnabled (id) ? "TRUE" : "FALSE");
}

// Only appends: a caller that refreshes a folder has to empty it first. The index passed as the id
// leads from a line back to its parameter.
void updateCCAssignmentLines (PluginProcessor& processor, ListTreeViewItem& folder)
{
    for (int index = 0; index < processor.getParameters().size(); ++index)
        folder.addChild (ccAssignmentLine (processor, index), false, index, false, 0, juce::Justification::centredLeft);
}

DialogMidiParam* openMidiParamDialog (PluginProcessor& processor, const juce::String& parameterID, juce::Component* from)
{
    // Both checks, for the parameter and for an editor, come before the dialog is created, so none
    // is allocated without an editor to take it.
    if (processor.getValueTreeState().getParameter (parameterID) == nullptr)
        return nullptr;

    auto* editor = from != nullptr ? from->findParentComponentOfClass<PluginEditor>() : nullptr;

    if (editor == nullptr)
        editor = dynamic_cast<PluginEditor*> (processor.getActiveEditor());

    if (editor == nullptr)
        return nullptr;

    auto* dialog = new DialogMidiParam (processor, parameterID);
    editor->showDialog (dialog);
    return dialog;
}

//==============================================================================
bool DialogMidiParam::blinkPhase = false;

// The id is read through the argument p, not the member: parameterID is declared before processor
// and is therefore initialised while that reference is still unbound.
DialogMidiParam::DialogMidiParam (PluginProcessor& p, int parameterIndex, ListSideView* ownerList)
    : parameterID (parameterIdAt (p, parameterIndex)), processor (p), owner (ownerList)
{
    build();
}

// The owner keeps its default of null, which makes closeDialog skip the list refresh.
DialogMidiParam::DialogMidiParam (PluginProcessor& p, const juce::String& id) : parameterID (id), processor (p)
{
    build();
}

DialogMidiParam::~DialogMidiParam()
{
    // The timer callback writes to the number field, so it ends before the members are destroyed.
    stopTimer();
    nameLabel.setLookAndFeel (nullptr);

    for (auto* button : { &toggleButton, &invertedButton, &learnButton, &clearButton, &enableButton })
        button->removeListener (this);

    numberField.removeListener (this);
}

// Shared by both constructors, and needs parameterID and processor set. With an unknown id the
// parameter is null: the title then shows the id itself, and the control counts as continuous.
void DialogMidiParam::build()
{
    auto* parameter = processor.getValueTreeState().getParameter (parameterID);
    const auto isBoolean = parameter != nullptr && parameter->isBoolean();
    const auto number = processor.getCCNumber (parameterID);

    content = makeContent();
    // The callback captures this; the frame that holds it is a member of the same dialog.
    frame = std::make_unique<DialogComponent> (content, "Ok", juce::String(), 1, nullptr,
                                               [this] (void*, void*, int) { closeDialog(); });
    addAndMakeVisible (*frame);

    setUpTitle (nameLabel, parameter != nullptr ? parameter->getName (255) : parameterID, ownLookAndFeel);
    content->addAndMakeVisible (nameLabel);

    for (auto* button : { &toggleButton, &invertedButton, &learnButton, &clearButton, &enableButton })
    {
        button->addListener (this);
        content->addAndMakeVisible (*button);
    }

    for (auto* button : { &toggleButton, &invertedButton, &enableButton })
        setUpSwitch (*button);

    // Toggling suits a switch; inverting suits a continuous control.
    toggleButton.setEnabled (isBoolean);
    // Exactly one of the two is usable: "Toggle" for a boolean parameter, "Inverted" for any
    // other.
    invertedButton.setEnabled (! isBoolean);

    content->addAndMakeVisible (ccLabel);

    setUpField (numberField, backgroundColour, "no CC selected");
    // Digits only, so no minus sign can be typed: the -1 that removes an assignment comes from an
    // emptied field or from "Clear".
    numberField.setInputRestrictions (3, "0123456789");
    // Filled silently and before the listener is added, so that opening the dialog does not store
    // the number back.
    numberField.setText (number >= 0 ? juce::String (number) : juce::String(), juce::dontSendNotification);
    numberField.addListener (this);
    content->addAndMakeVisible (numberField);

    refreshToggles();
    // Runs for as long as the dialog is open, not just while learning; on an idle slot the
    // callback does nothing.
    startTimer (100);
}

// Reads the three flags back from the processor, so the buttons show what was stored rather than
// what was clicked. Silent, so that no listener takes the update for a new edit.
void DialogMidiParam::refreshToggles()
{
    toggleButton.setToggleState (processor.isCCToggle (parameterID), juce::dontSendNotification);
    invertedButton.setToggleState (processor.isCCInverse (parameterID), juce::dontSendNotification);
    enableButton.setToggleState (processor.isCCEnabled (parameterID), juce::dontSendNotification);
}

void DialogMidiParam::setFieldColour (juce::Colour colour)
{
    numberField.setColour (juce::TextEditor::backgroundColourId, colour);
    numberField.repaint();
}

void DialogMidiParam::resized()
{
    // The frame comes first: the sizes read below are those its content has in the new bounds.
    frame->setBounds (getLocalBounds());

    const auto w = content->getWidth();
    const auto rows = MidiDialogRows::forContentHeight (content->getHeight());
    // The left tenth holds "CC :", and the rest is split in halves above and quarters below. For a
    // width of 500, c = 50, d = 225 and e = 112: the upper row ends at 500, the lower at 498, as
    // integer division drops the remainder.
    const auto c = juce::roundToInt (0.1 * w);
    const auto d = (w - c) / 2;
    const auto e = (w - c) / 4;
    const auto h = rows.rowHeight;

    nameLabel.setFont (getEmbeddedFont (rows.titleFontHeight));
    nameLabel.setBounds (0, 0, w, rows.titleHeight);
    toggleButton.setBounds (c, rows.firstRowY, d, h);
    invertedButton.setBounds (c + d, rows.firstRowY, d, h);
    ccLabel.setBounds (0, rows.secondRowY, c, h);
    enableButton.setBounds (c, rows.secondRowY, e, h);
    clearButton.setBounds (c + e, rows.secondRowY, e, h);
    numberField.setBounds (c + 2 * e, rows.secondRowY, e, h);
    learnButton.setBounds (c + 3 * e, rows.secondRowY, e, h);
    fitFieldFont (numberField, h);
}

void DialogMidiParam::buttonClicked (juce::Button* button)
{
    if (button == &learnButton)
    {
        // The exchange writes the slot's actual value into this variable when it fails, so it has
        // to be a fresh local for each click.
        auto idle = -2;

        // Arms the slot only if it was idle, in one atomic step, so a number captured at the same
        // moment is not overwritten by -1.
        if (processor.midiLearnSlot.compare_exchange_strong (idle, -1))
            return;

        // Pressed again while waiting (or with a number not yet taken): learning stops
        // and a captured number is dropped.
        setFieldColour (juce::Colour (cancelledColour));
        // On an idle slot the timer leaves the field alone, so it keeps the cancelled colour until
        // learning starts again.
        processor.midiLearnSlot.exchange (-2);
    }
    else if (button == &toggleButton)
    {
        // The new value is the opposite of the processor's flag, not of the button's state; the
        // button follows in refreshToggles.
        processor.setCCToggle (parameterID, ! processor.isCCToggle (parameterID));
        refreshToggles();
    }
    else if (button == &invertedButton)
    {
        processor.setCCInverse (parameterID, ! processor.isCCInverse (parameterID));
        refreshToggles();
    }
    else if (button == &enableButton)
    {
        processor.setCCEnabled (parameterID, ! processor.isCCEnabled (parameterID));
        refreshToggles();
    }
    else if (button == &clearButton)
    {
        processor.setCCNumber (parameterID, -1);
        // Silent, because the removal is already stored; a notification would store it a second
        // time through textEditorTextChanged.
        numberField.setText ({}, juce::dontSendNotification);
    }
}

// Stores at each edit, without waiting for Return: typing 74 key by key assigns 7 first and then
// 74.
void DialogMidiParam::textEditorTextChanged (juce::TextEditor& editor)
{
    // An emptied field removes the assignment: it never stands for controller 0.
    const auto text = editor.getText().trim();
    processor.setCCNumber (parameterID, text.isEmpty() ? -1 : text.getIntValue());
}

void DialogMidiParam::timerCallback()
{
    const auto slot = processor.midiLearnSlot.load();

    if (slot >= 0)
    {
        // Taken only if still there: "Learn" may have cancelled it meanwhile.
        auto captured = slot;

        // On success the slot is idle again before the number is stored, so one capture is taken
        // once. On failure nothing is changed, and the next tick looks at the slot afresh.
        if (! processor.midiLearnSlot.compare_exchange_strong (captured, -2))
            return;

        processor.setCCNumber (parameterID, slot);
        // Silent, since the number was stored just above.
        numberField.setText (juce::String (slot), juce::dontSendNotification);
        refreshToggles();
        setFieldColour (backgroundColour);
    }
    else if (slot == -1)
    {
        // Each tick swaps the colour, so red and dark last 100 ms each and a full blink 200 ms.
        setFieldColour (blinkPhase ? backgroundColour : juce::Colour (learningColour));
        blinkPhase = ! blinkPhase;
    }
}

void DialogMidiParam::closeDialog()
{
    // A closed dialog stays with its manager until the next one replaces it: it must not
    // take a number that a later learn captures.
    stopTimer();
    // Drops a number that was captured but not yet taken as well as a pending wait.
    processor.midiLearnSlot.exchange (-2);
    setVisible (false);

    // Without an owner (opened from a control) or an open folder there are no lines to refresh.
    if (owner == nullptr || owner->currentFolder == nullptr)
        return;

    // Emptied first because updateCCAssignmentLines appends; otherwise each parameter would be
    // listed twice.
    owner->currentFolder->children.clear();
    updateCCAssignmentLines (processor, *owner->currentFolder);
    owner->list.deselectAllRows();
    owner->list.updateContent();
    owner->list.repaint();
}

//==============================================================================
DialogMidiProgramChange::DialogMidiProgramChange (PluginProcessor& p, int number, ListSideView* ownerList)
    : ManageDialogComponent (this), programNumber (number), processor (p), owner (ownerList)
{
    // The path is what the dialog edits and stores; the field shows only the preset name derived
    // from it.
    selectedPath = processor.getPCPresetPath (programNumber);

    content = makeContent();
    frame = std::make_unique<DialogComponent> (content, "Ok", juce::String(), 1, nullptr,
                                               [this] (void*, void*, int) { closeDialog(); });
    addAndMakeVisible (*frame);

    setUpTitle (titleLabel, "Program Change " + juce::String (programNumber), ownLookAndFeel);
    content->addAndMakeVisible (titleLabel);

    for (auto* button : { &selectButton, &clearButton, &enableButton })
    {
        button->addListener (this);
        content->addAndMakeVisible (*button);
    }

    setUpSwitch (enableButton);
    setUpField (nameField, backgroundColour, "no preset selected");
    // The name cannot be typed: a preset comes from the browser, so the field always matches
    // selectedPath.
    nameField.setReadOnly (true);
    nameField.setText (PresetCatalogue::presetNameFromPath (selectedPath), juce::dontSendNotification);
    content->addAndMakeVisible (nameField);

    refreshEnable();
}

DialogMidiProgramChange::~DialogMidiProgramChange()
{
    // The browser goes first: it may still use this dialog's look.
    if (dialog != nullptr)
        dialog->setLookAndFeel (nullptr);

    // Reset by hand because this pointer is inherited: it would otherwise outlive the dialog's own
    // members, which the browser's callback writes to.
    dialog.reset();
    titleLabel.setLookAndFeel (nullptr);

    for (auto* button : { &selectButton, &clearButton, &enableButton })
        button->removeListener (this);
}

void DialogMidiProgramChange::refreshEnable()
{
    // The entry is looked up by its number written as text. A program without an entry, or an
    // entry without the attribute, counts as enabled.
    const auto* entry = processor.getMidiPCXml()->getChildByAttribute ("number", juce::String (programNumber));
    const auto enabled = entry == nullptr || entry->getIntAttribute ("isEnable", 1) != 0;
    enableButton.setToggleState (enabled, juce::dontSendNotification);
}

void DialogMidiProgramChange::resized()
{
    frame->setBounds (getLocalBounds());

    const auto w = content->getWidth();
    const auto rows = MidiDialogRows::forContentHeight (content->getHeight());
    // Two equal columns; an odd width leaves one pixel free at the right.
    const auto b = w / 2;
    const auto h = rows.rowHeight;

    titleLabel.setFont (getEmbeddedFont (rows.titleFontHeight));
    titleLabel.setBounds (0, 0, w, rows.titleHeight);
    selectButton.setBounds (0, rows.firstRowY, b, h);
    nameField.setBounds (b, rows.firstRowY, b, h);
    enableButton.setBounds (0, rows.secondRowY, b, h);
    clearButton.setBounds (b, rows.secondRowY, b, h);
    fitFieldFont (nameField, h);

    // The browser covers the whole dialog, so it has to follow each new size.
    resizeDialog (getWidth(), getHeight());
}

// Passes on the look that the dialog now has, so that the browser shown over it changes with it.
void DialogMidiProgramChange::lookAndFeelChanged()
{
    setDialogLookAndFeel (&getLookAndFeel());
}

void DialogMidiProgramChange::buttonClicked (juce::Button* button)
{
    if (button == &selectButton)
    {
        showPresetBrowser();
    }
    else if (button == &clearButton)
    {
        processor.clearPCPreset (programNumber);
        selectedPath = {};
        nameField.setText ({}, juce::dontSendNotification);
    }
    else if (button == &enableButton)
    {
        // Negates the state on show, which refreshEnable derived: for a program without an entry
        // that is "enabled", so the first click asks for disabled.
        processor.setPCEnabled (programNumber, ! enableButton.getToggleState());
        refreshEnable();
    }
}

// Expects selectedPath to hold the new choice already; the browser's callback sets it just before
// the call.
void DialogMidiProgramChange::presetChosen()
{
    processor.setPCPresetPath (programNumber, selectedPath);
    nameField.setText (PresetCatalogue::presetNameFromPath (selectedPath), juce::dontSendNotification);
}

ListMIDIPresetsView* DialogMidiProgramChange::showPresetBrowser()
{
    auto* editor = findParentComponentOfClass<PluginEditor>();

    if (editor == nullptr)
        editor = dynamic_cast<PluginEditor*> (processor.getActiveEditor());

    // An editor may supply another kind of component as its tool bar; without a ToolBar there is
    // no catalogue, and nothing is shown.
    auto* toolBar = editor != nullptr ? dynamic_cast<ToolBar*> (editor->getToolBar()) : nullptr;

    if (toolBar == nullptr)
        return nullptr;

    // The browser belongs to this dialog and dies with it, and so does its callback; the
    // tool bar lives as long as the editor that holds them both.
    auto& catalogue = toolBar->getCatalogue();
    auto* browser = new ListMIDIPresetsView (
        [this, &catalogue] (ListTreeView* view, void*)
        {
            // A callback without a clicked item yields an empty path, which is passed on like any
            // other.
            selectedPath = view->clickedItem != nullptr ? catalogue.getPresetPath (view->clickedItem->itemId) : juce::String();
            presetChosen();
        },
        toolBar);

    // A program without a preset opens the browser at the tool bar's current preset instead.
    const auto current = selectedPath.isNotEmpty() ? selectedPath : catalogue.getSelectedPath();
    auto* folder = catalogue.buildPresetTree (current, &browser->root);
    browser->presetsFolder = catalogue.getUserPresetsFolder();
    // When the tree build returns no folder for the path, the browser starts at the root. The
    // folder is set before refresh() so that the list is filled from it.
    browser->currentFolder = folder != nullptr ? folder : &browser->root;
    browser->refresh();
    browser->list.updateContent();
    showDialog (browser);
    return browser;
}

void DialogMidiProgramChange::closeDialog()
{
    setVisible (false);

    if (owner == nullptr || owner->currentFolder == nullptr)
        return;

    // The lines are renamed in place, not rebuilt as in the controller dialog: each keeps its id,
    // from which its new text is made.
    for (auto* line : owner->currentFolder->children)
        line->name = owner->programChangeLine (line->itemId);

    owner->list.deselectAllRows();
    owner->list.updateContent();
    owner->list.repaint();
}
} // namespace BA
