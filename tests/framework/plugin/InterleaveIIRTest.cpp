/*
 * Runs interleaved stereo blocks through first- and second-order IIR sections and compares the
 * result with exact values, a double-precision recursion or JUCE's own filter. The plain section
 * uses a set as soon as it is given. The smoothed section has to be prepared first and then glides
 * to each new set over the ramp, unless reset makes it jump there. Sections keep their filter
 * state between calls, so where a test sends several blocks through one section, the order of the
 * calls is part of what is checked.
 */
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/CoeffLattice.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace BATest;

namespace
{
// Filters x in place, so a caller that still needs the input has to copy it first.
void processSecondOrder (BA::InterleaveIIR& section, Interleaved& x)
{
    // The JUCE context takes the block by non-const reference, so the block must be a named
    // variable and not a temporary.
    auto block = x.block();
    section.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (block));
}

// No order is passed here: the smoothed section derives it from the number of values in the last
// set it was given.
void processSmooth (BA::InterleaveIIRSmooth& section, Interleaved& x)
{
    auto block = x.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

TEST (InterleaveIIR, FreshSectionIsSilentAndIdentityPassesBitExact)
{
    BA::InterleaveIIR section;
    auto x = noise (256, 1);
    processSecondOrder (section, x);

    // Without a set the section gives exact silence; it does not pass its input through.
    for (auto v : x.data)
        ASSERT_EQ (v, 0.0f);

    // The layout is b0, b1, b2, a1, a2 with a0 normalised to 1, so b0 = 1 alone gives y = x.
    const float identity[] = { 1, 0, 0, 0, 0 };
    section.setCoefficients (identity, 5);
    const auto original = noise (256, 2);
    // The section is not reset after the first noise block, so equality also shows that nothing of
    // that block leaks into this one.
    auto y = original;
    processSecondOrder (section, y);
    EXPECT_EQ (y.data, original.data);

    // The same five values serve the first-order path too: whatever it reads beyond b0 is zero, so
    // the input has to come back unchanged.
    auto z = original;
    auto block = z.block();
    section.processFirstOrder (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_EQ (z.data, original.data);
}

TEST (InterleaveIIR, FirstOrderAveragingKeepsTheChannelsApart)
{
    BA::InterleaveIIR section;
    // With three values the layout is b0, b1, a1, so this is y[n] = 0.5 x[n] + 0.5 x[n − 1]
    // without feedback.
    const float averaging[] = { 0.5f, 0.5f, 0.0f };
    section.setCoefficients (averaging, 3);

    Interleaved x (6);
    // Left gives 0.5, 2, 4, 6, 8, 10 and right gives −1 and then zeros. A sample taken from the
    // wrong channel would break one of the two patterns, and all values are exact in binary, so
    // the checks need no tolerance.
    const float left[] = { 1, 3, 5, 7, 9, 11 };
    const float right[] = { -2, 2, -2, 2, -2, 2 };

    for (size_t i = 0; i < 6; ++i)
    {
        x.left (i) = left[i];
        x.right (i) = right[i];
    }

    auto block = x.block();
    section.processFirstOrder (juce::dsp::ProcessContextReplacing<float> (block));

    // The frame before the first one counts as zero, which leaves half of the first input: 0.5 · 1
    // and 0.5 · (−2).
    EXPECT_EQ (x.left (0), 0.5f);
    EXPECT_EQ (x.right (0), -1.0f);

    for (size_t i = 1; i < 6; ++i)
    {
        EXPECT_EQ (x.left (i), 0.5f * (left[i] + left[i - 1]));
        EXPECT_EQ (x.right (i), 0.0f);
    }
}

TEST (InterleaveIIR, SecondOrderMatchesADoublePrecisionReferenceAcrossBlocks)
{
    const auto c = BA::CoeffIIR<float>::makePeak (48000.0, 1000.0f, 2.0f, 4.0f);
    const auto* raw = c->getRawCoefficients();

    BA::InterleaveIIR section;
    section.setCoefficients (c);

    ReferenceBiquad refL { raw[0], raw[1], raw[2], raw[3], raw[4] };
    // Copied before any sample has run, so both channels start from the same state and then keep
    // separate histories.
    ReferenceBiquad refR = refL;

    // Odd block sizes, in place and out of place: the state carries across.
    const size_t sizes[] = { 1, 7, 64, 3, 500 };
    unsigned seed = 10;

    for (auto n : sizes)
    {
        // Each block gets its own seed, so a state lost at a block boundary cannot be hidden by
        // repeated input.
        const auto input = noise (n, seed++);
        Interleaved output (n);

        // block() cannot be called on a const object, hence the cast; the non-replacing context
        // only reads from its input block.
        auto in = const_cast<Interleaved&> (input).block();
        auto out = output.block();
        section.processSecondOrder (juce::dsp::ProcessContextNonReplacing<float> (in, out));

        for (size_t i = 0; i < n; ++i)
        {
            // Frames are interleaved: left is at 2i and right at 2i + 1. The references run on
            // through all the blocks, just as the section does.
            EXPECT_NEAR (output.left (i), refL (input.data[2 * i]), 1.0e-5);
            EXPECT_NEAR (output.right (i), refR (input.data[2 * i + 1]), 1.0e-5);
        }
    }
}

// Corners far below the rate put the poles next to z = 1, where single-precision
// rounding in the recursion is amplified the most: the sections must still keep it well
// below the signal (a double-precision run of the same coefficients is the reference).
TEST (InterleaveIIR, LowCornersAtHighRatesKeepRoundingNoiseFarBelowTheSignal)
{
    using C = BA::CoeffIIR<float>;
    constexpr double fs = 192000.0;

    struct Case
    {
        const char* name;
        BA::CoeffValues<float> values;
        // Upper limit for the energy of the error relative to the energy of the signal. At −70 dB
        // the error may hold 1e-7 of the signal's energy, about 3.2e-4 of its amplitude.
        double maxErrorDecibels;
    };

    const Case cases[] = {
        { "90 Hz Butterworth low-pass", C::designLowPass (fs, 90.0f, 0.70710677f, 1.0f), -70.0 },
        { "86 Hz peak +4.3 dB", C::designPeak (fs, 86.0f, 1.7f, 1.6405897f), -66.0 },
        { "10 Hz first-order low-pass", C::designFirstOrderLowPass (fs, 10.0f, 1.0f), -116.0 },
    };

    // One second of noise at 192 kHz, long enough for rounding errors to build up in the
    // recursion.
    const auto input = noise ((size_t) fs, 4, 0.3f);

    for (const auto& c : cases)
    {
        const auto& v = c.values;
        const auto p = [&v] (int i) { return v.preciseValue (i); };
        // A first-order set holds b0, b1, a1, so its value 2 is feedback and must go to the a1
        // place of the biquad, with b2 and a2 at zero. Passing the values straight through would
        // turn a1 into b2.
        ReferenceBiquad reference = v.isFirstOrder() ? ReferenceBiquad { p (0), p (1), 0, p (2), 0 }
                                                     : ReferenceBiquad { p (0), p (1), p (2), p (3), p (4) };
        BA::InterleaveIIR section;
        section.setCoefficients (v);

        // The section overwrites its buffer, while the reference still needs the untouched input
        // afterwards.
        auto output = input;
        section.process (v.isFirstOrder() ? 1 : 2, output.data.data(), output.data.data(), output.frames);

        double error = 0.0, signal = 0.0;

        for (size_t i = 0; i < output.frames; ++i)
        {
            const auto expected = reference (input.data[2 * i]);
            error += (output.left (i) - expected) * (output.left (i) - expected);
            signal += expected * expected;
        }

        // Both sums are energies, so the factor is 10 and not 20. Only the left channel is
        // measured.
        EXPECT_LT (10.0 * std::log10 (error / signal), c.maxErrorDecibels) << c.name;
    }
}

TEST (InterleaveIIR, SineThroughAPeakGetsThePrototypeGain)
{
    const double fs = 48000.0;
    BA::InterleaveIIR section;
    section.setCoefficients (BA::CoeffIIR<float>::makePeak (fs, 1000.0f, 1.0f, 4.0f));

    const size_t n = 48000;
    Interleaved x (n);

    for (size_t i = 0; i < n; ++i)
        x.left (i) = x.right (i) = (float) std::sin (2.0 * pi * 1000.0 * (double) i / fs);

    processSecondOrder (section, x);

    // Skip the settling, measure one second's tail at 1 kHz: the centre gain is 4.
    std::vector<double> tail;

    // The last 24000 frames hold exactly 500 periods of 1 kHz, so the sum at that frequency picks
    // up no leakage, and 2|X|/N reads the amplitude directly.
    for (size_t i = n / 2; i < n; ++i)
        tail.push_back (x.left (i));

    const auto level = 2.0 * std::abs (dft (tail, 1000.0, fs)) / (double) tail.size();
    EXPECT_NEAR (level, 4.0, 1.0e-3);
}

//==============================================================================
TEST (InterleaveIIRSmooth, GlideReachesTheNewSetAfterExactlyTheRampLength)
{
    // The frame counts are the 0.05 s ramp at each rate: 0.05 · 48000 = 2400 and 0.05 · 44100 =
    // 2205.
    for (auto [fs, frames] : { std::pair { 48000.0, 2400 }, std::pair { 44100.0, 2205 } })
    {
        BA::InterleaveIIRSmooth section;
        section.prepare (fs, 0.05);

        // The two corners have to differ enough that all five values change, because the check one
        // frame before the end expects none of them to equal its target yet.
        const auto a = BA::CoeffIIR<float>::makeLowPass (fs, 500.0f, 0.7f, 1.0f);
        const auto b = BA::CoeffIIR<float>::makeLowPass (fs, 5000.0f, 0.7f, 1.0f);

        section.setCoefficients (a);
        section.reset(); // jumps to the first set
        Interleaved one (1);
        processSmooth (section, one);

        const auto* ra = a->getRawCoefficients();
        const auto* rb = b->getRawCoefficients();

        for (size_t i = 0; i < 5; ++i)
            ASSERT_EQ (section.getCurrentCoefficients()[i], ra[i]);

        section.setCoefficients (b);
        // Together with the single frame that follows, this makes exactly one ramp: 2399 + 1 at 48
        // kHz.
        Interleaved block ((size_t) frames - 1);
        processSmooth (section, block);

        // One frame short: not there yet, and every value strictly between.
        for (size_t i = 0; i < 5; ++i)
        {
            const auto v = section.getCurrentCoefficients()[i];
            EXPECT_NE (v, rb[i]) << i;
            EXPECT_GE (v, std::min (ra[i], rb[i])) << i;
            EXPECT_LE (v, std::max (ra[i], rb[i])) << i;
        }

        // This frame completes the ramp. The values must then equal the target exactly, so a sum
        // of rounded steps that lands only close to it would fail.
        processSmooth (section, one);

        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (section.getCurrentCoefficients()[i], rb[i]) << i;

        // And it holds there.
        Interleaved more (100);
        processSmooth (section, more);

        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (section.getCurrentCoefficients()[i], rb[i]) << i;
    }
}

TEST (InterleaveIIRSmooth, SettledSectionFiltersLikeThePlainOne)
{
    // One set of three values and one of five, so both orders of the smoothed section are
    // compared.
    for (auto c : { BA::CoeffIIR<float>::makeFirstOrderHighPass (48000.0, 200.0f, 0.5f),
                    BA::CoeffIIR<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 3.0f, 0.0f) })
    {
        BA::InterleaveIIRSmooth smooth;
        smooth.prepare (48000.0, 0.05);
        smooth.setCoefficients (c);
        smooth.reset();

        BA::InterleaveIIR plain;
        plain.setCoefficients (c);

        auto x = noise (1000, 3);
        auto y = x;
        processSmooth (smooth, x);

        auto block = y.block();

        // Three values mean first order and five mean second. The plain section leaves this choice
        // to the caller.
        if (c->coefficients.size() == 3)
            plain.processFirstOrder (juce::dsp::ProcessContextReplacing<float> (block));
        else
            plain.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (block));

        // Once settled, the smoothed section must do the same arithmetic as the plain one, so the
        // outputs are compared bit for bit.
        EXPECT_EQ (x.data, y.data);
        EXPECT_EQ (smooth.getOrder(), c->coefficients.size() == 3 ? 1 : 2);
    }
}

