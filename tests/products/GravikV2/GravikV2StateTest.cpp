/*
 * Checks how GravikV2Processor restores, migrates and saves its state. The helpers build a chunk
 * from chosen values, feed it to setStateInformation and parse what getStateInformation writes, so
 * the tests can look at both live parameters and stored XML. Version 2.0.0 is the boundary: an
 * older state that omits Edge and PresenceMode loads with both at zero, while a newer one leaves
 * them as they were. Each test creates its own processors, so no state passes between tests.
 */
#include "GravikV2TestSupport.h"

using namespace GravikV2Test;

namespace
{
/** A saved amplifier state with the given version (none when null) and PARAM values. */
juce::MemoryBlock makeChunk (const char* version, std::initializer_list<std::pair<const char*, double>> params)
{
    juce::XmlElement root ("GravikV2");

    // Null leaves the attribute out, whereas "" writes an empty one; both must count as old.
    if (version != nullptr)
        root.setAttribute ("version", version);

    for (const auto& [id, value] : params)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (root, chunk);
    return chunk;
}

void load (GravikV2Processor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

std::unique_ptr<juce::XmlElement> save (GravikV2Processor& p)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    // The result is null when the bytes don't parse, so callers assert on it before dereferencing.
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// Counts direct PARAM children with this id; a result of 2 would reveal a duplicate left by
// migration.
int countParams (const juce::XmlElement& xml, const juce::String& id)
{
    int n = 0;

    for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            ++n;

    return n;
}

struct MigrationCase
{
    const char* version; // null: no "version" at all
    bool migrated;
};
} // namespace

TEST (GravikV2State, OlderStatesLoadWithEdgeOffAndMidPresenceNewerOnesKeepTheSettings)
{
    // 1.10.0 came after 1.9.9 and before 2.0.0: it is older, whatever its digits read
    // as one number. 2.0.10 is a later release of 2.0.
    const MigrationCase cases[] = {
        { nullptr, true }, { "", true }, { "abc", true }, { "1.5.0", true }, { "1.9.9", true },
        { "1.10.0", true }, { "2.0.0", false }, { "2.0.10", false }, { "2.1", false }, { "3.0.2", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version != nullptr ? c.version : "(no version)");
        GravikV2Processor p;
        // The starting values must both be on, otherwise an "off" result after loading would not
        // prove that migration ran.
        ASSERT_TRUE (p.isParameterOn ("Edge"));
        ASSERT_EQ (p.getParameterValue ("PresenceMode"), 1.0f);

        // The chunk omits Edge and PresenceMode on purpose, so their values afterwards depend only
        // on the version.
        load (p, makeChunk (c.version, { { "Gain", 3.5 }, { "Treble", 9.0 } }));

        EXPECT_EQ (p.getParameterValue ("Gain"), 3.5f);
        EXPECT_EQ (p.getParameterValue ("Treble"), 9.0f);
        EXPECT_EQ (p.isParameterOn ("Edge"), ! c.migrated);
        EXPECT_EQ (p.getParameterValue ("PresenceMode"), c.migrated ? 0.0f : 1.0f);

        const auto saved = save (p);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("version"), "3.0.2");
        EXPECT_EQ (countParams (*saved, "Edge"), 1);
        EXPECT_EQ (countParams (*saved, "PresenceMode"), 1);
    }
}

TEST (GravikV2State, AStateOfTheCurrentFormatKeepsItsVoicings)
{
    GravikV2Processor p;
    // These zeros oppose the starting values of Edge and PresenceMode, so the checks fail if the
    // chunk is ignored.
    load (p, makeChunk ("2.0.0", { { "Edge", 0.0 }, { "PresenceMode", 0.0 }, { "Cabinet", 0.0 } }));

    EXPECT_FALSE (p.isParameterOn ("Edge"));
    EXPECT_EQ (p.getParameterValue ("PresenceMode"), 0.0f);
    EXPECT_EQ (p.getParameterValue ("Cabinet"), 0.0f);

    // Reuses the same processor, now holding zeros, so the ones read back must come from this
    // second chunk.
    load (p, makeChunk ("3.0.2", { { "Edge", 1.0 }, { "PresenceMode", 1.0 } }));

    EXPECT_TRUE (p.isParameterOn ("Edge"));
    EXPECT_EQ (p.getParameterValue ("PresenceMode"), 1.0f);
}

