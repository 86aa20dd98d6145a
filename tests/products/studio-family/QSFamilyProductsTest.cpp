// What every studio effect must do alike, run on each of the four.
#include "QSTestSupport.h"

#include <QSChorusAudioProcessor.h>
#include <QSCleanerAudioProcessor.h>
#include <QSDelayAudioProcessor.h>
#include <QSNoiseGateAudioProcessor.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using namespace QSTest;

namespace
{
// One row of the table that the suite runs over. The name also serves as the test's suffix and as
// the expected state type name, so it has to match the processor's own.
struct Product
{
    const char* name;
    std::function<std::unique_ptr<QSBaseAudioProcessor>()> create;
};

// GoogleTest finds this through the namespace of Product and uses it to print the parameter;
// without it the raw bytes would be shown.
void PrintTo (const Product& product, std::ostream* out)
{
    *out << product.name;
}

// Each test calls `create` for fresh instances, so no state passes from one test to another. A row
// added here gets every test below; its name must be unique and made of characters allowed in a
// test name.
const Product products[] = {
    { "QSDelay", [] { return std::make_unique<QSDelayAudioProcessor>(); } },
    { "QSCleaner", [] { return std::make_unique<QSCleanerAudioProcessor>(); } },
    { "QSChorus", [] { return std::make_unique<QSChorusAudioProcessor>(); } },
    { "QSNoiseGate", [] { return std::make_unique<QSNoiseGateAudioProcessor>(); } },
};

// One generator fills the channels in turn, so they differ from each other, and a seed always
// gives the same buffer.
juce::AudioBuffer<float> noise (int samples, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return b;
}

// Stricter than its name: findBadSample also reports subnormals, so those fail as well.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    return ! BA::Test::findBadSample (b.getArrayOfReadPointers(), b.getNumChannels(), b.getNumSamples()).has_value();
}

/** Settings that bring every stage of each product into play. */
void setBusySettings (QSBaseAudioProcessor& p)
{
    // No product needs to have all of these ids. The parameters are searched before `set` is
    // called because `set` throws on an id the product lacks.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "Time", 30.0f }, { "Feedback", 80.0f }, { "Rumbling", 4.0f }, { "Harsh", 6.0f },
             { "Depth", 10.0f }, { "Rate", 10.0f }, { "Threshold", -40.0f } })
    {
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
                set (p, id, value);
    }
}
} // namespace

class QSFamilyProducts : public ::testing::TestWithParam<Product>
{
};

