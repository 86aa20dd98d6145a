/*
 * Runs direct-form sections over stereo frames and moves coefficient sets from the thread that
 * sets them to the audio thread. A plain section keeps its set in double and single precision;
 * each block loads set and state into a kernel, ticks it per frame and saves the state. For
 * gliding sections, a setter publishes a set, and the next block or a reset takes it: the order
 * changes at once, while the values move linearly to their targets. Prepare has to come before the
 * sets whose values should count, since a set published without a sample rate passes on its order
 * alone.
 */
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/DspTargets.h>

#include <cmath>
#include <cstring>

namespace BA
{

InterleaveIIR::InterleaveIIR()
{
    // The base's default set is five zeros with room for eight values; the writes
    // below keep that size, so no later coefficient change reallocates.
    jassert (coefficients.coefficients.size() == maxCoefficients);
}

void InterleaveIIR::setCoefficients (const CoeffValues<float>& newCoefficients) noexcept
{
    auto* raw = coefficients.getRawCoefficients();

    for (int i = 0; i < maxCoefficients; ++i)
    {
        const auto used = i < newCoefficients.count;
        raw[i] = used ? newCoefficients[i] : 0.0f;
        // A designed set's double values are taken directly; widening the float copy would bring
        // its rounding into the recursion.
        precise[(size_t) i] = used ? newCoefficients.preciseValue (i) : 0.0;
    }
}

void InterleaveIIR::setCoefficients (const juce::dsp::IIR::Coefficients<float>& newCoefficients) noexcept
{
    setCoefficients (newCoefficients.getRawCoefficients(), newCoefficients.coefficients.size());
}

void InterleaveIIR::setCoefficients (const juce::dsp::IIR::Coefficients<float>::Ptr& newCoefficients) noexcept
{
    // A null pointer keeps the present set, whereas a null array in the overload below writes five
    // zeros. With those, a second-order section plays out its two stored state values over two
    // frames and is then silent.
    if (newCoefficients != nullptr)
        setCoefficients (*newCoefficients);
}

void InterleaveIIR::setCoefficients (const float* values, int count) noexcept
{
    auto* raw = coefficients.getRawCoefficients();

    for (int i = 0; i < maxCoefficients; ++i)
    {
        raw[i] = (values != nullptr && i < count) ? values[i] : 0.0f;
        precise[(size_t) i] = raw[i];
    }
}

void InterleaveIIR::setPreciseCoefficients (const double* values, int count) noexcept
{
    auto* raw = coefficients.getRawCoefficients();

    for (int i = 0; i < maxCoefficients; ++i)
    {
        precise[(size_t) i] = (values != nullptr && i < count) ? values[i] : 0.0;
        raw[i] = (float) precise[(size_t) i];
    }
}

void InterleaveIIR::copyCoefficientsFrom (const InterleaveIIR& other) noexcept
{
    // Copying from the double values keeps every bit, and the single-precision copy is derived
    // from them again. The state stays as it was; copyStateFrom moves that separately.
    setPreciseCoefficients (other.precise.data(), maxCoefficients);
}

void InterleaveIIR::copyStateFrom (const InterleaveIIR& other) noexcept
{
    state = other.state;
}

void InterleaveIIR::reset() noexcept
{
    state.fill (0.0);
}

BA_DSP_TARGETS void InterleaveIIR::processFirstOrder (const float* input, float* output, size_t frames) noexcept
{
    FirstOrderKernel kernel (*this);

    for (size_t i = 0; i < frames; ++i)
        kernel.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);

    // The kernel worked on its own copy of the state. Without this the next block would start from
    // the old state and the signal would jump at the block boundary.
    kernel.save (*this);
}

BA_DSP_TARGETS void InterleaveIIR::processSecondOrder (const float* input, float* output, size_t frames) noexcept
{
    SecondOrderKernel kernel (*this);

    for (size_t i = 0; i < frames; ++i)
        kernel.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);

    kernel.save (*this);
}

