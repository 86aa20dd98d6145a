#pragma once

// Helpers for the studio effects' tests: parameter access, rendering through the
// processor's block path, steady-state sine measurements, and the responses of the
// family's fixed filters computed in double precision from their prototypes,
// independently of the products' code.

#include <QSBaseAudioProcessor.h>
#include <framework/plugin/DspTestSupport.h>
#include <products/common/TestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <vector>

namespace QSTest
{
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

inline juce::RangedAudioParameter& parameter (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return *ranged;

    throw std::runtime_error (("no parameter " + id).toStdString());
}

/** The ids of a processor's parameters in their order, joined by commas. */
inline juce::String parameterIds (juce::AudioProcessor& p)
{
    juce::StringArray ids;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ids.add (ranged->paramID);

    return ids.joinIntoString (",");
}

/** Sets a parameter as a host or the editor would (value in its own range). */
inline void set (juce::AudioProcessor& p, const juce::String& id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

/** The value of a parameter in its own range. */
inline float get (juce::AudioProcessor& p, const juce::String& id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getValue());
}

/** Prepares as a host does, with `inputs` and `outputs` channels (1 or 2). */
inline void prepare (juce::AudioProcessor& p, double rate, int blockSize, int inputs = 2, int outputs = 2)
{
    const auto set = [] (int n) { return n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputs));
    layout.outputBuses.add (set (outputs));

    if (! p.setBusesLayout (layout))
        throw std::runtime_error ("layout refused");

    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

template <typename Processor>
std::unique_ptr<Processor> makePrepared (double rate, int blockSize = 256)
{
    auto p = std::make_unique<Processor>();
    prepare (*p, rate, blockSize);
    return p;
}

/** Runs `input` through processBlock in blocks of `blockSize` and returns the output
    (as many channels as the processor has outputs). */
inline juce::AudioBuffer<float> render (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize = 256)
{
    const auto channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (p.getTotalNumOutputChannels(), input.getNumSamples());
    juce::AudioBuffer<float> work (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        work.clear();

        for (int c = 0; c < p.getTotalNumInputChannels(); ++c)
            work.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, n);

        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, n);
        p.processBlock (block, midi);

        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }

    return output;
}

/** A sine on every channel, starting at phase 0. */
inline juce::AudioBuffer<float> sine (double rate, double frequency, double amplitude, int samples, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, samples);

    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / rate)));

    return b;
}

/** Complex amplitude of a channel at a frequency over [start, start + length), relative
    to a sine of phase 0 at sample 0. */
inline Complex amplitudeAt (const juce::AudioBuffer<float>& b, int channel, double frequency, double rate, int start, int length)
{
    Complex sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += (double) b.getSample (channel, i) * std::polar (1.0, -2.0 * pi * frequency * (double) i / rate);

    // sin = (e^{jx} − e^{−jx}) / 2j: the correlation with e^{−jx} gives length·A/(2j).
    return 2.0 * Complex (0.0, 1.0) * sum / (double) length;
}

/** The processor's steady-state complex gain at a frequency on one channel: a sine of
    `amplitude` settles for `settleSeconds`, then one second is measured (an integer
    number of periods for integer frequencies). */
inline Complex measureGain (juce::AudioProcessor& p, double rate, double frequency, double amplitude,
                            int channel = 0, double settleSeconds = 0.3, int blockSize = 256)
{
    const auto settle = (int) std::lround (settleSeconds * rate);
    const auto length = (int) std::lround (rate);
    const auto out = render (p, sine (rate, frequency, amplitude, settle + length), blockSize);
    return amplitudeAt (out, channel, frequency, rate, settle, length) / amplitude;
}

inline double decibels (double gain)  { return 20.0 * std::log10 (gain); }

//==============================================================================
/** A prototype H(s) evaluated where the transform pre-warped at `corner` maps f. */
template <typename Prototype>
Complex digital (Prototype&& h, double frequency, double rate, double corner)
{
    return h (BATest::bilinearS (frequency, rate, BATest::bilinearK (rate, corner)), 2.0 * pi * corner);
}

inline Complex lowPass2 (double f, double rate, double corner, double q, double gain = 1.0)
{
    return digital ([&] (Complex s, double w) { return gain * w * w / (s * s + (w / q) * s + w * w); }, f, rate, corner);
}

inline Complex highPass2 (double f, double rate, double corner, double q, double gain = 1.0)
{
    return digital ([&] (Complex s, double w) { return gain * s * s / (s * s + (w / q) * s + w * w); }, f, rate, corner);
}

inline Complex lowPass1 (double f, double rate, double corner, double gain = 1.0)
{
    return digital ([&] (Complex s, double w) { return gain * w / (s + w); }, f, rate, corner);
}

inline Complex highPass1 (double f, double rate, double corner, double gain = 1.0)
{
    return digital ([&] (Complex s, double w) { return gain * s / (s + w); }, f, rate, corner);
}

/** The analog stage's oversampling factor at a host rate. */
inline int oversamplingFactor (double rate)
{
    if (rate > 50000.0 && rate < 100000.0)
        return 2;

    return rate > 100000.0 ? 1 : 4;
}

/** What the oversampler passes of a sine at f with a linear stage between up and down:
    zero-stuffing puts the sine's images at f + k·fs (k = 0 .. N − 1) of the high rate,
    each through the up filters, and decimation folds every one of them back onto f
    through the down filters. Both sides are N/2 Butterworth sections at N × fs, corner
    20 kHz (lowered to 0.475·fs where that is below); at N = 1 nothing is filtered. */
inline Complex oversamplerResponse (double f, double rate)
{
    const auto n = oversamplingFactor (rate);
    const auto corner = std::min (20000.0, 0.475 * rate);
    Complex sum = 0.0;

    for (int k = 0; k < n; ++k)
        sum += std::pow (lowPass2 (f + k * rate, n * rate, corner, 1.0 / std::sqrt (2.0)), 2 * (n / 2));

    return sum;
}

/** The analog stage with the curve switched off, at f: drive, oversampler, clean gain
    and make-up high-pass (the bias adds only a slow offset that the high-pass removes). */
inline Complex cleanStageResponse (double f, double rate, QSBaseAudioProcessor::StageGains gains)
{
    return (double) gains.drive * (double) gains.clean * oversamplerResponse (f, rate) * highPass1 (f, rate, 10.0, gains.makeUp);
}
} // namespace QSTest
