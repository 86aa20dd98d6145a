/*
 * Tests a stereo shaping stage that reads a curve from a lookup table and outputs f(u) − f(−u),
 * where u is the input plus the sensitivity times a low-passed absolute value of that channel. The
 * fixture owns the table and the stage, sets the stage up through prepare and sends interleaved
 * blocks through run. The expected values come from the curve itself and from a double-precision
 * envelope, not from the table. Further cases cover extreme input, a stage with no curve, and a
 * first-order section run inside the stage.
 */
#include <framework/plugin/DynLookUpTable.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace BATest;

namespace
{
/** An asymmetric test curve: the stage's output is its odd part, lifted by the envelope. */
double curve (double x)
{
    // The square term is even, so it cancels in f(u) − f(−u) and leaves 2·tanh(2u). It does add to
    // each single table read, so a stage that read only one side would fail.
    return std::tanh (2.0 * x) + 0.3 * x * x;
}

struct DynLookUpTableFixture : public ::testing::Test
{
    // 1025 points over −1 to 1 are 1/512 apart, which puts one point exactly on 0.
    DynLookUpTableFixture()
        : table ([] (float x) { return (float) curve (x); }, -1.0f, 1.0f, 1025)
    {
    }

    void prepare (float sensitivity, float cutoff, double fs = 48000.0, int blockSize = 256)
    {
        shaper.sensitivity = sensitivity;
        shaper.envelopeCutoff = cutoff;
        // The stage is given the address of the fixture's table, so the table must outlive its
        // use.
        shaper.lookUpTable = &table;
        shaper.prepare ({ fs, (juce::uint32) blockSize, 2 });
    }

