#pragma once

#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/StereoFrame.h>

namespace BA::Pedal
{
/** Runs fixed sections in series frame by frame in one pass, with their coefficients and
    states in registers: the same values as one pass per section (the sections' own
    kernels), but each section's recursion runs while the others wait on theirs.

    Kernels are InterleaveIIR::FirstOrderKernel or SecondOrderKernel; the caller saves
    their states back afterwards. */
template <typename... Kernels>
void runSeries (float* frames, size_t numFrames, Kernels&... kernels) noexcept
{
    for (size_t i = 0; i < numFrames; ++i)
    {
        auto x = StereoFrame::load (frames + 2 * i);
        ((x = kernels.tick (x)), ...);
        x.store (frames + 2 * i);
    }
}
} // namespace BA::Pedal
