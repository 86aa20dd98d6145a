#pragma once

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIR.h>

#include <cstring>
#include <type_traits>

namespace BA
{

/** Push-pull waveshaper whose operating point follows the signal's envelope:
    out = f(u) − f(−u) with u = x + sensitivity × lowpass(|x|), f being a tabulated
    curve owned by the caller. Loud passages lift the operating point and so add even
    harmonics; with no envelope (cutoff 0) the stage is the plain odd part of f.

    Runs on a stereo-interleaved block; the envelope is followed per channel.

    The curve is a JUCE LookupTableTransform, or any type with its block read
    process (input, output, count), such as `BA::TabulatedCurve`, whose faster read
    the stage then uses.
*/
template <typename SampleType, int NumChannels, typename TableType = juce::dsp::LookupTableTransform<SampleType>>
class DynLookUpTable : public juce::dsp::ProcessorBase
{
public:
    static_assert (NumChannels == 2, "the envelope filter is a stereo-interleaved section");
    static_assert (std::is_same_v<SampleType, float>, "the envelope filter is a single-precision section");

    using Table = TableType;

    /** Envelope gain (1 at construction). Set before prepare. */
    SampleType sensitivity = 1;

    /** Corner of the envelope low-pass in Hz (0 at construction: no envelope). Set
        before prepare. */
    SampleType envelopeCutoff = 0;

    /** The curve, owned by the caller; a stage without one passes the block unchanged. */
    const Table* lookUpTable = nullptr;

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        maxFrames = std::max<size_t> (1, (size_t) spec.maximumBlockSize);
        mirrorMemory.allocate ((size_t) NumChannels * maxFrames, true);

        envelopeFilter.setCoefficients (nullptr, 0);

        if (spec.sampleRate > 0.0 && envelopeCutoff > 0)
            envelopeFilter.setCoefficients (CoeffIIR<float>::designFirstOrderLowPass (spec.sampleRate, (float) envelopeCutoff, 1.0f));

        reset();
    }

    void reset() override
    {
        envelopeFilter.reset();

        if (maxFrames > 0)
        {
            juce::FloatVectorOperations::clear (mirrorMemory.get(), (int) (NumChannels * maxFrames));
        }
    }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) override
    {
        processContext (context);
    }

    template <typename ProcessContext>
    void processContext (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const SampleType* input, SampleType* output, size_t frames) noexcept
    {
        process (input, output, frames, nullptr);
    }

    /** The stage with a first-order section in front of it (`inputFilter`, may be
        null): the same as running that section over the block first, but its recursion
        runs in the envelope follower's loop, so that the two overlap. */
    void process (const SampleType* input, SampleType* output, size_t frames, InterleaveIIR* inputFilter) noexcept
    {
        if (lookUpTable == nullptr || maxFrames == 0)
        {
            if (inputFilter != nullptr)
                inputFilter->processFirstOrder (input, output, frames);
            else if (input != output)
                std::memmove (output, input, (size_t) NumChannels * frames * sizeof (SampleType));

            return;
        }

        for (size_t done = 0; done < frames;)
        {
            const auto n = std::min (maxFrames, frames - done);
            processChunk (input + NumChannels * done, output + NumChannels * done, n, inputFilter);
            done += n;
        }
    }

private:
    void processChunk (const SampleType* x, SampleType* out, size_t frames, InterleaveIIR* inputFilter) noexcept
    {
        const auto count = (int) (NumChannels * frames);
        auto* mirror = mirrorMemory.get();

        // out = x + e and mirror = −x − e, e being the envelope: |x| through the
        // follower, times the sensitivity.
        InterleaveIIR::FirstOrderKernel follower (envelopeFilter);
        const auto gain = StereoFrame::broadcast (sensitivity);
        const auto minusOne = StereoFrame::broadcast (-1.0f);

        const auto lift = [&] (StereoFrame v, size_t i)
        {
            const auto e = follower.tick (v.abs()) * gain;
            (v + e).store (out + 2 * i);
            (v * minusOne - e).store (mirror + 2 * i);
        };

        if (inputFilter != nullptr)
        {
            InterleaveIIR::FirstOrderKernel front (*inputFilter);

            for (size_t i = 0; i < frames; ++i)
                lift (front.tick (StereoFrame::load (x + 2 * i)), i);

            front.save (*inputFilter);
        }
        else
        {
            for (size_t i = 0; i < frames; ++i)
                lift (StereoFrame::load (x + 2 * i), i);
        }

        follower.save (envelopeFilter);

        limitForTable (out, count);
        lookUpTable->process (out, out, (size_t) count);

        limitForTable (mirror, count);
        lookUpTable->process (mirror, mirror, (size_t) count);

        juce::FloatVectorOperations::subtract (out, mirror, count);
    }

    // The table clamps its input to its range, but a NaN slips through the clamp and
    // would index outside the table; the vector clip maps it to a finite value first.
    static void limitForTable (SampleType* data, int count) noexcept
    {
        constexpr auto limit = SampleType (1.0e6);
        juce::FloatVectorOperations::clip (data, data, -limit, limit, count);
    }

    InterleaveIIR envelopeFilter;
    juce::HeapBlock<SampleType> mirrorMemory;
    size_t maxFrames = 0;
};

} // namespace BA
