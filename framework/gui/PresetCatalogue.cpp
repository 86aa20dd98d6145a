/*
 * Keeps a flat list of preset paths and loads, saves and deletes presets by their index in it.
 * Entry 0 is the default preset, a name and not a path; factory files follow, then those of the
 * old and user folders. A scan rebuilds the list and, if given a root, a tree whose items carry
 * the same indices. Two banks each remember a path and an index. The path is what survives a
 * rescan, and the index is looked up again from it whenever the list changes.
 */
#include "PresetCatalogue.h"

#include <framework/FrameworkText.h>
#include <framework/Platform.h>
#include <framework/PluginProcessor.h>
#include <framework/ProductIdentity.h>
#include <framework/XmlReading.h>

#include <set>
#include <sys/stat.h>
#include <utility>

namespace BA
{
namespace
{
/** Where the name of a path starts: after its last separator, "/" or "\\" (a state saved
    on Windows names its preset with backslashes). */
int nameStart (const juce::String& path)
{
    // lastIndexOfChar gives -1 when the character is absent, so a path without separators yields
    // 0, the start of the string.
    return juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1;
}

/** The extension as the catalogue counts it: from the last "." of the name, when the name
    does not start there. */
juce::String presetExtensionOf (const juce::String& path)
{
    // The comparison with the name's start rejects two cases: a dot in a folder name, as in
    // "a.b/c", and a name that begins with its only dot.
    const auto dot = path.lastIndexOfChar ('.');
    return dot > nameStart (path) ? path.substring (dot) : juce::String();
}

// One to four ASCII letters count as an extension. Digits do not, so the end of a name such as
// "Lead 1.2" is not mistaken for one.
bool looksLikeExtension (const juce::String& suffix)
{
    if (suffix.isEmpty() || suffix.length() > 4)
        return false;

    for (auto c : suffix)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;

    return true;
}

bool isAbsoluteFile (const juce::String& path)
{
    // The path may be empty or a bare name, and juce::File expects an absolute path, so callers
    // test here before building one.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path);
}

/** The document of a preset file, or null when it is not one: missing, not a regular file
    (a pipe or a device would block or never end), far too large, unreadable or not a whole
    XML document. */
std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
{
    struct stat info {};

    // stat follows symbolic links, so a link to a regular file is accepted. Type and size are
    // checked before the file is opened for parsing.
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
        || info.st_size > PresetCatalogue::largestPresetFileSize)
        return {};

    return parseCompleteXml (file);
}
} // namespace

/** What one build carries through the folders. */
struct PresetCatalogue::ScanContext
{
    // The preset to mark as selected in the tree; an empty File means there is none.
    juce::File currentFile;
    // Set when the scan meets the folder that holds currentFile, then returned by buildPresetTree.
    ListTreeViewItem* selectedFolder = nullptr;

    /** The folders read so far, by device and inode: a folder reached again (through a
        symbolic link, even one that points back up) is not read a second time, so links
        can neither loop nor multiply the catalogue. */
    std::set<std::pair<dev_t, ino_t>> visited;

    bool visitFirstTime (const juce::File& folder)
    {
        struct stat info {};

        // A folder that cannot be queried is reported as already visited, so it is skipped.
        if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        return visited.insert ({ info.st_dev, info.st_ino }).second;
    }
};

PresetCatalogue::PresetCatalogue (PluginProcessor& p) : processor (p)
{
    // Makes index 0 valid before the first scan has run.
    presetPaths.add (FrameworkText::defaultPresetName);
}

juce::String PresetCatalogue::getDisplayName() const
{
    return processor.getName();
}

//==============================================================================
juce::File PresetCatalogue::getFactoryFolder() const
{
    const auto relative = "Presets/" + getDisplayName();
    const auto folders = Platform::getProgramDataFolders();

    // The first program data folder that really holds the presets wins. If none does, the path
    // under the first one is returned although it is not on disk, so a caller must still check
    // that it exists.
    for (const auto& folder : folders)
        if (folder.getChildFile (relative).isDirectory())
            return folder.getChildFile (relative);

    return folders.isEmpty() ? juce::File() : folders.getFirst().getChildFile (relative);
}

