#pragma once

#include <framework/plugin/InterleaveIIR.h>

#include <array>

namespace BA
{
/** Two cascades of fixed second-order sections in series, A then B, run over stereo frames
    in place with section k of A and section k of B side by side in one four-lane register
    of doubles: B runs one frame behind A, so that each step takes A's next input and A's
    last output together. The arithmetic is that of InterleaveIIR::SecondOrderKernel, lane
    for lane; a frame stays in double precision from A's first section to B's last and is
    rounded once.

    A chain of fixed sections whose order does not matter (voicing filters in series) thus
    costs about half the operations per frame: the steps at a block's two ends, where only
    one side has a frame, keep the other side's state as it was. The caller saves the
    sections' states afterwards. */
template <int NumPairs>
class LaggedSectionPairs
{
public:
    using Quad = double __attribute__ ((vector_size (32)));
    using QuadIndex = long long __attribute__ ((vector_size (32)));

    LaggedSectionPairs (const std::array<const InterleaveIIR*, (size_t) NumPairs>& a,
                        const std::array<const InterleaveIIR*, (size_t) NumPairs>& b) noexcept
    {
        for (size_t k = 0; k < (size_t) NumPairs; ++k)
        {
            // The kernels' own coefficients and states, A's in the lower lanes, B's in the upper.
            const InterleaveIIR::SecondOrderKernel ka (*a[k]), kb (*b[k]);
            const auto sides = [] (Quad& target, StereoFrameDouble lower, StereoFrameDouble upper)
            {
                target = Quad { lower.left(), lower.right(), upper.left(), upper.right() };
            };

            sides (b0[k], ka.b0, kb.b0);
            sides (c1[k], ka.c1, kb.c1);
            sides (c2[k], ka.c2, kb.c2);
            sides (a1[k], ka.a1, kb.a1);
            sides (a2[k], ka.a2, kb.a2);
            sides (s1[k], ka.s1, kb.s1);
            sides (s2[k], ka.s2, kb.s2);
        }
    }

    void save (const std::array<InterleaveIIR*, (size_t) NumPairs>& a, const std::array<InterleaveIIR*, (size_t) NumPairs>& b) const noexcept
    {
        for (size_t k = 0; k < (size_t) NumPairs; ++k)
        {
            InterleaveIIR::SecondOrderKernel ka (*a[k]), kb (*b[k]);
            ka.s1 = StereoFrameDouble::of (s1[k][0], s1[k][1]);
            ka.s2 = StereoFrameDouble::of (s2[k][0], s2[k][1]);
            kb.s1 = StereoFrameDouble::of (s1[k][2], s1[k][3]);
            kb.s2 = StereoFrameDouble::of (s2[k][2], s2[k][3]);
            ka.save (*a[k]);
            kb.save (*b[k]);
        }
    }

    /** Both cascades over the frames, in place. */
    void process (float* frames, size_t numFrames) noexcept
    {
        if (numFrames == 0)
            return;

        // The first step has A's first frame only: B's states stay.
        Quad last { frames[0], frames[1], 0.0, 0.0 };
        stepKeeping<false> (last);

        for (size_t i = 1; i < numFrames; ++i)
        {
            Quad y { frames[2 * i], frames[2 * i + 1], last[0], last[1] };
            step (y);
            frames[2 * i - 2] = (float) y[2];
            frames[2 * i - 1] = (float) y[3];
            last = y;
        }

        // The last step has B's last frame only: A's states stay.
        Quad y { 0.0, 0.0, last[0], last[1] };
        stepKeeping<true> (y);
        frames[2 * numFrames - 2] = (float) y[2];
        frames[2 * numFrames - 1] = (float) y[3];
    }

private:
    // In place: x becomes the step's output.
    void step (Quad& x) noexcept
    {
        for (size_t k = 0; k < (size_t) NumPairs; ++k)
        {
            const auto y = b0[k] * x + s1[k];
            const auto next = c1[k] * x + s2[k] - a1[k] * s1[k];
            s2[k] = c2[k] * x - a2[k] * s1[k];
            s1[k] = next;
            x = y;
        }
    }

    // A step after which one side's states are those from before it: A's (the lower
    // lanes) or B's (the upper lanes).
    template <bool KeepA>
    void stepKeeping (Quad& x) noexcept
    {
        constexpr QuadIndex keep = KeepA ? QuadIndex { 0, 1, 6, 7 } : QuadIndex { 4, 5, 2, 3 };
        const auto old1 = s1, old2 = s2;
        step (x);

        for (size_t k = 0; k < (size_t) NumPairs; ++k)
        {
            s1[k] = __builtin_shuffle (old1[k], s1[k], keep);
            s2[k] = __builtin_shuffle (old2[k], s2[k], keep);
        }
    }

    std::array<Quad, (size_t) NumPairs> b0 {}, c1 {}, c2 {}, a1 {}, a2 {}, s1 {}, s2 {};
};
} // namespace BA
