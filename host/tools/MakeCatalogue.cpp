// Writes the catalogue file of the maker's plug-ins from built VST3 bundles, so that the
// entries carry the bundles' real class ids:
//   ba_make_catalogue <catalogue.xml> <bundle.vst3>...
#include <host/PluginCatalogue.h>

#include <iostream>

namespace
{
juce::String productPageOf (const juce::String& name)
{
    // "BA Pellow" becomes "pellow", and any further space becomes a hyphen. A name without "BA "
    // yields an empty slug, because JUCE returns nothing when the text isn't found.
    auto slug = name.fromFirstOccurrenceOf ("BA ", false, false).toLowerCase().replaceCharacter (' ', '-');
    return "https://www.brantelaudio.com/products/" + slug;
}
} // namespace

int main (int argc, char** argv)
{
    // Only the output path is mandatory: with no bundles the loop is skipped and a catalogue
    // without entries is written.
    if (argc < 2)
    {
        std::cerr << "usage: ba_make_catalogue <catalogue.xml> <bundle.vst3>...\n";
        return 2;
    }

    // Declared before the format so that JUCE's message manager outlives the scans and the
    // format's destruction.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::Array<BA::Catalogue::Entry> entries;

    for (int i = 2; i < argc; ++i)
    {
        const juce::File bundle (juce::String::fromUTF8 (argv[i]));
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        // One bundle without a plug-in ends the run before the output is touched, so an existing
        // catalogue stays as it was.
        if (types.isEmpty())
        {
            std::cerr << "ba_make_catalogue: no plug-in in " << bundle.getFullPathName() << "\n";
            return 1;
        }

        for (auto* type : types)
        {
            BA::Catalogue::Entry entry { *type, productPageOf (type->name) };
            entry.description.fileOrIdentifier = bundle.getFileName(); // relative to the VST3 folder
            // Zeroed times keep the building machine's file dates out of the entries.
            entry.description.lastFileModTime = {};
            entry.description.lastInfoUpdateTime = {};
            entries.add (entry);
        }
    }

    const juce::File output (juce::String::fromUTF8 (argv[1]));
    output.getParentDirectory().createDirectory();

    if (! BA::Catalogue::createCatalogueXml (entries)->writeTo (output))
    {
        std::cerr << "ba_make_catalogue: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
