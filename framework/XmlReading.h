#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace BA
{
/** Parses a document that must be whole. JUCE's parser accepts text cut off inside the
    root element's opening tag and returns that element empty; a state or preset cut off
    like that must count as unreadable, not as an empty document. */
std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::String& text);

/** The same for a file; null when it cannot be read. */
std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::File& file);

/** Reads XML packed by juce::AudioProcessor::copyXmlToBinary (magic number, length, UTF-8
    text). Null for any other data, and for a block shorter than the length it announces. */
std::unique_ptr<juce::XmlElement> getCompleteXmlFromBinary (const void* data, int sizeInBytes);
} // namespace BA
