// The state chunk as a host stores and restores it: its form, a round trip into a
// fresh instance, saves straight after automation, and chunks that must change nothing.
#include "Vst3BundleFixture.h"

#include <support/MessageLoop.h>

using namespace BA::HostTest;

namespace
{
/** Sets every product parameter to a value other than its default, then puts the
    host's view of the values on the plug-in's own grid: a float parameter with an
    interval keeps the off-grid normalised value a host sent, while the plug-in uses
    and saves the snapped one, so only a state round trip makes the two agree. */
void setEveryParameterAwayFromItsDefault (juce::AudioPluginInstance& instance)
{
    // Uses setValue and sends no notification to the host's listeners, as a host does when it
    // plays automation.
    for (auto* parameter : getProductParameters (instance))
        parameter->setValue (nonDefaultValueOf (*parameter));

    setPluginChunk (instance, getPluginChunk (instance));
}

/** The chunk with the PARAM of one id changed by the function (or removed, when it
    returns false). */
template <typename Edit>
juce::MemoryBlock editedChunk (const juce::MemoryBlock& chunk, const juce::String& id, Edit&& edit)
{
    // The chunk must hold a readable state, since the XML is used at once. An id that does not
    // occur leaves the content as it was.
    auto xml = xmlOfChunk (chunk);

    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (child->getStringAttribute ("id") == id)
        {
            if (! edit (*child))
                xml->removeChildElement (child, true);

            // The loop has to end here: after a removal the child is deleted, and the iterator
            // could not step on from it.
            break;
        }
    }

    // Built anew and not patched in place, because an edit can change the length of the text that
    // the header states.
    return chunkOfXml (*xml);
}

// Lists what differs between two sets of values, empty when they are equal. The first loop finds
// changed and missing ids, the second those only in actual. Expected a=1, b=2 against actual a=1,
// c=3 gives "b: expected 2, got (missing)" and "c: unexpected 3".
std::string describeDifferences (const std::map<juce::String, juce::String>& expected,
                                 const std::map<juce::String, juce::String>& actual)
{
    std::string text;

    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);
        const auto other = found == actual.end() ? juce::String ("(missing)") : found->second;

        if (other != value)
            text += "\n  " + id.toStdString() + ": expected " + value.toStdString() + ", got " + other.toStdString();
    }

    for (const auto& [id, value] : actual)
        if (expected.count (id) == 0)
            text += "\n  " + id.toStdString() + ": unexpected " + value.toStdString();

    return text;
}
} // namespace

class Vst3State : public Vst3BundleTest
{
};

TEST_P (Vst3State, ChunkIsTheStateXmlUnderTheProductCodeWithTheBuildVersion)
{
    const auto chunk = getPluginChunk (plugin());
    // The header takes 8 bytes, and both 4-byte reads below rely on them being there, so a shorter
    // chunk ends the test here.
    ASSERT_GT (chunk.getSize(), 8u);

    // copyXmlToBinary's form: magic number, length of the text, then the text.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (chunk.getData()), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (chunk.getData(), 4));
    // Not an equality, because copyXmlToBinary writes a closing zero byte after the text that the
    // length does not count.
    EXPECT_LE (length + 8u, chunk.getSize());

    const auto xml = xmlOfChunk (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String (identity->productCode));
    EXPECT_EQ (xml->getStringAttribute ("version"), juce::String (identity->version));

    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
    }
}

TEST_P (Vst3State, SavedStateRestoresEveryParameterInAFreshInstance)
{
    // Has to be read before anything is set, as these values stand for the defaults below.
    const auto defaults = paramValuesOf (*savedStateOf (plugin()));

    setEveryParameterAwayFromItsDefault (plugin());
    const auto chunk = getPluginChunk (plugin());
    const auto saved = paramValuesOf (*xmlOfChunk (chunk));

    // Gives the round trip its meaning: a value still at its default would match in the fresh
    // instance even if nothing had been restored.
    for (const auto& [id, value] : saved)
        EXPECT_NE (value, defaults.at (id)) << id << " kept its default although it was set";

    auto fresh = loadAnother();
    ASSERT_NE (fresh, nullptr);
    setPluginChunk (*fresh, chunk);

    const auto restored = savedStateOf (*fresh);
    EXPECT_EQ (restored->getStringAttribute ("version"), juce::String (identity->version));
    // The saved values are compared as text and must match exactly; the normalised values the host
    // sees may differ by 1.0e-6 further down.
    EXPECT_EQ (paramValuesOf (*restored), saved) << describeDifferences (saved, paramValuesOf (*restored));

    const auto expectedHostValues = hostValuesOf (plugin());

    for (const auto& [id, value] : hostValuesOf (*fresh))
        EXPECT_NEAR (value, expectedHostValues.at (id), 1.0e-6f) << "parameter " << id;
}

