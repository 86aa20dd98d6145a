#include "ListSideView.h"

#include "AboutBox.h"
#include "AlertIcons.h"
#include "PluginEditor.h"

#include <framework/Platform.h>
#include <framework/PluginProcessor.h>

namespace BA
{
ListSideView::HeaderSide::HeaderSide (ListTreeView& view) : Header (view)
{
    backButton.setVisible (false);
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
    header = new HeaderSide (*this);
    setHeader (header);

    root.addChild ("Manual", false, manualItem);

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        auto* sizes = root.addChild ("Plugin Size", true, pluginSizeFolder);
        int id = 0;

        for (const auto* name : { "Min", "25%", "50%", "75%", "Max" })
            sizes->addChild (name, false, id++);
    }

    root.addChild ("About", false, aboutItem);

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        root.addChild ("Audio / MIDI Settings", false, audioSettingsItem);

    showFolder (&root);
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
    itemClicked (currentFolder, item);
}

PluginEditor* ListSideView::findEditor() const
{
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
    const auto* entry = processor.getMidiPCXml()->getChildByAttribute ("number", juce::String (programNumber));
    const auto enabled = entry == nullptr || entry->getIntAttribute ("isEnable", 1) != 0;
    const auto path = processor.getPCPresetPath (programNumber);

    // The name between the last separator and the last dot; paths may come from Windows.
    auto name = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    name = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;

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

    const auto share = 0.25 * preset;
    return { minW + juce::roundToInt (share * (maxW - minW)), minH + juce::roundToInt (share * (maxH - minH)) };
}

void ListSideView::itemClicked (ListTreeViewItem* shownList, ListTreeViewItem* item)
{
    if (shownList == nullptr || item == nullptr)
        return;

    const auto listId = shownList->itemId;
    const auto id = item->itemId;

    if (listId == pluginSizeFolder)
    {
        if (auto* editor = findEditor())
            if (auto* limits = editor->getConstrainer())
                editor->setBoundsConstrained (sizePreset (*limits, id).withPosition (editor->getPosition()));

        return;
    }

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
        auto& target = processor;
        showMessageDialog (questionAlertIcon, "Clear All MIDI Settings?", "Ok", "Cancel",
                           [&target] (void*, void*, int result)
                           {
                               if (result != 1)
                                   return;

                               for (auto* parameter : target.getParameters())
                                   if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                                       target.setCCNumber (ranged->paramID, -1);

                               for (int program = 0; program < 128; ++program)
                               {
                                   target.setPCEnabled (program, true);
                                   target.setPCPresetPath (program, {});
                               }
                           },
                           nullptr);
    }
}
} // namespace BA