juce::File PresetCatalogue::getOldPresetsFolder() const
{
    const auto documents = Platform::getDocumentsFolder();
    return documents == juce::File() ? juce::File() : documents.getChildFile (getDisplayName());
}

juce::File PresetCatalogue::getUserPresetsFolder() const
{
    // An empty File means the documents folder is unknown. It is passed on as empty, so no child
    // path is ever built on it.
    const auto documents = Platform::getDocumentsFolder();
    return documents == juce::File() ? juce::File()
                                     : documents.getChildFile (manufacturerName).getChildFile (getDisplayName());
}

bool PresetCatalogue::createUserPresetsFolder() const
{
    const auto folder = getUserPresetsFolder();
    return folder != juce::File() && (folder.isDirectory() || folder.createDirectory().wasOk());
}

//==============================================================================
ListTreeViewItem* PresetCatalogue::buildPresetTree (const juce::String& currentPath, ListTreeViewItem* root)
{
    // Returns the tree item of the folder that holds currentPath. The result is null without a
    // root, when the preset is not found, or when it lies directly in the user folder, which has
    // no item of its own.
    ScanContext context;

    if (isAbsoluteFile (currentPath))
        context.currentFile = juce::File (currentPath);

    presetPaths.clearQuick();
    presetPaths.add (FrameworkText::defaultPresetName);

    const auto factory = getFactoryFolder();
    const auto old = getOldPresetsFolder();
    const auto user = getUserPresetsFolder();
    // Called before the scan so a first run finds the folder. The result can be ignored: if
    // creation fails, visitFirstTime fails too and the folder is skipped.
    createUserPresetsFolder();

    const auto currentFolder = context.currentFile.getParentDirectory();
    const auto hasOldFolder = old != juce::File() && old.isDirectory();
    ListTreeViewItem* factoryItem = nullptr;
    ListTreeViewItem* oldItem = nullptr;

    if (root != nullptr)
    {
        root->addChild (FrameworkText::defaultPresetName, false, 0, false, 0, juce::Justification::centred);
        factoryItem = root->addChild (FrameworkText::factoryFolderItem, true, 0, true, 0x00000000);

        // The test for a current file is needed because without one both folders could be empty
        // and compare equal.
        if (context.currentFile != juce::File() && factory == currentFolder)
            context.selectedFolder = factoryItem;

        if (hasOldFolder)
        {
            oldItem = root->addChild (FrameworkText::oldFolderItem, true, 0, true, 0x00000000);

            if (context.currentFile != juce::File() && old == currentFolder)
                context.selectedFolder = oldItem;
        }
    }

    // One visited set serves all three scans, so a folder reachable from several of them is listed
    // only under the first.
    if (factory != juce::File() && context.visitFirstTime (factory))
        scanPresetFolder (factory, context, factoryItem, 0);

    // Has to be taken between the factory scan and the other two, since it marks where the old and
    // user presets begin. With the default entry and 10 factory presets it is 11.
    firstUserPresetIndex = presetPaths.size();

    if (hasOldFolder && context.visitFirstTime (old))
        scanPresetFolder (old, context, oldItem, 0);

    // Passes root itself, so user folders and files appear at the top level beside the factory
    // item.
    if (user != juce::File() && context.visitFirstTime (user))
        scanPresetFolder (user, context, root, 0);

    // The list was rebuilt, so the banks' old indices may point to other files by now.
    updateBankIndices();
    return context.selectedFolder;
}

