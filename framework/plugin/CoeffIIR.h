#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace BA
{

/** The normalised values of one first- or second-order section as a plain value:
    (b0, b1, a1) for a first-order set (count 3), (b0, b1, b2, a1, a2) for a
    second-order one (count 5), a0 = 1 implied. Other users keep other values in it
    (the lattice form holds t0, t1, k1, t2, k2); an empty set has count 0.

    A design computes in double precision and keeps both its result (`precise`) and
    that result rounded once to NumericType (`values`). The filter sections compute in
    double precision and take the precise values: single-precision coefficients cannot
    place poles and zeros next to z = 1 (low corners at high rates) closely enough. A
    set someone changed afterwards in `values` is taken as it stands.

    It lives on the stack and copies without allocating, so sets can be designed and
    handed to the sections on any thread, the audio thread included (VST3 hosts deliver
    automation there).
*/
template <typename NumericType>
struct CoeffValues
{
    static constexpr int maxValues = 5;

    std::array<NumericType, (size_t) maxValues> values {};
    std::array<double, (size_t) maxValues> precise {};
    int count = 0;

    const NumericType* data() const noexcept  { return values.data(); }
    int size() const noexcept  { return count; }
    bool isFirstOrder() const noexcept  { return count == 3; }

    NumericType operator[] (int index) const noexcept  { return values[(size_t) index]; }

    /** True when every value of the set is its precise value rounded: a designed set
        nobody changed since. */
    bool roundsFromPrecise() const noexcept
    {
        for (size_t i = 0; i < (size_t) maxValues; ++i)
            if (! (static_cast<NumericType> (precise[i]) == values[i]))
                return false;

        return true;
    }

    /** The value of a slot in double precision: the precise one while the whole set
        still rounds from its precise values, else the single-precision one. */
    double preciseValue (int index) const noexcept
    {
        const auto i = (size_t) index;
        return roundsFromPrecise() ? precise[i] : static_cast<double> (values[i]);
    }

    /** A set of `numValues` values (the rest 0), each rounded once from its precise value. */
    static CoeffValues fromPrecise (const std::array<double, (size_t) maxValues>& preciseValues, int numValues) noexcept
    {
        CoeffValues result;
        result.count = numValues;

        for (size_t i = 0; i < (size_t) maxValues; ++i)
        {
            result.precise[i] = (int) i < numValues ? preciseValues[i] : 0.0;
            result.values[i] = static_cast<NumericType> (result.precise[i]);
        }

        return result;
    }

    /** Equal when the rounded values are: sets designed from the same arguments. */
    bool operator== (const CoeffValues& other) const noexcept  { return count == other.count && values == other.values; }
    bool operator!= (const CoeffValues& other) const noexcept  { return ! operator== (other); }
};

//==============================================================================
/** Coefficients of a first- or second-order IIR section, designed from an analogue
    prototype through one bilinear transform.

    Each prototype comes twice: `design…` returns the values as a `CoeffValues` and
    never allocates, so parameter handlers may call it on any thread; `make…` wraps the
    same values in a reference-counted object (the JUCE base's Ptr) and allocates, for
    prepare and other non-real-time code. Only the `CoeffValues` carry the
    double-precision result to the sections; the objects hold the values rounded, with
    one difference: a set whose rounded poles would land on or outside the unit circle
    (a corner of a few hertz at the highest rates) has them pulled back inside there,
    as a single-precision filter needs.

    The prototype and the transform are computed in double precision whatever
    NumericType is, and the result is rounded once.

    Every design returns a finite set for any argument: a sample rate that is not
    positive gives the identity of the requested order, and out-of-domain frequencies,
    Q values and gains are clamped before they reach a square root, a tangent or a
    division.
*/
template <typename NumericType>
class CoeffIIR : public juce::dsp::IIR::Coefficients<NumericType>
{
public:
    using Base = juce::dsp::IIR::Coefficients<NumericType>;
    using Ptr = typename Base::Ptr;
    using Values = CoeffValues<NumericType>;

    /** Creates the base's empty set (five zeros, which filter to silence). */
    CoeffIIR() = default;

    //==============================================================================
    /** H(s) = gain·w / (s + w), pre-warped at the corner. */
    static Values designFirstOrderLowPass (double sampleRate, NumericType frequency, NumericType gain) noexcept;

    /** H(s) = gain·s / (s + w), pre-warped at the corner. */
    static Values designFirstOrderHighPass (double sampleRate, NumericType frequency, NumericType gain) noexcept;

    /** Unity gain at DC and `gain` at high frequencies: (w + g·s) / (w + s) for g ≥ 1,
        (w + s) / (w + s/g) below. */
    static Values designFirstOrderHighShelf (double sampleRate, NumericType frequency, NumericType gain) noexcept;

    /** `gain` at DC, unity at high frequencies; Q2 ≤ 0 means Q2 = Q. */
    static Values designLowShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2) noexcept;

    /** Unity at DC, `gain` at high frequencies; Q2 ≤ 0 means Q2 = Q. */
    static Values designHighShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2) noexcept;

    /** H(s) = gain·w² / (s² + (w/Q)·s + w²). */
    static Values designLowPass (double sampleRate, NumericType frequency, NumericType Q, NumericType gain) noexcept;

    /** H(s) = gain·s² / (s² + (w/Q)·s + w²). */
    static Values designHighPass (double sampleRate, NumericType frequency, NumericType Q, NumericType gain) noexcept;

    /** Unity far from the centre, `gain` at the centre frequency. */
    static Values designPeak (double sampleRate, NumericType frequency, NumericType Q, NumericType gain) noexcept;

    /** Bilinear transform of H(s) = (b0 + b1·s + b2·s²) / (a0 + a1·s + a2·s²).

        A positive prewarpFrequency makes the digital response match the prototype
        exactly at that frequency (clamped just below Nyquist); zero or a negative value
        gives the plain transform with K = 2·fs, which circuit models use.
        firstOrder selects a three-value result (b0, b1, a1), otherwise five values.
    */
    static Values designFromAnalog (double sampleRate, NumericType prewarpFrequency,
                                    NumericType b0, NumericType b1, NumericType b2,
                                    NumericType a0, NumericType a1, NumericType a2,
                                    bool firstOrder) noexcept;

    /** The same transform of a prototype given in double precision, numerator and
        denominator as ascending powers of s (such as the sections of tfToSections). */
    static Values designFromAnalog (double sampleRate, double prewarpFrequency,
                                    const std::array<double, 3>& numerator,
                                    const std::array<double, 3>& denominator,
                                    bool firstOrder) noexcept;

    /** The identity of a first-order (b0, b1, a1) or second-order set. */
    static Values designIdentity (bool firstOrder) noexcept;

    //==============================================================================
    // The same designs as reference-counted objects (each call allocates).

    static Ptr makeFirstOrderLowPass (double sampleRate, NumericType frequency, NumericType gain);
    static Ptr makeFirstOrderHighPass (double sampleRate, NumericType frequency, NumericType gain);
    static Ptr makeFirstOrderHighShelf (double sampleRate, NumericType frequency, NumericType gain);
    static Ptr makeLowShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2);
    static Ptr makeHighShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2);
    static Ptr makeLowPass (double sampleRate, NumericType frequency, NumericType Q, NumericType gain);
    static Ptr makeHighPass (double sampleRate, NumericType frequency, NumericType Q, NumericType gain);
    static Ptr makePeak (double sampleRate, NumericType frequency, NumericType Q, NumericType gain);
    static Ptr makeFromAnalog (double sampleRate, NumericType prewarpFrequency,
                               NumericType b0, NumericType b1, NumericType b2,
                               NumericType a0, NumericType a1, NumericType a2,
                               bool firstOrder);
    static Ptr makeIdentity (bool firstOrder);

    /** A new object holding the given values (see setValues). */
    static Ptr makeFromValues (const Values& values);

    /** Replaces the values with the given ones (a0 = 1 implied); a designed set whose
        rounded poles would lie on or outside the unit circle has them pulled inside. */
    void setValues (std::initializer_list<NumericType> values);
    void setValues (const Values& values);
};

