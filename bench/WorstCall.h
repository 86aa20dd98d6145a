#pragma once

// The most expensive call of a block beside its average call: what an audio callback
// must leave room for. Every benchmark of a processing block or a product reports it.
//
//   avg_us    the average call in microseconds (the mean of the medians below)
//   worst_us  the most expensive call in microseconds
//   worst_x   worst_us over avg_us
//
// Single calls are timed one by one, so their times carry the machine's noise
// (interrupts, other threads). The work of a block repeats with a period (the longest
// partition of a convolution, a 64-frame piece ...), so the calls are timed over many
// periods and for each position in the period the median is taken: the worst call is
// the largest of those medians, which noise does not move but a call that really does
// more work does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace BA::Bench
{
/** Samples over which the work of any block of ours repeats (a multiple of every
    partition, piece and block size in use). */
constexpr int workPeriodSamples = 8192;

/** Times `periods` × callsPerPeriod calls of `call` one by one and sets the counters
    above. Call it after the benchmark's own timing loop. */
template <typename Call>
void reportWorstCall (benchmark::State& state, int callsPerPeriod, Call&& call, int periods = 15)
{
    using Clock = std::chrono::steady_clock;

    callsPerPeriod = std::max (1, callsPerPeriod);
    std::vector<double> times ((size_t) (callsPerPeriod * periods));

    for (auto& t : times)
    {
        const auto start = Clock::now();
        call();
        t = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    double worst = 0.0, sumOfMedians = 0.0;
    std::vector<double> samePosition ((size_t) periods);

    for (int phase = 0; phase < callsPerPeriod; ++phase)
    {
        for (int p = 0; p < periods; ++p)
            samePosition[(size_t) p] = times[(size_t) (p * callsPerPeriod + phase)];

        auto middle = samePosition.begin() + periods / 2;
        std::nth_element (samePosition.begin(), middle, samePosition.end());
        worst = std::max (worst, *middle);
        sumOfMedians += *middle;
    }

    // The average call by the same measure, so that noise favours neither.
    const auto average = sumOfMedians / (double) callsPerPeriod;
    state.counters["avg_us"] = average;
    state.counters["worst_us"] = worst;
    state.counters["worst_x"] = average > 0.0 ? worst / average : 0.0;
}

/** The calls per work period for calls of `samplesPerCall`. */
inline int callsPerWorkPeriod (int samplesPerCall)
{
    return std::max (1, workPeriodSamples / std::max (1, samplesPerCall));
}
} // namespace BA::Bench
