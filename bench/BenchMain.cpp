// The one main of ba_bench: every benchmark file only registers its benchmarks.
//
// JUCE lives for exactly the run: started before the first benchmark and shut down before
// the program's static objects are destroyed (a function-static initialiser shut JUCE
// down after them and crashed on exit).
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
