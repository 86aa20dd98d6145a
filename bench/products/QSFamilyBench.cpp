// The studio effects at 48 kHz stereo for host blocks of 64 to 1024 samples, each with
// its analog stage on (the default), with it off, and with the product's power off,
// on plucked notes at default settings.
//
//   xRealtime     audio seconds processed per CPU second
//   pctCore       percent of one core while playing in real time
//   ns_per_frame  CPU nanoseconds per stereo frame
//
// Run: ba_bench --benchmark_filter='^QS'
#include <ProductRegistry.h>

#include "ProductBenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>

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
    analogOn,
    analogOff,
    powerOff
};

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalised)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (normalised);
}

void run (benchmark::State& state, const BA::RegisteredProduct* product, Mode mode, int blockSize)
{
    auto processor = product->create();

    if (mode == Mode::analogOff)
        setParameter (*processor, "AnalogPower", 0.0f);

    if (mode == Mode::powerOff)
        setParameter (*processor, "power", 0.0f);

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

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

        processor->processBlock (buffer, midi);
        position += blockSize;
    };

    // Past every ramp and fade.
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

    processor->releaseResources();
}

const bool registered = []
{
    const std::pair<Mode, const char*> modes[] { { Mode::analogOn, "analogOn" }, { Mode::analogOff, "analogOff" }, { Mode::powerOff, "powerOff" } };

    // Every studio effect of the build, by its product code.
    for (const auto& product : BA::getRegisteredProducts())
    {
        const juce::String code (product.identity.productCode);

        if (! code.startsWith ("QS"))
            continue;

        for (const auto& [mode, modeName] : modes)
            for (const auto blockSize : { 64, 128, 256, 512, 1024 })
                benchmark::RegisterBenchmark ((code + "/" + modeName + "/" + juce::String (blockSize)).toRawUTF8(),
                                              run, &product, mode, blockSize);
    }

    return true;
}();
} // namespace
