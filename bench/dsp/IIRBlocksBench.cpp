// Cost of the IIR building blocks on one stereo-interleaved block at 48 kHz, reported
// as time per stereo frame ("ns_per_frame"), with the average and the most expensive call
// (avg_us, worst_us, worst_x: see WorstCall.h). Arg: block size in frames (64 or 512).

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/DynLookUpTable.h>
#include <framework/plugin/InterleaveDCBlock.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/OversamplingIIR.h>

#include "WorstCall.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Noise between -0.5 and 0.5 whose two channels lie back to back in one vector: with 64 frames,
// channel 1 starts at float 64 and pointer 0 reaches all 128, so code that treats the block as
// interleaved stereo can read everything from pointer 0. The channel pointers refer to this
// object's own vector, so a copy would still point at the original's samples, and the view from
// block() must not outlive the object.
struct Block
{
    explicit Block (size_t numFrames)
        : data (2 * numFrames), frames (numFrames)
    {
        juce::Random random (1);

        for (auto& s : data)
            s = random.nextFloat() - 0.5f;

        channels[0] = data.data();
        channels[1] = data.data() + frames;
    }

    juce::dsp::AudioBlock<float> block()  { return { channels, 2, frames }; }

    std::vector<float> data;
    size_t frames;
    float* channels[2] {};
};

void reportPerFrame (benchmark::State& state, size_t frames)
{
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (frames));
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (frames),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The timing path shared by the benchmarks below. The section behind process must be fully set up,
// and state.range (0) must be the block size. Processing is in place and the block is not
// refilled, so every call takes the output of the one before.
template <typename Process>
void runBlocks (benchmark::State& state, Process&& process)
{
    // Repeated in-place processing can shrink the samples into the denormal range, where
    // arithmetic may be far slower. A gain of 0.5, for one, takes a sample of 0.5 down to 2^-126,
    // the smallest normal float, in 125 calls; smaller results are then flushed to zero.
    const juce::ScopedNoDenormals noDenormals;
    const auto frames = static_cast<size_t> (state.range (0));
    Block x (frames);
    auto block = x.block();
    // The context keeps a reference to block, which is why block is a named variable that lives
    // through both timings.
    const juce::dsp::ProcessContextReplacing<float> context (block);

    for (auto _ : state)
    {
        process (context);
        benchmark::DoNotOptimize (x.data.data());
        benchmark::ClobberMemory();
    }

    reportPerFrame (state, frames);

    BA::Bench::reportWorstCall (state, BA::Bench::callsPerWorkPeriod ((int) frames), [&]
    {
        process (context);
        benchmark::DoNotOptimize (x.data.data());
    });
}

//==============================================================================
void interleaveIIRSecondOrder (benchmark::State& state)
{
    BA::InterleaveIIR section;
    section.setCoefficients (BA::CoeffIIR<float>::makePeak (sampleRate, 1000.0f, 1.0f, 2.0f));
    runBlocks (state, [&] (const auto& c) { section.processSecondOrder (c); });
}

// The caller picks the method, so it must match the coefficients: a first-order set goes with
// processFirstOrder(), as the peak filter above goes with processSecondOrder().
void interleaveIIRFirstOrder (benchmark::State& state)
{
    BA::InterleaveIIR section;
    section.setCoefficients (BA::CoeffIIR<float>::makeFirstOrderLowPass (sampleRate, 5000.0f, 1.0f));
    runBlocks (state, [&] (const auto& c) { section.processFirstOrder (c); });
}

void interleaveIIRSmoothGliding (benchmark::State& state)
{
    const auto a = BA::CoeffIIR<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 0.5f, 0.0f);
    const auto b = BA::CoeffIIR<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 2.0f, 0.0f);
    BA::InterleaveIIRSmooth section;
    section.prepare (sampleRate, 10.0); // a glide longer than the run
    section.setCoefficients (a);
    // Settles the section on a, so that setting b afterwards starts a glide, from 0.5 to 2.0 in
    // the fourth argument. With reset() last, as in the settled case below, there is none.
    section.reset();
    section.setCoefficients (b);
    runBlocks (state, [&] (const auto& c) { section.process (c); });
}

void interleaveIIRSmoothSettled (benchmark::State& state)
{
    BA::InterleaveIIRSmooth section;
    section.prepare (sampleRate, 0.05);
    section.setCoefficients (BA::CoeffIIR<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 2.0f, 0.0f));
    section.reset();
    runBlocks (state, [&] (const auto& c) { section.process (c); });
}

// Passes one or two coefficient sets on to setCoefficients(), as the Crossfade type needs. The
// fading and settled cases share the warm-up block and differ in the ramp length and in the
// reset() after it.
template <typename Crossfade, typename... Sets>
void crossfade (benchmark::State& state, bool fading, const Sets&... sets)
{
    Crossfade section;
    section.setRampSeconds (fading ? 1000.0 : 0.05);
    section.prepare ({ sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });
    section.setCoefficients (sets...);

    Block warm (static_cast<size_t> (state.range (0)));
    auto block = warm.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (block)); // hands over: the fade starts

    // Ends the fade that the warm-up block began. Its 0.05 s are 2400 frames, or 37.5 blocks of
    // 64, which would otherwise run into the timed calls.
    if (! fading)
        section.reset();

    runBlocks (state, [&] (const auto& c) { section.process (c); });
}

// Read-only sets shared by the crossfade benchmarks. They are initialised outside main(), and
// sampleRate, being constexpr, is ready whenever that happens.
const auto peak = BA::CoeffIIR<float>::makePeak (sampleRate, 700.0f, 1.0f, 2.0f);
const auto shelf = BA::CoeffIIR<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 2.0f, 0.0f);
const auto lowPass1 = BA::CoeffIIR<float>::makeFirstOrderLowPass (sampleRate, 5000.0f, 1.0f);

