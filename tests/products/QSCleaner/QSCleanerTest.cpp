/*
 * Checks the Cleaner's two knobs, from their ranges to the sound they give. The sound tests set
 * the knobs, prepare a processor and compare either its gain at a few frequencies with filter
 * formulas, or its filters' coefficients with what the static design functions return for the same
 * knob position. A new setting is taken up at a block end and then fades in over 50 ms, so the
 * fade tests depend on the exact number of frames rendered before each check.
 */
#include <QSCleanerAudioProcessor.h>
#include <QSTestSupport.h>

#include <thread>

using namespace QSTest;

namespace
{
// As decibels these are −15, −3 and +18 (20 times each exponent), which add up to 0 dB.
const QSBaseAudioProcessor::StageGains cleanerGains { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.15f), std::pow (10.0f, 0.9f) };

std::unique_ptr<QSCleanerAudioProcessor> makeCleaner (double rate, float rumbling, float harsh, int blockSize = 256)
{
    auto p = std::make_unique<QSCleanerAudioProcessor>();
    set (*p, "AnalogPower", 0.0f);
    // Knobs are set before prepare so that the filters start on these values; set afterwards, they
    // would fade in and a gain measured at once would include the fade.
    set (*p, "Rumbling", rumbling);
    set (*p, "Harsh", harsh);
    prepare (*p, rate, blockSize);
    return p;
}

/** Renders silence until the filters have settled (they change only at block ends). */
void runFrames (QSCleanerAudioProcessor& p, int frames, int blockSize = 64)
{
    juce::AudioBuffer<float> silence (2, frames);
    silence.clear();
    render (p, silence, blockSize);
}

std::array<float, 5> current (const BA::InterleaveIIRCrossfade& filter)
{
    // Copied into an array so that EXPECT_EQ compares the five numbers, not two addresses.
    const auto* c = filter.getCurrentCoefficients (0);
    return { c[0], c[1], c[2], c[3], c[4] };
}

std::array<float, 5> values (const BA::CoeffValues<float>& v)
{
    return { v[0], v[1], v[2], v[3], v[4] };
}
} // namespace

TEST (QSCleanerParameters, AreRumblingAndHarshFromZeroToTenAfterTheFamilysOwn)
{
    QSCleanerAudioProcessor p;
    EXPECT_EQ (parameterIds (p), juce::String ("InputTrimmer,OutputTrimmer,AnalogPower,Rumbling,Harsh,power"));

    for (const auto* id : { "Rumbling", "Harsh" })
    {
        SCOPED_TRACE (id);
        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, id));
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getName (100), juce::String (id));
        EXPECT_EQ (knob->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (knob->getNormalisableRange().end, 10.0f);
        EXPECT_EQ (knob->getNormalisableRange().interval, 0.1f);
        EXPECT_EQ (knob->get(), 0.0f);
        EXPECT_EQ (knob->getLabel(), juce::String());
        // AudioParameterFloat declares its getText override private, so the call goes through the
        // base class. It takes a normalised value: 5.0 becomes 0.5 first.
        const juce::RangedAudioParameter& ranged = *knob;
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (5.0f), 100), juce::String ("5.0"));
    }

    EXPECT_EQ (p.getName(), juce::String ("BA Quonset Cleaner"));
    EXPECT_EQ (p.getStateTypeName(), juce::String ("QSCleaner"));
}

TEST (QSCleanerResponse, KnobsSetTheCornersAndMakeUpGainsOfBothFilters)
{
    struct Case
    {
        float rumbling, harsh;
        // The middle row follows from the outer ones: 20 + 0.6 × 280 = 188 Hz and 0.6 × 3 = 1.8
        // dB, then 15000 − 0.85 × 14000 = 3100 Hz and 0.85 × 3 = 2.55 dB.
        double highPassCorner, highPassDecibels, lowPassCorner, lowPassDecibels;
    };

    // The knob's middle gives 0.6 of the way for "Rumbling" and 0.85 for "Harsh".
    const Case cases[] = {
        { 0.0f, 0.0f, 20.0, 0.0, 15000.0, 0.0 },
        { 5.0f, 5.0f, 188.0, 1.8, 3100.0, 2.55 },
        { 10.0f, 10.0f, 300.0, 3.0, 1000.0, 3.0 },
        { 10.0f, 0.0f, 300.0, 3.0, 15000.0, 0.0 },
    };

    constexpr double rate = 48000.0;
    const auto q = std::sqrt (2.0) * 0.5;

    for (const auto& c : cases)
    {
        auto p = makeCleaner (rate, c.rumbling, c.harsh);

        for (const auto f : { 40.0, 188.0, 300.0, 1000.0, 3100.0, 9000.0 })
        {
            // The stage and the two filters act in series, so their responses multiply.
            const auto expected = cleanStageResponse (f, rate, cleanerGains)
                                * highPass2 (f, rate, c.highPassCorner, q, std::pow (10.0, c.highPassDecibels / 20.0))
                                * lowPass2 (f, rate, c.lowPassCorner, q, std::pow (10.0, c.lowPassDecibels / 20.0));
            const auto measured = measureGain (*p, rate, f, 0.2);

            EXPECT_NEAR (decibels (std::abs (measured)), decibels (std::abs (expected)), 0.05)
                << "Rumbling " << c.rumbling << ", Harsh " << c.harsh << ", " << f << " Hz";
        }
    }
}