BA_DSP_TARGETS void InterleaveIIR::processCascade (InterleaveIIR& first, InterleaveIIR& second,
                                    const float* input, float* output, size_t frames) noexcept
{
    // Each kernel loads its own copy of the state, so the two sections must be different objects;
    // with one object passed twice, the second save would overwrite the first.
    SecondOrderKernel a (first), b (second);

    // The single-precision ticks round between the sections, just as a float block between two
    // separate passes would. That keeps the results equal to two passes, unlike runSeries, which
    // stays in double precision throughout.
    for (size_t i = 0; i < frames; ++i)
        b.tick (a.tick (StereoFrame::load (input + 2 * i))).store (output + 2 * i);

    a.save (first);
    b.save (second);
}

void InterleaveIIR::process (int order, const float* input, float* output, size_t frames) noexcept
{
    if (order == 1)
        processFirstOrder (input, output, frames);
    else if (order == 2)
        processSecondOrder (input, output, frames);
    else if (input != output)
        std::memmove (output, input, 2 * frames * sizeof (float));
}

//==============================================================================
void SmoothedCoefficients::prepare (double newSampleRate, double newRampSeconds) noexcept
{
    if (newRampSeconds != rampSeconds)
        rampSeconds = newRampSeconds;

    // The rate goes in before the reset, which reads it to turn the ramp time into a number of
    // steps.
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    reset();
}

void SmoothedCoefficients::reset() noexcept
{
    // A waiting set is taken first so that the smoothers' reset jumps to its values. Taken
    // afterwards, it would start a new glide.
    update();

    const auto rate = getSampleRate();

    if (! (rate > 0.0))
        return;

    const auto seconds = std::isfinite (rampSeconds) ? std::max (0.0, rampSeconds) : 0.0;

    for (auto& v : values)
        v.reset (rate, seconds);
}

void SmoothedCoefficients::setCoefficients (const float* values_, int count) noexcept
{
    CoefficientHandOver<numSlots>::Set set;
    set.count = count;

    for (int i = 0; i < numSlots && values_ != nullptr && i < count; ++i)
        set.values[(size_t) i] = values_[i];

    publish (set);
}

void SmoothedCoefficients::setCoefficients (const CoeffValues<float>& values_) noexcept
{
    CoefficientHandOver<numSlots>::Set set;
    set.count = values_.count;

    for (int i = 0; i < numSlots && i < values_.count; ++i)
        set.values[(size_t) i] = values_.preciseValue (i);

    publish (set);
}

void SmoothedCoefficients::publish (const CoefficientHandOver<numSlots>::Set& set) noexcept
{
    auto copy = set;
    // The flag is fixed at publishing time and tells take() whether the values may be used. A
    // count of 0 gives order 0 and flag 0, so processing becomes a copy while the old targets
    // stay.
    copy.flags = (getSampleRate() > 0.0 && set.count >= 3 && set.count <= 6) ? 1 : 0;
    handOver.publish (copy);
}

void SmoothedCoefficients::update() noexcept
{
    CoefficientHandOver<numSlots>::Set set;

    if (handOver.fetch (set))
        take (set);
}

void SmoothedCoefficients::take (const CoefficientHandOver<numSlots>::Set& set) noexcept
{
    order = (set.count - 1) / 2;

    if (set.flags == 0)
        return;

    // Counts 3 and 4 fill three slots (b0, b1, a1), counts 5 and 6 all five. After a first-order
    // set the last two slots keep their earlier targets.
    const auto used = set.count < 5 ? 3 : 5;

    for (int i = 0; i < used; ++i)
    {
        const auto v = set.values[(size_t) i];

        // A non-finite target would poison the glide for good; keep the old one.
        if (std::isfinite (v))
            values[(size_t) i].setTargetValue (v);
    }
}

