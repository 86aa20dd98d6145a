/*
 * Compares a tabulated curve with JUCE's LookupTableTransform built from the same function, range
 * and point count, and demands exactly equal floats. A shared set of curves and inputs feeds the
 * block, located, four-wide, eight-wide and single-sample reads. Further tests cover the flat
 * ends, in-place blocks with NaN, and a waveshaper run with either table. Equality is exact
 * throughout, so a change in the order of the float arithmetic in the curve can fail these tests.
 */
#include <framework/plugin/DynLookUpTable.h>
#include <framework/plugin/TabulatedCurve.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// One set of constructor arguments, given alike to the curve and to the JUCE reference; the name
// appears in the trace of a failure.
struct CurveCase
{
    const char* name;
    std::function<float (float)> function;
    float minimum, maximum;
    size_t numPoints;
};

std::vector<CurveCase> curveCases()
{
    // The hard clip is flat below x = -0.5 / 3, about -0.167, and above 0.7 / 3, about 0.233.
    // Rounding to six decimals makes the fast tanh exactly 1 from about x = 0.19, where the plain
    // function would still creep upwards. The constant is flat over its whole range.
    return {
        { "tanh over -1..1, 1025 points", [] (float x) { return std::tanh (2.82f * x); }, -1.0f, 1.0f, 1025 },
        { "cube over -1..1, 1025 points", [] (float x) { return x * x * x; }, -1.0f, 1.0f, 1025 },
        { "sine over -3..5, 100 points", [] (float x) { return std::sin (x); }, -3.0f, 5.0f, 100 },
        { "square over 0.25..0.3, 7 points", [] (float x) { return x * x; }, 0.25f, 0.3f, 7 },
        // Flat at both ends, as the clippers' curves are.
        { "hard clip over -1..1, 1025 points", [] (float x) { return juce::jlimit (-0.5f, 0.7f, 3.0f * x); }, -1.0f, 1.0f, 1025 },
        { "rounded fast tanh over -1..1, 1025 points",
          [] (float x) { return (float) (std::round (std::tanh (40.0 * x) * 1.0e6) / 1.0e6); }, -1.0f, 1.0f, 1025 },
        { "constant over -1..1, 9 points", [] (float) { return 0.25f; }, -1.0f, 1.0f, 9 },
    };
}

/** Inputs across and beyond the range, the range's ends and the points themselves. */
std::vector<float> inputsFor (const CurveCase& c)
{
    // These ten come first, so the short blocks of 1, 3, 4 and 7 samples consist of edge cases
    // alone. For a range such as 0.25..0.3 the two zeros lie outside it as well.
    std::vector<float> inputs { c.minimum, c.maximum, 0.0f, -0.0f, c.minimum - 1.0f, c.maximum + 1.0f, 1.0e30f, -1.0e30f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    std::mt19937 rng (5);
    const auto span = c.maximum - c.minimum;
    // Reaches a fifth of the span past each end: -1.4..1.4 for a range of -1..1.
    std::uniform_real_distribution<float> wide (c.minimum - 0.2f * span, c.maximum + 0.2f * span);

    for (int i = 0; i < 5000; ++i)
        inputs.push_back (wide (rng));

    // n points bound n - 1 intervals, hence the divisor; 7 points over 0.25..0.3 lie about 0.0083
    // apart.
    for (size_t i = 0; i < c.numPoints; ++i)
        inputs.push_back (c.minimum + span * (float) i / (float) (c.numPoints - 1));

    return inputs;
}
} // namespace

