// The drive pedals' shared clipping curve.
#include <PedalCurve.h>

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
