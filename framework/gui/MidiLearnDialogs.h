#pragma once

#include "Dialogs.h"
#include "ListPresetsView.h"
#include "PluginLookAndFeel.h"

namespace BA
{
class ListSideView;
class PluginProcessor;

/** The look of the dialogs' title lines: the framework's look with the label's own font
    height (the bar look caps label text at 16 pixels). */
class MidiDialogLookAndFeel : public PluginBarLookAndFeel
{
public:
    juce::Font getLabelFont (juce::Label& label) override;
};

/** The vertical layout both dialogs share on their frame's content: a 50-pixel title, a
    row of 30-pixel controls at a + 50 and another at a + 100 (a = 0.1 of the content's
    height). A content too short for that (a small editor's dialog box) gets the same
    layout scaled to fit, so that the lower row is never cut off. */
struct MidiDialogRows
{
    int titleHeight, firstRowY, secondRowY, rowHeight;
    float titleFontHeight;

    static MidiDialogRows forContentHeight (int height);
};

/** Edits the controller assignment of one host parameter: its controller number, typed
    or learned from the next control change that arrives, and its toggle, inverted and
    enable flags. Every change is stored at once. While learning, the number field blinks
    red; the 100 ms timer takes the learned number. */
class DialogMidiParam : public juce::Component,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::Timer
{
public:
    /** Opened from a line of the side menu's "Parameters" list, which "Ok" refreshes. */
    DialogMidiParam (PluginProcessor& processor, int parameterIndex, ListSideView* owner);
    /** Opened from a control (right-click): no list to refresh. */
    DialogMidiParam (PluginProcessor& processor, const juce::String& parameterID);
    ~DialogMidiParam() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void timerCallback() override;

    /** What "Ok" does: ends any learning, hides the dialog and refreshes the owner's lines. */
    void closeDialog();

    const juce::Colour backgroundColour { 0xff1a1a1a };
    const juce::String parameterID;
    PluginProcessor& processor;
    MidiDialogLookAndFeel ownLookAndFeel;

    juce::TextEditor numberField;
    juce::Label ccLabel { {}, "CC :" };
    juce::Label nameLabel;
    juce::TextButton toggleButton { "Toggle" };
    juce::TextButton invertedButton { "Inverted" };
    juce::TextButton learnButton { "Learn" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton enableButton { "Enable" };

    /** The frame, filling the dialog; its content (a plain label) holds the widgets. */
    std::unique_ptr<DialogComponent> frame;
    juce::Label* content = nullptr;
    ListSideView* owner = nullptr;

    /** The learning field's blink phase, one for every dialog of the process. */
    static bool blinkPhase;

    static constexpr juce::uint32 learningColour = 0xffff0000;
    static constexpr juce::uint32 cancelledColour = 0xff000000;

private:
    void build();
    void refreshToggles();
    void setFieldColour (juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogMidiParam)
};

/** The preset browser of the program-change dialog: the tool bar's browser, whose clicks
    always act on the row they land on, a filter result included (the base list view
    would resolve a click on a filtered row against the current folder's children and
    pick another preset). */
class ListMIDIPresetsView : public ListPresetsView
{
public:
    using ListPresetsView::ListPresetsView;
};

/** Edits the assignment of one MIDI program number: the preset a program change of that
    number loads, chosen in the preset browser shown over the dialog, and its enable flag. */
class DialogMidiProgramChange : public juce::Component,
                                public juce::Button::Listener,
                                public ManageDialogComponent
{
public:
    DialogMidiProgramChange (PluginProcessor& processor, int programNumber, ListSideView* owner);
    ~DialogMidiProgramChange() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void lookAndFeelChanged() override;

    /** A preset was chosen in the browser: it becomes the program's preset. */
    virtual void presetChosen();

    /** Shows the preset catalogue's browser over the dialog, opened at the program's
        preset (or at the tool bar's); null when the editor has no tool bar to give it. */
    ListMIDIPresetsView* showPresetBrowser();

    /** What "Ok" does: hides the dialog and refreshes the owner's lines. */
    void closeDialog();

    const int programNumber;
    juce::String selectedPath;
    PluginProcessor& processor;
    MidiDialogLookAndFeel ownLookAndFeel;
    const juce::Colour backgroundColour { 0xff1a1a1a };

    juce::TextEditor nameField;
    juce::Label titleLabel;
    juce::TextButton selectButton { "Select preset" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton enableButton { "Enable" };

    std::unique_ptr<DialogComponent> frame;
    juce::Label* content = nullptr;
    ListSideView* owner = nullptr;

private:
    void refreshEnable();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogMidiProgramChange)
};

/** The text of a parameter's controller line: "<name> : CC = <number or Not Assigned>
    : Enable = <TRUE or FALSE>". */
juce::String ccAssignmentLine (PluginProcessor& processor, int parameterIndex);

/** Appends one controller line per parameter of the processor, in its parameter order,
    to a folder (each with the parameter's index as its id). */
void updateCCAssignmentLines (PluginProcessor& processor, ListTreeViewItem& folder);

/** Opens the controller dialog of a parameter over the editor (the one the component is
    in, else the processor's active editor), replacing any dialog shown there. Nothing when
    the processor has no parameter of that id or there is no editor. */
DialogMidiParam* openMidiParamDialog (PluginProcessor& processor, const juce::String& parameterID,
                                      juce::Component* from = nullptr);
} // namespace BA
