#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace BA
{
/** How deep the elements of a document from outside may nest. The framework's documents
    nest a handful of levels; JUCE's parser, the value tree made from it and the element's
    destructor all recurse once per level, so tens of thousands of levels overflow the
    stack of whichever thread reads the document (a host's, the message thread). */
inline constexpr int maxXmlNestingDepth = 64;

/** Parses a document that comes from outside: a state chunk, a preset, a settings file,
    a rig file, a catalogue. Every reader of such a document goes through here.

    Null (unreadable) unless the document is whole and safe to hand to a recursive parser:
    - its elements nest at most maxXmlNestingDepth deep (judged by a scan of the text that
      neither recurses nor builds anything, before JUCE's parser sees it);
    - it has no document type declaration: entities defined there can hide elements from
      that scan, and one that refers to itself sends JUCE's parser into endless recursion;
    - every entity reference is one of XML's own or a character reference;
    - the root element is closed. JUCE's parser accepts text cut off inside the root's
      opening tag and returns that element empty; a state or preset cut off like that must
      count as unreadable, not as an empty document.
    Only comments, processing instructions and white space may follow the root. */
std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::String& text);

/** The same for a file; null when it cannot be read. */
std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::File& file);

/** Reads XML packed by juce::AudioProcessor::copyXmlToBinary (magic number, length, UTF-8
    text), as parseCompleteXml does. Null for any other data, and for a block shorter than
    the length it announces. */
std::unique_ptr<juce::XmlElement> getCompleteXmlFromBinary (const void* data, int sizeInBytes);
} // namespace BA