TEST (TabulatedCurve, BlockReadsEqualTheJuceTransformBitForBit)
{
    for (const auto& c : curveCases())
    {
        SCOPED_TRACE (c.name);

        const BA::TabulatedCurve curve (c.function, c.minimum, c.maximum, c.numPoints);
        const juce::dsp::LookupTableTransform<float> reference (c.function, c.minimum, c.maximum, c.numPoints);
        const auto inputs = inputsFor (c);

        // Every length up to a few vectors and a tail, so the four-at-a-time path and
        // the remainder are both checked.
        for (size_t length : { (size_t) 1, (size_t) 3, (size_t) 4, (size_t) 7, (size_t) 64, inputs.size() })
        {
            // One Positions object holds at most maxCount entries, so the located read covers just
            // the start of a longer block.
            std::vector<float> out (length), positionsOut (std::min (length, BA::TabulatedCurve::Positions::maxCount));
            curve.process (inputs.data(), out.data(), length);

            BA::TabulatedCurve::Positions positions;
            curve.locate (inputs.data(), positions, positionsOut.size());
            curve.read (positions, positionsOut.data(), positionsOut.size());

            for (size_t i = 0; i < length; ++i)
            {
                // processSample clamps to the table's range before it looks up, so the infinities
                // and the inputs beyond the ends have a defined expected value.
                const auto expected = reference.processSample (inputs[i]);
                ASSERT_EQ (out[i], expected) << "input " << inputs[i] << ", length " << length;
                ASSERT_EQ (curve.processSample (inputs[i]), expected);

                if (i < positionsOut.size())
                {
                    ASSERT_EQ (positionsOut[i], expected) << "input " << inputs[i];
                }
            }
        }
    }
}

#if BA_CURVE_EIGHT
namespace
{
// The attribute allows AVX2 code in this one function while the rest of the file keeps its own
// target, so it may be called only once the processor is known to have AVX2. Samples after the
// last full group of eight are not written; count should be a multiple of 8.
__attribute__ ((target ("avx2"))) void readEightAtATime (const BA::TabulatedCurve& curve, const float* input, float* output, size_t count)
{
    for (size_t k = 0; k + 8 <= count; k += 8)
    {
        auto values = _mm256_loadu_ps (input + k);
        curve.processEight (values);
        _mm256_storeu_ps (output + k, values);
    }
}
} // namespace
#endif

// The reads that loops call between their own stages, each on its own: the four-wide one
// as this file is built (every x86-64 processor), the eight-wide one where the processor
// has AVX2.
TEST (TabulatedCurve, FourAndEightWideReadsEqualTheJuceTransformBitForBit)
{
    for (const auto& c : curveCases())
    {
        SCOPED_TRACE (c.name);

        const BA::TabulatedCurve curve (c.function, c.minimum, c.maximum, c.numPoints);
        const juce::dsp::LookupTableTransform<float> reference (c.function, c.minimum, c.maximum, c.numPoints);
        auto inputs = inputsFor (c);
        // Cut to whole groups of eight, which are whole groups of four too, so neither wide read
        // needs a tail: 10 + 5000 + 1025 = 6035 inputs become 6032.
        inputs.resize (inputs.size() / 8 * 8);

        std::vector<float> expected (inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i)
            expected[i] = reference.processSample (inputs[i]);

       #if BA_STEREO_FRAME_SSE
        std::vector<float> four (inputs.size());
        for (size_t k = 0; k < inputs.size(); k += 4)
            _mm_storeu_ps (four.data() + k, curve.processFour (_mm_loadu_ps (inputs.data() + k)));

        EXPECT_EQ (four, expected);
       #endif

       #if BA_CURVE_EIGHT
        // Compiling the eight-wide read does not mean this processor can run it, so the check is
        // made at run time.
        if (__builtin_cpu_supports ("avx2"))
        {
            std::vector<float> eight (inputs.size());
            readEightAtATime (curve, inputs.data(), eight.data(), inputs.size());
            EXPECT_EQ (eight, expected);
        }
       #endif

        const auto reader = curve.reader();
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (reader.processOne (inputs[i]), expected[i]) << "input " << inputs[i];
    }
}

