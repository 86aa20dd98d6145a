#pragma once

#include <juce_core/juce_core.h>

namespace BA::FrameworkText
{
// Fixed texts of the framework, built once. They name XML attributes, preset items and
// buttons, so they must never change with the language or the product.
inline const juce::String currentPresetProperty { "CurrentPreset" };
inline const juce::String defaultPresetName { "Default" };
inline const juce::String factoryFolderItem { "Factory Presets" };
inline const juce::String oldFolderItem { "Old Presets Location" };
inline const juce::String saveButton { "Save" };
inline const juce::String saveAsButton { "Save As" };
inline const juce::String deleteButton { "Delete" };
inline const juce::String presetFileExtension { ".xml" };
inline const juce::String powerButton { "Power" };
} // namespace BA::FrameworkText
