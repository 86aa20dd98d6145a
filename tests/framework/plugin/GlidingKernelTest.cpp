// The gliding sections (lattice and direct form) as kernels in frame loops.

#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/InterleaveLattice.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace BATest;

namespace
{
using Design = BA::CoeffIIR<float>;
using Lattice = BA::CoeffLattice<float>;
constexpr double fs = 48000.0;

/** Two sets of an order for a section type (which = 0 or 1). */
template <typename Section>
BA::CoeffValues<float> setFor (int order, int which)
{
    const auto direct = order == 1 ? Design::designFirstOrderLowPass (fs, which == 0 ? 800.0f : 6000.0f, 1.0f)
                                   : Design::designHighShelf (fs, 1500.0f, 0.5f, which == 0 ? 0.3f : 3.5f, 0.0f);

    if constexpr (std::is_same_v<Section, BA::InterleaveLattice>)
        return Lattice::designFromIIR (direct);
    else
        return direct;
}

/** Runs `input` through a section as kernels in blocks of varied sizes and through a
    twin with process(), with new sets settled and in the middle of a glide; expects the
    same single-precision output. Then a kernel of the other order must leave the frames and
    the state alone. */
template <typename Section>
void expectKernelsGiveProcessValues (int order)
{
    Section viaKernel, viaProcess;

    for (auto* s : { &viaKernel, &viaProcess })
    {
        s->prepare (fs, 0.05);
        s->setCoefficients (setFor<Section> (order, 0));
        s->reset();
    }

    const auto input = noise (9000, 17);
    auto a = input, b = input;
    const size_t blockSizes[] { 37, 64, 1, 200, 5 };

    const auto through = [] (auto kernel, Section& section, float* x, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            kernel.tick (BA::StereoFrame::load (x + 2 * i)).store (x + 2 * i);

        kernel.save (section);
    };

    for (size_t done = 0, k = 0; done < input.frames; ++k)
    {
        const auto n = std::min (blockSizes[k % std::size (blockSizes)], input.frames - done);

        // A glide, a new set halfway through it, then time to settle.
        if (k % 50 == 4 || k % 50 == 9)
            for (auto* s : { &viaKernel, &viaProcess })
                s->setCoefficients (setFor<Section> (order, (int) (k % 50 == 4)));

        auto* x = a.data.data() + 2 * done;

        if (order == 1)
            through (typename Section::template Kernel<1> (viaKernel), viaKernel, x, n);
        else
            through (typename Section::template Kernel<2> (viaKernel), viaKernel, x, n);

        viaProcess.process (b.data.data() + 2 * done, b.data.data() + 2 * done, n);
        done += n;
    }

    // The outputs, not the double-precision states: this loop is built for the plain
    // processor, process() also for the wider one, where multiply-adds round once.
    EXPECT_EQ (a.data, b.data) << "order " << order;

    auto c = input;
    const auto state = viaKernel.state;

    if (order == 1)
        through (typename Section::template Kernel<2> (viaKernel), viaKernel, c.data.data(), c.frames);
    else
        through (typename Section::template Kernel<1> (viaKernel), viaKernel, c.data.data(), c.frames);

    EXPECT_EQ (c.data, input.data) << "order " << order;
    EXPECT_EQ (viaKernel.state, state) << "order " << order;
}
} // namespace

// Products run the gliding sections as kernels inside their own frame loops: in blocks of
// any size, with sets that arrive settled and in the middle of a glide, a kernel must
// give what the section's process() gives.
TEST (GlidingKernel, KernelsInAFrameLoopGiveProcessValuesThroughGlides)
{
    for (const int order : { 1, 2 })
    {
        expectKernelsGiveProcessValues<BA::InterleaveLattice> (order);
        expectKernelsGiveProcessValues<BA::InterleaveIIRSmooth> (order);
    }
}
