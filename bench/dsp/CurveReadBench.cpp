// Block reads of a tabulated curve (1025 points over -1 .. 1, the amplifier's tables),
// through JUCE's LookupTableTransform and through BA::TabulatedCurve, which gives the
// same values. Reported as time per sample ("ns_per_sample") and with the average and the
// most expensive call (see WorstCall.h). Arg: samples per call.
//
// curve/clipper/...: a clipper's curve, flat at both ends, read on a 110 Hz sine at
// 192 kHz: "driven" (amplitude 1, mostly on the flat ends, whose runs skip the table)
// and "clean" (amplitude 0.1, never on them).

#include <framework/plugin/TabulatedCurve.h>

#include "WorstCall.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
float curve (float x)
{
    return std::tanh (2.82f * x);
}

std::vector<float> input (size_t count)
{
    std::vector<float> data (count);
    juce::Random random (1);

    for (auto& s : data)
        s = 2.4f * random.nextFloat() - 1.2f;

    return data;
}

template <typename Table>
void readCurve (benchmark::State& state)
{
    const Table table (curve, -1.0f, 1.0f, 1025);
    const auto count = static_cast<size_t> (state.range (0));
    const auto in = input (count);
    std::vector<float> out (count);

    for (auto _ : state)
    {
        table.process (in.data(), out.data(), count);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (count),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod ((int) count), [&]
    {
        table.process (in.data(), out.data(), count);
        benchmark::DoNotOptimize (out.data());
    });
}

float clipper (float x)
{
    return juce::jlimit (-0.5f, 0.7f, 3.0f * x);
}

void readClipper (benchmark::State& state, float amplitude)
{
    const BA::TabulatedCurve table (clipper, -1.0f, 1.0f, 1025);
    const auto count = static_cast<size_t> (state.range (0));
    std::vector<float> in (16 * count), out (count);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] = amplitude * std::sin (juce::MathConstants<float>::twoPi * 110.0f * (float) i / 192000.0f);

    size_t position = 0;

    for (auto _ : state)
    {
        table.process (in.data() + position, out.data(), count);
        position = (position + count) % in.size();
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (count),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (readClipper, driven, 1.0f)->Name ("curve/clipper/driven")->Arg (512);
BENCHMARK_CAPTURE (readClipper, clean, 0.1f)->Name ("curve/clipper/clean")->Arg (512);
BENCHMARK_TEMPLATE (readCurve, juce::dsp::LookupTableTransform<float>)->Name ("curve/juceTransform")->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (readCurve, BA::TabulatedCurve)->Name ("curve/tabulated")->Arg (64)->Arg (512);
