#pragma once

#include "ListTreeView.h"

#include <array>
#include <functional>

namespace BA
{
class PluginProcessor;

/** Every preset of a product under one integer index, shared by the tool bar, the preset
    browser and the program-change dialog: 0 is the default preset (the parameter defaults),
    then come the factory folder's presets, then those of the old documents folder when it
    exists, then the user folder's. Within a folder the numbering is depth first: the
    subfolders in sorted order, each with everything below it, then the folder's own ".xml"
    files in sorted order (by character code, so upper case sorts first).

    The catalogue is read from the disk by buildPresetTree and is valid until the next
    build; between builds only deleteSelectedPreset changes it. Each of the two comparison
    banks (A = 0, B = 1) remembers the preset it shows by its path, and its index is looked up
    again after every build and deletion, so that a renumbering never moves a bank onto
    another preset (and a "Save" never writes into another preset's file).

    Headless: it reads and writes files and the processor's state; the messages, the label
    and the confirmations are the tool bar's. Message thread only. */
class PresetCatalogue
{
public:
    explicit PresetCatalogue (PluginProcessor& processor);

    //==============================================================================
    // Folders, each named after the product's display name.

    /** <program data>/Presets/<display name>: the first of the program-data folders
        (Platform::getProgramDataFolders) that holds it, else the first one's path. */
    juce::File getFactoryFolder() const;
    /** <documents>/<display name>: listed only while it exists. */
    juce::File getOldPresetsFolder() const;
    /** <documents>/Brantel Audio/<display name>: where "Save As" starts. */
    juce::File getUserPresetsFolder() const;
    /** Creates the user presets folder if it is missing; whether it exists now. */
    bool createUserPresetsFolder() const;

    //==============================================================================
    // The index

    /** Reads the three folders from the disk and numbers their presets. With a root, the
        tree of "Default", "Factory Presets", "Old Presets Location" (when it exists) and the
        user folder's subfolders and presets is added below it, the current path's row
        carrying the current mark. Returns the folder item that holds the current path, or
        null when none does (or there is no root). */
    ListTreeViewItem* buildPresetTree (const juce::String& currentPath, ListTreeViewItem* root);

    /** buildPresetTree with the current bank's path and no tree. */
    void rebuildPresetIndex();

    /** The number of entries, the default preset included (so at least 1). */
    int getNumPresets() const noexcept { return presetPaths.size(); }
    /** Indices below this (the default preset and the factory presets) are never written
        or deleted. */
    int getFirstUserPresetIndex() const noexcept { return firstUserPresetIndex; }
    bool isUserPreset (int index) const noexcept { return index >= firstUserPresetIndex && index < getNumPresets(); }

    /** "Default" for 0, the full path of a preset file for the others, empty for an index
        without entry. */
    juce::String getPresetPath (int index) const;
    /** The name shown for an index: "Default", the preset's name, or empty. */
    juce::String getPresetName (int index) const;
    /** The index whose path is exactly this one (case-sensitive); -1 when none. */
    int findPresetIndex (const juce::String& path) const;

    /** A preset's name from its path: the text after the last "/" or "\\" up to the last
        ".", so "Lead v1.2.xml" is "Lead v1.2" and a Windows path names its file too. */
    static juce::String presetNameFromPath (const juce::String& path);

    /** The file a chosen name is saved as: its extension becomes ".xml". Only a suffix
        that looks like an extension (one to four letters after the last dot) is replaced,
        so "Lead.txt" is saved as "Lead.xml" but "Lead v1.2" as "Lead v1.2.xml". */
    static juce::File presetFileFor (const juce::File& chosen);

    //==============================================================================
    // The two banks

    int getCurrentBank() const noexcept { return currentBank; }
    void setCurrentBank (int bank) noexcept { currentBank = bank == 0 ? 0 : 1; }

    /** The index a bank shows, -1 for none (nothing selected, or its file is no longer in
        the catalogue). */
    int getSelectedIndex (int bank) const noexcept { return banks[bank == 0 ? 0 : 1].index; }
    int getSelectedIndex() const noexcept { return getSelectedIndex (currentBank); }
    /** The path a bank shows: "Default", a preset file, or empty for none. */
    juce::String getSelectedPath (int bank) const { return banks[bank == 0 ? 0 : 1].path; }
    juce::String getSelectedPath() const { return getSelectedPath (currentBank); }

    /** Makes a bank show an entry of the catalogue (-1: nothing) without loading it. */
    void setSelectedIndex (int bank, int index);
    /** Makes a bank show a path ("Default", a preset file, or empty) without loading it. */
    void setSelectedPath (int bank, const juce::String& path);

    //==============================================================================
    // Operations on the current bank

    enum class Result
    {
        done,    ///< the operation took place
        nothing, ///< there was nothing to do (no entry, a factory preset, ...)
        failed   ///< it was tried and did not succeed: nothing was changed
    };

    /** Loads a preset into the processor and selects it. 0 resets to the defaults. A file
        that cannot be read, is not a whole XML document or belongs to another product fails
        and changes nothing: the state, "CurrentPreset" and the selection stay as they were. */
    Result selectPreset (int index);

    /** Overwrites the selected user preset's file with the current state; nothing for the
        default and the factory presets. */
    Result saveSelectedPreset();

    /** Writes the current state to presetFileFor (file), builds the index again and
        selects the new file. */
    Result savePresetAs (const juce::File& file);

    /** Moves the selected user preset's file to the trash and removes its entry; the
        entries after it move down by one. Fails, keeping the entry and the selection, when
        the file cannot be moved. */
    Result deleteSelectedPreset();

    /** Called when a readable preset is about to be applied (the editor closes the plug-in
        windows it shows). */
    std::function<void()> onBeforeLoad;

    /** The largest preset file that is read: a state is a few kilobytes, and a file far
        beyond that is not a preset. */
    static constexpr juce::int64 largestPresetFileSize = 16 * 1024 * 1024;

    /** Folders deeper than this below a preset folder are not read. */
    static constexpr int deepestFolderLevel = 32;

private:
    struct Bank
    {
        juce::String path;
        int index = -1;
    };

    struct ScanContext;

    void scanPresetFolder (const juce::File& folder, ScanContext& context, ListTreeViewItem* parent, int level);
    void updateBankIndices();
    bool writeState (const juce::File& file);
    juce::String getDisplayName() const;

    PluginProcessor& processor;
    juce::StringArray presetPaths;
    int firstUserPresetIndex = 1;
    int currentBank = 0;
    std::array<Bank, 2> banks;

    JUCE_DECLARE_NON_COPYABLE (PresetCatalogue)
};
} // namespace BA
