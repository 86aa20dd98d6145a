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
#include <vector>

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

    /** What a read needs, by value: a loop that reads the curve many times takes one
        before it starts, and the compiler keeps it in registers. (Through the curve's own
        members it reloads them after every store through a float pointer, which might
        alias them.) Valid while the curve lives. */
    struct Reader
    {
        float minimumInput, maximumInput, scaler, offset;
        const float* pairs;

        // Inputs at or below flatBelow read lowValue, those at or above flatAbove read
        // highValue (NaN where the curve has no flat end, so that no input compares true).
        float flatBelow, flatAbove, lowValue, highValue;

        /** The curve at one input, as process() reads it. */
        float processOne (float input) const noexcept
        {
            int index;
            float fraction;
            locateOne (input, index, fraction);
            return readOne (index, fraction);
        }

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
            const auto* pair = pairs + 2 * index;
            return pair[0] + roundedProduct (fraction, pair[1]);
        }

       #if BA_STEREO_FRAME_SSE
        /** The curve at four inputs at once, as process() reads them. */
        __m128 processFour (__m128 input) const noexcept
        {
            __m128i index;
            __m128 fraction;
            locateFour (input, index, fraction);
            return readFour (index, fraction);
        }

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
            // The indices reach the address registers by two roads at once, so that neither
            // the shuffle unit nor the load unit serves all four: the first two in one 64-bit
            // move, the last two through memory (the empty asm keeps the compiler from
            // turning those reloads back into extracts).
            alignas (16) std::uint32_t at[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
           #if defined(__GNUC__)
            asm ("" : "+m" (at));
           #endif
           #if defined(__x86_64__) || defined(_M_X64)
            const auto firstTwo = static_cast<std::uint64_t> (_mm_cvtsi128_si64 (index));
            return interpolateFour (static_cast<std::uint32_t> (firstTwo), static_cast<std::uint32_t> (firstTwo >> 32), at[2], at[3], fraction);
           #else
            return interpolateFour (at[0], at[1], at[2], at[3], fraction);
           #endif
        }

        /** readFour with the indices already in memory. */
        __m128 readFour (const int* index, __m128 fraction) const noexcept
        {
            return interpolateFour (static_cast<std::uint32_t> (index[0]), static_cast<std::uint32_t> (index[1]),
                                    static_cast<std::uint32_t> (index[2]), static_cast<std::uint32_t> (index[3]), fraction);
        }

        // Each pair (a point and its difference to the next) is read as one 8-byte unit at
        // its index scaled by 8 in the address. The indices are never negative, so they
        // need no sign extension.
        __m128 interpolateFour (std::uint32_t i0, std::uint32_t i1, std::uint32_t i2, std::uint32_t i3, __m128 fraction) const noexcept
        {
            const auto* units = reinterpret_cast<const double*> (pairs);

            // [p0 d0 p1 d1], [p2 d2 p3 d3]
            const auto low = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (units + i0), units + i1));
            const auto high = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (units + i2), units + i3));
            const auto points = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
            const auto differences = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
            return _mm_add_ps (points, roundedProduct (fraction, differences));
        }
       #endif

       #if BA_CURVE_EIGHT
        /** The curve at eight inputs at once, in place, the same values as processFour: for
            code built for processors with AVX2 only (see BA_DSP_LEVEL). */
        __attribute__ ((target ("avx2"))) void processEight (__m256& values) const noexcept
        {
            const auto x = _mm256_min_ps (_mm256_max_ps (values, _mm256_set1_ps (minimumInput)), _mm256_set1_ps (maximumInput));
            auto scaled = _mm256_mul_ps (_mm256_set1_ps (scaler), x);
            asm ("" : "+x" (scaled));
            const auto position = _mm256_add_ps (scaled, _mm256_set1_ps (offset));
            const auto index = _mm256_cvttps_epi32 (position);
            const auto fraction = _mm256_sub_ps (position, _mm256_cvtepi32_ps (index));

            // As in readFour: the first four indices in two 64-bit moves, the last four
            // through memory.
            alignas (32) std::uint32_t at[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (at), index);
            asm ("" : "+m" (at));
            const auto firstFour = _mm256_castsi256_si128 (index);
            const auto first = static_cast<std::uint64_t> (_mm_cvtsi128_si64 (firstFour));
            const auto second = static_cast<std::uint64_t> (_mm_extract_epi64 (firstFour, 1));

            // [p0 d0 p1 d1 | p4 d4 p5 d5] and [p2 d2 p3 d3 | p6 d6 p7 d7]: one in-lane shuffle
            // each then gives the points and the differences in order.
            const auto low = fourPairs (static_cast<std::uint32_t> (first), static_cast<std::uint32_t> (first >> 32), at[4], at[5]);
            const auto high = fourPairs (static_cast<std::uint32_t> (second), static_cast<std::uint32_t> (second >> 32), at[6], at[7]);
            const auto points = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
            const auto differences = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
            auto interpolated = _mm256_mul_ps (fraction, differences);
            asm ("" : "+x" (interpolated));
            values = _mm256_add_ps (points, interpolated);
        }

        // [pair a, pair b | pair c, pair d], with plain loads (a load that also shuffles
        // costs a shuffle-unit operation as well) and one blend.
        __attribute__ ((target ("avx2"), always_inline)) __m256 fourPairs (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) const noexcept
        {
            const auto* units = reinterpret_cast<const double*> (pairs);
            const auto ac = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_sd (units + a)), _mm_loaddup_pd (units + c), 1);
            const auto bd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loaddup_pd (units + b)), _mm_loaddup_pd (units + d), 1);
            return _mm256_castpd_ps (_mm256_blend_pd (ac, bd, 0b1010));
        }
       #endif
    };

    Reader reader() const noexcept
    {
        return { minimumInput, maximumInput, scaler, offset, pairs.get(), flatBelow, flatAbove, lowValue, highValue };
    }

    /** The curve at one input, as process() reads it. */
    float processOne (float input) const noexcept  { return reader().processOne (input); }

#if BA_STEREO_FRAME_SSE
    /** The curve at four inputs at once, as process() reads them: for loops that run the
        curve between other stages without a pass over memory of its own. */
    __m128 processFour (__m128 input) const noexcept  { return reader().processFour (input); }
#endif

#if BA_CURVE_EIGHT
    /** The curve at eight inputs at once, in place, the same values as processFour: for code built
        for processors with AVX2 only (see BA_DSP_LEVEL), where the clamping,
        indexing and interpolation of eight inputs cost what four cost otherwise. */
    __attribute__ ((target ("avx2"))) void processEight (__m256& values) const noexcept  { reader().processEight (values); }
#endif

    float getMinimumInput() const noexcept  { return minimumInput; }
    float getMaximumInput() const noexcept  { return maximumInput; }
    size_t getNumPoints() const noexcept  { return numPoints; }

private:
    void findFlatEnds (const std::vector<float>& points) noexcept;

    float minimumInput, maximumInput;
    size_t numPoints;
    float scaler = 0, offset = 0;
    float flatBelow = 0, flatAbove = 0, lowValue = 0, highValue = 0;

    // (point, next point − point) for every point; the last one's difference is 0, as
    // the base's guard point repeats it.
    juce::HeapBlock<float> pairs;
};

} // namespace BA
