/*
 * Finds the plug-in data folders and product pictures, decides which module names may be joined to
 * the VST3 folder, and converts catalogues between XML and Entry arrays. readCatalogueFile
 * normalises each name before it checks it with isModuleNameAllowed, so the entries it returns can
 * go to resolveModule as they are. The functions share constants but no mutable state.
 */
#include "PluginCatalogue.h"

#include <framework/Platform.h>
#include <framework/XmlReading.h>

namespace BA::Catalogue
{
namespace
{
const juce::String catalogueTag { "KNOWNPLUGINS" };
const juce::String pluginTag { "PLUGIN" };
// Reading and writing share this spelling; with another one, files that carry the attribute would
// read back with an empty product page.
const juce::Identifier productPageAttribute { "pruductPage" };
const juce::String rigDataFolder { "PluginRigData" };
} // namespace

juce::Array<juce::File> getCatalogueFolders()
{
    juce::Array<juce::File> folders;

    for (const auto& folder : Platform::getProgramDataFolders())
        folders.add (folder.getChildFile (rigDataFolder).getChildFile ("PluginInfo"));

    return folders;
}

juce::File findProductPicture (const juce::String& productName)
{
    const auto fileName = productName + ".jpg";

    // The name comes from a data file: it must not lead out of the pictures folder.
    if (productName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName.startsWith ("."))
        return {};

    for (const auto& folder : Platform::getProgramDataFolders())
        if (const auto file = folder.getChildFile (rigDataFolder).getChildFile ("Images").getChildFile (fileName); file.existsAsFile())
            return file;

    return {};
}

juce::File getDefaultVst3Folder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
}

juce::String normaliseModuleName (const juce::String& moduleName)
{
    return moduleName.replaceCharacter ('\\', '/');
}

bool isModuleNameAllowed (const juce::String& moduleName)
{
    const auto name = normaliseModuleName (moduleName);

    if (name.isEmpty() || name.startsWithChar ('/') || juce::File::isAbsolutePath (name) || name.containsChar (':'))
        return false;

    // Empty tokens are kept, so "a//b.vst3" and "b.vst3/" both yield an empty part and fail below.
    const auto parts = juce::StringArray::fromTokens (name, "/", "");

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];

        if (part.isEmpty() || part == "." || part == ".." || part.containsChar (0))
            return false;

        // Sub-folders may lead to a bundle; nothing may lead into one.
        const auto isBundle = part.endsWithIgnoreCase (".vst3");

        // "Maker/Comp.vst3" passes: part 0 is no bundle and not last, part 1 is both.
        // "Comp.vst3/Contents" fails at part 0, and "Maker/Comp" at part 1.
        if (isBundle != (i == parts.size() - 1))
            return false;
    }

    return true;
}

juce::File resolveModule (const juce::File& vst3Folder, const juce::String& moduleName)
{
    // getChildFile follows ".." and returns an absolute path unchanged, so the caller must have
    // checked the name. The assertion acts in debug builds only.
    jassert (isModuleNameAllowed (moduleName));
    return vst3Folder.getChildFile (normaliseModuleName (moduleName));
}

juce::String refusedModuleMessage (const juce::String& moduleName)
{
    return "Refused to load \"" + moduleName + "\": plug-ins are loaded only from the VST3 folder";
}

juce::Array<Entry> readCatalogueFile (const juce::File& file)
{
    juce::Array<Entry> entries;
    const auto xml = parseCompleteXml (file);

    // Exact: XmlElement::hasTagName ignores case.
    if (xml == nullptr || xml->getTagName() != catalogueTag)
        return entries;

    for (auto* element : xml->getChildIterator())
    {
        Entry entry;

        if (element->getTagName() != pluginTag || ! entry.description.loadFromXml (*element))
            continue;

        // The normalised form is stored, so the check below and later users of the entry see the
        // same name.
        entry.description.fileOrIdentifier = normaliseModuleName (entry.description.fileOrIdentifier);

        if (entry.description.name.isEmpty() || ! isModuleNameAllowed (entry.description.fileOrIdentifier))
            continue;

        entry.productPage = element->getStringAttribute (productPageAttribute);
        entries.add (entry);
    }

    return entries;
}

std::unique_ptr<juce::XmlElement> createCatalogueXml (const juce::Array<Entry>& entries)
{
    auto xml = std::make_unique<juce::XmlElement> (catalogueTag);

    for (const auto& entry : entries)
    {
        if (auto element = entry.description.createXml())
        {
            element->setAttribute (productPageAttribute, entry.productPage);
            // The parent element takes ownership of the released child.
            xml->addChildElement (element.release());
        }
    }

    return xml;
}
} // namespace BA::Catalogue
