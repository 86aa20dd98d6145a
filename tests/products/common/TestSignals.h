#pragma once

// Input signals, block-size plans and output checks shared by the tests that run every
// product: in-process (tests/products) and through the VST3 bundles (tests/host).
// Header only, so both kinds of test program (one on JUCE with VST3 hosting, one without)
// can use it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace BA::Test
{
/** The rates every product must handle: the usual ones, the low ones and 192 kHz. */
inline const std::vector<double>& allSampleRates()
{
    static const std::vector<double> rates { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    return rates;
}

constexpr int largestBlockSize = 1024;

/** Sizes around the powers of two and the odd ones hosts really use, 1 to 1024. */
inline const std::vector<int>& blockSizeSweep()
{
    static const std::vector<int> sizes { 1, 2, 3, 5, 8, 13, 31, 32, 33, 63, 64, 65, 127, 128, 129,
                                          255, 256, 257, 441, 480, 511, 512, 513, 1000, 1023, 1024 };
    return sizes;
}

/** Random block sizes adding up to totalSamples: a quarter of them tiny (1..8), the rest
    anywhere in 1..maximum, so one run mixes the extremes. */
inline std::vector<int> randomBlockSizes (int totalSamples, int maximum, juce::Random& random)
{
    std::vector<int> sizes;

    for (auto done = 0; done < totalSamples;)
    {
        const auto limit = random.nextInt (4) == 0 ? juce::jmin (8, maximum) : maximum;
        const auto size = juce::jmin (1 + random.nextInt (limit), totalSamples - done);
        sizes.push_back (size);
        done += size;
    }

    return sizes;
}

//==============================================================================
enum class Signal
{
    noise,
    sine,
    silence
};

inline const char* nameOf (Signal signal)
{
    switch (signal)
    {
        case Signal::noise:   return "noise";
        case Signal::sine:    return "sine";
        case Signal::silence: return "silence";
    }

    return "?";
}

/** Fills every channel of the buffer with the signal: white noise at -6 dBFS peak
    (different on each channel), a 440 Hz sine at -3 dBFS, or zeros. */
inline void fillSignal (juce::AudioBuffer<float>& buffer, Signal signal, double sampleRate, juce::int64 seed)
{
    juce::Random random (seed);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            switch (signal)
            {
                case Signal::noise:
                    data[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
                    break;
                case Signal::sine:
                    data[i] = 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate);
                    break;
                case Signal::silence:
                    data[i] = 0.0f;
                    break;
            }
        }
    }
}

//==============================================================================
/** The first sample a host must never receive: NaN, infinity or a subnormal. */
struct BadSample
{
    int channel = 0;
    int sample = 0;
    float value = 0.0f;

    std::string describe() const
    {
        const auto* what = std::isnan (value) ? "NaN" : (std::isinf (value) ? "infinity" : "subnormal");
        return std::string (what) + " on channel " + std::to_string (channel) + " at sample " + std::to_string (sample);
    }
};

inline std::optional<BadSample> findBadSample (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = channels[channel][i];
            const auto kind = std::fpclassify (value);

            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return BadSample { channel, i, value };
        }
    }

    return std::nullopt;
}

/** Whether every sample of the channel has exactly the bits of the reference. */
inline bool bitIdentical (const float* a, const float* b, int numSamples) noexcept
{
    return std::memcmp (a, b, sizeof (float) * (size_t) numSamples) == 0;
}

//==============================================================================
/** A mono or stereo input and output arrangement. */
struct ChannelLayout
{
    int inputs;
    int outputs;

    std::string describe() const
    {
        const auto name = [] (int n) { return n == 1 ? std::string ("mono") : std::string ("stereo"); };
        return name (inputs) + "->" + name (outputs);
    }

    juce::AudioProcessor::BusesLayout toBusesLayout() const
    {
        const auto set = [] (int n) { return n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (inputs));
        layout.outputBuses.add (set (outputs));
        return layout;
    }
};

inline const std::vector<ChannelLayout>& monoAndStereoLayouts()
{
    static const std::vector<ChannelLayout> layouts { { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 1 } };
    return layouts;
}
} // namespace BA::Test
