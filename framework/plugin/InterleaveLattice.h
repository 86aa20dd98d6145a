#pragma once

#include <framework/plugin/InterleaveIIR.h>

namespace BA
{

/** A first- or second-order lattice-ladder section on a stereo-interleaved block whose
    values (t0, t1, k1, t2, k2, from `BA::CoeffLattice`) glide linearly to new targets,
    frame by frame, over the owner's ramp time. The set is handed over from any thread
    without a lock; the audio thread takes it whole at the start of its next block.
    A section that was never given values outputs silence once prepared. Like the
    direct-form sections it computes in double precision.
*/
class InterleaveLattice : public SmoothedSection
{
public:
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const float* input, float* output, size_t frames) noexcept;

    /** Audio thread: the values the next frame starts from (t0, t1, k1, t2, k2). */
    std::array<float, 5> getCurrentValues() const noexcept  { return smoothed.getCurrentValues(); }
    std::array<float, 5> getTargetValues() const noexcept  { return smoothed.getTargetValues(); }

    //==============================================================================
    /** The section held in registers for a run of frames, for loops that run several
        stages frame by frame (like InterleaveIIR's kernels): constructed from the
        section, it takes the block's waiting set as process() does; tick() is one frame,
        the same values as process() gives it, glide included; save() writes the state
        back. Kernel<1> runs a first-order set, Kernel<2> a second-order one; the
        section's owner knows which it gives. A kernel whose order is not the section's
        passes the signal through unchanged and leaves the glide where it is, as a
        section without a set does.

        While the values glide every frame steps them (a branch that a settled block
        always skips), so a block that starts settled runs with its values fixed in
        registers, at the cost of a plain section.
    */
    template <int Order>
    class Kernel
    {
    public:
        static_assert (Order == 1 || Order == 2);

        explicit Kernel (InterleaveLattice& section) noexcept
            : Kernel (section.takeWaitingSet(), section.state)
        {
        }

        /** The section's values and state as they are, without taking a waiting set. */
        Kernel (SmoothedCoefficients& values, const InterleaveIIR::State& state) noexcept
            : smoothed (values),
              s1 (StereoFrameDouble::of (state[0], state[1])),
              s2 (StereoFrameDouble::of (state[2], state[3]))
        {
            if (values.getOrder() != Order)
            {
                setValues ({ 1.0, 0.0, 0.0, 0.0, 0.0 });
                return;
            }

            gliding = anySlotGliding();

            if (! gliding)
                setValues ({ values.values[0].getTargetValue(), values.values[1].getTargetValue(), values.values[2].getTargetValue(),
                             values.values[3].getTargetValue(), values.values[4].getTargetValue() });
        }

        StereoFrameDouble tick (StereoFrameDouble x) noexcept
        {
            if (__builtin_expect (gliding, false))
                glide();

            if constexpr (Order == 1)
            {
                const auto f0 = x - k1 * s1;
                const auto g1 = k1 * f0 + s1;
                s1 = f0;
                return t1 * g1 + t0 * f0;
            }
            else
            {
                // The lattice's two stages, f1 = x − k2·s2, f0 = f1 − k1·s1, g1 = k1·f0 + s1,
                // g2 = k2·f1 + s2, written out in terms of the old state: the next state no
                // longer waits for f1 and then f0 (three dependent steps a frame), only for two.
                const auto f0 = x - k2 * s2 - k1 * s1;
                const auto g1 = k1 * x - k1k2 * s2 + oneMinusK1Squared * s1;
                const auto g2 = k2 * x + oneMinusK2Squared * s2;
                s2 = g1;
                s1 = f0;
                return t2 * g2 + t1 * g1 + t0 * f0;
            }
        }

        /** A frame of a single-precision block: widened, processed and rounded, as a
            pass of process() over the block would. */
        StereoFrame tick (StereoFrame x) noexcept  { return tick (StereoFrameDouble::from (x)).toFloat(); }

        void save (InterleaveLattice& section) const noexcept  { save (section.state); }

        void save (InterleaveIIR::State& state) const noexcept
        {
            state[0] = s1.left();
            state[1] = s1.right();

            if constexpr (Order == 2)
            {
                state[2] = s2.left();
                state[3] = s2.right();
            }
        }

    private:
        void glide() noexcept
        {
            auto& v = smoothed.values;

            if constexpr (Order == 1)
            {
                const auto t0_ = v[0].getNextValue();
                const auto t1_ = v[1].getNextValue();
                const auto k1_ = v[2].getNextValue();
                setValues ({ t0_, t1_, k1_, 0.0, 0.0 });
            }
            else
            {
                const auto t0_ = v[0].getNextValue();
                const auto t1_ = v[1].getNextValue();
                const auto k1_ = v[2].getNextValue();
                const auto t2_ = v[3].getNextValue();
                const auto k2_ = v[4].getNextValue();
                setValues ({ t0_, t1_, k1_, t2_, k2_ });
            }

            gliding = anySlotGliding();
        }

        // Written out here rather than asked of the section: a call in the frame loop
        // would make the compiler keep the loop's registers in memory.
        bool anySlotGliding() const noexcept
        {
            const auto& v = smoothed.values;

            if constexpr (Order == 1)
                return v[0].isSmoothing() || v[1].isSmoothing() || v[2].isSmoothing();
            else
                return v[0].isSmoothing() || v[1].isSmoothing() || v[2].isSmoothing() || v[3].isSmoothing() || v[4].isSmoothing();
        }

        /** t0, t1, k1, t2, k2. */
        void setValues (const std::array<double, 5>& v) noexcept
        {
            t0 = StereoFrameDouble::broadcast (v[0]);
            t1 = StereoFrameDouble::broadcast (v[1]);
            k1 = StereoFrameDouble::broadcast (v[2]);

            if constexpr (Order == 2)
            {
                t2 = StereoFrameDouble::broadcast (v[3]);
                k2 = StereoFrameDouble::broadcast (v[4]);
                k1k2 = StereoFrameDouble::broadcast (v[2] * v[4]);
                oneMinusK1Squared = StereoFrameDouble::broadcast (1.0 - v[2] * v[2]);
                oneMinusK2Squared = StereoFrameDouble::broadcast (1.0 - v[4] * v[4]);
            }
        }

        SmoothedCoefficients& smoothed;
        bool gliding = false;
        StereoFrameDouble t0 {}, t1 {}, t2 {}, k1 {}, k2 {}, k1k2 {}, oneMinusK1Squared {}, oneMinusK2Squared {}, s1, s2;
    };

private:
    SmoothedCoefficients& takeWaitingSet() noexcept
    {
        smoothed.update();
        return smoothed;
    }

    template <int Order>
    void run (const float* input, float* output, size_t frames) noexcept;
};

} // namespace BA
