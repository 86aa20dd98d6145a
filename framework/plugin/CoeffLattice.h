#pragma once

#include <framework/plugin/CoeffIIR.h>

namespace BA
{

/** Lattice-ladder values of a first- or second-order section, in place of b/a values:
    first order (t0, t1, k1), second order (t0, t1, k1, t2, k2), with k the reflection
    coefficients and t the ladder taps. Run by `BA::InterleaveLattice`, whose values can
    glide between settings without the intermediate sets turning unstable as easily as
    gliding direct-form coefficients do.
*/
template <typename NumericType>
class CoeffLattice : public CoeffIIR<NumericType>
{
public:
    using Ptr = typename CoeffIIR<NumericType>::Ptr;
    using Values = CoeffValues<NumericType>;

    CoeffLattice() = default;

    //==============================================================================
    // Allocation-free forms, for any thread.

    /** The lattice form of a normalised IIR set: 3 or 4 values are taken as
        (b0, b1, a1), 5 or 6 as (b0, b1, b2, a1, a2); any other count gives an empty set. */
    static Values designFromIIR (const NumericType* iir, int count) noexcept;
    static Values designFromIIR (const Values& iir) noexcept;

    /** The lattice form of (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²). */
    static Values designSecondOrder (NumericType b0, NumericType b1, NumericType b2, NumericType a1, NumericType a2) noexcept;

    /** The high shelf of `BA::CoeffIIR::designHighShelf` in lattice form; the identity
        (t0 = 1, the rest 0) when sampleRate ≤ 0. */
    static Values designHighShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2) noexcept;

    //==============================================================================
    /** Replaces the values by the lattice form of a normalised IIR set (see designFromIIR). */
    void fromIIR (const juce::dsp::IIR::Coefficients<NumericType>& iir);

    /** Replaces the values by the lattice form of (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²). */
    void setSecondOrder (NumericType b0, NumericType b1, NumericType b2, NumericType a1, NumericType a2);

    /** designHighShelf as a new object. */
    static Ptr makeHighShelf (double sampleRate, NumericType frequency, NumericType Q, NumericType gain, NumericType Q2);

    /** The lattice form of any IIR set, as a new object. */
    static Ptr fromIIRCoefficients (const juce::dsp::IIR::Coefficients<NumericType>& iir);
};

} // namespace BA
