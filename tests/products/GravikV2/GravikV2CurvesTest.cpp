/*
 * Checks the waveshaping tables of the amplifier: the preamp curve's listed rows and shape, the
 * power amp's two lopsided curves, and the cube. Values go through the lookup in place and are
 * compared with the function behind the table, with exact equality where the input falls on a
 * table point. The end of the file covers hostile input, and requires the combined one-pass stages
 * to give the same floats as the single lookups run in sequence.
 */
#include "GravikV2TestSupport.h"

#include <limits>

using namespace GravikV2Test;
using BA::GravikV2::Curves;
using BA::GravikV2::PreampTable;

namespace
{
float read (const Curves::Table& table, float x)
{
    // The lookup writes over its input; x is a by-value copy, so the caller's number stays as it
    // was.
    Curves::apply (table, &x, 1);
    return x;
}
} // namespace

TEST (GravikV2PreampTable, PassesExactlyThroughTheListedRows)
{
    // Row i stands for x = -1 + 2 * i / 1022, so row 511 is the exact centre, where silence must
    // stay 0.
    const std::pair<int, float> rows[] = {
        { 0, -0.9021471f }, { 200, -0.7991081f }, { 400, -0.6852459f }, { 470, -0.5791646f }, { 490, -0.3626084f },
        { 505, -0.1144063f }, { 511, 0.0f }, { 515, 0.0812768f }, { 530, 0.3808360f }, { 560, 0.8239620f },
        { 600, 0.9961314f }, { 644, 1.0000001f }, { 800, 0.9831991f }, { 1022, 0.9035169f },
    };

    const auto& table = PreampTable::values();
    // An assertion, because the rows below index up to 1022 and must not run on a shorter table.
    ASSERT_EQ (table.size(), 1023u);

    for (const auto& [index, value] : rows)
        EXPECT_EQ (table[(size_t) index], value) << "row " << index;
}

TEST (GravikV2PreampTable, RisesToItsPeakAtIndex644ThenFallsGently)
{
    const auto& table = PreampTable::values();

    for (size_t i = 0; i < 644; ++i)
        ASSERT_LT (table[i], table[i + 1]) << i;

    for (size_t i = 644; i < 1022; ++i)
        ASSERT_GT (table[i], table[i + 1]) << i;

    EXPECT_EQ (*std::min_element (table.begin(), table.end()), -0.9021471f);
    EXPECT_EQ (std::max_element (table.begin(), table.end()) - table.begin(), 644);

    // Steep through zero, slow on the negative side.
    EXPECT_GT (table[512] - table[511], 10.0f * (table[201] - table[200]));

    // About 1 near x = 0.21 (index 618).
    EXPECT_NEAR (table[618], 1.0f, 0.005f);
}

TEST (GravikV2PreampTable, IsSmoothWithoutKinksAtTheRows)
{
    // Straight lines between the rows would turn the slope by up to 0.009 per step at
    // a row; the curve's slope changes gradually everywhere.
    const auto& table = PreampTable::values();
    auto largestTurn = 0.0;

    // Compares the steps on either side of each point, so the first and last points, which have
    // one neighbour, are left out. The subtraction is done in double to keep rounding out of these
    // small differences.
    for (size_t i = 1; i + 1 < table.size(); ++i)
    {
        const auto before = (double) table[i] - (double) table[i - 1];
        const auto after = (double) table[i + 1] - (double) table[i];
        largestTurn = std::max (largestTurn, std::abs (after - before));
    }

    EXPECT_LT (largestTurn, 0.002);
}

TEST (GravikV2PreampTable, EvaluatesTheTableWithLinearInterpolationAndClampsItsInput)
{
    const auto& table = PreampTable::values();

    for (const auto i : { 0, 200, 511, 644, 1022 })
        EXPECT_FLOAT_EQ (PreampTable::evaluate (-1.0f + 2.0f * (float) i / 1022.0f), table[(size_t) i]) << i;

    // Position 511.5 lies midway between two rows, at x of about 0.00098, so the result is their
    // mean.
    const auto halfway = -1.0f + 2.0f * 511.5f / 1022.0f;
    EXPECT_NEAR (PreampTable::evaluate (halfway), 0.5f * (table[511] + table[512]), 1.0e-5f);

    EXPECT_EQ (PreampTable::evaluate (3.0f), table[1022]);
    EXPECT_EQ (PreampTable::evaluate (-3.0f), table[0]);
}

