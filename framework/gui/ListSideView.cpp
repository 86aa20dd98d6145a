/*
 * Builds the side menu's tree when the menu is constructed and turns clicks on its leaves into
 * actions on the editor, the processor or a dialog. A click runs from listBoxItemClicked, which
 * enters folders itself, to itemClicked, which decides by the id of the shown folder first and by
 * the leaf's own id afterwards. Leaf ids therefore need to differ only within their folder, or
 * among the folders that share the id -1. The assignment lines are text made from the processor's
 * state, so refreshAssignmentLines has to run after that state changes.
 */
#include "ListSideView.h"

#include "AboutBox.h"
#include "AlertIcons.h"
#include "MidiLearnDialogs.h"
#include "PluginEditor.h"
#include "PresetCatalogue.h"

#include <framework/Platform.h>
#include <framework/PluginProcessor.h>

#include <functional>

namespace BA
{
ListSideView::HeaderSide::HeaderSide (ListTreeView& view) : Header (view)
{
    // The base constructor has already added and shown both buttons; this one is merely hidden,
    // and Header::resized still places it.
    backButton.setVisible (false);
}

ListSideView::HeaderWithBack::HeaderWithBack (ListTreeView& view) : Header (view)
{
    closeButton.setButtonText ("Close");
    backButton.setButtonText ("< Back");
}

ListSideView::ListSideView (PluginProcessor& p, const juce::Image& picture, int colour, const juce::URL& page,
                            juce::Rectangle<int> labelBounds)
    : ListTreeView ([this] (ListTreeView*, void*) { itemClicked (currentFolder, clickedItem); }, nullptr),
      ManageDialogComponent (this),
      processor (p),
      aboutPicture (picture),
      productPage (page),
      aboutLabelBounds (labelBounds),
      labelColour (colour)
{
    const auto newer = processor.getProductIdentity().midiRevision == MidiRevision::newer;
    const auto standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    if (newer)
        header = new HeaderWithBack (*this);
    else
        header = new HeaderSide (*this);

    // The list takes ownership of the header here; the member stays a plain pointer that this
    // class must not delete.
    setHeader (header);

    // The newer revision's menu is centred throughout.
    const auto justification = newer ? juce::Justification::centred : juce::Justification::centredLeft;

    root.addChild ("Manual", false, manualItem, false, 0, justification);

    if (! standalone)
    {
        auto* sizes = root.addChild ("Plugin Size", true, pluginSizeFolder, false, 0, justification);
        // The ids run from 0 for "Min" to 4 for "Max" and are the preset numbers sizePreset
        // expects, so the order of the names matters.
        int id = 0;

        for (const auto* name : { "Min", "25%", "50%", "75%", "Max" })
            sizes->addChild (name, false, id++, false, 0, justification);
    }

    if (newer)
        buildMidiAssignFolder();

    root.addChild ("About", false, aboutItem, false, 0, justification);

    if (standalone)
        root.addChild ("Audio / MIDI Settings", false, audioSettingsItem, false, 0, justification);

    showFolder (&root);
}

void ListSideView::buildMidiAssignFolder()
{
    constexpr auto centred = juce::Justification::centred;
    auto* midi = root.addChild ("MIDI Assign", true, midiAssignFolder, false, 0, centred);

    const auto enabled = processor.isMidiLearnEnabled();
    auto* enable = midi->addChild ("Enable", true, midiEnableFolder, false, 0, centred);
    enable->addChild ("Off", false, 0, false, 0, centred, ! enabled);
    enable->addChild ("On", false, 1, false, 0, centred, enabled);

    midi->addChild ("Clear All", false, clearAllMidiItem, false, 0, centred);

    const auto channel = processor.getMidiLearnChannel();
    auto* channels = midi->addChild ("Channel", true, midiChannelFolder, false, 0, centred);
    // A channel's id is the very value given to setMidiLearnChannel, with -1 for all channels, so
    // a click needs no translation.
    channels->addChild ("Channel All", false, -1, false, 0, centred, channel == -1);

    for (int n = 1; n <= 16; ++n)
        channels->addChild ("Channel " + juce::String (n), false, n, false, 0, centred, channel == n);

    midi->addChild ("Parameters", true, parametersFolder, false, 0, centred);

    // Choosing a program's preset needs the editor's presets: an editor without a tool
    // bar has none to offer.
    const auto* editor = dynamic_cast<PluginEditor*> (processor.getActiveEditor());

    if (editor == nullptr || editor->getToolBar() != nullptr)
        midi->addChild ("Program Change", true, programChangeFolder, false, 0, centred);

    // Runs after the folders exist, because it looks them up by id and skips a list it cannot
    // find. During construction programChangeLine resolves to this class's version, even for a
    // subclass that overrides it.
    refreshAssignmentLines();
}

ListTreeViewItem* ListSideView::findFolder (int folderId) const
{
    // Depth first; the root's own id is shared by "MIDI Assign", which is found first.
    std::function<ListTreeViewItem* (const ListTreeViewItem&)> search = [&] (const ListTreeViewItem& folder) -> ListTreeViewItem*
    {
        for (auto* child : folder.children)
        {
            // Leaves are skipped because their ids may equal a folder's: the line of program 50
            // has the id of midiEnableFolder.
            if (! child->isFolder)
                continue;

            if (child->itemId == folderId)
                return child;

            if (auto* found = search (*child))
                return found;
        }

        return nullptr;
    };

    return search (root);
}

void ListSideView::refreshAssignmentLines()
{
    if (auto* parametersList = findFolder (parametersFolder))
    {
        // Clearing the array deletes the old lines, so a pointer to one must not be used after
        // this. The folder itself survives, so currentFolder stays valid while the menu shows it.
        parametersList->children.clear();
        updateCCAssignmentLines (processor, *parametersList);
    }

    if (auto* programs = findFolder (programChangeFolder))
    {
        programs->children.clear();

        for (int program = 0; program < 128; ++program)
            programs->addChild (programChangeLine (program), false, program, false, 0, juce::Justification::centredLeft);
    }

    list.deselectAllRows();
    list.updateContent();
    list.repaint();
}

// Moves the tick to one item, taking it from the other children of the same list.
void ListSideView::markCurrent (ListTreeViewItem& shownList, ListTreeViewItem& item)
{
    for (auto* child : shownList.children)
        child->isCurrent = child == &item;
}

ListSideView::~ListSideView()
{
    aboutPicture = {};
}

void ListSideView::lookAndFeelChanged()
{
    if (header != nullptr)
        header->setLookAndFeel (&getLookAndFeel());
}

void ListSideView::resized()
{
    resizeDialog (getWidth(), getHeight());
    list.setBounds (getLocalBounds());
}

// Replaces the base's click handling, which would hide the view: this menu stays visible, so the
// dialogs it opens on itself can be seen.
void ListSideView::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    auto* item = getItemForRow (row);