TEST (QSCleanerResponse, StartsOnItsSettingsRightAfterPrepare)
{
    // No fade from silence after a prepare: the first block already has the settings.
    constexpr double rate = 44100.0;
    auto p = makeCleaner (rate, 5.0f, 5.0f, 512);
    auto reference = makeCleaner (rate, 5.0f, 5.0f, 512);
    // Four times the 50 ms fade (2205 samples at 44.1 kHz), so no fade can still be running in the
    // reference.
    runFrames (*reference, 4 * 2205);
    // Drops what the silent run left in the filters; the settings must survive it for the outputs
    // to match.
    reference->reset();

    const auto input = sine (rate, 1000.0, 0.3, 512);
    const auto first = render (*p, input, 512);
    const auto settled = render (*reference, input, 512);

    // Keeps two equally silent outputs from passing the comparison below.
    EXPECT_GT (first.getMagnitude (0, 0, 512), 0.2f);
    EXPECT_TRUE (BA::Test::bitIdentical (first.getReadPointer (0), settled.getReadPointer (0), 512));
}

TEST (QSCleanerFades, AQuickSweepFadesOnceMoreToItsLatestSettingAfterTheRunningFade)
{
    constexpr double rate = 48000.0;
    constexpr int fade = 2400;
    auto p = makeCleaner (rate, 0.0f, 0.0f, 64);
    const auto& rumble = p->getRumbleFilter();

    set (*p, "Rumbling", 2.0f);
    runFrames (*p, 64);
    ASSERT_TRUE (rumble.isFading());
    // The current coefficients are already the fade's target, so they show which setting is being
    // taken while the fade still runs.
    EXPECT_EQ (current (rumble), values (QSCleanerAudioProcessor::designRumble (rate, 0.2f)));

    // Three moves while that fade runs: they wait, and only the last is taken.
    for (const auto v : { 4.0f, 6.0f, 8.0f })
    {
        // Three runs of 640 frames make 1920, still inside the 2400 of the fade.
        set (*p, "Rumbling", v);
        runFrames (*p, 640);
        EXPECT_EQ (current (rumble), values (QSCleanerAudioProcessor::designRumble (rate, 0.2f))) << v;
    }

    // The remaining 480 frames complete the first fade exactly, and the waiting setting starts at
    // that same block end.
    runFrames (*p, fade - 3 * 640);
    ASSERT_TRUE (rumble.isFading()) << "a second fade, to the latest setting";
    EXPECT_EQ (current (rumble), values (QSCleanerAudioProcessor::designRumble (rate, 0.8f)));

    runFrames (*p, fade);
    EXPECT_FALSE (rumble.isFading());
    EXPECT_FALSE (rumble.hasPendingCoefficients());
}

TEST (QSCleanerFades, TheLatestSettingWinsWhenTwoThreadsTurnTheKnobs)
{
    constexpr double rate = 48000.0;
    auto p = makeCleaner (rate, 0.0f, 0.0f, 64);

    std::atomic<bool> go { false };
    // Two threads share each knob and wait for one flag, so their writes overlap with each other
    // and with the rendering below.
    const auto turn = [&] (const char* id, int seed)
    {
        juce::Random random (seed);

        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < 3000; ++i)
            parameter (*p, id).setValueNotifyingHost (random.nextFloat());
    };

    std::thread a (turn, "Rumbling", 1), b (turn, "Rumbling", 2), c (turn, "Harsh", 3), d (turn, "Harsh", 4);
    go = true;

    for (int i = 0; i < 200; ++i)
        runFrames (*p, 64);

    for (auto* t : { &a, &b, &c, &d })
        t->join();

    // Fixes the last "Harsh" value. "Rumbling" is left at whichever thread wrote last, so it is
    // read back from the parameter.
    set (*p, "Harsh", 3.3f);
    // Room for a running fade, a waiting one and one more, plus two blocks for the block ends at
    // which they start.
    runFrames (*p, 3 * 2400 + 128);

    const auto rumbling = get (*p, "Rumbling") / 10.0f;
    EXPECT_EQ (current (p->getRumbleFilter()), values (QSCleanerAudioProcessor::designRumble (rate, rumbling)));
    EXPECT_EQ (current (p->getHarshFilter()), values (QSCleanerAudioProcessor::designHarsh (rate, 0.33f)));
}

TEST (QSCleanerResponse, NoSampleRateGivesIdentityFilters)
{
    // A leading 1 and four zeros pass the input unchanged; with a rate of 0 there is no frequency
    // scale to place a corner on.
    const std::array<float, 5> identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    for (const auto v : { 0.0f, 0.5f, 1.0f })
    {
        EXPECT_EQ (values (QSCleanerAudioProcessor::designRumble (0.0, v)), identity);
        EXPECT_EQ (values (QSCleanerAudioProcessor::designHarsh (0.0, v)), identity);
    }
}
