#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <type_traits>
#include <utility>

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

// (a0, a1, b0, b1): the first frame of each.
inline Lanes lowFrames (Lanes a, Lanes b) noexcept  { return __builtin_shuffle (a, b, LaneIndex { 0, 1, 4, 5 }); }

// (a2, a3, a2, a3).
inline Lanes highFrameTwice (Lanes a) noexcept  { return __builtin_shuffle (a, LaneIndex { 2, 3, 2, 3 }); }

// Every section is the allpass y = a·x + v in z^-2, here over all lanes of x at once. A
// stage that steps twice per host frame (the later stage of a two-stage pass) writes its
// state update in terms of the old state, v = (1 − a²)·x − a·v (the same as v = x − a·y),
// so that the state waits on one multiply-add per step instead of two; a stage that steps
// once per host frame keeps v = x − a·y, one operation fewer, as its recursion has the
// time. In place: x becomes y. (Eight-float vectors go by reference: passed by value
// they would change the calling convention between the AVX and the plain builds.)
template <bool TwiceAFrame, typename Vector>
inline void allpass (const Vector& a, const Vector& b, Vector& s, Vector& x) noexcept
{
    const auto y = a * x + s;

    if constexpr (TwiceAFrame)
    {
        // The input's product comes first and on its own (the barrier keeps it out of a
        // fused multiply-add), so that where multiply-adds are fused it is the state's
        // product that fuses with the subtraction. For four lanes an empty asm statement
        // is the barrier, which leaves the paired loops scheduled as they were; it cannot
        // name an eight-float register in the plain x86-64 build, so eight lanes take the
        // compiler's association barrier.
        auto fed = b * x;

        if constexpr (sizeof (Vector) == sizeof (Lanes))
            asm ("" : "+x" (fed));
        else
            fed = __builtin_assoc_barrier (fed);

        s = fed - a * s;
    }
    else
    {
        s = x - a * y;
    }

    x = y;
}

// Both branches of a stage in one register, lanes (direct left, direct right, delayed
// left, delayed right): section k of the direct branch runs beside section k of the
// delayed branch. The count is a template argument, so that the sections' coefficients
// and states stay in registers for a whole block and the loop over them disappears.
// Where the direct branch has one section more (an odd count), the delayed lanes of that
// section have a = 1 and 1 − a² = 0, which passes them through unchanged (their state
// stays zero).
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
            allpass<TwiceAFrame> (a[k], b[k], s[k], x);

        return x;
    }

private:
    template <int, bool>
    friend class LaggedAllpasses;

    // 1 − a², formed in double precision and rounded once.
    static float complement (float a) noexcept  { return (float) (1.0 - (double) a * (double) a); }

    float* const v;
    Lanes a[(size_t) numDirect], b[(size_t) numDirect], s[(size_t) numDirect];

    JUCE_DECLARE_NON_COPYABLE (PairedAllpasses)
};

// Eight floats, one register on AVX: a stage's two branches in its two 128-bit halves
// (direct in lanes 0 to 3, delayed in 4 to 7), each as (first half left, right, second
// half left, right) for LaggedAllpasses below.
using Octet = float __attribute__ ((vector_size (32)));

// Octets as four stereo frames (pairs of floats), so that picking frames is one shuffle
// with the indices in the instruction.
using OctetFrames = double __attribute__ ((vector_size (32)));

// Four lanes (direct left, right, delayed left, right) of each half, and back.
inline Lanes firstOf (const Octet& x) noexcept  { return (Lanes) __builtin_shufflevector ((OctetFrames) x, (OctetFrames) x, 0, 2); }
inline Lanes secondOf (const Octet& x) noexcept  { return (Lanes) __builtin_shufflevector ((OctetFrames) x, (OctetFrames) x, 1, 3); }
inline void join (Octet& target, Lanes first, Lanes second) noexcept  { target = __builtin_shufflevector (first, second, 0, 1, 4, 5, 2, 3, 6, 7); }

// The input of a step where both branches take the same stereo frame: from memory, or
// frame Index of an octet.
inline void frameEverywhere (Octet& target, const float* frame) noexcept
{
    double f;
    std::memcpy (&f, frame, sizeof (f));
    target = (Octet) OctetFrames { f, f, f, f };
}

template <int Index>
inline void frameEverywhere (Octet& target, const Octet& x) noexcept
{
    target = (Octet) __builtin_shufflevector ((OctetFrames) x, (OctetFrames) x, Index, Index, Index, Index);
}

// The input of a step from (direct left, right, delayed left, right).
inline void spread (Octet& target, Lanes x) noexcept  { target = __builtin_shufflevector (x, x, 0, 1, 0, 1, 2, 3, 2, 3); }

// Which halves of a lagged stage take part in a step: both inside a block, one alone in
// the steps at its two ends.
struct Halves
{
    bool first = true, second = true;
};

// The sections of PairedAllpasses split into two halves that run side by side, section k
// of the first half beside section k of the second, the second half two steps behind
// the first: each step takes the next input and the first half's output from two steps
// before. A step is then half as deep and, on AVX, half as many instructions, for the
// same arithmetic lane by lane. The lag is two steps rather than one so that a step does
// not wait on the one just before it (through the first half's output), only on the one
// before that, and two steps' chains overlap; the halves sit side by side within each
// 128-bit half of the register, so that the first half's output moves to the second's
// lanes with one in-lane shuffle instead of a slower move across the register's halves.
// Where the halves differ in length, the second is padded with pass-through sections
// (a = 1, 1 − a² = 0).
template <int NumCoefficients, bool TwiceAFrame = true>
class LaggedAllpasses
{
public:
    using Paired = PairedAllpasses<NumCoefficients, TwiceAFrame>;
    static constexpr int numPairs = Paired::numDirect - Paired::numDirect / 2;