INSTANTIATE_TEST_SUITE_P (Studio, QSFamilyProducts, ::testing::ValuesIn (products),
                          [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
TEST_P (QSFamilyProducts, ParametersStartWithTheFamilysOwnAndEndWithPower)
{
    auto p = GetParam().create();
    const auto ids = parameterIds (*p);
    // The trailing comma makes the third id match as a whole, and the leading one in ",power" does
    // the same for the last.
    EXPECT_TRUE (ids.startsWith ("InputTrimmer,OutputTrimmer,AnalogPower,")) << ids;
    EXPECT_TRUE (ids.endsWith (",power")) << ids;
    EXPECT_EQ (p->getStateTypeName(), juce::String (GetParam().name));
}

TEST_P (QSFamilyProducts, NoValueTextRepeatsTheUnitAHostShowsAfterIt)
{
    // A host shows a parameter's text followed by its label: "-90.0 dB", not
    // "-90.0 dB dB".
    auto p = GetParam().create();

    for (auto* param : p->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto label = ranged->getLabel().trim();

        // With no label a host has nothing to append, and every text ends with the empty string,
        // so the check below would fail for no reason.
        if (label.isEmpty())
            continue;

        // Both ends are included, as a text may switch to a special form there.
        for (const auto v : { 0.0f, 0.25f, 0.5f, 1.0f })
        {
            const auto text = ranged->getText (v, 100).trim();
            EXPECT_FALSE (text.endsWithIgnoreCase (label)) << ranged->paramID << ": \"" << text << "\" + \"" << label << "\"";
        }
    }
}

//==============================================================================
TEST_P (QSFamilyProducts, ANonFiniteInputIsSilenceAndTheOutputRecovers)
{
    // Against the same product fed silence in place of the bad samples: the outputs
    // must be the same, sample for sample, before, during and after.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        auto damaged = GetParam().create();
        auto clean = GetParam().create();

        for (auto* p : { damaged.get(), clean.get() })
        {
            // Both instances get the same settings before the same prepare, so the replaced
            // samples are the only difference between them.
            setBusySettings (*p);
            prepare (*p, 48000.0, 256);
        }

        auto input = noise (48000, 11);
        auto zeroed = input;

        // Even positions hit channel 0 and odd ones channel 1. 1000 and 1001 fall in the same
        // block of 256, while 20000 and 20255 fall in neighbouring ones.
        for (const auto position : { 1000, 1001, 5000, 20000, 20255 })
        {
            input.setSample (position % 2, position, bad);
            zeroed.setSample (position % 2, position, 0.0f);
        }

        const auto a = render (*damaged, input);
        const auto b = render (*clean, zeroed);

        // Checked apart from the comparison, which two outputs with the same NaN bits would pass.
        ASSERT_TRUE (allFinite (a)) << bad;

        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (BA::Test::bitIdentical (a.getReadPointer (c), b.getReadPointer (c), a.getNumSamples())) << bad << ", channel " << c;

        // The last 18000 samples start well after the last bad one at 20255. Two silent outputs
        // would match too, so this demands sound.
        EXPECT_GT (a.getMagnitude (30000, 18000), 0.01f) << "sound after the bad samples";
    }
}

TEST_P (QSFamilyProducts, RandomAutomationFromAnotherThreadNeverBreaksTheOutput)
{
    auto p = GetParam().create();
    prepare (*p, 44100.0, 512);

    // Collected before the thread starts, so the thread only reads the list. Power is left out and
    // keeps its value throughout.
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* param : p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID != "power")
            parameters.push_back (ranged);

    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        juce::Random random (17);

        while (running.load())
        {
            auto* parameter = parameters[(size_t) random.nextInt ((int) parameters.size())];
            // The random number from 0 to 1 is already a normalised value, so it reaches the whole
            // range of the parameter.
            parameter->setValueNotifyingHost (random.nextFloat());

            if (random.nextInt (50) == 0)
                std::this_thread::yield();
        }
    });

    // Ten seconds of audio in blocks of random size, the input changing level and kind.
    juce::Random sizes (5);
    auto worst = 0.0f;
    // A failure is noted here and ends the loop instead of being asserted inside it: leaving the
    // test with the thread still joinable would terminate the program.
    auto allGood = true;

    for (int block = 0; block < 100 && allGood; ++block)
    {
        // 100 rounds of 4410 samples at 44.1 kHz. The noise level climbs in steps of 0.05 and
        // returns to 0 every 20 rounds, so round 20, for example, is silent.
        auto input = block % 3 == 0 ? sine (44100.0, 50.0 + 97.0 * block, 0.9, 4410) : noise (4410, block, 0.05f * (float) (block % 20));
        // The size is drawn once for each round, from 1 to the 512 that were prepared.
        const auto out = render (*p, input, 1 + sizes.nextInt (512));
        allGood = allFinite (out);
        worst = juce::jmax (worst, out.getMagnitude (0, out.getNumSamples()));
    }

    // The thread uses locals by reference, so it is stopped and joined before the checks and
    // before those locals go away.
    running = false;
    automation.join();

    EXPECT_TRUE (allGood);
    // 64 is about 36 dB above full scale: wild settings may be loud, but a feedback that runs away
    // would pass this.
    EXPECT_LT (worst, 64.0f);
}

TEST_P (QSFamilyProducts, BadPreparesLeaveAProductThatPlaysWhenPreparedProperly)
{
    auto p = GetParam().create();
    setBusySettings (*p);

    // Zero, negative and non-finite rates and an empty block come first, then valid extremes, all
    // on one instance so that anything left by one prepare meets the next.
    for (const auto& [rate, block] : { std::pair { 0.0, 256 }, { -44100.0, 256 }, { std::numeric_limits<double>::quiet_NaN(), 256 },
                                       { std::numeric_limits<double>::infinity(), 64 }, { 48000.0, 0 }, { 768000.0, 32 }, { 8000.0, 1 } })
    {
        prepare (*p, rate, block);
        // `render` advances by the block size, so a size of 0 is raised to 1 to let its loop end.
        // After these prepares the output need only be free of bad samples; silence is accepted.
        const auto out = render (*p, noise (2048, 3), juce::jmax (1, block));
        EXPECT_TRUE (allFinite (out)) << rate << " Hz, " << block << " frames";
    }

    prepare (*p, 48000.0, 256);
    const auto out = render (*p, noise (48000, 4));
    EXPECT_TRUE (allFinite (out));
    // After the proper prepare the second half of the second must contain sound, which shows that
    // the product has not stayed muted.
    EXPECT_GT (out.getMagnitude (24000, 24000), 0.01f);
}
