#include <framework/plugin/OversamplingIIR.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace BATest;

namespace
{
/** Up, nothing in between, down, in place on x. */
void roundTrip (BA::OversamplingIIR& os, Interleaved& x)
{
    auto block = x.block();
    juce::dsp::ProcessContextReplacing<float> context (block);
    auto high = os.processUp (context);
    (void) high;
    os.processDown (context);
}

/** Magnitude of JUCE's Butterworth low-pass design at f, evaluated from its analogue
    prototype through the pre-warped bilinear map (corner fc at rate fs). */
double butterworthGain (double f, double fc, double fs)
{
    const auto K = bilinearK (fs, fc);
    const auto s = bilinearS (f, fs, K);
    const auto w = 2.0 * pi * fc;
    return std::abs (w * w / (s * s + std::sqrt (2.0) * w * s + w * w));
}

/** The plain recipe in double precision, with the oversampler's own section
    coefficients: zero-stuffing with gain N and the cascade one high-rate sample at a
    time up; the cascade again and every N-th sample down. Per channel, states carried
    across calls. */
struct ReferenceOversampler
{
    explicit ReferenceOversampler (const BA::OversamplingIIR& os)
        : factor ((size_t) os.getFactor())
    {
        for (int s = 0; s < os.getNumSections(); ++s)
        {
            const auto& c = os.getUpSection (s)->getPreciseCoefficients();

            for (auto* cascade : { &upCascade, &downCascade })
                for (auto& channel : *cascade)
                    channel.push_back ({ c[0], c[1], c[2], c[3], c[4] });
        }
    }

    static double run (std::vector<ReferenceBiquad>& cascade, double v)
    {
        for (auto& section : cascade)
            v = section (v);

        return v;
    }

    /** n host frames in, n·N interleaved high-rate frames out. */
    std::vector<double> up (const float* input, size_t n)
    {
        std::vector<double> high (2 * n * factor);

        for (size_t i = 0; i < n; ++i)
            for (size_t phase = 0; phase < factor; ++phase)
                for (size_t ch = 0; ch < 2; ++ch)
                    high[2 * (i * factor + phase) + ch] = run (upCascade[ch], phase == 0 ? (double) factor * input[2 * i + ch] : 0.0);

        return high;
    }

    /** n·N interleaved high-rate frames in, n host frames out. */
    template <typename Sample>
    std::vector<double> down (const Sample* high, size_t n)
    {
        std::vector<double> output (2 * n);

        for (size_t k = 0; k < n * factor; ++k)
        {
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto y = run (downCascade[ch], (double) high[2 * k + ch]);

                if (k % factor == 0)
                    output[2 * (k / factor) + ch] = y;
            }
        }

        return output;
    }

    size_t factor;
    std::vector<ReferenceBiquad> upCascade[2], downCascade[2];
};

/** Largest difference between a float block and its double reference. */
double maxDifference (const float* actual, const std::vector<double>& expected)
{
    double worst = 0.0;

    for (size_t k = 0; k < expected.size(); ++k)
        worst = std::max (worst, std::abs ((double) actual[k] - expected[k]));

    return worst;
}

double peakOf (const std::vector<double>& values)
{
    double peak = 0.0;

    for (auto v : values)
        peak = std::max (peak, std::abs (v));

    return peak;
}
} // namespace

TEST (OversamplingIIR, FactorRuleAtTheBoundaryRates)
{
    const std::pair<double, int> cases[] = {
        { 8000.0, 4 }, { 11025.0, 4 }, { 44100.0, 4 }, { 48000.0, 4 }, { 50000.0, 4 }, { 50000.5, 2 },
        { 88200.0, 2 }, { 96000.0, 2 }, { 99999.5, 2 }, { 100000.0, 4 }, { 100000.5, 1 },
        { 176400.0, 1 }, { 192000.0, 1 }, { 384000.0, 1 }, { 0.0, 4 },
    };

    for (auto [fs, n] : cases)
        EXPECT_EQ (BA::OversamplingIIR::factorForSampleRate (fs), n) << fs;

    EXPECT_EQ (BA::OversamplingIIR::halfFactor (4), 2);
    EXPECT_EQ (BA::OversamplingIIR::halfFactor (2), 1);
    EXPECT_EQ (BA::OversamplingIIR::halfFactor (1), 1);
}

