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

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>

namespace
{
constexpr double rate = 48000.0;

double threadCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
}

/** Two seconds of plucked notes, peaks near −6 dBFS, the right channel a little later. */
const juce::AudioBuffer<float>& input()
{
    static const auto signal = []
    {
        juce::AudioBuffer<float> s (2, (int) (2.0 * rate));
        const double notes[] { 82.41, 146.83, 246.94, 196.0 };
        const auto spacing = s.getNumSamples() / 4;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < s.getNumSamples(); ++i)
            {
                const auto k = juce::jmax (0, i - 48 * c);
                const auto note = notes[(size_t) (k / spacing)];
                const auto t = (double) (k % spacing) / rate;
                auto v = 0.0;

                for (int h = 1; h <= 6; ++h)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * note * h * t) * std::exp (-t * (1.0 + h)) / h;

                s.setSample (c, i, (float) (0.4 * v));
            }
        }

        return s;
    }();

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

    const auto start = threadCpuSeconds();

    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const auto cpu = threadCpuSeconds() - start;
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
