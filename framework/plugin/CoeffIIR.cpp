/*
 * Turns analogue filter prototypes into digital biquad coefficients, and factors cubic transfer
 * functions into second-order sections. A design call clamps its arguments, writes numerator and
 * denominator in ascending powers of s, sends both through one double-precision bilinear transform
 * and rounds the result into a plain value set; the make functions pass that set to setValues on a
 * newly allocated object. The second half works in the s domain: roots are found, zeros are paired
 * with poles, slots are ordered and monic sections are rebuilt, in that sequence because each step
 * relies on the slot layout left by the one before. The functions share no mutable state, so
 * results depend on the arguments alone.
 */
#include <framework/plugin/CoeffIIR.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BA
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double pi = 3.141592653589793238463;

// Domain limits of the prototype arguments. A frequency beyond 100 MHz, a Q below
// 0.001 or a shelf gain outside ±120 dB has no musical meaning, and past them the
// prototype terms (w², w/Q, 1/g) would lose every digit of the section.
constexpr double maxFrequency = 1.0e8;
constexpr double minQ = 1.0e-3;
constexpr double maxQ = 1.0e6;
constexpr double minShelfGain = 1.0e-6;
constexpr double maxShelfGain = 1.0e6;

double limitFrequency (double frequency) noexcept
{
    // NaN fails the comparison and lands on 0, like a negative frequency.
    if (! (frequency > 0.0))
        return 0.0;

    // Positive infinity passes the test above and comes out as maxFrequency.
    return std::min (frequency, maxFrequency);
}

// The negated comparison sends NaN, zero and negative values to minQ, so w / Q is at most 1000
// times w and the division never sees zero.
double limitQ (double q) noexcept
{
    if (! (q > minQ))
        return minQ;

    return std::min (q, maxQ);
}

// The lower bound is positive because the shelf and peak designs divide by the gain: zero or a
// negative gain becomes 1e-6, whose reciprocal is 1e6. NaN becomes unity, which leaves the
// response flat.
double limitShelfGain (double gain) noexcept
{
    if (std::isnan (gain))
        return 1.0;

    return std::clamp (gain, minShelfGain, maxShelfGain);
}

// This gain only multiplies the numerator, so zero and negative values are legal and a sign
// inversion survives. NaN mutes the section instead of passing through.
double limitPlainGain (double gain) noexcept
{
    if (std::isnan (gain))
        return 0.0;

    return std::clamp (gain, -maxShelfGain, maxShelfGain);
}

bool isFinite (const AnalogSection& s) noexcept
{
    return std::isfinite (s[0]) && std::isfinite (s[1]) && std::isfinite (s[2]);
}

using PreciseValues = std::array<double, 5>;

// The order is b0, b1, b2, a1, a2. It also serves first-order sets, since round() picks slots 0, 1
// and 3 from it and gets (1, 0, 0).
PreciseValues identityValues() noexcept
{
    return { 1.0, 0.0, 0.0, 0.0, 0.0 };
}

/** The bilinear transform in double precision: (b0, b1, b2, a1, a2) of the digital
    section, or the identity when the rate or the prototype cannot give one. */
