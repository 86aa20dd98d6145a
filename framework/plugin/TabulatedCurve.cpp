#include <framework/plugin/TabulatedCurve.h>

#include <framework/plugin/DspTargets.h>
#include <framework/plugin/StereoFrame.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace BA
{

TabulatedCurve::TabulatedCurve (const std::function<float (float)>& function, float minimumInput_, float maximumInput_, size_t numPoints_)
    : minimumInput (minimumInput_), maximumInput (maximumInput_), numPoints (std::max<size_t> (1, numPoints_))
{
    // The base asks for each point in order; keeping the values it receives keeps the
    // copy exactly equal to its table.
    std::vector<float> points;
    points.reserve (numPoints);

    Base::initialise ([&function, &points] (float x)
                      {
                          const auto value = function (x);
                          points.push_back (value);
                          return value;
                      },
                      minimumInput, maximumInput, numPoints);

    // The base's mapping of the input onto the points, computed as it computes it.
    scaler = float (numPoints - 1) / (maximumInput - minimumInput);
    offset = -minimumInput * scaler;

    points.resize (numPoints, points.empty() ? 0.0f : points.back());
    pairs.allocate (2 * numPoints, true);

    for (size_t i = 0; i < numPoints; ++i)
    {
        const auto next = i + 1 < numPoints ? points[i + 1] : points[i];
        pairs[2 * i] = points[i];
        pairs[2 * i + 1] = next - points[i];
    }

    findFlatEnds (points);
}

void TabulatedCurve::findFlatEnds (const std::vector<float>& points) noexcept
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    flatBelow = flatAbove = nan;

    if (! (scaler > 0.0f) || ! std::isfinite (scaler) || ! std::isfinite (offset))
        return;

    const auto n = numPoints;
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    // The first lowCount points all equal the first one, the points from highStart on all
    // equal the last one: a read between two equal points is that point plus a zero
    // product, whatever the fraction.
    size_t lowCount = 0;
    while (lowCount < n && sameBits (points[lowCount], points[0]))
        ++lowCount;

    size_t highStart = n;
    while (highStart > 0 && sameBits (points[highStart - 1], points[n - 1]))
        --highStart;

    const auto indexAt = [curve = reader()] (float x)
    {
        int index;
        float fraction;
        curve.locateOne (x, index, fraction);
        return index;
    };

    // Inputs in float order: the index grows with the input (each step of locateOne keeps
    // the order), so a bisection over the inputs between the range's ends finds the
    // boundary exactly.
    // (In 64 bits, so that the distance between two of them always fits.)
    const auto toOrder = [] (float x) -> std::int64_t
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits < 0 ? -(std::int64_t) (bits & 0x7fffffff) : (std::int64_t) bits;
    };
    const auto fromOrder = [] (std::int64_t order)
    {
        const auto bits = order < 0 ? (std::uint32_t) -order | 0x80000000u : (std::uint32_t) order;
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    };

    // The input nearest to `no` for which holds (x) is still true, given that it is true at
    // `yes` and false at `no` (either may be the larger).
    const auto boundary = [&] (float yes, float no, auto holds)
    {
        auto inside = toOrder (yes), outside = toOrder (no);

        while (std::abs (outside - inside) > 1)
        {
            const auto middle = inside + (outside - inside) / 2;
            (holds (fromOrder (middle)) ? inside : outside) = middle;
        }

        return fromOrder (inside);
    };

    // The last input whose index is at most lastFlat: for the low end.
    if (lowCount >= 2)
    {
        const auto lastFlat = (int) lowCount - 2; // a read at it ends on the last equal point
        lowValue = points[0] + 0.0f;

        if (lowCount == n)
            flatBelow = std::numeric_limits<float>::infinity();
        else if (indexAt (minimumInput) <= lastFlat)
            flatBelow = boundary (minimumInput, maximumInput, [&] (float x) { return indexAt (x) <= lastFlat; });
    }

    // The first input whose index is at least firstFlat: for the high end.
    if (highStart < n)
    {
        const auto firstFlat = (int) highStart;
        highValue = points[n - 1] + 0.0f;

        if (highStart == 0)
            flatAbove = -std::numeric_limits<float>::infinity();
        else if (indexAt (maximumInput) >= firstFlat)
            flatAbove = boundary (maximumInput, minimumInput, [&] (float x) { return indexAt (x) >= firstFlat; });
    }
}

