#pragma once

// Helpers for the amplifier's tests: parameter access, steady-state sine measurements
// and the reference responses, computed in double precision from the circuit and
// prototype formulas, independently of the product's code.

#include <GravikV2Processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace GravikV2Test
{
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

inline juce::RangedAudioParameter& parameter (GravikV2Processor& p, const juce::String& id)
{
    auto* param = p.getValueTreeState().getParameter (id);

    if (param == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());

    return *param;
}

/** Sets a parameter as a host or the editor would (value in its own range). */
inline void set (GravikV2Processor& p, const juce::String& id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline std::unique_ptr<GravikV2Processor> makePrepared (double sampleRate, int blockSize = 256)
{
    auto p = std::make_unique<GravikV2Processor>();
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

/** Runs a sine of `amplitude` at `frequency` through the amplifier without its cabinet
    (both channels alike), lets it settle for `settleSeconds`, then returns the complex
    amplitude of the left output at that frequency over exactly one second (an integer
    number of periods for an integer frequency, so harmonics do not leak into it). */
inline Complex measureSine (GravikV2Processor& p, double sampleRate, double frequency, double amplitude,
                            double settleSeconds = 0.5, int blockSize = 256)
{
    const auto settle = (int) std::lround (settleSeconds * sampleRate);
    const auto measure = (int) std::lround (sampleRate);
    const auto total = settle + measure;

    juce::AudioBuffer<float> buffer (2, blockSize);
    Complex sum = 0.0;
    const juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);

        for (int i = 0; i < n; ++i)
        {
            const auto x = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) (start + i) / sampleRate));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        p.processAmplifier (juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n));

        for (int i = 0; i < n; ++i)
        {
            const auto k = start + i - settle;

            if (k >= 0)
                sum += (double) buffer.getSample (0, i) * std::polar (1.0, -2.0 * pi * frequency * (double) k / sampleRate);
        }
    }

    return 2.0 * sum / (double) measure;
}

inline double toDecibels (double gain)  { return 20.0 * std::log10 (gain); }

/** s = K·(z − 1)/(z + 1) at z = e^{jωT}: the point of the analogue response that the
    bilinear transform maps to `frequency`. */
inline Complex bilinearS (double frequency, double sampleRate, double K)
{
    const auto z = std::polar (1.0, 2.0 * pi * frequency / sampleRate);
    return K * (z - 1.0) / (z + 1.0);
}

/** K pre-warped at `warp` (the design rule clamps the warping point below Nyquist). */
inline double prewarpedK (double sampleRate, double warp)
{
    const auto fc = std::min (0.49875 * sampleRate, warp);
    return 2.0 * pi * fc / std::tan (pi * fc / sampleRate);
}

inline double audioTaper (double x)  { return std::exp (2.4 * x - 2.4) * x; }

/** The treble / middle / bass network at s (t, mid, b normalised 0..1). */
inline Complex toneStackResponse (double t, double mid, double b, Complex s)
{
    const auto T = t * 0.97 + 0.03;
    const auto Rt1 = (1.0 - T) * 250e3, Rt2 = T * 250e3;
    const auto Rm1 = (1.0 - mid) * 25e3, Rm2 = mid * 25e3;
    const auto Rv = audioTaper (b) * 500e3;
    const auto R4 = 39e3, RL = 500e3, C1 = 560e-12, C2 = 22e-9;

    const auto n1 = RL * (C1 * (Rv + Rt2 + Rm1 + Rm2) + C2 * (Rv + Rm1 + 2 * Rm2));
    const auto n2 = RL * (C1 * C2 * (Rv * Rt1 + Rv * Rt2 + Rv * Rm2 + 2 * Rv * R4 + Rt1 * Rm1 + 2 * Rt1 * Rm2 + Rt2 * Rm1
                                     + 2 * Rt2 * Rm2 + 2 * Rt2 * R4 + Rm1 * Rm2 + 2 * Rm1 * R4 + 2 * Rm2 * R4)
                          + C2 * C2 * (Rv * Rm2 + Rm1 * Rm2));
    const auto n3 = RL * C1 * C2 * C2 * (Rv * Rt2 * R4 + Rv * Rt2 * Rm2 + Rv * Rt1 * Rm2 + Rv * Rm2 * R4 + Rm1 * Rt2 * Rm2
                                        + Rm1 * Rt2 * R4 + Rm1 * Rt1 * Rm2 + Rm1 * Rm2 * R4);
    const auto d0 = Rv + Rt2 + RL + Rm1 + Rm2;
    const auto d1 = C2 * (Rv * RL + Rv * Rt2 + Rv * Rm2 + 2 * Rv * R4 + 2 * Rt2 * Rm2 + 2 * Rm2 * RL + 2 * Rt2 * R4 + 2 * R4 * RL
                          + Rm1 * Rt2 + Rm1 * RL + Rm1 * Rm2 + 2 * Rm2 * R4 + 2 * Rm1 * R4)
                  + C1 * (Rv * Rt1 + Rv * RL + Rt1 * Rt2 + Rt2 * RL + Rt1 * RL + Rt1 * Rm2 + Rm2 * RL + Rm1 * Rt1 + Rm1 * RL);
    const auto d2 = C2 * C2 * (Rv * Rt2 * Rm2 + Rv * RL * Rm2 + Rv * Rt2 * R4 + Rv * RL * R4 + Rv * Rm2 * R4 + Rm1 * Rt2 * Rm2
                               + Rm1 * RL * Rm2 + Rm1 * Rt2 * R4 + Rm1 * RL * R4 + Rm1 * Rm2 * R4)
                  + C1 * C2 * (Rv * Rt1 * Rt2 + Rv * Rt2 * RL + Rv * Rt1 * RL + Rv * Rt1 * Rm2 + Rv * RL * Rm2 + 2 * Rv * Rt1 * R4
                               + 2 * Rv * RL * R4 + 2 * Rt1 * Rt2 * Rm2 + 2 * Rt2 * RL * Rm2 + 2 * Rt1 * RL * Rm2 + 2 * Rt1 * Rt2 * R4
                               + 2 * Rt2 * RL * R4 + 2 * Rt1 * RL * R4 + Rm1 * Rt1 * Rt2 + Rm1 * Rt2 * RL + Rm1 * Rt1 * RL
                               + Rm1 * Rt1 * Rm2 + Rm1 * RL * Rm2 + 2 * Rt1 * Rm2 * R4 + 2 * Rm2 * RL * R4 + 2 * Rm1 * Rt1 * R4
                               + 2 * Rm1 * RL * R4);
    const auto d3 = C1 * C2 * C2 * (Rv * Rt2 * RL * Rm2 + Rv * Rt1 * Rt2 * Rm2 + Rv * Rt1 * RL * Rm2 + Rv * Rt1 * Rt2 * R4
                                    + Rv * Rt2 * RL * R4 + Rv * Rt1 * RL * R4 + Rv * Rt1 * Rm2 * R4 + Rv * RL * Rm2 * R4
                                    + Rm1 * Rt1 * Rt2 * Rm2 + Rm1 * Rt2 * RL * Rm2 + Rm1 * Rt1 * RL * Rm2 + Rm1 * Rt1 * Rt2 * R4
                                    + Rm1 * Rt2 * RL * R4 + Rm1 * Rt1 * RL * R4 + Rm1 * Rt1 * Rm2 * R4 + Rm1 * RL * Rm2 * R4);

    return (n1 * s + n2 * s * s + n3 * s * s * s) / (d0 + d1 * s + d2 * s * s + d3 * s * s * s);
}