PreciseValues bilinear (double sampleRate, double prewarpFrequency,
                        const AnalogSection& numerator, const AnalogSection& denominator) noexcept
{
    const auto fs = sampleRate;

    // Written as a negated comparison so that a NaN rate is rejected along with zero and negative
    // ones.
    if (! (fs > 0.0) || ! std::isfinite (fs))
        return identityValues();

    const auto [b0, b1, b2] = numerator;
    const auto [a0, a1, a2] = denominator;

    // K is the factor in s = K · (1 - 1/z) / (1 + 1/z). Twice the sample rate is the plain
    // transform; prewarping replaces it below.
    auto K = 2.0 * fs;

    if (prewarpFrequency > 0.0)
    {
        // Only the warping point is clamped below Nyquist; the prototype keeps its own
        // frequency, so a corner above Nyquist still gives a stable section.
        const auto fc = std::min (fs * 0.9975 * 0.5, prewarpFrequency);
        const auto t = std::tan (fc * pi / fs);
        // This K maps the digital frequency fc onto the analogue one exactly. At 48 kHz with fc =
        // 12 kHz the tangent is 1, so K is about 75398 instead of the plain 96000; for small fc
        // the two values converge.
        const auto warped = fc * twoPi / t;

        // A warping point so small that its tangent underflows is the plain transform.
        if (t > 0.0 && std::isfinite (warped) && warped > 0.0)
            K = warped;
    }

    const auto K2 = K * K;
    // The denominator's constant term after the substitution. Dividing everything by it gives the
    // implied a0 = 1.
    const auto A0 = a0 + K * a1 + K2 * a2;

    // A zero prototype denominator ends here, and so does a NaN coefficient, because the
    // comparison with NaN is false.
    if (! (std::abs (A0) > 0.0) || ! std::isfinite (A0))
        return identityValues();

    PreciseValues v {};
    auto& [nb0, nb1, nb2, na1, na2] = v;

    // The branch follows the coefficients, not the caller's firstOrder flag. Running a prototype
    // without s² terms through these formulas would add a common factor (1 + 1/z) to both sides, a
    // pole on the unit circle at z = -1 cancelled only by a zero at the same place.
    if (std::abs (b2) > 0.0 || std::abs (a2) > 0.0)
    {
        nb0 = (b0 + K * b1 + K2 * b2) / A0;
        nb1 = 2.0 * (b0 - K2 * b2) / A0;
        nb2 = (b0 - K * b1 + K2 * b2) / A0;
        na1 = 2.0 * (a0 - K2 * a2) / A0;
        na2 = (a0 - K * a1 + K2 * a2) / A0;
    }
    else if (std::abs (b1) > 0.0 || std::abs (a1) > 0.0)
    {
        // a1 still goes to its second-order slot, index 3, where round() looks for it; b2 and a2
        // keep their initial 0. With b0 = a0 = K and a1 = 1, b1 = 0 (a low-pass at a quarter of
        // the sample rate) this gives 0.5, 0.5 and a1 = 0.
        nb0 = (b0 + K * b1) / A0;
        nb1 = (b0 - K * b1) / A0;
        na1 = (a0 - K * a1) / A0;
    }
    else
    {
        nb0 = b0 / A0;
    }

    // One overflowed value discards the whole set, since a partly replaced set would describe an
    // unrelated filter.
    for (auto x : v)
        if (! std::isfinite (x))
            return identityValues();

    // A prototype with its poles strictly in the left half plane maps strictly inside
    // the unit circle, but with poles pushed next to z = ±1 (a corner far above
    // Nyquist, a tiny Q, a very low sample rate) rounding can put one on or just
    // outside it. Such sets are pulled back inside the stability triangle; the margin
    // is that of double-precision rounding, far below the distance from z = 1 of any
    // corner a product uses (a 5 Hz corner at 384 kHz is 1e-8 away in 1 + a1 + a2).
    // A pole placed on the circle on purpose (a 0 Hz corner, cancelled by its zero)
    // has α0 = 0 and is left alone.
    const auto strictlyStable = [] (std::initializer_list<double> terms)
    {
        // For degree one or two, all coefficients being non-zero with one common sign is exactly
        // the condition for roots strictly in the left half plane. Both signs are tracked because
        // negating the whole denominator moves no pole.
        bool positive = true, negative = true;

        for (auto t : terms)
        {
            positive = positive && t > 0.0;
            negative = negative && t < 0.0;
        }

        return positive || negative;
    };

    constexpr auto margin = 1.0e-13;
    const auto secondOrder = std::abs (b2) > 0.0 || std::abs (a2) > 0.0;
    // The order test matches the branch taken above. A pure gain has a1 = 0 and no pole, so it
    // never counts as stable here and is not adjusted.
    const auto stable = secondOrder ? strictlyStable ({ a0, a1, a2 }) : (std::abs (a1) > 0.0 && strictlyStable ({ a0, a1 }));

    if (stable && secondOrder)
    {
        // a2 must be limited first, because the bound on a1 is built from it. With a2 = 1 and a1 =
        // -2, a2 becomes 1 - 1e-13 and a1 becomes -(2 - 2e-13), inside the triangle |a1| < 1 + a2.
        na2 = std::min (na2, 1.0 - margin);

        if (std::abs (na1) > 1.0 + na2 - margin)
            na1 = std::copysign (1.0 + na2 - margin, na1);
    }
    else if (stable && std::abs (na1) > 1.0 - margin)
    {
        na1 = std::copysign (1.0 - margin, na1);
    }

    return v;
}

// A first-order set is packed as b0, b1, a1, so slot 3 of the transform moves to index 2. Slots 2
// and 4 are dropped, so firstOrder must only be set for a prototype without s² terms.
template <typename T>
CoeffValues<T> round (const PreciseValues& v, bool firstOrder) noexcept
{
    return firstOrder ? CoeffValues<T>::fromPrecise ({ v[0], v[1], v[3], 0.0, 0.0 }, 3)
                      : CoeffValues<T>::fromPrecise (v, 5);
}

/** A section of the set whose poles lie strictly inside the unit circle with the
    precise values but on or outside it with the rounded ones (a corner within about
    1e-7 of z = 1: a few hertz at the highest rates) gets its rounded poles pulled back
    inside, for filters that run the single-precision values. Poles on the circle on
    purpose stay there. The tests run in double precision on the rounded values, as
    exact as the values themselves. */