bool SmoothedCoefficients::isSmoothing() const noexcept
{
    for (auto& v : values)
        if (v.isSmoothing())
            return true;

    return false;
}

std::array<float, SmoothedCoefficients::numSlots> SmoothedCoefficients::getCurrentValues() const noexcept
{
    std::array<float, numSlots> result {};

    for (size_t i = 0; i < result.size(); ++i)
        result[i] = (float) values[i].getCurrentValue();

    return result;
}

std::array<float, SmoothedCoefficients::numSlots> SmoothedCoefficients::getTargetValues() const noexcept
{
    std::array<float, numSlots> result {};

    for (size_t i = 0; i < result.size(); ++i)
        result[i] = (float) values[i].getTargetValue();

    return result;
}

//==============================================================================
void SmoothedSection::prepare (double sampleRate, double rampSeconds) noexcept
{
    smoothed.prepare (sampleRate, rampSeconds);
    state.fill (0.0);
}

void SmoothedSection::prepare (const juce::dsp::ProcessSpec& spec, double rampSeconds) noexcept
{
    prepare (spec.sampleRate, rampSeconds);
}

void SmoothedSection::reset() noexcept
{
    smoothed.reset();
    state.fill (0.0);
}

void SmoothedSection::setCoefficients (const CoeffValues<float>& newCoefficients) noexcept
{
    smoothed.setCoefficients (newCoefficients);
}

void SmoothedSection::setCoefficients (const float* values, int count) noexcept
{
    smoothed.setCoefficients (values, count);
}

void SmoothedSection::setCoefficients (const juce::dsp::IIR::Coefficients<float>& newCoefficients) noexcept
{
    // The object's size serves as the count: three values give order (3 − 1) / 2 = 1, five give
    // order 2.
    smoothed.setCoefficients (newCoefficients.getRawCoefficients(), newCoefficients.coefficients.size());
}

void SmoothedSection::setCoefficients (const juce::dsp::IIR::Coefficients<float>::Ptr& newCoefficients) noexcept
{
    if (newCoefficients != nullptr)
        setCoefficients (*newCoefficients);
}

//==============================================================================
BA_DSP_TARGETS void InterleaveIIRSmooth::process (const float* input, float* output, size_t frames) noexcept
{
    // This comes before the order is read, so that one set governs the whole block.
    smoothed.update();

    const auto order = smoothed.getOrder();

    if (order == 1)
        run<InterleaveIIR::FirstOrderKernel, 3> (input, output, frames);
    else if (order == 2)
        run<InterleaveIIR::SecondOrderKernel, 5> (input, output, frames);
    else if (input != output)
        std::memmove (output, input, 2 * frames * sizeof (float));
}

template <typename Kernel, size_t NumValues>
BA_DSP_TARGETS void InterleaveIIRSmooth::run (const float* input, float* output, size_t frames) noexcept
{
    auto& v = smoothed.values;
    std::array<double, NumValues> c {};

    for (size_t k = 0; k < NumValues; ++k)
        c[k] = v[k].getCurrentValue();

    // Built from the current values because the settled loop below never sets them again.
    Kernel kernel (c.data(), state);

    // Targets change only between blocks: a section that starts a block settled runs it
    // as a plain section with the same values would.
    if (smoothed.isSmoothing())
    {
        // The values step before the frame is computed. With 0.05 s at 48 kHz a glide takes 2400
        // frames, so in blocks of 64 it ends halfway through the 38th; the rest of that block
        // repeats the target values.
        for (size_t i = 0; i < frames; ++i)
        {
            for (size_t k = 0; k < NumValues; ++k)
                c[k] = v[k].getNextValue();

            kernel.setCoefficients (c.data());
            kernel.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
        }
    }
    else
    {
        for (size_t i = 0; i < frames; ++i)
            kernel.tick (StereoFrameDouble::load (input + 2 * i)).store (output + 2 * i);
    }

    kernel.save (state);
}

} // namespace BA
