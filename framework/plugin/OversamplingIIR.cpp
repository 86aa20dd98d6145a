#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/DspTargets.h>

#include <cmath>
#include <cstring>
#include <utility>

#if defined(__GNUC__) && ! defined(__clang__)
 // The eight-lane type is passed by value between helpers of this file only.
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif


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

    frameStepped = factor >= 2 && factor <= 4;

    if (frameStepped)
        deriveFrameSteps (*upSections.getFirst());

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

    up.state = Lanes {};
    down.state = Lanes {};
    workBuffer.clear();
}

//==============================================================================
namespace
{
/** The cascade of identical sections, one high-rate sample at a time in double
    precision, with the arithmetic of the sections themselves: the model the frame
    steps are read from. */
struct CascadeModel
{
    static constexpr int maxStates = 4;
    using State = std::array<double, (size_t) maxStates>;

    CascadeModel (const InterleaveIIR& section, int numSections)
        : c (section.getPreciseCoefficients()), numStates (2 * numSections), last (numStates - 2)
    {
        for (int m = 0; m < numStates; ++m)
        {
            State x {};
            x[(size_t) m] = 1.0;
            outputWeights[(size_t) m] = tick (x, 0.0);
        }
    }

    double tick (State& x, double v) const noexcept
    {
        for (int s = 0; s < numStates; s += 2)
        {
            auto& s1 = x[(size_t) s];
            auto& s2 = x[(size_t) s + 1];
            const auto y = c[0] * v + s1;
            const auto next = (c[1] - c[3] * c[0]) * v + s2 - c[3] * s1;
            s2 = (c[2] - c[4] * c[0]) * v - c[4] * s1;
            s1 = next;
            v = y;
        }

        return v;
    }

    /** Frame-step coordinates z: z0 = the output with no input, then the other state
        values in order. The last section's first state value reaches the output with
        weight 1 and is the one z0 replaces: the map is triangular with a unit pivot,
        so it costs nothing in accuracy whatever the coefficients. */
    State toFrameStep (const State& x) const noexcept
    {
        State z {};
        size_t i = 1;

        for (int m = 0; m < numStates; ++m)
        {
            z[0] += outputWeights[(size_t) m] * x[(size_t) m];

            if (m != last)
                z[i++] = x[(size_t) m];
        }

        return z;
    }

    State fromFrameStep (const State& z) const noexcept
    {
        State x {};
        auto rest = z[0];
        size_t i = 1;

        for (int m = 0; m < numStates; ++m)
        {
            if (m != last)
            {
                x[(size_t) m] = z[i++];
                rest -= outputWeights[(size_t) m] * x[(size_t) m];
            }
        }

        x[(size_t) last] = rest / outputWeights[(size_t) last];
        return x;
    }

    const InterleaveIIR::PreciseCoefficients& c;
    const int numStates, last;
    State outputWeights {};
};
} // namespace