//==============================================================================
/** A second-order factor c0 + c1·s + c2·s² of an s-domain polynomial. */
using AnalogSection = std::array<double, 3>;

/** Coefficients of a polynomial of degree ≤ 3 in ascending powers of s. */
using CubicPolynomial = std::array<double, 4>;

/** Roots of a polynomial of degree ≤ 3, held in two slots of two values.

    A slot holds either two real roots or one complex-conjugate pair as
    (real part, imaginary part ≥ 0); bit k of complexMask marks slot k as complex.
    A lone real root of an odd-degree polynomial sits in the first element of the
    last slot (slot 0 for degree 1, slot 1 for degree 3).
*/
struct PolynomialRoots
{
    std::array<double, 4> values {};
    int complexMask = 0;
    int degree = 0;

    bool isComplex (int slot) const noexcept  { return (complexMask & (1 << slot)) != 0; }
};

/** Index of the highest non-zero coefficient (0 for a zero polynomial). */
int effectiveDegree (const CubicPolynomial& polynomial) noexcept;

/** Roots of x² + b·x + a into slot 0 of `roots`. */
void solveQuadratic (double b, double a, PolynomialRoots& roots) noexcept;

/** Roots of x³ + c·x² + b·x + a: a pair in slot 0, the remaining real root in slot 1. */
void solveCubic (double c, double b, double a, PolynomialRoots& roots) noexcept;

/** Roots of the polynomial, after dividing by its leading coefficient. */
PolynomialRoots findPolynomialRoots (const CubicPolynomial& polynomial) noexcept;

/** Moves, for each second-order denominator slot, the closest numerator and
    denominator roots together so that each section's zeros sit near its poles. */
void pairRootsByDistance (PolynomialRoots& numerator, PolynomialRoots& denominator) noexcept;

/** Puts the smallest real denominator roots (and their numerator partners) first. */
void orderRootSlots (PolynomialRoots& numerator, PolynomialRoots& denominator) noexcept;

/** Monic sections of the polynomial described by `roots`; unused sections are (1, 0, 0). */
std::array<AnalogSection, 2> rootsToSections (const PolynomialRoots& roots) noexcept;

/** Multiplies a section by a gain. */
void scaleSection (AnalogSection& section, double gain) noexcept;

/** Splits numerator / denominator of degree ≤ 3 into two monic second-order sections
    each and returns the gain (leading numerator ÷ leading denominator coefficient).
    The product of the numerator sections times the gain, over the product of the
    denominator sections, is the input transfer function.

    Degenerate input never gives a non-finite result: a zero denominator returns a gain
    of 0, and a section that cannot be computed in double precision is (1, 0, 0).
*/
double tfToSections (std::array<AnalogSection, 2>& numeratorSections,
                     std::array<AnalogSection, 2>& denominatorSections,
                     const CubicPolynomial& numerator,
                     const CubicPolynomial& denominator) noexcept;

} // namespace BA
