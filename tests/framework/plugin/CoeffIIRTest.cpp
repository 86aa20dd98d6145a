/*
 * Checks coefficient sets built from analogue filter settings against the analogue transfer
 * functions written out here. A digital response at f is compared with the prototype at the
 * complex s that the bilinear map assigns to f, so frequency warping does not count as error. The
 * helpers bilinearK, bilinearS and digitalResponse carry that comparison, and one K must serve
 * both the design and the expectation. Further tests cover corners, reciprocal and flat gains,
 * invalid arguments and degenerate prototypes. The last one sends signals through InterleaveIIR
 * and measures what comes out.
 */
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using BA::CoeffIIR;
using namespace BATest;

namespace
{
using Ptr = CoeffIIR<float>::Ptr;

/** One factory call and its analogue prototype, written out in the test. */
struct FactoryCase
{
    const char* name;
    // Takes only the sample rate, so one case can be designed again at several rates while its
    // corner, Q and gain stay fixed.
    std::function<Ptr (double fs)> make;
    std::function<Complex (Complex s)> prototype;
    // Frequency in Hz at which the map is exact, passed to bilinearK. It must match the one the
    // factory uses; -1 goes with the unwarped case, which hands -1 to makeFromAnalog too.
    double warp;
    // Selects the layout: three values (b0, b1, a1) when true, five (b0, b1, b2, a1, a2) when
    // false.
    bool firstOrder;
};

// Gain is g at s = 0 and 1 towards infinity. The square root keeps Q2 the quality of the
// shelf-side polynomial, whose corner moves to w * sqrt (g): with g = 4 it reads s^2 + (2w / Q2) s
// + (2w)^2.
Complex lowShelf (Complex s, double w, double Q, double g, double Q2)
{
    if (g >= 1.0)
        return (s * s + std::sqrt (g) * (w / Q2) * s + g * w * w) / (s * s + (w / Q) * s + w * w);

    // A cut swaps the two polynomials and uses the inverse gain, which makes it the exact inverse
    // of the matching boost: g = 0.5 gives G = 2, and at s = 0 the result is 1 / 2.
    const auto G = 1.0 / g;
    return (s * s + (w / Q) * s + w * w) / (s * s + std::sqrt (G) * (w / Q2) * s + G * w * w);
}

// The mirror of lowShelf: gain 1 at s = 0 and g towards infinity, where only the s^2 terms count.
// The shelf-side corner moves down to w / sqrt (g).
Complex highShelf (Complex s, double w, double Q, double g, double Q2)
{
    if (g >= 1.0)
        return (g * s * s + std::sqrt (g) * (w / Q2) * s + w * w) / (s * s + (w / Q) * s + w * w);

    // With g = 0.5 the denominator starts with 2 s^2, so the top settles at 1 / 2.
    const auto G = 1.0 / g;
    return (s * s + (w / Q) * s + w * w) / (G * s * s + std::sqrt (G) * (w / Q2) * s + w * w);
}

// At s = jw the s^2 and w^2 terms cancel and only the middle terms remain, so their ratio, g, is
// the gain at the centre. At zero and infinity the gain is 1.
Complex peak (Complex s, double w, double Q, double g)
{
    if (g >= 1.0)
        return (s * s + g * (w / Q) * s + w * w) / (s * s + (w / Q) * s + w * w);

    // A cut widens the denominator instead of shrinking the numerator, so it mirrors the boost of
    // 1 / g with the same Q.
    return (s * s + (w / Q) * s + w * w) / (s * s + (1.0 / g) * (w / Q) * s + w * w);
}

// Converts Hz to the radians per second that the prototypes are written in.
double w (double f)  { return 2.0 * pi * f; }

std::vector<FactoryCase> factoryCases()
{
    // A Q2 of 0 in a factory call stands for "same as Q", so those prototypes are given Q twice.
    // The makeFromAnalog arguments run in rising powers of s, numerator first: 1e4, 3, 0 over 2e7,
    // 1e4, 1 is (1e4 + 3s) / (2e7 + 1e4 s + s^2).
    return {
        { "first-order low-pass 1 kHz gain 2",
          [] (double fs) { return CoeffIIR<float>::makeFirstOrderLowPass (fs, 1000.0f, 2.0f); },
          [] (Complex s) { return 2.0 * w (1000) / (s + w (1000)); }, 1000.0, true },
        { "first-order high-pass 250 Hz gain 0.5",
          [] (double fs) { return CoeffIIR<float>::makeFirstOrderHighPass (fs, 250.0f, 0.5f); },
          [] (Complex s) { return 0.5 * s / (s + w (250)); }, 250.0, true },
        { "first-order high shelf 3 kHz gain 4",
          [] (double fs) { return CoeffIIR<float>::makeFirstOrderHighShelf (fs, 3000.0f, 4.0f); },
          [] (Complex s) { return (w (3000) + 4.0 * s) / (w (3000) + s); }, 3000.0, true },
        { "first-order high shelf 3 kHz gain 0.1",
          [] (double fs) { return CoeffIIR<float>::makeFirstOrderHighShelf (fs, 3000.0f, 0.1f); },
          [] (Complex s) { return (w (3000) + s) / (w (3000) + s / 0.1); }, 3000.0, true },
        { "low shelf 340 Hz gain 0.31623",
          [] (double fs) { return CoeffIIR<float>::makeLowShelf (fs, 340.0f, 0.70710677f, 0.31623f, 0.0f); },
          [] (Complex s) { return lowShelf (s, w (340), 0.70710677, 0.31623, 0.70710677); }, 340.0, false },
        { "low shelf 500 Hz gain 3, Q2 1.5",
          [] (double fs) { return CoeffIIR<float>::makeLowShelf (fs, 500.0f, 0.5f, 3.0f, 1.5f); },
          [] (Complex s) { return lowShelf (s, w (500), 0.5, 3.0, 1.5); }, 500.0, false },
        { "high shelf 3505 Hz Q 0.52 +14.2 dB",
          [] (double fs) { return CoeffIIR<float>::makeHighShelf (fs, 3505.0f, 0.52f, 5.1286f, 0.0f); },
          [] (Complex s) { return highShelf (s, w (3505), 0.52, 5.1286, 0.52); }, 3505.0, false },
        { "high shelf 1178 Hz Q 0.33 gain 0.84, Q2 0.9",
          [] (double fs) { return CoeffIIR<float>::makeHighShelf (fs, 1178.0f, 0.33f, 0.84f, 0.9f); },
          [] (Complex s) { return highShelf (s, w (1178), 0.33, 0.84, 0.9); }, 1178.0, false },
        { "low-pass 2 kHz Q 2 gain 0.7",
          [] (double fs) { return CoeffIIR<float>::makeLowPass (fs, 2000.0f, 2.0f, 0.7f); },
          [] (Complex s) { return 0.7 * w (2000) * w (2000) / (s * s + (w (2000) / 2.0) * s + w (2000) * w (2000)); }, 2000.0, false },
        { "high-pass 90 Hz Butterworth",
          [] (double fs) { return CoeffIIR<float>::makeHighPass (fs, 90.0f, 0.70710677f, 1.0f); },
          [] (Complex s) { return s * s / (s * s + (w (90) / 0.70710677) * s + w (90) * w (90)); }, 90.0, false },
        { "peak 189 Hz Q 2.17 +2.7 dB",
          [] (double fs) { return CoeffIIR<float>::makePeak (fs, 189.0f, 2.17f, 1.8620871f); },
          [] (Complex s) { return peak (s, w (189), 2.17, 1.8620871); }, 189.0, false },
        { "peak 2 kHz Q 1 -12 dB",
          [] (double fs) { return CoeffIIR<float>::makePeak (fs, 2000.0f, 1.0f, 0.25118864f); },
          [] (Complex s) { return peak (s, w (2000), 1.0, 0.25118864); }, 2000.0, false },
        { "unwarped circuit biquad",
          [] (double fs) { return CoeffIIR<float>::makeFromAnalog (fs, -1.0f, 1.0e4f, 3.0f, 0.0f, 2.0e7f, 1.0e4f, 1.0f, false); },
          [] (Complex s) { return (1.0e4 + 3.0 * s) / (2.0e7 + 1.0e4 * s + s * s); }, -1.0, false },
    };
}
} // namespace

