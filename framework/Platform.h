#pragma once

#include <juce_core/juce_core.h>

namespace BA::Platform
{
/** The per-user application-data folder: $XDG_CONFIG_HOME, or ~/.config. */
juce::File getApplicationDataFolder();

/** The maker's folder in the application data, where the settings files live. */
juce::File getSettingsFolder();

/** The folders that stand for the maker's folder under the program files, in search
    order: $XDG_DATA_HOME/Brantel Audio (default ~/.local/share), then each
    $XDG_DATA_DIRS entry + /Brantel Audio. */
juce::Array<juce::File> getProgramDataFolders();

/** The user's documents folder. */
juce::File getDocumentsFolder();

/** The first existing file at this path below one of the program-data folders, in their
    search order; a file that does not exist when there is none. */
juce::File findProgramDataFile (const juce::String& relativePath);

/** Opens a file or a web page with the user's default application: xdg-open, started
    with the path as its one argument, never through a shell. Returns whether it started;
    what the application then does is not reported. */
bool openWithDefaultApplication (const juce::String& pathOrUrl);
inline bool openWithDefaultApplication (const juce::File& file) { return openWithDefaultApplication (file.getFullPathName()); }
} // namespace BA::Platform
