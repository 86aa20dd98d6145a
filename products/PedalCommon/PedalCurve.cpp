#include "PedalCurve.h"

#include <cmath>
#include <cstring>

namespace BA::Pedal
{
const std::array<float, 1023>& curveTable() noexcept
{
    static const auto table = []
    {
        std::array<float, 1023> t {};

        for (size_t i = 0; i < t.size(); ++i)
        {
            const auto u = 2.0 * (double) i / 1022.0 - 1.0;
            const auto g = u >= 0.0 ? std::tanh (40.4 * u) : 0.502 * std::tanh (77.2 * u);
            t[i] = (float) (std::round (g * 1.0e6) / 1.0e6);
        }

        return t;
    }();

    return table;
}

float curve (float x) noexcept
{
    const auto& t = curveTable();
    const auto q = juce::jlimit (0.0f, 1.0f, (x + 1.0f) * 0.5f) * 1022.0f;
    const auto k = (size_t) q;
    const auto next = std::min<size_t> (k + 1, 1022);
    return t[k] + (t[next] - t[k]) * (q - (float) k);
}

namespace
{
using Kernel = InterleaveIIR::FirstOrderKernel;

// The frames left over by the wider loops, one at a time.
void shapeOneByOne (const Waveshaper& shaper, float* frames, size_t numFrames, Kernel& between) noexcept
{
    for (size_t i = 0; i < numFrames; ++i)
    {
        auto* frame = frames + 2 * i;
        const auto y = between.tick (StereoFrame::of (shaper.processOne (frame[0]), shaper.processOne (frame[1])));
        frame[0] = shaper.processOne (y.left());
        frame[1] = shaper.processOne (y.right());
    }
}

#if BA_STEREO_FRAME_SSE
// Two frames: both through the curve, each through the section, both through the curve.
inline void shapeTwo (const Waveshaper& shaper, float* frames, Kernel& between) noexcept
{
    const auto shaped = shaper.processFour (_mm_loadu_ps (frames));
    const auto first = between.tick (StereoFrame { shaped });
    const auto second = between.tick (StereoFrame { _mm_movehl_ps (shaped, shaped) });
    _mm_storeu_ps (frames, shaper.processFour (_mm_movelh_ps (first.value, second.value)));
}
#endif

#if BA_CURVE_EIGHT
BA_DSP_LEVEL ("arch=x86-64-v3")
void shapeTwice (const Waveshaper& shaper, float* frames, size_t numFrames, Kernel& section) noexcept
{
    // A copy of its own, so that the section's state stays in registers: the vector
    // stores to the frames may alias anything, the caller's kernel included.
    auto between = section;
    size_t i = 0;

    for (; i + 4 <= numFrames; i += 4)
    {
        auto shaped = _mm256_loadu_ps (frames + 2 * i);
        shaper.processEight (shaped);
        const auto low = _mm256_castps256_ps128 (shaped), high = _mm256_extractf128_ps (shaped, 1);
        const auto y0 = between.tick (StereoFrame { low });
        const auto y1 = between.tick (StereoFrame { _mm_movehl_ps (low, low) });
        const auto y2 = between.tick (StereoFrame { high });
        const auto y3 = between.tick (StereoFrame { _mm_movehl_ps (high, high) });
        auto coupled = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_movelh_ps (y0.value, y1.value)),
                                             _mm_movelh_ps (y2.value, y3.value), 1);
        shaper.processEight (coupled);
        _mm256_storeu_ps (frames + 2 * i, coupled);
    }

    for (; i + 2 <= numFrames; i += 2)
        shapeTwo (shaper, frames + 2 * i, between);

    shapeOneByOne (shaper, frames + 2 * i, numFrames - i, between);
    section = between;
}

BA_DSP_LEVEL ("default")
#endif
void shapeTwice (const Waveshaper& shaper, float* frames, size_t numFrames, Kernel& section) noexcept
{
    // A copy of its own, so that the section's state stays in registers: the vector
    // stores to the frames may alias anything, the caller's kernel included.
    auto between = section;
    size_t i = 0;

#if BA_STEREO_FRAME_SSE
    for (; i + 2 <= numFrames; i += 2)
        shapeTwo (shaper, frames + 2 * i, between);
#endif

    shapeOneByOne (shaper, frames + 2 * i, numFrames - i, between);
    section = between;
}
#if BA_FIRST_ORDER_FOUR_FRAMES
// The section alone, four frames at a time. Its recursion passes from one group to the
// next in a few cycles, while a curve read takes far longer from input to output: in a
// loop of its own each does not hold up the other, where in one loop together the
// processor runs out of room for the groups waiting on the reads.
BA_DSP_TARGETS void runSection (float* frames, size_t numFrames, FirstOrderFourFrames& section) noexcept
{
    auto between = section;
    size_t i = 0;

    for (; i + 4 <= numFrames; i += 4)
    {
        FirstOrderFourFrames::Eight group;
        std::memcpy (&group, frames + 2 * i, sizeof (group));
        between.run (group);
        std::memcpy (frames + 2 * i, &group, sizeof (group));
    }

    for (; i < numFrames; ++i)
        between.tick (StereoFrame::load (frames + 2 * i)).store (frames + 2 * i);

    section = between;
}
#endif
} // namespace

#if BA_FIRST_ORDER_FOUR_FRAMES
void Waveshaper::processTwiceAround (float* frames, size_t numFrames, FirstOrderFourFrames& between) const noexcept
{
    process (frames, 2 * numFrames);
    runSection (frames, numFrames, between);
    process (frames, 2 * numFrames);
}
#endif

void Waveshaper::processTwiceAround (float* frames, size_t numFrames, InterleaveIIR::FirstOrderKernel& between) const noexcept
{
    shapeTwice (*this, frames, numFrames, between);
}

Waveshaper::Waveshaper() : TabulatedCurve ([] (float x) { return curve (x); }, -1.0f, 1.0f, 1025)
{
}
} // namespace BA::Pedal