TEST (CoeffIIR, EveryFactoryMatchesItsPrototypeThroughTheBilinearMap)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    // The highest probe, 15 kHz, stays below the lowest Nyquist frequency used, 22.05 kHz.
    const double frequencies[] = { 20.0, 100.0, 440.0, 1000.0, 3000.0, 8000.0, 15000.0 };

    for (const auto& c : factoryCases())
    {
        for (auto fs : rates)
        {
            const auto coefficients = c.make (fs);
            // Stops the test before the raw pointer is read with the wrong layout.
            ASSERT_EQ (coefficients->coefficients.size(), c.firstOrder ? 3 : 5) << c.name;

            const auto K = bilinearK (fs, c.warp);

            for (auto f : frequencies)
            {
                // Evaluating the prototype at 2 pi f directly would show the warping of the map as
                // a mismatch, growing towards Nyquist.
                const auto expected = c.prototype (bilinearS (f, fs, K));
                const auto actual = digitalResponse (coefficients->getRawCoefficients(), c.firstOrder, f, fs);

                // Single-precision coefficients of a section whose poles sit near z = 1
                // (a 90 Hz corner at 96 kHz) are good to a few hundredths of a dB.
                EXPECT_NEAR (toDecibels (std::abs (actual)), toDecibels (std::abs (expected)), 0.03)
                    << c.name << " at " << f << " Hz, fs " << fs;
                // Taking the angle of the ratio avoids a false jump of 2 pi when the two phases
                // lie on either side of the wrap.
                EXPECT_NEAR (std::arg (actual / expected), 0.0, 3.0e-3)
                    << c.name << " at " << f << " Hz, fs " << fs;
            }
        }
    }
}

