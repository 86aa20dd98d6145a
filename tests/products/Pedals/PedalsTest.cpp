// What every pedal shares, one table for all five: identity, buses and layouts,
// parameters with their texts, state, and clean output at every rate.
#include "PedalTestSupport.h"

#include <atomic>
#include <thread>

#include <BAPellowAudioProcessor.h>
#include <FelderAudioProcessor.h>
#include <HesperonAudioProcessor.h>
#include <OstrelAudioProcessor.h>
#include <VantleAudioProcessor.h>

using namespace PedalTest;

namespace
{
// What the parameter test expects of one parameter. A switch must be an AudioParameterBool that
// starts off; the others must be knobs from 0 to 10 that start at 5.
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isSwitch;
};

// The expected facts about one pedal, with a factory that gives each test its own new processor.
struct PedalRow
{
    const char* displayName;
    // Serves as the state's type name and XML tag, and also as the suffix of the test names.
    const char* productCode;
    // Must equal the version attribute in the saved state, so a product's new version number has
    // to be entered here as well.
    const char* version;
    std::function<std::unique_ptr<BA::PedalProcessor>()> create;
    std::vector<ParameterRow> parameters; // in creation order, before "power"
};

// The table is a static inside the function, so it is built on first use. The instantiation at the
// end of the file calls this while the tests are being registered, before main runs.
const std::vector<PedalRow>& pedals()
{
    static const std::vector<PedalRow> rows {
        { "BA Felder", "Felder", "1.0.2", [] { return std::make_unique<FelderAudioProcessor>(); },
          { { "Sustain", "Sustain", false }, { "Pad15dB", "15 dB Pad", true }, { "Tone", "Tone", false }, { "Volume", "Volume", false } } },
        { "BA Hesperon", "Hesperon", "1.0.4", [] { return std::make_unique<HesperonAudioProcessor>(); },
          { { "Gain", "Gain", false }, { "Treble", "Treble", false }, { "Output", "Output", false } } },
        { "BA Ostrel", "Ostrel", "1.0.2", [] { return std::make_unique<OstrelAudioProcessor>(); },
          { { "Drive", "Drive", false }, { "Filter", "Filter", false }, { "Level", "Level", false } } },
        { "BA Pellow", "BAPellow", "1.0.5", [] { return std::make_unique<BAPellowAudioProcessor>(); },
          { { "Drive", "Drive", false }, { "Tone", "Tone", false }, { "Level", "Level", false } } },
        { "BA Vantle", "Vantle", "1.0.3", [] { return std::make_unique<VantleAudioProcessor>(); },
          { { "Filter", "Filter", false } } },
    };
    return rows;
}

// The test parameter is an index into the table and not a row, which lets a test reach a
// neighbouring pedal too.
class Pedals : public ::testing::TestWithParam<size_t>
{
protected:
    const PedalRow& row() const { return pedals()[GetParam()]; }
};

std::string pedalName (const ::testing::TestParamInfo<size_t>& info)
{
    // GoogleTest accepts only letters, digits and underscores in these names and needs them
    // unique. The display names contain spaces, so the product code is used.
    return pedals()[info.param].productCode;
}
} // namespace

