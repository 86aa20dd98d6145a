/*
 * Shows a tree of items through a flat list box by mapping row numbers to the children of
 * currentFolder. A new view has no current folder and so no rows until showFolder is called, once
 * the tree is filled. Row lookups go through getItemForRow, which turns a stale row number into
 * null, and a click then reaches itemRowClicked, the hook for subclasses. The items are owned by
 * their parents, while currentFolder and clickedItem merely point into the tree.
 */
#include "ListTreeView.h"

namespace BA
{
// Records the parent but does not join its children; addChild does both, which keeps the links in
// the two directions in step.
ListTreeViewItem::ListTreeViewItem (const juce::String& itemName, bool folder, int id, ListTreeViewItem* parentItem,
                                    bool withColour, juce::uint32 rowColour, int justificationFlags, bool current)
    : name (itemName),
      isFolder (folder),
      hasColour (withColour),
      itemId (id),
      parent (parentItem),
      colour (rowColour),
      justification (justificationFlags),
      isCurrent (current)
{
}

ListTreeViewItem::~ListTreeViewItem() = default;

ListTreeViewItem* ListTreeViewItem::addChild (const juce::String& childName, bool folder, int id, bool withColour,
                                              juce::uint32 rowColour, int justificationFlags, bool current)
{
    return children.add (new ListTreeViewItem (childName, folder, id, this, withColour, rowColour, justificationFlags, current));
}

//==============================================================================
ListTreeView::ListTreeView (Callback onClick, void* data)
    : userData (data),
      list ({}, nullptr),
      root ("Home", true, -1, nullptr, false, 0xff000000, juce::Justification::centredLeft),
      callback (std::move (onClick))
{
    // The list is built without a model and gets it here, when root and currentFolder are
    // initialised, because it may ask for the row count at once.
    list.setModel (this);
    list.setRowHeight (25);
    // The vertical step equals the row height of 25, so one scroll step moves by one row; change
    // the two together.
    list.getViewport()->setSingleStepSizes (20, 25);
    list.setMouseMoveSelectsRows (true);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);
}

ListTreeView::~ListTreeView()
{
    callback = nullptr;
    // Members are destroyed in reverse order, root before list, so the list is detached from the
    // model while the items still exist.
    list.setModel (nullptr);
}

void ListTreeView::setHeader (Header* header)
{
    list.setHeaderComponent (std::unique_ptr<juce::Component> (header));
}

void ListTreeView::resized()
{
    list.setBounds (getLocalBounds());
}

int ListTreeView::getNumRows()
{
    return currentFolder != nullptr ? currentFolder->children.size() : 0;
}

ListTreeViewItem* ListTreeView::getItemForRow (int row) const
{
    if (currentFolder == nullptr || ! juce::isPositiveAndBelow (row, currentFolder->children.size()))
        return nullptr;

    return currentFolder->children[row];
}

void ListTreeView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (const auto* item = getItemForRow (row))
        paintItemRow (g, *item, item->name, width, height, selected);
}

void ListTreeView::paintItemRow (juce::Graphics& g, const ListTreeViewItem& item, const juce::String& text, int width,
                                 int height, bool selected)
{
    // The selection colour wins over an item's own colour; a row with neither is left transparent.
    const auto fill = selected ? juce::Colour (selectedRowColour)
                               : (item.hasColour ? juce::Colour (item.colour) : juce::Colours::transparentBlack);
    g.setColour (fill);
    g.fillRect (0, 0, width, height);

    const auto fontHeight = 0.65f * (float) height;
    g.setFont (g.getCurrentFont().withHeight (fontHeight));
    g.setColour (juce::Colour (0xffffffff));

    // The right end of the row is kept for the folder arrow. In a row of 300 x 25 the square is 25
    // wide and the arrow starts at x = 275.
    const auto square = juce::jmin (width, height);

    if (item.isFolder)
        g.drawFittedText (">", width - square, 0, square, height, juce::Justification::centredLeft, 1);

    if (item.isCurrent)
    {
        // Scaled with its proportions kept: in a row 25 high, the tick fits a box 16.25 wide and
        // 15 high.
        auto tick = getLookAndFeel().getTickShape (fontHeight);
        g.fillPath (tick, tick.getTransformToScaleToFit (juce::Rectangle<float> ((float) (width - square - 12), 0.0f, fontHeight, (float) height)
                                                             .reduced (0.0f, (float) height * 0.2f),
                                                         true));
    }

    // A row of 300 x 25 leaves the text 300 - 25 - 6 = 269 wide. In a row narrower than it is
    // high, inset and text width both become 0 instead of negative.
    const auto inset = juce::jmin (6, juce::jmax (0, width - square));
    g.drawFittedText (text, inset, 0, juce::jmax (0, width - square - inset), height, juce::Justification (item.justification), 1);
}

void ListTreeView::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // The list never asks for a row outside the items, but a row can vanish between the
    // press and the call (the tree changed): such a row is ignored.
    if (auto* item = getItemForRow (row))
        itemRowClicked (*item);
}

void ListTreeView::itemRowClicked (ListTreeViewItem& item)
{
    if (item.isFolder)
    {
        showFolder (&item);
        return;
    }

    clickedItem = &item;
    setVisible (false);

    // Called last: the callback may show another dialog, which deletes this view.
    auto onClick = callback;
    // Copied to a local like the callback: deleting the view during the call would destroy the
    // members, including the std::function being run.
    auto* data = userData;

    if (onClick)
        onClick (this, data);
}

void ListTreeView::showFolder (ListTreeViewItem* folder)
{
    // Set before updateContent, which asks getNumRows for the new count. The selection is a row
    // number, so keeping it would highlight an unrelated row of the new folder.
    currentFolder = folder;
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
}

void ListTreeView::goBack()
{
    list.deselectAllRows();

    // At the root, which has no parent, the folder stays the same.
    if (currentFolder != nullptr && currentFolder->parent != nullptr)
        currentFolder = currentFolder->parent;

    list.updateContent();
    list.repaint();
}

//==============================================================================
ListTreeView::Header::Header (ListTreeView& view) : owner (view)
{
    // The list box keeps this height of 30 for its header and sets the width itself.
    setSize (100, 30);

    for (auto* button : { &closeButton, &backButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

ListTreeView::Header::~Header()
{
    closeButton.removeListener (this);
    backButton.removeListener (this);
}

void ListTreeView::Header::resized()
{
    const auto w = getWidth(), h = getHeight();
    // "Close" gets its width first and "< Back" what remains: a header 150 wide gives them 100 and
    // 50, so they never overlap.
    const auto b = juce::jmin (w, buttonWidth);
    closeButton.setBounds (w - b, 0, b, h);
    backButton.setBounds (0, 0, juce::jmin (w - b, buttonWidth), h);
}

void ListTreeView::Header::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        owner.setVisible (false);
    else if (button == &backButton)
        owner.goBack();
}
} // namespace BA
