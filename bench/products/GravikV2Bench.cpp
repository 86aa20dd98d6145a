// The amplifier at 48 kHz stereo for host blocks of 64 to 1024 samples: the whole
// processor (cabinet included) with power on and with power off, and the amplifier
// without its cabinet, so the two halves of the cost can be told apart.
//
//   xRealtime     audio seconds processed per CPU second
//   pctCore       percent of one core while playing in real time
//   ns_per_frame  CPU nanoseconds per stereo frame
//   avg_us, worst_us, worst_x  the average and the most expensive call (see WorstCall.h)
//
// Run: ba_bench --benchmark_filter='^GravikV2/'
#include <GravikV2Processor.h>

#include "ProductBenchSupport.h"
#include "WorstCall.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

/** Two seconds of plucked notes. */
const juce::AudioBuffer<float>& input()
{
    static const auto signal = BA::Bench::pluckedNotes (rate);
    return signal;
}

enum class Mode
{
    on,
    off,
    amplifierOnly
};

void run (benchmark::State& state, Mode mode)
{
    const auto blockSize = (int) state.range (0);
    GravikV2Processor processor;

    if (mode == Mode::off)
        if (auto* power = processor.getValueTreeState().getParameter ("power"))
            power->setValueNotifyingHost (0.0f);

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto& source = input();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const auto next = [&]
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, position, blockSize);

        if (mode == Mode::amplifierOnly)
        {
            const juce::ScopedNoDenormals noDenormals;
            processor.processAmplifier (juce::dsp::AudioBlock<float> (buffer));
        }
        else
        {
            processor.processBlock (buffer, midi);
        }

        position += blockSize;
    };

    // Past the ramps, and time for the cabinet response to be built off this thread.
    for (int i = 0; i < (int) rate / blockSize; ++i)
        next();

    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    for (int i = 0; i < (int) rate / blockSize; ++i)
        next();

    const auto start = BA::Bench::threadCpuSeconds();

    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const auto cpu = BA::Bench::threadCpuSeconds() - start;
    const auto frames = (double) state.iterations() * blockSize;

    if (cpu > 0.0)
    {
        state.counters["xRealtime"] = frames / rate / cpu;
        state.counters["pctCore"] = 100.0 * cpu * rate / frames;
        state.counters["ns_per_frame"] = 1.0e9 * cpu / frames;
    }

    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod (blockSize), next);
}

void blockSizes (benchmark::internal::Benchmark* b)
{
    for (const auto size : { 64, 128, 256, 512, 1024 })
        b->Arg (size);
}
} // namespace

BENCHMARK_CAPTURE (run, on, Mode::on)->Name ("GravikV2/on")->Apply (blockSizes);
BENCHMARK_CAPTURE (run, off, Mode::off)->Name ("GravikV2/off")->Apply (blockSizes);
BENCHMARK_CAPTURE (run, amplifierOnly, Mode::amplifierOnly)->Name ("GravikV2/amplifierOnly")->Apply (blockSizes);
