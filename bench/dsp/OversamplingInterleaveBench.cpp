/*
 * Times one trip up and back down through BA::OversamplingInterleave on 256 stereo frames of
 * noise. The chain is built, then sized for the block, before the first call. processSamplesDown()
 * is given only the output block and works from what processSamplesUp() left in the chain, so each
 * pair must run in that order. Input and output are separate buffers, so every call starts from
 * the same samples.
 */
#include <framework/plugin/OversamplingInterleave.h>

#include "WorstCall.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Up and down through the chain for one block of stereo frames, with the average and the
// most expensive call (see WorstCall.h); arg: polyphase stages (1 = factor 2, 2 = factor 4).
void oversamplingInterleaveRoundTrip (benchmark::State& state)
{
    constexpr size_t frames = 256;
    BA::OversamplingInterleave<float, 2> chain;
    chain.buildChain (static_cast<int> (state.range (0)));
    chain.initProcessing (frames);

    std::vector<float> input (2 * frames), output (2 * frames);
    juce::Random random (2);

    for (auto& s : input)
        s = random.nextFloat() - 0.5f;

    const float* in[] = { input.data() };
    float* out[] = { output.data() };
    // One channel of 256 samples stands for 512 interleaved floats: the length counts stereo
    // frames, so the buffers must hold twice as many floats.
    const juce::dsp::AudioBlock<const float> inBlock (in, 1, frames);
    juce::dsp::AudioBlock<float> outBlock (out, 1, frames);

    for (auto _ : state)
    {
        auto up = chain.processSamplesUp (inBlock);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        chain.processSamplesDown (outBlock);
        benchmark::DoNotOptimize (output.data());
    }

    state.counters["ns/frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (frames),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod ((int) frames), [&]
    {
        auto up = chain.processSamplesUp (inBlock);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        chain.processSamplesDown (outBlock);
        benchmark::DoNotOptimize (output.data());
    });
}
} // namespace

BENCHMARK (oversamplingInterleaveRoundTrip)->Arg (1)->Arg (2)->ArgName ("stages");
