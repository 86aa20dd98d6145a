#pragma once

#include <framework/plugin/TabulatedCurve.h>

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

namespace BA::GravikV2
{

/** The preamp valve's transfer curve as 1023 values over x = −1 .. 1 (index i stands
    for x = −1 + 2·i/1022).

    The curve is generated, not measured: a shape-preserving cubic through the anchor
    rows below, so that it passes exactly through each of them, rises steeply through
    0, slowly on the negative side, peaks at index 644 and falls gently to the end.
*/
struct PreampTable
{
    static constexpr int size = 1023;

    struct Anchor
    {
        int index;
        float value;
    };

    static constexpr std::array<Anchor, 14> anchors { {
        { 0, -0.9021471f },
        { 200, -0.7991081f },
        { 400, -0.6852459f },
        { 470, -0.5791646f },
        { 490, -0.3626084f },
        { 505, -0.1144063f },
        { 511, 0.0f },
        { 515, 0.0812768f },
        { 530, 0.3808360f },
        { 560, 0.8239620f },
        { 600, 0.9961314f },
        { 644, 1.0000001f },
        { 800, 0.9831991f },
        { 1022, 0.9035169f },
    } };

    /** The 1023 values. */
    static const std::array<float, size>& values();

    /** The table read at x, linearly interpolated; x is clamped to −1 .. 1. */
    static float evaluate (float x) noexcept;
};

//==============================================================================
/** The amplifier's four static curves, each tabulated once over −1 .. 1 with 1025
    points and read with linear interpolation; inputs beyond the range are clamped.

    Each curve is a `BA::TabulatedCurve`, a JUCE LookupTableTransform whose block reads
    run the index computation and the interpolation four samples at a time (the
    envelope waveshaper reads the preamp curve through it too). The stages below clamp
    their input first, NaN included (to −1), so no input, however corrupt, can index
    outside a table.
*/
class Curves
{
public:
    using Table = TabulatedCurve;

    static constexpr size_t numPoints = 1025;

    Curves();

    /** The preamp valve (PreampTable). */
    const Table& getPreamp() const noexcept  { return preamp; }

    /** tanh(2.82·x) above 0, 0.1·tanh(8.82·x) below: the push side of the power amp. */
    const Table& getPositiveHeavy() const noexcept  { return positiveHeavy; }

    /** 0.08·tanh(8.82·x) above 0, tanh(2.82·x) below: the pull side. */
    const Table& getNegativeHeavy() const noexcept  { return negativeHeavy; }

    /** x³. */
    const Table& getCube() const noexcept  { return cube; }

    static float positiveHeavyFunction (float x) noexcept;
    static float negativeHeavyFunction (float x) noexcept;

    /** data[i] = table(data[i]), read through the JUCE table. */
    static void apply (const Table& table, float* data, size_t count) noexcept;

    /** out[i] = table(in[i]), read through the JUCE table. */
    static void apply (const Table& table, const float* in, float* out, size_t count) noexcept;

    /** data[i] = positiveHeavy(data[i]) + negativeHeavy(data[i]). */
    void applyPushPull (float* data, size_t count) const noexcept;

    /** The two triode stages of the preamp: data[i] = preamp(−5 · preamp(data[i])). */
    void applyPreampStages (float* data, size_t count) const noexcept;

    /** The power amp's curves: data[i] = push-pull(data[i]), then cubed[i] = cube(data[i]). */
    void applyPowerAmpStages (float* data, float* cubed, size_t count) const noexcept;

private:
    Table preamp, positiveHeavy, negativeHeavy, cube;
};

} // namespace BA::GravikV2