void PresetCatalogue::scanPresetFolder (const juce::File& folder, ScanContext& context, ListTreeViewItem* parent,
                                        int level)
{
    // Adds subfolders first, depth first, then the folder's own files. With a null parent it fills
    // only the path list, in the same order, so indices agree with and without a tree.
    juce::Array<juce::File> folders, files;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        // The extension must match exactly, including upper and lower case.
        if (entry.isDirectory())
            folders.add (entry);
        else if (presetExtensionOf (entry.getFullPathName()) == FrameworkText::presetFileExtension)
            files.add (entry);
    }

    // The directory listing has no promised order; sorting by full path keeps the indices
    // repeatable. The comparison is case-sensitive, so "Zap" comes before "arp".
    const auto byPath = [] (const juce::File& a, const juce::File& b)
    { return a.getFullPathName().compare (b.getFullPathName()) < 0; };
    std::sort (folders.begin(), folders.end(), byPath);
    std::sort (files.begin(), files.end(), byPath);

    // The depth is tested before the folder is marked as visited, so one that is too deep here can
    // still be read if a shorter route leads to it later.
    for (const auto& sub : folders)
    {
        // A folder met before (a link back up, or a second link to one folder) is left out.
        if (level >= deepestFolderLevel || ! context.visitFirstTime (sub))
            continue;

        ListTreeViewItem* item = nullptr;

        if (parent != nullptr)
        {
            item = parent->addChild (sub.getFileName(), true, 0, true, 0x00000000);

            if (context.currentFile != juce::File() && sub == context.currentFile.getParentDirectory())
                context.selectedFolder = item;
        }

        scanPresetFolder (sub, context, item, level + 1);
    }

    for (const auto& file : files)
    {
        // The item's number is the list size before the path is added, which is the index the path
        // then gets: with 5 entries the item carries 5 and the path lands at 5. Adding the path
        // first would shift each item by one.
        const auto path = file.getFullPathName();

        if (parent != nullptr)
            parent->addChild (presetNameFromPath (path), false, presetPaths.size(), false, 0,
                              juce::Justification::centredLeft, file == context.currentFile);

        presetPaths.add (path);
    }
}

void PresetCatalogue::rebuildPresetIndex()
{
    // A null root refreshes the list and the bank indices without building any items.
    buildPresetTree (getSelectedPath(), nullptr);
}

juce::String PresetCatalogue::getPresetPath (int index) const
{
    // An index outside the list gives an empty string, which callers use as the sign of an invalid
    // index.
    return juce::isPositiveAndBelow (index, presetPaths.size()) ? presetPaths[index] : juce::String();
}

juce::String PresetCatalogue::getPresetName (int index) const
{
    if (index == 0)
        return FrameworkText::defaultPresetName;

    const auto path = getPresetPath (index);
    return path.isEmpty() ? juce::String() : presetNameFromPath (path);
}

int PresetCatalogue::findPresetIndex (const juce::String& path) const
{
    if (path.isEmpty())
        return -1;

    // Starts at 1 because entry 0 holds a name and not a path. Paths must match character for
    // character; -1 means not listed.
    for (int i = 1; i < presetPaths.size(); ++i)
        if (presetPaths[i] == path)
            return i;

    return -1;
}

juce::String PresetCatalogue::presetNameFromPath (const juce::String& path)
{
    // Cuts at the last dot only, whatever follows it: "Lead.v2.abc" becomes "Lead.v2". A leading
    // dot is kept as part of the name.
    const auto start = nameStart (path);
    const auto dot = path.lastIndexOfChar ('.');
    return dot > start ? path.substring (start, dot) : path.substring (start);
}

juce::File PresetCatalogue::presetFileFor (const juce::File& chosen)
{
    const auto name = chosen.getFileName();
    // Replaces a suffix that looks like an extension and otherwise appends the preset extension:
    // "Lead.xml" loses ".xml" first, while "Lead 1.2" is kept whole. The folder stays the chosen
    // one.
    const auto dot = name.lastIndexOfChar ('.');
    const auto stem = dot > 0 && looksLikeExtension (name.substring (dot + 1)) ? name.substring (0, dot) : name;
    return chosen.getSiblingFile (stem + FrameworkText::presetFileExtension);
}

//==============================================================================
void PresetCatalogue::setSelectedIndex (int bank, int index)
{
    // Any bank number other than 0 means the second bank. An invalid index clears the path and
    // stores -1.
    auto& b = banks[bank == 0 ? 0 : 1];
    b.path = getPresetPath (index);
    b.index = b.path.isEmpty() ? -1 : index;
}

