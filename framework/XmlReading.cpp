#include "XmlReading.h"

namespace BA
{
std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::String& text)
{
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    const auto trimmed = text.trimEnd();

    if (! (trimmed.endsWith ("/>") || trimmed.endsWith ("</" + xml->getTagName() + ">")))
        return {};

    return xml;
}

std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    return parseCompleteXml (file.loadFileAsString());
}

std::unique_ptr<juce::XmlElement> getCompleteXmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356; // what copyXmlToBinary writes

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0 || length > (juce::int64) sizeInBytes - 8)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    return parseCompleteXml (juce::String::fromUTF8 (text, (int) length));
}
} // namespace BA
