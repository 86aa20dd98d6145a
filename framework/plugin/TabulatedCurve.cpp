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

    for (; k + 8 <= count; k += 8)
    {
        auto values = _mm256_loadu_ps (input + k);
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
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (output + k, curve.processFour (_mm_loadu_ps (input + k)));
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
