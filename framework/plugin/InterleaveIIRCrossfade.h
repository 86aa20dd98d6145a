#pragma once

#include <framework/plugin/InterleaveIIR.h>

#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

namespace BA
{

/** A cascade of sections that changes its coefficients without zipper noise: the old
    and the new cascade run side by side and the output fades from the old one to the
    new one over floor(sampleRate × rampSeconds) frames.

    The template arguments are the orders of the cascaded sections (each 1 or 2).
    setCoefficients may be called from any thread: the set waits, whole, until the
    running fade has finished; then, at the end of a block, the current cascade becomes
    the previous one (keeping its state) and the waiting set starts from rest as the
    current one. Of several sets that arrive during one fade only the last is taken.

    After prepare both cascades are silent and no fade runs, so the first set fades in
    from silence over one ramp.
*/
template <int... SectionOrders>
class InterleaveIIRCrossfadeSections
{
public:
    static constexpr int numSections = (int) sizeof... (SectionOrders);
    static constexpr std::array<int, (size_t) numSections> sectionOrders { SectionOrders... };

    InterleaveIIRCrossfadeSections()
    {
        static_assert (numSections > 0);
        static_assert (((SectionOrders == 1 || SectionOrders == 2) && ...), "sections are first or second order");
    }

    /** The fade length in seconds (0.05 s in every product); resets when it changed. */
    void setRampSeconds (double newRampSeconds) noexcept
    {
        if (newRampSeconds == rampSeconds)
            return;

        rampSeconds = newRampSeconds;
        reset();
    }

    double getRampSeconds() const noexcept  { return rampSeconds; }

    /** Allocates the work buffers and replaces all sections by silent ones. */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        maxFrames = std::max<size_t> (1, (size_t) spec.maximumBlockSize);
        workCurrent.allocate (2 * maxFrames, true);
        workPrevious.allocate (2 * maxFrames, true);

        for (auto* path : { &current, &previous, &pending })
            for (auto& section : *path)
                section.setCoefficients (nullptr, 0);

        fadePosition = fadeLength = 0;
        reset();
    }

    /** Ends a running fade and zeroes every state; a waiting set keeps waiting. */
    void reset() noexcept
    {
        if (! (sampleRate > 0.0))
            return;

        const auto frames = std::floor (sampleRate * rampSeconds);
        fadeLength = (frames >= 1.0 && std::isfinite (frames)) ? (int) std::min (frames, 1.0e9) : 1;
        increment = 1.0f / (float) fadeLength;
        fadePosition = fadeLength;
        gains = { 1.0f, 1.0f };

        for (auto* path : { &current, &previous, &pending })
            for (auto& section : *path)
                section.reset();
    }

    /** Ends a running fade and makes the newest waiting set, if any, the current one at
        once, from rest: for an owner's prepare or reset, when there is no sound yet to
        fade from. Not while audio runs (it is the audio thread's side of the hand-over). */
    void takeWaitingSetWithoutFade() noexcept
    {
        reset();

        if (handOver.hasPending())
            takePendingSet();

        fadePosition = fadeLength;
        gains = { 1.0f, 1.0f };

        for (auto& section : previous)
            section.reset();
    }

    /** Any thread; never allocates. One coefficient set (a `CoeffValues`, a JUCE
        coefficient object or its Ptr) per cascaded section, in cascade order. */
    template <typename... Sets>
    void setCoefficients (const Sets&... sets) noexcept
    {
        static_assert ((int) sizeof... (Sets) == numSections, "one coefficient set per section");

        typename HandOver::Set set;
        int section = 0;
        (copyInto (set, section++, sets), ...);
        handOver.publish (set);
    }

    /** Audio thread. True while a fade runs. */
    bool isFading() const noexcept  { return fadePosition < fadeLength; }

    /** Audio thread. True while a set waits for the running fade to end. */
    bool hasPendingCoefficients() const noexcept  { return handOver.hasPending(); }

    /** Fade length in frames, as set by the last reset. */
    int getFadeLengthFrames() const noexcept  { return fadeLength; }

    /** Audio thread: the coefficients of cascaded section `index` of the current path. */
    const float* getCurrentCoefficients (int index) const noexcept  { return current[(size_t) index].getCoefficients(); }

    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const float* input, float* output, size_t frames) noexcept
    {
        if (maxFrames == 0)
            return;

        for (size_t done = 0; done < frames;)
        {
            const auto n = std::min (maxFrames, frames - done);
            processChunk (input + 2 * done, output + 2 * done, n);
            done += n;
        }

        if (! isFading() && handOver.hasPending())
            takePendingSet();
    }

    /** A fixed section's kernel (InterleaveIIR::FirstOrderKernel or SecondOrderKernel)
        and then the cascade: the same values as running `first` over the block and then
        process(), but while no fade runs both go frame by frame in one pass, so that
        their recursions overlap. The caller saves first's state afterwards. */
    template <typename Kernel>
    void processAfter (Kernel& first, const float* input, float* output, size_t frames) noexcept
    {
        PassThrough none;
        processBetween (first, none, input, output, frames);
    }

    /** As processAfter, with a second kernel `last` run on the cascade's output in the
        same pass (during a fade, in a pass of its own after the cross-faded chunk). A
        kernel whose tick returns a double-precision frame keeps the frame in double
        precision through the cascade's sections and into `last`. The caller saves the
        kernels' states afterwards. */
    template <typename First, typename Last>
    void processBetween (First& first, Last& last, const float* input, float* output, size_t frames) noexcept
    {
        if (maxFrames == 0)
            return;

        for (size_t done = 0; done < frames;)
        {
            const auto n = std::min (maxFrames, frames - done);
            const auto* in = input + 2 * done;
            auto* out = output + 2 * done;

            if (isFading())
            {
                for (size_t i = 0; i < n; ++i)
                    first.tick (StereoFrame::load (in + 2 * i)).store (out + 2 * i);

                processChunk (out, out, n);

                if constexpr (! std::is_same_v<Last, PassThrough>)
                    for (size_t i = 0; i < n; ++i)
                        last.tick (StereoFrame::load (out + 2 * i)).store (out + 2 * i);
            }
            else
            {
                runCurrentBetween (first, last, in, out, n, std::make_index_sequence<(size_t) numSections>());
            }

            done += n;
        }

        if (! isFading() && handOver.hasPending())
            takePendingSet();
    }