TEST_P (Pedals, IdentityBusesAndFixedAnswers)
{
    auto pedal = row().create();

    EXPECT_EQ (pedal->getName(), row().displayName);
    EXPECT_EQ (pedal->getStateTypeName(), row().productCode);
    EXPECT_EQ (pedal->getBusCount (true), 1);
    EXPECT_EQ (pedal->getBusCount (false), 1);
    EXPECT_EQ (pedal->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (pedal->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (pedal->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (pedal->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (pedal->getTailLengthSeconds(), 1.0);
    // Read before any prepare, so this is the latency a host sees on a newly created pedal.
    EXPECT_EQ (pedal->getLatencySamples(), 0);
    EXPECT_FALSE (pedal->acceptsMidi());
    EXPECT_FALSE (pedal->producesMidi());
    EXPECT_TRUE (pedal->hasEditor());
}

TEST_P (Pedals, AcceptsMonoStereoMonoToStereoAndEmptySidesOnly)
{
    auto pedal = row().create();

    // A count of 0 stands for a disabled bus. One channel may feed two, but two may not be folded
    // into one. The layouts are tried in turn on the same instance, so each request starts from
    // the last one accepted.
    const struct
    {
        int inputs, outputs;
        bool accepted;
    } layouts[] { { 2, 2, true }, { 1, 1, true }, { 1, 2, true }, { 0, 2, true }, { 2, 0, true }, { 0, 1, true },
                  { 2, 1, false }, { 6, 6, false }, { 2, 6, false }, { 3, 3, false } };

    for (const auto& layout : layouts)
        EXPECT_EQ (setLayout (*pedal, layout.inputs, layout.outputs), layout.accepted) << layout.inputs << " in, " << layout.outputs << " out";
}

TEST_P (Pedals, ParametersInOrderWithRangesDefaultsAndTexts)
{
    auto pedal = row().create();
    const auto& params = pedal->getParameters();

    // The extra parameter is "power", which the table leaves out.
    ASSERT_EQ ((size_t) params.size(), row().parameters.size() + 1);

    // Runs one step past the table's rows on purpose: the last index is "power", which must come
    // after the pedal's own parameters.
    for (size_t i = 0; i <= row().parameters.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);

        if (i == row().parameters.size())
        {
            EXPECT_EQ (p->paramID, "power");
            EXPECT_EQ (p->getValue(), 1.0f);
            continue;
        }

        const auto& expected = row().parameters[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (p->paramID, expected.id);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getLabel(), "");

        if (expected.isSwitch)
        {
            // The type is checked as well as the value, since a knob resting at 0 would also
            // report 0.
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            EXPECT_EQ (p->getValue(), 0.0f);
            EXPECT_EQ (p->getCurrentValueAsText(), "Off");
            continue;
        }

        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (p);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->range.start, 0.0f);
        EXPECT_EQ (knob->range.end, 10.0f);
        EXPECT_FLOAT_EQ (knob->range.interval, 0.1f);
        // A skew of 1 makes the knob linear, so 7.3 on the knob is 0.73 for the host.
        EXPECT_EQ (knob->range.skew, 1.0f);
        EXPECT_EQ (knob->get(), 5.0f);
        EXPECT_EQ (knob->getCurrentValueAsText(), "5.0");
        // AudioParameterFloat declares its text functions private, so they are called through the
        // base class, where they are public.
        const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (*knob);
        EXPECT_EQ (asParameter.getText (knob->convertTo0to1 (7.3f), 100), "7.3");
        EXPECT_NEAR (asParameter.getValueForText ("2.5"), 0.25f, 1e-6f);
    }
}

TEST_P (Pedals, StateCarriesEveryParameterUnderTheProductCodeAndRestoresIt)
{
    auto pedal = row().create();

    // Moves each parameter away from its default, so that a restore that did nothing could not
    // pass. Switches flip, and a knob at 0.5 goes to 0.2, which is 2.0 on its scale.
    for (auto* p : pedal->getParameters())
        p->setValueNotifyingHost (p->isBoolean() ? (p->getValue() >= 0.5f ? 0.0f : 1.0f) : (p->getValue() >= 0.5f ? 0.2f : 0.8f));

    juce::MemoryBlock chunk;
    pedal->getStateInformation (chunk);

    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), row().productCode);
    EXPECT_EQ (xml->getStringAttribute ("version"), row().version);

    // This instance starts from the defaults, so equal values below can only have come from the
    // chunk.
    auto fresh = row().create();
    fresh->setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (int i = 0; i < pedal->getParameters().size(); ++i)
        EXPECT_EQ (fresh->getParameters()[i]->getValue(), pedal->getParameters()[i]->getValue()) << i;

    // Another product's state changes nothing.
    auto other = pedals()[(GetParam() + 1) % pedals().size()].create();
    juce::MemoryBlock otherChunk;
    other->getStateInformation (otherChunk);
    // The other pedal still has its defaults and shares at least "power" with this one; Ostrel and
    // Pellow also share "Drive" and "Level". If the product's tag were ignored, those values would
    // jump back here and the comparison below would fail.
    fresh->setStateInformation (otherChunk.getData(), (int) otherChunk.getSize());

    for (int i = 0; i < pedal->getParameters().size(); ++i)
        EXPECT_EQ (fresh->getParameters()[i]->getValue(), pedal->getParameters()[i]->getValue()) << i;
}

