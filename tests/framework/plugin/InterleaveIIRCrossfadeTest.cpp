#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace BATest;

namespace
{
using Ptr = juce::dsp::IIR::Coefficients<float>::Ptr;

/** A flat section of gain g: makes the fade visible as a level ramp. */
Ptr flat (float g)
{
    return new juce::dsp::IIR::Coefficients<float> (g, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

template <typename Section>
void run (Section& section, Interleaved& x)
{
    x.refresh();
    auto block = x.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (block));
}

/** Runs a block of constant 1 (refilled, as processing is in place). */
template <typename Section>
void runOnes (Section& section, Interleaved& x)
{
    std::fill (x.data.begin(), x.data.end(), 1.0f);
    auto block = x.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (block));
}

/** A cross-fading section prepared at fs with blocks of `blockSize`, faded in to a
    flat gain of 1 and settled. */
struct CrossfadeFixture : public ::testing::Test
{
    void prepare (double fs, int blockSize = 64)
    {
        section.prepare ({ fs, (juce::uint32) blockSize, 2 });
        section.setCoefficients (flat (1.0f));
    }

    void settle()
    {
        // The first block hands the set over, the next ones fade it in.
        Interleaved first (1, 1.0f);
        run (section, first);
        Interleaved x ((size_t) section.getFadeLengthFrames() + 64, 1.0f);
        run (section, x);
        ASSERT_FALSE (section.isFading());
    }

    BA::InterleaveIIRCrossfade section;
};
} // namespace

TEST_F (CrossfadeFixture, FreshSectionIsSilentAndFadesInOverTheRampLength)
{
    for (auto [fs, frames] : { std::pair { 48000.0, 2400 }, std::pair { 44100.0, 2205 } })
    {
        prepare (fs);
        EXPECT_EQ (section.getFadeLengthFrames(), frames);

        // First block: the set is taken over at its end; until then, silence.
        Interleaved first (64, 1.0f);
        run (section, first);

        for (auto v : first.data)
            ASSERT_EQ (v, 0.0f);

        ASSERT_TRUE (section.isFading());

        // Constant 1 in: the output is the fade gain, k / length on frame k.
        Interleaved x ((size_t) frames + 10, 1.0f);
        run (section, x);

        for (size_t k = 0; k < (size_t) frames; k += 97)
            EXPECT_NEAR (x.left (k), (float) k / (float) frames, 1.0e-6f) << k;

        EXPECT_LT (x.left ((size_t) frames - 1), 1.0f);
        EXPECT_EQ (x.left ((size_t) frames), 1.0f);
        EXPECT_EQ (x.right ((size_t) frames), 1.0f);
        EXPECT_FALSE (section.isFading());
    }
}

TEST_F (CrossfadeFixture, ChangeDuringAFadeWaitsForItsEnd)
{
    prepare (48000.0);
    settle();

    section.setCoefficients (flat (2.0f));
    Interleaved block (64, 1.0f);
    runOnes (section, block); // hands over: a fade 1 → 2 starts
    ASSERT_TRUE (section.isFading());

    section.setCoefficients (flat (4.0f));

    // 2400 frames of fade in blocks of 64: the fade reaches 2 during block 38 (frame
    // 2400 is frame 32 of it); only after that block does the 4 take over.
    size_t frame = 0;

    for (int b = 0; b < 37; ++b)
    {
        runOnes (section, block);
        frame += 64;
        EXPECT_EQ (section.getCurrentCoefficients (0)[0], 2.0f) << "block " << b;
        EXPECT_TRUE (section.hasPendingCoefficients());
    }

    runOnes (section, block);
    EXPECT_NEAR (block.left (31), 2.0f - 1.0f / 2400.0f, 1.0e-6f) << "one frame before the end of the fade";
    EXPECT_LT (block.left (31), 2.0f);
    EXPECT_EQ (block.left (32), 2.0f);
    EXPECT_EQ (block.left (63), 2.0f);
    EXPECT_EQ (section.getCurrentCoefficients (0)[0], 4.0f);
    EXPECT_TRUE (section.isFading());
    EXPECT_FALSE (section.hasPendingCoefficients());
}

