/*
 * Runs the gliding lattice over one stereo block, picking the first- or second-order loop once per
 * block.
 */
#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/DspTargets.h>

#include <cstring>

namespace BA
{

BA_DSP_TARGETS void InterleaveLattice::process (const float* input, float* output, size_t frames) noexcept
{
    // Comes before the order is read, so a newly taken set runs with its own order.
    smoothed.update();

    const auto order = smoothed.getOrder();

    if (order == 1)
        run<1> (input, output, frames);
    else if (order == 2)
        run<2> (input, output, frames);
    else if (input != output)
        std::memmove (output, input, 2 * frames * sizeof (float));
}

template <int Order>
void InterleaveLattice::run (const float* input, float* output, size_t frames) noexcept
{
    GlidingKernel<Arithmetic<Order>, Order == 1 ? 3 : 5> lattice (smoothed, state, Order);

    for (size_t i = 0; i < frames; ++i)
        lattice.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);

    // The kernel advanced its own copy of the state; the next block resumes from this one.
    lattice.save (state);
}

} // namespace BA