BA_DSP_TARGETS void TabulatedCurve::locate (const float* input, Positions& positions, size_t count) const noexcept
{
    const auto curve = reader();
    count = std::min (count, Positions::maxCount);
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    for (; k + 4 <= count; k += 4)
    {
        __m128i index;
        __m128 fraction;
        curve.locateFour (_mm_loadu_ps (input + k), index, fraction);
        _mm_store_si128 (reinterpret_cast<__m128i*> (positions.index.data() + k), index);
        _mm_store_ps (positions.fraction.data() + k, fraction);
    }
#endif

    for (; k < count; ++k)
        curve.locateOne (input[k], positions.index[k], positions.fraction[k]);
}

BA_DSP_TARGETS void TabulatedCurve::read (const Positions& positions, float* output, size_t count) const noexcept
{
    const auto curve = reader();
    count = std::min (count, Positions::maxCount);
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, curve.readFour (positions.index.data() + k, _mm_load_ps (positions.fraction.data() + k)));
#endif

    for (; k < count; ++k)
        output[k] = curve.readOne (positions.index[k], positions.fraction[k]);
}

namespace
{
#if BA_CURVE_EIGHT
BA_DSP_LEVEL ("arch=x86-64-v3")
void processBlock (const TabulatedCurve::Reader curve, const float* input, float* output, size_t count) noexcept
{
    size_t k = 0;

    const auto below = _mm256_set1_ps (curve.flatBelow), above = _mm256_set1_ps (curve.flatAbove);
    const auto lowValue = _mm256_set1_ps (curve.lowValue), highValue = _mm256_set1_ps (curve.highValue);

    for (; k + 8 <= count; k += 8)
    {
        auto values = _mm256_loadu_ps (input + k);
        const auto low = _mm256_cmp_ps (values, below, _CMP_LE_OQ);
        const auto flat = _mm256_or_ps (low, _mm256_cmp_ps (values, above, _CMP_GE_OQ));

        if (_mm256_movemask_ps (flat) == 0xff)
            values = _mm256_blendv_ps (highValue, lowValue, low);
        else
            curve.processEight (values);

        _mm256_storeu_ps (output + k, values);
    }

    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, curve.processFour (_mm_loadu_ps (input + k)));

    for (; k < count; ++k)
        output[k] = curve.processOne (input[k]);
}

BA_DSP_LEVEL ("default")
#endif
void processBlock (const TabulatedCurve::Reader curve, const float* input, float* output, size_t count) noexcept
{
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    const auto below = _mm_set1_ps (curve.flatBelow), above = _mm_set1_ps (curve.flatAbove);
    const auto lowValue = _mm_set1_ps (curve.lowValue), highValue = _mm_set1_ps (curve.highValue);

    for (; k + 4 <= count; k += 4)
    {
        const auto values = _mm_loadu_ps (input + k);
        const auto low = _mm_cmple_ps (values, below);
        const auto flat = _mm_or_ps (low, _mm_cmpge_ps (values, above));

        if (_mm_movemask_ps (flat) == 0xf)
            _mm_storeu_ps (output + k, _mm_or_ps (_mm_and_ps (low, lowValue), _mm_andnot_ps (low, highValue)));
        else
            _mm_storeu_ps (output + k, curve.processFour (values));
    }
#endif

    for (; k < count; ++k)
        output[k] = curve.processOne (input[k]);
}
} // namespace

void TabulatedCurve::process (const float* input, float* output, size_t count) const noexcept
{
    processBlock (reader(), input, output, count);
}

} // namespace BA
