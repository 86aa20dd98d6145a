#pragma once

#include <framework/gui/Dialogs.h>
#include <framework/gui/PluginLookAndFeel.h>
#include <support/Screenshots.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace BA::test
{
/** An editor-like owner that lays its dialogs over itself, with the frame's look-and-feel. */
struct DialogOwner : public juce::Component,
                     public BA::ManageDialogComponent
{
    DialogOwner() : ManageDialogComponent (this)
    {
        setLookAndFeel (&lookAndFeel);
        setDialogLookAndFeel (&lookAndFeel);
        setSize (600, 400);
    }

    ~DialogOwner() override
    {
        setDialogLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    void resized() override { resizeDialog (getWidth(), getHeight()); }

    BA::PluginBarLookAndFeel lookAndFeel;
};

/** A film strip whose frame i is filled with red = i (and fixed green and blue), so the
    frame a widget drew can be read back from one pixel. */
inline juce::Image makeCodedStrip (int numFrames, int width, int frameHeight)
{
    juce::Image strip (juce::Image::ARGB, width, numFrames * frameHeight, true);
    juce::Graphics g (strip);

    for (int i = 0; i < numFrames; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, (juce::uint8) 0x40, (juce::uint8) 0x80));
        g.fillRect (0, i * frameHeight, width, frameHeight);
    }

    return strip;
}

/** The frame a coded strip shows at a pixel, or -1 where nothing opaque was drawn. */
inline int codedFrameAt (const juce::Image& image, int x, int y)
{
    const auto pixel = image.getPixelAt (x, y);

    if (pixel.getAlpha() != 255 || pixel.getGreen() != 0x40 || pixel.getBlue() != 0x80)
        return -1;

    return pixel.getRed();
}

/** Paints a component alone (no backdrop) into a transparent image. */
inline juce::Image paintAlone (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace BA::test
