#include "XmlReading.h"

#include <cctype>
#include <cstring>

namespace BA
{
namespace
{
/** A single pass over the UTF-8 text that follows the grammar JUCE's XmlDocument parses,
    counting open elements instead of building them. It refuses whatever that parser would
    report as an error, and everything on which the two might disagree about where an
    element starts or ends, so the depth it sees is never below the depth the parser would
    recurse to. All markup characters are ASCII, which never occurs inside a multi-byte
    UTF-8 sequence, so bytes can be scanned directly. */
class NestingScan
{
public:
    NestingScan (const char* utf8, int maxDepthToAllow) : p (utf8), maxDepth (maxDepthToAllow) {}

    /** True for a whole document whose elements nest at most maxDepth deep. */
    bool isWholeAndWithinDepth()
    {
        if (! skipSpace() || *p != '<' || ! openElement())
            return false;

        while (depth > 0)
        {
            if (*p == 0)
                return false; // cut off

            if (*p == '&')
            {
                if (! skipEntity())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (p[1] == '?')
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else if (p[1] == '/')
            {
                if (! skipPast (2, ">"))
                    return false;

                --depth;
            }
            else if (p[1] == '!' || ! openElement())
            {
                return false;
            }
        }

        // only white space, comments and processing instructions may follow the root
        return skipSpace() && *p == 0;
    }

private:
    static bool isSpace (char c) noexcept
    {
        return c == ' ' || (c >= 9 && c <= 13);
    }

    /** JUCE's identifier characters; bytes of multi-byte characters count as letters. */
    static bool isNameChar (char c) noexcept
    {
        const auto u = (unsigned char) c;
        return u >= 0x80 || std::isalnum (u) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (const char* text) const noexcept
    {
        return std::strncmp (p, text, std::strlen (text)) == 0;
    }

    bool skipPast (size_t offset, const char* terminator) noexcept
    {
        const auto* end = std::strstr (p + offset, terminator);

        if (end == nullptr)
            return false;

        p = end + std::strlen (terminator);
        return true;
    }

    /** White space, comments and processing instructions, as the parser skips them between
        tokens (a document type declaration is never skipped). False when a comment or
        instruction is not closed. */
    bool skipSpace() noexcept
    {
        for (;;)
        {
            while (isSpace (*p))
                ++p;

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** XML's five entities and character references; the parser takes any other name up to
        the next ';' anywhere further on, across tags and quotes. */
    bool skipEntity() noexcept
    {
        ++p;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_UTF8 (p), juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            {
                p += std::strlen (name);
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const auto hex = *p == 'x' || *p == 'X';
        p += hex ? 1 : 0;

        int digits = 0;

        for (; *p != ';'; ++p, ++digits)
        {
            const auto isDigit = hex ? std::isxdigit ((unsigned char) *p) != 0 : (*p >= '0' && *p <= '9');

            if (! isDigit || digits >= (hex ? 8 : 12))
                return false;
        }

        ++p;
        return digits > 0;
    }

    /** From '<' to the end of the opening tag: the tag name, attributes with quoted values,
        then '>' (one level deeper) or "/>". */
    bool openElement() noexcept
    {
        ++p;

        if (! skipSpace() || ! isNameChar (*p))
            return false;

        if (++depth > maxDepth)
            return false;

        while (isNameChar (*p))
            ++p;

        for (;;)
        {
            if (! skipSpace())
                return false;

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                --depth;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                return true;
            }

            if (! isNameChar (*p))
                return false;

            while (isNameChar (*p))
                ++p;

            if (! skipSpace() || *p++ != '=' || ! skipSpace() || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;

            for (;;)
            {
                const auto c = *p;

                if (c == quote)
                    break;

                if (c == 0 || (c == '&' && ! skipEntity()))
                    return false;

                if (c != '&')
                    ++p;
            }

            ++p;
        }
    }

    const char* p;
    const int maxDepth;
    int depth = 0;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseCompleteXml (const juce::String& text)
{
    if (! NestingScan (text.toRawUTF8(), maxXmlNestingDepth).isWholeAndWithinDepth())
        return {};

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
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