    if (item == nullptr)
        return;

    if (item->isFolder)
    {
        showFolder (item);
        return;
    }

    clickedItem = item;
    // Must stay the last statement, since "About" can delete the menu during the call.
    itemClicked (currentFolder, item);
}

PluginEditor* ListSideView::findEditor() const
{
    // A menu that is not inside an editor, as during its construction, falls back on the
    // processor's active editor. The result can be null, and callers test for it.
    if (auto* editor = findParentComponentOfClass<PluginEditor>())
        return editor;

    return dynamic_cast<PluginEditor*> (processor.getActiveEditor());
}

juce::File ListSideView::findManual() const
{
    return Platform::findProgramDataFile ("Manuals/" + juce::String (processor.getProductIdentity().displayName) + ".pdf");
}

juce::String ListSideView::programChangeLine (int programNumber)
{
    // A program without an entry, or an entry without isEnable, counts as enabled. With no entry
    // for program 5 the line reads "Program Change 5 : Enable = TRUE : Preset name = Not
    // Selected".
    const auto* entry = processor.getMidiPCXml()->getChildByAttribute ("number", juce::String (programNumber));
    const auto enabled = entry == nullptr || entry->getIntAttribute ("isEnable", 1) != 0;
    const auto name = PresetCatalogue::presetNameFromPath (entry != nullptr ? entry->getStringAttribute ("path") : juce::String());

    return "Program Change " + juce::String (programNumber) + " : Enable = " + (enabled ? "TRUE" : "FALSE")
           + " : Preset name = " + (name.isEmpty() ? juce::String ("Not Selected") : name);
}

