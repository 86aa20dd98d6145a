#include <framework/plugin/CoeffLattice.h>

#include <cmath>

namespace BA
{

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designSecondOrder (T b0, T b1, T b2, T a1, T a2) noexcept
{
    // a2 = −1 puts a pole pair on the unit circle and would divide by zero; keeping the
    // divisor away from 0 leaves such a set as marginal as it was but finite.
    constexpr auto minDivisor = static_cast<T> (1.0e-7);
    auto divisor = a2 + 1;

    if (std::abs (divisor) < minDivisor)
        divisor = std::copysign (minDivisor, divisor);

    const auto k1 = a1 / divisor;
    const auto t1 = b1 - (k1 * a2 + k1) * b2;
    const auto t0 = b0 - t1 * k1 - b2 * a2;

    Values lattice;
    lattice.count = 5;

    if (! (std::isfinite (t0) && std::isfinite (t1) && std::isfinite (k1)
           && std::isfinite (b2) && std::isfinite (a2)))
        lattice.values = { 1, 0, 0, 0, 0 };
    else
        lattice.values = { t0, t1, k1, b2, a2 };

    return lattice;
}

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designFromIIR (const T* c, int count) noexcept
{
    Values lattice;

    if (c != nullptr && (count == 3 || count == 4))
    {
        const auto b0 = c[0], b1 = c[1], a1 = c[2];
        const auto t0 = b0 - b1 * a1;

        lattice.count = 3;

        if (std::isfinite (t0) && std::isfinite (b1) && std::isfinite (a1))
            lattice.values = { t0, b1, a1, 0, 0 };
        else
            lattice.values = { 1, 0, 0, 0, 0 };
    }
    else if (c != nullptr && (count == 5 || count == 6))
    {
        lattice = designSecondOrder (c[0], c[1], c[2], c[3], c[4]);
    }

    return lattice;
}

template <typename T>
typename CoeffLattice<T>::Values CoeffLattice<T>::designFromIIR (const Values& iir) noexcept
{
    return designFromIIR (iir.data(), iir.count);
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

template class CoeffLattice<float>;

} // namespace BA
