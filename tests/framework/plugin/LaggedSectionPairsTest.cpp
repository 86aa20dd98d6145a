#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/LaggedSectionPairs.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace BATest;

namespace
{
using Design = BA::CoeffIIR<float>;

struct Chain
{
    std::array<BA::InterleaveIIR, 4> sections;

    Chain()
    {
        constexpr double rate = 48000.0;
        const std::array<BA::CoeffValues<float>, 4> designs { Design::designPeak (rate, 367.0f, 0.68f, 0.58f),
                                                              Design::designPeak (rate, 946.0f, 0.84f, 1.84f),
                                                              Design::designLowPass (rate, 6748.0f, 0.7071f, 1.0f),
                                                              Design::designPeak (rate, 12159.0f, 0.93f, 2.34f) };

        for (size_t k = 0; k < sections.size(); ++k)
            sections[k].setCoefficients (designs[k]);
    }
};
} // namespace

// The pairs run A's two sections and then B's two over every frame, as the four sections
// in series would, whatever the blocks: the ends of each block (where one side waits for
// the other) leave no trace, and the states carry over from block to block.
TEST (LaggedSectionPairs, EqualsTheSectionsInSeriesInBlocksOfEverySize)
{
    Chain lagged, plain;
    const auto input = noise (4000, 7, 0.5f);
    auto expected = input;

    {
        std::array<BA::InterleaveIIR::SecondOrderKernel, 4> kernels { BA::InterleaveIIR::SecondOrderKernel (plain.sections[0]),
                                                                     BA::InterleaveIIR::SecondOrderKernel (plain.sections[1]),
                                                                     BA::InterleaveIIR::SecondOrderKernel (plain.sections[2]),
                                                                     BA::InterleaveIIR::SecondOrderKernel (plain.sections[3]) };

        for (size_t i = 0; i < input.frames; ++i)
        {
            auto x = BA::StereoFrameDouble::load (expected.data.data() + 2 * i);

            for (auto& k : kernels)
                x = k.tick (x);

            x.store (expected.data.data() + 2 * i);
        }
    }

    auto output = input;
    auto& s = lagged.sections;
    size_t done = 0;

    for (size_t block : std::initializer_list<size_t> { 1, 2, 3, 64, 1, 7, 500, 1, 1, 13, 1024 })
    {
        block = std::min (block, input.frames - done);
        BA::LaggedSectionPairs<2> pairs ({ &s[0], &s[1] }, { &s[2], &s[3] });
        pairs.process (output.data.data() + 2 * done, block);
        pairs.save ({ &s[0], &s[1] }, { &s[2], &s[3] });
        done += block;
    }

    while (done < input.frames)
    {
        const auto block = std::min<size_t> (97, input.frames - done);
        BA::LaggedSectionPairs<2> pairs ({ &s[0], &s[1] }, { &s[2], &s[3] });
        pairs.process (output.data.data() + 2 * done, block);
        pairs.save ({ &s[0], &s[1] }, { &s[2], &s[3] });
        done += block;
    }

    // The same arithmetic lane for lane; only where multiply-adds fuse can the last bit differ.
    for (size_t i = 0; i < output.data.size(); ++i)
        ASSERT_NEAR (output.data[i], expected.data[i], 1.0e-6f * (1.0f + std::abs (expected.data[i]))) << "sample " << i;

    // An empty block changes nothing.
    BA::LaggedSectionPairs<2> pairs ({ &s[0], &s[1] }, { &s[2], &s[3] });
    auto untouched = output;
    pairs.process (untouched.data.data(), 0);
    EXPECT_EQ (untouched.data, output.data);
}
