#pragma once

#include "MessageBoxes.h"

#include <functional>
#include <memory>

namespace BA
{
/** A node of a list or tree browser. Deleting an item deletes its children. */
class ListTreeViewItem
{
public:
    ListTreeViewItem (const juce::String& name, bool isFolder, int itemId, ListTreeViewItem* parent, bool hasColour = false,
                      juce::uint32 colour = 0, int justification = juce::Justification::centredLeft,
                      bool isCurrent = false);
    virtual ~ListTreeViewItem();

    /** Appends a new child and returns it. */
    ListTreeViewItem* addChild (const juce::String& name, bool isFolder, int itemId, bool hasColour = false,
                                juce::uint32 colour = 0, int justification = juce::Justification::centredLeft,
                                bool isCurrent = false);

    juce::String name;
    bool isFolder;
    bool hasColour;
    int itemId;
    ListTreeViewItem* parent;
    juce::uint32 colour;
    int justification;
    juce::OwnedArray<ListTreeViewItem> children;
    bool isCurrent;
};

/** The root item of a view. */
class ListTreeViewData : public ListTreeViewItem
{
public:
    using ListTreeViewItem::ListTreeViewItem;
};

/** A browser of a tree of named items, showing the children of one folder at a time over
    a darkened editor: a click on a folder enters it, a click on a leaf hides the view and
    calls the owner's callback. Base of the preset browser, side menus and plug-in lists. */
class ListTreeView : public TransparentBackground,
                     public juce::ListBoxModel
{
public:
    using Callback = std::function<void (ListTreeView* view, void* userData)>;

    ListTreeView (Callback callback, void* userData);
    ~ListTreeView() override;

    /** The bar above the rows with "Close" and "< Back". */
    class Header : public juce::Component,
                   public juce::Button::Listener
    {
    public:
        explicit Header (ListTreeView& owner);
        ~Header() override;

        void resized() override;
        void buttonClicked (juce::Button* button) override;

        int buttonWidth = 100;
        ListTreeView& owner;
        juce::TextButton closeButton { "Close" };
        juce::TextButton backButton { "< Back" };
    };

    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    /** Enters a folder (or goes to the parent with goBack): clears the selection and
        refreshes the list. */
    void showFolder (ListTreeViewItem* folder);
    void goBack();

    /** The item of a row of the current folder, or null for a row outside it. */
    ListTreeViewItem* getItemForRow (int row) const;

    /** Installs a header (the view owns it through the list) above the rows. */
    void setHeader (Header* header);

    void* userData;
    juce::ListBox list;
    ListTreeViewData root;
    ListTreeViewItem* currentFolder = nullptr;
    ListTreeViewItem* clickedItem = nullptr;
    Callback callback;

    static constexpr juce::uint32 selectedRowColour = 0x4cff2f2f;

protected:
    /** Paints one row for an item, showing the given text as its name. */
    void paintItemRow (juce::Graphics& g, const ListTreeViewItem& item, const juce::String& text, int width, int height,
                       bool selected);

    /** A click on a row inside the current folder. */
    virtual void itemRowClicked (ListTreeViewItem& item);
};
} // namespace BA
