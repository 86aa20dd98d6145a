#pragma once

#include <framework/plugin/PreampTable.h>
#include <framework/plugin/TabulatedCurve.h>

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

namespace BA::GravikV2
{

/** The preamp valve's curve is the framework's (the studio effects saturate through it too). */
using PreampTable = BA::PreampTable;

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