// A block read decides for a whole run of inputs whether all of them fall on a flat end of
// the curve. Each input here fills a run of its own, so that every one of them (the points
// and the inputs a few steps of float precision on either side) is decided alone, and
// the runs next to each other cross the ends of the flat parts.
TEST (TabulatedCurve, RunsOnTheFlatEndsReadTheSameValuesAsTheTable)
{
    for (const auto& c : curveCases())
    {
        SCOPED_TRACE (c.name);

        const BA::TabulatedCurve curve (c.function, c.minimum, c.maximum, c.numPoints);
        const juce::dsp::LookupTableTransform<float> reference (c.function, c.minimum, c.maximum, c.numPoints);

        std::vector<float> inputs;
        for (const auto x : inputsFor (c))
        {
            // Each input yields seven: itself and three neighbouring floats on each side. A flat
            // end decided one float too early or too late would show here.
            auto below = x, above = x;
            inputs.push_back (x);

            for (int step = 0; step < 3; ++step)
            {
                below = std::nextafter (below, -std::numeric_limits<float>::infinity());
                above = std::nextafter (above, std::numeric_limits<float>::infinity());
                inputs.push_back (below);
                inputs.push_back (above);
            }
        }

        // In ascending order the block passes from the lower flat end through the sloping part to
        // the upper one. The inputs hold no NaN, which std::sort could not order.
        std::sort (inputs.begin(), inputs.end());

        constexpr size_t run = 8;
        std::vector<float> runs;
        // Input i fills samples 8i to 8i + 7, so input 3 is read back from 24 to 31.
        for (const auto x : inputs)
            runs.insert (runs.end(), run, x);

        std::vector<float> out (runs.size()), sorted (inputs.size());
        curve.process (runs.data(), out.data(), runs.size());
        // The same inputs without repeats, so that a run can also hold different values and
        // straddle the edge of a flat part.
        curve.process (inputs.data(), sorted.data(), inputs.size());

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto expected = reference.processSample (inputs[i]);

            for (size_t j = 0; j < run; ++j)
                ASSERT_EQ (out[run * i + j], expected) << "input " << inputs[i];

            ASSERT_EQ (sorted[i], expected) << "input " << inputs[i];
        }
    }
}

TEST (TabulatedCurve, InPlaceReadsAndNotANumberStayInsideTheTable)
{
    const BA::TabulatedCurve curve ([] (float x) { return 2.0f * x + 1.0f; }, -1.0f, 1.0f, 1025);
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Nine values put a NaN in the remainder after any grouping by four or eight, and others
    // beside ordinary inputs, which must keep their own results. The 2.0 is clamped to 1 and reads
    // 3. The function is linear, so interpolation adds no error to the expected values.
    std::vector<float> data { nan, 0.5f, nan, -0.25f, 2.0f, nan, -nan, 0.0f, nan };
    curve.process (data.data(), data.data(), data.size());

    // NaN reads as the lowest input: 2·(−1) + 1.
    const std::vector<float> expected { -1.0f, 2.0f, -1.0f, 0.5f, 3.0f, -1.0f, -1.0f, 1.0f, -1.0f };
    EXPECT_EQ (data, expected);
}

TEST (TabulatedCurve, WaveshaperGivesTheSameBlockWithEitherTable)
{
    const auto f = [] (float x) { return std::tanh (2.0f * x) + 0.1f * x * x; };
    const BA::TabulatedCurve curve (f, -1.0f, 1.0f, 1025);
    const juce::dsp::LookupTableTransform<float> reference (f, -1.0f, 1.0f, 1025);

    BA::DynLookUpTable<float, 2, BA::TabulatedCurve> fast;
    BA::DynLookUpTable<float, 2> plain;
    fast.lookUpTable = &curve;
    plain.lookUpTable = &reference;

    // Every setting is the same on both sides, which leaves the table as the one difference.
    for (auto* settings : { &fast.sensitivity, &plain.sensitivity })
        *settings = 0.2f;

    fast.envelopeCutoff = plain.envelopeCutoff = 10.0f;
    fast.prepare ({ 192000.0, 256, 2 });
    plain.prepare ({ 192000.0, 256, 2 });

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.5f, 1.5f);
    for (int block = 0; block < 20; ++block)
    {
        // Room for two channels of 256 samples. Noise up to ±1.5 also drives the shaper past the
        // table's range.
        std::vector<float> a (2 * 256);

        for (auto& v : a)
            v = noise (rng);

        // Copied before processing, because both calls overwrite their input.
        auto b = a;
        fast.process (a.data(), a.data(), 256);
        plain.process (b.data(), b.data(), 256);
        ASSERT_EQ (a, b) << block;
    }
}