template <typename T>
void pullInsideForSinglePrecision (CoeffValues<T>& set) noexcept
{
    // Wide enough to survive the cast: float values just below 1 are about 6e-8 apart, so 1 - 1e-6
    // is still below 1 after rounding.
    constexpr auto margin = 1.0e-6;
    auto& x = set.values;
    // Reads the live rounded value on each call, so the a1 test at the end sees an a2 that was
    // changed just before it.
    const auto a = [&x] (size_t i) { return static_cast<double> (x[i]); };
    const auto& p = set.precise;

    // Values edited after the design no longer match their precise partners, so the precise poles
    // say nothing about them and they stay as given.
    if (! set.roundsFromPrecise())
        return;

    if (set.count == 3)
    {
        // Index 2 is a1 in a three-value set, and the pole is at -a1, so its magnitude alone
        // decides. A precise value of exactly ±1 fails the first test and is kept.
        if (std::abs (p[2]) < 1.0 && ! (std::abs (a (2)) < 1.0))
            x[2] = static_cast<T> (std::copysign (1.0 - margin, a (2)));

        return;
    }

    // Slots 3 and 4 are a1 and a2. The two tests cover the whole stability triangle, since |a1| <
    // 1 + a2 already requires a2 > -1. Sets of another size, such as empty ones, leave here.
    if (set.count != 5 || ! (p[4] < 1.0 && std::abs (p[3]) < 1.0 + p[4]))
        return;

    if (! (a (4) < 1.0))
        x[4] = static_cast<T> (1.0 - margin);

    // If a2 rounded to 1 it is now about 0.999999, so an a1 of -2 lies outside the new bound and
    // becomes about -1.999998. Testing a1 before a2 would miss this.
    if (! (std::abs (a (3)) < 1.0 + a (4)))
        x[3] = static_cast<T> (std::copysign (1.0 + a (4) - margin, a (3)));
}

template <typename T>
CoeffValues<T> design (double sampleRate, double prewarpFrequency, const AnalogSection& numerator,
                       const AnalogSection& denominator, bool firstOrder) noexcept
{
    return round<T> (bilinear (sampleRate, prewarpFrequency, numerator, denominator), firstOrder);
}
} // namespace

//==============================================================================
template <typename T>
void CoeffIIR<T>::setValues (std::initializer_list<T> values)
{
    auto& array = this->coefficients;
    // clearQuick keeps the allocated storage, and the reservation covers every section size used
    // here, so setting values again on the same object does not reallocate. This overload stores
    // the list exactly as given, with no pole adjustment.
    array.clearQuick();
    array.ensureStorageAllocated (8);

    for (auto v : values)
        array.add (v);
}

