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

    //==============================================================================
    /** Each direction is a sequence of passes over the whole array, and each pass a
        sequence of units of 16 points (one unit for the smallest sizes) that may run in
        any number of calls: running every unit of every pass in order is forward() or
        inverse(), bit for bit. This lets a large transform be spread over time. */
    size_t getNumPasses() const noexcept  { return forwardPasses.size(); }
    size_t getUnitsPerPass() const noexcept  { return unitsPerPass; }

    /** The relative cost of a unit of the pass (a pass that does two stages at once
        costs twice a single stage). */
    int getPassWeight (bool inverseDirection, size_t pass) const noexcept;

    void forwardUnits (float* re, float* im, size_t pass, size_t firstUnit, size_t endUnit) const noexcept;
    void inverseUnits (float* re, float* im, size_t pass, size_t firstUnit, size_t endUnit) const noexcept;

    size_t getSize() const noexcept { return size; }

    /** Where frequency bin k of the natural order ends up after forward(). */
    size_t getBitReversedIndex (size_t k) const noexcept;

private:
    enum class PassKind
    {
        stagePair,
        stage,
        radix4
    };

    struct Pass
    {
        PassKind kind;
        size_t halfSpan;
    };

    void forwardStagePair (float* re, float* im, size_t halfSpan, size_t firstUnit, size_t endUnit) const noexcept;
    void inverseStagePair (float* re, float* im, size_t halfSpan, size_t firstUnit, size_t endUnit) const noexcept;
    void forwardStage (float* re, float* im, size_t halfSpan, size_t firstUnit, size_t endUnit) const noexcept;
    void inverseStage (float* re, float* im, size_t halfSpan, size_t firstUnit, size_t endUnit) const noexcept;
    void forwardRadix4 (float* re, float* im, size_t firstUnit, size_t endUnit) const noexcept;

    template <typename Run>
    void forEachGroupRun (size_t halfSpan, size_t firstUnit, size_t endUnit, Run&& run) const noexcept;
    void inverseRadix4 (float* re, float* im, size_t firstUnit, size_t endUnit) const noexcept;

    /** The points [first, end) of a pass that a unit range covers. */
    size_t firstPoint (size_t unit) const noexcept  { return unitsPerPass == 1 ? 0 : 16 * unit; }
    size_t endPoint (size_t unit) const noexcept  { return unitsPerPass == 1 ? size : 16 * unit; }

    size_t size;
    int order;
    size_t unitsPerPass;
    std::vector<Pass> forwardPasses, inversePasses;
    // Twiddles of the stage with half-span h are at [h, 2h): exp (-i·pi·j / h).
    std::vector<float> twiddleRe, twiddleIm;
};
} // namespace BA
