/*
 * Checks the conversion of direct-form IIR sets to lattice values and the stereo section that runs
 * them. Sets are converted, given to a prepared section and run over interleaved blocks in place.
 * The results are compared with exact numbers, with the direct-form section or with the analogue
 * prototype. As with the smoothed direct form, new values are reached by a glide over the ramp,
 * and reset skips that glide.
 */
#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/InterleaveLattice.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace BATest;

namespace
{
// Copies the values into a vector so that one comparison covers both their number and their
// contents.
std::vector<float> valuesOf (const juce::dsp::IIR::Coefficients<float>& c)
{
    return { c.coefficients.begin(), c.coefficients.end() };
}

// Converts a direct-form set given as b0, b1, a1 or b0, b1, b2, a1, a2. Other counts, such as the
// 2 and 7 tried below, give an empty lattice.
BA::CoeffLattice<float> latticeOf (std::initializer_list<float> iir)
{
    juce::dsp::IIR::Coefficients<float> c;
    c.coefficients = juce::Array<float> (iir);
    BA::CoeffLattice<float> lattice;
    lattice.fromIIR (c);
    return lattice;
}

/** A prepared lattice section that has settled on `lattice`. */
void settle (BA::InterleaveLattice& section, const juce::dsp::IIR::Coefficients<float>& lattice, double fs = 48000.0)
{
    // Reset has to come last, because it jumps to the set just given. Without it the first 0.05 s,
    // 2400 frames at 48 kHz, would run on gliding values.
    section.prepare (fs, 0.05);
    section.setCoefficients (lattice);
    section.reset();
}

void run (BA::InterleaveLattice& section, Interleaved& x)
{
    auto block = x.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

TEST (CoeffLattice, ConversionOfFirstOrderAndIdentitySets)
{
    // With a1 = 0 there is no feedback to fold into the taps: t0 = 0.5 − 0.5 · 0 = 0.5, so the set
    // converts to itself.
    EXPECT_EQ (valuesOf (latticeOf ({ 0.5f, 0.5f, 0.0f })), (std::vector<float> { 0.5f, 0.5f, 0.0f }));
    EXPECT_EQ (valuesOf (latticeOf ({ 1, 0, 0, 0, 0 })), (std::vector<float> { 1, 0, 0, 0, 0 }));
    EXPECT_TRUE (valuesOf (latticeOf ({ 1, 2 })).empty());
    EXPECT_TRUE (valuesOf (latticeOf ({ 1, 2, 3, 4, 5, 6, 7 })).empty());

    // First order: t0 = b0 − b1·a1, t1 = b1, k1 = a1.
    EXPECT_EQ (valuesOf (latticeOf ({ 0.8f, -0.3f, -0.5f })), (std::vector<float> { 0.8f - 0.15f, -0.3f, -0.5f }));
}

TEST (CoeffLattice, AveragingLatticeFiltersLikeTheDirectForm)
{
    BA::InterleaveLattice section;
    settle (section, latticeOf ({ 0.5f, 0.5f, 0.0f }));
    EXPECT_EQ (section.getOrder(), 1);

    Interleaved x (4);
    // Averaging neighbours gives 1, 3, 5, 7, starting from a zero history. The right channel
    // carries the negated signal, so mixed-up channels would show as a wrong sign.
    const float left[] = { 2, 4, 6, 8 };

    for (size_t i = 0; i < 4; ++i)
    {
        x.left (i) = left[i];
        x.right (i) = -left[i];
    }

    run (section, x);
    EXPECT_EQ (x.left (0), 1.0f);
    EXPECT_EQ (x.left (1), 3.0f);
    EXPECT_EQ (x.left (3), 7.0f);
    EXPECT_EQ (x.right (3), -7.0f);

    BA::InterleaveLattice identity;
    settle (identity, latticeOf ({ 1, 0, 0, 0, 0 }));
    const auto original = noise (128, 1);
    auto y = original;
    run (identity, y);
    EXPECT_EQ (y.data, original.data);
}

TEST (CoeffLattice, ImpulseResponsesEqualTheDirectFormForRandomStableSets)
{
    std::mt19937 rng (3);
    // A radius of at most 0.98 keeps the poles inside the unit circle. Angles from 0 to π are
    // enough because the conjugate pole covers the lower half.
    std::uniform_real_distribution<double> radius (0.05, 0.98), angle (0.0, pi), tap (-2.0, 2.0);

    for (int trial = 0; trial < 200; ++trial)
    {
        // Poles: a complex pair or two real ones, all inside the unit circle.
        double a1, a2;

        if (trial % 2 == 0)
        {
            const auto r = radius (rng), th = angle (rng);
            // A pair at r·e^(±jθ) has the denominator 1 − 2r·cos θ·z⁻¹ + r²·z⁻².
            a1 = -2.0 * r * std::cos (th);
            a2 = r * r;
        }
        else
        {
            const auto p = radius (rng) * (tap (rng) > 0 ? 1 : -1), q = radius (rng) * (tap (rng) > 0 ? 1 : -1);
            // Expanding (1 − p·z⁻¹)(1 − q·z⁻¹) gives these two. For example p = 0.5 and q = −0.25
            // give a1 = −0.25 and a2 = −0.125.
            a1 = -(p + q);
            a2 = p * q;
        }

        const float iir[] = { (float) tap (rng), (float) tap (rng), (float) tap (rng), (float) a1, (float) a2 };

        juce::dsp::IIR::Coefficients<float> direct;
        direct.coefficients = juce::Array<float> (iir, 5);
        BA::CoeffLattice<float> lattice;
        lattice.fromIIR (direct);

        BA::InterleaveIIR directSection;
        directSection.setCoefficients (direct);
        BA::InterleaveLattice latticeSection;
        settle (latticeSection, lattice);

        Interleaved a (400), b (400);
        // The right impulse comes one frame later, at half the level and with the opposite sign,
        // so the two channels cannot be confused.
        a.left (0) = b.left (0) = 1.0f;
        a.right (1) = b.right (1) = -0.5f;

        auto ab = a.block();
        directSection.processSecondOrder (juce::dsp::ProcessContextReplacing<float> (ab));
        run (latticeSection, b);

        // The tolerance grows with the largest output, as resonant sets ring well above 1 and
        // their rounding grows with them: a peak of 4 allows 2e-4. Below a peak of 1 it stays at
        // 5e-5.
        float peak = 0.0f;
        for (auto v : a.data)
            peak = std::max (peak, std::abs (v));

        for (size_t i = 0; i < a.data.size(); ++i)
            ASSERT_NEAR (b.data[i], a.data[i], 5.0e-5f * std::max (1.0f, peak)) << "trial " << trial << " sample " << i;
    }
}

TEST (CoeffLattice, FlatShelfAndIdentityBelowZeroRate)
{
    // At a gain of 1 the numerator and the denominator of the shelf are the same, so the magnitude
    // must be 1 at every frequency.
    const auto flat = BA::CoeffLattice<float>::makeHighShelf (48000.0, 2000.0f, 0.7f, 1.0f, 0.0f);

    BA::InterleaveLattice section;
    settle (section, *flat);

    Interleaved x (2048);
    x.left (0) = 1.0f;
    run (section, x);

    // The transform of the impulse response at a frequency is the filter's response there.
    std::vector<double> impulse;
    for (size_t i = 0; i < x.frames; ++i)
        impulse.push_back (x.left (i));

    for (auto f : { 20.0, 500.0, 2000.0, 8000.0, 20000.0 })
        EXPECT_NEAR (std::abs (dft (impulse, f, 48000.0)), 1.0, 1.0e-5) << f;

    // A rate of 0 gives the five-value identity and not an empty set, so a section given it
    // settles on passing the signal.
    EXPECT_EQ (valuesOf (*BA::CoeffLattice<float>::makeHighShelf (0.0, 2000.0f, 0.7f, 4.0f, 0.0f)),
               (std::vector<float> { 1, 0, 0, 0, 0 }));

    // A shelf with gain: the lattice realises the direct-form response.
    const auto boost = BA::CoeffIIR<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 4.0f, 0.0f);
    const auto boostLattice = BA::CoeffLattice<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 4.0f, 0.0f);
    settle (section, *boostLattice);
    Interleaved y (4096);
    y.left (0) = 1.0f;
    run (section, y);

