// The one main of ba_bench: every benchmark file only registers its benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