    void run (Interleaved& x)
    {
        // The context refers to the block it is given, so the block needs a name and must live
        // through the call.
        auto block = x.block();
        shaper.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    /** f(u) − f(−u) with f clamped to the table's range, as the table evaluates it. */
    static double expected (double u)
    {
        // Both reads are clamped on their own: u = 1.2 gives f(1) − f(−1), about 1.928.
        const auto f = [] (double v) { return curve (std::clamp (v, -1.0, 1.0)); };
        return f (u) - f (-u);
    }

    // Declared before the stage that points to it, so it is destroyed after it.
    juce::dsp::LookupTableTransform<float> table;
    BA::DynLookUpTable<float, 2> shaper;
};
} // namespace

TEST_F (DynLookUpTableFixture, WithoutEnvelopeTheStageIsTheOddPartOfTheCurve)
{
    // A cutoff of 0 switches the envelope off, so the sensitivity of 0.2 must have no effect.
    prepare (0.2f, 0.0f);

    Interleaved x (401);
    for (size_t i = 0; i < x.frames; ++i)
    {
        // The ramp runs from −1.2 to 1.2, past both ends of the table, so the clamped ends are
        // tested too. The right channel stays within ±0.6.
        x.left (i) = -1.2f + 2.4f * (float) i / 400.0f;
        x.right (i) = 0.5f * x.left (i);
    }

    const auto input = x;
    run (x);

    // Linear interpolation of 1025 points: good to a few 1e-6 on this curve.
    for (size_t i = 0; i < x.frames; ++i)
    {
        EXPECT_NEAR (x.left (i), expected (input.data[2 * i]), 2.0e-5) << input.data[2 * i];
        EXPECT_NEAR (x.right (i), expected (input.data[2 * i + 1]), 2.0e-5);
    }
}

TEST_F (DynLookUpTableFixture, EnvelopeLiftsTheOperatingPointPerChannel)
{
    const double fs = 48000.0;
    prepare (0.2f, 10.0f, fs, 128);

    // The test's own envelope: |x| through the pre-warped 10 Hz first-order low-pass.
    const auto K = bilinearK (fs, 10.0);
    const auto w = 2.0 * pi * 10.0;
    // This is w/(s + w) with s replaced by K(z − 1)/(z + 1). Its gain at DC is 2w/(2w) = 1, so a
    // steady level passes unchanged.
    ReferenceBiquad envL { w / (K + w), w / (K + w), 0.0, (w - K) / (K + w), 0.0 };
    ReferenceBiquad envR = envL;

    double worst = 0.0;

    for (int b = 0; b < 100; ++b)
    {
        Interleaved x (128);

        for (size_t i = 0; i < x.frames; ++i)
        {
            // Time counts on across blocks. The sines have no jumps, and the stage must carry its
            // envelope from block to block to match.
            const auto t = (double) (b * 128 + (int) i) / fs;
            x.left (i) = (float) (0.6 * std::sin (2.0 * pi * 220.0 * t));
            x.right (i) = (float) (0.1 * std::sin (2.0 * pi * 330.0 * t));
        }

        const auto input = x;
        run (x);

        for (size_t i = 0; i < x.frames; ++i)
        {
            const auto l = (double) input.data[2 * i];
            const auto r = (double) input.data[2 * i + 1];
            // Each call advances the reference filter by one sample, so it must run exactly once
            // per frame and in order.
            const auto ul = l + 0.2 * envL (std::abs (l));
            const auto ur = r + 0.2 * envR (std::abs (r));
            worst = std::max (worst, std::abs (x.left (i) - expected (ul)));
            worst = std::max (worst, std::abs (x.right (i) - expected (ur)));
        }
    }

    EXPECT_LT (worst, 5.0e-5);
}

TEST_F (DynLookUpTableFixture, ConstantInputSettlesToTheLiftedCurve)
{
    prepare (0.2f, 10.0f);

    const float c = 0.4f;
    for (int b = 0; b < 60; ++b) // 0.32 s: ten time constants of the 10 Hz envelope
    {
        Interleaved x (256, c);
        run (x);

        if (b == 59)
        {
            // The envelope of a constant settles at its absolute value, so u = 0.4 + 0.2 · 0.4 =
            // 0.48, still inside the table.
            const auto u = c + 0.2 * std::abs (c);
            EXPECT_NEAR (x.left (255), expected (u), 2.0e-4);
            EXPECT_NEAR (x.right (255), expected (u), 2.0e-4);
        }
    }
}

TEST_F (DynLookUpTableFixture, SilenceStaysSilentAndBadInputStaysFinite)
{
    prepare (0.2f, 10.0f, 48000.0, 64);

    Interleaved silence (1000); // larger than the prepared block
    run (silence);

    // Exact zero is expected: the envelope stays at 0 and f(0) − f(0) cancels without rounding.
    for (auto v : silence.data)
        ASSERT_EQ (v, 0.0f);

    Interleaved loud (64, 50.0f);
    loud.left (3) = std::numeric_limits<float>::infinity();
    loud.right (3) = -std::numeric_limits<float>::infinity();
    run (loud);
    // Frame 0 comes before the infinities at frame 3, so it shows plain clamping of 50.
    EXPECT_NEAR (loud.left (0), expected (1.0), 1.0e-5) << "inputs beyond the range are clamped";

    for (auto v : loud.data)
        EXPECT_TRUE (std::isfinite (v));

    Interleaved nan (8, std::numeric_limits<float>::quiet_NaN());
    run (nan); // must not index outside the table
}

TEST_F (DynLookUpTableFixture, StageWithoutCurvePassesTheBlock)
{
    // Calls the stage directly, because the fixture's own prepare would set the curve.
    shaper.prepare ({ 48000.0, 64, 2 });
    const auto original = noise (64, 3);
    auto x = original;
    run (x);
    EXPECT_EQ (x.data, original.data);
}

TEST_F (DynLookUpTableFixture, FirstOrderSectionInFrontGivesTheSameBlockAsRunningItFirst)
{
    prepare (0.2f, 10.0f, 192000.0, 256);

    // The envelope is state, so the comparison needs a second stage with the same settings.
    BA::DynLookUpTable<float, 2> separate;
    separate.sensitivity = 0.2f;
    separate.envelopeCutoff = 10.0f;
    separate.lookUpTable = &table;
    separate.prepare ({ 192000.0, 256, 2 });

    // Two sections with equal coefficients: a shared one would filter every block twice and
    // advance its state twice.
    BA::InterleaveIIR fused, first;

    for (auto* s : { &fused, &first })
        s->setCoefficients (BA::CoeffIIR<float>::designFromAnalog (192000.0, 130.0f, 0.0f, -3.0f, 0.0f, 816.81409f, 1.0f, 0.0f, true));

    // Blocks longer than prepared too: the section's state carries across the pieces.
    for (const size_t n : { (size_t) 256, (size_t) 100, (size_t) 700, (size_t) 1 })
    {
        auto a = noise (n, (unsigned) n, 0.6f);
        auto b = a;

        shaper.process (a.data.data(), a.data.data(), n, &fused);

        first.processFirstOrder (b.data.data(), b.data.data(), n);
        separate.process (b.data.data(), b.data.data(), n);

        // Bit-exact equality, so the combined path must round just as the two separate steps do.
        ASSERT_EQ (a.data, b.data) << n;
    }

    // Without a curve the stage is just the section.
    BA::DynLookUpTable<float, 2> bare;
    bare.prepare ({ 192000.0, 256, 2 });
    auto c = noise (64, 9, 0.6f);
    auto d = c;
    // Both sections have run the same 1057 frames by now, so their states still match and the
    // outputs can be compared exactly.
    bare.process (c.data.data(), c.data.data(), 64, &fused);
    first.processFirstOrder (d.data.data(), d.data.data(), 64);
    EXPECT_EQ (c.data, d.data);
}