void OversamplingIIR::deriveFrameSteps (const InterleaveIIR& section)
{
    const CascadeModel model (section, factor / 2);
    using State = CascadeModel::State;
    const auto phases = (size_t) factor;

    // Each column is the cascade's response over one and over two host frames (N and
    // 2·N ticks) to one unit: of a state value, or of one high-rate input sample.
    up = {};
    down = {};

    struct Response
    {
        State afterOne {}, afterTwo {};
        std::array<double, 8> outputs {};
    };

    const auto respond = [&] (State x, size_t inputAt, double input)
    {
        Response r;

        for (size_t tick = 0; tick < 2 * phases; ++tick)
        {
            r.outputs[tick] = model.tick (x, tick == inputAt ? input : 0.0);

            if (tick + 1 == phases)
                r.afterOne = model.toFrameStep (x);
        }

        r.afterTwo = model.toFrameStep (x);
        return r;
    };

    // The same column for both channels.
    const auto lanes = [] (const auto& values, size_t first = 0)
    {
        Lanes column {};

        for (int lane = 0; lane < 8; ++lane)
            column[lane] = (float) values[first + (size_t) (lane % 4)];

        return column;
    };

    constexpr auto noInput = (size_t) -1;

    for (size_t k = 0; k < (size_t) model.numStates; ++k)
    {
        State z {};
        z[k] = 1.0;
        const auto r = respond (model.fromFrameStep (z), noInput, 0.0);

        up.stateToState[k] = down.stateToState[k] = lanes (r.afterOne);
        up.stateToState2[k] = down.stateToState2[k] = lanes (r.afterTwo);
        up.stateToOutputs[k] = lanes (r.outputs);
        up.stateToOutputs2[k] = lanes (r.outputs, phases);
    }

    for (size_t m = 0; m < 2 * phases; ++m)
    {
        const auto r = respond ({}, m, 1.0);
        down.inputToState2[m] = lanes (r.afterTwo);

        if (m < phases)
            down.inputToState[m] = lanes (r.afterOne);
    }

    // Up-sampling feeds only the first sample of a frame, with gain N.
    const auto first = respond ({}, 0, (double) factor);
    up.inputToState[0] = up.inputToState2[1] = lanes (first.afterOne);
    up.inputToState2[0] = lanes (first.afterTwo);
    up.inputToOutputs = lanes (first.outputs);
    up.inputToOutputs2 = lanes (first.outputs, phases);
    down.direct = (float) (first.outputs[0] / (double) factor);
}

//==============================================================================
// A step: the columns weighted by the state's values plus the input's part, for both
// channels at once (left in the lower four lanes, right in the upper four), summed in
// pairs so that the recursion waits on three rounds of arithmetic (two where
// multiply-adds fuse) after the state is known, not on one per state value.

namespace
{
using Lanes = float __attribute__ ((vector_size (32)));
using LaneIndex = int __attribute__ ((vector_size (32)));

/** State value k of each channel across that channel's four lanes. */
template <int K>
Lanes splat (Lanes v) noexcept
{
    return __builtin_shuffle (v, LaneIndex { K, K, K, K, K + 4, K + 4, K + 4, K + 4 });
}

/** Two interleaved frames, as read from a block. */
using FramePair = float __attribute__ ((vector_size (16)));

FramePair loadPair (const float* frames) noexcept
{
    FramePair p;
    std::memcpy (&p, frames, sizeof (p));
    return p;
}

/** Frame F (0 or 1) of a pair: its left sample across the lower lanes, its right one
    across the upper. */
template <int F>
Lanes splatFrame (FramePair p) noexcept
{
    return __builtin_shufflevector (p, p, 2 * F, 2 * F, 2 * F, 2 * F, 2 * F + 1, 2 * F + 1, 2 * F + 1, 2 * F + 1);
}

Lanes splatFrame (const float* frame) noexcept
{
    const auto left = frame[0], right = frame[1];
    return Lanes { left, left, left, left, right, right, right, right };
}

template <int Order>
struct Splats
{
    explicit Splats (Lanes state) noexcept
        : v0 (splat<0> (state)), v1 (splat<1> (state)),
          v2 (Order > 2 ? splat<2> (state) : Lanes {}), v3 (Order > 2 ? splat<3> (state) : Lanes {})
    {
    }

    Lanes apply (const std::array<Lanes, 4>& columns, Lanes input) const noexcept
    {
        const auto head = columns[0] * v0 + (columns[1] * v1 + input);

        if constexpr (Order == 2)
            return head;
        else
            return head + (columns[2] * v2 + columns[3] * v3);
    }

