#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace BA
{
/** An embedded picture: PNG bytes compiled into the binary, whole or in horizontal bands
    (a tall film strip embedded with "name@N", see cmake/BAResources.cmake). */
struct EmbeddedImage
{
    EmbeddedImage (const void* pngData, int pngSize) : data (pngData), size (pngSize) {}

    /** A picture embedded in bands, top to bottom. */
    static EmbeddedImage bands (const unsigned char* const* bandData, const int* bandSizes, int bandCount)
    {
        EmbeddedImage image (bandData, 0);
        image.bandSizes = bandSizes;
        image.bandCount = bandCount;
        return image;
    }

    const void* data;
    int size;
    const int* bandSizes = nullptr;
    int bandCount = 0;
};

/** Decodes embedded pictures through JUCE's image cache, all their pieces side by side:
    an editor's film strips and backgrounds are most of the time it takes to open, and
    decoding them in parallel shortens it to about the largest piece. Results are in the
    order given; a picture that does not decode is an invalid image. */
std::vector<juce::Image> loadImages (const std::vector<EmbeddedImage>& images);
} // namespace BA
