// Every signal-processing block on the audio thread: processing (through glides, fades
// and ramps, with new coefficients designed and handed over between blocks, at every
// block size up to the prepared one) never allocates, frees, locks or blocks.
#include <framework/LevelMeasurement.h>
#include <framework/plugin/CabSection.h>
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/DynLookUpTable.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/OversamplingInterleave.h>
#include <framework/plugin/TabulatedCurve.h>

#include <support/RealtimeGuard.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Coeff = BA::CoeffIIR<float>;

constexpr double rate = 48000.0;
// Frames sizes its storage from this and the processors are prepared with it, so no entry of the
// sizes table below may exceed it.
constexpr int maxFrames = 256;

/** Runs `step (blockSize, blockIndex)` for block sizes 1 … maxFrames with a guard armed on
    this thread, and fails with the first forbidden call's description. */
void expectRealtimeSafe (const std::string& what, const std::function<void (size_t, int)>& step)
{
    // 400 blocks go through the eight sizes 50 times: block 0 has 1 frame, block 7 has 256, block
    // 8 has 1 again. Eight shares no factor with the periods 5 and 9 used by the steps, so every
    // size also meets a block that brings new settings.
    static const size_t sizes[] = { 1, 2, 3, 17, 64, 100, 255, 256 };
    size_t violations = 0;
    BA::Test::RealtimeGuard::Event first {};
    size_t numEvents = 0;

    {
        // The guard is confined to this scope. The std::function and the name are built by the
        // caller before it, and the failure text after it, so their allocations are not counted.
        const BA::Test::RealtimeGuard guard;

        for (int block = 0; block < 400; ++block)
            step (sizes[(size_t) block % std::size (sizes)], block);

        // The results go into plain locals while the guard still exists, because the expectation
        // needs them after it is gone.
        violations = guard.getViolations();
        numEvents = guard.copyEvents (&first, 1);
    }

    EXPECT_EQ (violations, 0u) << what << (numEvents > 0 ? ": " + BA::Test::RealtimeGuard::describe (first) : std::string());
}

/** An interleaved stereo block of a sine, rewritten before each use. */
struct Frames
{
    // Allocated once for 256 stereo frames, 512 floats, so that fill only writes and can run under
    // the guard.
    std::vector<float> data = std::vector<float> (2 * maxFrames);

    float* fill (size_t frames, int block)
    {
        // Left and right get the same value. The start moves on by 7 samples per block whatever
        // the block size, so block 2 starts at sample 14.
        for (size_t i = 0; i < frames; ++i)
            data[2 * i] = data[2 * i + 1] = 0.5f * std::sin (0.05f * (float) (i + (size_t) block * 7));
        return data.data();
    }
};
} // namespace

TEST (BlocksRealtime, FilterSectionsGlidesAndFades)
{
    Frames x;

    BA::InterleaveIIR plain1, plain2;
    plain1.setCoefficients (Coeff::makeFirstOrderLowPass (rate, 1000.0f, 1.0f));
    plain2.setCoefficients (Coeff::makePeak (rate, 300.0f, 1.0f, 2.0f));
    expectRealtimeSafe ("InterleaveIIR", [&] (size_t n, int b)
    {
        auto* f = x.fill (n, b);
        plain1.processFirstOrder (f, f, n);
        plain2.processSecondOrder (f, f, n);
        // This runs after the processing, so the design made in block b is first used in block b +
        // 1. The frequency climbs from 300 Hz to 699 Hz.
        plain2.setCoefficients (Coeff::designPeak (rate, 300.0f + (float) b, 1.0f, 2.0f));
    });

    BA::InterleaveIIRSmooth smooth;
    smooth.prepare (rate, 0.05);
    expectRealtimeSafe ("InterleaveIIRSmooth", [&] (size_t n, int b)
    {
        if (b % 5 == 0)
            smooth.setCoefficients (Coeff::designHighShelf (rate, 1000.0f + 10.0f * (float) b, 0.7f, 2.0f, 0.0f));
        auto* f = x.fill (n, b);
        smooth.process (f, f, n);
    });

    BA::InterleaveLattice lattice;
    lattice.prepare (rate, 0.05);
    expectRealtimeSafe ("InterleaveLattice", [&] (size_t n, int b)
    {
        // Multiples of 5 alternate between even and odd, so the value flips with each design: 0.5
        // at block 0, 2.0 at block 5, 0.5 at block 10.
        if (b % 5 == 0)
            lattice.setCoefficients (BA::CoeffLattice<float>::designHighShelf (rate, 2000.0f, 0.7f, b % 2 == 0 ? 0.5f : 2.0f, 0.0f));
        auto* f = x.fill (n, b);
        lattice.process (f, f, n);
    });

    BA::InterleaveIIRCrossfade fade1;
    BA::InterleaveIIRCrossfade2 fade2;
    BA::InterleaveIIRCrossfade3 fade3;
    // A ramp of 0.005 s is 240 frames at 48 kHz. The six smallest block sizes add up to only 187
    // frames, so the new coefficients set before every block also arrive within the time of an
    // earlier ramp.
    fade1.setRampSeconds (0.005);
    fade1.prepare ({ rate, maxFrames, 2 });
    fade2.setRampSeconds (0.005);
    fade2.prepare ({ rate, maxFrames, 2 });
    fade3.setRampSeconds (0.005);
    fade3.prepare ({ rate, maxFrames, 2 });

    expectRealtimeSafe ("InterleaveIIRCrossfade, 2 and 3", [&] (size_t n, int b)
    {
        const auto f0 = 200.0f + 50.0f * (float) (b % 7);
        fade1.setCoefficients (Coeff::designLowPass (rate, 10.0f * f0, 0.7f, 1.0f));
        fade2.setCoefficients (Coeff::designPeak (rate, f0, 1.0f, 2.0f), Coeff::designLowPass (rate, 5000.0f, 0.7f, 1.0f));
        fade3.setCoefficients (Coeff::designPeak (rate, f0, 1.0f, 2.0f), Coeff::designFirstOrderLowPass (rate, 3000.0f, 1.0f));

        auto* f = x.fill (n, b);
        fade1.process (f, f, n);
        fade2.process (f, f, n);
        fade3.process (f, f, n);
    });
}