TEST (InterleaveIIRSmooth, CoefficientsBeforePrepareAndOddCountsAreIgnored)
{
    BA::InterleaveIIRSmooth section;
    // An identity makes the check meaningful: had it been taken, the noise below would come
    // through instead of silence.
    section.setCoefficients (BA::CoeffIIR<float>::makeIdentity (false));
    section.prepare (48000.0, 0.05);

    // The set given before prepare changed no target: the section stays silent.
    auto x = noise (64, 4);
    processSmooth (section, x);

    for (auto v : x.data)
        ASSERT_EQ (v, 0.0f);

    // A set of two values leaves order 0: the block passes unchanged.
    juce::dsp::IIR::Coefficients<float> two;
    two.coefficients = { 0.5f, 0.5f };
    section.setCoefficients (two);

    // Silence above and an unchanged block here are two different states: zero-valued coefficients
    // mute, while order 0 skips the filter.
    const auto original = noise (64, 5);
    auto y = original;
    processSmooth (section, y);
    EXPECT_EQ (y.data, original.data);
    EXPECT_EQ (section.getOrder(), 0);
}

TEST (InterleaveIIRSmooth, FirstSetAfterPrepareGlidesInFromSilence)
{
    BA::InterleaveIIRSmooth section;
    section.prepare (48000.0, 0.05);
    // No reset follows, so the section cannot jump to the set and has to glide from its zero
    // values.
    section.setCoefficients (BA::CoeffIIR<float>::makeIdentity (false));

    // With a constant input of 1 and only b0 above zero, each output sample is the value of b0 at
    // that frame.
    Interleaved x (2400, 1.0f);
    processSmooth (section, x);

    // b0 glides 0 → 1 linearly: frame k uses (k + 1)/2400 (the other values stay 0),
    // up to the rounding that the smoother's accumulated steps collect.
    for (size_t k = 0; k < 2400; k += 239)
        EXPECT_NEAR (x.left (k), (float) (k + 1) / 2400.0f, 1.0e-4f) << k;

    // Frame 2399 uses 2400/2400, and here the value must be exact, without the tolerance allowed
    // along the way.
    EXPECT_EQ (x.left (2399), 1.0f);
}

