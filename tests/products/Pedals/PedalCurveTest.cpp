// The drive pedals' shared clipping curve.
#include <PedalCurve.h>

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>

#include <gtest/gtest.h>

TEST (PedalCurve, TableFiguresOfTheTwoKnees)
{
    const auto& t = BA::Pedal::curveTable();

    for (size_t i = 0; i <= 462; ++i)
        ASSERT_EQ (t[i], -0.502f) << i;
    EXPECT_NE (t[463], -0.502f);

    EXPECT_EQ (t[511], 0.0f);
    EXPECT_EQ (t[512], 0.078896f);
    EXPECT_EQ (t[520], 0.611645f);
    EXPECT_EQ (t[540], 0.979809f);
    EXPECT_NE (t[607], 1.0f);

    for (size_t i = 608; i <= 1022; ++i)
        ASSERT_EQ (t[i], 1.0f) << i;

    for (size_t i = 1; i < t.size(); ++i)
        ASSERT_GE (t[i], t[i - 1]) << i;
}

TEST (PedalCurve, TheWaveshaperClampsItsInputAndPassesZero)
{
    const BA::Pedal::Waveshaper shaper;
    float samples[] { -1.0f, -7.5f, -1.0e30f, 1.0f, 3.0f, 1.0e30f, 0.0f, -0.0f, 0.5f, -0.05f };
    shaper.process (samples, std::size (samples));

    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (samples[i], -0.502f) << i;
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ (samples[i], 1.0f) << i;
    EXPECT_EQ (samples[6], 0.0f);
    EXPECT_EQ (samples[7], 0.0f);
    EXPECT_NEAR (samples[8], BA::Pedal::curve (0.5f), 1e-6f);
    EXPECT_NEAR (samples[9], BA::Pedal::curve (-0.05f), 2e-3f);
}

// The curve, a section, the curve again in one pass: the values of three passes over the
// block, for every length (the pairs of frames and an odd last one), with the section's
// state carried from block to block.
TEST (PedalCurve, TheCurveAroundASectionInOnePassEqualsThreePasses)
{
    const BA::Pedal::Waveshaper shaper;
    BA::InterleaveIIR fused, separate;

    for (auto* section : { &fused, &separate })
        section->setCoefficients (BA::CoeffIIR<float>::designFromAnalog (192000.0, 60.0f, 0.0f, -1.0f, 0.0f, 376.99112f, 1.0f, 0.0f, true));

    juce::Random random (9);

    for (const auto frames : { 1u, 2u, 3u, 7u, 64u, 255u })
    {
        std::vector<float> block (2 * frames);

        for (auto& s : block)
            s = 3.0f * random.nextFloat() - 1.5f;

        auto expected = block;
        shaper.process (expected.data(), expected.size());
        separate.processFirstOrder (expected.data(), expected.data(), frames);
        shaper.process (expected.data(), expected.size());

        BA::InterleaveIIR::FirstOrderKernel between (fused);
        shaper.processTwiceAround (block.data(), frames, between);
        between.save (fused);

        EXPECT_EQ (block, expected) << frames << " frames";
    }
}