TEST (BlocksRealtime, GainOversamplersWaveshaperAndMeter)
{
    Frames x;

    BA::InterleaveGain<float, 2> gain;
    gain.setRampSeconds (0.05);
    gain.prepare ({ rate, maxFrames, 2 });
    expectRealtimeSafe ("InterleaveGain", [&] (size_t n, int b)
    {
        // The level moves both ways: −30 dB at block 0, −21 dB at block 9, 6 dB at block 36, then
        // down to −25 dB at block 45.
        if (b % 9 == 0)
            gain.setGainDecibels ((float) (b % 40) - 30.0f);
        auto* f = x.fill (n, b);
        gain.process (f, f, n);
    });

    for (const int factor : { 1, 2, 4 })
    {
        // Construction and preparation stay outside the guard, which is armed only inside
        // expectRealtimeSafe; these steps may allocate.
        BA::OversamplingIIR oversampler (factor);
        oversampler.prepare ({ rate, maxFrames, 2 });
        expectRealtimeSafe ("OversamplingIIR x" + std::to_string (factor), [&] (size_t n, int b)
        {
            auto* f = x.fill (n, b);
            oversampler.processUp (f, n);
            oversampler.processDown (f, n);
        });
    }

    for (const int stages : { 0, 1, 2 })
    {
        BA::OversamplingInterleave<float, 2> chain;
        chain.buildChain (stages);
        chain.initProcessing (maxFrames);
        expectRealtimeSafe ("OversamplingInterleave with " + std::to_string (stages) + " stages", [&] (size_t n, int b)
        {
            auto* f = x.fill (n, b);
            // The block refers to the interleaved data as a single channel. Its length n counts
            // stereo frames, although 2 * n floats lie behind the pointer.
            juce::dsp::AudioBlock<float> block (&f, 1, n);
            chain.processSamplesUp (block);
            chain.processSamplesDown (block);
        });
    }

    const BA::TabulatedCurve curve ([] (float v) { return std::tanh (2.0f * v); }, -1.0f, 1.0f, 1025);
    BA::DynLookUpTable<float, 2, BA::TabulatedCurve> waveshaper;
    waveshaper.sensitivity = 0.2f;
    waveshaper.envelopeCutoff = 10.0f;
    // The waveshaper is given the address of the curve, which must therefore outlive it; declaring
    // the curve first ensures that.
    waveshaper.lookUpTable = &curve;
    waveshaper.prepare ({ 4 * rate, maxFrames, 2 });
    expectRealtimeSafe ("DynLookUpTable", [&] (size_t n, int b)
    {
        auto* f = x.fill (n, b);
        waveshaper.process (f, f, n);
    });

    BA::LevelMeasurement<float, 2> meter;
    meter.decaySeconds = 0.1;
    meter.prepare ({ rate, maxFrames, 2 });
    // Allocated here at full size; the step below only takes a view of its first n samples.
    juce::AudioBuffer<float> buffer (2, maxFrames);
    expectRealtimeSafe ("LevelMeasurement", [&] (size_t n, int b)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto part = block.getSubBlock (0, n);
        part.fill ((float) (b % 3) * 0.25f);
        meter.process (juce::dsp::ProcessContextReplacing<float> (part));
        // Reading the level belongs to the guarded step, so the atomic load is checked along with
        // the processing.
        juce::ignoreUnused (meter.levels[0].load());
    });
}
