// Reading XML that comes from outside: what is accepted, what is refused before JUCE's
// recursive parser sees it. (Documents nested tens of thousands of levels deep, which
// overflow the stack, are read in processes of their own: NestedDocumentTest.cpp.)
#include <framework/XmlReading.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// Writes the opening tag depth times, then innermost, then as many closing tags. With "a", 2 and
// "<b/>" it gives <a><a><b/></a></a>, so a non-empty innermost element sits one level below depth.
juce::String nested (const juce::String& tag, int depth, const juce::String& innermost = {})
{
    return juce::String::repeatedString ("<" + tag + ">", depth) + innermost
           + juce::String::repeatedString ("</" + tag + ">", depth);
}

/** The depth of the deepest element, counted without recursion. */
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    // The elements still to be visited, each with its own depth; the root counts as 1. Keeping
    // them on the heap means the nesting of the document does not use up the call stack.
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        // A copy, not a reference: the next line destroys the entry it was taken from.
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);

        // JUCE keeps text as child elements too. They are passed over, so that text inside the
        // innermost tag does not count as one more level.
        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }

    return deepest;
}

// One document and the words that name it when its expectation fails.
struct Case
{
    const char* what;
    juce::String text;
};
} // namespace

// Builds a state with awkward values, writes it in four formats and expects each text to be read
// back as the same tree.
TEST (XmlReading, DocumentsTheFrameworkWritesAreRead)
{
    juce::XmlElement state ("GravikV2");
    state.setAttribute ("version", "3.0.2");
    // The path holds every character XML has to escape in a value: angle brackets, the ampersand
    // and both kinds of quote.
    state.setAttribute ("CurrentPreset", "/home/u/Brantel Audio/BA Gravik V2/<odd> & \"quoted\" 'name'.xml");
    for (int i = 0; i < 3; ++i)
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", "p" + juce::String (i));
        param->setAttribute ("value", 0.25 * i);
    }
    // A value that is itself XML with an entity in it. The inner "&lt;" must come back as those
    // four characters and not as "<", and the line breaks and the tab must survive as well.
    state.createNewChildElement ("EXPARAM")->setAttribute ("value", "<PLUGIN desc=\"&lt;a/&gt;\"/>\nline\ttab\r\n");
    state.createNewChildElement ("TEXT")->addTextElement ("text with < & > and\nlines");

    // With and without the header, each over several lines and on a single one.
    const auto formats = { juce::XmlElement::TextFormat(),
                           juce::XmlElement::TextFormat().singleLine(),
                           juce::XmlElement::TextFormat().withoutHeader(),
                           juce::XmlElement::TextFormat().withoutHeader().singleLine() };

    for (const auto& format : formats)
    {
        const auto text = state.toString (format);
        const auto read = BA::parseCompleteXml (text);
        ASSERT_NE (read, nullptr) << text;
        // The false means that the order of the attributes has to match too.
        EXPECT_TRUE (read->isEquivalentTo (&state, false)) << text;
    }
}

