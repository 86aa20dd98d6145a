#pragma once

// Test signals for the pitch detector and a harness that feeds a prepared processor
// window by window, waiting for the detector thread to analyse each window before it
// reads the published frequencies, so that every result is reproducible.

#include <SkerryAudioProcessor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace SkerryTest
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

/** A signal as a function of the sample index, made for one sample rate. Called for
    consecutive samples, as the harness does, it may keep state to run faster. */
using Signal = std::function<double (juce::int64)>;

inline Signal sine (double frequency, double rate, double amplitude = 0.5)
{
    return [=] (juce::int64 n) { return amplitude * std::sin (twoPi * frequency * (double) n / rate); };
}

/** A plucked string heard through a bridge pickup: plucked at 0.18 of its length, the
    pickup at 0.1, so that the second and third harmonics are stronger than the
    fundamental; every harmonic below 10 kHz (and Nyquist), the higher ones dying
    faster. Peaks near -6 dBFS. Each harmonic is a decaying phasor, turned by one
    sample's rotation from one sample to the next. */
inline Signal pluckedString (double frequency, double rate, double amplitude = 0.5)
{
    struct Harmonic
    {
        std::complex<double> start, step, value;
    };

    auto harmonics = std::make_shared<std::vector<Harmonic>>();

    for (int h = 1; h * frequency < juce::jmin (10000.0, 0.45 * rate) && h <= 60; ++h)
    {
        const auto weight = 2.0 * amplitude * std::sin (0.18 * M_PI * h) * std::sin (0.1 * M_PI * h) / h;
        const auto decay = 0.6 + 0.25 * h;
        const auto start = std::polar (weight, 0.3 * h);
        const auto step = std::exp (std::complex<double> (-decay, twoPi * frequency * h) / rate);
        harmonics->push_back ({ start, step, start });
    }

    auto next = std::make_shared<juce::int64> (0);

    return [harmonics, next] (juce::int64 n)
    {
        if (n != *next)
            for (auto& h : *harmonics)
                h.value = h.start * std::pow (h.step, (double) n);

        auto value = 0.0;

        for (auto& h : *harmonics)
        {
            value += h.value.imag();
            h.value *= h.step;
        }

        *next = n + 1;
        return value;
    };
}

inline Signal silence()
{
    return [] (juce::int64) { return 0.0; };
}

enum class Timbre
{
    sine,
    plucked
};

inline const char* nameOf (Timbre timbre)
{
    return timbre == Timbre::sine ? "sine" : "plucked";
}

inline Signal tone (Timbre timbre, double frequency, double rate)
{
    return timbre == Timbre::sine ? sine (frequency, rate) : pluckedString (frequency, rate);
}

//==============================================================================
/** The rates the tables of figures run at. A sanitizer build checks memory and threads,
    not figures, and runs ten times slower: there one rate is enough. */
inline std::vector<double> tableRates()
{
#if defined(BA_SANITIZER_BUILD)
    return { 48000.0 };
#else
    return { 44100.0, 48000.0, 96000.0 };
#endif
}

//==============================================================================
/** A processor prepared at one rate and layout, fed whole analysis windows. */
class DetectorRun
{
public:
    explicit DetectorRun (double rateToUse, int inputs = 2, int outputs = 2, int blockSizeToUse = 256)
        : rate (rateToUse), blockSize (blockSizeToUse), numInputs (inputs), numOutputs (outputs)
    {
        processor = std::make_unique<SkerryAudioProcessor>();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor->setBusesLayout (layout));

        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    const Yin& detector() const { return processor->getDetector(); }
    int windowLength() const { return detector().getWindowLength(); }

    /** Feeds `samples` samples of the signal (channel 0, and channel 1 = rightGain ×
        channel 0 when the buffer has two) from
        where the last call stopped, then waits for the detector to analyse every window
        that is complete. */
    void feed (const Signal& signal, int samples, double rightGain = 1.0)
    {
        const auto channels = juce::jmax (numInputs, numOutputs);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < samples;)
        {
            const auto n = juce::jmin (blockSize, samples - done);
            buffer.clear();

            for (int i = 0; i < n; ++i)
            {
                const auto value = signal (position - noteStart + i);
                buffer.setSample (0, i, (float) value);

                // With a mono input the second channel is an output only: what a host
                // leaves there must not reach the detector.
                if (channels > 1)
                    buffer.setSample (1, i, (float) (rightGain * value));
            }

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            processor->processBlock (block, midi);
            done += n;
            position += n;
            fedSinceRing += n;

            // Never let the ring overflow: wait for the detector when a window waits.
            if (detector().getPendingSamples() >= windowLength())
                waitForDetector();
        }

        waitForDetector();
    }

    /** From here on, the signals fed start at their sample 0 (a new note). */
    void startNote() { noteStart = position; }

    /** Samples fed since the last window boundary. */
    int positionInWindow() const { return (int) (fedSinceRing % windowLength()); }

    /** Feeds whole windows of the signal and returns the raw frequency after each. */
    std::vector<float> feedWindows (const Signal& signal, int windows, double rightGain = 1.0)
    {
        std::vector<float> readings;

        for (int w = 0; w < windows; ++w)
        {
            feed (signal, windowLength() - positionInWindow(), rightGain);
            readings.push_back (detector().getRawFrequency());
        }

        return readings;
    }

    void waitForDetector()
    {
        const auto windows = (int) (fedSinceRing / windowLength());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (detector().getAnalysedWindowCount() - analysedAtPrepare < windows)
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the detector does not analyse the windows it was given";
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    SkerryAudioProcessor& get() { return *processor; }

    double rate;
    int blockSize, numInputs, numOutputs;

private:
    std::unique_ptr<SkerryAudioProcessor> processor;
    juce::int64 position = 0, noteStart = 0, fedSinceRing = 0;
    int analysedAtPrepare = 0;
};
} // namespace SkerryTest
