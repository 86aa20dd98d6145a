/*
 * Checks an in-place FFT on separate real and imaginary arrays in three ways: against the DFT sum
 * worked out directly, by a forward and inverse round trip, and by running its passes in small
 * slices. Each test builds a transform from the suite's parameter, takes the array length from
 * getSize and fills the arrays from a fixed seed, so a failure repeats.
 */
#include <framework/plugin/SplitComplexFFT.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
class SplitComplexFFTSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (SplitComplexFFTSizes, ForwardMatchesTheDefinitionOfTheDFTInBitReversedOrder)
{
    const BA::SplitComplexFFT fft (GetParam());
    const auto n = fft.getSize();

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> re (n), im (n);

    for (size_t i = 0; i < n; ++i)
    {
        re[i] = noise (random);
        im[i] = noise (random);
    }

    const auto inRe = re;
    const auto inIm = im;
    fft.forward (re.data(), im.data());

    double worst = 0.0;

    for (size_t k = 0; k < n; ++k)
    {
        std::complex<double> expected;

        // The reference sum runs in double, so the float transform's error dominates. The twiddle
        // factor repeats every n steps, so k * t is reduced first to keep the angle under one
        // turn: for n = 8, k = 3, t = 5 the product 15 becomes 7.
        for (size_t t = 0; t < n; ++t)
            expected += std::complex<double> (inRe[t], inIm[t])
                        * std::polar (1.0, -2.0 * M_PI * static_cast<double> (k * t % n) / static_cast<double> (n));

        // forward leaves its bins in bit-reversed order, so bin k has to be looked up in its slot.
        const auto slot = fft.getBitReversedIndex (k);
        worst = std::max (worst, std::abs (expected - std::complex<double> (re[slot], im[slot])));
    }

    // The allowed error grows with n, as each bin is a sum of n terms.
    EXPECT_LT (worst, 1.0e-5 * static_cast<double> (n));
}

TEST_P (SplitComplexFFTSizes, InverseOfForwardIsTheInputTimesTheSize)
{
    const BA::SplitComplexFFT fft (GetParam());
    const auto n = fft.getSize();

    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> re (n), im (n);

    for (size_t i = 0; i < n; ++i)
    {
        re[i] = noise (random);
        im[i] = noise (random);
    }

    const auto inRe = re;
    const auto inIm = im;
    // inverse takes the bins in the order forward left them. Neither direction divides by n, which
    // is why the comparison below does.
    fft.forward (re.data(), im.data());
    fft.inverse (re.data(), im.data());

    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (re[i] / static_cast<float> (n), inRe[i], 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (im[i] / static_cast<float> (n), inIm[i], 1.0e-5f) << "sample " << i;
    }
}

// A transform spread over time runs its passes in slices of units: in any slicing the
// result is the whole transform's, bit for bit.
TEST_P (SplitComplexFFTSizes, PassesRunInSlicesOfUnitsGiveTheWholeTransformBitForBit)
{
    const BA::SplitComplexFFT fft (GetParam());
    const auto n = fft.getSize();

    std::mt19937 random (13);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_int_distribution<size_t> slice (1, 7);
    std::vector<float> re (n), im (n);

    for (size_t i = 0; i < n; ++i)
    {
        re[i] = noise (random);
        im[i] = noise (random);
    }

    // Every pass of a direction, in slices of 1 to 7 units.
    const auto runInSlices = [&] (void (BA::SplitComplexFFT::*units) (float*, float*, size_t, size_t, size_t) const noexcept)
    {
        for (size_t pass = 0; pass < fft.getNumPasses(); ++pass)
            for (size_t unit = 0; unit < fft.getUnitsPerPass();)
            {
                // Clamped to the pass, so no slice reaches into the next one: with 10 units, a
                // slice of 5 from unit 8 ends at 10.
                const auto end = std::min (fft.getUnitsPerPass(), unit + slice (random));
                (fft.*units) (re.data(), im.data(), pass, unit, end);
                unit = end;
            }
    };

    // Copied before the sliced run, which overwrites re and im.
    auto wholeRe = re, wholeIm = im;
    fft.forward (wholeRe.data(), wholeIm.data());
    runInSlices (&BA::SplitComplexFFT::forwardUnits);
    EXPECT_EQ (re, wholeRe);
    EXPECT_EQ (im, wholeIm);

    fft.inverse (wholeRe.data(), wholeIm.data());
    runInSlices (&BA::SplitComplexFFT::inverseUnits);
    EXPECT_EQ (re, wholeRe);
    EXPECT_EQ (im, wholeIm);
}

INSTANTIATE_TEST_SUITE_P (Orders, SplitComplexFFTSizes, ::testing::Values (2, 3, 4, 7, 10, 13));
} // namespace