    std::vector<double> response;
    for (size_t i = 0; i < y.frames; ++i)
        response.push_back (y.left (i));

    // One frequency well below the corner, one at it and one well above, so both levels of the
    // shelf and the slope between them are covered.
    for (auto f : { 100.0, 3000.0, 15000.0 })
        EXPECT_NEAR (std::abs (dft (response, f, 48000.0)), std::abs (digitalResponse (boost->getRawCoefficients(), false, f, 48000.0)), 1.0e-4) << f;
}

TEST (InterleaveLattice, ShelfGlideTakesTheRampLengthThroughIntermediateValues)
{
    const auto from = BA::CoeffLattice<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 0.5f, 0.0f);
    const auto to = BA::CoeffLattice<float>::makeHighShelf (48000.0, 3000.0f, 0.7f, 4.0f, 0.0f);

    BA::InterleaveLattice section;
    settle (section, *from);
    section.setCoefficients (to);

    const auto* a = from->getRawCoefficients();
    const auto* b = to->getRawCoefficients();

    // One frame per call, so that the values can be read after every step of the glide; 0.05 s at
    // 48 kHz is 2400 steps.
    for (int frame = 1; frame <= 2400; ++frame)
    {
        Interleaved one (1, 0.1f);
        run (section, one);
        const auto v = section.getCurrentValues();

        for (size_t i = 0; i < 5; ++i)
        {
            if (frame < 2400)
            {
                ASSERT_GE (v[i], std::min (a[i], b[i])) << frame;
                ASSERT_LE (v[i], std::max (a[i], b[i])) << frame;
            }
            else
            {
                // The last step must land on the target exactly.
                EXPECT_EQ (v[i], b[i]);
            }
        }
    }
}