TEST_F (CrossfadeFixture, SeveralChangesDuringOneFadeGiveOneFurtherFadeToTheLast)
{
    prepare (48000.0, 512);
    settle();

    section.setCoefficients (flat (2.0f));
    Interleaved block (512, 1.0f);
    runOnes (section, block);
    ASSERT_TRUE (section.isFading());

    section.setCoefficients (flat (3.0f));
    section.setCoefficients (flat (5.0f));
    section.setCoefficients (flat (4.0f));

    // Run well past two fades, recording the level.
    std::vector<float> level;

    for (int b = 0; b < 20; ++b)
    {
        runOnes (section, block);
        for (size_t i = 0; i < block.frames; ++i)
            level.push_back (block.left (i));
    }

    // The level never goes above 4 nor passes through 3 or 5 plateaus: it rises
    // monotonically from below 2 to 4 and stays.
    for (size_t i = 1; i < level.size(); ++i)
        ASSERT_GE (level[i], level[i - 1] - 1.0e-6f) << i;

    EXPECT_EQ (level.back(), 4.0f);
    EXPECT_FALSE (section.isFading());
    EXPECT_FALSE (section.hasPendingCoefficients());

    // Exactly one fade from 2 to 4: the level sits at 2 between the two fades for the
    // rest of the block in which the first one ended, then ramps over 2400 frames.
    const auto firstAtFour = (size_t) std::distance (level.begin(), std::find (level.begin(), level.end(), 4.0f));
    const auto lastAtTwo = (size_t) std::distance (level.begin(), std::find_if (level.begin(), level.end(), [] (float v) { return v > 2.0f; })) - 1;
    EXPECT_EQ (level[lastAtTwo], 2.0f);
    EXPECT_EQ (firstAtFour - lastAtTwo, 2400u);
}

TEST_F (CrossfadeFixture, BlockOfTheRampLengthCompletesTheFadeWithinIt)
{
    prepare (44100.0, 4096);
    Interleaved first (16, 1.0f);
    run (section, first);

    Interleaved x (2205, 1.0f);
    run (section, x);
    EXPECT_FALSE (section.isFading());
    EXPECT_LT (x.left (2204), 1.0f);

    // A new set is taken at the end of the very next block.
    section.setCoefficients (flat (0.5f));
    Interleaved y (10, 1.0f);
    run (section, y);
    EXPECT_EQ (y.left (9), 1.0f);
    EXPECT_TRUE (section.isFading());
}

TEST_F (CrossfadeFixture, BlocksLargerThanPreparedAreProcessedWhole)
{
    prepare (48000.0, 32);
    settle();

    auto x = noise (1000, 9);
    const auto original = x;
    run (section, x);
    EXPECT_EQ (x.data, original.data);
}

TEST (InterleaveIIRCrossfade, SettledCascadesEqualTheirSectionsInSeries)
{
    const double fs = 48000.0;
    const auto peak = BA::CoeffIIR<float>::makePeak (fs, 700.0f, 1.5f, 3.0f);
    const auto shelf = BA::CoeffIIR<float>::makeHighShelf (fs, 4000.0f, 0.7f, 0.3f, 0.0f);
    const auto firstOrder = BA::CoeffIIR<float>::makeFirstOrderLowPass (fs, 2000.0f, 1.0f);

    BA::InterleaveIIRCrossfade2 two;
    BA::InterleaveIIRCrossfade3 three;

    two.prepare ({ fs, 256, 2 });
    three.prepare ({ fs, 256, 2 });
    two.setCoefficients (peak, shelf);
    three.setCoefficients (peak, *firstOrder);

    Interleaved warm (1, 0.0f);
    run (two, warm);
    run (three, warm);
    Interleaved fade (3000, 0.0f);
    run (two, fade);
    run (three, fade);
    ASSERT_FALSE (two.isFading());
    ASSERT_FALSE (three.isFading());

    BA::InterleaveIIR p2, s2, p3, f3;
    p2.setCoefficients (peak);
    s2.setCoefficients (shelf);
    p3.setCoefficients (peak);
    f3.setCoefficients (firstOrder);

    const auto input = noise (700, 11);
    auto a = input, b = input, c = input, d = input;
    run (two, a);
    run (three, c);

    auto bb = b.block();
    p2.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (bb));
    s2.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (bb));
    auto db = d.block();
    p3.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (db));
    f3.processFirstOrder (juce::dsp::ProcessContextReplacing<float> (db));

    EXPECT_EQ (a.data, b.data);
    EXPECT_EQ (c.data, d.data);
}