TEST (CoeffIIR, PrewarpedCornerLandsExactlyOnThePrototypeFrequency)
{
    // The first-order low-pass is -3.01 dB at its corner at any rate, and its DC gain
    // is unity (b0 + b1 = 1 + a1).
    for (auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (auto f : { 100.0f, 1000.0f, 12842.0f })
        {
            const auto c = CoeffIIR<float>::makeFirstOrderLowPass (fs, f, 1.0f);
            const auto* raw = c->getRawCoefficients();

            // At the corner s = jw the prototype is 1 / (1 + j), of magnitude 0.7071 or -3.0103
            // dB. The tight tolerance works because prewarping makes the map exact at this one
            // frequency.
            EXPECT_NEAR (toDecibels (std::abs (digitalResponse (raw, true, f, fs))), -3.0103, 2.0e-4) << fs << " " << f;
            EXPECT_NEAR (raw[0] + raw[1], 1.0f + raw[2], 1.0e-6f);
        }
    }

    // The second-order Butterworth low-pass: -3.01 dB at the corner too.
    const auto lp = CoeffIIR<float>::makeLowPass (48000.0, 5000.0f, 0.70710677f, 1.0f);
    // At s = jw the magnitude of this prototype equals Q, so Q = 0.7071 gives the same -3.0103 dB.
    EXPECT_NEAR (toDecibels (std::abs (digitalResponse (lp->getRawCoefficients(), false, 5000.0, 48000.0))), -3.0103, 2.0e-4);
}

TEST (CoeffIIR, UnwarpedTransformPullsACornerBelowItsPrototypeFrequency)
{
    // A first-order low-pass at fs/4 through K = 2·fs: the -3 dB point lands where
    // 2·fs·tan(π f / fs) = 2π·fs/4, i.e. at fs/π·atan(π/4).
    const double fs = 48000.0;
    const auto wc = 2.0 * pi * fs / 4.0;
    // The -1 turns prewarping off, and the remaining arguments spell wc / (wc + s).
    const auto c = CoeffIIR<float>::makeFromAnalog (fs, -1.0f, (float) wc, 0.0f, 0.0f, (float) wc, 1.0f, 0.0f, true);
    // About 10172 Hz, against a prototype corner of 12000 Hz.
    const auto landed = fs / pi * std::atan (pi / 4.0);

    EXPECT_LT (landed, fs / 4.0);
    EXPECT_NEAR (toDecibels (std::abs (digitalResponse (c->getRawCoefficients(), true, landed, fs))), -3.0103, 1.0e-3);
    // At fs / 4 the tangent is 1, so s = j * 96000 against wc of about 75398, which gives roughly
    // -4.2 dB, well under the -3 dB a prewarped corner would show.
    EXPECT_LT (toDecibels (std::abs (digitalResponse (c->getRawCoefficients(), true, fs / 4.0, fs))), -3.5);
}

