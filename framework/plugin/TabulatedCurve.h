#pragma once

#include <framework/plugin/DspTargets.h>
#include <framework/plugin/StereoFrame.h>

// Block reads of the curve come in two versions where the processor level is chosen at
// load time (BA_DSP_LEVELS): one for every x86-64 processor and one for those with AVX2,
// which reads eight inputs at a time (processEight).
#if BA_STEREO_FRAME_SSE && BA_DSP_LEVELS
 #include <immintrin.h>
 #define BA_CURVE_EIGHT 1
#else
 #define BA_CURVE_EIGHT 0
#endif

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

    /** a·b rounded on its own, never fused with the addition that follows: the values
        stay those of the base's scalar code on every processor, also where the caller
        is built with fused multiply-adds. */
    template <typename Value>
    static Value roundedProduct (Value a, Value b) noexcept
    {
        auto product = a * b;
       #if BA_STEREO_FRAME_SSE && defined(__GNUC__)
        // The product passes through an empty asm statement in its register. (GCC's
        // association barrier does the same for single values, but takes a vector
        // apart into its elements and back where only SSE2 is there.)
        asm ("" : "+x" (product));
       #endif
        return product;
    }

    /** The curve at one input, as process() reads it. */
    float processOne (float input) const noexcept
    {
        int index;
        float fraction;
        locateOne (input, index, fraction);
        return readOne (index, fraction);
    }

#if BA_STEREO_FRAME_SSE
    /** The curve at four inputs at once, as process() reads them: for loops that run the
        curve between other stages without a pass over memory of its own. */
    __m128 processFour (__m128 input) const noexcept
    {
        __m128i index;
        __m128 fraction;
        locateFour (input, index, fraction);
        return readFour (index, fraction);
    }
#endif

#if BA_CURVE_EIGHT
    /** The curve at eight inputs at once, in place, the same values as processFour: for code built
        for processors with AVX2 only (see BA_DSP_LEVEL), where the clamping,
        indexing and interpolation of eight inputs cost what four cost otherwise. */
    __attribute__ ((target ("avx2"))) void processEight (__m256& values) const noexcept
    {
        const auto x = _mm256_min_ps (_mm256_max_ps (values, _mm256_set1_ps (minimumInput)), _mm256_set1_ps (maximumInput));
        auto scaled = _mm256_mul_ps (_mm256_set1_ps (scaler), x);
        asm ("" : "+x" (scaled));
        const auto position = _mm256_add_ps (scaled, _mm256_set1_ps (offset));
        const auto index = _mm256_cvttps_epi32 (position);
        const auto fraction = _mm256_sub_ps (position, _mm256_cvtepi32_ps (index));

        alignas (32) std::uint32_t at[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (at), _mm256_slli_epi32 (index, 3));
        const auto* base = reinterpret_cast<const char*> (pairs.get());
        const auto pairsAt = [base, &at] (int first, int second)
        {
            return _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (base + at[first]))),
                                 reinterpret_cast<const __m64*> (base + at[second]));
        };

        // [p0 d0 p1 d1 | p4 d4 p5 d5] and [p2 d2 p3 d3 | p6 d6 p7 d7]: one in-lane shuffle
        // each then gives the points and the differences in order.
        const auto low = _mm256_insertf128_ps (_mm256_castps128_ps256 (pairsAt (0, 1)), pairsAt (4, 5), 1);
        const auto high = _mm256_insertf128_ps (_mm256_castps128_ps256 (pairsAt (2, 3)), pairsAt (6, 7), 1);
        const auto points = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        const auto differences = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
        auto interpolated = _mm256_mul_ps (fraction, differences);
        asm ("" : "+x" (interpolated));
        values = _mm256_add_ps (points, interpolated);
    }
#endif

    float getMinimumInput() const noexcept  { return minimumInput; }
    float getMaximumInput() const noexcept  { return maximumInput; }
    size_t getNumPoints() const noexcept  { return numPoints; }

private:
    // Clamped to the range, then scaled; integer part and fraction as the base computes them.
    void locateOne (float input, int& index, float& fraction) const noexcept
    {
        const auto x = std::min (maximumInput, std::max (minimumInput, input));
        const auto position = roundedProduct (scaler, x) + offset;
        index = (int) position;
        fraction = position - (float) index;
    }

    float readOne (int index, float fraction) const noexcept
    {
        const auto* pair = pairs.get() + 2 * index;
        return pair[0] + roundedProduct (fraction, pair[1]);
    }

#if BA_STEREO_FRAME_SSE
    // Four at once, the same values (NaN goes to the lowest input: maxps returns its
    // second operand when the first is NaN).
    void locateFour (__m128 input, __m128i& index, __m128& fraction) const noexcept
    {
        const auto x = _mm_min_ps (_mm_max_ps (input, _mm_set1_ps (minimumInput)), _mm_set1_ps (maximumInput));
        const auto position = _mm_add_ps (roundedProduct (_mm_set1_ps (scaler), x), _mm_set1_ps (offset));
        index = _mm_cvttps_epi32 (position);
        fraction = _mm_sub_ps (position, _mm_cvtepi32_ps (index));
    }

    __m128 readFour (__m128i index, __m128 fraction) const noexcept
    {
        // Byte offsets of the pairs, unsigned so that no sign extension is needed to add them.
        alignas (16) std::uint32_t at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), _mm_slli_epi32 (index, 3));
        const auto* base = reinterpret_cast<const char*> (pairs.get());

        // Each read brings a point and its difference to the next: [p0 d0 p1 d1], [p2 d2 p3 d3].
        const auto low = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (base + at[0])),
                                       reinterpret_cast<const __m64*> (base + at[1]));
        const auto high = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (base + at[2])),
                                        reinterpret_cast<const __m64*> (base + at[3]));
        const auto points = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        const auto differences = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
        return _mm_add_ps (points, roundedProduct (fraction, differences));
    }
#endif

    float minimumInput, maximumInput;
    size_t numPoints;
    float scaler = 0, offset = 0;

    // (point, next point − point) for every point; the last one's difference is 0, as
    // the base's guard point repeats it.
    juce::HeapBlock<float> pairs;
};

} // namespace BA
