#pragma once

#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/StereoFrame.h>

// Four stereo frames in one eight-lane value (GCC's vector extensions): one register
// where AVX runs, two halves under SSE.
#if defined(__GNUC__)
 #define BA_FIRST_ORDER_FOUR_FRAMES 1
#else
 #define BA_FIRST_ORDER_FOUR_FRAMES 0
#endif

#if BA_FIRST_ORDER_FOUR_FRAMES
namespace BA
{
/** A first-order section run on four stereo-interleaved frames at once, in single
    precision: for a section between two stages at a high rate whose frames already sit
    in eight-lane registers (frame k in lanes 2k and 2k + 1).

    The recursion s[n] = c1·x[n] + r·s[n−1] (r = −a1, c1 = b1 − a1·b0) is unrolled over
    the four frames as a prefix sum with the powers of r: the terms c1·x are summed with
    their neighbour one frame back, then with the sums two frames back, and the state
    before the four frames enters each with its own power of r. The state then passes
    from one group of four to the next in one multiply-add and one broadcast instead of
    four dependent steps, and no frame has to be taken out of its register. Every power
    and coefficient is formed in double precision and rounded once.

    This is the same filter as the double-precision kernels to single-precision
    rounding, not bit for bit: it suits sections whose pole is well away from z = 1 for
    the rate (a high-pass at tens of hertz at four times a host rate rejects DC by about
    100 dB here); sections with poles right next to z = 1 belong in the double kernels.
    The caller saves the state back afterwards.
*/
struct FirstOrderFourFrames
{
    using Eight = float __attribute__ ((vector_size (32)));
    using EightIndex = int __attribute__ ((vector_size (32)));

    explicit FirstOrderFourFrames (const InterleaveIIR& section) noexcept
        : FirstOrderFourFrames (section.getPreciseCoefficients().data(), section.state)
    {
    }

    /** c: b0, b1, a1. */
    FirstOrderFourFrames (const double* c, const InterleaveIIR::State& state) noexcept
    {
        const auto r = -c[2];
        const auto c1 = c[1] - c[2] * c[0];
        b0 = (float) c[0] + Eight {};
        feed = (float) c1 + Eight {};
        pole = (float) r + Eight {};
        poleSquared = (float) (r * r) + Eight {};
        fourth = (float) (r * r * r * r) + Eight {};
        powers = Eight { (float) r, (float) r, (float) (r * r), (float) (r * r),
                         (float) (r * r * r), (float) (r * r * r), (float) (r * r * r * r), (float) (r * r * r * r) };

        const auto left = (float) state[0], right = (float) state[1];
        last = Eight { left, right, left, right, left, right, left, right };
    }

    /** Four frames, in place (by reference: a by-value eight-lane vector would pass
        differently in the builds with and without AVX). */
    void run (Eight& frames) noexcept
    {
        constexpr Eight zero {};
        const auto x = frames;
        auto t = feed * x;
        t += pole * __builtin_shuffle (t, zero, EightIndex { 8, 9, 0, 1, 2, 3, 4, 5 });
        t += poleSquared * __builtin_shuffle (t, zero, EightIndex { 8, 9, 10, 11, 0, 1, 2, 3 });
        const auto s = t + powers * last;
        const auto before = __builtin_shuffle (s, last, EightIndex { 8, 9, 0, 1, 2, 3, 4, 5 });

        // The last frame's state again, formed already spread over the lanes: the state
        // then waits on one multiply-add from group to group, not also on a shuffle.
        last = __builtin_shuffle (t, EightIndex { 6, 7, 6, 7, 6, 7, 6, 7 }) + fourth * last;
        frames = b0 * x + before;
    }

    /** One frame, for the frames left over by run(). */
    StereoFrame tick (StereoFrame x) noexcept
    {
        const auto s = StereoFrame::of (last[0], last[1]);
        const auto y = StereoFrame::of (b0[0], b0[0]) * x + s;
        const auto next = StereoFrame::of (feed[0], feed[0]) * x + StereoFrame::of (pole[0], pole[0]) * s;
        last = Eight { next.left(), next.right(), next.left(), next.right(), next.left(), next.right(), next.left(), next.right() };
        return y;
    }

    void save (InterleaveIIR& section) const noexcept
    {
        section.state[0] = (double) last[0];
        section.state[1] = (double) last[1];
    }

    Eight b0, feed, pole, poleSquared, fourth, powers, last;
};
} // namespace BA
#endif
