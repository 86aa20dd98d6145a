/*
 * Checks the splitting of a cubic transfer function into two sections of second order or lower and
 * a gain. Polynomials and sections store their coefficients from the constant term upwards. Most
 * tests build polynomials from known roots, split them, then multiply the sections back together
 * and compare coefficients, which holds whatever order the sections come in. Others look at the
 * roots of each section, to check stability and pairing, or call the root finders directly.
 */
#include <framework/plugin/CoeffIIR.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace BATest;

namespace
{
using Sections = std::array<BA::AnalogSection, 2>;

/** c0 + c1·s + ... of the product of the two sections times the gain. */
BA::CubicPolynomial multiply (const Sections& s, double gain)
{
    // Coefficients i and j add to power i + j: (s + 2)(s + 3), stored as {2, 1, 0} and {3, 1, 0},
    // gives {6, 5, 1, 0, 0}.
    std::array<double, 5> p {};

    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            p[i + j] += s[0][i] * s[1][j];

    // p[4] is the product of the two s² coefficients, so it is exactly zero when at least one
    // section is of first order or lower.
    EXPECT_EQ (p[4], 0.0) << "the product of the sections is of degree 3 at most";
    return { gain * p[0], gain * p[1], gain * p[2], gain * p[3] };
}

/** Polynomial from roots r (real) and pairs (re ± j·im), times `lead`. */
BA::CubicPolynomial fromRoots (double lead, std::vector<double> real, std::vector<std::pair<double, double>> pairs)
{
    // Starts as the constant lead and gains one factor per root or pair: lead 3 and root -10 give
    // {3} times {10, 1}, that is {30, 3}.
    std::vector<double> p { lead };

    const auto times = [&p] (std::vector<double> factor)
    {
        // Degrees add under multiplication, so the size is the sum of both sizes less one.
        std::vector<double> r (p.size() + factor.size() - 1, 0.0);

        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = 0; j < factor.size(); ++j)
                r[i + j] += p[i] * factor[j];

        p = r;
    };

    for (auto r : real)
        times ({ -r, 1.0 });

    // (s - re)² + im² written out: the pair -100 ± 300j becomes {100000, 200, 1}.
    for (auto [re, im] : pairs)
        times ({ re * re + im * im, -2.0 * re, 1.0 });

    // Unused higher coefficients stay zero. Four coefficients hold a cubic, so callers give at
    // most three roots, a pair counting as two.
    BA::CubicPolynomial result {};

    for (size_t i = 0; i < p.size() && i < 4; ++i)
        result[i] = p[i];

    return result;
}

void expectSamePolynomial (const BA::CubicPolynomial& actual, const BA::CubicPolynomial& expected, double relative, const std::string& what)
{
    // The tolerance follows the largest expected coefficient, so that one whose exact value is
    // zero still has some room for rounding. If all are zero, the match must be exact.
    double scale = 0.0;

    for (auto c : expected)
        scale = std::max (scale, std::abs (c));

    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (actual[i], expected[i], relative * scale) << what << " coefficient " << i;
}

/** Roots of a monic section (c2 = 1) or a first-order one. */
std::vector<Complex> sectionRoots (const BA::AnalogSection& s)
{
    if (s[2] != 0.0)
    {
        // The complex square root covers both kinds of roots: {5, 2, 1} gives the root of 1 - 5,
        // which is 2j, and so -1 ± 2j.
        const auto d = std::sqrt (Complex (s[1] * s[1] / 4.0 - s[0]));
        return { -s[1] / 2.0 + d, -s[1] / 2.0 - d };
    }

    if (s[1] != 0.0)
        return { -s[0] / s[1] };

    return {};
}
} // namespace

TEST (TfToSections, SplitsTheWorkedExampleIntoMonicSections)
{
    const BA::CubicPolynomial numerator { 0.0, 2.0, 3.0, 1.0 };     // s(s + 1)(s + 2)
    const BA::CubicPolynomial denominator { 60.0, 47.0, 12.0, 1.0 }; // (s + 3)(s + 4)(s + 5)
    Sections num, den;

    const auto gain = BA::tfToSections (num, den, numerator, denominator);

    EXPECT_DOUBLE_EQ (gain, 1.0);
    // The quadratic section comes first and the first-order one second, on both sides.
    EXPECT_EQ (num[0][2], 1.0);
    EXPECT_EQ (den[0][2], 1.0);
    EXPECT_EQ (num[1][2], 0.0);
    EXPECT_EQ (num[1][1], 1.0);
    EXPECT_EQ (den[1][2], 0.0);
    EXPECT_EQ (den[1][1], 1.0);

    expectSamePolynomial (multiply (num, gain), numerator, 1.0e-12, "numerator");
    expectSamePolynomial (multiply (den, 1.0), denominator, 1.0e-12, "denominator");
}