TEST (OversamplingIIR, ImpulseOnTheLeftStaysOnTheLeftAndMatchesTheCascade)
{
    for (int n : { 2, 4 })
    {
        const double fs = 48000.0;
        BA::OversamplingIIR os (n);
        os.prepare ({ fs, 256, 2 });
        EXPECT_EQ (os.getNumSections(), n / 2);

        Interleaved x (256);
        x.left (0) = 1.0f;
        roundTrip (os, x);

        // Reference: zero-stuff with gain N, N/2 + N/2 Butterworth sections at N·fs in
        // double precision, keep every N-th sample.
        const auto fc = std::min (20000.0, 0.475 * fs);
        const auto c = juce::dsp::IIR::Coefficients<double>::makeLowPass (n * fs, fc);
        const auto* r = c->getRawCoefficients();
        std::vector<ReferenceBiquad> cascade ((size_t) n, ReferenceBiquad { r[0], r[1], r[2], r[3], r[4] });

        for (size_t j = 0; j < x.frames; ++j)
        {
            double kept = 0.0;

            for (int k = 0; k < n; ++k)
            {
                double v = (j == 0 && k == 0) ? (double) n : 0.0;

                for (auto& s : cascade)
                    v = s (v);

                if (k == 0)
                    kept = v;
            }

            EXPECT_NEAR (x.left (j), kept, 2.0e-5) << "N " << n << " frame " << j;
            ASSERT_EQ (x.right (j), 0.0f);
        }
    }
}

TEST (OversamplingIIR, PassBandIsUnityAndCornerFollowsTheOversampledRate)
{
    // 20 kHz where it is below the host's Nyquist frequency, 0.475 of the host rate
    // below that.
    EXPECT_EQ (BA::OversamplingIIR::lowPassCornerFor (96000.0), 20000.0f);
    EXPECT_EQ (BA::OversamplingIIR::lowPassCornerFor (44100.0), 20000.0f);
    EXPECT_FLOAT_EQ (BA::OversamplingIIR::lowPassCornerFor (22050.0), 10473.75f);
    EXPECT_FLOAT_EQ (BA::OversamplingIIR::lowPassCornerFor (16000.0), 7600.0f);
    EXPECT_FLOAT_EQ (BA::OversamplingIIR::lowPassCornerFor (8000.0), 3800.0f);

    const double fs = 48000.0;
    BA::OversamplingIIR os (4);
    os.prepare ({ fs, 4800, 2 });

    const auto* c = os.getUpSection (0)->getCoefficients();
    EXPECT_NEAR (toDecibels (std::abs (digitalResponse (c, false, 20000.0, 4 * fs))), -3.0103, 1.0e-3);

    // A 1 kHz sine comes back at the level of four cascaded sections (two up, two down).
    Interleaved x (4800);
    for (size_t i = 0; i < x.frames; ++i)
        x.left (i) = x.right (i) = (float) std::sin (2.0 * pi * 1000.0 * (double) i / fs);

    roundTrip (os, x);

    std::vector<double> tail;
    for (size_t i = 2400; i < x.frames; ++i)
        tail.push_back (x.right (i));

    const auto level = 2.0 * std::abs (dft (tail, 1000.0, fs)) / (double) tail.size();
    EXPECT_NEAR (level, std::pow (butterworthGain (1000.0, 20000.0, 4 * fs), 4.0), 1.0e-3);

    // DC passes at unity: the zero-stuffing gain N makes up for the N − 1 zeros.
    for (int b = 0; b < 4; ++b)
    {
        Interleaved dc (4800, 1.0f);
        roundTrip (os, dc);

        // What is left of the image at 48 kHz aliases back onto DC: below 1e-3.
        if (b == 3)
        {
            EXPECT_NEAR (dc.left (4799), 1.0f, 1.0e-3f);
        }
    }
}

