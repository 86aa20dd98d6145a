/*
 * Lets the user walk a preset tree folder by folder or search all of it by name. The list shows
 * filterResults when that array has entries and otherwise the rows of the current folder; drawing
 * and clicking both go through getDisplayedItem, so they agree on what a row is. Entering a folder
 * clears the search and updates the path label, while typing rebuilds the results. After a change
 * of either source the list must be told through updateContent, since its row count may differ.
 */
#include "ListPresetsView.h"

#include <framework/Platform.h>

namespace BA
{
ListPresetsView::HeaderPresets::HeaderPresets (ListPresetsView& view) : Header (view), browser (view)
{
    setSize (100, height);

    filterField.setJustification (juce::Justification::centred);
    filterField.setPopupMenuEnabled (false);
    // The browser itself listens to the filter and the three buttons below, because they act on
    // its tree and list; close and back are handled in the header's own buttonClicked.
    filterField.addListener (&browser);
    addAndMakeVisible (filterField);

    pathLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (pathLabel);

    for (auto* button : { &homeButton, &openFolderButton, &clearButton })
    {
        button->addListener (&browser);
        addAndMakeVisible (button);
    }

    // Sets the hint text for the first time, as no look-and-feel change need follow construction.
    lookAndFeelChanged();
}

ListPresetsView::HeaderPresets::~HeaderPresets()
{
    filterField.removeListener (&browser);

    for (auto* button : { &homeButton, &openFolderButton, &clearButton })
        button->removeListener (&browser);
}

void ListPresetsView::HeaderPresets::lookAndFeelChanged()
{
    // The hint stores a fixed colour, so it has to be set again when the look-and-feel changes.
    filterField.setTextToShowWhenEmpty (filterHint, findColour (juce::TextEditor::textColourId).withAlpha (0.4f));
}

void ListPresetsView::HeaderPresets::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t = h / 2;
    const auto b = buttonWidth;

    // Each row gives up three button widths, the lower one two of them to openFolderButton, so the
    // path label and the filter field are equally wide: w - 3b. In a narrower header the pieces
    // taken later shrink first, down to zero.
    auto top = juce::Rectangle<int> (0, 0, w, t);
    closeButton.setBounds (top.removeFromRight (juce::jmin (top.getWidth(), b)));
    homeButton.setBounds (top.removeFromRight (juce::jmin (top.getWidth(), b)));
    backButton.setBounds (top.removeFromLeft (juce::jmin (top.getWidth(), b)));
    pathLabel.setBounds (top);

    auto bottom = juce::Rectangle<int> (0, t, w, h - t);
    openFolderButton.setBounds (bottom.removeFromRight (juce::jmin (bottom.getWidth(), 2 * b)));
    clearButton.setBounds (bottom.removeFromRight (juce::jmin (bottom.getWidth(), b)));
    filterField.setBounds (bottom);
}

void ListPresetsView::HeaderPresets::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        browser.setVisible (false);
    }
    else if (button == &backButton)
    {
        browser.goBack();
        // Clears the filter and rewrites the path label for the folder that is now current.
        browser.refresh();
    }
}

//==============================================================================
ListPresetsView::ListPresetsView (Callback onClick, void* opener) : ListTreeView (std::move (onClick), opener)
{
    header = new HeaderPresets (*this);
    setHeader (header);
}

ListPresetsView::~ListPresetsView() = default;

ListTreeViewItem* ListPresetsView::getDisplayedItem (int row) const
{
    // An empty array stands for no filter, here and in getNumRows; the two must use the same test
    // or rows and count would disagree.
    if (! filterResults.isEmpty())
        return juce::isPositiveAndBelow (row, filterResults.size()) ? filterResults.getUnchecked (row) : nullptr;

    return getItemForRow (row);
}

int ListPresetsView::getNumRows()
{
    return filterResults.isEmpty() ? ListTreeView::getNumRows() : filterResults.size();
}

void ListPresetsView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Matches can come from different folders, so a filtered row shows its path below the root
    // instead of the bare name.
    if (const auto* item = getDisplayedItem (row))
        paintItemRow (g, *item, filterResults.isEmpty() ? item->name : getRelativePath (*item), width, height, selected);
}

