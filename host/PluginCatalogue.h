#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace BA::Catalogue
{
/** The folders that may hold catalogue files, in search order (the maker's data
    folders + "PluginRigData/PluginInfo"). */
juce::Array<juce::File> getCatalogueFolders();

/** Where a product's picture would be: the first data folder that has it. */
juce::File findProductPicture (const juce::String& productName);

/** The VST3 folder when "vst3Path" is not set: ~/.vst3. */
juce::File getDefaultVst3Folder();

/** A module name as slot values and catalogue files keep it, with "\" read as "/". */
juce::String normaliseModuleName (const juce::String& moduleName);

/** True when the (normalised) module name stays inside the VST3 folder and names a
    bundle there: relative, no empty, "." or ".." part, and a last part that is the
    bundle (".vst3"), so that no path reaches past or into a bundle. */
bool isModuleNameAllowed (const juce::String& moduleName);

/** The module's location in the VST3 folder; only for allowed names. */
juce::File resolveModule (const juce::File& vst3Folder, const juce::String& moduleName);

/** The message a slot shows for a module name that is not allowed. */
juce::String refusedModuleMessage (const juce::String& moduleName);

/** Reads one catalogue file: the descriptions it holds, each with its "pruductPage"
    (empty when missing). Entries that are no plug-in descriptions, or whose module name
    is not allowed, are skipped; a file that is not a catalogue gives nothing. */
struct Entry
{
    juce::PluginDescription description;
    juce::String productPage;
};
juce::Array<Entry> readCatalogueFile (const juce::File& file);

/** A catalogue file's text for the given entries (the form readCatalogueFile reads). */
std::unique_ptr<juce::XmlElement> createCatalogueXml (const juce::Array<Entry>& entries);
} // namespace BA::Catalogue
