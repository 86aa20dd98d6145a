#pragma once

#include <cstddef>
#include <vector>

namespace BA
{
/** Radix-2 complex FFT on split real/imaginary arrays, for fast convolution.

    The forward transform takes natural order and leaves the spectrum in bit-reversed
    order; the inverse takes bit-reversed order and returns natural order. Point-wise
    products do not care about the order, so convolution never pays for a reordering
    pass. Neither direction scales: inverse (forward (x)) = size × x.

    Both directions work in place, allocate nothing and take no lock, so they are safe
    on the audio thread. The twiddle tables are built in the constructor.
*/
class SplitComplexFFT
{
public:
    /** size = 2^order; order must be at least 2. */
    explicit SplitComplexFFT (int order);

    void forward (float* re, float* im) const noexcept;
    void inverse (float* re, float* im) const noexcept;

    size_t getSize() const noexcept { return size; }

    /** Where frequency bin k of the natural order ends up after forward(). */
    size_t getBitReversedIndex (size_t k) const noexcept;

private:
    void forwardStagePair (float* re, float* im, size_t halfSpan) const noexcept;
    void inverseStagePair (float* re, float* im, size_t halfSpan) const noexcept;

    size_t size;
    int order;
    // Twiddles of the stage with half-span h are at [h, 2h): exp (-i·pi·j / h).
    std::vector<float> twiddleRe, twiddleIm;
};
} // namespace BA
