#pragma once

// Every image a test paints is written to <build>/screenshots/<name>.png, so a person can
// look at what the code under test draws.

#include <juce_gui_basics/juce_gui_basics.h>

namespace BA::test
{
inline juce::File getScreenshotFolder()
{
    return juce::File (BA_SCREENSHOT_DIR);
}

inline void saveScreenshot (const juce::String& name, const juce::Image& image)
{
    const auto folder = getScreenshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Paints a component and its children (transforms included) into an image, as the
    screen would show it, over an opaque backdrop colour. */
inline juce::Image paintComponent (juce::Component& component, juce::Colour backdrop = juce::Colour (0xff808080))
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    component.paintEntireComponent (g, true);
    return image;
}

/** Paints and saves in one step. */
inline juce::Image screenshot (const juce::String& name, juce::Component& component,
                               juce::Colour backdrop = juce::Colour (0xff808080))
{
    auto image = paintComponent (component, backdrop);
    saveScreenshot (name, image);
    return image;
}
} // namespace BA::test
