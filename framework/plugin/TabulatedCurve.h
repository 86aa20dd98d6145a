#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>

namespace BA
{

/** A curve tabulated over an input range and read with linear interpolation.

    It is a JUCE LookupTableTransform, so it goes wherever one is expected, and it gives
    the same values bit for bit: index = scaler·x + offset with x clamped to the range,
    then x0 + f·(x1 − x0). Its block reads are faster: each point is kept beside its
    difference to the next one, so a sample costs one memory read, and the clamping,
    indexing and interpolation run four samples at a time.

    Unlike the base's block read, a NaN input reads as the lowest input instead of
    indexing outside the table.
*/
class TabulatedCurve : public juce::dsp::LookupTableTransform<float>
{
public:
    using Base = juce::dsp::LookupTableTransform<float>;

    TabulatedCurve (const std::function<float (float)>& function, float minimumInput, float maximumInput, size_t numPoints);

    /** output[i] = curve (input[i]); input and output may be the same memory. */
    void process (const float* input, float* output, size_t count) const noexcept;

    /** Where a run of inputs falls among the points, so that several curves tabulated
        over the same range and number of points can be read at the same inputs with
        one computation. */
    struct Positions
    {
        static constexpr size_t maxCount = 64;

        alignas (16) std::array<int, maxCount> index;
        alignas (16) std::array<float, maxCount> fraction;
    };

    /** Locates up to Positions::maxCount inputs. */
    void locate (const float* input, Positions& positions, size_t count) const noexcept;

    /** output[i] = the curve at the located positions (count as located). */
    void read (const Positions& positions, float* output, size_t count) const noexcept;

    float getMinimumInput() const noexcept  { return minimumInput; }
    float getMaximumInput() const noexcept  { return maximumInput; }
    size_t getNumPoints() const noexcept  { return numPoints; }

private:
    float minimumInput, maximumInput;
    size_t numPoints;
    float scaler = 0, offset = 0;

    // (point, next point − point) for every point; the last one's difference is 0, as
    // the base's guard point repeats it.
    juce::HeapBlock<float> pairs;
};

} // namespace BA
