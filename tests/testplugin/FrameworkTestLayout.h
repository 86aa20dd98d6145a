#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where everything sits on the test plug-in's face plate, in design coordinates (the
    pictures are twice this size). Shared by the pictures and the editor, so the controls
    land on their printed dials. */
namespace FrameworkTestLayout
{
inline const juce::Rectangle<int> designSize { 0, 0, 500, 300 };
inline const juce::Rectangle<int> knobBounds { 80, 120, 90, 90 };
inline const juce::Rectangle<int> switchBounds { 232, 127, 40, 76 };
inline const juce::Rectangle<int> meterBounds { 392, 125, 40, 90 };
inline const juce::Rectangle<int> ledBounds { 432, 26, 16, 16 };
inline const juce::Rectangle<int> aboutLabelBounds { 240, 150, 100, 16 };
inline constexpr int knobFrameSize = 128;
inline constexpr int knobFrames = 65;
} // namespace FrameworkTestLayout