TEST (OversamplingIIR, StableAtLowHostRates)
{
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        for (int n : { 4, 2 })
        {
            BA::OversamplingIIR os (n);
            os.prepare ({ fs, 512, 2 });

            for (int i = 0; i < os.getNumSections(); ++i)
                EXPECT_LT (poleRadius (os.getUpSection (i)->getCoefficients(), false), 1.0) << fs << " N " << n;

            // Ten seconds of full-scale noise stays bounded, and the DC gain is 1.
            double peak = 0.0;

            for (int b = 0; b < (int) (10 * fs / 512); ++b)
            {
                auto x = noise (512, (unsigned) b);
                roundTrip (os, x);

                for (auto v : x.data)
                    peak = std::max (peak, (double) std::abs (v));
            }

            EXPECT_LT (peak, 8.0) << fs << " N " << n;

            // The images of the zero-stuffing stay out: DC comes back at unity.
            os.reset();
            for (int b = 0; b < 20; ++b)
            {
                Interleaved dc (512, 1.0f);
                roundTrip (os, dc);
                if (b == 19)
                {
                    EXPECT_NEAR (dc.left (511), 1.0f, 2.0e-2f) << fs << " N " << n;
                }
            }
        }
    }
}

TEST (OversamplingIIR, FullBlockFillsTheWholeWorkBuffer)
{
    BA::OversamplingIIR os (4);
    os.prepare ({ 48000.0, 128, 2 });

    Interleaved x (128, 0.5f);
    auto block = x.block();
    auto high = os.processUp (juce::dsp::ProcessContextReplacing<float> (block));

    ASSERT_EQ (high.getNumSamples(), 512u);
    ASSERT_EQ (high.getNumChannels(), 2u);

    // 1024 interleaved floats from the first channel pointer: the last frames live in
    // the second channel's area and hold the filtered step, not zeros.
    const auto* data = high.getChannelPointer (0);
    EXPECT_EQ (high.getChannelPointer (1), data + 512);
    EXPECT_GT (data[1022], 0.4f);
    EXPECT_GT (data[1023], 0.4f);
}

TEST (OversamplingIIR, FactorOnePassesBitExactAndOversizedBlocksDoNotOverrun)
{
    BA::OversamplingIIR one (1);
    one.prepare ({ 192000.0, 64, 2 });
    EXPECT_EQ (one.getNumSections(), 0);

    const auto original = noise (64, 5);
    auto x = original;
    roundTrip (one, x);
    EXPECT_EQ (x.data, original.data);

    // A host block above the prepared size: the prepared part is processed, the rest
    // is silenced instead of read past the work buffer.
    BA::OversamplingIIR four (4);
    four.prepare ({ 48000.0, 64, 2 });
    Interleaved big (100, 1.0f);
    roundTrip (four, big);

    for (size_t i = 64; i < 100; ++i)
        ASSERT_EQ (big.left (i), 0.0f);

    EXPECT_NE (big.left (63), 0.0f);
}

// Both directions must compute the plain recipe's filter, whatever the arrangement of
// the arithmetic, with the states carried across blocks of odd sizes. Each direction is
// compared on its own (down is fed the oversampler's own high-rate block), against the
// recipe in double precision: what is left is the rounding of single precision, not a
// wrong coefficient, a lost state or a misplaced sample, each of which shows at the
// level of the signal. Factor 8 takes the path for cascades of more than two sections.
TEST (OversamplingIIR, UpAndDownFollowTheCascadeAcrossBlocksOfAnySize)
{
    for (const auto factor : { 2, 3, 4, 8 })
    {
        SCOPED_TRACE (factor);

        BA::OversamplingIIR os (factor);
        os.prepare ({ 44100.0, 128, 2 });
        ReferenceOversampler reference (os);

        unsigned seed = 30;

        for (const size_t n : { (size_t) 128, (size_t) 1, (size_t) 77, (size_t) 128, (size_t) 5, (size_t) 2 })
        {
            SCOPED_TRACE (n);
            const auto input = noise (n, seed++, 0.8f);
            const auto expectedHigh = reference.up (input.data.data(), n);

            auto x = input;
            auto block = x.block();
            const juce::dsp::ProcessContextReplacing<float> context (block);
            const auto highBlock = os.processUp (context);
            const auto* high = highBlock.getChannelPointer (0);

            ASSERT_EQ (highBlock.getNumSamples(), n * (size_t) factor);
            EXPECT_LE (maxDifference (high, expectedHigh), 1.0e-6 * 0.8 * factor);

            const auto expectedOutput = reference.down (high, n);
            os.processDown (context);
            EXPECT_LE (maxDifference (x.data.data(), expectedOutput), 1.0e-6 * 0.8 * factor);
        }
    }
}