TEST (GravikV2Curves, TablesHoldTheirFunctionsAt1025PointsAndClampBeyondTheRange)
{
    const Curves curves;

    for (int i = 0; i <= 1024; i += 8)
    {
        // The points are 1/512 apart and every eighth one is visited. These x are exact in float,
        // so the lookup lands on a stored value and equality can be demanded; between the points
        // interpolation would differ from the function.
        const auto x = -1.0f + 2.0f * (float) i / 1024.0f;
        EXPECT_EQ (read (curves.getPreamp(), x), PreampTable::evaluate (x)) << x;
        EXPECT_EQ (read (curves.getPositiveHeavy(), x), Curves::positiveHeavyFunction (x)) << x;
        EXPECT_EQ (read (curves.getNegativeHeavy(), x), Curves::negativeHeavyFunction (x)) << x;
        EXPECT_EQ (read (curves.getCube(), x), x * x * x) << x;
    }

    EXPECT_EQ (read (curves.getPreamp(), 0.0f), 0.0f);
    EXPECT_EQ (read (curves.getPreamp(), 7.0f), PreampTable::values()[1022]);
    EXPECT_EQ (read (curves.getPreamp(), -7.0f), PreampTable::values()[0]);
    // The input is clamped, not the result: 2 is read as 1, whose cube is 1, and not as 8.
    EXPECT_EQ (read (curves.getCube(), 2.0f), 1.0f);
    EXPECT_EQ (read (curves.getCube(), -2.0f), -1.0f);
}

TEST (GravikV2Curves, PowerAmpCurvesAreHeavyOnOneSideEach)
{
    // Each curve saturates towards full scale on its heavy side, about 0.887 at an input of 0.5,
    // and stays within 0.1 or 0.08 on the other. The two are therefore not exact mirror images.
    EXPECT_NEAR (Curves::positiveHeavyFunction (0.5f), std::tanh (1.41), 1.0e-6);
    EXPECT_NEAR (Curves::positiveHeavyFunction (-0.5f), 0.1 * std::tanh (-4.41), 1.0e-6);
    EXPECT_NEAR (Curves::negativeHeavyFunction (0.5f), 0.08 * std::tanh (4.41), 1.0e-6);
    EXPECT_NEAR (Curves::negativeHeavyFunction (-0.5f), std::tanh (-1.41), 1.0e-6);

    const Curves curves;
    float data[] = { -0.3f, 0.0f, 0.6f };
    curves.applyPushPull (data, 3);

    // applyPushPull has overwritten the inputs, so they are written out again here. Each output is
    // the sum of both curves read at the same x.
    for (const auto& [x, y] : { std::pair { -0.3f, data[0] }, std::pair { 0.0f, data[1] }, std::pair { 0.6f, data[2] } })
        EXPECT_NEAR (y, read (curves.getPositiveHeavy(), x) + read (curves.getNegativeHeavy(), x), 1.0e-6) << x;
}

TEST (GravikV2Curves, CorruptInputCannotReadOutsideATable)
{
    const Curves curves;
    // NaN is the awkward one: ordered comparisons with it are false, so a simple clamp can let it
    // through to the table index.
    float data[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), 1.0e30f };

    for (const auto* table : { &curves.getPreamp(), &curves.getPositiveHeavy(), &curves.getNegativeHeavy(), &curves.getCube() })
    {
        // A fresh copy for each table, since apply replaces the data it reads.
        float copy[4];
        std::copy (std::begin (data), std::end (data), copy);
        Curves::apply (*table, copy, 4);

        for (const auto y : copy)
            EXPECT_TRUE (std::isfinite (y));
    }
}

TEST (GravikV2Curves, OnePassStagesEqualTheCurvesAppliedOneAfterTheOther)
{
    const Curves curves;
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    juce::Random random (9);
    std::vector<float> x (4096);

    for (auto& v : x)
        v = 3.0f * (random.nextFloat() - 0.5f) * (random.nextBool() ? 1.0f : 0.01f);

    auto fused = x, separate = x;
    curves.applyPreampStages (fused.data(), fused.size());
    Curves::apply (curves.getPreamp(), separate.data(), separate.size());
    // The first stage's output is inverted and raised five times before the second lookup, which
    // drives much of it into the clamp.
    juce::FloatVectorOperations::multiply (separate.data(), -5.0f, (int) separate.size());
    Curves::apply (curves.getPreamp(), separate.data(), separate.size());
    // Exact equality means that the combined loop must keep the order of its float operations; a
    // rearranged sum or product could fail.
    EXPECT_EQ (fused, separate);

    fused = x;
    separate = x;
    std::vector<float> fusedCube (x.size()), separateCube (x.size());
    curves.applyPowerAmpStages (fused.data(), fusedCube.data(), fused.size());
    curves.applyPushPull (separate.data(), separate.size());
    // The cube is taken from the push-pull result, not from the input, and goes to a buffer of its
    // own, so both signals remain available.
    Curves::apply (curves.getCube(), separate.data(), separateCube.data(), separate.size());
    EXPECT_EQ (fused, separate);
    EXPECT_EQ (fusedCube, separateCube);
}
