#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/DspTargets.h>

#include <cstring>

namespace BA
{

namespace
{
// Both channels in one register (StereoFrameDouble), each lane doing exactly the scalar
// arithmetic of its channel, so the results are the same bit for bit on every path.
struct FirstOrderLattice
{
    explicit FirstOrderLattice (const InterleaveIIR::State& state) noexcept
        : s (StereoFrameDouble::of (state[0], state[1]))
    {
    }

    void setValues (double t0_, double t1_, double k1_) noexcept
    {
        t0 = StereoFrameDouble::broadcast (t0_);
        t1 = StereoFrameDouble::broadcast (t1_);
        k1 = StereoFrameDouble::broadcast (k1_);
    }

    StereoFrameDouble tick (StereoFrameDouble x) noexcept
    {
        const auto f0 = x - k1 * s;
        const auto g1 = k1 * f0 + s;
        s = f0;
        return t1 * g1 + t0 * f0;
    }

    void save (InterleaveIIR::State& state) const noexcept
    {
        state[0] = s.left();
        state[1] = s.right();
    }

    StereoFrameDouble t0 {}, t1 {}, k1 {}, s;
};

struct SecondOrderLattice
{
    explicit SecondOrderLattice (const InterleaveIIR::State& state) noexcept
        : s1 (StereoFrameDouble::of (state[0], state[1])),
          s2 (StereoFrameDouble::of (state[2], state[3]))
    {
    }

    void setValues (double t0_, double t1_, double k1_, double t2_, double k2_) noexcept
    {
        t0 = StereoFrameDouble::broadcast (t0_);
        t1 = StereoFrameDouble::broadcast (t1_);
        t2 = StereoFrameDouble::broadcast (t2_);
        k1 = StereoFrameDouble::broadcast (k1_);
        k2 = StereoFrameDouble::broadcast (k2_);
        k1k2 = StereoFrameDouble::broadcast (k1_ * k2_);
        oneMinusK1Squared = StereoFrameDouble::broadcast (1.0 - k1_ * k1_);
        oneMinusK2Squared = StereoFrameDouble::broadcast (1.0 - k2_ * k2_);
    }

    // The lattice's two stages, f1 = x − k2·s2, f0 = f1 − k1·s1, g1 = k1·f0 + s1,
    // g2 = k2·f1 + s2, written out in terms of the old state: the next state no longer
    // waits for f1 and then f0 (three dependent steps a frame), only for two.
    StereoFrameDouble tick (StereoFrameDouble x) noexcept
    {
        const auto f0 = x - k2 * s2 - k1 * s1;
        const auto g1 = k1 * x - k1k2 * s2 + oneMinusK1Squared * s1;
        const auto g2 = k2 * x + oneMinusK2Squared * s2;
        s2 = g1;
        s1 = f0;
        return t2 * g2 + t1 * g1 + t0 * f0;
    }

    void save (InterleaveIIR::State& state) const noexcept
    {
        state = { s1.left(), s1.right(), s2.left(), s2.right() };
    }

    StereoFrameDouble t0 {}, t1 {}, t2 {}, k1 {}, k2 {}, k1k2 {}, oneMinusK1Squared {}, oneMinusK2Squared {}, s1, s2;
};
} // namespace

BA_DSP_TARGETS void InterleaveLattice::process (const float* input, float* output, size_t frames) noexcept
{
    smoothed.update();

    const auto order = smoothed.getOrder();
    auto& v = smoothed.values;

    // Targets change only between blocks, and a settled glide gives its target for every
    // frame: a block that starts settled runs with its values held in registers.
    const auto smoothing = smoothed.isSmoothing();

    if (order == 1)
    {
        FirstOrderLattice lattice (state);

        if (smoothing)
        {
            for (size_t i = 0; i < frames; ++i)
            {
                const auto t0 = v[0].getNextValue();
                const auto t1 = v[1].getNextValue();
                const auto k1 = v[2].getNextValue();
                lattice.setValues (t0, t1, k1);
                lattice.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
            }
        }
        else
        {
            lattice.setValues (v[0].getTargetValue(), v[1].getTargetValue(), v[2].getTargetValue());

            for (size_t i = 0; i < frames; ++i)
                lattice.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
        }

        lattice.save (state);
    }
    else if (order == 2)
    {
        SecondOrderLattice lattice (state);

        if (smoothing)
        {
            for (size_t i = 0; i < frames; ++i)
            {
                const auto t0 = v[0].getNextValue();
                const auto t1 = v[1].getNextValue();
                const auto k1 = v[2].getNextValue();
                const auto t2 = v[3].getNextValue();
                const auto k2 = v[4].getNextValue();
                lattice.setValues (t0, t1, k1, t2, k2);
                lattice.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
            }
        }
        else
        {
            lattice.setValues (v[0].getTargetValue(), v[1].getTargetValue(), v[2].getTargetValue(),
                               v[3].getTargetValue(), v[4].getTargetValue());

            for (size_t i = 0; i < frames; ++i)
                lattice.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
        }

        lattice.save (state);
    }
    else if (input != output)
    {
        std::memmove (output, input, 2 * frames * sizeof (float));
    }
}

} // namespace BA
