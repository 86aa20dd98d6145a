// Loading a preset as the preset browser and a MIDI program change do: what the host and
// the signal path are told, and which documents get the older voicings.
#include "GravikV2TestSupport.h"

#include <support/HostNotifications.h>

using namespace GravikV2Test;
using BA::Test::HostNotifications;

namespace
{
/** A preset of the amplifier: the given version (none when null) and PARAM values. */
std::unique_ptr<juce::XmlElement> makePreset (const char* version, std::initializer_list<std::pair<const char*, double>> params)
{
    auto preset = std::make_unique<juce::XmlElement> ("GravikV2");

    if (version != nullptr)
        preset->setAttribute ("version", version);

    for (const auto& [id, value] : params)
    {
        auto* param = preset->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    return preset;
}

void setParam (juce::XmlElement& state, const juce::String& id, double value)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            param->setAttribute ("value", value);
}
} // namespace

TEST (GravikV2PresetLoad, ThePresetOfTheCurrentSettingsTellsNobodyAnything)
{
    // Every voicing, as it was saved and as it is loaded back: nothing moves.
    for (const auto& [edge, presenceMode] : { std::pair { 1.0f, 1.0f }, std::pair { 0.0f, 0.0f }, std::pair { 1.0f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "Edge " << edge << ", PresenceMode " << presenceMode);
        GravikV2Processor p;
        set (p, "Edge", edge);
        set (p, "PresenceMode", presenceMode);
        set (p, "Gain", 3.3f);

        const auto preset = p.createStateXml();
        HostNotifications heard (p);
        ASSERT_TRUE (p.loadPresetDocument (*preset));

        EXPECT_TRUE (heard.changes.empty()) << heard.describe();
    }
}

TEST (GravikV2PresetLoad, EachParameterThePresetChangesIsToldOnceWithItsFinalValue)
{
    GravikV2Processor p;
    auto preset = p.createStateXml();
    setParam (*preset, "Gain", 3.5);
    setParam (*preset, "Edge", 0.0);
    setParam (*preset, "Cabinet", 0.0);

    HostNotifications heard (p);
    ASSERT_TRUE (p.loadPresetDocument (*preset));

    EXPECT_EQ (heard.changes.size(), 3u) << heard.describe();
    for (const auto& [id, value] : { std::pair { "Gain", 3.5f }, std::pair { "Edge", 0.0f }, std::pair { "Cabinet", 0.0f } })
    {
        EXPECT_EQ (heard.count (id), 1) << id << ": " << heard.describe();
        EXPECT_EQ (p.getParameterValue (id), value) << id;
    }

    for (const auto& change : heard.changes)
        EXPECT_EQ (change.value, p.getParameterValue (change.id)) << change.id << " was told a value it did not keep";
}

TEST (GravikV2PresetLoad, OnlyPresetsOlderThanTheVoicingsLoadWithThemOff)
{
    struct Case
    {
        const char* version; // null: no "version" at all
        bool namesVoicings;  // the preset has Edge and PresenceMode entries (on, "High")
        bool edgeBefore;
        bool edgeAfter;
    };

    // PresenceMode moves with Edge in every case: "High" (1) with the edge on, "Mid" (0) off.
    const Case cases[] = {
        { "2.0.0", false, true, true },
        { "2.0.0", false, false, false },
        { "3.0.2", false, false, false },
        { "2.0.10", false, true, true },
        { "1.5.0", false, true, false },
        { "1.10.0", false, true, false },
        { nullptr, false, true, false },
        { "1.5.0", true, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.version != nullptr ? c.version : "(no version)")
                                         << (c.namesVoicings ? ", with the voicings" : ", without the voicings")
                                         << ", edge " << (c.edgeBefore ? "on" : "off") << " before");
        GravikV2Processor p;
        set (p, "Edge", c.edgeBefore ? 1.0f : 0.0f);
        set (p, "PresenceMode", c.edgeBefore ? 1.0f : 0.0f);

        const auto preset = c.namesVoicings ? makePreset (c.version, { { "Gain", 5.0 }, { "Edge", 1.0 }, { "PresenceMode", 1.0 } })
                                            : makePreset (c.version, { { "Gain", 5.0 } });
        HostNotifications heard (p);
        ASSERT_TRUE (p.loadPresetDocument (*preset));

        EXPECT_EQ (p.isParameterOn ("Edge"), c.edgeAfter);
        EXPECT_EQ (p.getParameterValue ("PresenceMode"), c.edgeAfter ? 1.0f : 0.0f);
        EXPECT_EQ (p.getParameterValue ("Gain"), 5.0f);

        // switched at most once, and only when it ends up changed
        const auto switched = c.edgeBefore != c.edgeAfter ? 1 : 0;
        EXPECT_EQ (heard.count ("Edge"), switched) << heard.describe();
        EXPECT_EQ (heard.count ("PresenceMode"), switched) << heard.describe();
    }
}

namespace
{
/** Two amplifiers on the same guitar, block by block; the second one can also be made to
    process a block while its parameters are being told of a change, as a host's audio
    thread does when it runs between two of those notifications. */
struct TwoAmplifiers : private juce::AudioProcessorListener
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    TwoAmplifiers()
    {
        for (auto* p : { &plain, &loaded })
        {
            // "Bypass" from the start: no cabinet response arrives from the loader thread
            // at a moment that depends on time, so the outputs can be compared exactly
            set (*p, "Cabinet", 0.0f);
            set (*p, "Gain", 6.0f);
            p->setRateAndBufferSizeDetails (sampleRate, blockSize);
            p->prepareToPlay (sampleRate, blockSize);
        }
    }

    ~TwoAmplifiers() override { loaded.removeListener (this); }

    void runAudioBetweenNotifications() { loaded.addListener (this); }

    /** One block of a sine through both; false (and the sample noted) when they differ. */
    bool processBlock()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = 0.3f * (float) std::sin (2.0 * pi * 196.0 * (double) (position + i) / sampleRate);
            for (auto* buffer : { &a, &b })
                for (int ch = 0; ch < 2; ++ch)
                    buffer->setSample (ch, i, x);
        }

        plain.processBlock (a, midi);
        loaded.processBlock (b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i) && firstDifference < 0)
                    firstDifference = position + i;

        position += blockSize;
        return firstDifference < 0;
    }

    GravikV2Processor plain, loaded;
    juce::AudioBuffer<float> a { 2, blockSize }, b { 2, blockSize };
    juce::MidiBuffer midi;
    int position = 0;
    int firstDifference = -1;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { processBlock(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (GravikV2PresetLoad, LoadingThePresetOfTheCurrentSettingsLeavesTheSoundAlone)
{
    // As a user clicking the preset that is already selected while the host plays.
    TwoAmplifiers amps;

    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE (amps.processBlock());

    const auto preset = amps.loaded.createStateXml();
    amps.runAudioBetweenNotifications();
    ASSERT_TRUE (amps.loaded.loadPresetDocument (*preset));

    for (int block = 0; block < 60 && amps.firstDifference < 0; ++block)
        amps.processBlock();

    EXPECT_EQ (amps.firstDifference, -1) << "the output changed at sample " << amps.firstDifference;
}