    Lanes v0, v1, v2, v3;
};

/** A frame's high-rate outputs (lanes: phases of the left channel, then of the right)
    written interleaved. */
void storeFrames (float* high, Lanes outputs, int phases) noexcept
{
    const auto interleaved = __builtin_shuffle (outputs, LaneIndex { 0, 4, 1, 5, 2, 6, 3, 7 });
    std::memcpy (high, &interleaved, 2 * sizeof (float) * (size_t) phases);
}

/** The input's part of a step: the phase columns weighted by `count` (at least 2)
    interleaved high-rate frames, read two at a time. */
template <size_t NumColumns>
Lanes inputPart (const std::array<Lanes, NumColumns>& columns, const float* high, int count) noexcept
{
    auto pair = loadPair (high);
    auto sum = columns[0] * splatFrame<0> (pair) + columns[1] * splatFrame<1> (pair);

    for (int p = 2; p + 1 < count; p += 2)
    {
        pair = loadPair (high + 2 * p);
        sum = sum + (columns[(size_t) p] * splatFrame<0> (pair) + columns[(size_t) p + 1] * splatFrame<1> (pair));
    }

    if (count % 2 != 0)
        sum = sum + columns[(size_t) count - 1] * splatFrame<1> (loadPair (high + 2 * count - 4));

    return sum;
}
} // namespace

// Phases is the factor where it is known at compile time (2 and 4, the factors the
// products use); 0 reads it at run time. Order is the cascade's: 2 or 4 state values.
template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::upsample (const float* input, float* high, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;
    const auto m = up;
    auto state = up.state;

    for (size_t i = 0; i + 1 < frames; i += 2)
    {
        const auto pair = loadPair (input + 2 * i);
        const auto first = splatFrame<0> (pair);
        const auto second = splatFrame<1> (pair);
        const Splats<Order> z (state);

        storeFrames (high, z.apply (m.stateToOutputs, m.inputToOutputs * first), phases);
        storeFrames (high + 2 * phases, z.apply (m.stateToOutputs2, m.inputToOutputs2 * first + m.inputToOutputs * second), phases);
        state = z.apply (m.stateToState2, m.inputToState2[0] * first + m.inputToState2[1] * second);
        high += 4 * phases;
    }

    if (frames % 2 != 0)
    {
        const auto in = splatFrame (input + 2 * (frames - 1));
        const Splats<Order> z (state);
        storeFrames (high, z.apply (m.stateToOutputs, m.inputToOutputs * in), phases);
        state = z.apply (m.stateToState, m.inputToState[0] * in);
    }

    up.state = state;
}

template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::downsample (const float* high, float* output, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;
    const auto m = down;
    auto state = down.state;

    // Only the first output of each frame is kept: it is read off the state (lane 0 of
    // each channel) plus the first input's direct path.
    const auto keep = [&m] (float* out, Lanes z, const float* in)
    {
        out[0] = z[0] + m.direct * in[0];
        out[1] = z[4] + m.direct * in[1];
    };

    for (size_t j = 0; j + 1 < frames; j += 2)
    {
        const Splats<Order> z (state);
        keep (output + 2 * j, state, high);
        keep (output + 2 * j + 2, z.apply (m.stateToState, inputPart (m.inputToState, high, phases)), high + 2 * phases);
        state = z.apply (m.stateToState2, inputPart (m.inputToState2, high, 2 * phases));
        high += 4 * phases;
    }

    if (frames % 2 != 0)
    {
        keep (output + 2 * (frames - 1), state, high);
        state = Splats<Order> (state).apply (m.stateToState, inputPart (m.inputToState, high, phases));
    }

    down.state = state;
}

juce::dsp::AudioBlock<float> OversamplingIIR::processUp (const float* input, size_t frames) noexcept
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
    else if (factor == 2 && frameStepped)
    {
        upsample<2, 2> (input, high, frames);
    }
    else if (factor == 4 && frameStepped)
    {
        upsample<4, 4> (input, high, frames);
    }
    else if (frameStepped)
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
    else if (factor == 2 && frameStepped)
    {
        downsample<2, 2> (high, output, usable);
    }
    else if (factor == 4 && frameStepped)
    {
        downsample<4, 4> (high, output, usable);
    }
    else if (frameStepped)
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
