#include <framework/plugin/DspTargets.h>
#include <framework/plugin/PolyphaseLanes.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#if BA_OVERSAMPLING_LANES
namespace
{
using namespace BA::PolyphaseLanes;

// Both forms of the sections over the same steps: the paired ones in one pass, the lagged
// ones in the given blocks, each run as the oversampler runs them. Built like the
// oversampler's loops, so that where multiply-adds fuse they fuse here too.
template <int N, bool TwiceAFrame>
BA_DSP_TARGETS void runBoth (const float* coefficients, const std::vector<float>& input, const std::vector<size_t>& blocks,
                             std::vector<float>& paired, std::vector<float>& lagged)
{
    const auto steps = input.size() / 4;
    std::vector<float> pairedState (2 * N, 0.0f), laggedState (2 * N, 0.0f);

    {
        PairedAllpasses<N, TwiceAFrame> sections (coefficients, pairedState.data());

        for (size_t i = 0; i < steps; ++i)
            storeLanes (paired.data() + 4 * i, sections.run (loadLanes (input.data() + 4 * i)));
    }

    size_t done = 0;

    for (size_t b = 0; done < steps; ++b)
    {
        const auto n = std::min (blocks[b % blocks.size()], steps - done);
        const auto* in = input.data() + 4 * done;
        auto* out = lagged.data() + 4 * done;
        LaggedAllpasses<N, TwiceAFrame> sections (coefficients, laggedState.data());

        runStage (sections, n, [&] (size_t t, Octet& x) { spread (x, loadLanes (in + 4 * t)); },
                  [&] (size_t t, Lanes y) { storeLanes (out + 4 * t, y); });

        done += n;
    }
}

template <int N, bool TwiceAFrame>
void expectLaggedEqualsPaired()
{
    std::mt19937 random (N);
    std::uniform_real_distribution<float> coefficient (0.05f, 0.95f), noise (-1.0f, 1.0f);
    std::vector<float> coefficients (N), input (4 * 600);

    for (auto& a : coefficients)
        a = coefficient (random);

    for (auto& s : input)
        s = noise (random);

    for (const auto& blocks : { std::vector<size_t> { 600 }, { 1 }, { 2 }, { 3 }, { 3, 1, 7, 2, 1, 64, 5, 4 } })
    {
        std::vector<float> paired (input.size()), lagged (input.size());
        runBoth<N, TwiceAFrame> (coefficients.data(), input, blocks, paired, lagged);

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (paired[i], lagged[i]) << N << " sections, twice a frame " << TwiceAFrame << ", first block " << blocks[0] << ", float " << i;
    }
}

template <int... N>
void expectForCounts (std::integer_sequence<int, N...>)
{
    (expectLaggedEqualsPaired<fewestPaired + N, false>(), ...);
    (expectLaggedEqualsPaired<fewestPaired + N, true>(), ...);
}
} // namespace

// The lagged halves are the paired sections regrouped: the same arithmetic lane by lane,
// so the same floats, for every count and both forms, wherever the blocks are cut (the
// idle half's states survive a block's first two and last two steps, and blocks of one
// and two steps have no step with both halves).
TEST (PolyphaseLanes, LaggedSectionsGiveThePairedSectionsOutputsBitForBitInBlocksOfAnySize)
{
    expectForCounts (std::make_integer_sequence<int, mostPaired - fewestPaired + 1> {});
}
#endif
