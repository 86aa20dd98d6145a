#include "GravikV2Curves.h"

#include <algorithm>
#include <cmath>

namespace BA::GravikV2
{
namespace
{
/** Clamps to −1 .. 1; NaN goes to −1 (both comparisons fail on NaN, and std::max
    returns its first argument then). */
inline float clampToTable (float x) noexcept
{
    return std::min (1.0f, std::max (-1.0f, x));
}
} // namespace

//==============================================================================
namespace
{
/** Up to this many samples are read per round, so that the positions and the first
    stage's results stay in registers and the first-level cache. */
constexpr size_t roundLength = TabulatedCurve::Positions::maxCount;
} // namespace

Curves::Curves()
    : preamp ([] (float x) { return PreampTable::evaluate (x); }, -1.0f, 1.0f, numPoints),
      positiveHeavy ([] (float x) { return positiveHeavyFunction (x); }, -1.0f, 1.0f, numPoints),
      negativeHeavy ([] (float x) { return negativeHeavyFunction (x); }, -1.0f, 1.0f, numPoints),
      cube ([] (float x) { return x * x * x; }, -1.0f, 1.0f, numPoints)
{
}

float Curves::positiveHeavyFunction (float x) noexcept
{
    return x > 0.0f ? std::tanh (2.82f * x) : 0.1f * std::tanh (8.82f * x);
}

float Curves::negativeHeavyFunction (float x) noexcept
{
    return x > 0.0f ? 0.08f * std::tanh (8.82f * x) : std::tanh (2.82f * x);
}

void Curves::apply (const Table& table, float* data, size_t count) noexcept
{
    apply (table, data, data, count);
}

void Curves::apply (const Table& table, const float* in, float* out, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        out[i] = table.processSampleUnchecked (clampToTable (in[i]));
}

void Curves::applyPushPull (float* data, size_t count) const noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto x = clampToTable (data[i]);
        data[i] = positiveHeavy.processSampleUnchecked (x) + negativeHeavy.processSampleUnchecked (x);
    }
}

void Curves::applyPreampStages (float* data, size_t count) const noexcept
{
    alignas (16) std::array<float, roundLength> first;

    for (size_t done = 0; done < count; done += roundLength)
    {
        const auto n = std::min (roundLength, count - done);
        auto* x = data + done;

        preamp.process (x, first.data(), n);

        for (size_t k = 0; k < n; ++k)
            first[k] *= -5.0f;

        preamp.process (first.data(), x, n);
    }
}

void Curves::applyPowerAmpStages (float* data, float* cubed, size_t count) const noexcept
{
    TabulatedCurve::Positions positions;
    alignas (16) std::array<float, roundLength> push, pull;

    for (size_t done = 0; done < count; done += roundLength)
    {
        const auto n = std::min (roundLength, count - done);
        auto* x = data + done;

        // Both sides of the push-pull pair are tabulated over the same points.
        positiveHeavy.locate (x, positions, n);
        positiveHeavy.read (positions, push.data(), n);
        negativeHeavy.read (positions, pull.data(), n);

        for (size_t k = 0; k < n; ++k)
            x[k] = push[k] + pull[k];

        cube.process (x, cubed + done, n);
    }
}

} // namespace BA::GravikV2