TEST (CoeffIIR, CornerAboveNyquistClampsOnlyThePrewarp)
{
    const double fs = 48000.0;
    // 28.8 kHz, above the Nyquist frequency of 24 kHz.
    const auto f = 0.6f * (float) fs;
    const auto c = CoeffIIR<float>::makeLowPass (fs, f, 0.70710677f, 1.0f);
    const auto K = bilinearK (fs, f);

    // The prewarp frequency stops at 0.49875 * fs, here 23940 Hz. Past Nyquist the tangent turns
    // negative, and K with it, which would throw the poles outside the unit circle.
    EXPECT_DOUBLE_EQ (K, 2.0 * pi * 0.49875 * fs / std::tan (pi * 0.49875));
    EXPECT_LT (poleRadius (c->getRawCoefficients(), false), 1.0);

    for (auto probe : { 1000.0, 10000.0, 20000.0 })
    {
        const auto s = bilinearS (probe, fs, K);
        // The prototype keeps its real corner of 28.8 kHz; only K comes from the clamped
        // frequency. Clamping the corner itself would fail the comparison below.
        const auto ww = w (f);
        const auto expected = ww * ww / (s * s + (ww / 0.70710677) * s + ww * ww);
        EXPECT_NEAR (std::abs (digitalResponse (c->getRawCoefficients(), false, probe, fs)), std::abs (expected), 1.0e-4);
    }
}

TEST (CoeffIIR, ShelfBelowUnityIsTheReciprocalOfTheShelfAbove)
{
    for (auto highShelf : { false, true })
    {
        const auto make = [highShelf] (float g)
        {
            return highShelf ? CoeffIIR<float>::makeHighShelf (48000.0, 800.0f, 0.7f, g, 0.0f)
                             : CoeffIIR<float>::makeLowShelf (48000.0, 800.0f, 0.7f, g, 0.0f);
        };

        // 0.5 and 2 are exact reciprocals in floating point, so the product is not disturbed by
        // rounding of the gains.
        const auto cut = make (0.5f);
        const auto boost = make (2.0f);

        for (auto f : { 30.0, 400.0, 800.0, 2000.0, 18000.0 })
        {
            // The complex product must be 1, so magnitude and phase both have to cancel, and this
            // holds only if the cut swaps numerator and denominator.
            const auto product = digitalResponse (cut->getRawCoefficients(), false, f, 48000.0)
                               * digitalResponse (boost->getRawCoefficients(), false, f, 48000.0);
            EXPECT_NEAR (std::abs (product), 1.0, 1.0e-4) << f;
            EXPECT_NEAR (std::arg (product), 0.0, 1.0e-4) << f;
        }
    }
}

TEST (CoeffIIR, GainOfExactlyOneGivesFlatSections)
{
    const auto p = CoeffIIR<float>::makePeak (48000.0, 1000.0f, 2.0f, 1.0f);
    const auto* c = p->getRawCoefficients();
    // With g = 1 numerator and denominator are the same polynomial. After scaling to a leading 1,
    // b0 is 1 and b1, b2 must equal a1, a2 bit for bit.
    EXPECT_EQ (c[0], 1.0f);
    EXPECT_EQ (c[1], c[3]);
    EXPECT_EQ (c[2], c[4]);

    // The Q2 values -1 and 0 must both fall back to Q: used as they are, they would make the
    // middle terms differ and the shelf would not be flat.
    for (const auto& s : { CoeffIIR<float>::makeLowShelf (48000.0, 300.0f, 0.7f, 1.0f, -1.0f),
                           CoeffIIR<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 1.0f, 0.0f),
                           CoeffIIR<float>::makeFirstOrderHighShelf (48000.0, 3000.0f, 1.0f) })
    {
        const bool first = s->coefficients.size() == 3;

        for (auto f : { 20.0, 1000.0, 20000.0 })
            EXPECT_NEAR (std::abs (digitalResponse (s->getRawCoefficients(), first, f, 48000.0)), 1.0, 1.0e-6);
    }
}

