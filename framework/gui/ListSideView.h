#pragma once

#include "Dialogs.h"
#include "ListTreeView.h"

namespace BA
{
class PluginEditor;
class PluginProcessor;

/** The side menu of a plug-in editor: the manual, editor sizes, the About box and, when
    the product runs standalone, the audio settings. Created each time it opens and shown
    by the editor's dialog manager; it is a dialog manager itself for the dialogs its items
    open.

    Products of the newer MIDI-learn revision get a "MIDI Assign" folder as well: MIDI
    learn on or off, the channel obeyed, "Clear All", the controller assignment of every
    parameter and, where the editor has presets, the preset of every program change; a
    line opens its dialog. Their header has "< Back" to leave a folder. */
class ListSideView : public ListTreeView,
                     public ManageDialogComponent
{
public:
    /** labelColour is the About box's version colour as ARGB (-1: opaque white); the
        label bounds are in the About picture's design coordinates. */
    ListSideView (PluginProcessor& processor, const juce::Image& aboutPicture, int labelColour,
                  const juce::URL& productPage, juce::Rectangle<int> aboutLabelBounds);
    ~ListSideView() override;

    /** The header of the older revision's menu: "Close" only. */
    class HeaderSide : public Header
    {
    public:
        explicit HeaderSide (ListTreeView& owner);
    };

    /** The header of the newer revision's menu: "Close" and "< Back". */
    class HeaderWithBack : public Header
    {
    public:
        explicit HeaderWithBack (ListTreeView& owner);
    };

    enum ItemIds
    {
        manualItem = 1,
        aboutItem = 2,
        audioSettingsItem = 4,
        pluginSizeFolder = 10,
        midiAssignFolder = -1, // the root's id: its "Clear All" goes to the root's rule
        midiEnableFolder = 50,
        clearAllMidiItem = 60,
        midiChannelFolder = 100,
        parametersFolder = 200,
        programChangeFolder = 300
    };

    void lookAndFeelChanged() override;
    void resized() override;

    /** A click on a leaf of the shown list; subclasses add their own items. */
    virtual void itemClicked (ListTreeViewItem* shownList, ListTreeViewItem* item);
    /** "Audio / MIDI Settings" of the standalone build. */
    virtual void audioSettingsClicked() {}

    /** The text of a program-change assignment line: "Program Change <n> : Enable = TRUE
        : Preset name = <file name without folder and extension>" ("Not Selected" without
        a preset). */
    virtual juce::String programChangeLine (int programNumber);

    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    /** The sizes of "Plugin Size": 0 minimum, 1..3 plus 25/50/75 % of the way to the
        maximum, 4 maximum. */
    static juce::Rectangle<int> sizePreset (const juce::ComponentBoundsConstrainer& limits, int preset);

    /** Where the product's manual is looked for. */
    juce::File findManual() const;

    /** The folder of a list by id, below the root (null when the menu has none). */
    ListTreeViewItem* findFolder (int folderId) const;

    /** Refills the assignment lists from the maps and redraws the shown list. */
    void refreshAssignmentLines();

protected:
    PluginEditor* findEditor() const;

    void buildMidiAssignFolder();
    void markCurrent (ListTreeViewItem& list, ListTreeViewItem& item);

    PluginProcessor& processor;
    juce::Image aboutPicture;
    juce::URL productPage;
    juce::Rectangle<int> aboutLabelBounds;
    int labelColour;
    Header* header = nullptr;
};
} // namespace BA