TEST (TfToSections, ProductOfSectionsGivesBackRandomCubics)
{
    std::mt19937 rng (7);
    // Real parts are all negative, so every denominator built here is stable and the pole check
    // below has to hold.
    std::uniform_real_distribution<double> root (-2000.0, -1.0);
    std::uniform_real_distribution<double> imag (1.0, 3000.0);
    std::uniform_real_distribution<double> lead (0.1, 10.0);

    for (int trial = 0; trial < 400; ++trial)
    {
        // Numerator and denominator each: three real roots, or one real and a pair.
        const auto make = [&] (bool complexRoots)
        {
            return complexRoots ? fromRoots (lead (rng), { root (rng) }, { { root (rng), imag (rng) } })
                                : fromRoots (lead (rng), { root (rng), root (rng), root (rng) }, {});
        };

        // The two lowest bits of trial choose the root kinds, so the four combinations get 100
        // trials each.
        const auto numerator = make ((trial & 1) != 0);
        const auto denominator = make ((trial & 2) != 0);
        Sections num, den;

        const auto gain = BA::tfToSections (num, den, numerator, denominator);
        const auto what = "trial " + std::to_string (trial);

        EXPECT_NEAR (gain, numerator[3] / denominator[3], 1.0e-12 * std::abs (gain)) << what;
        // The sections are monic, so the transfer function is gain × Πnum / Πden and
        // each side equals its polynomial over the denominator's lead.
        expectSamePolynomial (multiply (num, gain * denominator[3]), numerator, 1.0e-9, what + " numerator");
        expectSamePolynomial (multiply (den, denominator[3]), denominator, 1.0e-9, what + " denominator");

        // Every denominator section is usable by the bilinear transform: monic or
        // first order, with its poles in the left half plane.
        for (const auto& s : den)
            for (auto r : sectionRoots (s))
                EXPECT_LT (r.real(), 0.0) << what;
    }
}

TEST (TfToSections, LowerDegreesAndScaledPolynomials)
{
    struct Case
    {
        const char* name;
        BA::CubicPolynomial numerator, denominator;
    };

    const Case cases[] = {
        { "constant over quadratic", { 5.0, 0.0, 0.0, 0.0 }, fromRoots (2.0, {}, { { -100.0, 300.0 } }) },
        { "linear over linear", fromRoots (3.0, { -10.0 }, {}), fromRoots (0.5, { -20.0 }, {}) },
        { "quadratic over cubic", fromRoots (1.0, { -5.0, -50.0 }, {}), fromRoots (4.0, { -6.0, -60.0, -600.0 }, {}) },
        { "cubic over quadratic", fromRoots (1.0, { 0.0, -3.0, -30.0 }, {}), fromRoots (1.0, {}, { { -10.0, 10.0 } }) },
        { "repeated roots", fromRoots (1.0, { -7.0, -7.0, -7.0 }, {}), fromRoots (1.0, { -3.0, -3.0, -9.0 }, {}) },
        { "root at zero only", { 0.0, 1.0, 0.0, 0.0 }, { 1.0, 1.0, 0.0, 0.0 } },
    };

    for (const auto& c : cases)
    {
        Sections num, den;
        const auto gain = BA::tfToSections (num, den, c.numerator, c.denominator);
        // With a denominator below third order the s³ coefficient is zero, so the lead is taken at
        // its actual degree. For linear over linear, {30, 3} over {10, 0.5}, the lead is 0.5 and
        // the gain 3 / 0.5 = 6; their product, 3, restores the numerator.
        const auto lead = c.denominator[(size_t) BA::effectiveDegree (c.denominator)];

        expectSamePolynomial (multiply (num, gain * lead), c.numerator, 1.0e-9, std::string (c.name) + " numerator");
        expectSamePolynomial (multiply (den, lead), c.denominator, 1.0e-9, std::string (c.name) + " denominator");
    }
}

TEST (TfToSections, PairsEachPoleWithItsNearestZero)
{
    // Zeros just below each pole: every section should hold a zero next to its pole,
    // whatever the order of the sections.
    const auto numerator = fromRoots (1.0, { -1.0, -100.0, -1000.0 }, {});
    const auto denominator = fromRoots (1.0, { -1.1, -110.0, -1100.0 }, {});
    Sections num, den;

    BA::tfToSections (num, den, numerator, denominator);

    for (size_t k = 0; k < 2; ++k)
    {
        const auto poles = sectionRoots (den[k]);
        const auto zeros = sectionRoots (num[k]);
        ASSERT_EQ (poles.size(), zeros.size()) << k;

        for (auto p : poles)
        {
            double nearest = std::numeric_limits<double>::infinity();

            for (auto z : zeros)
                nearest = std::min (nearest, std::abs (p - z) / std::abs (p));

            EXPECT_LT (nearest, 0.11) << "section " << k << " pole " << p.real();
        }
    }

    // A complex pole pair finds the complex zero pair next to it.
    const auto n2 = fromRoots (1.0, { -5000.0 }, { { -200.0, 900.0 } });
    const auto d2 = fromRoots (1.0, { -4000.0 }, { { -250.0, 1000.0 } });
    BA::tfToSections (num, den, n2, d2);

    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ (num[k][2], den[k][2]) << "sections of equal order are paired, section " << k;

    // The constant term of a monic pair is re² + im²: 850000 for the zeros and 1062500 for the
    // poles. Both are expected in section 0, ahead of the real roots.
    EXPECT_NEAR (num[0][0], 200.0 * 200.0 + 900.0 * 900.0, 1.0e-6);
    EXPECT_NEAR (den[0][0], 250.0 * 250.0 + 1000.0 * 1000.0, 1.0e-6);
}