TEST_P (Pedals, NoNaNInfinityOrSubnormalAtAnyRateFromFullScaleToSilence)
{
    // Includes rates far below and above the usual ones, where filter corners come close to or
    // pass half the rate, and 100000 Hz, which is no multiple of the common rates.
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 100000.0, 176400.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto pedal = row().create();

        // Every knob up, so each stage works hardest.
        for (auto* p : pedal->getParameters())
            p->setValueNotifyingHost (1.0f);

        pedal->setRateAndBufferSizeDetails (rate, 512);
        pedal->prepareToPlay (rate, 512);

        // The burst of 0.2 s fills the filters. The 1.5 s of silence after it lets their states
        // decay, which is when subnormal numbers would appear.
        const auto burst = (int) (0.2 * rate);
        const auto quiet = (int) (1.5 * rate);
        juce::AudioBuffer<float> buffer (2, burst + quiet);
        buffer.clear();
        // A fixed seed gives the same noise in each run, so a failure can be repeated.
        juce::Random random (5);

        for (int i = 0; i < burst; ++i)
        {
            // Full-scale square and noise: the hardest the clippers and filters are driven.
            buffer.setSample (0, i, (i / 37) % 2 == 0 ? 1.0f : -1.0f);
            // The channels carry different signals: a square wave with a half period of 37 samples
            // on the left, noise on the right.
            buffer.setSample (1, i, random.nextFloat() * 2.0f - 1.0f);
        }

        process (*pedal, buffer, 512);

        // Bad samples are counted, so that a broken rate gives one failure with a total and the
        // other rates are still tested.
        auto bad = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                bad += isBad (buffer.getSample (c, i)) ? 1 : 0;

        EXPECT_EQ (bad, 0);
    }
}

