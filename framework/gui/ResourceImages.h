#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace BA
{
/** An embedded picture: PNG bytes compiled into the binary. */
struct EmbeddedImage
{
    const void* data;
    int size;
};

/** Decodes embedded pictures through JUCE's image cache, several at a time: an editor's
    film strips and backgrounds are most of the time it takes to open, and decoding them
    side by side shortens it to about the largest one. Results are in the order given; a
    picture that does not decode is an invalid image. */
std::vector<juce::Image> loadImages (const std::vector<EmbeddedImage>& images);
} // namespace BA