// Ten seconds of a loud sine on DC, then silence, through up and down with nothing in
// between, at the rates of each factor and at a low rate with the lowered corner: the
// output stays on the double-precision recipe throughout (no drift, no growth of
// rounding in the recursion) and dies away in the silence.
TEST (OversamplingIIR, LongRunsStayOnTheCascadeAndFallSilent)
{
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 8000.0 })
    {
        SCOPED_TRACE (fs);

        const auto factor = BA::OversamplingIIR::factorForSampleRate (fs);
        BA::OversamplingIIR os (factor);
        constexpr size_t blockSize = 512;
        os.prepare ({ fs, (juce::uint32) blockSize, 2 });
        ReferenceOversampler reference (os);

        const auto loudFrames = (size_t) (10.0 * fs);
        const auto silentFrames = (size_t) (1.0 * fs);
        double worst = 0.0, peak = 0.0, lastLevel = 0.0;

        for (size_t start = 0; start < loudFrames + silentFrames; start += blockSize)
        {
            Interleaved x (blockSize);

            for (size_t i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (start + i) / fs;
                const auto loud = start + i < loudFrames;
                x.left (i) = loud ? (float) (0.5 + 0.45 * std::sin (2.0 * pi * 997.0 * t)) : 0.0f;
                x.right (i) = loud ? (float) (-0.3 + 0.65 * std::sin (2.0 * pi * 3001.0 * t)) : 0.0f;
            }

            const auto expected = reference.down (reference.up (x.data.data(), blockSize).data(), blockSize);
            roundTrip (os, x);

            worst = std::max (worst, maxDifference (x.data.data(), expected));
            peak = std::max (peak, peakOf (expected));

            lastLevel = 0.0;
            for (auto v : x.data)
                lastLevel = std::max (lastLevel, (double) std::abs (v));
        }

        EXPECT_GT (peak, 0.9);
        EXPECT_LE (worst, 1.0e-6 * peak);
        EXPECT_LT (lastLevel, 1.0e-30);
    }
}

// A host may cut the same audio into blocks of any sizes (an offline render, a loop at
// another buffer size): the output must be the same, sample for sample, including
// blocks that end between two frames the filters would rather take together.
TEST (OversamplingIIR, OutputDoesNotDependOnHowBlocksAreCut)
{
    for (const auto factor : { 2, 3, 4 })
    {
        SCOPED_TRACE (factor);
        const auto input = noise (600, 7, 0.9f);

        const auto run = [&] (std::vector<size_t> cuts)
        {
            BA::OversamplingIIR os (factor);
            os.prepare ({ 48000.0, 256, 2 });
            auto x = input;
            size_t start = 0;

            for (size_t c = 0; start < x.frames; ++c)
            {
                const auto n = std::min (cuts[c % cuts.size()], x.frames - start);
                os.processUp (x.data.data() + 2 * start, n);
                os.processDown (x.data.data() + 2 * start, n);
                start += n;
            }

            return x.data;
        };

        const auto whole = run ({ 200 });

        for (const auto& cuts : { std::vector<size_t> { 1 }, { 77, 2, 5 }, { 3, 3, 1, 120 }, { 255, 1 } })
            EXPECT_EQ (run (cuts), whole);
    }
}
