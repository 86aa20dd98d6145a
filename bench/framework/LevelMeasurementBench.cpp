/*
 * Times BA::LevelMeasurement on a stereo block of noise in -1 to 1, which is filled once and
 * measured again on each pass.
 */
#include <framework/LevelMeasurement.h>

#include <benchmark/benchmark.h>

namespace
{
void levelMeasurementStereoBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    BA::LevelMeasurement<float, 2> measurement;
    measurement.decaySeconds = 0.1;
    measurement.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    juce::dsp::AudioBlock<float> block (buffer);

    for (auto _ : state)
    {
        measurement.process (juce::dsp::ProcessContextReplacing<float> (block));
        // Reading a level back uses the result, so the compiler cannot drop the measurement.
        benchmark::DoNotOptimize (measurement.levels[0].load (std::memory_order_relaxed));
    }

    // Items are frames, so a stereo pair counts once.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (levelMeasurementStereoBlock)->Arg (64)->Arg (512)->Arg (4096);