void ListPresetsView::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    auto* item = getDisplayedItem (row);

    if (item == nullptr)
        return;

    if (item->isFolder)
    {
        enterFolder (item);
        return;
    }

    // Hides the browser and calls the opener, which may delete it: the last thing done here.
    itemRowClicked (*item);
}

void ListPresetsView::enterFolder (ListTreeViewItem* folder)
{
    // Set before refresh, which takes the path label from it. refresh also empties the filter;
    // otherwise the list would go on showing the matches instead of the folder.
    currentFolder = folder;
    refresh();
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
}

void ListPresetsView::textEditorTextChanged (juce::TextEditor& editor)
{
    filterItems (editor.getText());
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
}

void ListPresetsView::buttonClicked (juce::Button* button)
{
    if (header == nullptr)
        return;

    if (button == &header->homeButton)
    {
        currentFolder = &root;
        clearFilter();
        // clearFilter leaves the path label alone, so it is written here.
        header->pathLabel.setText (root.name, juce::dontSendNotification);
        list.deselectAllRows();
        list.updateContent();
        list.repaint();
    }
    else if (button == &header->openFolderButton)
    {
        // Only ever a folder, and only through xdg-open with the path as its argument.
        if (presetsFolder.isDirectory())
            Platform::openWithDefaultApplication (presetsFolder);
    }
    else if (button == &header->clearButton)
    {
        // The current folder is kept, so the list returns to where the search began.
        clearFilter();
        list.updateContent();
        list.repaint();
    }
}

void ListPresetsView::filterItems (const juce::String& text)
{
    filterResults.clearQuick();

    if (text.isEmpty())
        return;

    // Depth first without recursion: a deep tree cannot exhaust the stack.
    juce::Array<ListTreeViewItem*> pending;

    // Children are pushed last to first and taken from the end, so results come in tree order.
    // With A (holding A1) and B under the root, pending is B, A; A is taken, A1 is pushed, and the
    // visits run A, A1, B. The root itself isn't tested, but matching folders are results too.
    for (int i = root.children.size(); --i >= 0;)
        pending.add (root.children.getUnchecked (i));

    while (! pending.isEmpty())
    {
        auto* item = pending.removeAndReturn (pending.size() - 1);

        if (item->name.containsIgnoreCase (text))
            filterResults.add (item);

        // Runs whether or not the item matched, so a preset is found inside a folder whose name
        // doesn't match.
        for (int i = item->children.size(); --i >= 0;)
            pending.add (item->children.getUnchecked (i));
    }
}

void ListPresetsView::clearFilter()
{
    // Emptied at once, because the text field only posts its change message. When that arrives,
    // textEditorTextChanged filters with the empty text and finds nothing left to clear.
    filterResults.clearQuick();

    if (header != nullptr)
        header->filterField.setText ({}, true);
}

void ListPresetsView::refresh()
{
    clearFilter();

    // substring (1) drops the leading slash: "/Factory/Bass" is shown as "Factory/Bass".
    if (header != nullptr)
        header->pathLabel.setText (currentFolder != nullptr ? getFolderPath (*currentFolder).substring (1) : juce::String(),
                                   juce::dontSendNotification);
}

juce::String ListPresetsView::getFolderPath (const ListTreeViewItem& item)
{
    juce::String path;

    // Walks up to the item without a parent and puts each name in front, so the topmost name comes
    // first.
    for (const auto* i = &item; i != nullptr; i = i->parent)
        path = "/" + i->name + path;

    return path;
}

juce::String ListPresetsView::getRelativePath (const ListTreeViewItem& item)
{
    const auto path = getFolderPath (item);
    // The search starts past the leading slash and so finds the end of the root's name:
    // "/Factory/Bass/Deep" has it at 8, which leaves "Bass/Deep". The root's own path has no
    // second slash and gives an empty string.
    const auto second = path.indexOfChar (1, '/');
    return second < 0 ? juce::String() : path.substring (second + 1);
}
} // namespace BA