//==============================================================================
// A high-pass with its corner far below the rate must not let DC through, whatever
// section form runs it: no form may do worse than JUCE's transposed direct form given
// the same (single-precision) coefficients.
TEST (InterleaveIIR, EverySectionFormRejectsDirectCurrentInAHighPassAtLeastAsWellAsJuce)
{
    using C = BA::CoeffIIR<float>;

    struct Case
    {
        double fs, corner;
        bool firstOrder;
    };

    const Case cases[] = {
        { 48000.0, 20.0, false }, { 96000.0, 30.0, false }, { 44100.0, 5.0, false }, { 384000.0, 20.0, false },
        { 48000.0, 20.0, true }, { 384000.0, 10.0, true },
    };

    // Neutral sets of both orders, used to fill the slots of the multi-section forms that are not
    // under test.
    const auto identity1 = C::designIdentity (true);
    const auto identity2 = C::designIdentity (false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.firstOrder ? "first" : "second") << "-order high-pass at " << c.corner << " Hz, fs " << c.fs);

        const auto values = c.firstOrder ? C::designFirstOrderHighPass (c.fs, (float) c.corner, 1.0f)
                                         : C::designHighPass (c.fs, (float) c.corner, 0.70710677f, 1.0f);
        const auto order = c.firstOrder ? 1 : 2;
        const juce::dsp::ProcessSpec spec { c.fs, 4096, 2 };
        // Measures the response at 0 Hz in decibels, so a lower figure means that less DC gets
        // through.
        const auto dcDecibels = [&c] (const std::function<void (Interleaved&)>& process)
        {
            return toDecibels (std::abs (measureResponse (process, c.fs, 0.0, 3.0)));
        };

        juce::dsp::IIR::Filter<float> juceFilter (C::makeFromValues (values));
        const auto juceDc = dcDecibels ([&] (Interleaved& x)
        {
            // A JUCE IIR filter object holds the state of one channel, so only the left samples go
            // through it.
            for (size_t i = 0; i < x.frames; ++i)
                x.left (i) = juceFilter.processSample (x.left (i));
        });

        BA::InterleaveIIR plain;
        plain.setCoefficients (values);

        BA::InterleaveIIRSmooth smooth;
        smooth.prepare (spec, 0.05);
        smooth.setCoefficients (values);
        smooth.reset();

        BA::InterleaveIIRCrossfade3 crossfade;
        crossfade.prepare (spec);
        BA::InterleaveIIRCrossfade2 cascade;
        cascade.prepare (spec);

        // The high-pass goes into the slot that matches its order: the first slot of the
        // cross-fading section gets the five-value set, the second the three-value set. The other
        // slot gets an identity, so the response measured is that of the high-pass alone.
        if (c.firstOrder)
        {
            crossfade.setCoefficients (identity2, values);
            cascade.setCoefficients (identity2, identity2);
        }
        else
        {
            crossfade.setCoefficients (values, identity1);
            cascade.setCoefficients (values, identity2);
        }

        BA::InterleaveLattice lattice;
        lattice.prepare (spec, 0.05);
        lattice.setCoefficients (BA::CoeffLattice<float>::designFromIIR (values));
        lattice.reset();

        // The cross-fading kinds take their sets at the end of a block; reset ends the fade.
        {
            // The block is silent, so this run feeds nothing into the filter states before the
            // measurement.
            Interleaved x (16);
            crossfade.process (x.data.data(), x.data.data(), x.frames);
            crossfade.reset();
            cascade.process (x.data.data(), x.data.data(), x.frames);
            cascade.reset();
        }

        const std::pair<const char*, std::function<void (Interleaved&)>> forms[] = {
            { "plain", [&] (Interleaved& x) { plain.process (order, x.data.data(), x.data.data(), x.frames); } },
            { "smoothed", [&] (Interleaved& x) { smooth.process (x.data.data(), x.data.data(), x.frames); } },
            { "cross-faded", [&] (Interleaved& x) { crossfade.process (x.data.data(), x.data.data(), x.frames); } },
            { "lattice", [&] (Interleaved& x) { lattice.process (x.data.data(), x.data.data(), x.frames); } },
        };

        for (const auto& [name, process] : forms)
            EXPECT_LE (dcDecibels (process), juceDc) << name;

        // The cascade is given the high-pass only in the second-order cases; in the others it
        // holds two identities, which pass DC by design.
        if (! c.firstOrder)
        {
            EXPECT_LE (dcDecibels ([&] (Interleaved& x) { cascade.process (x.data.data(), x.data.data(), x.frames); }), juceDc) << "cascade";
        }
    }
}
