#pragma once

// What the product benchmarks share: the CPU time of the calling thread and a guitar
// signal to play through the products.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace BA::Bench
{
/** CPU time of this thread: what the audio thread would spend, whatever else runs. */
inline double threadCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
}

/** One plucked note at `rate` from its onset: six harmonics, 1/h, the higher ones dying
    faster, peaks near −6 dBFS. */
inline float pluckedNoteSample (double frequency, double rate, int sample)
{
    const auto t = (double) sample / rate;
    auto v = 0.0;

    for (int h = 1; h <= 6; ++h)
        v += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * h * t) * std::exp (-t * (1.0 + h)) / h;

    return (float) (0.4 * v);
}

/** `seconds` of one plucked note at `rate`, one channel. */
inline std::vector<float> pluckedNote (double frequency, double rate, double seconds)
{
    std::vector<float> samples ((size_t) (seconds * rate));

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = pluckedNoteSample (frequency, rate, (int) i);

    return samples;
}

/** Two seconds of plucked notes at `rate`, peaks near −6 dBFS, the same on both channels. */
inline juce::AudioBuffer<float> pluckedNotes (double rate)
{
    juce::AudioBuffer<float> s (2, (int) (2.0 * rate));
    const double notes[] { 82.41, 146.83, 246.94, 196.0 };
    const auto spacing = s.getNumSamples() / 4;

    for (int i = 0; i < s.getNumSamples(); ++i)
    {
        const auto v = pluckedNoteSample (notes[(size_t) (i / spacing)], rate, i % spacing);
        s.setSample (0, i, v);
        s.setSample (1, i, v);
    }

    return s;
}
} // namespace BA::Bench
