#pragma once

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>

#include <atomic>
#include <cmath>
#include <type_traits>

namespace BA
{

/** A noise gate on a stereo-interleaved block: each channel is attenuated by the range
    gain whenever its band-limited envelope is not above the threshold.

    The envelope is the channel band-limited by a first-order high-pass (350 Hz) and
    low-pass (3960 Hz), rectified and smoothed by a 5 Hz low-pass; the gain it selects
    (1 or the range gain) moves along a 100 Hz low-pass, so that opening and closing do
    not click. Threshold and range gain may be set from any thread: they are atomic
    values the audio thread reads once per block.
*/
template <typename SampleType, int NumChannels>
class InterleaveNoiseGate : public juce::dsp::ProcessorBase
{
public:
    static_assert (NumChannels == 2, "the sections are stereo-interleaved");
    static_assert (std::is_same_v<SampleType, float>, "the sections are single precision");

    InterleaveNoiseGate()
    {
        // Always fully active: the ramp that could fade the gate in and out stays at 1.
        enable.setTargetValue (1.0f);
    }

    /** Ramp of the enable fade in seconds, set by the owner; a change resets the gate. */
    void setRampSeconds (double seconds) noexcept
    {
        if (seconds == rampSeconds)
            return;

        rampSeconds = seconds;
        reset();
    }

    /** Any thread: the level (linear) the envelope must exceed to open the gate. */
    void setThreshold (SampleType linear) noexcept  { threshold.store (linear, std::memory_order_relaxed); }

    /** Any thread: the gain (linear) of a closed gate. */
    void setRangeGain (SampleType linear) noexcept  { rangeGain.store (linear, std::memory_order_relaxed); }

    SampleType getThreshold() const noexcept  { return threshold.load (std::memory_order_relaxed); }
    SampleType getRangeGain() const noexcept  { return rangeGain.load (std::memory_order_relaxed); }

    float sideChainLowPassFrequency = 3960.0f;
    float sideChainHighPassFrequency = 350.0f;
    float gainLowPassFrequency = 100.0f;
    static constexpr float envelopeFrequency = 5.0f;

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = spec.sampleRate;
        maxFrames = std::max<size_t> (1, (size_t) spec.maximumBlockSize);
        side.allocate ((size_t) NumChannels * maxFrames, true);

        using Design = CoeffIIR<float>;
        envelopeLowPass.setCoefficients (Design::designFirstOrderLowPass (sampleRate, envelopeFrequency, 1.0f));
        sideChainLowPass.setCoefficients (Design::designFirstOrderLowPass (sampleRate, sideChainLowPassFrequency, 1.0f));
        sideChainHighPass.setCoefficients (Design::designFirstOrderHighPass (sampleRate, sideChainHighPassFrequency, 1.0f));
        gainLowPass.setCoefficients (Design::designFirstOrderLowPass (sampleRate, gainLowPassFrequency, 1.0f));

        for (auto* section : sections())
            section->reset();

        reset();
    }

    void reset() override
    {
        if (! (sampleRate > 0.0))
            return;

        for (auto* section : sections())
            section->reset();

        enable.reset (sampleRate, rampSeconds);
        enable.setCurrentAndTargetValue (enable.getTargetValue());
    }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    /** `frames` stereo frames from input to output (may be the same memory). */
    void process (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        for (size_t done = 0; done < frames && maxFrames > 0;)
        {
            const auto n = std::min (maxFrames, frames - done);
            processChunk (input + 2 * done, output + 2 * done, n);
            done += n;
        }
    }

private:
    std::array<InterleaveIIR*, 4> sections() noexcept
    {
        return { &envelopeLowPass, &sideChainLowPass, &sideChainHighPass, &gainLowPass };
    }

    void processChunk (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        auto* s = side.get();

        // The envelope of each channel: band-limited, rectified, smoothed.
        {
            InterleaveIIR::FirstOrderKernel highPass (sideChainHighPass), lowPass (sideChainLowPass), envelope (envelopeLowPass);

            for (size_t i = 0; i < frames; ++i)
                envelope.tick (lowPass.tick (highPass.tick (StereoFrame::load (input + 2 * i))).abs()).store (s + 2 * i);

            highPass.save (sideChainHighPass);
            lowPass.save (sideChainLowPass);
            envelope.save (envelopeLowPass);
        }

        // Open (1) strictly above the threshold, closed (the range gain) otherwise.
        const auto t = threshold.load (std::memory_order_relaxed);
        const auto closed = rangeGain.load (std::memory_order_relaxed);

        for (size_t i = 0; i < frames; ++i)
        {
            const auto e = enable.getNextValue();

            for (size_t c = 0; c < 2; ++c)
            {
                const auto g = s[2 * i + c] > t ? 1.0f : closed;
                s[2 * i + c] = (g - 1.0f) * e + 1.0f;
            }
        }

        // The gain moves along its low-pass.
        InterleaveIIR::FirstOrderKernel gain (gainLowPass);

        for (size_t i = 0; i < frames; ++i)
            (StereoFrame::load (input + 2 * i) * gain.tick (StereoFrame::load (s + 2 * i))).store (output + 2 * i);

        gain.save (gainLowPass);
    }

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> enable;
    double sampleRate = 0.0;
    double rampSeconds = 0.05;
    std::atomic<SampleType> threshold { 0 };
    std::atomic<SampleType> rangeGain { 1 };

    juce::HeapBlock<SampleType> side;
    size_t maxFrames = 0;

    InterleaveIIR envelopeLowPass, sideChainLowPass, sideChainHighPass, gainLowPass;
};

} // namespace BA
