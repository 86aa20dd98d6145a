#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/DspTargets.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace BA
{

OversamplingIIR::OversamplingIIR (int factor_)
    : factor (std::max (1, factor_))
{
}

OversamplingIIR::~OversamplingIIR()
{
    // Last first, as the sections were appended.
    while (! downSections.isEmpty())
        downSections.removeLast();

    while (! upSections.isEmpty())
        upSections.removeLast();
}

int OversamplingIIR::factorForSampleRate (double sampleRate) noexcept
{
    if (sampleRate > 50000.0 && sampleRate < 100000.0)
        return 2;

    if (sampleRate > 100000.0)
        return 1;

    return 4;
}

int OversamplingIIR::halfFactor (int factor) noexcept
{
    return std::max (1, factor / 2);
}

float OversamplingIIR::lowPassCornerFor (double hostRate) noexcept
{
    constexpr double corner = 20000.0;
    constexpr double maxFractionOfHostRate = 0.475;

    if (! (hostRate > 0.0) || ! std::isfinite (hostRate))
        return (float) corner;

    return (float) std::min (corner, maxFractionOfHostRate * hostRate);
}

void OversamplingIIR::prepare (const juce::dsp::ProcessSpec& spec)
{
    maxFrames = (size_t) spec.maximumBlockSize;

    const auto rate = (double) factor * spec.sampleRate;
    const auto numSections = factor / 2;

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;

    if (rate > 0.0 && std::isfinite (rate))
        coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, lowPassCornerFor (spec.sampleRate));
    else
        coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    upSections.clear();
    downSections.clear();

    for (int i = 0; i < numSections; ++i)
    {
        for (auto* sections : { &upSections, &downSections })
        {
            auto* section = sections->add (new InterleaveIIR());
            section->setCoefficients (coefficients);
        }
    }

    const auto samples = (int) ((size_t) factor * std::max<size_t> (1, maxFrames));

    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != samples)
        workBuffer.setSize (2, samples);

    reset();
}

void OversamplingIIR::reset() noexcept
{
    for (auto* s : upSections)
        s->reset();

    for (auto* s : downSections)
        s->reset();

    workBuffer.clear();
}

//==============================================================================
// Both directions run their sections frame by frame in one loop: each section's
// recursion then overlaps the others' instead of waiting on itself a whole pass at a
// time. The arithmetic per frame is that of InterleaveIIR::processSecondOrder.

namespace
{
template <size_t... Index>
auto makeKernels (const juce::OwnedArray<InterleaveIIR>& sections, std::index_sequence<Index...>) noexcept
{
    return std::array<InterleaveIIR::SecondOrderKernel, sizeof... (Index)> { InterleaveIIR::SecondOrderKernel (*sections.getUnchecked ((int) Index))... };
}
} // namespace

// Phases is the factor where it is known at compile time (2 and 4, the factors the
// products use), so that the phases of a frame unroll into one run of independent
// work; 0 reads the factor at run time.
template <int Phases, size_t NumSections>
BA_DSP_TARGETS void OversamplingIIR::upsample (const float* input, float* high, size_t frames) noexcept
{
    auto kernels = makeKernels (upSections, std::make_index_sequence<NumSections>());

    const auto phases = Phases > 0 ? Phases : factor;
    const auto gain = StereoFrame::broadcast ((float) phases);
    const auto silence = StereoFrame::zero();

    for (size_t i = 0; i < frames; ++i)
    {
        // Zero-stuffing: the input frame with gain N, then N − 1 silent frames.
        for (int phase = 0; phase < phases; ++phase)
        {
            auto x = phase == 0 ? gain * StereoFrame::load (input + 2 * i) : silence;

            for (auto& k : kernels)
                x = k.tick (x);

            x.store (high);
            high += 2;
        }
    }

    for (size_t s = 0; s < NumSections; ++s)
        kernels[s].save (*upSections.getUnchecked ((int) s));
}

template <int Phases, size_t NumSections>
BA_DSP_TARGETS void OversamplingIIR::downsample (const float* high, float* output, size_t frames) noexcept
{
    auto kernels = makeKernels (downSections, std::make_index_sequence<NumSections>());
    const auto phases = Phases > 0 ? Phases : factor;

    for (size_t j = 0; j < frames; ++j)
    {
        // Every frame goes through the filters; only the first of each group is kept.
        for (int phase = 0; phase < phases; ++phase)
        {
            auto x = StereoFrame::load (high);
            high += 2;

            for (auto& k : kernels)
                x = k.tick (x);

            if (phase == 0)
                x.store (output + 2 * j);
        }
    }

    for (size_t s = 0; s < NumSections; ++s)
        kernels[s].save (*downSections.getUnchecked ((int) s));
}

BA_DSP_TARGETS juce::dsp::AudioBlock<float> OversamplingIIR::processUp (const float* input, size_t frames) noexcept
{
    frames = std::min (frames, maxFrames);

    if (frames == 0 || input == nullptr)
        return juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, 0);

    // The interleaved high-rate block starts at the first channel and, for large
    // blocks, runs on into the second: the buffer's channels are one allocation.
    auto* high = workBuffer.getWritePointer (0);
    const auto highFrames = frames * (size_t) factor;

    if (factor == 1)
    {
        std::memmove (high, input, 2 * frames * sizeof (float));
    }
    else if (factor == 2 && upSections.size() == 1)
    {
        upsample<2, 1> (input, high, frames);
    }
    else if (factor == 4 && upSections.size() == 2)
    {
        upsample<4, 2> (input, high, frames);
    }
    else if (upSections.size() == 1)
    {
        upsample<0, 1> (input, high, frames);
    }
    else if (upSections.size() == 2)
    {
        upsample<0, 2> (input, high, frames);
    }
    else
    {
        std::memset (high, 0, 2 * highFrames * sizeof (float));
        const auto gain = (float) factor;

        for (size_t i = 0; i < frames; ++i)
        {
            high[2 * i * (size_t) factor] = gain * input[2 * i];
            high[2 * i * (size_t) factor + 1] = gain * input[2 * i + 1];
        }

        for (auto* s : upSections)
            s->processSecondOrder (high, high, highFrames);
    }

    return juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, highFrames);
}

BA_DSP_TARGETS void OversamplingIIR::processDown (float* output, size_t frames) noexcept
{
    if (output == nullptr)
        return;

    const auto usable = std::min (frames, maxFrames);
    auto* high = workBuffer.getWritePointer (0);

    if (factor == 1)
    {
        std::memmove (output, high, 2 * usable * sizeof (float));
    }
    else if (factor == 2 && downSections.size() == 1)
    {
        downsample<2, 1> (high, output, usable);
    }
    else if (factor == 4 && downSections.size() == 2)
    {
        downsample<4, 2> (high, output, usable);
    }
    else if (downSections.size() == 1)
    {
        downsample<0, 1> (high, output, usable);
    }
    else if (downSections.size() == 2)
    {
        downsample<0, 2> (high, output, usable);
    }
    else
    {
        const auto highFrames = usable * (size_t) factor;

        for (auto* s : downSections)
            s->processSecondOrder (high, high, highFrames);

        for (size_t j = 0; j < usable; ++j)
        {
            output[2 * j] = high[2 * j * (size_t) factor];
            output[2 * j + 1] = high[2 * j * (size_t) factor + 1];
        }
    }

    // Frames beyond the prepared block size were never up-sampled: silence rather
    // than stale data.
    if (frames > usable)
        std::memset (output + 2 * usable, 0, 2 * (frames - usable) * sizeof (float));
}

} // namespace BA
