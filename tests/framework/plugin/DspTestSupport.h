#pragma once

// Signals, block views and reference responses for the DSP tests. Everything here is
// computed in double precision from first principles, independently of the code under
// test.

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace BATest
{

using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

/** A stereo-interleaved buffer with a JUCE block view over it (2 channels, frame count
    samples, frames starting at the first channel pointer). */
struct Interleaved
{
    explicit Interleaved (size_t numFrames, float value = 0.0f)
        : data (2 * numFrames, value), frames (numFrames)
    {
        refresh();
    }

    void refresh()
    {
        channels[0] = data.data();
        channels[1] = data.data() + frames;
    }

    juce::dsp::AudioBlock<float> block()  { refresh(); return { channels, 2, frames }; }

    float& left (size_t i)  { return data[2 * i]; }
    float& right (size_t i)  { return data[2 * i + 1]; }

    std::vector<float> data;
    size_t frames;
    float* channels[2] {};
};

/** Stereo white noise in ±amplitude. */
inline Interleaved noise (size_t frames, unsigned seed, float amplitude = 1.0f)
{
    Interleaved x (frames);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);

    for (auto& v : x.data)
        v = dist (rng);

    return x;
}

/** K of the bilinear transform: pre-warped at `warp` (clamped below Nyquist as the
    design rule says), or 2·fs for warp ≤ 0. */
inline double bilinearK (double fs, double warp)
{
    if (warp <= 0.0)
        return 2.0 * fs;

    const auto fc = std::min (0.49875 * fs, warp);
    return 2.0 * pi * fc / std::tan (pi * fc / fs);
}

/** s = K·(z − 1)/(z + 1) at z = e^{jωT}. */
inline Complex bilinearS (double frequency, double fs, double K)
{
    const auto z = std::polar (1.0, 2.0 * pi * frequency / fs);
    return K * (z - 1.0) / (z + 1.0);
}

/** Response of a normalised set (b0, b1, a1) or (b0, b1, b2, a1, a2) at a frequency. */
inline Complex digitalResponse (const float* c, bool firstOrder, double frequency, double fs)
{
    const auto zi = std::polar (1.0, -2.0 * pi * frequency / fs);

    if (firstOrder)
        return ((double) c[0] + (double) c[1] * zi) / (1.0 + (double) c[2] * zi);

    return ((double) c[0] + (double) c[1] * zi + (double) c[2] * zi * zi)
         / (1.0 + (double) c[3] * zi + (double) c[4] * zi * zi);
}

/** Largest pole radius of a normalised set. */
inline double poleRadius (const float* c, bool firstOrder)
{
    if (firstOrder)
        return std::abs ((double) c[2]);

    const auto a1 = (double) c[3], a2 = (double) c[4];
    const auto d = std::sqrt (Complex (a1 * a1 / 4.0 - a2));
    return std::max (std::abs (-a1 / 2.0 + d), std::abs (-a1 / 2.0 - d));
}

/** Magnitude of the DFT of `x` at `frequency`, a test-side measure of a processed
    signal's level (x real, sampled at fs). */
inline Complex dft (const std::vector<double>& x, double frequency, double fs)
{
    Complex sum = 0.0;

    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -2.0 * pi * frequency * (double) n / fs);

    return sum;
}

inline double toDecibels (double gain)  { return 20.0 * std::log10 (std::max (gain, 1.0e-30)); }

/** Direct-form I reference filter in double precision. */
struct ReferenceBiquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator() (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};


/** The complex gain of an in-place process of stereo-interleaved blocks at an integer
    `frequency` in Hz, measured on the left channel: a sine of amplitude 0.25 on both
    channels, `settleSeconds` to settle, then one second (a whole number of periods).
    A frequency of 0 measures DC: a constant input and the mean of the output. */
inline Complex measureResponse (const std::function<void (Interleaved&)>& process, double fs, double frequency,
                                double settleSeconds = 0.5)
{
    constexpr double amplitude = 0.25;
    constexpr size_t chunk = 4096;
    const auto settle = (size_t) std::lround (settleSeconds * fs);
    const auto total = settle + (size_t) std::lround (fs);
    const auto w = 2.0 * pi * frequency / fs;
    Complex sum = 0.0;

    for (size_t start = 0; start < total; start += chunk)
    {
        Interleaved x (std::min (chunk, total - start));

        for (size_t i = 0; i < x.frames; ++i)
            x.left (i) = x.right (i) = (float) (frequency > 0.0 ? amplitude * std::sin (w * (double) (start + i)) : amplitude);

        process (x);

        for (size_t i = 0; i < x.frames; ++i)
            if (start + i >= settle)
                sum += (double) x.left (i) * (frequency > 0.0 ? std::polar (2.0, -w * (double) (start + i - settle)) : Complex (1.0));
    }

    // The sine's phase reference is sin(), so the gain is the correlation times j.
    const auto mean = sum / (double) (total - settle) / amplitude;
    return frequency > 0.0 ? mean * Complex (0.0, 1.0) : mean;
}


} // namespace BATest