TEST (GravikV2State, AnOldStateThatNamesTheVoicingsKeepsThemWithoutDuplicates)
{
    GravikV2Processor p;
    // 1.5.0 is old enough to migrate, but explicit entries must win over the migration's zeros.
    load (p, makeChunk ("1.5.0", { { "Edge", 1.0 }, { "PresenceMode", 1.0 } }));

    EXPECT_TRUE (p.isParameterOn ("Edge"));
    EXPECT_EQ (p.getParameterValue ("PresenceMode"), 1.0f);

    const auto saved = save (p);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (countParams (*saved, "Edge"), 1);
    EXPECT_EQ (countParams (*saved, "PresenceMode"), 1);
}

TEST (GravikV2State, SaveAndLoadRoundTripsEveryParameter)
{
    GravikV2Processor a;
    set (a, "Gain", 2.3f);
    set (a, "Edge", 0.0f);
    set (a, "Treble", 7.7f);
    set (a, "Middle", 9.1f);
    set (a, "Bass", 0.4f);
    set (a, "Master", 10.0f);
    set (a, "Presence", 0.0f);
    set (a, "PresenceMode", 0.0f);
    set (a, "Cabinet", 0.0f);
    set (a, "Output", -12.5f);

    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);

    GravikV2Processor b;
    load (b, chunk);

    // Compares against what `a` reports, not the literals above, so rounding in the parameter
    // range doesn't matter. "power" was not set and is compared at its initial value.
    for (const auto* id : { "Gain", "Edge", "Treble", "Middle", "Bass", "Master", "Presence", "PresenceMode", "Cabinet", "Output", "power" })
        EXPECT_EQ (b.getParameterValue (id), a.getParameterValue (id)) << id;
}

TEST (GravikV2State, ForeignAndCorruptChunksChangeNothing)
{
    GravikV2Processor p;
    set (p, "Gain", 1.0f);

    // A well-formed chunk with another root tag. Its old version would turn Edge off if the tag
    // were not checked.
    juce::XmlElement foreign ("Felder");
    foreign.setAttribute ("version", "1.0.0");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (foreign, chunk);
    load (p, chunk);

    const char garbage[] = "not a state at all";
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);

    EXPECT_EQ (p.getParameterValue ("Gain"), 1.0f);
    EXPECT_TRUE (p.isParameterOn ("Edge"));
}

TEST (GravikV2State, VersionsCompareNumericallyPartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Exactly -1, 0 or 1, because the test compares for equality and negates it for swapped
        // arguments.
        int expected;
    };

    // Missing parts count as zero ("2" equals "2.0.0"), surrounding spaces are ignored, and text
    // without digits ranks below 2.0.0. The twenty-digit entry exceeds 64 bits yet must still rank
    // higher, not wrap round.
    const Case cases[] = {
        { "1.9.9", "2.0.0", -1 }, { "2.0.0", "2.0.0", 0 }, { "3.0.2", "2.0.0", 1 },
        { "1.10.0", "2.0.0", -1 }, { "1.10.0", "1.9.9", 1 }, { "2.0.10", "2.0.0", 1 },
        { "2.0.10", "2.0.9", 1 }, { "", "2.0.0", -1 }, { "abc", "2.0.0", -1 },
        { "2", "2.0.0", 0 }, { "2.0", "2.0.0", 0 }, { " 2.0.0 ", "2.0.0", 0 },
        { "10.0.0", "9.99.99", 1 }, { "", "", 0 }, { "99999999999999999999", "2.0.0", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (GravikV2Processor::compareVersions (c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ (GravikV2Processor::compareVersions (c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}