TEST (CoeffIIR, FirstOrderHighShelfCutsTwentyDecibelsAtTheTop)
{
    const auto c = CoeffIIR<float>::makeFirstOrderHighShelf (48000.0, 1000.0f, 0.1f);
    const auto* raw = c->getRawCoefficients();

    // At DC s is 0, where the prototype is w / w = 1 whatever the gain.
    EXPECT_NEAR (std::abs (digitalResponse (raw, true, 0.0, 48000.0)), 1.0, 1.0e-5);
    // The bilinear map sends s = ∞ to Nyquist, where the prototype gives g exactly.
    EXPECT_NEAR (toDecibels (std::abs (digitalResponse (raw, true, 24000.0, 48000.0))), -20.0, 1.0e-3);
}

TEST (CoeffIIR, NonPositiveSampleRateGivesTheIdentityOfTheOrder)
{
    for (auto fs : { 0.0, -44100.0 })
    {
        // The gains of 2 must not show up here: without a valid rate the whole design is replaced
        // by a pass-through, b0 = 1 and the rest 0.
        const std::vector<Ptr> first {
            CoeffIIR<float>::makeFirstOrderLowPass (fs, 1000.0f, 1.0f),
            CoeffIIR<float>::makeFirstOrderHighPass (fs, 1000.0f, 1.0f),
            CoeffIIR<float>::makeFirstOrderHighShelf (fs, 1000.0f, 2.0f),
            CoeffIIR<float>::makeFromAnalog (fs, 100.0f, 1, 2, 0, 3, 4, 0, true),
        };
        // The last argument of makeFromAnalog picks the order, so the same invalid rate must give
        // five values here and three above.
        const std::vector<Ptr> second {
            CoeffIIR<float>::makeLowShelf (fs, 1000.0f, 0.7f, 2.0f, 0.0f),
            CoeffIIR<float>::makeHighShelf (fs, 1000.0f, 0.7f, 2.0f, 0.0f),
            CoeffIIR<float>::makeLowPass (fs, 1000.0f, 0.7f, 1.0f),
            CoeffIIR<float>::makeHighPass (fs, 1000.0f, 0.7f, 1.0f),
            CoeffIIR<float>::makePeak (fs, 1000.0f, 0.7f, 2.0f),
            CoeffIIR<float>::makeFromAnalog (fs, 100.0f, 1, 2, 3, 4, 5, 6, false),
        };

        // Comparing whole vectors checks the length along with the values.
        for (const auto& c : first)
            EXPECT_EQ (std::vector<float> (c->coefficients.begin(), c->coefficients.end()), (std::vector<float> { 1, 0, 0 }));

        for (const auto& c : second)
            EXPECT_EQ (std::vector<float> (c->coefficients.begin(), c->coefficients.end()), (std::vector<float> { 1, 0, 0, 0, 0 }));
    }
}

TEST (CoeffIIR, FirstOrderPrototypeInSecondOrderFormHasZeroSecondTerms)
{
    // Put through the second-order formulas unchanged, this prototype would gain a shared factor 1
    // + z^-1, a pole on the unit circle hidden by a zero. Zero second terms show that the design
    // does not carry it.
    const auto c = CoeffIIR<float>::makeFromAnalog (48000.0, 1000.0f, 6283.1855f, 0.0f, 0.0f, 6283.1855f, 1.0f, 0.0f, false);
    ASSERT_EQ (c->coefficients.size(), 5);
    EXPECT_EQ (c->coefficients[2], 0.0f);
    EXPECT_EQ (c->coefficients[4], 0.0f);

    // A plain ratio 3 / 2 has no s in it, so K drops out and only b0 = 1.5 remains.
    const auto k = CoeffIIR<float>::makeFromAnalog (48000.0, 1000.0f, 3.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, false);
    EXPECT_FLOAT_EQ (k->coefficients[0], 1.5f);

    for (int i = 1; i < 5; ++i)
        EXPECT_EQ (k->coefficients[i], 0.0f);
}

