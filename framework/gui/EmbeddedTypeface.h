#pragma once

#include <juce_graphics/juce_graphics.h>

namespace BA
{
/** The one typeface of every editor, embedded in the binary. Created on first use
    (thread-safe) and shared by all look-and-feels until the process ends. The first call
    on the message thread also makes it the typeface of every font that asks for the
    default sans-serif face in this module, so text drawn by JUCE's own components uses it
    too. */
juce::Typeface::Ptr getEmbeddedTypeface();

/** A font of the embedded typeface. */
juce::Font getEmbeddedFont (float height);
} // namespace BA
