#include "Yin.h"

#include <framework/plugin/InterleaveChannels.h>

#include <cmath>
#include <limits>

namespace BA::Skerry
{
namespace
{
using Interleaved::finiteOrZero;

/** destination[i] = the sum of the channels at offset + i, for count samples. */
void sumChannels (float* destination, const float* const* channels, int numChannels, int offset, int count) noexcept
{
    const auto* first = channels[0] + offset;

    if (numChannels == 1)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = finiteOrZero (first[i]);

        return;
    }

    const auto* second = channels[1] + offset;

    if (numChannels == 2)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = finiteOrZero (first[i] + second[i]);

        return;
    }

    for (int i = 0; i < count; ++i)
        destination[i] = first[i] + second[i];

    for (int channel = 2; channel < numChannels; ++channel)
        for (int i = 0; i < count; ++i)
            destination[i] += channels[channel][offset + i];

    for (int i = 0; i < count; ++i)
        destination[i] = finiteOrZero (destination[i]);
}
} // namespace

//==============================================================================
void SampleRing::setSize (int newSize)
{
    size = juce::jmax (2, newSize);
    data.allocate ((size_t) size, true);
    readIndex = 0;
    writeIndex = 0;
}

int SampleRing::getNumReady() const noexcept
{
    const auto used = writeIndex.load() - readIndex.load();
    return used < 0 ? used + size : used;
}

bool SampleRing::write (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || numChannels <= 0 || data == nullptr)
        return false;

    const auto write = writeIndex.load();
    auto used = write - readIndex.load();
    if (used < 0)
        used += size;

    if (numSamples >= size - used)
        return false;

    const auto first = juce::jmin (numSamples, size - write);
    sumChannels (data + write, channels, numChannels, 0, first);

    if (first < numSamples)
        sumChannels (data.get(), channels, numChannels, first, numSamples - first);

    writeIndex = (write + numSamples) % size;
    return true;
}

bool SampleRing::read (float* destination, int numSamples) noexcept
{
    if (numSamples <= 0 || getNumReady() < numSamples)
        return false;

    const auto read = readIndex.load();
    const auto first = juce::jmin (numSamples, size - read);
    std::copy (data + read, data + read + first, destination);
    std::copy (data.get(), data + (numSamples - first), destination + first);

    readIndex = (read + numSamples) % size;
    return true;
}

//==============================================================================
int YinScan::windowLength (double hostRate, double analysisRate) noexcept
{
    if (! (hostRate > 0.0 && analysisRate > 0.0))
        return 0;

    const auto ratio = (float) hostRate / (float) analysisRate;
    return (int) std::ceil (ratio * (float) resampledLength);
}

void YinScan::prepare (double newHostRate, double newAnalysisRate)
{
    hostRate = newHostRate;
    analysisRate = newAnalysisRate > 0.0 ? newAnalysisRate : 22050.0;
    windowSize = windowLength (hostRate, analysisRate);

    // A lag τ reads τ samples beyond the summed half of the window, and the minimum at
    // τ − 1 may be refined by up to one lag towards lower frequencies.
    lastLag = juce::jmin (halfLength - 2, (int) std::ceil (analysisRate / minimumFrequency) + 1);

    resampled.setSize (1, resampledLength);
    resampled.clear();
    resampler.reset();
    source.reset();

    if (windowSize > 0)
    {
        window.setSize (1, windowSize);
        window.clear();
        source = std::make_unique<juce::MemoryAudioSource> (window, false);
        resampler = std::make_unique<juce::ResamplingAudioSource> (source.get(), false, 1);
        resampler->setResamplingRatio (hostRate / analysisRate);
        resampler->prepareToPlay (resampledLength, hostRate);
    }

    restartSweep();
}

void YinScan::restartSweep() noexcept
{
    clearSweep();
    best = 1.0f;
    bestLag = 0.0f;
}

void YinScan::clearSweep() noexcept
{
    lag = 1;
    std::fill (std::begin (raw), std::end (raw), 0.0f);
    std::fill (std::begin (normalised), std::end (normalised), 0.0f);
    runningSum = 0.0;
}

float YinScan::analyse (const float* samples) noexcept
{
    if (resampler == nullptr)
        return 0.0f;

    resample (samples);
    return scanStep();
}

void YinScan::resample (const float* samples) noexcept
{
    std::copy (samples, samples + windowSize, window.getWritePointer (0));

    // Each window is resampled from rest, as a resampler made for it would: its read
    // position, interpolation phase and anti-alias filter all start again.
    source->setNextReadPosition (0);
    resampler->flushBuffers();
    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&resampled, 0, resampledLength));
}