TEST (InterleaveLattice, UnsetOrEmptySetsLeaveTheBlockAlone)
{
    BA::InterleaveLattice section;
    section.prepare (48000.0, 0.05);

    // Never given values: order unset, the block passes.
    const auto original = noise (32, 2);
    auto x = original;
    run (section, x);
    EXPECT_EQ (x.data, original.data);

    // An empty lattice from a failed conversion sets the order to 0.
    section.setCoefficients (latticeOf ({ 1, 2 }));
    // x still equals the original after the first pass, so it can be used again without a new
    // copy.
    run (section, x);
    EXPECT_EQ (x.data, original.data);
    EXPECT_EQ (section.getOrder(), 0);

    // Values given before the first glide: it starts from 0 (silence) and glides in.
    section.setCoefficients (latticeOf ({ 1, 0, 0, 0, 0 }));
    // With an input of 1 the output shows t0 itself, which is 1/2400 in the first frame and
    // exactly 1 in the last.
    Interleaved y (2400, 1.0f);
    run (section, y);
    EXPECT_NEAR (y.left (0), 1.0f / 2400.0f, 1.0e-6f);
    EXPECT_EQ (y.left (2399), 1.0f);
}

TEST (CoeffLattice, MarginalSetsConvertToFiniteValues)
{
    // With a2 = −1 the textbook step k1 = a1/(1 + a2) would be 0.5/0. Only finite results are
    // asked for here, not particular values.
    for (auto v : valuesOf (latticeOf ({ 1, 1, 1, 0.5f, -1.0f })))
        EXPECT_TRUE (std::isfinite (v));
}

// The lattice runs what the designs give it in double precision: a shelf and a peak a few
// tens of hertz up at the highest rates follow their prototypes, DC included.
TEST (InterleaveLattice, DesignedLowCornersAtHighRatesFollowTheirPrototypes)
{
    using C = BA::CoeffIIR<float>;
    // Converts hertz to radians per second for the prototypes. The lambdas below hold it by
    // reference, so it has to outlive the table.
    const auto w = [] (double f) { return 2.0 * pi * f; };

    struct Case
    {
        const char* name;
        std::function<C::Values (double fs)> design;
        // The analogue transfer function H(s) that the digital design is expected to follow.
        std::function<Complex (Complex s)> prototype;
        double corner;
    };

    // The prototypes can be checked by hand: the shelf gives 2w²/w² = 2 at s = 0, which is +6 dB,
    // and tends to 1 far above the corner. At s = jw the peak is left with the ratio of its middle
    // terms, 1.64 or +4.3 dB.
    const Case cases[] = {
        { "low shelf 60 Hz +6 dB", [] (double fs) { return C::designLowShelf (fs, 60.0f, 0.70710677f, 2.0f, 0.0f); },
          [&w] (Complex s) { return (s * s + std::sqrt (2.0) * (w (60) / (double) 0.70710677f) * s + 2.0 * w (60) * w (60))
                                    / (s * s + (w (60) / (double) 0.70710677f) * s + w (60) * w (60)); }, 60.0 },
        { "peak 86 Hz Q 1.7 +4.3 dB", [] (double fs) { return C::designPeak (fs, 86.0f, 1.7f, 1.6405897f); },
          [&w] (Complex s) { return (s * s + (double) 1.6405897f * (w (86) / (double) 1.7f) * s + w (86) * w (86))
                                    / (s * s + (w (86) / (double) 1.7f) * s + w (86) * w (86)); }, 86.0 },
    };

    for (const auto& c : cases)
        for (const auto fs : { 192000.0, 384000.0 })
        {
            BA::InterleaveLattice section;
            section.prepare (fs, 0.05);
            section.setCoefficients (BA::CoeffLattice<float>::designFromIIR (c.design (fs)));
            section.reset();

            // DC, half the corner, the corner, twice the corner, and 1 kHz, where both filters are
            // nearly flat.
            for (const auto f : { 0.0, std::round (c.corner / 2.0), c.corner, 2.0 * c.corner, 1000.0 })
            {
                const auto measured = measureResponse ([&] (Interleaved& x) { run (section, x); }, fs, f, 0.25);
                // The bilinear map is pre-warped at the corner, so each digital frequency is
                // compared with the analogue one it comes from. DC is given directly as s = 0.
                const auto expected = c.prototype (f > 0.0 ? bilinearS (f, fs, bilinearK (fs, c.corner)) : Complex (0.0));
                EXPECT_NEAR (toDecibels (std::abs (measured)), toDecibels (std::abs (expected)), 0.05) << c.name << " at " << f << " Hz, fs " << fs;
            }
        }
}