template <typename T>
void CoeffIIR<T>::setValues (const Values& values)
{
    // The adjustment works on a copy. It changes only the rounded values, after which
    // roundsFromPrecise() would be false and the caller's set would lose access to its
    // double-precision result.
    auto single = values;
    pullInsideForSinglePrecision (single);

    auto& array = this->coefficients;
    array.clearQuick();
    array.ensureStorageAllocated (8);

    // count is a public field, so the loop is also bounded by the array size.
    for (int i = 0; i < single.count && i < Values::maxValues; ++i)
        array.add (single[i]);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designIdentity (bool firstOrder) noexcept
{
    return round<T> (identityValues(), firstOrder);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designFromAnalog (double sampleRate, T prewarpFrequency,
                                                             T b0, T b1, T b2, T a0, T a1, T a2,
                                                             bool firstOrder) noexcept
{
    // Unlike the named designs, nothing is clamped here. A NaN or non-positive prewarp frequency
    // selects the plain transform, and coefficients that lead to a non-finite result give the
    // identity.
    return design<T> (sampleRate, (double) prewarpFrequency, { (double) b0, (double) b1, (double) b2 },
                      { (double) a0, (double) a1, (double) a2 }, firstOrder);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designFromAnalog (double sampleRate, double prewarpFrequency,
                                                             const std::array<double, 3>& numerator,
                                                             const std::array<double, 3>& denominator,
                                                             bool firstOrder) noexcept
{
    return design<T> (sampleRate, prewarpFrequency, numerator, denominator, firstOrder);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designFirstOrderLowPass (double sampleRate, T frequency, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto g = limitPlainGain (gain);
    const auto w = twoPi * f;
    return design<T> (sampleRate, f, { g * w, 0.0, 0.0 }, { w, 1.0, 0.0 }, true);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designFirstOrderHighPass (double sampleRate, T frequency, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto g = limitPlainGain (gain);
    const auto w = twoPi * f;
    // At 0 Hz w is 0 and the result is (g, -g, -1): the zero cancels the pole at z = 1 and a plain
    // gain of g remains. The stability adjustment skips this case because a0 is 0.
    return design<T> (sampleRate, f, { 0.0, g, 0.0 }, { w, 1.0, 0.0 }, true);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designFirstOrderHighShelf (double sampleRate, T frequency, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto g = limitShelfGain (gain);
    const auto w = twoPi * f;

    // Boost scales the numerator and cut scales the denominator by the reciprocal, so opposite
    // gains are exact inverses. A gain of 4 gives (w + 4s) / (w + s), and 0.25 gives (w + s) / (w
    // + 4s).
    if (g >= 1.0)
        return design<T> (sampleRate, f, { w, g, 0.0 }, { w, 1.0, 0.0 }, true);

    return design<T> (sampleRate, f, { w, 1.0, 0.0 }, { w, 1.0 / g, 0.0 }, true);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designLowShelf (double sampleRate, T frequency, T Q, T gain, T Q2) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto q = limitQ (Q);
    // A NaN Q2 fails the comparison and falls back to the already limited Q as well.
    const auto q2 = Q2 > 0 ? limitQ (Q2) : q;
    const auto g = limitShelfGain (gain);
    const auto w = twoPi * f;
    const auto w2 = w * w;

    // The square root keeps the zero pair's quality at Q2 while the gain moves its frequency to w
    // · sqrt(g): a gain of 4 puts the zeros at 2w. The poles stay at w with quality Q.
    if (g >= 1.0)
        return design<T> (sampleRate, f, { g * w2, std::sqrt (g) * (w / q2), 1.0 }, { w2, w / q, 1.0 }, false);

    // For a cut the roles swap: the poles move to w · sqrt(G) with quality Q2 and the zeros stay
    // at w with quality Q.
    const auto G = 1.0 / g;
    return design<T> (sampleRate, f, { w2, w / q, 1.0 }, { G * w2, std::sqrt (G) * (w / q2), 1.0 }, false);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designHighShelf (double sampleRate, T frequency, T Q, T gain, T Q2) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto q = limitQ (Q);
    const auto q2 = Q2 > 0 ? limitQ (Q2) : q;
    const auto g = limitShelfGain (gain);
    const auto w = twoPi * f;
    const auto w2 = w * w;

    // Here the gain sits on the s² term, so the zeros move down to w / sqrt(g) with quality Q2,
    // for example to w / 2 for a gain of 4. At s = 0 both sides are w², which keeps DC at unity.
    if (g >= 1.0)
        return design<T> (sampleRate, f, { w2, std::sqrt (g) * (w / q2), g }, { w2, w / q, 1.0 }, false);

    const auto G = 1.0 / g;
    return design<T> (sampleRate, f, { w2, w / q, 1.0 }, { w2, std::sqrt (G) * (w / q2), G }, false);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designLowPass (double sampleRate, T frequency, T Q, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto q = limitQ (Q);
    const auto g = limitPlainGain (gain);
    const auto w = twoPi * f;
    const auto w2 = w * w;
    // At s = jw the w² and s² terms cancel and the magnitude is g · Q. Prewarping at f carries
    // this over to the digital filter as long as f is below the Nyquist clamp.
    return design<T> (sampleRate, f, { g * w2, 0.0, 0.0 }, { w2, w / q, 1.0 }, false);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designHighPass (double sampleRate, T frequency, T Q, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto q = limitQ (Q);
    const auto g = limitPlainGain (gain);
    const auto w = twoPi * f;
    const auto w2 = w * w;
    return design<T> (sampleRate, f, { 0.0, 0.0, g }, { w2, w / q, 1.0 }, false);
}

template <typename T>
typename CoeffIIR<T>::Values CoeffIIR<T>::designPeak (double sampleRate, T frequency, T Q, T gain) noexcept
{
    const auto f = limitFrequency (frequency);
    const auto q = limitQ (Q);
    const auto g = limitShelfGain (gain);
    const auto w = twoPi * f;
    const auto w2 = w * w;

    // At the centre the w² and s² terms cancel on both sides, leaving the ratio of the middle
    // terms, which is g in either branch. A gain of 1 makes both sides equal and the section flat.
    if (g >= 1.0)
        return design<T> (sampleRate, f, { w2, g * (w / q), 1.0 }, { w2, w / q, 1.0 }, false);

    return design<T> (sampleRate, f, { w2, w / q, 1.0 }, { w2, (1.0 / g) * (w / q), 1.0 }, false);
}

//==============================================================================
template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeFromValues (const Values& values)
{
    // The new object has no references yet; wrapping it in Ptr on return puts its lifetime under
    // the reference count.
    auto* c = new CoeffIIR<T>();
    c->setValues (values);
    return Ptr (c);
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeIdentity (bool firstOrder)
{
    return makeFromValues (designIdentity (firstOrder));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeFromAnalog (double sampleRate, T prewarpFrequency,
                                                       T b0, T b1, T b2, T a0, T a1, T a2,
                                                       bool firstOrder)
{
    return makeFromValues (designFromAnalog (sampleRate, prewarpFrequency, b0, b1, b2, a0, a1, a2, firstOrder));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeFirstOrderLowPass (double sampleRate, T frequency, T gain)
{
    return makeFromValues (designFirstOrderLowPass (sampleRate, frequency, gain));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeFirstOrderHighPass (double sampleRate, T frequency, T gain)
{
    return makeFromValues (designFirstOrderHighPass (sampleRate, frequency, gain));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeFirstOrderHighShelf (double sampleRate, T frequency, T gain)
{
    return makeFromValues (designFirstOrderHighShelf (sampleRate, frequency, gain));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeLowShelf (double sampleRate, T frequency, T Q, T gain, T Q2)
{
    return makeFromValues (designLowShelf (sampleRate, frequency, Q, gain, Q2));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeHighShelf (double sampleRate, T frequency, T Q, T gain, T Q2)
{
    return makeFromValues (designHighShelf (sampleRate, frequency, Q, gain, Q2));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeLowPass (double sampleRate, T frequency, T Q, T gain)
{
    return makeFromValues (designLowPass (sampleRate, frequency, Q, gain));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makeHighPass (double sampleRate, T frequency, T Q, T gain)
{
    return makeFromValues (designHighPass (sampleRate, frequency, Q, gain));
}

template <typename T>
typename CoeffIIR<T>::Ptr CoeffIIR<T>::makePeak (double sampleRate, T frequency, T Q, T gain)
{
    return makeFromValues (designPeak (sampleRate, frequency, Q, gain));
}

// The member functions are defined in this source file, so only instantiations listed here can be
// linked. Using another numeric type needs its own line.
template class CoeffIIR<float>;

//==============================================================================
int effectiveDegree (const CubicPolynomial& polynomial) noexcept
{
    int degree = 3;

    // The comparison is exact, so a tiny leading coefficient still counts and later becomes a
    // divisor. {2, 3, 0, 0} has degree 1, and an all-zero polynomial stops at 0.
    while (degree > 0 && polynomial[(size_t) degree] == 0.0)
        --degree;

    return degree;
}

// Computes b² / 4 - a, a quarter of the discriminant. For x² - 3x + 2 it is 0.25 and the roots are
// 2 and 1; for x² + 2x + 5 it is -4 and the slot holds the pair (-1, 2). Only bit 0 of the mask is
// touched.
void solveQuadratic (double b, double a, PolynomialRoots& roots) noexcept
{
    const auto half = -b / 2.0;
    const auto D = b * b / 4.0 - a;

    if (D >= 0.0)
    {
        const auto s = std::sqrt (D);
        roots.values[0] = half + s;
        roots.values[1] = half - s;
        roots.complexMask &= ~1;
    }
    else
    {
        roots.values[0] = half;
        roots.values[1] = std::sqrt (-D);
        roots.complexMask |= 1;
    }
}

// Substituting x = t - c/3 removes the square term and leaves t³ + p·t + q; the shift is
// subtracted again from each root. A negative delta means three distinct real roots, otherwise
// there is one real root and a pair.
void solveCubic (double c, double b, double a, PolynomialRoots& roots) noexcept
{
    const auto q = 2.0 * c * c * c / 27.0 - b * c / 3.0 + a;
    const auto p = b - c * c / 3.0;
    const auto delta = q * q / 4.0 + p * p * p / 27.0;
    const auto shift = c / 3.0;
    // Sixty degrees. Together with the negated cosines below, it spaces the three angles 120
    // degrees apart.
    constexpr auto third = juce::MathConstants<double>::pi / 3.0;

    if (delta < 0.0)
    {
        // Three real roots (p < 0 here); the clamps only keep rounding from leaving
        // the domains of sqrt and acos.
        const auto r = std::sqrt (std::max (0.0, -4.0 * p / 3.0));
        const auto p3 = p * p * p;
        const auto k = p3 < 0.0 ? std::sqrt (std::max (0.0, -27.0 / p3)) : 0.0;
        // For x³ - 6x² + 11x - 6, p is -1 and q is 0, so theta is 90 degrees and the roots come
        // out as 2, 1 and 3. They are not sorted.
        const auto theta = std::acos (std::clamp (-k * q / 2.0, -1.0, 1.0));

        roots.values[0] = -r * std::cos (theta / 3.0 + third) - shift;
        roots.values[1] = -r * std::cos (theta / 3.0 - third) - shift;
        roots.values[2] = r * std::cos (theta / 3.0) - shift;
        roots.values[3] = 0.0;
        roots.complexMask = 0;
    }
    else
    {
        const auto s = std::sqrt (delta);
        // Cardano's formula with real cube roots: x³ - 1 gives u = 1 and v = 0, hence the pair
        // (-0.5, 0.866) and the real root 1. When delta is 0, u equals v and a double real root is
        // stored as a complex pair with imaginary part 0.
        const auto u = std::cbrt (s - q / 2.0);
        const auto v = std::cbrt (-q / 2.0 - s);

        roots.values[0] = -(u + v) / 2.0 - shift;
        roots.values[1] = std::abs ((u - v) * std::sqrt (3.0) / 2.0);
        roots.values[2] = u + v - shift;
        roots.values[3] = 0.0;
        roots.complexMask = 1;
    }
}

PolynomialRoots findPolynomialRoots (const CubicPolynomial& polynomial) noexcept
{
    PolynomialRoots roots;
    roots.degree = effectiveDegree (polynomial);

    // Non-zero whenever the degree is at least 1, because effectiveDegree stopped there, so the
    // divisions below are defined. Degree 0 has no roots and leaves the values at 0.
    const auto lead = polynomial[(size_t) roots.degree];

    switch (roots.degree)
    {
        case 1:
            roots.values[0] = -polynomial[0] / lead;
            break;

        case 2:
            solveQuadratic (polynomial[1] / lead, polynomial[0] / lead, roots);
            break;

        case 3:
            solveCubic (polynomial[2] / lead, polynomial[1] / lead, polynomial[0] / lead, roots);
            break;

        default:
            break;
    }

    return roots;
}

//==============================================================================
namespace
{
constexpr int maxRootItems = 4;

// One real root, or a complex-conjugate pair that moves as a whole slot.
struct RootItem
{
    double re = 0.0;
    double im = 0.0;
    bool isComplex = false;
};

struct RootItems
{
    std::array<RootItem, maxRootItems> items {};
    int count = 0;

    // A cubic yields at most three items, so the capacity test only guards the array.
    void add (const RootItem& item) noexcept
    {
        if (count < maxRootItems)
            items[(size_t) count++] = item;
    }
};

bool positionIsComplex (const PolynomialRoots& r, int position) noexcept
{
    return r.isComplex (position / 2);
}

// The roots at positions 2·fromSlot and beyond, in their present order.
RootItems collectRoots (const PolynomialRoots& r, int fromSlot) noexcept
{
    RootItems result;

    for (int p = 2 * fromSlot; p < r.degree; ++p)
    {
        if (positionIsComplex (r, p))
        {
            // A pair is added once, at its even position; the odd position holds its imaginary
            // part, not another root.
            if ((p & 1) == 0)
                result.add ({ r.values[(size_t) p], r.values[(size_t) p + 1], true });
        }
        else
        {
            result.add ({ r.values[(size_t) p], 0.0, false });
        }
    }

    return result;
}

// Writes the items back from slot `fromSlot` on: the chosen ones first (they fill the
// slot), then the remaining complex pairs, then the remaining real roots.
void placeRoots (PolynomialRoots& r, int fromSlot, const RootItems& all, std::array<bool, maxRootItems> chosen) noexcept
{
    // The mask bits are rebuilt by put(), so stale ones must go first. The items have to be a copy
    // taken earlier, because the values they came from are overwritten here.
    for (int slot = fromSlot; slot < 2; ++slot)
        r.complexMask &= ~(1 << slot);

    int position = 2 * fromSlot;

    const auto put = [&r, &position] (const RootItem& item)
    {
        if (position >= 4)
            return;

        if (item.isComplex)
        {
            r.values[(size_t) position] = item.re;
            r.values[(size_t) position + 1] = item.im;
            r.complexMask |= 1 << (position / 2);
            position += 2;
        }
        else
        {
            r.values[(size_t) position++] = item.re;
        }
    };

    // A choice is one pair or two real roots and so fills its slot completely. Placing the other
    // pairs before the other real roots then keeps each pair on an even position.
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < all.count; ++i)
        {
            const auto& item = all.items[(size_t) i];
            const bool wanted = pass == 0 ? chosen[(size_t) i]
                              : pass == 1 ? (! chosen[(size_t) i] && item.isComplex)
                                          : (! chosen[(size_t) i] && ! item.isComplex);
            if (wanted)
                put (item);
        }
    }
}

double distance (const RootItem& x, const RootItem& y) noexcept
{
    return std::hypot (x.re - y.re, x.im - y.im);
}

// Indices and flags refer to the collected items, not to root positions. An infinite cost means no
// pairing was found, and an order of -1 means the slot holds a complex pair.
struct PairingChoice
{
    double cost = std::numeric_limits<double>::infinity();
    std::array<bool, maxRootItems> numeratorChosen {};
    std::array<bool, maxRootItems> denominatorChosen {};
    // Order inside the slot for real roots: partners share a position.
    std::array<int, 2> numeratorOrder { -1, -1 };
    std::array<int, 2> denominatorOrder { -1, -1 };
};

// The two real items of `items` closest to `target`, or false when there are fewer.
bool twoNearestReal (const RootItems& items, const RootItem& target, int& first, int& second, double& cost) noexcept
{
    first = second = -1;
    // Tracks the two smallest distances in one pass: 5, 2, 3 ends with items 1 and 2 and a cost of
    // 5. With fewer than two real items the cost stays infinite, and a NaN distance fails both
    // comparisons and is never picked.
    double d1 = std::numeric_limits<double>::infinity(), d2 = d1;

    for (int i = 0; i < items.count; ++i)
    {
        const auto& item = items.items[(size_t) i];

        if (item.isComplex)
            continue;

        const auto d = distance (item, target);

        if (d < d1)
        {
            second = first;
            d2 = d1;
            first = i;
            d1 = d;
        }
        else if (d < d2)
        {
            second = i;
            d2 = d;
        }
    }

    cost = d1 + d2;
    return first >= 0 && second >= 0;
}

// Real roots of one slot are written in chosen order so that partners share positions.
void placeRootsInOrder (PolynomialRoots& r, int slot, const RootItems& all,
                        const std::array<bool, maxRootItems>& chosen, const std::array<int, 2>& order) noexcept
{
    // placeRoots writes the chosen roots in item order; the lines below rewrite those two values
    // in partner order. With an order of {2, 0}, item 2 ends up first.
    placeRoots (r, slot, all, chosen);

    if (order[0] >= 0 && order[1] >= 0)
    {
        r.values[(size_t) (2 * slot)] = all.items[(size_t) order[0]].re;
        r.values[(size_t) (2 * slot + 1)] = all.items[(size_t) order[1]].re;
    }
}
} // namespace

// Compares all four combinations of real and complex pairs and keeps the cheapest. With a degree
// of 3 or less the loop runs only for slot 0, and not at all when the denominator has fewer than
// two roots.
void pairRootsByDistance (PolynomialRoots& numerator, PolynomialRoots& denominator) noexcept
{
    for (int slot = 0; 2 * slot + 1 < denominator.degree; ++slot)
    {
        const auto num = collectRoots (numerator, slot);
        const auto den = collectRoots (denominator, slot);
        PairingChoice best;

        // Two real poles with two real zeros, matched greedily.
        {
            int dn[2] = { -1, -1 }, nn[2] = { -1, -1 };
            double cost = 0.0;
            bool ok = true;

            // The closest pole and zero are matched first, then the closest of those left. Poles
            // -1 and -5 with zeros -4.5 and -2 give -5 with -4.5, then -1 with -2, at a cost of
            // 1.5. In the first round the exclusion indices are still -1 and exclude nothing.
            for (int round = 0; round < 2 && ok; ++round)
            {
                double bestDistance = std::numeric_limits<double>::infinity();
                int bi = -1, bj = -1;

                for (int i = 0; i < den.count; ++i)
                {
                    if (den.items[(size_t) i].isComplex || i == dn[0])
                        continue;

                    for (int j = 0; j < num.count; ++j)
                    {
                        if (num.items[(size_t) j].isComplex || j == nn[0])
                            continue;

                        const auto d = distance (den.items[(size_t) i], num.items[(size_t) j]);

                        if (d < bestDistance)
                        {
                            bestDistance = d;
                            bi = i;
                            bj = j;
                        }
                    }
                }

                // No index means fewer than two real roots on one side, and this kind of pairing
                // is dropped.
                ok = bi >= 0;
                dn[round] = bi;
                nn[round] = bj;
                cost += bestDistance;
            }

            if (ok && cost < best.cost)
            {
                best = {};
                best.cost = cost;
                best.denominatorChosen[(size_t) dn[0]] = best.denominatorChosen[(size_t) dn[1]] = true;
                best.numeratorChosen[(size_t) nn[0]] = best.numeratorChosen[(size_t) nn[1]] = true;
                best.denominatorOrder = { dn[0], dn[1] };
                best.numeratorOrder = { nn[0], nn[1] };
            }
        }

        // A complex pole pair with a complex zero pair.
        for (int i = 0; i < den.count; ++i)
        {
            if (! den.items[(size_t) i].isComplex)
                continue;

            for (int j = 0; j < num.count; ++j)
            {
                if (! num.items[(size_t) j].isComplex)
                    continue;

                // Both stored roots have a non-negative imaginary part and their conjugates are
                // equally far apart, so doubling makes the cost comparable with the two-root sums
                // of the other cases.
                const auto cost = 2.0 * distance (den.items[(size_t) i], num.items[(size_t) j]);

                if (cost < best.cost)
                {
                    // Resetting first clears the flags and orders of an earlier winner, which
                    // would otherwise mark extra roots as chosen.
                    best = {};
                    best.cost = cost;
                    best.denominatorChosen[(size_t) i] = true;
                    best.numeratorChosen[(size_t) j] = true;
                }
            }
        }

        // A complex pole pair with two real zeros.
        for (int i = 0; i < den.count; ++i)
        {
            if (! den.items[(size_t) i].isComplex)
                continue;

            int a = -1, b = -1;
            double cost = 0.0;

            // A real zero is equally far from both members of the pole pair, so measuring to the
            // stored one is enough.
            if (twoNearestReal (num, den.items[(size_t) i], a, b, cost) && cost < best.cost)
            {
                best = {};
                best.cost = cost;
                best.denominatorChosen[(size_t) i] = true;
                best.numeratorChosen[(size_t) a] = best.numeratorChosen[(size_t) b] = true;
                best.numeratorOrder = { a, b };
            }
        }

        // Two real poles with a complex zero pair.
        for (int j = 0; j < num.count; ++j)
        {
            if (! num.items[(size_t) j].isComplex)
                continue;

            int a = -1, b = -1;
            double cost = 0.0;

            if (twoNearestReal (den, num.items[(size_t) j], a, b, cost) && cost < best.cost)
            {
                best = {};
                best.cost = cost;
                best.numeratorChosen[(size_t) j] = true;
                best.denominatorChosen[(size_t) a] = best.denominatorChosen[(size_t) b] = true;
                best.denominatorOrder = { a, b };
            }
        }

        // Reached with an infinite cost when the numerator has fewer than two roots, for example;
        // the existing order is then kept.
        if (! std::isfinite (best.cost))
            continue;

        placeRootsInOrder (denominator, slot, den, best.denominatorChosen, best.denominatorOrder);
        placeRootsInOrder (numerator, slot, num, best.numeratorChosen, best.numeratorOrder);
    }
}

void orderRootSlots (PolynomialRoots& numerator, PolynomialRoots& denominator) noexcept
{
    // Only positions filled on both sides can move, because a pole and its zero are exchanged
    // together.
    const auto common = std::min (numerator.degree, denominator.degree);

    for (int slot = 0; 2 * slot + 1 < common; ++slot)
    {
        if (numerator.isComplex (slot) || denominator.isComplex (slot))
            continue;

        // Positions from this slot on that hold real roots on both sides.
        std::array<int, 4> positions {};
        int count = 0;

        for (int p = 2 * slot; p < common; ++p)
            if (! positionIsComplex (numerator, p) && ! positionIsComplex (denominator, p))
                positions[(size_t) count++] = p;

        int a = -1, b = -1;

        for (int i = 0; i < count; ++i)
        {
            const auto p = positions[(size_t) i];

            // a and b are the positions of the smallest and second smallest real poles. For -1,
            // -2, -5 they end as 2 and 1.
            if (a < 0 || denominator.values[(size_t) p] < denominator.values[(size_t) a])
            {
                b = a;
                a = p;
            }
            else if (b < 0 || denominator.values[(size_t) p] < denominator.values[(size_t) b])
            {
                b = p;
            }
        }

        const auto first = 2 * slot;
        const auto present = denominator.values[(size_t) first] + denominator.values[(size_t) first + 1];

        // The strict comparison leaves a slot alone when it already holds the two smallest poles,
        // whatever their order inside it, and also when a value is NaN. For -1, -2, -5 the sum -7
        // is below -3, so the new order is -5, -2, -1.
        if (b < 0 || ! (denominator.values[(size_t) a] + denominator.values[(size_t) b] < present))
            continue;

        // New order over the positions: the chosen pair first, the rest as they were.
        std::array<double, 4> den {}, num {};
        int n = 0;
        den[(size_t) n] = denominator.values[(size_t) a];
        num[(size_t) n++] = numerator.values[(size_t) a];
        den[(size_t) n] = denominator.values[(size_t) b];
        num[(size_t) n++] = numerator.values[(size_t) b];

        for (int i = 0; i < count; ++i)
        {
            const auto p = positions[(size_t) i];

            if (p != a && p != b)
            {
                den[(size_t) n] = denominator.values[(size_t) p];
                num[(size_t) n++] = numerator.values[(size_t) p];
            }
        }

        // Written back from temporary arrays, since moving values in place would overwrite roots
        // still to be read.
        for (int i = 0; i < count; ++i)
        {
            denominator.values[(size_t) positions[(size_t) i]] = den[(size_t) i];
            numerator.values[(size_t) positions[(size_t) i]] = num[(size_t) i];
        }
    }
}

std::array<AnalogSection, 2> rootsToSections (const PolynomialRoots& roots) noexcept
{
    std::array<AnalogSection, 2> sections { AnalogSection { 1.0, 0.0, 0.0 }, AnalogSection { 1.0, 0.0, 0.0 } };

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto p = 2 * slot;
        const auto r1 = roots.values[(size_t) p];
        const auto r2 = roots.values[(size_t) p + 1];

        // Roots 2, 1 and 3 give (2, -3, 1) and (-3, 1, 0), whose product is s³ - 6s² + 11s - 6. A
        // complex slot (-1, 2) gives (5, 2, 1), the real product of both conjugate factors.
        if (p + 1 < roots.degree)
        {
            if (roots.isComplex (slot))
                sections[(size_t) slot] = { r1 * r1 + r2 * r2, -2.0 * r1, 1.0 };
            else
                sections[(size_t) slot] = { r1 * r2, -(r1 + r2), 1.0 };
        }
        else if (p < roots.degree)
        {
            sections[(size_t) slot] = { -r1, 1.0, 0.0 };
        }
    }

    return sections;
}

// Sections multiply, so an overall gain belongs on just one of them; applying it to two would
// square it.
void scaleSection (AnalogSection& section, double gain) noexcept
{
    for (auto& c : section)
        c *= gain;
}

double tfToSections (std::array<AnalogSection, 2>& numeratorSections,
                     std::array<AnalogSection, 2>& denominatorSections,
                     const CubicPolynomial& numerator,
                     const CubicPolynomial& denominator) noexcept
{
    auto numeratorRoots = findPolynomialRoots (numerator);
    auto denominatorRoots = findPolynomialRoots (denominator);

    // Pairing comes first because ordering treats equal positions as partners and moves them
    // together.
    pairRootsByDistance (numeratorRoots, denominatorRoots);
    orderRootSlots (numeratorRoots, denominatorRoots);

    numeratorSections = rootsToSections (numeratorRoots);
    denominatorSections = rootsToSections (denominatorRoots);

    for (auto* sections : { &numeratorSections, &denominatorSections })
        for (auto& s : *sections)
            if (! isFinite (s))
                s = { 1.0, 0.0, 0.0 };

    // Zero only for an all-zero denominator. For 2s / (s² + 3s + 2) the gain is 2, with numerator
    // section (0, 1, 0) and denominator section (2, 3, 1). An all-zero numerator has degree 0 and
    // gives a gain of 0.
    const auto lead = denominator[(size_t) denominatorRoots.degree];
    const auto gain = lead != 0.0 ? numerator[(size_t) numeratorRoots.degree] / lead : 0.0;

    // The quotient can overflow when the denominator's leading coefficient is tiny; the result is
    // then silence instead of infinity.
    return std::isfinite (gain) ? gain : 0.0;
}

} // namespace BA