TEST (XmlReading, WellFormedMarkupAroundTheElementsIsAccepted)
{
    // The sibling case has 40001 elements but is only three levels deep (R, P, Q): the limit is on
    // depth, not on the number of elements. The last case sits exactly on the limit, which is
    // still allowed.
    const Case cases[] = {
        { "comments and instructions before, inside and after", R"(<?xml version="1.0"?><!-- a --><?pi x?><R a="1"><!-- <b> --><?pi <c>?><C/></R><!-- end --> )" },
        { "CDATA holding markup", "<R><![CDATA[<a><b></a> & ]]></R>" },
        { "entities of XML and character references", "<R a=\"&amp;&LT;&gt;&quot;&apos;&#10;&#x41;\">&amp;&#1234;&#X1F600;</R>" },
        { "markup characters in quoted values", R"(<R a="/>" b='">' c="<d>"/>)" },
        { "white space and comments between attributes", "<R\n a = '1'\t<!-- x -->b=\"2\" />" },
        { "a gap after the opening bracket", "< R></R>" },
        { "names with every allowed character", "<a.b-c_d:e1 f.g-h_i:j2=\"\"/>" },
        { "values and text in other scripts", juce::String (juce::CharPointer_UTF8 ("<R a=\"\xe2\x82\xac\">\xc3\xa9t\xc3\xa9</R>")) },
        { "many siblings, each shallow", "<R>" + juce::String::repeatedString ("<P><Q/></P>", 20000) + "</R>" },
        { "nested exactly as deep as allowed", nested ("a", BA::maxXmlNestingDepth) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (BA::parseCompleteXml (c.text) != nullptr) << c.what;

    // Being accepted is not enough: the tree must really have all its levels, with none dropped on
    // the way.
    const auto deepest = BA::parseCompleteXml (nested ("a", BA::maxXmlNestingDepth));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (depthOf (*deepest), BA::maxXmlNestingDepth);
}

TEST (XmlReading, DocumentsNestedDeeperThanTheLimitAreRefused)
{
    const auto limit = BA::maxXmlNestingDepth;
    // Climbs to the limit, steps back one level and opens two more. With a limit of 3 the depth
    // goes 1, 2, 3, 2, 3, 4, so only the last tag is too deep. The limit + 1 closing tags at the
    // end balance the document, which leaves depth as the reason to refuse it.
    const auto closedEarly = juce::String::repeatedString ("<a>", limit) + "</a>" + juce::String::repeatedString ("<a>", 2)
                             + juce::String::repeatedString ("</a>", limit + 1);

    // R is a level of its own, so a branch of limit levels inside it ends at limit + 1; so does
    // <b/> inside limit levels of <a>. The closing tags written in values and comments must not be
    // counted, or each level would seem to end at once and the depth would never add up.
    const Case cases[] = {
        { "one level too deep", nested ("a", limit + 1) },
        { "one branch too deep among shallow ones", "<R>" + juce::String::repeatedString ("<P/>", 100) + nested ("a", limit) + "<P/></R>" },
        { "deep through self-closing elements", nested ("a", limit, "<b/>") },
        { "deep again after closing one level", closedEarly },
        { "deep in attributes and comments between the tags",
          juce::String::repeatedString ("<a x=\"</a>\" <!-- </a> -->>", limit + 1) + juce::String::repeatedString ("</a>", limit + 1) },
        { "never closed", juce::String::repeatedString ("<a>", 1000) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (BA::parseCompleteXml (c.text) == nullptr) << c.what;
}

// Take <R><a>&x</a></a>;<a></a></R>. Counting tags gives 1, 2, 1, 0, 1, but a parser that reads
// the entity name up to the ';' never sees the two closing tags and opens the next <a> at depth 3.
// Repeated, this would nest far deeper than the count says, so such markup is refused whatever its
// depth.
TEST (XmlReading, MarkupThatCouldHideElementsFromTheDepthCheckIsRefused)
{
    // JUCE's parser takes an entity name up to the next ';' anywhere further on, across
    // tags and quotes, expands entities of a document type declaration into elements, and
    // recurses without end on one that refers to itself.
    const Case cases[] = {
        { "a self-referring entity", R"(<!DOCTYPE R [<!ENTITY e "&e;">]><R>&e;</R>)" },
        { "an entity that expands into elements", R"(<!DOCTYPE R [<!ENTITY e "<a><a></a></a>">]><R>&e;</R>)" },
        { "a document type without entities", "<!DOCTYPE R><R/>" },
        { "an unknown entity swallowing closing tags", "<R><a>&x</a></a>;<a></a></R>" },
        { "a character reference swallowing a bracket", "<R><a>&#x</a></a></R>" },
        { "a decimal reference with other characters", "<R>&#1</R>;</R>" },
        { "an empty character reference", "<R>&#;</R>" },
        { "an entity in a value running past the quote", "<R a=\"&x\" b=\"<c>;\"/>" },
        { "a declaration inside an element", "<R><!ELEMENT x></R>" },
        { "a quote where no value may start", "<R \"<a>\"/>" },
        { "a value without quotes", "<R a=1/>" },
        { "an attribute without a value", "<R a/>" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (BA::parseCompleteXml (c.text) == nullptr) << c.what;
}

TEST (XmlReading, DocumentsCutOffOrWithJunkAfterTheRootAreRefused)
{
    // Two sorts of broken document: those that end before the root is closed, and those with
    // something beside the one root. Each must give null, not the part that could be read.
    const Case cases[] = {
        { "empty", "" },
        { "only a header", "<?xml version=\"1.0\"?>" },
        { "text, not XML", "GravikV2" },
        { "cut inside the root's opening tag", "<R version=" },
        { "cut after the root's opening tag's attributes", "<R version=\"1\"" },
        { "cut inside a value", "<R version=\"1" },
        { "root never closed", "<R><P/>" },
        { "closing tag cut off", "<R><P></P" },
        { "comment never closed", "<R><!-- </R>" },
        { "CDATA never closed", "<R><![CDATA[</R>" },
        { "text after the root", "<R/>junk" },
        { "a second root", "<R/><R/>" },
        { "text before the root", "x<R/>" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (BA::parseCompleteXml (c.text) == nullptr) << c.what;
}

TEST (XmlReading, StateChunksAreReadOnlyWhenPackedAndWhole)
{
    juce::XmlElement state ("R");
    state.setAttribute ("version", "1.0.0");
    juce::MemoryBlock block;
    // Packs the text behind a header of eight bytes, which holds a marker and the length of the
    // text, and puts a zero byte after it.
    juce::AudioProcessor::copyXmlToBinary (state, block);

    const auto read = BA::getCompleteXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&state, false));

    // Four bytes less take away the final zero and the last three characters, so the header
    // announces more text than there is.
    EXPECT_TRUE (BA::getCompleteXmlFromBinary (block.getData(), (int) block.getSize() - 4) == nullptr); // shorter than announced
    // Eight bytes are the header alone, with no text behind it.
    EXPECT_TRUE (BA::getCompleteXmlFromBinary (block.getData(), 8) == nullptr);
    // A null pointer is refused even when the size claims that there is data.
    EXPECT_TRUE (BA::getCompleteXmlFromBinary (nullptr, 100) == nullptr);

    // The same state as plain text: good XML, but without the header it is not a state chunk.
    const auto text = state.toString();
    EXPECT_TRUE (BA::getCompleteXmlFromBinary (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()) == nullptr);
}