TEST (InterleaveIIRCrossfade, FadeMixesOldFilterWithItsStateAndNewFilterFromRest)
{
    // Old path: a one-frame delay (b1 = 1); new path: gain 3. Mid-fade the output is
    // B + (A − B)·g with A = 3·x and B = the delayed x continuing its state.
    BA::InterleaveIIRCrossfade section;
    section.prepare ({ 48000.0, 64, 2 });
    section.setCoefficients (Ptr (new juce::dsp::IIR::Coefficients<float> (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f)));

    Interleaved handOver (1);
    run (section, handOver);

    Interleaved ramp (3000);
    for (size_t i = 0; i < ramp.frames; ++i)
        ramp.left (i) = ramp.right (i) = (float) (i + 1);

    run (section, ramp);
    ASSERT_FALSE (section.isFading());

    section.setCoefficients (flat (3.0f));
    Interleaved one (1, 7.0f);
    run (section, one); // delay path outputs the last ramp value; hand-over after it
    EXPECT_EQ (one.left (0), 3000.0f);

    Interleaved x (100);
    for (size_t i = 0; i < x.frames; ++i)
        x.left (i) = x.right (i) = (float) (10 + i);

    run (section, x);

    for (size_t k = 0; k < x.frames; ++k)
    {
        const auto previousInput = k == 0 ? 7.0f : (float) (10 + k - 1);
        const auto a = 3.0f * (float) (10 + k);
        const auto g = (float) k / 2400.0f;
        EXPECT_NEAR (x.left (k), previousInput + (a - previousInput) * g, 1.0e-4f) << k;
    }
}

TEST (InterleaveIIRCrossfade, ResetEndsTheFadeAndKeepsAWaitingSet)
{
    BA::InterleaveIIRCrossfade section;
    section.prepare ({ 48000.0, 64, 2 });
    section.setCoefficients (flat (1.0f));

    Interleaved x (64, 1.0f);
    run (section, x);
    ASSERT_TRUE (section.isFading());

    section.setCoefficients (flat (2.0f));
    section.reset();
    EXPECT_FALSE (section.isFading());

    std::fill (x.data.begin(), x.data.end(), 1.0f);
    run (section, x);
    EXPECT_EQ (x.left (63), 1.0f);
    EXPECT_EQ (section.getCurrentCoefficients (0)[0], 2.0f) << "the waiting set was taken at the block end";
}

TEST_F (CrossfadeFixture, AWaitingSetTakenWithoutFadeFiltersFromTheFirstFrame)
{
    prepare (48000.0);
    section.setCoefficients (flat (0.25f));
    section.setCoefficients (flat (0.5f));
    section.takeWaitingSetWithoutFade();

    EXPECT_FALSE (section.isFading());
    EXPECT_FALSE (section.hasPendingCoefficients());

    Interleaved x (64, 1.0f);
    run (section, x);

    for (auto v : x.data)
        ASSERT_EQ (v, 0.5f);

    // Nothing waits: a later set fades in as usual, from the one taken.
    section.setCoefficients (flat (1.0f));
    runOnes (section, x);
    EXPECT_EQ (x.data.back(), 0.5f);
    runOnes (section, x);
    EXPECT_TRUE (section.isFading());
    EXPECT_GT (x.data.back(), 0.5f);
    EXPECT_LT (x.data.back(), 1.0f);
}

