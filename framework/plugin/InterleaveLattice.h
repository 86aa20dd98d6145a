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
    /** One frame of the lattice with fixed values, both channels in one register
        (StereoFrameDouble), each lane doing exactly the scalar arithmetic of its
        channel. Values: t0, t1, k1 (order 1), then t2, k2 (order 2). */
    template <int Order>
    class Arithmetic
    {
    public:
        static_assert (Order == 1 || Order == 2);

        Arithmetic (const double* values, const InterleaveIIR::State& state) noexcept
            : s1 (StereoFrameDouble::of (state[0], state[1])),
              s2 (StereoFrameDouble::of (state[2], state[3]))
        {
            setCoefficients (values);
        }

        void setCoefficients (const double* v) noexcept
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

        StereoFrameDouble tick (StereoFrameDouble x) noexcept
        {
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
        StereoFrameDouble t0 {}, t1 {}, t2 {}, k1 {}, k2 {}, k1k2 {}, oneMinusK1Squared {}, oneMinusK2Squared {}, s1, s2;
    };

    /** The section as a kernel for frame loops (see GlidingKernel): Kernel<1> runs a
        first-order set, Kernel<2> a second-order one, with process()'s values. */
    template <int Order>
    class Kernel : public GlidingKernel<Arithmetic<Order>, Order == 1 ? 3 : 5>
    {
    public:
        explicit Kernel (InterleaveLattice& section) noexcept
            : Kernel::GlidingKernel (section.takeWaitingSet(), section.state, Order)
        {
        }

        using Kernel::GlidingKernel::save;
        void save (InterleaveLattice& section) const noexcept  { save (section.state); }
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
