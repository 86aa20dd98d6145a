/*
 * Turns the direct-form coefficients of a first- or second-order filter into lattice-ladder
 * values. The public forms widen their input to double and meet in latticeFromIIR, which picks the
 * order from the number of values and narrows the result to the sample type last. A set that
 * cannot be converted to finite numbers becomes the identity, while an unsupported count becomes
 * an empty set.
 */
#include <framework/plugin/CoeffLattice.h>

#include <array>
#include <cmath>

namespace BA
{

namespace
{
using Precise = std::array<double, 5>;

/** The lattice values of a normalised set, in double precision; false when they are
    not finite. */
bool latticeSecondOrder (double b0, double b1, double b2, double a1, double a2, Precise& out) noexcept
{
    // a2 = −1 puts a pole pair on the unit circle and would divide by zero; keeping the
    // divisor away from 0 leaves such a set as marginal as it was but finite.
    constexpr auto minDivisor = 1.0e-7;
    auto divisor = a2 + 1.0;

    if (std::abs (divisor) < minDivisor)
        divisor = std::copysign (minDivisor, divisor);

    // For b = (1, 2, 1), a1 = -0.5, a2 = 0.25 the divisor is 1.25, so k1 = -0.4, t1 = 2 + 0.5 =
    // 2.5 and t0 = 1 + 1 - 0.25 = 1.75. t0 needs t1, so the order matters.
    const auto k1 = a1 / divisor;
    const auto t1 = b1 - (k1 * a2 + k1) * b2;
    const auto t0 = b0 - t1 * k1 - b2 * a2;

    out = { t0, t1, k1, b2, a2 };

    // A NaN input slips past the divisor test, since comparisons with NaN are false, and is caught
    // here.
    for (auto v : out)
        if (! std::isfinite (v))
            return false;

    return true;
}

// With (0.2, 0.2, -0.6), t0 is 0.2 + 0.12 = 0.32; b1 and a1 pass through as t1 and k1.
bool latticeFirstOrder (double b0, double b1, double a1, Precise& out) noexcept
{
    out = { b0 - b1 * a1, b1, a1, 0.0, 0.0 };
    return std::isfinite (out[0]) && std::isfinite (out[1]) && std::isfinite (out[2]);
}

template <typename T>
CoeffValues<T> latticeFromIIR (const double* c, int count) noexcept
{
    const Precise identity { 1.0, 0.0, 0.0, 0.0, 0.0 };
    Precise lattice {};

    // A fourth value is ignored, and the result holds 3 values either way.
    if (count == 3 || count == 4)
        return CoeffValues<T>::fromPrecise (latticeFirstOrder (c[0], c[1], c[2], lattice) ? lattice : identity, 3);

    if (count == 5 || count == 6)
        return CoeffValues<T>::fromPrecise (latticeSecondOrder (c[0], c[1], c[2], c[3], c[4], lattice) ? lattice : identity, 5);

    return {};
}
} // namespace

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designSecondOrder (T b0, T b1, T b2, T a1, T a2) noexcept
{
    const double c[] { (double) b0, (double) b1, (double) b2, (double) a1, (double) a2 };
    return latticeFromIIR<T> (c, 5);
}

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designFromIIR (const T* c, int count) noexcept
{
    // The upper bound also keeps the copy below inside its six elements.
    if (c == nullptr || count < 3 || count > 6)
        return {};

    double precise[6] {};

    for (int i = 0; i < count; ++i)
        precise[i] = (double) c[i];

    return latticeFromIIR<T> (precise, count);
}

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designFromIIR (const Values& iir) noexcept
{
    if (iir.count < 3 || iir.count > 5)
        return designFromIIR (iir.data(), iir.count);

    double precise[5] {};

    // Reads the set's double-precision values, which the pointer form would receive already
    // rounded to T.
    for (int i = 0; i < iir.count; ++i)
        precise[i] = iir.preciseValue (i);

    return latticeFromIIR<T> (precise, iir.count);
}

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designHighShelf (double sampleRate, T frequency, T Q, T gain, T Q2) noexcept
{
    return designFromIIR (CoeffIIR<T>::designHighShelf (sampleRate, frequency, Q, gain, Q2));
}

//==============================================================================
template <typename T>
void CoeffLattice<T>::setSecondOrder (T b0, T b1, T b2, T a1, T a2)
{
    this->setValues (designSecondOrder (b0, b1, b2, a1, a2));
}

template <typename T>
void CoeffLattice<T>::fromIIR (const juce::dsp::IIR::Coefficients<T>& iir)
{
    // JUCE stores its sets already divided by a0 and without it, so a second-order filter has 5
    // values; a third-order one has 7 and gives an empty set.
    this->setValues (designFromIIR (iir.getRawCoefficients(), iir.coefficients.size()));
}

template <typename T>
typename CoeffLattice<T>::Ptr CoeffLattice<T>::fromIIRCoefficients (const juce::dsp::IIR::Coefficients<T>& iir)
{
    auto* lattice = new CoeffLattice<T>();
    lattice->fromIIR (iir);
    return Ptr (lattice);
}

template <typename T>
typename CoeffLattice<T>::Ptr CoeffLattice<T>::makeHighShelf (double sampleRate, T frequency, T Q, T gain, T Q2)
{
    auto* lattice = new CoeffLattice<T>();
    lattice->setValues (designHighShelf (sampleRate, frequency, Q, gain, Q2));
    return Ptr (lattice);
}

// The member templates are defined in this source file, so another sample type needs its own
// instantiation here to link.
template class CoeffLattice<float>;

} // namespace BA