TEST (TfToSections, DegeneratePolynomialsGiveFiniteResults)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // Besides zeros, NaN and infinity, the last two rows have extreme ratios: 1 / 1e-310 or 1e300
    // / 1e-300 would overflow a double, so a plain division by the lead would not stay finite.
    const std::pair<BA::CubicPolynomial, BA::CubicPolynomial> cases[] = {
        { { 0, 0, 0, 0 }, { 1, 2, 3, 4 } },
        { { 1, 2, 3, 4 }, { 0, 0, 0, 0 } },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { { nan, 1, 1, 1 }, { 1, 1, 1, 1 } },
        { { 1, 1, 1, 1 }, { 1, inf, 1, 1 } },
        { { 1.0e300, 1, 1, 1.0e-300 }, { 1, 1.0e-300, 1.0e300, 1 } },
        { { 1, 0, 0, 1.0e-310 }, { 1, 1, 0, 0 } },
    };

    for (const auto& [numerator, denominator] : cases)
    {
        Sections num, den;
        const auto gain = BA::tfToSections (num, den, numerator, denominator);

        // Finiteness is all that is asked for these inputs; the values themselves are left open.
        EXPECT_TRUE (std::isfinite (gain));

        for (const auto* sections : { &num, &den })
            for (const auto& s : *sections)
                for (auto c : s)
                    EXPECT_TRUE (std::isfinite (c));
    }

    // A zero numerator: no roots, unit sections, zero gain.
    Sections num, den;
    EXPECT_EQ (BA::tfToSections (num, den, { 0, 0, 0, 0 }, { 6, 5, 1, 0 }), 0.0);
    EXPECT_EQ (num[0], (BA::AnalogSection { 1, 0, 0 }));
    EXPECT_EQ (num[1], (BA::AnalogSection { 1, 0, 0 }));
}

TEST (TfToSections, RootFindersReportRealAndComplexSlots)
{
    BA::PolynomialRoots r;
    // The arguments are the coefficients below a leading 1, highest power first. Of two real roots
    // the larger is expected in slot 0.
    BA::solveQuadratic (-5.0, 6.0, r); // x² − 5x + 6 = (x − 2)(x − 3)
    EXPECT_FALSE (r.isComplex (0));
    EXPECT_DOUBLE_EQ (r.values[0], 3.0);
    EXPECT_DOUBLE_EQ (r.values[1], 2.0);

    // A complex pair takes two slots, the real part and then the positive imaginary part.
    BA::solveQuadratic (2.0, 5.0, r); // roots −1 ± 2j
    EXPECT_TRUE (r.isComplex (0));
    EXPECT_DOUBLE_EQ (r.values[0], -1.0);
    EXPECT_DOUBLE_EQ (r.values[1], 2.0);

    BA::solveCubic (-6.0, 11.0, -6.0, r); // (x − 1)(x − 2)(x − 3)
    EXPECT_EQ (r.complexMask, 0);
    std::vector<double> roots { r.values[0], r.values[1], r.values[2] };
    // Sorted first, so the test does not depend on the order of three real roots.
    std::sort (roots.begin(), roots.end());
    EXPECT_NEAR (roots[0], 1.0, 1.0e-12);
    EXPECT_NEAR (roots[1], 2.0, 1.0e-12);
    EXPECT_NEAR (roots[2], 3.0, 1.0e-12);

    BA::solveCubic (1.0, 1.0, 1.0, r); // (x + 1)(x² + 1)
    // Bit 0 marks a pair that starts in slot 0: real part 0, imaginary part 1. The real root -1
    // follows in slot 2.
    EXPECT_EQ (r.complexMask, 1);
    EXPECT_NEAR (r.values[0], 0.0, 1.0e-12);
    EXPECT_NEAR (r.values[1], 1.0, 1.0e-12);
    EXPECT_NEAR (r.values[2], -1.0, 1.0e-12);

    const auto linear = BA::findPolynomialRoots ({ 4.0, 2.0, 0.0, 0.0 });
    EXPECT_EQ (linear.degree, 1);
    EXPECT_DOUBLE_EQ (linear.values[0], -2.0);

    const auto sections = BA::rootsToSections (linear);
    // 4 + 2x has its root at -2, so the section is the monic s + 2 and the factor 2 is dropped.
    // The section without a root becomes the constant 1.
    EXPECT_EQ (sections[0], (BA::AnalogSection { 2.0, 1.0, 0.0 }));
    EXPECT_EQ (sections[1], (BA::AnalogSection { 1.0, 0.0, 0.0 }));

    BA::AnalogSection s { 1.0, 2.0, 3.0 };
    BA::scaleSection (s, -2.0);
    EXPECT_EQ (s, (BA::AnalogSection { -2.0, -4.0, -6.0 }));
}
