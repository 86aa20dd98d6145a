#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <type_traits>

// The 2-times polyphase stages' arithmetic on four lanes at once, for the oversampler's
// block loops and for loops that run a stage between its two directions frame by frame.
#if defined(__GNUC__)
 #define BA_OVERSAMPLING_LANES 1

namespace BA::PolyphaseLanes
{
// Four floats in one register (GCC's vector extensions): plain SSE here, and in a
// function compiled for AVX2 + FMA each multiply and add becomes one FMA.
using Lanes = float __attribute__ ((vector_size (16)));
using LaneIndex = int __attribute__ ((vector_size (16)));

inline Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeLanes (float* p, Lanes v) noexcept  { std::memcpy (p, &v, sizeof (v)); }

// One stereo frame in both halves, reading no more than the frame.
inline Lanes loadFrameTwice (const float* p) noexcept
{
    using Pair = double __attribute__ ((vector_size (16)));
    double frame;
    std::memcpy (&frame, p, sizeof (frame));
    return reinterpret_cast<Lanes> (Pair { frame, frame });
}

// (a0, a1, b0, b1): the first frame of each.
inline Lanes lowFrames (Lanes a, Lanes b) noexcept  { return __builtin_shuffle (a, b, LaneIndex { 0, 1, 4, 5 }); }

// (a2, a3, a2, a3) and (a0, a1, a0, a1).
inline Lanes highFrameTwice (Lanes a) noexcept  { return __builtin_shuffle (a, LaneIndex { 2, 3, 2, 3 }); }
inline Lanes lowFrameTwice (Lanes a) noexcept  { return __builtin_shuffle (a, LaneIndex { 0, 1, 0, 1 }); }

// Both branches of a stage in one register, lanes (direct left, direct right, delayed
// left, delayed right): section k of the direct branch runs beside section k of the
// delayed branch. The count is a template argument, so that the sections' coefficients
// and states stay in registers for a whole block and the loop over them disappears.
//
// Every section is the allpass y = a·x + v in z^-2. A stage that steps twice per host
// frame (the later stage of a two-stage pass) writes its state update in terms of the
// old state, v = (1 − a²)·x − a·v (the same as v = x − a·y), so that the state waits on
// one multiply-add per step instead of two; a stage that steps once per host frame
// keeps v = x − a·y, one operation fewer, as its recursion has the time. Where the
// direct branch has one section more (an odd count), the delayed lanes of that section
// have a = 1 and 1 − a² = 0, which passes them through unchanged (their state stays
// zero).
template <int NumCoefficients, bool TwiceAFrame = true>
class PairedAllpasses
{
public:
    static constexpr int numDirect = NumCoefficients - NumCoefficients / 2;
    static constexpr int numDelayed = NumCoefficients / 2;

    // Section k's states sit at v[2k] (left) and v[2k + 1] (right).
    PairedAllpasses (const float* coefficients, float* stateMemory) noexcept : v (stateMemory)
    {
        for (int k = 0; k < numDirect; ++k)
        {
            const auto delayed = numDirect + k;
            const auto ad = coefficients[k];
            const auto ae = k < numDelayed ? coefficients[delayed] : 1.0f;
            const auto bd = complement (ad), be = k < numDelayed ? complement (ae) : 0.0f;
            a[k] = Lanes { ad, ad, ae, ae };
            b[k] = Lanes { bd, bd, be, be };
            s[k] = k < numDelayed ? Lanes { v[2 * k], v[2 * k + 1], v[2 * delayed], v[2 * delayed + 1] }
                                  : Lanes { v[2 * k], v[2 * k + 1], 0.0f, 0.0f };
        }
    }

    ~PairedAllpasses()
    {
        for (int k = 0; k < numDirect; ++k)
        {
            v[2 * k] = s[k][0];
            v[2 * k + 1] = s[k][1];

            if (k < numDelayed)
            {
                v[2 * (numDirect + k)] = s[k][2];
                v[2 * (numDirect + k) + 1] = s[k][3];
            }
        }
    }

    /** x: (direct input left, right, delayed input left, right). */
    Lanes run (Lanes x) noexcept
    {
        for (int k = 0; k < numDirect; ++k)
        {
            const auto y = a[k] * x + s[k];

            if constexpr (TwiceAFrame)
            {
                // The input's product comes first and on its own (the empty asm statement
                // keeps it out of a fused multiply-add), so that where multiply-adds are
                // fused it is the state's product that fuses with the subtraction.
                auto fed = b[k] * x;
                asm ("" : "+x" (fed));
                s[k] = fed - a[k] * s[k];
            }
            else
            {
                s[k] = x - a[k] * y;
            }

            x = y;
        }

        return x;
    }

private:
    // 1 − a², formed in double precision and rounded once.
    static float complement (float a) noexcept  { return (float) (1.0 - (double) a * (double) a); }

    float* const v;
    Lanes a[(size_t) numDirect], b[(size_t) numDirect], s[(size_t) numDirect];

    JUCE_DECLARE_NON_COPYABLE (PairedAllpasses)
};

// The counts the fast forms are made for: every design from about −50 to −100 dB.
constexpr int fewestPaired = 3, mostPaired = 9;

template <int N, typename Function>
bool withCount (int count, Function&& function) noexcept
{
    if constexpr (N > mostPaired)
        return false;
    else if (count == N)
    {
        // A function that returns whether it processed is taken at its word.
        if constexpr (std::is_same_v<decltype (function (std::integral_constant<int, N> {})), bool>)
            return function (std::integral_constant<int, N> {});
        else
            return function (std::integral_constant<int, N> {}), true;
    }
    else
        return withCount<N + 1> (count, function);
}

template <typename Function>
bool withCount (int count, Function&& function) noexcept
{
    return withCount<fewestPaired> (count, function);
}

// The even high-rate frame through the direct branch, the odd one through the delayed
// branch, whose result is added one frame later; delay holds it in its lower lanes.
template <int N, bool TwiceAFrame>
inline Lanes downStep (PairedAllpasses<N, TwiceAFrame>& branches, Lanes frames, Lanes& delay) noexcept
{
    const auto y = branches.run (frames);
    const auto out = (y + delay) * Lanes { 0.5f, 0.5f, 0.5f, 0.5f };
    delay = highFrameTwice (y);
    return out;
}
} // namespace BA::PolyphaseLanes
#else
 #define BA_OVERSAMPLING_LANES 0
#endif
