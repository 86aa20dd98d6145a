#pragma once

#include "ListTreeView.h"

namespace BA
{
/** The preset browser: the preset tree of a PresetCatalogue, one folder at a time, with a
    header that adds a filter field, the current folder's path and the buttons "Home",
    "Open Presets Folder" and "Clear". A click on a preset hides the browser and calls the
    opener's callback; the clicked item's itemId is the preset's catalogue index.

    Typing in the filter field lists every preset and folder of the whole tree whose name
    contains the text, in any case, each shown by its path from the root. */
class ListPresetsView : public ListTreeView,
                        public juce::TextEditor::Listener,
                        public juce::Button::Listener
{
public:
    /** opener is handed back to the callback as its user data. */
    ListPresetsView (Callback callback, void* opener);
    ~ListPresetsView() override;

    class HeaderPresets : public ListTreeView::Header
    {
    public:
        explicit HeaderPresets (ListPresetsView& owner);
        ~HeaderPresets() override;

        void resized() override;
        void buttonClicked (juce::Button* button) override;
        void lookAndFeelChanged() override;

        ListPresetsView& browser;
        juce::TextEditor filterField;
        juce::Label pathLabel;
        juce::TextButton homeButton { "Home" };
        juce::TextButton openFolderButton { "Open Presets Folder" };
        juce::TextButton clearButton { "Clear" };

        static constexpr int height = 60;
        static constexpr const char* filterHint = "search presets";
    };

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* button) override;

    /** Fills filterResults with every item below the root whose name contains the text
        (ignoring case), depth first in child order; nothing for an empty text. */
    void filterItems (const juce::String& text);
    /** Ends the filtering and empties the field. */
    void clearFilter();
    /** clearFilter, then the path label shows the current folder's path. */
    void refresh();

    /** The item a row shows: a filter result while there are any, otherwise a child of the
        current folder. Painting and clicking both go through here, so a click always acts on
        the item its row shows. Null for a row outside them. */
    ListTreeViewItem* getDisplayedItem (int row) const;

    /** "/Home/Factory Presets/Live" for a folder Live in the factory folder. */
    static juce::String getFolderPath (const ListTreeViewItem& item);
    /** The path without the root: "Factory Presets/Live/Lead"; empty at the root. */
    static juce::String getRelativePath (const ListTreeViewItem& item);

    /** The folder "Open Presets Folder" opens (the user presets folder); it is opened only
        when it is a folder. */
    juce::File presetsFolder;

    juce::Array<ListTreeViewItem*> filterResults;
    HeaderPresets* header = nullptr;

private:
    void enterFolder (ListTreeViewItem* folder);
};
} // namespace BA
