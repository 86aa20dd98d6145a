#include "QSChorusAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/StereoFrame.h>

#include <cmath>

namespace
{
using Design = BA::CoeffIIR<float>;

constexpr float butterworthQ = 0.70710677f;
constexpr size_t sweepTablePoints = 128;

std::unique_ptr<juce::AudioParameterFloat> makeKnob (const char* id, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                        juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), defaultValue);
}
} // namespace

QSChorusAudioProcessor::QSChorusAudioProcessor()
    : QSBaseAudioProcessor (BA::Products::QSChorus,
                            { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.05f), std::pow (10.0f, 0.95f) })
{
    sweepTable.initialise ([] (float x) { return triangle (x); }, -juce::MathConstants<float>::pi, juce::MathConstants<float>::pi,
                           sweepTablePoints);
    sweepTip = sweepTable (0.0f);

    addPluginParameter (makeKnob ("Rate", 1.0f));
    addPluginParameter (makeKnob ("Depth", 3.0f));

    rateValue = rawValue ("Rate");
    depthValue = rawValue ("Depth");

    initialiseProcessor (true);
}

QSChorusAudioProcessor::~QSChorusAudioProcessor() = default;

float QSChorusAudioProcessor::rateFor (float normalised) noexcept
{
    return 0.315f + 3.335f * juce::jlimit (0.0f, 1.0f, normalised);
}

float QSChorusAudioProcessor::triangle (float x) noexcept
{
    constexpr auto twoOverPi = 0.63661975f;
    return x < 0.0f ? 1.0f + x * twoOverPi : 1.0f - x * twoOverPi;
}

//==============================================================================
void QSChorusAudioProcessor::designWetFilters (double sampleRate)
{
    // Band-limited to 390 Hz .. 3.4 kHz, with a scoop in the middle.
    wetFilters[0].setCoefficients (Design::designHighPass (sampleRate, 390.0f, butterworthQ, 1.0f));
    wetFilters[1].setCoefficients (Design::designLowPass (sampleRate, 3400.0f, butterworthQ, 1.0f));
    wetFilters[2].setCoefficients (Design::designLowPass (sampleRate, 3400.0f, butterworthQ, std::pow (10.0f, 0.1f)));
    wetFilters[3].setCoefficients (Design::designPeak (sampleRate, 1541.0f, 1.0f, std::pow (10.0f, -0.5f)));
}

void QSChorusAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
    const auto frames = (size_t) juce::jmax (1, maximumExpectedSamplesPerBlock);

    designWetFilters (rate);
    wetBlock.allocate (2 * frames, true);

    sweepSampleRate = (float) rate;

    lineLength = (int) frames + (int) (maximumDelaySeconds * rate);
    line.allocate (2 * ((size_t) lineLength + 2), true);

    QSBaseAudioProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void QSChorusAudioProcessor::reset()
{
    sweepPhase = 0.0;
    transportRolling = false;

    if (line != nullptr)
        juce::FloatVectorOperations::clear (line.get(), 2 * (lineLength + 2));

    writePosition = 0;

    for (auto& filter : wetFilters)
        filter.reset();

    if (const auto rate = getPreparedRate(); rate > 0.0)
    {
        depth.reset (rate, rampSeconds);
        depth.setCurrentAndTargetValue ((float) rate * maximumDepthSeconds * depthTarget.load (std::memory_order_relaxed));
        sweepFrequency.reset (rate, rampSeconds);
        sweepFrequency.setCurrentAndTargetValue (rateTarget.load (std::memory_order_relaxed));
        baseDelay = (int) (baseDelaySeconds * (float) rate);
    }

    QSBaseAudioProcessor::reset();
}

void QSChorusAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Rate")
        rateUpdate.run ([this] { rateTarget.store (rateFor (read (rateValue, 1.0f) / 10.0f), std::memory_order_relaxed); });
    else if (parameterID == "Depth")
        depthUpdate.run ([this] { depthTarget.store (juce::jlimit (0.0f, 1.0f, read (depthValue, 3.0f) / 10.0f), std::memory_order_relaxed); });

    QSBaseAudioProcessor::parameterChanged (parameterID, newValue);
}

//==============================================================================
void QSChorusAudioProcessor::startBlock (size_t numFrames) noexcept
{
    const auto rate = getPreparedRate();
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    const auto samples = position.hasValue() && position->getIsPlaying() ? position->getTimeInSamples() : decltype (position->getTimeInSamples())();

    if (! samples.hasValue() || ! (rate > 0.0))
    {
        transportRolling = false;
        return;
    }

    const auto time = (juce::int64) *samples;

    // A later part of a host block the framework splits reports the block's start again.
    const auto sameBlock = transportRolling && time == blockStart;

    if (! sameBlock)
    {
        if (! transportRolling || time != nextBlockStart)
        {
            // Started or moved: the phase the sweep has at this song position when it
            // runs at its rate from the start of the song.
            const auto cycles = (double) sweepFrequency.getTargetValue() * (double) time / rate;
            sweepPhase = juce::MathConstants<double>::twoPi * (cycles - std::floor (cycles));
            nextBlockStart = time;
        }

        blockStart = time;
    }

    transportRolling = true;
    nextBlockStart += (juce::int64) numFrames;
}