float YinScan::difference (int tau) const noexcept
{
    // Eight partial sums: independent chains the compiler can keep in vector registers.
    const auto* x = resampled.getReadPointer (0);
    const auto* y = x + tau;
    float sums[8] {};

    for (int j = 0; j < halfLength; j += 8)
    {
        for (int k = 0; k < 8; ++k)
        {
            const auto d = x[j + k] - y[j + k];
            sums[k] += d * d;
        }
    }

    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

float YinScan::scanStep() noexcept
{
    for (int step = 0; step < lagsPerStep; ++step)
    {
        if (lag > lastLag)
        {
            clearSweep();
            break;
        }

        raw[0] = raw[1];
        raw[1] = raw[2];
        raw[2] = difference (lag);
        runningSum += raw[2];

        // Silence gives 0 ÷ 0: not a number, which no comparison below accepts.
        normalised[0] = normalised[1];
        normalised[1] = normalised[2];
        normalised[2] = runningSum > 0.0 ? (float) ((double) raw[2] * lag / runningSum)
                                         : std::numeric_limits<float>::quiet_NaN();

        if (lag > 2 && normalised[0] >= normalised[1] && normalised[1] <= normalised[2])
        {
            // The vertex of the parabola through the three normalised values.
            const auto curvature = normalised[0] - 2.0f * normalised[1] + normalised[2];
            const auto slope = normalised[2] - normalised[0];
            const auto value = curvature > 0.0f ? normalised[1] - slope * slope / (8.0f * curvature) : normalised[0];

            if (value < best)
            {
                // Where the parabola through the raw values has its vertex, within one
                // lag of the minimum (none when the raw values do not curve upwards).
                const auto rawCurvature = raw[0] + raw[2] - 2.0f * raw[1];
                const auto offset = rawCurvature > 0.0f ? juce::jlimit (-1.0f, 1.0f, (raw[0] - raw[2]) / (2.0f * rawCurvature))
                                                        : 0.0f;
                best = value;
                bestLag = (float) (lag - 1) + offset;

                if (value < stopThreshold)
                {
                    // A minimum this deep is the period: a later one could only be a
                    // multiple of it. It is published now, and the next window starts
                    // a new sweep.
                    clearSweep();
                    break;
                }
            }
        }

        ++lag;
    }

    auto published = 0.0f;

    if (bestLag > 1.0f && best < acceptThreshold)
    {
        const auto frequency = (float) analysisRate / bestLag;

        if (frequency > minimumFrequency && std::isfinite (frequency))
            published = frequency;
    }

    best = 1.0f;
    bestLag = 0.0f;
    return published;
}
} // namespace BA::Skerry

//==============================================================================
Yin::Yin() : juce::Thread ("FeqEstimator")
{
    ring.setSize (48000);
}

Yin::~Yin()
{
    stopDetector();
}

void Yin::stopDetector()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (1000);
}

void Yin::prepare (int ringSize, double newHostRate, double analysisRate, int maximumBlockSize)
{
    // The detector reads the ring, the window and the resampler: none of them changes
    // while it runs.
    stopDetector();

    hostRate = newHostRate > 0.0 ? newHostRate : 0.0;
    scan.prepare (hostRate, analysisRate);
    windowLength = scan.getWindowLength();

    // Two windows and two blocks, computed wide: a host may announce any block size.
    const auto needed = 2 * ((juce::int64) windowLength + juce::jmax (0, maximumBlockSize));
    ring.setSize (juce::jmax (ringSize, (int) juce::jmin (needed, (juce::int64) std::numeric_limits<int>::max() / 2)));
    window.allocate ((size_t) juce::jmax (1, windowLength), true);

    if (hostRate > 0.0)
        startThread();
}

void Yin::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! ring.write (channels, numChannels, numSamples))
        return;

    smoother.setTargetValue (smootherTarget.load());
    smoothedFrequency = smoother.skip (numSamples);

    // Until a whole window waits there is nothing for the detector to do. Woken only
    // now, what it finds in this block's window is taken from the next block on, never
    // halfway through this one.
    if (windowLength > 0 && ring.getNumReady() >= windowLength)
        wake.signal();
}

void Yin::resetSmoother (double seconds) noexcept
{
    if (! (hostRate > 0.0))
        return;

    smoother.setTargetValue (smootherTarget.load());
    smoother.reset (hostRate, juce::jmax (0.0, seconds));
}

void Yin::run()
{
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        if (ring.read (window, windowLength))
        {
            if (const auto frequency = scan.analyse (window); frequency > 0.0f)
            {
                rawFrequency = frequency;
                smootherTarget = frequency;
            }

            ++analysedWindows;
            continue;
        }

        wake.wait (100);
    }
}