    LaggedAllpasses (const float* coefficients, float* stateMemory) noexcept : quads (coefficients, stateMemory)
    {
        for (int k = 0; k < numPairs; ++k)
        {
            const auto second = numPairs + k;
            const auto inSecond = second < Paired::numDirect;
            join (a[k], quads.a[k], inSecond ? quads.a[second] : Lanes { 1.0f, 1.0f, 1.0f, 1.0f });
            join (b[k], quads.b[k], inSecond ? quads.b[second] : Lanes {});
            join (s[k], quads.s[k], inSecond ? quads.s[second] : Lanes {});
        }
    }

    // The states go back to the paired sections, which store them.
    ~LaggedAllpasses()
    {
        for (int k = 0; k < numPairs; ++k)
        {
            quads.s[k] = firstOf (s[k]);

            if (numPairs + k < Paired::numDirect)
                quads.s[numPairs + k] = secondOf (s[k]);
        }
    }

    /** x: the direct branch's input in lanes 0 and 1, the delayed branch's in 4 and 5.
        carry: the step's from two steps back, whose first-half outputs the second half
        takes; it becomes this step's, with the final outputs where secondOf() finds
        them. An idle half's states stay as they were, so that blocks may be cut
        anywhere. */
    void step (const Octet& x, Octet& carry, Halves halves = {}) noexcept
    {
        if (halves.first && halves.second)
        {
            carry = __builtin_shufflevector (x, carry, 0, 1, 8, 9, 4, 5, 12, 13);

            for (int k = 0; k < numPairs; ++k)
                allpass<TwiceAFrame> (a[k], b[k], s[k], carry);
        }
        else if (halves.first)
        {
            const auto y = half<false> (firstOf (x));
            join (carry, y, y);
        }
        else if (halves.second)
        {
            join (carry, firstOf (carry), half<true> (firstOf (carry)));
        }
    }

private:
    // One half alone, in four lanes: the same arithmetic as its lanes of a full step.
    template <bool Second>
    Lanes half (Lanes x) noexcept
    {
        const auto own = [] (const Octet& v) { return Second ? secondOf (v) : firstOf (v); };

        for (int k = 0; k < numPairs; ++k)
        {
            auto state = own (s[k]);
            allpass<TwiceAFrame> (own (a[k]), own (b[k]), state, x);

            if constexpr (Second)
                join (s[k], firstOf (s[k]), state);
            else
                join (s[k], state, secondOf (s[k]));
        }

        return x;
    }

    Paired quads;
    Octet a[(size_t) numPairs], b[(size_t) numPairs], s[(size_t) numPairs];

    JUCE_DECLARE_NON_COPYABLE (LaggedAllpasses)
};

// A block of n host frames through lagged stages, as ticks t = 0 … n + Lag − 1, where Lag
// is the frames the stages hold between them: tick (t, carry, inside) takes frame t in
// (if t < n) and gives frame t − Lag out (if t ≥ Lag). carry is that of the stage that
// steps once a frame, one of two registers that take turns by the parity of t. inside is
// std::true_type where every half of every stage takes part, as in all ticks but the
// first Lag and the last Lag, which work out their halves from t. The ticks inside go
// two at a time, so that the two registers keep their roles.
template <size_t Lag, typename Tick>
inline void runTicks (size_t n, Tick&& tick) noexcept
{
    Octet now {}, next {};
    const auto edge = [&] (size_t t)
    {
        tick (t, now, std::false_type {});
        std::swap (now, next);
    };

    size_t t = 0;

    for (; t < Lag; ++t)
        edge (t);

    for (; t + 1 < n; t += 2)
    {
        tick (t, now, std::true_type {});
        tick (t + 1, next, std::true_type {});
    }

    for (; t < n + Lag; ++t)
        edge (t);
}

// One lagged stage, stepping once a frame, over a block of n steps: input (t, x) fills
// step t's input, output (t, y) takes step t's outputs (direct left, right, delayed left,
// right), two ticks later.
template <int N, bool TwiceAFrame, typename Input, typename Output>
inline void runStage (LaggedAllpasses<N, TwiceAFrame>& stage, size_t n, Input&& input, Output&& output) noexcept
{
    runTicks<2> (n, [&] (size_t t, Octet& carry, auto inside)
    {
        const auto halves = inside ? Halves {} : Halves { t < n, t >= 2 };
        Octet x {};

        if (halves.first)
            input (t, x);

        stage.step (x, carry, halves);

        if (halves.second)
            output (t - 2, secondOf (carry));
    });
}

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

// y: the even high-rate frame through the direct branch, the odd one through the delayed
// branch, whose result is added one frame later; delay holds it in its lower lanes.
inline Lanes downStep (Lanes y, Lanes& delay) noexcept
{
    const auto out = (y + delay) * Lanes { 0.5f, 0.5f, 0.5f, 0.5f };
    delay = highFrameTwice (y);
    return out;
}
} // namespace BA::PolyphaseLanes
#else
 #define BA_OVERSAMPLING_LANES 0
#endif