TEST_P (Vst3State, SaveRightAfterAutomationCarriesTheNewValue)
{
    const auto defaults = paramValuesOf (*savedStateOf (plugin()));

    // The changes pile up, since no parameter is put back. From the second one on the state
    // differs from the defaults anyway, and the comparison of the two saves is what shows a value
    // that arrived late.
    for (auto* parameter : getProductParameters (plugin()))
    {
        SCOPED_TRACE (parameter->getName (64).toStdString());

        // No block and no idle time between the change and the save.
        parameter->setValue (nonDefaultValueOf (*parameter));
        const auto atOnce = paramValuesOf (*savedStateOf (plugin()));

        // Gives timers and posted messages time to run, so a value the plug-in only takes over in
        // the background would show up in the second save.
        BA::test::runMessageLoopFor (std::chrono::milliseconds (120));
        const auto later = paramValuesOf (*savedStateOf (plugin()));

        EXPECT_NE (atOnce, defaults) << "the save made at once does not carry the change";
        EXPECT_EQ (atOnce, later) << describeDifferences (later, atOnce);
    }
}

TEST_P (Vst3State, AStateWithoutAParameterKeepsItsValueAndSavesIt)
{
    // With every value away from its default, a plug-in that resets a missing parameter to the
    // default gives itself away.
    setEveryParameterAwayFromItsDefault (plugin());
    const auto chunk = getPluginChunk (plugin());
    const auto before = paramValuesOf (*xmlOfChunk (chunk));
    const auto hostBefore = hostValuesOf (plugin());

    for (const auto& entry : before)
    {
        const auto& id = entry.first;
        SCOPED_TRACE (id.toStdString());

        // Returning false removes the PARAM. Each pass starts from the complete chunk, so exactly
        // one id is missing and the others carry the values already set; the whole map must
        // therefore stay equal.
        setPluginChunk (plugin(), editedChunk (chunk, id, [] (juce::XmlElement&) { return false; }));

        const auto after = paramValuesOf (*savedStateOf (plugin()));
        EXPECT_EQ (after, before) << describeDifferences (before, after);
        EXPECT_EQ (hostValuesOf (plugin()), hostBefore);
    }
}

TEST_P (Vst3State, ANonFiniteValueLeavesTheParameterAsItIs)
{
    setEveryParameterAwayFromItsDefault (plugin());
    const auto chunk = getPluginChunk (plugin());
    const auto before = paramValuesOf (*xmlOfChunk (chunk));
    const auto hostBefore = hostValuesOf (plugin());

    // Not all of these spell out a non-finite number: "1e999" is an ordinary literal that
    // overflows, as a double ends near 1.8e308.
    for (const auto* text : { "nan", "NaN", "-nan", "inf", "-inf", "1e999", "" })
    {
        for (const auto& entry : before)
        {
            const auto& id = entry.first;
            SCOPED_TRACE (id.toStdString() + " = \"" + text + "\"");

            // Only one parameter is spoilt at a time and the rest stay valid, so the comparison
            // covers the spoilt value and its neighbours alike.
            setPluginChunk (plugin(), editedChunk (chunk, id, [text] (juce::XmlElement& param)
                                                   {
                                                       param.setAttribute ("value", text);
                                                       return true;
                                                   }));

            const auto after = paramValuesOf (*savedStateOf (plugin()));
            EXPECT_EQ (after, before) << describeDifferences (before, after);
            EXPECT_EQ (hostValuesOf (plugin()), hostBefore);
        }
    }
}

