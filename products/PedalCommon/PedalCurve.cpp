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
// The section alone, in a pass of its own between the two curve passes. Its recursion
// hands the state on from one frame (or group of four frames) to the next in a few
// cycles, while a curve read takes far longer from input to output: in one loop
// together the processor runs out of room for the frames waiting on the reads.
BA_DSP_TARGETS void runSection (float* frames, size_t numFrames, InterleaveIIR::FirstOrderKernel& section) noexcept
{
    // A copy of its own, so that the section's state stays in registers: the stores to
    // the frames may alias anything, the caller's kernel included.
    auto between = section;

    for (size_t i = 0; i < numFrames; ++i)
        between.tick (StereoFrame::load (frames + 2 * i)).store (frames + 2 * i);

    section = between;
}

#if BA_FIRST_ORDER_FOUR_FRAMES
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

void Waveshaper::processTwiceAround (float* frames, size_t numFrames, InterleaveIIR::FirstOrderKernel& between) const noexcept
{
    process (frames, 2 * numFrames);
    runSection (frames, numFrames, between);
    process (frames, 2 * numFrames);
}

#if BA_FIRST_ORDER_FOUR_FRAMES
void Waveshaper::processTwiceAround (float* frames, size_t numFrames, FirstOrderFourFrames& between) const noexcept
{
    process (frames, 2 * numFrames);
    runSection (frames, numFrames, between);
    process (frames, 2 * numFrames);
}
#endif

Waveshaper::Waveshaper() : TabulatedCurve ([] (float x) { return curve (x); }, -1.0f, 1.0f, 1025)
{
}
} // namespace BA::Pedal