BA_DSP_TARGETS void QSChorusAudioProcessor::processEffectFrames (float* frames, size_t numFrames) noexcept
{
    const auto rate = getPreparedRate();

    // Without a sample rate there is no sweep to run: the signal stays dry.
    if (! (rate > 0.0) || lineLength <= 0 || wetBlock == nullptr)
        return;

    sweepFrequency.setTargetValue (rateTarget.load (std::memory_order_relaxed));
    depth.setTargetValue ((float) rate * maximumDepthSeconds * depthTarget.load (std::memory_order_relaxed));

    // The band-limited copy, its four sections in one pass.
    auto* wet = wetBlock.get();
    {
        using Kernel = BA::InterleaveIIR::SecondOrderKernel;
        Kernel k0 (wetFilters[0]), k1 (wetFilters[1]), k2 (wetFilters[2]), k3 (wetFilters[3]);
        BA::InterleaveIIR::runSeries (frames, wet, numFrames, k0, k1, k2, k3);
        k0.save (wetFilters[0]);
        k1.save (wetFilters[1]);
        k2.save (wetFilters[2]);
        k3.save (wetFilters[3]);
    }

    auto* delayLine = line.get();
    const auto length = lineLength;
    const auto base = (float) baseDelay;
    auto w = writePosition;

    // The sweep's phase and, while they hold still, its step and the depth live in
    // locals here: as members they would be read back from memory after every sample
    // stored, since the compiler cannot tell that the stores do not touch them.
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    const auto rampsSettled = ! depth.isSmoothing() && ! sweepFrequency.isSmoothing();
    const auto settledDepth = depth.getTargetValue();
    const auto settledStep = twoPi * (double) sweepFrequency.getTargetValue() / (double) sweepSampleRate;
    auto phase = sweepPhase;

    // In runs: first the sweep's phase (a chain from frame to frame), then where each
    // frame reads (frames independent of each other), then the line itself, so that
    // none of them waits on another.
    constexpr size_t run = 64;
    std::array<float, run> sweepAt, depthAt, between;
    std::array<int, run> readAt;
    constexpr auto twoOverPi = 0.63661975f;
    const auto tip = sweepTip;

    for (size_t done = 0; done < numFrames; done += run)
    {
        const auto n = std::min (run, numFrames - done);

        for (size_t k = 0; k < n; ++k)
        {
            depthAt[k] = rampsSettled ? settledDepth : depth.getNextValue();
            const auto step = rampsSettled ? settledStep : twoPi * (double) sweepFrequency.getNextValue() / (double) sweepSampleRate;

            // The triangle is read at the phase before this frame's step.
            sweepAt[k] = (float) (phase - juce::MathConstants<double>::pi);
            phase += step;

            while (phase >= twoPi)
                phase -= twoPi;
        }

        for (size_t k = 0; k < n; ++k)
        {
            const auto o = std::min (1.0f - std::abs (sweepAt[k]) * twoOverPi, tip);

            // The delay split into whole samples and a fraction, so that where the copy
            // is read between two samples does not depend on where in the line it is
            // written: the same passage sounds the same whenever it is played.
            const auto delay = depthAt[k] * o + base;
            const auto whole = (int) delay;
            const auto fraction = delay - (float) whole;
            readAt[k] = whole + (fraction > 0.0f ? 1 : 0);
            between[k] = fraction > 0.0f ? 1.0f - fraction : 0.0f;
        }

        for (size_t k = 0; k < n; ++k)
        {
            auto i = w - readAt[k];

            if (i < 0)
                i += length;

            // Both channels read at the same position, so equal inputs give equal outputs.
            i = juce::jlimit (0, length - 1, i);
            const auto j = i + 1 < length ? i + 1 : 0;
            const auto t = BA::StereoFrame::broadcast (between[k]);
            auto* frame = frames + 2 * (done + k);

            // The line holds frames: each tap moves both channels at once.
            BA::StereoFrame::load (wet + 2 * (done + k)).store (delayLine + 2 * w);
            const auto a = BA::StereoFrame::load (delayLine + 2 * i);
            const auto b = BA::StereoFrame::load (delayLine + 2 * j);
            (BA::StereoFrame::load (frame) + (a + (b - a) * t)).store (frame);

            if (++w >= length)
                w = 0;
        }
    }

    sweepPhase = phase;
    writePosition = w;
}
