#include <framework/plugin/TabulatedCurve.h>

#include <framework/plugin/DspTargets.h>
#include <framework/plugin/StereoFrame.h>

#include <algorithm>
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
}

#if BA_STEREO_FRAME_SSE
namespace
{
// Clamped to the range (NaN to the lowest input: maxps returns its second operand when
// the first is NaN), then scaled; integer part and fraction as the base computes them.
inline void locateFour (const float* input, __m128 lowest, __m128 highest, __m128 scaler, __m128 offset,
                        __m128i& index, __m128& fraction) noexcept
{
    const auto x = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (input), lowest), highest);
    const auto position = _mm_add_ps (TabulatedCurve::roundedProduct (scaler, x), offset);
    index = _mm_cvttps_epi32 (position);
    fraction = _mm_sub_ps (position, _mm_cvtepi32_ps (index));
}

inline __m128 readFour (const float* pairs, const int* index, __m128 fraction) noexcept
{
    // Each read brings a point and its difference to the next: [p0 d0 p1 d1], [p2 d2 p3 d3].
    const auto low = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (pairs + 2 * index[0])),
                                   reinterpret_cast<const __m64*> (pairs + 2 * index[1]));
    const auto high = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (pairs + 2 * index[2])),
                                    reinterpret_cast<const __m64*> (pairs + 2 * index[3]));
    const auto points = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
    const auto differences = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (points, TabulatedCurve::roundedProduct (fraction, differences));
}
} // namespace
#endif

BA_DSP_TARGETS void TabulatedCurve::locate (const float* input, Positions& positions, size_t count) const noexcept
{
    count = std::min (count, Positions::maxCount);
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    const auto lowest = _mm_set1_ps (minimumInput), highest = _mm_set1_ps (maximumInput);
    const auto s = _mm_set1_ps (scaler), o = _mm_set1_ps (offset);

    for (; k + 4 <= count; k += 4)
    {
        __m128i index;
        __m128 fraction;
        locateFour (input + k, lowest, highest, s, o, index, fraction);
        _mm_store_si128 (reinterpret_cast<__m128i*> (positions.index.data() + k), index);
        _mm_store_ps (positions.fraction.data() + k, fraction);
    }
#endif

    for (; k < count; ++k)
    {
        const auto x = std::min (maximumInput, std::max (minimumInput, input[k]));
        const auto position = roundedProduct (scaler, x) + offset;
        positions.index[k] = (int) position;
        positions.fraction[k] = position - (float) positions.index[k];
    }
}

BA_DSP_TARGETS void TabulatedCurve::read (const Positions& positions, float* output, size_t count) const noexcept
{
    count = std::min (count, Positions::maxCount);
    const auto* p = pairs.get();
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, readFour (p, positions.index.data() + k, _mm_load_ps (positions.fraction.data() + k)));
#endif

    for (; k < count; ++k)
    {
        const auto* pair = p + 2 * positions.index[k];
        output[k] = pair[0] + roundedProduct (positions.fraction[k], pair[1]);
    }
}

namespace
{
// One input as the four-at-a-time reads compute it.
inline float readOne (const TabulatedCurve& curve, const float* pairs, float scaler, float offset, float input) noexcept
{
    const auto x = std::min (curve.getMaximumInput(), std::max (curve.getMinimumInput(), input));
    const auto position = TabulatedCurve::roundedProduct (scaler, x) + offset;
    const auto i = (int) position;
    const auto* pair = pairs + 2 * i;
    return pair[0] + TabulatedCurve::roundedProduct (position - (float) i, pair[1]);
}

#if BA_CURVE_EIGHT
BA_DSP_LEVEL ("arch=x86-64-v3")
void processBlock (const TabulatedCurve& curve, const float* pairs, float scaler, float offset,
                   const float* input, float* output, size_t count) noexcept
{
    size_t k = 0;

    for (; k + 8 <= count; k += 8)
    {
        auto values = _mm256_loadu_ps (input + k);
        curve.processEight (values);
        _mm256_storeu_ps (output + k, values);
    }

    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, curve.processFour (_mm_loadu_ps (input + k)));

    for (; k < count; ++k)
        output[k] = readOne (curve, pairs, scaler, offset, input[k]);
}

BA_DSP_LEVEL ("default")
#endif
void processBlock (const TabulatedCurve& curve, const float* pairs, float scaler, float offset,
                   const float* input, float* output, size_t count) noexcept
{
    size_t k = 0;

#if BA_STEREO_FRAME_SSE
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, curve.processFour (_mm_loadu_ps (input + k)));
#else
    juce::ignoreUnused (curve);
#endif

    for (; k < count; ++k)
        output[k] = readOne (curve, pairs, scaler, offset, input[k]);
}
} // namespace

void TabulatedCurve::process (const float* input, float* output, size_t count) const noexcept
{
    processBlock (*this, pairs.get(), scaler, offset, input, output, count);
}

} // namespace BA