namespace
{
/** Runs noise through two cascades in blocks of varied sizes, giving both the same new set
    every 900 frames or so (fades, and sets that wait for one), and returns both outputs.
    `step (x, y, n)` processes the next n frames of the first output (x) and of the
    second (y) in place. */
template <typename Step>
std::pair<Interleaved, Interleaved> runWithSetsInVariedBlocks (BA::InterleaveIIRCrossfade3& first,
                                                               BA::InterleaveIIRCrossfade3& second,
                                                               unsigned seed, Step&& step)
{
    const double fs = 48000.0;
    const auto peak = BA::CoeffIIR<float>::makePeak (fs, 700.0f, 1.5f, 3.0f);
    const auto shelf = BA::CoeffIIR<float>::makeHighShelf (fs, 4000.0f, 0.7f, 0.3f, 0.0f);
    const auto firstOrder = BA::CoeffIIR<float>::makeFirstOrderLowPass (fs, 2000.0f, 1.0f);

    for (auto* c : { &first, &second })
    {
        c->prepare ({ fs, 64, 2 });
        c->setCoefficients (peak, *firstOrder);
    }

    const auto input = noise (6000, seed);
    auto a = input, b = input;
    const size_t blockSizes[] { 37, 64, 1, 200, 5 };

    for (size_t done = 0, k = 0; done < input.frames; ++k)
    {
        const auto n = std::min (blockSizes[k % std::size (blockSizes)], input.frames - done);

        if (k % 23 == 11 || k % 23 == 13)
        {
            const auto& next = (k / 23) % 2 == 0 ? shelf : peak;
            first.setCoefficients (next, *firstOrder);
            second.setCoefficients (next, *firstOrder);
        }

        step (a.data.data() + 2 * done, b.data.data() + 2 * done, n);
        done += n;
    }

    return { a, b };
}
} // namespace

// A fixed section run in the same pass before the cascade gives what the section over
// the block and then the cascade give, settled, while a fade runs and when a set waits.
TEST (InterleaveIIRCrossfade, AFixedSectionBeforeTheCascadeInOnePassEqualsTwoPasses)
{
    const auto lowPass = BA::CoeffIIR<float>::makeLowPass (48000.0, 5000.0f, 0.8f, 1.0f);
    const auto highPass = BA::CoeffIIR<float>::makeFirstOrderHighPass (48000.0, 30.0f, 1.0f);

    for (const int fixedOrder : { 1, 2 })
    {
        BA::InterleaveIIRCrossfade3 fused, separate;
        BA::InterleaveIIR fixedFused, fixedSeparate;

        for (auto* s : { &fixedFused, &fixedSeparate })
            s->setCoefficients (fixedOrder == 1 ? highPass : lowPass);

        const auto [a, b] = runWithSetsInVariedBlocks (fused, separate, 21, [&] (float* x, float* y, size_t n)
        {
            if (fixedOrder == 1)
            {
                BA::InterleaveIIR::FirstOrderKernel kernel (fixedFused);
                fused.processAfter (kernel, x, x, n);
                kernel.save (fixedFused);
            }
            else
            {
                BA::InterleaveIIR::SecondOrderKernel kernel (fixedFused);
                fused.processAfter (kernel, x, x, n);
                kernel.save (fixedFused);
            }

            fixedSeparate.process (fixedOrder, y, y, n);
            separate.process (y, y, n);
        });

        EXPECT_EQ (a.data, b.data) << "fixed section of order " << fixedOrder;
    }
}

// Sections on both sides of the cascade in one pass give what three passes give, settled,
// while a fade runs and when a set waits.
TEST (InterleaveIIRCrossfade, SectionsBeforeAndAfterTheCascadeInOnePassEqualThreePasses)
{
    BA::InterleaveIIRCrossfade3 fused, separate;
    BA::InterleaveIIR beforeFused, beforeSeparate, afterFused, afterSeparate;

    for (auto* s : { &beforeFused, &beforeSeparate })
        s->setCoefficients (BA::CoeffIIR<float>::makeFirstOrderHighPass (48000.0, 30.0f, 1.0f));

    for (auto* s : { &afterFused, &afterSeparate })
        s->setCoefficients (BA::CoeffIIR<float>::makeLowPass (48000.0, 5000.0f, 0.8f, 1.0f));

    const auto [a, b] = runWithSetsInVariedBlocks (fused, separate, 23, [&] (float* x, float* y, size_t n)
    {
        BA::InterleaveIIR::FirstOrderKernel before (beforeFused);
        BA::InterleaveIIR::SecondOrderKernel after (afterFused);
        fused.processBetween (before, after, x, x, n);
        before.save (beforeFused);
        after.save (afterFused);

        beforeSeparate.processFirstOrder (y, y, n);
        separate.process (y, y, n);
        afterSeparate.processSecondOrder (y, y, n);
    });

    EXPECT_EQ (a.data, b.data);
}