TEST_P (Pedals, NonFiniteInputIsHeardAsSilenceAndLeavesNoTrace)
{
    const auto rate = 48000.0;
    auto reference = row().create();
    auto pedal = row().create();

    // Both pedals go through the same preparation, so they start in equal states and their outputs
    // can be compared exactly.
    for (auto* p : { reference.get(), pedal.get() })
        prepareAndSettle (*p, rate, 256);

    auto clean = sine (440.0, rate, 24000, 0.3f);
    auto spoiled = clean;

    // Where the spoiled input has a NaN or an infinity, the clean one has silence.
    for (const auto& [index, value] : { std::pair { 1000, std::numeric_limits<float>::quiet_NaN() },
                                       { 1001, std::numeric_limits<float>::infinity() },
                                       { 5000, -std::numeric_limits<float>::infinity() } })
    {
        // Samples 1000 and 1001 fall into the same block of 256, and 5000 into a much later one,
        // so both neighbouring and isolated bad values are covered.
        spoiled.setSample (0, index, value);
        spoiled.setSample (1, index, value);
        clean.setSample (0, index, 0.0f);
        clean.setSample (1, index, 0.0f);
    }

    process (*reference, clean, 256);
    process (*pedal, spoiled, 256);

    // A single NaN in a recursive filter's state would spoil all later samples, and NaN equals
    // nothing, not even itself. Exact equality up to the end therefore shows that neither the
    // output nor the state was touched.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clean.getNumSamples(); ++i)
            ASSERT_EQ (spoiled.getSample (c, i), clean.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST_P (Pedals, MonoIsProcessedAsTwoIdenticalChannels)
{
    const auto rate = 44100.0;
    auto stereo = row().create();
    auto mono = row().create();
    ASSERT_TRUE (setLayout (*mono, 1, 2));

    // The fade-in after the first prepare is not skipped here; it affects both pedals alike and
    // drops out of the comparison.
    for (auto* p : { stereo.get(), mono.get() })
        p->prepareToPlay (rate, 128);

    auto both = sine (220.0, rate, 8000, 0.5f);
    // The buffer has two channels although the input is mono, because processing is in place and
    // the output needs both.
    juce::AudioBuffer<float> single (2, 8000);
    single.copyFrom (0, 0, both, 0, 0, 8000);
    single.copyFrom (1, 0, both, 0, 0, 8000);

    process (*stereo, both, 128);
    process (*mono, single, 128);

    for (int i = 0; i < 8000; ++i)
    {
        ASSERT_EQ (single.getSample (0, i), both.getSample (0, i)) << i;
        ASSERT_EQ (single.getSample (1, i), both.getSample (0, i)) << i;
        // The stereo pedal must also treat its channels alike when both carry the same signal.
        ASSERT_EQ (both.getSample (1, i), both.getSample (0, i)) << i;
    }
}

TEST_P (Pedals, ASideWithoutChannelsIsNeitherReadNorWritten)
{
    const auto rate = 48000.0;

    {
        // No input: the pedal hears silence, whatever the host left in the buffer.
        auto pedal = row().create();
        ASSERT_TRUE (setLayout (*pedal, 0, 2));
        prepareAndSettle (*pedal, rate, 64);
        // Stands for what a host may leave in the buffer: a loud sine that would be heard at once
        // if the pedal read it.
        auto buffer = sine (1000.0, rate, 4096, 0.9f);
        process (*pedal, buffer, 64);
        EXPECT_EQ (buffer.getMagnitude (0, 4096), 0.0f);
    }
    {
        // No output: nothing may be written into the input's channels.
        auto pedal = row().create();
        ASSERT_TRUE (setLayout (*pedal, 2, 0));
        pedal->prepareToPlay (rate, 64);
        auto buffer = sine (1000.0, rate, 4096, 0.9f);
        // The copy is taken before the call because the pedal works in place on the buffer.
        const auto original = buffer;
        process (*pedal, buffer, 64);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
    }
}

TEST_P (Pedals, PowerOffPassesTheInputThroughAfterTheRamp)
{
    const auto rate = 48000.0;
    auto pedal = row().create();
    pedal->prepareToPlay (rate, 256);
    // Switched off only after the prepare, so that the pedal has to ramp from on to off while
    // audio runs.
    setParameter (*pedal, "power", 0.0f);

    // These 2400 samples, 50 ms, take up the ramp and are not checked. From then on the output
    // must equal the input bit for bit.
    auto ramp = sine (300.0, rate, 2400, 0.5f);
    process (*pedal, ramp, 256);

    auto buffer = sine (300.0, rate, 4800, 0.5f);
    const auto original = buffer;
    process (*pedal, buffer, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST_P (Pedals, AutomationFromTwoThreadsWhileAudioRunsEndsOnTheLastValues)
{
    const auto rate = 48000.0;
    auto pedal = row().create();
    prepareAndSettle (*pedal, rate, 128);

    // Holds the pedal's own parameters, switches included. "power" is left out, since a pedal
    // switched off would pass the input through and hide the effect of the others.
    std::vector<juce::RangedAudioParameter*> knobs;
    for (auto* p : pedal->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID != "power")
            knobs.push_back (ranged);

    std::atomic<bool> stop { false };
    // Each thread has its own generator with its own seed, because juce::Random must not be shared
    // between threads without a lock.
    const auto automate = [&] (int seed)
    {
        juce::Random random (seed);
        while (! stop.load())
            knobs[(size_t) random.nextInt ((int) knobs.size())]->setValueNotifyingHost (random.nextFloat());
    };

    std::thread first (automate, 1), second (automate, 2);
    auto noise = sine (150.0, rate, (int) (0.5 * rate), 0.4f);
    process (*pedal, noise, 128); // the audio thread, meanwhile
    // Both threads are stopped and joined before the final values are set, so no late random value
    // can overwrite them.
    stop = true;
    first.join();
    second.join();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            ASSERT_FALSE (isBad (noise.getSample (c, i))) << i;

    // Whatever order the handlers ran in, the last values are the ones in force.
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k]->setValueNotifyingHost (knobs[k]->convertTo0to1 (knobs[k]->isBoolean() ? 1.0f : 3.0f + (float) k));

    // The reference gets the same values from one thread and before its prepare, with no
    // automation behind it. For Felder these are Sustain 3, the pad on, Tone 5 and Volume 6, so
    // that two swapped knobs would show.
    auto reference = row().create();
    for (size_t k = 0; k < knobs.size(); ++k)
        setParameter (*reference, knobs[k]->paramID, knobs[k]->isBoolean() ? 1.0f : 3.0f + (float) k);
    prepareAndSettle (*reference, rate, 128);

    // Past the fades and ramps of the last change, then the same sine through both.
    juce::AudioBuffer<float> settle (2, (int) (0.3 * rate));
    settle.clear();
    process (*pedal, settle, 128);

    for (const auto frequency : { 200.0, 2000.0 })
    {
        const auto automated = std::abs (respond (*pedal, frequency, rate, 0.2f, 0.0f, 0.3).amplitude);
        const auto direct = std::abs (respond (*reference, frequency, rate, 0.2f, 0.0f, 0.3).amplitude);
        // Allows a difference of about 0.6 % in level. A parameter left on an older value would
        // show as a change in gain at one of the two frequencies if it affects the level there.
        EXPECT_NEAR (decibels (automated / direct), 0.0, 0.05) << frequency << " Hz";
    }
}

// Each test above runs once per row of the table, so a pedal added there is covered by all of them
// without further changes.
INSTANTIATE_TEST_SUITE_P (Pedal, Pedals, ::testing::Range<size_t> (0, pedals().size()), pedalName);