juce::Rectangle<int> ListSideView::sizePreset (const juce::ComponentBoundsConstrainer& limits, int preset)
{
    const auto minW = limits.getMinimumWidth(), minH = limits.getMinimumHeight();
    const auto maxW = limits.getMaximumWidth(), maxH = limits.getMaximumHeight();

    if (preset <= 0)
        return { minW, minH };

    if (preset >= 4)
        return { maxW, maxH };

    // With limits of 400 x 200 and 800 x 500, preset 1 gives 400 + 100 = 500 by 200 + 75 = 275.
    // The rectangle sits at 0, 0, so the caller has to set the position.
    const auto share = 0.25 * preset;
    return { minW + juce::roundToInt (share * (maxW - minW)), minH + juce::roundToInt (share * (maxH - minH)) };
}

void ListSideView::itemClicked (ListTreeViewItem* shownList, ListTreeViewItem* item)
{
    if (shownList == nullptr || item == nullptr)
        return;

    // The folder must be tested before the leaf: id 1 is "25%" under "Plugin Size", "On" under
    // "Enable", channel 1 under "Channel" and the manual at the root.
    const auto listId = shownList->itemId;
    const auto id = item->itemId;

    if (listId == pluginSizeFolder)
    {
        if (auto* editor = findEditor())
            if (auto* limits = editor->getConstrainer())
                editor->setBoundsConstrained (sizePreset (*limits, id).withPosition (editor->getPosition()));

        return;
    }

    if (listId == midiEnableFolder)
    {
        markCurrent (*shownList, *item);
        processor.setMidiLearnEnabled (id == 1);
        list.updateContent();
        list.repaint();
        return;
    }

    if (listId == midiChannelFolder)
    {
        markCurrent (*shownList, *item);
        processor.setMidiLearnChannel (id);
        list.updateContent();
        list.repaint();
        return;
    }

    if (listId == parametersFolder)
    {
        showDialog (new DialogMidiParam (processor, id, this));
        return;
    }

    if (listId == programChangeFolder)
    {
        showDialog (new DialogMidiProgramChange (processor, id, this));
        return;
    }

    // Leaves of the root and of "MIDI Assign" pass, as both folders have the id -1; their ids must
    // not clash with each other.
    if (listId != -1)
        return;

    if (id == manualItem)
    {
        const auto manual = findManual();

        if (manual.existsAsFile())
            Platform::openWithDefaultApplication (manual);
    }
    else if (id == aboutItem)
    {
        // Shown by the editor's manager, which deletes this menu: the last thing done here.
        if (auto* editor = findEditor())
            editor->showDialog (new AboutBox (&processor, aboutPicture, aboutLabelBounds.getX(), aboutLabelBounds.getY(),
                                              aboutLabelBounds.getWidth(), aboutLabelBounds.getHeight(),
                                              juce::Colour ((juce::uint32) labelColour)));
    }
    else if (id == audioSettingsItem)
    {
        audioSettingsClicked();
    }
    else if (id == clearAllMidiItem)
    {
        // The box belongs to this menu and dies with it, and so does its callback.
        showMessageDialog (questionAlertIcon, "Clear All MIDI Settings?", "Ok", "Cancel",
                           [this] (void*, void*, int result)
                           {
                               if (result != 1)
                                   return;

                               // The processor is cleared first, because the refresh builds the
                               // new lines from it.
                               processor.clearAllMidiAssignments();
                               refreshAssignmentLines();
                           },
                           nullptr);
    }
}
} // namespace BA
