#pragma once

// Running a pedal processor in-process on test signals and measuring what comes out.

#include <PedalProcessor.h>

#include <framework/plugin/CoeffIIR.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace PedalTest
{
constexpr double pi = 3.14159265358979323846;

inline void setParameter (BA::PluginProcessor& processor, const juce::String& id, float valueInOwnRange)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueInOwnRange));
}

inline bool setLayout (juce::AudioProcessor& processor, int inputs, int outputs)
{
    const auto set = [] (int n) { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputs));
    layout.outputBuses.add (set (outputs));
    return processor.setBusesLayout (layout);
}

/** Processes the whole buffer in place in blocks of blockSize. */
inline void process (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
}

/** Prepares and runs the pedal past the framework's power fade-in that follows the
    first prepare, so that what comes out is the pedal's alone. */
inline void prepareAndSettle (juce::AudioProcessor& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> silence (juce::jmax (2, processor.getTotalNumOutputChannels()), (int) (0.06 * rate));
    silence.clear();
    process (processor, silence, blockSize);
}

/** A stereo sine of the given amplitude, plus an offset. */
inline juce::AudioBuffer<float> sine (double frequency, double rate, int length, float amplitude, float offset = 0.0f)
{
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto v = offset + amplitude * (float) std::sin (2.0 * pi * frequency * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    return buffer;
}

/** The complex amplitude of one frequency in samples [start, end) of a channel. */
inline std::complex<double> amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, int start, int end, double frequency, double rate)
{
    std::complex<double> sum;
    const auto* x = buffer.getReadPointer (channel);

    for (int i = start; i < end; ++i)
        sum += (double) x[i] * std::polar (1.0, -2.0 * pi * frequency * i / rate);

    return sum * (2.0 / (end - start));
}

/** A pedal's linear gain at one frequency: a sine of small amplitude, measured over
    whole periods after the ramps and the filters have settled. */
inline double measuredGain (juce::AudioProcessor& processor, double frequency, double rate, float amplitude = 1.0e-3f)
{
    const auto settle = (int) (0.4 * rate);
    const auto periods = juce::jmax (20, (int) std::ceil (0.2 * frequency));
    const auto length = (int) std::round (periods * rate / frequency);
    auto buffer = sine (frequency, rate, settle + length, amplitude);
    process (processor, buffer, 256);

    const auto end = settle + (int) std::floor (std::floor (length * frequency / rate) * rate / frequency);
    const auto in = amplitudeAt (sine (frequency, rate, settle + length, amplitude), 0, settle, end, frequency, rate);
    return std::abs (amplitudeAt (buffer, 0, settle, end, frequency, rate)) / std::abs (in);
}

/** The output's complex amplitude at the frequency of a sine input (plus an offset),
    over whole periods after `settleSeconds`; also the output's mean and RMS there. */
struct SineResponse
{
    std::complex<double> amplitude;
    double mean = 0.0, rms = 0.0;
};

inline SineResponse respond (juce::AudioProcessor& processor, double frequency, double rate, float amplitude,
                             float offset = 0.0f, double settleSeconds = 0.4)
{
    const auto settle = (int) (settleSeconds * rate);
    const auto periods = juce::jmax (20, (int) std::ceil (0.2 * frequency));
    const auto length = (int) std::round (periods * rate / frequency);
    auto buffer = sine (frequency, rate, settle + length, amplitude, offset);
    process (processor, buffer, 256);

    // Whole periods only, so that the sine adds nothing to the mean.
    const auto end = settle + (int) std::round (std::floor (length * frequency / rate) * rate / frequency);
    SineResponse response;
    response.amplitude = amplitudeAt (buffer, 0, settle, end, frequency, rate);

    const auto* y = buffer.getReadPointer (0);
    for (int i = settle; i < end; ++i)
    {
        response.mean += y[i];
        response.rms += (double) y[i] * y[i];
    }

    response.mean /= (end - settle);
    response.rms = std::sqrt (response.rms / (end - settle));
    return response;
}

/** s = K·(z − 1)/(z + 1) at z = e^{jωT} with K = 2·fs (or pre-warped at `warp`). */
inline std::complex<double> bilinearS (double frequency, double rate, double warp = -1.0)
{
    const auto k = warp > 0.0 ? 2.0 * pi * std::min (warp, 0.49875 * rate) / std::tan (pi * std::min (warp, 0.49875 * rate) / rate)
                              : 2.0 * rate;
    const auto z = std::polar (1.0, 2.0 * pi * frequency / rate);
    return k * (z - 1.0) / (z + 1.0);
}

/** The response of a normalised digital set (b0, b1, a1) or (b0, b1, b2, a1, a2). */
inline std::complex<double> digitalResponse (const BA::CoeffValues<float>& c, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / rate);

    if (c.count == 3)
        return ((double) c[0] + (double) c[1] * z1) / (1.0 + (double) c[2] * z1);

    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z1 * z1) / (1.0 + (double) c[3] * z1 + (double) c[4] * z1 * z1);
}

/** H(s) = (b0 + b1 s + b2 s²) / (a0 + a1 s + a2 s²) through the bilinear transform. */
inline std::complex<double> analogResponse (const std::array<double, 6>& h, double frequency, double rate, double warp = -1.0)
{
    const auto s = bilinearS (frequency, rate, warp);
    return (h[0] + h[1] * s + h[2] * s * s) / (h[3] + h[4] * s + h[5] * s * s);
}

inline double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** True for a value a host must never receive: NaN, infinity or a subnormal. */
inline bool isBad (float v)
{
    return ! std::isfinite (v) || (v != 0.0f && std::fpclassify (v) == FP_SUBNORMAL);
}
} // namespace PedalTest
