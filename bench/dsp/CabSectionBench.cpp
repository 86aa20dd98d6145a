/*
 * Times two convolvers, BA::CabSection and juce::dsp::Convolution, on the same synthetic response
 * and the same noise, so that their figures can be set side by side. Each benchmark prepares its
 * processor, feeds it blocks until the response is in use, then times processNextCall() in the
 * benchmark loop. The same lambda goes on into reportWorstCall(), so processor state and read
 * position carry over. hostConditions() and juceConditions() supply the arguments in the order in
 * which the benchmarks read state.range().
 */
#include <framework/plugin/CabSection.h>

#include "WorstCall.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <thread>

// Cost of the cabinet convolution per frame and its worst call against its average call,
// at host rates from 44.1 to 384 kHz (the response's length grows with the rate) for
// calls of 16 to 2048 samples, and at 48 kHz with a prepared maximum larger than the call.
// JUCE's convolution at 48 kHz for comparison.
//
// Run: ba_bench --benchmark_filter='^cabSection' --benchmark_counters_tabular=true

namespace
{
constexpr double sampleRate = 48000.0;

// A stand-in for the product's response with the same format and length (1 channel,
// 44.1 kHz, 24-bit, 8820 frames): the cost depends only on the length.
const juce::MemoryBlock& cabinetLikeWav()
{
    // Built once, on first use, and kept until the program ends, so the returned reference stays
    // valid.
    static const juce::MemoryBlock wav = []
    {
        juce::AudioBuffer<float> response (1, 8820);
        juce::Random random (5);

        // Noise in -1 to 1 under a decay that falls to 1/e every 900 frames: at the last frame,
        // 8819, the factor is about exp (-9.8), or 0.00006.
        for (int i = 0; i < response.getNumSamples(); ++i)
            response.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-static_cast<float> (i) / 900.0f));

        juce::MemoryBlock block;
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
        // The writer owns the stream. Destroying it completes the WAV header and, with the stream,
        // trims the block to the bytes written; returning the block before that would hand out an
        // unfinished file.
        writer.reset();
        return block;
    }();

    return wav;
}

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, 48000);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    return input;
}

/** Runs the next piece of the input, one call's worth, through the processor in place. */
template <typename Processor>
void processNextCall (Processor& processor, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& buffer, int& position)
{
    const auto callSize = buffer.getNumSamples();

    // Starts over when a whole call no longer fits, so the tail is skipped: with calls of 2048, 23
    // calls reach 47104 and the last 896 frames go unread. A call must not be longer than the
    // input.
    if (position + callSize > input.getNumSamples())
        position = 0;

    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input, c, position, callSize);

    juce::dsp::AudioBlock<float> block (buffer);
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
    position += callSize;
}

// Both counters are elapsed time over a frame count, because rate and invert are combined. For
// example, 48000 frames at 48 kHz processed in 0.01 s give 0.01 × 100 × 48000 / 48000 = 1 percent
// of a core.
void reportPerFrame (benchmark::State& state, int callSize, double rate = sampleRate)
{
    const auto frames = static_cast<double> (state.iterations()) * callSize;
    state.counters["ns/frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of one core at the rate: (seconds per frame) × rate.
    state.counters["%core"] = benchmark::Counter (frames / (100.0 * rate), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: host call size, prepared maximum block size (0 = the call size), rate in Hz
void cabSection (benchmark::State& state)
{
    const auto callSize = static_cast<int> (state.range (0));
    const auto maximum = state.range (1) == 0 ? callSize : static_cast<int> (state.range (1));
    const auto rate = state.range (2) == 0 ? sampleRate : static_cast<double> (state.range (2));
    const auto& wav = cabinetLikeWav();

    BA::CabSection section (-15.0f, wav.getData(), wav.getSize());
    section.loadImpulseResponse();
    section.prepare ({ rate, static_cast<juce::uint32> (maximum), 2 });
    section.loadImpulseResponse();

    auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, callSize);

    // Runs blocks until a response is active and the cross-fade to it is over, so that neither is
    // part of the timing. The sleep leaves time for loading, and 2000 rounds bound the wait.
    for (int i = 0; i < 2000 && (section.getActiveResponseLength() == 0 || section.isCrossFading()); ++i)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        section.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    if (section.getActiveResponseLength() == 0)
    {
        state.SkipWithError ("the response did not load");
        return;
    }

    int position = 0;
    const auto call = [&] { processNextCall (section, input, buffer, position); };

    for (auto _ : state)
        call();

    reportPerFrame (state, callSize, rate);
    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod (callSize), call);
}

// Takes the same steps as cabSection(), at 48 kHz only. JUCE loads a response on a background
// thread and swaps it in during process(), so blocks must run before the timing starts.
void juceConvolution (benchmark::State& state)
{
    const auto callSize = static_cast<int> (state.range (0));
    const auto maximum = state.range (1) == 0 ? callSize : static_cast<int> (state.range (1));
    const auto& wav = cabinetLikeWav();
    // 4096 frames at 44.1 kHz last as long as 4458 at 48 kHz (4096 / 44100 × 48000 = 4458.2,
    // rounded).
    const auto irLength = juce::roundToInt (static_cast<double> (4096.0f / 44100.0f) * sampleRate);

    juce::dsp::Convolution convolution;
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (maximum), 2 });
    convolution.loadImpulseResponse (wav.getData(), wav.getSize(), juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, static_cast<size_t> (irLength),
                                     juce::dsp::Convolution::Normalise::yes);

    auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, callSize);

    for (int i = 0; i < 2000 && convolution.getCurrentIRSize() < irLength; ++i)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    int position = 0;
    const auto call = [&] { processNextCall (convolution, input, buffer, position); };

    for (auto _ : state)
        call();

    reportPerFrame (state, callSize);
    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod (callSize), call);
}

void hostConditions (benchmark::internal::Benchmark* benchmark)
{
    for (const auto rate : { 44100, 48000, 96000, 192000, 384000 })
        for (const auto call : { 16, 32, 64, 128, 256, 512, 1024, 2048 })
            benchmark->Args ({ call, 0, rate });

    // The prepared maximum is the longest call allowed, so pairs with a longer call are left out:
    // 4 calls remain for 512 and 5 for 2048.
    for (const auto maximum : { 512, 2048 })
        for (const auto call : { 16, 64, 256, 512, 2048 })
            if (call <= maximum)
                benchmark->Args ({ call, maximum, 48000 });

    benchmark->ArgNames ({ "call", "max", "rate" });
}

void juceConditions (benchmark::internal::Benchmark* benchmark)
{
    for (const auto call : { 16, 64, 256, 512, 2048 })
        benchmark->Args ({ call, 0 });

    benchmark->ArgNames ({ "call", "max" });
}
} // namespace

BENCHMARK (cabSection)->Apply (hostConditions);
BENCHMARK (juceConvolution)->Apply (juceConditions);