// All bad chunks are built first and then sent one after another to the same instance. The state
// is not put back in between, so a chunk that does change something can make the ones after it
// fail as well; the first name reported is the one to look at.
TEST_P (Vst3State, GarbageTruncatedAndForeignChunksChangeNothing)
{
    setEveryParameterAwayFromItsDefault (plugin());
    const auto chunk = getPluginChunk (plugin());
    // Kept as whole XML and not only as parameter values, so that a change to any other attribute
    // or element is noticed too.
    const auto before = savedStateOf (plugin());
    const auto hostBefore = hostValuesOf (plugin());
    const auto xml = xmlOfChunk (chunk);
    ASSERT_NE (xml, nullptr);

    std::vector<std::pair<std::string, juce::MemoryBlock>> badChunks;

    {
        // The fixed seed gives the same 4096 bytes on every run, which keeps a failure repeatable.
        juce::Random random (42);
        juce::MemoryBlock noise (4096);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        badChunks.push_back ({ "random bytes", noise });
    }

    badChunks.push_back ({ "empty", {} });
    // Shorter than the 8-byte header, so neither the magic number nor the length can be read in
    // full.
    badChunks.push_back ({ "one byte", juce::MemoryBlock (1, true) });

    {
        // The right header, then text that is no XML.
        const juce::String text ("this is not a state");
        juce::MemoryOutputStream out;
        // writeInt writes little-endian, the order in which the header is read. The length here
        // includes the closing zero byte: 19 characters of text give 20.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        badChunks.push_back ({ "header then text", out.getMemoryBlock() });
    }

    {
        // A length far beyond the data.
        auto huge = chunk;
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffffff0);
        // Overwrites bytes 4 to 7 only; the magic number before them and the text after them stay
        // valid.
        huge.copyFrom (&length, 4, 4);
        badChunks.push_back ({ "length beyond the data", huge });
    }

    const auto xmlLength = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (chunk.getData(), 4));

    for (const auto fraction : { 0.25, 0.5, 0.9 })
    {
        // Cut, header unchanged: the text ends before the header says.
        const auto keep = 8 + (size_t) ((double) xmlLength * fraction);
        // keep counts the header as well: with a text of 1000 bytes, the fraction 0.25 keeps 8 +
        // 250 = 258 bytes while the header still says 1000.
        badChunks.push_back ({ "cut at " + std::to_string (keep), juce::MemoryBlock (chunk.getData(), keep) });

        // Cut, header fitted to the cut: the text itself is incomplete.
        auto fitted = juce::MemoryBlock (chunk.getData(), keep);
        // The header's 8 bytes are taken off again, so a cut of 258 bytes announces 250, and only
        // the XML parser can notice that the end is missing.
        const auto cutLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (keep - 8));
        fitted.copyFrom (&cutLength, 4, 4);
        badChunks.push_back ({ "cut and refitted at " + std::to_string (keep), fitted });
    }

    for (const auto* identityRow : getIdentityTable())
    {
        // Under its own code the chunk would be a valid state, which the plug-in has to accept.
        if (juce::String (identityRow->productCode) == identity->productCode)
            continue;

        // Another product's state with this product's parameters at their defaults.
        auto foreign = std::make_unique<juce::XmlElement> (*xml);
        // The chunk stays well formed and the ids are this product's own, so the root's name is
        // what marks it as foreign. The zeros make an accepted chunk visible wherever the current
        // value is not 0.
        foreign->setTagName (identityRow->productCode);

        for (auto* child : foreign->getChildWithTagNameIterator ("PARAM"))
            child->setAttribute ("value", 0.0);

        badChunks.push_back ({ std::string ("root ") + identityRow->productCode, chunkOfXml (*foreign) });
    }

    {
        auto lowerCase = std::make_unique<juce::XmlElement> (*xml);
        lowerCase->setTagName (juce::String (identity->productCode).toLowerCase());
        badChunks.push_back ({ "root in lower case", chunkOfXml (*lowerCase) });
    }

    for (const auto& [name, bad] : badChunks)
    {
        SCOPED_TRACE (name);
        setPluginChunk (plugin(), bad);

        const auto after = savedStateOf (plugin());
        // The false means that the order of attributes counts too, so the saved state must come
        // back in the same form and not just with the same values.
        EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << after->toString (juce::XmlElement::TextFormat().singleLine());
        // Compared without tolerance, since a refused chunk must not even cause a value to be set
        // again with a rounding difference.
        EXPECT_EQ (hostValuesOf (plugin()), hostBefore);
    }
}

BA_FOR_EVERY_BUNDLE (Vst3State);
