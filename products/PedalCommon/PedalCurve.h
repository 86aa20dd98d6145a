#pragma once

#include <framework/plugin/FirstOrderFourFrames.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/TabulatedCurve.h>

#include <array>

namespace BA::Pedal
{
/** The asymmetric clipping curve every drive pedal shapes its signal with: a hard, fast
    knee to +1 on the positive side and a softer one to −0.502 on the negative side, as
    1023 values over −1 .. 1 (entry i at u = 2i/1022 − 1), each rounded to six decimals:
    tanh (40.4·u) for u ≥ 0, 0.502·tanh (77.2·u) below. */
const std::array<float, 1023>& curveTable() noexcept;

/** The table read at x with linear interpolation; x is clamped to −1 .. 1. */
float curve (float x) noexcept;

/** The curve as the pedals run it: tabulated again over −1 .. 1 in 1025 points and read
    with linear interpolation, every input clamped to the range first. */
class Waveshaper : public TabulatedCurve
{
public:
    Waveshaper();

    /** In place on `count` samples (interleaved frames count twice). */
    void process (float* samples, size_t count) const noexcept  { TabulatedCurve::process (samples, samples, count); }

    /** In place on stereo frames: the curve, a section between (whose state the caller
        saves afterwards), the curve again, each in a pass of its own (the curve's block
        reads are at their fastest alone, and the section's recursion is too). */
    void processTwiceAround (float* frames, size_t numFrames, InterleaveIIR::FirstOrderKernel& between) const noexcept;

#if BA_FIRST_ORDER_FOUR_FRAMES
    /** The same with the section four frames at a time in single precision (the same
        filter to rounding). */
    void processTwiceAround (float* frames, size_t numFrames, FirstOrderFourFrames& between) const noexcept;
#endif
};
} // namespace BA::Pedal