TEST (CoeffIIR, ExtremeArgumentsNeverGiveNonFiniteOrUnstableSets)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // The 1 Hz rate puts nearly all the corners beyond Nyquist, and the non-finite rates join the
    // zero and negative ones as invalid input.
    const double rates[] = { 0.0, -1.0, 1.0, 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    const float frequencies[] = { 0.0f, -100.0f, 1.0e-30f, 1.0f, 1000.0f, 30000.0f, 200000.0f, 1.0e9f, inf, nan };
    const float qs[] = { 0.0f, -1.0f, 1.0e-6f, 0.70710677f, 100.0f, 1.0e9f, inf, nan };
    const float gains[] = { 0.0f, -1.0f, 1.0e-9f, 0.5f, 1.0f, 2.0f, 1.0e9f, inf, nan };

    int checked = 0;

    // The assertions inside return from this lambda only, so after a failure the sweep goes on
    // with the next combination.
    const auto check = [&checked] (const Ptr& c, bool first, const char* what, double fs, float f, float q, float g)
    {
        ++checked;
        ASSERT_EQ (c->coefficients.size(), first ? 3 : 5) << what;

        for (auto v : c->coefficients)
            ASSERT_TRUE (std::isfinite (v)) << what << " fs " << fs << " f " << f << " Q " << q << " g " << g;

        // Pole radius up to 1 (a corner at 0 Hz puts a pole on z = 1 with a zero
        // cancelling it); never outside the unit circle.
        ASSERT_LE (poleRadius (c->getRawCoefficients(), first), 1.0 + 1.0e-6)
            << what << " fs " << fs << " f " << f << " Q " << q << " g " << g;
    };

    for (auto fs : rates)
        for (auto f : frequencies)
        {
            for (auto g : gains)
            {
                check (CoeffIIR<float>::makeFirstOrderLowPass (fs, f, g), true, "lp1", fs, f, 0, g);
                check (CoeffIIR<float>::makeFirstOrderHighPass (fs, f, g), true, "hp1", fs, f, 0, g);
                check (CoeffIIR<float>::makeFirstOrderHighShelf (fs, f, g), true, "hs1", fs, f, 0, g);

                for (auto q : qs)
                {
                    // Passes q as Q2 as well, so the second quality also sees zero, negative, huge
                    // and non-finite values.
                    check (CoeffIIR<float>::makeLowShelf (fs, f, q, g, q), false, "ls", fs, f, q, g);
                    check (CoeffIIR<float>::makeHighShelf (fs, f, q, g, 0.0f), false, "hs", fs, f, q, g);
                    check (CoeffIIR<float>::makeLowPass (fs, f, q, g), false, "lp", fs, f, q, g);
                    check (CoeffIIR<float>::makeHighPass (fs, f, q, g), false, "hp", fs, f, q, g);
                    check (CoeffIIR<float>::makePeak (fs, f, q, g), false, "peak", fs, f, q, g);
                }
            }

            // Degenerate prototypes: a zero denominator, a zero everything.
            check (CoeffIIR<float>::makeFromAnalog (fs, f, 1, 1, 1, 0, 0, 0, false), false, "zero den", fs, f, 0, 0);
            check (CoeffIIR<float>::makeFromAnalog (fs, f, 0, 0, 0, 0, 0, 0, true), true, "all zero", fs, f, 0, 0);
            // The NaN sits in the numerator alone, over a sound denominator 1 + s, so looking at
            // the denominator is not enough to catch it.
            check (CoeffIIR<float>::makeFromAnalog (fs, f, nan, 1, 0, 1, 1, 0, true), true, "nan", fs, f, 0, 0);
        }

    // Guards against a sweep that silently shrinks: 14 rates by 10 frequencies by 390 designs make
    // 54600 checks.
    EXPECT_GT (checked, 10000);
}