/** The gain control's input network at s (g normalised). */
inline Complex gainCircuitResponse (double g, Complex s)
{
    const auto tau = audioTaper (g);
    const auto Ra = tau * 1e6, Rb = (1.0 - tau) * 1e6, Rs = 220e3;
    const auto b0 = Rs * Ra, b1 = 1e-10 * Rs * Ra * Rb;
    const auto a0 = 2 * Rs * (Ra + Rb) + Rs * Rs;
    const auto a1 = 22.748 * (Ra + Rb) + 4.84 * Rb + 2e-10 * Rs * Ra * Rb;
    const auto a2 = 22.748e-10 * Ra * Rb;
    return (b0 + b1 * s) / (a0 + a1 * s + a2 * s * s);
}

/** The value of a table over equally spaced points of x in 0..1, linearly interpolated. */
inline double tableValue (const std::vector<double>& table, double x)
{
    const auto position = (double) (table.size() - 1) * std::clamp (x, 0.0, 1.0);
    const auto i = std::min ((size_t) position, table.size() - 1);
    const auto j = std::min (i + 1, table.size() - 1);
    return table[i] + (table[j] - table[i]) * (position - (double) i);
}

/** The high-pass in front of the gain control, gain·s / (s + w), at `frequency`. */
inline Complex gainHighPassResponse (double g, double frequency, double sampleRate)
{
    const auto level = tableValue ({ -42, -42, -33.3, -16.7, -16.7, -7.7, 1.8, 7.3, 9.4, 9.4, 9.4 }, g);
    const auto corner = tableValue ({ 280, 280, 280, 280, 240, 200, 200, 200, 200, 200, 200 }, g);
    const auto w = 2 * pi * corner;
    const auto s = bilinearS (frequency, sampleRate, prewarpedK (sampleRate, corner));
    return std::pow (10.0, level / 20.0) * s / (s + w);
}

/** Second-order shelf, unity at DC and `gain` at high frequencies. */
inline Complex highShelfResponse (double corner, double Q, double gain, Complex s)
{
    const auto w = 2 * pi * corner;

    if (gain >= 1.0)
        return (gain * s * s + std::sqrt (gain) * (w / Q) * s + w * w) / (s * s + (w / Q) * s + w * w);

    const auto G = 1.0 / gain;
    return (s * s + (w / Q) * s + w * w) / (G * s * s + std::sqrt (G) * (w / Q) * s + w * w);
}

/** Second-order shelf, `gain` at DC and unity at high frequencies. */
inline Complex lowShelfResponse (double corner, double Q, double gain, Complex s)
{
    const auto w = 2 * pi * corner;

    if (gain >= 1.0)
        return (s * s + std::sqrt (gain) * (w / Q) * s + gain * w * w) / (s * s + (w / Q) * s + w * w);

    const auto G = 1.0 / gain;
    return (s * s + (w / Q) * s + w * w) / (s * s + std::sqrt (G) * (w / Q) * s + G * w * w);
}

/** The presence shelf of the knob position p (0..1) and voicing ("High" when high). */
inline Complex presenceResponse (double p, bool high, double frequency, double sampleRate)
{
    auto corner = tableValue ({ 1178, 1178, 1178, 1178, 1505 }, p);
    const auto level = tableValue ({ -7.5, -5.6, 0.0, 3.3, 8.2 }, p) + 6.0;
    const auto Q = tableValue ({ 0.33, 0.33, 0.33, 0.66, 0.52 }, p);

    if (high)
        corner += 2000.0;

    const auto s = bilinearS (frequency, sampleRate, prewarpedK (sampleRate, corner));
    return highShelfResponse (corner, Q, std::pow (10.0, level / 20.0), s);
}

} // namespace GravikV2Test