void PresetCatalogue::setSelectedPath (int bank, const juce::String& path)
{
    // The path is kept even when it is not in the list. Its index is then -1 until a later scan
    // finds the file.
    banks[bank == 0 ? 0 : 1].path = path;
    updateBankIndices();
}

void PresetCatalogue::updateBankIndices()
{
    for (auto& bank : banks)
        bank.index = bank.path == FrameworkText::defaultPresetName ? 0 : findPresetIndex (bank.path);
}

//==============================================================================
PresetCatalogue::Result PresetCatalogue::selectPreset (int index)
{
    // Handled before any file access, because entry 0 has no file behind it.
    if (index == 0)
    {
        processor.resetToDefaults();
        processor.getStateTree().setProperty (FrameworkText::currentPresetProperty, FrameworkText::defaultPresetName, nullptr);
        setSelectedIndex (currentBank, 0);
        return Result::done;
    }

    const auto path = getPresetPath (index);

    if (index < 0 || path.isEmpty())
        return Result::nothing;

    const juce::File file (path);
    // The file is parsed and its root tag checked before onBeforeLoad runs, so an unreadable or
    // foreign file fails with the callback not called and the processor untouched.
    const auto document = readPresetDocument (file);

    if (document == nullptr || document->getTagName() != processor.getStateTypeName())
        return Result::failed;

    if (onBeforeLoad)
        onBeforeLoad();

    if (! processor.loadPresetDocument (*document))
        return Result::failed;

    // Written after the load, so it names this file whatever the document itself carried. The null
    // undo manager keeps the change out of any undo history.
    processor.getStateTree().setProperty (FrameworkText::currentPresetProperty, file.getFullPathName(), nullptr);
    setSelectedIndex (currentBank, index);
    return Result::done;
}

bool PresetCatalogue::writeState (const juce::File& file)
{
    // The state is prepared first so that the XML is created from the prepared state.
    processor.prepareStateForSave();
    const auto xml = processor.createStateXml();

    // writeTo goes through a temporary file, so a failed write leaves the old preset whole.
    return xml != nullptr && xml->writeTo (file);
}

PresetCatalogue::Result PresetCatalogue::saveSelectedPreset()
{
    const auto index = getSelectedIndex();

    // Only user presets may be overwritten; anything else, including no selection, returns nothing
    // without writing.
    if (! isUserPreset (index))
        return Result::nothing;

    return writeState (juce::File (getPresetPath (index))) ? Result::done : Result::failed;
}

PresetCatalogue::Result PresetCatalogue::savePresetAs (const juce::File& chosen)
{
    if (chosen == juce::File())
        return Result::nothing;

    const auto file = presetFileFor (chosen);

    // Tests the final name, after the extension was settled, since that can differ from the one
    // chosen.
    if (file.isDirectory() || ! writeState (file))
        return Result::failed;

    const auto path = file.getFullPathName();
    // Set before the rebuild, which looks up the bank's index from this path. A file saved outside
    // the scanned folders keeps its path but gets index -1.
    banks[(size_t) currentBank].path = path;
    rebuildPresetIndex();
    processor.getStateTree().setProperty (FrameworkText::currentPresetProperty, path, nullptr);
    return Result::done;
}

PresetCatalogue::Result PresetCatalogue::deleteSelectedPreset()
{
    const auto index = getSelectedIndex();

    if (! isUserPreset (index))
        return Result::nothing;

    const juce::File file (getPresetPath (index));
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // present and is moved to the trash.
    const auto isOnDisk = lstat (file.getFullPathName().toRawUTF8(), &info) == 0;

    // A file already gone from the disk only loses its entry.
    if (isOnDisk && ! Platform::moveToTrash (file))
        return Result::failed;

    // Later entries move down by one, so the other bank is looked up again by path: after deleting
    // 12, its index 15 becomes 14. Trees built earlier still carry the old numbers.
    presetPaths.remove (index);
    banks[(size_t) currentBank].path.clear();
    updateBankIndices();
    return Result::done;
}
} // namespace BA