//==============================================================================
// Sections run what the designs give them. Corners of tens of hertz at the highest
// rates put poles and zeros within a few millionths of z = 1: the sections must still
// follow their prototypes (through the bilinear map) to 0.05 dB, at DC too.
TEST (CoeffIIR, DesignedSectionsFollowTheirPrototypesWithinFiveHundredthsOfADecibelUpTo384kHz)
{
    using C = CoeffIIR<float>;

    struct Case
    {
        const char* name;
        // Returns the set by value, the form that InterleaveIIR takes below, instead of the
        // pointer the make functions return.
        std::function<C::Values (double fs)> design;
        std::function<Complex (Complex s)> prototype;
        double corner;
        // False for the high-passes: their response at 0 Hz is zero, which has no finite decibel
        // value to compare.
        bool passesDc;
    };

    // Decibels to linear amplitude, 20 dB being a factor of 10. The cases capture this by
    // reference, so it has to be declared before them and outlive them.
    const auto g = [] (double decibels) { return std::pow (10.0, decibels / 20.0); };

    // Casting to float and back gives the prototype the same rounded gain or Q that the design
    // receives, so that rounding does not use up the tolerance.
    const Case cases[] = {
        { "low-pass 90 Hz Butterworth", [] (double fs) { return C::designLowPass (fs, 90.0f, 0.70710677f, 1.0f); },
          [] (Complex s) { return w (90) * w (90) / (s * s + (w (90) / 0.70710677) * s + w (90) * w (90)); }, 90.0, true },
        { "peak 86 Hz Q 1.7 +4.3 dB", [&g] (double fs) { return C::designPeak (fs, 86.0f, 1.7f, (float) g (4.3)); },
          [&g] (Complex s) { return peak (s, w (86), 1.7, (double) (float) g (4.3)); }, 86.0, true },
        { "peak 189 Hz Q 2.17 +2.7 dB", [&g] (double fs) { return C::designPeak (fs, 189.0f, 2.17f, (float) g (2.7)); },
          [&g] (Complex s) { return peak (s, w (189), 2.17, (double) (float) g (2.7)); }, 189.0, true },
        { "low shelf 340 Hz −10 dB", [] (double fs) { return C::designLowShelf (fs, 340.0f, 0.70710677f, 0.31622776f, 0.0f); },
          [] (Complex s) { return lowShelf (s, w (340), 0.70710677, (double) 0.31622776f, 0.70710677); }, 340.0, true },
        { "high shelf 3505 Hz Q 0.52 +14.2 dB", [&g] (double fs) { return C::designHighShelf (fs, 3505.0f, 0.52f, (float) g (14.2), 0.0f); },
          [&g] (Complex s) { return highShelf (s, w (3505), (double) 0.52f, (double) (float) g (14.2), (double) 0.52f); }, 3505.0, true },
        { "first-order low-pass 4956 Hz", [] (double fs) { return C::designFirstOrderLowPass (fs, 4956.0f, 1.0f); },
          [] (Complex s) { return w (4956) / (s + w (4956)); }, 4956.0, true },
        { "first-order high-pass 200 Hz +9.4 dB", [&g] (double fs) { return C::designFirstOrderHighPass (fs, 200.0f, (float) g (9.4)); },
          [&g] (Complex s) { return (double) (float) g (9.4) * s / (s + w (200)); }, 200.0, false },
        { "high-pass 20 Hz Butterworth", [] (double fs) { return C::designHighPass (fs, 20.0f, 0.70710677f, 1.0f); },
          [] (Complex s) { return s * s / (s * s + (w (20) / 0.70710677) * s + w (20) * w (20)); }, 20.0, false },
    };

    for (const auto& c : cases)
    {
        for (const auto fs : { 44100.0, 96000.0, 192000.0, 384000.0 })
        {
            const auto values = c.design (fs);
            const auto K = bilinearK (fs, c.corner);
            BA::InterleaveIIR section;
            section.setCoefficients (values);

            // Probes sit around the corner, where an error in the pole positions shows most, plus
            // DC and two fixed frequencies.
            for (const auto f : { 0.0, std::round (c.corner / 2.0), c.corner, 2.0 * c.corner, 1000.0, 10000.0 })
            {
                if ((f == 0.0 && ! c.passesDc) || f > 0.45 * fs)
                    continue;

                // Each probe has to start from silence, or the tail of the previous one would leak
                // into the measurement.
                section.reset();
                // Runs the section in place, with input and output the same buffer. The first
                // argument is the order and must agree with the set that was loaded.
                const auto measured = measureResponse ([&] (Interleaved& x) { section.process (values.isFirstOrder() ? 1 : 2, x.data.data(), x.data.data(), x.frames); },
                                                       fs, f, 0.25);
                // 0 Hz maps to s = 0, so the prototype is evaluated there directly.
                const auto expected = c.prototype (f > 0.0 ? bilinearS (f, fs, K) : Complex (0.0));

                EXPECT_NEAR (toDecibels (std::abs (measured)), toDecibels (std::abs (expected)), 0.05)
                    << c.name << " at " << f << " Hz, fs " << fs;
            }
        }
    }
}
