#include "Platform.h"

#include "ProductIdentity.h"

#include <cstdlib>

namespace BA::Platform
{
namespace
{
juce::File homeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return juce::File (juce::String::fromUTF8 (home));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** An XDG base-directory variable, or the fallback when it is unset, empty or relative
    (the base-directory rules ignore relative paths). */
juce::File xdgFolder (const char* variable, const juce::File& fallback)
{
    if (const char* value = std::getenv (variable); value != nullptr)
    {
        const auto text = juce::String::fromUTF8 (value);
        if (juce::File::isAbsolutePath (text))
            return juce::File (text);
    }

    return fallback;
}
} // namespace

juce::File getApplicationDataFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", homeFolder().getChildFile (".config"));
}

juce::File getSettingsFolder()
{
    return getApplicationDataFolder().getChildFile (manufacturerName);
}

juce::Array<juce::File> getProgramDataFolders()
{
    juce::Array<juce::File> folders;
    folders.add (xdgFolder ("XDG_DATA_HOME", homeFolder().getChildFile (".local/share")).getChildFile (manufacturerName));

    juce::String dirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv ("XDG_DATA_DIRS"); value != nullptr && *value != 0)
        dirs = juce::String::fromUTF8 (value);

    for (const auto& entry : juce::StringArray::fromTokens (dirs, ":", ""))
        if (juce::File::isAbsolutePath (entry))
            folders.addIfNotAlreadyThere (juce::File (entry).getChildFile (manufacturerName));

    return folders;
}

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace BA::Platform
