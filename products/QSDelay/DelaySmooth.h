#pragma once

#include <framework/plugin/CoefficientHandOver.h>
#include <framework/plugin/InterleaveIIR.h>

#include <array>
#include <cmath>
#include <type_traits>

namespace BA
{

/** A feedback delay line on a stereo-interleaved block whose delay changes without
    clicks: a new delay fades in from the old one over the cross-fade time, the old tap
    still playing beneath it.

    The owner requests delays (in samples, one per channel) from any thread; a request
    waits, whole, for a running fade to finish and starts at the end of a block, and of
    several that arrive meanwhile only the last is taken. The feedback gain may also be
    set from any thread; it glides to a new value over the cross-fade time.

    The loop is fed back from the faded output, so a change of delay never leaves it, and
    from the same frame, so that the echoes come exactly one delay apart.
    Two things keep the loop bounded for every setting: a tap of no delay (a delay of 0
    samples) adds no feedback, as there is no echo to repeat, and what is fed back passes
    a limiter that leaves levels up to +6 dBFS untouched and holds the loop below
    +12 dBFS. Below that, a feedback gain of 1 repeats the echoes for ever.
*/
template <typename SampleType, int NumChannels>
class DelaySmooth : public juce::dsp::ProcessorBase
{
public:
    static_assert (NumChannels == 2, "the line is stereo-interleaved");
    static_assert (std::is_same_v<SampleType, float>, "the line holds single-precision samples");

    using Delays = std::array<int, (size_t) NumChannels>;

    /** The longest delay in seconds, set by the owner before prepare. */
    double maximumSeconds = 1.5;

    /** Length of a fade from one delay to the next; a change re-arms the line. */
    void setCrossfadeSeconds (double seconds) noexcept
    {
        if (seconds == crossfadeSeconds)
            return;

        crossfadeSeconds = seconds;
        reset();
    }

    double getCrossfadeSeconds() const noexcept  { return crossfadeSeconds; }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 0.0;
        length = (int) (sampleRate * maximumSeconds) + 1;
        ring.allocate ((size_t) NumChannels * (size_t) length, true);
        reset();
    }

    /** Clears the line and ends any fade. With nothing left to fade from, a waiting
        request takes effect at once. */
    void reset() override
    {
        if (sampleRate > 0.0)
        {
            const auto frames = std::floor (sampleRate * crossfadeSeconds);
            fadeLength = frames >= 1.0 && std::isfinite (frames) ? (int) std::min (frames, 1.0e9) : 1;
            increment = 1.0f / (float) fadeLength;
            feedback.reset (fadeLength);
            feedback.setCurrentAndTargetValue (feedbackTarget.load (std::memory_order_relaxed));
        }

        if (ring != nullptr)
            juce::FloatVectorOperations::clear (ring.get(), NumChannels * length);

        writePosition = 0;
        fadePosition = fadeLength;

        if (typename HandOver::Set set; handOver.fetch (set))
            current = toDelays (set);

        previous = current;
        locateTaps();
    }

    /** Any thread: the delays (samples) to fade to, one per channel; clamped to the line. */
    void requestDelays (const Delays& delays) noexcept
    {
        typename HandOver::Set set;

        for (size_t c = 0; c < (size_t) NumChannels; ++c)
            set.values[c] = (double) delays[c];

        set.count = NumChannels;
        handOver.publish (set);
    }

    /** Any thread: the gain (0..1) of the loop. */
    void setFeedback (SampleType gain) noexcept
    {
        feedbackTarget.store (juce::jlimit (SampleType (0), SampleType (1), gain), std::memory_order_relaxed);
    }

    /** Audio thread (or while it is stopped): the delay faded to and the one faded from. */
    int getCurrentDelay (int channel) const noexcept  { return current[(size_t) channel]; }
    int getPreviousDelay (int channel) const noexcept  { return previous[(size_t) channel]; }
    bool isFading() const noexcept  { return fadePosition < fadeLength; }
    bool hasWaitingRequest() const noexcept  { return handOver.hasPending(); }

    /** The longest delay the line holds, in samples. */
    int getMaximumDelay() const noexcept  { return length - 1; }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    /** `frames` stereo frames from input to output (may be the same memory). */
    void process (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        if (ring == nullptr || length <= 0)
            return;

        if (const auto target = feedbackTarget.load (std::memory_order_relaxed); target != feedback.getTargetValue())
            feedback.setTargetValue (target);

        // A tap of no delay is no echo: it does not feed the loop.
        ChannelGains fromPrevious, fromCurrent;

        for (size_t c = 0; c < (size_t) NumChannels; ++c)
        {
            fromPrevious[c] = previous[c] > 0 ? SampleType (1) : SampleType (0);
            fromCurrent[c] = current[c] > 0 ? SampleType (1) : SampleType (0);
        }

        if (! isFading() && ! feedback.isSmoothing())
            processSettled (input, output, frames, fromCurrent);
        else
            processFading (input, output, frames, fromPrevious, fromCurrent);

        // A waiting request starts once the running fade has ended.
        if (! isFading() && handOver.hasPending())
        {
            if (typename HandOver::Set set; handOver.fetch (set))
            {
                previous = current;
                current = toDelays (set);
                fadePosition = 0;
                locateTaps();
            }
        }
    }

