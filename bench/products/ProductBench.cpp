// What every product costs at 48 kHz stereo, as a multiple of real time: one benchmark per
// registered product, block size (64, 128, 512, 1024) and case (a guitar-like signal,
// silence, and the guitar with the power switch off for products that have one); and, on
// plucked notes, at 44.1 to 384 kHz for the smallest and the largest blocks hosts use (16
// and 2048), where a product's most expensive call matters most.
//
//   xRealtime     audio seconds processed per CPU second (above 1 keeps up with real time)
//   pctCore       percent of one core the product takes while playing in real time
//   ns_per_frame  CPU nanoseconds per stereo frame
//   avg_us, worst_us, worst_x   the average call, the most expensive call and their
//                 ratio (see WorstCall.h)
//
// Run: ba_bench --benchmark_filter='^products/'
#include <ProductRegistry.h>

#include "ProductBenchSupport.h"
#include "WorstCall.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int signalSeconds = 8;

/** Plucked strings through a pickup, roughly: a note every 0.375 s over the open strings
    and a few fretted ones, eight harmonics each with the higher ones dying faster, a decay
    of about a second, peaks near -6 dBFS, and a little hiss at about -66 dBFS. */
juce::AudioBuffer<float> makeGuitarSignal()
{
    const auto length = (int) benchRate * signalSeconds;
    juce::AudioBuffer<float> signal (2, length);
    signal.clear();

    const double notes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 220.0, 164.81, 123.47, 392.0 };
    const auto noteSpacing = (int) (0.375 * benchRate);
    auto* left = signal.getWritePointer (0);

    for (int onset = 0, n = 0; onset < length; onset += noteSpacing, ++n)
    {
        const auto frequency = notes[(size_t) n % std::size (notes)];
        const auto ringLength = juce::jmin (length - onset, (int) (2.5 * benchRate));

        for (int i = 0; i < ringLength; ++i)
        {
            const auto t = i / benchRate;
            auto sample = 0.0;

            for (int harmonic = 1; harmonic <= 8; ++harmonic)
            {
                const auto f = frequency * harmonic;
                if (f < benchRate * 0.45)
                    sample += std::sin (juce::MathConstants<double>::twoPi * f * t) * std::exp (-t * (1.0 + 0.9 * harmonic)) / harmonic;
            }

            left[onset + i] += (float) sample;
        }
    }

    signal.applyGain (0, 0, length, 0.5f / juce::jmax (1.0e-6f, signal.getMagnitude (0, 0, length)));
    signal.copyFrom (1, 0, signal, 0, 0, length);

    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            signal.getWritePointer (channel)[i] += 0.0005f * (random.nextFloat() * 2.0f - 1.0f);

    return signal;
}

const juce::AudioBuffer<float>& guitarSignal()
{
    static const auto signal = makeGuitarSignal();
    return signal;
}

const juce::AudioBuffer<float>& silentSignal()
{
    static const auto signal = []
    {
        juce::AudioBuffer<float> silence (2, (int) benchRate * signalSeconds);
        silence.clear();
        return silence;
    }();
    return signal;
}

enum class Case
{
    guitar,
    silence,
    powerOff
};

/** The input of a run: the guitar signal or silence at 48 kHz, plucked notes elsewhere. */
const juce::AudioBuffer<float>& inputFor (bool silent, double rate)
{
    if (rate == benchRate)
        return silent ? silentSignal() : guitarSignal();

    static std::map<double, juce::AudioBuffer<float>> notes;
    auto& signal = notes[rate];

    if (signal.getNumSamples() == 0)
        signal = BA::Bench::pluckedNotes (rate);

    return signal;
}

void processProduct (benchmark::State& state, const BA::RegisteredProduct* product, int blockSize, Case what, double rate)
{
    const auto silent = what == Case::silence;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = product->create();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());

    if (processor == nullptr || ! processor->setBusesLayout (stereo))
    {
        state.SkipWithError ("the product cannot be made or refuses stereo");
        return;
    }

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    if (what == Case::powerOff)
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == "power")
                ranged->setValueNotifyingHost (0.0f);

    const auto& source = inputFor (silent, rate);
    const auto wrapAt = source.getNumSamples() - blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto position = 0;

    // Copying the next piece of input is part of each measured block: it costs a few
    // nanoseconds against the microseconds of the product.
    const auto processNextBlock = [&]
    {
        buffer.copyFrom (0, 0, source, 0, position, blockSize);
        buffer.copyFrom (1, 0, source, 1, position, blockSize);
        processor->processBlock (buffer, midi);
        position += blockSize;
        if (position > wrapAt)
            position = 0;
    };

    // Past the start-up ramps, with time for work a product hands to other threads.
    const auto secondOfBlocks = (int) rate / blockSize;
    for (int i = 0; i < secondOfBlocks; ++i)
        processNextBlock();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    for (int i = 0; i < secondOfBlocks; ++i)
        processNextBlock();

    const auto cpuStart = BA::Bench::threadCpuSeconds();

    for (auto _ : state)
    {
        processNextBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const auto cpuSeconds = BA::Bench::threadCpuSeconds() - cpuStart;
    const auto audioSeconds = (double) state.iterations() * blockSize / rate;

    if (cpuSeconds > 0.0)
    {
        state.counters["xRealtime"] = audioSeconds / cpuSeconds;
        state.counters["pctCore"] = 100.0 * cpuSeconds / audioSeconds;
        state.counters["ns_per_frame"] = 1.0e9 * cpuSeconds / ((double) state.iterations() * blockSize);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);

    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod (blockSize), processNextBlock);

    processor->releaseResources();
}

const bool registered = []
{
    for (const auto& product : BA::getRegisteredProducts())
    {
        for (const auto what : { Case::guitar, Case::silence, Case::powerOff })
        {
            if (what == Case::powerOff && ! product.identity.hasPowerParameter)
                continue;

            const auto* caseName = what == Case::guitar ? "/guitar/" : what == Case::silence ? "/silence/" : "/power-off/";

            for (const auto blockSize : { 64, 128, 512, 1024 })
            {
                const auto name = std::string ("products/") + product.identity.productCode + caseName + std::to_string (blockSize);
                benchmark::RegisterBenchmark (name.c_str(), processProduct, &product, blockSize, what, benchRate);
            }
        }

        for (const auto rate : { 44100, 96000, 192000, 384000 })
        {
            for (const auto blockSize : { 16, 2048 })
            {
                const auto name = std::string ("products/") + product.identity.productCode + "/rates/" + std::to_string (rate)
                                  + "/" + std::to_string (blockSize);
                benchmark::RegisterBenchmark (name.c_str(), processProduct, &product, blockSize, Case::guitar, (double) rate);
            }
        }
    }

    return true;
}();
} // namespace
