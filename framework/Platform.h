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
} // namespace BA::Platform