    /** Levels up to `knee` pass the loop untouched; above it they bend smoothly towards
        `ceiling` and never reach it. */
    static SampleType limit (SampleType v) noexcept
    {
        constexpr auto knee = SampleType (2), ceiling = SampleType (4);
        const auto magnitude = std::abs (v);

        if (magnitude <= knee)
            return v;

        const auto over = (magnitude - knee) / (ceiling - knee);
        return std::copysign (knee + (ceiling - knee) * over / (SampleType (1) + over), v);
    }

private:
    using HandOver = CoefficientHandOver<NumChannels>;
    using ChannelGains = std::array<SampleType, (size_t) NumChannels>;

    /** No fade and a steady feedback: the output is the current tap alone. */
    void processSettled (const SampleType* input, SampleType* output, size_t frames, const ChannelGains& fromCurrent) noexcept
    {
        auto* line = ring.get();
        const auto g = feedback.getTargetValue();

        for (size_t i = 0; i < frames; ++i)
        {
            for (size_t c = 0; c < (size_t) NumChannels; ++c)
            {
                const auto& tap = line[NumChannels * currentTap[c] + (int) c];
                line[NumChannels * writePosition + (int) c] = input[NumChannels * i + c] + g * limit (fromCurrent[c] * tap);
                output[NumChannels * i + c] = tap;
            }

            advance();
        }
    }

    void processFading (const SampleType* input, SampleType* output, size_t frames,
                        const ChannelGains& fromPrevious, const ChannelGains& fromCurrent) noexcept
    {
        auto* line = ring.get();

        for (size_t i = 0; i < frames; ++i)
        {
            const auto g = feedback.getNextValue();
            const auto x = fadePosition >= fadeLength ? SampleType (1) : (SampleType) fadePosition * increment;

            for (size_t c = 0; c < (size_t) NumChannels; ++c)
            {
                auto& written = line[NumChannels * writePosition + (int) c];
                const auto& fromA = line[NumChannels * previousTap[c] + (int) c];
                const auto& fromB = line[NumChannels * currentTap[c] + (int) c];

                // This frame's echo goes back into the loop at once, so the echoes come
                // exactly one delay apart. A tap of no delay reads what is written here
                // and has no echo to give.
                const auto echoA = fromPrevious[c] * fromA;
                const auto echo = echoA + (fromCurrent[c] * fromB - echoA) * x;
                written = input[NumChannels * i + c] + g * limit (echo);

                const auto a = fromA, b = fromB;
                output[NumChannels * i + c] = a + (b - a) * x;
            }

            if (fadePosition < fadeLength)
                ++fadePosition;

            advance();
        }
    }

    void advance() noexcept
    {
        if (++writePosition >= length)
            writePosition = 0;

        for (size_t c = 0; c < (size_t) NumChannels; ++c)
        {
            if (++previousTap[c] >= length)
                previousTap[c] = 0;

            if (++currentTap[c] >= length)
                currentTap[c] = 0;
        }
    }

    Delays toDelays (const typename HandOver::Set& set) const noexcept
    {
        Delays delays {};

        for (size_t c = 0; c < (size_t) NumChannels; ++c)
        {
            const auto d = set.values[c];
            delays[c] = std::isfinite (d) ? (int) juce::jlimit (0.0, (double) std::max (0, length - 1), d) : 0;
        }

        return delays;
    }

    void locateTaps() noexcept
    {
        for (size_t c = 0; c < (size_t) NumChannels; ++c)
        {
            previousTap[c] = wrap (writePosition - previous[c]);
            currentTap[c] = wrap (writePosition - current[c]);
        }
    }

    int wrap (int position) const noexcept
    {
        return position < 0 ? std::max (0, position + length) : position;
    }

    double sampleRate = 0.0;
    double crossfadeSeconds = 0.05;
    int length = 0;
    int writePosition = 0;
    Delays current {}, previous {}, currentTap {}, previousTap {};
    int fadePosition = 0, fadeLength = 0;
    SampleType increment = 0;

    juce::SmoothedValue<SampleType, juce::ValueSmoothingTypes::Linear> feedback;
    std::atomic<SampleType> feedbackTarget { 0 };
    HandOver handOver;
    juce::HeapBlock<SampleType> ring;
};

} // namespace BA