private:
    using HandOver = CoefficientHandOver<5 * numSections>;

    template <int Order>
    using KernelOf = std::conditional_t<Order == 1, InterleaveIIR::FirstOrderKernel, InterleaveIIR::SecondOrderKernel>;

    struct PassThrough
    {
        template <typename Frame>
        Frame tick (Frame x) const noexcept  { return x; }
    };

    template <typename First, typename Last, size_t... Index>
    void runCurrentBetween (First& first, Last& last, const float* input, float* output, size_t frames, std::index_sequence<Index...>) noexcept
    {
        std::tuple<KernelOf<sectionOrders[Index]>...> kernels { KernelOf<sectionOrders[Index]> (current[Index])... };

        for (size_t i = 0; i < frames; ++i)
        {
            auto x = first.tick (StereoFrame::load (input + 2 * i));
            ((x = std::get<Index> (kernels).tick (x)), ...);
            last.tick (x).store (output + 2 * i);
        }

        (std::get<Index> (kernels).save (current[Index]), ...);
    }

    static void copyInto (typename HandOver::Set& set, int section, const CoeffValues<float>& source) noexcept
    {
        for (int i = 0; i < 5 && i < source.count; ++i)
            set.values[(size_t) (5 * section + i)] = source.preciseValue (i);
    }

    static void copyInto (typename HandOver::Set& set, int section, const juce::dsp::IIR::Coefficients<float>& source) noexcept
    {
        const auto* values = source.getRawCoefficients();

        for (int i = 0; i < 5 && i < source.coefficients.size(); ++i)
            set.values[(size_t) (5 * section + i)] = values[i];
    }

    static void copyInto (typename HandOver::Set& set, int section, const juce::dsp::IIR::Coefficients<float>::Ptr& source) noexcept
    {
        if (source != nullptr)
            copyInto (set, section, *source);
    }

    void runPath (std::array<InterleaveIIR, (size_t) numSections>& path, const float* input, float* output, size_t frames) noexcept
    {
        if constexpr (numSections == 2 && sectionOrders[0] == 2 && sectionOrders[1] == 2)
        {
            InterleaveIIR::processCascade (path[0], path[1], input, output, frames);
        }
        else
        {
            for (size_t s = 0; s < (size_t) numSections; ++s)
                path[s].process (sectionOrders[s], s == 0 ? input : output, output, frames);
        }
    }

    void processChunk (const float* input, float* output, size_t frames) noexcept
    {
        if (! isFading())
        {
            // Outside a fade the output is the current cascade alone; the previous one
            // is not heard again before it takes the current one's state.
            runPath (current, input, output, frames);
            return;
        }

        auto* a = workCurrent.get();
        auto* b = workPrevious.get();

        runPath (current, input, a, frames);
        runPath (previous, input, b, frames);

        for (size_t i = 0; i < frames; ++i)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const auto k = 2 * i + c;
                output[k] = b[k] + (a[k] - b[k]) * gains[c];
            }

            // Counting frames rather than summing the increment makes the fade end on
            // exactly the fadeLength-th frame.
            if (fadePosition < fadeLength)
                ++fadePosition;

            const auto g = fadePosition >= fadeLength ? 1.0f : (float) fadePosition * increment;
            gains = { g, g };
        }
    }

    void takePendingSet() noexcept
    {
        typename HandOver::Set set;

        if (! handOver.fetch (set))
            return;

        for (size_t s = 0; s < (size_t) numSections; ++s)
        {
            pending[s].setPreciseCoefficients (set.values.data() + 5 * s, 5);

            previous[s].copyCoefficientsFrom (current[s]);
            previous[s].copyStateFrom (current[s]);
            current[s].copyCoefficientsFrom (pending[s]);
            current[s].reset();
        }

        fadePosition = 0;
        gains = { 0.0f, 0.0f };
    }

    std::array<InterleaveIIR, (size_t) numSections> current, previous, pending;
    juce::HeapBlock<float> workCurrent, workPrevious;
    size_t maxFrames = 0;
    std::array<float, 2> gains { 1.0f, 1.0f };
    float increment = 0.0f;
    int fadePosition = 0;
    int fadeLength = 0;
    double sampleRate = 0.0;
    double rampSeconds = 0.05;
    HandOver handOver;
};

/** One second-order section per path. */
class InterleaveIIRCrossfade : public InterleaveIIRCrossfadeSections<2>
{
};

/** Two cascaded second-order sections per path (the amplifier's tone stack). */
class InterleaveIIRCrossfade2 : public InterleaveIIRCrossfadeSections<2, 2>
{
};

/** A second-order section followed by a first-order one per path, for third-order
    circuit models. */
class InterleaveIIRCrossfade3 : public InterleaveIIRCrossfadeSections<2, 1>
{
};

} // namespace BA