void crossfade1Fading (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade> (state, true, peak); }
void crossfade1Settled (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade> (state, false, peak); }
void crossfade2Fading (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade2> (state, true, peak, shelf); }
void crossfade2Settled (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade2> (state, false, peak, shelf); }
void crossfade3Fading (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade3> (state, true, peak, lowPass1); }
void crossfade3Settled (benchmark::State& state)  { crossfade<BA::InterleaveIIRCrossfade3> (state, false, peak, lowPass1); }

// Uses the same shelf values and the same order of calls as interleaveIIRSmoothGliding(), so that
// the two kinds of section can be compared.
void interleaveLatticeGliding (benchmark::State& state)
{
    BA::InterleaveLattice section;
    section.prepare (sampleRate, 10.0);
    section.setCoefficients (BA::CoeffLattice<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 0.5f, 0.0f));
    section.reset();
    section.setCoefficients (BA::CoeffLattice<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 2.0f, 0.0f));
    runBlocks (state, [&] (const auto& c) { section.process (c); });
}

void interleaveLatticeSettled (benchmark::State& state)
{
    BA::InterleaveLattice section;
    section.prepare (sampleRate, 0.05);
    section.setCoefficients (BA::CoeffLattice<float>::makeHighShelf (sampleRate, 3000.0f, 0.7f, 2.0f, 0.0f));
    section.reset();
    runBlocks (state, [&] (const auto& c) { section.process (c); });
}

// No reset() follows setGain(), so the ramp towards 1.0 is still ahead when the timing starts;
// interleaveGainSteady() calls it to land on 0.5 at once.
void interleaveGainRamping (benchmark::State& state)
{
    BA::InterleaveGain<float, 2> gain;
    gain.setRampSeconds (1000.0);
    gain.prepare ({ sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });
    gain.setGain (1.0f);
    runBlocks (state, [&] (const auto& c) { gain.process (c); });
}

void interleaveGainSteady (benchmark::State& state)
{
    BA::InterleaveGain<float, 2> gain;
    gain.prepare ({ sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });
    gain.setGain (0.5f);
    gain.reset();
    runBlocks (state, [&] (const auto& c) { gain.process (c); });
}

void interleaveDCBlock (benchmark::State& state)
{
    BA::InterleaveDCBlock block;
    block.prepare ({ sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });
    runBlocks (state, [&] (const auto& c) { block.process (c); });
}

// processDown() is given only the block to write, so it works from the samples that processUp()
// left in os: the two must be called in pairs, up first. With 512 frames and factor 4 the
// high-rate block has 2048 frames.
void oversamplingIIRRoundTrip (benchmark::State& state)
{
    // Arg 0: block size; arg 1: factor. Nothing runs at the high rate.
    BA::OversamplingIIR os (static_cast<int> (state.range (1)));
    os.prepare ({ sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });

    runBlocks (state, [&] (const auto& c)
    {
        auto high = os.processUp (c);
        benchmark::DoNotOptimize (high.getChannelPointer (0));
        os.processDown (c);
    });
}

// The block size counts frames at 192 kHz here, so ns_per_frame is the cost of one high-rate
// frame; a frame at 48 kHz costs four times as much.
void dynLookUpTable (benchmark::State& state)
{
    // At the amplifier's preamp rate (4 × 48 kHz), with its settings.
    const juce::dsp::LookupTableTransform<float> curve ([] (float x) { return std::tanh (2.82f * x); }, -1.0f, 1.0f, 1025);
    BA::DynLookUpTable<float, 2> shaper;
    shaper.sensitivity = 0.2f;
    shaper.envelopeCutoff = 10.0f;
    // The shaper is given only the address of curve, so the table is declared first and outlives
    // it.
    shaper.lookUpTable = &curve;
    shaper.prepare ({ 4 * sampleRate, static_cast<juce::uint32> (state.range (0)), 2 });
    runBlocks (state, [&] (const auto& c) { shaper.process (c); });
}
} // namespace

BENCHMARK (interleaveIIRSecondOrder)->Arg (64)->Arg (512);
BENCHMARK (interleaveIIRFirstOrder)->Arg (64)->Arg (512);
BENCHMARK (interleaveIIRSmoothGliding)->Arg (64)->Arg (512);
BENCHMARK (interleaveIIRSmoothSettled)->Arg (64)->Arg (512);
BENCHMARK (crossfade1Fading)->Arg (64)->Arg (512);
BENCHMARK (crossfade1Settled)->Arg (64)->Arg (512);
BENCHMARK (crossfade2Fading)->Arg (64)->Arg (512);
BENCHMARK (crossfade2Settled)->Arg (64)->Arg (512);
BENCHMARK (crossfade3Fading)->Arg (64)->Arg (512);
BENCHMARK (crossfade3Settled)->Arg (64)->Arg (512);
BENCHMARK (interleaveLatticeGliding)->Arg (64)->Arg (512);
BENCHMARK (interleaveLatticeSettled)->Arg (64)->Arg (512);
BENCHMARK (interleaveGainRamping)->Arg (64)->Arg (512);
BENCHMARK (interleaveGainSteady)->Arg (64)->Arg (512);
BENCHMARK (interleaveDCBlock)->Arg (64)->Arg (512);
// The first argument must stay the block size, since runBlocks() reads it as such; the second is
// the factor.
BENCHMARK (oversamplingIIRRoundTrip)->Args ({ 64, 2 })->Args ({ 512, 2 })->Args ({ 64, 4 })->Args ({ 512, 4 });
BENCHMARK (dynLookUpTable)->Arg (64)->Arg (512);
