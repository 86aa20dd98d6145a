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

    up.state = {};
    down.state = {};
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

template <typename Lanes>
Lanes rounded (const CascadeModel::State& values) noexcept
{
    return Lanes { (float) values[0], (float) values[1], (float) values[2], (float) values[3] };
}
} // namespace

void OversamplingIIR::deriveFrameSteps (const InterleaveIIR& section)
{
    const CascadeModel model (section, factor / 2);
    using State = CascadeModel::State;

    // Each column is the cascade's response over one host frame (N ticks) to one unit:
    // of a state value, or of one high-rate input sample.
    up = {};
    down = {};

    for (int k = 0; k < model.numStates; ++k)
    {
        State z {};
        z[(size_t) k] = 1.0;
        auto x = model.fromFrameStep (z);
        State outputs {};

        for (int phase = 0; phase < factor; ++phase)
            outputs[(size_t) phase] = model.tick (x, 0.0);

        up.stateToState[(size_t) k] = down.stateToState[(size_t) k] = rounded<Lanes> (model.toFrameStep (x));
        up.stateToOutputs[(size_t) k] = rounded<Lanes> (outputs);
    }

    for (int m = 0; m < factor; ++m)
    {
        State x {};
        State outputs {};

        for (int phase = 0; phase < factor; ++phase)
            outputs[(size_t) phase] = model.tick (x, phase == m ? 1.0 : 0.0);

        down.inputToState[(size_t) m] = rounded<Lanes> (model.toFrameStep (x));

        if (m == 0)
        {
            down.direct = (float) outputs[0];

            // Up-sampling feeds only the first sample of a frame, with gain N.
            for (auto* values : { &outputs, &x })
                for (auto& v : *values)
                    v *= (double) factor;

            up.inputToState[0] = rounded<Lanes> (model.toFrameStep (x));
            up.inputToOutputs = rounded<Lanes> (outputs);
        }
    }
}

//==============================================================================
// One channel's frame step: the columns weighted by the state's values, plus the
// input's part. The sum is paired so that the recursion waits on two rounds of
// arithmetic after the state is known, not on one per state value.

namespace
{
using Lanes = float __attribute__ ((vector_size (16)));
using LaneIndex = int __attribute__ ((vector_size (16)));

template <int Lane>
Lanes splat (Lanes v) noexcept
{
    return __builtin_shuffle (v, LaneIndex { Lane, Lane, Lane, Lane });
}

Lanes splat (float v) noexcept
{
    return Lanes { v, v, v, v };
}

template <int Order>
Lanes step (const std::array<Lanes, 4>& columns, Lanes state, Lanes input) noexcept
{
    const auto head = columns[0] * splat<0> (state) + (columns[1] * splat<1> (state) + input);

    if constexpr (Order == 2)
        return head;
    else
        return head + (columns[2] * splat<2> (state) + columns[3] * splat<3> (state));
}

void store (float* destination, Lanes v, int numFloats) noexcept
{
    std::memcpy (destination, &v, sizeof (float) * (size_t) numFloats);
}
} // namespace

// Phases is the factor where it is known at compile time (2 and 4, the factors the
// products use); 0 reads it at run time. Order is the cascade's: 2 or 4 state values.
template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::upsample (const float* input, float* high, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;
    const auto toState = up.stateToState;
    const auto toOutputs = up.stateToOutputs;
    const auto inputToState = up.inputToState[0];
    const auto inputToOutputs = up.inputToOutputs;
    auto left = up.state[0];
    auto right = up.state[1];

    for (size_t i = 0; i < frames; ++i)
    {
        const auto inLeft = splat (input[2 * i]);
        const auto inRight = splat (input[2 * i + 1]);

        const auto outLeft = step<Order> (toOutputs, left, inputToOutputs * inLeft);
        const auto outRight = step<Order> (toOutputs, right, inputToOutputs * inRight);
        left = step<Order> (toState, left, inputToState * inLeft);
        right = step<Order> (toState, right, inputToState * inRight);

        // The frame's high-rate outputs, left and right lanes interleaved.
        store (high, __builtin_shuffle (outLeft, outRight, LaneIndex { 0, 4, 1, 5 }), 4);

        if (phases > 2)
            store (high + 4, __builtin_shuffle (outLeft, outRight, LaneIndex { 2, 6, 3, 7 }), 2 * (phases - 2));

        high += 2 * phases;
    }

    up.state = { left, right };
}

template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::downsample (const float* high, float* output, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;
    const auto toState = down.stateToState;
    const auto fromInput = down.inputToState;
    const auto direct = down.direct;
    auto left = down.state[0];
    auto right = down.state[1];

    for (size_t j = 0; j < frames; ++j)
    {
        // Only the first output of each group is kept: it is read off the state.
        output[2 * j] = left[0] + direct * high[0];
        output[2 * j + 1] = right[0] + direct * high[1];

        auto inLeft = fromInput[0] * splat (high[0]) + fromInput[1] * splat (high[2]);
        auto inRight = fromInput[0] * splat (high[1]) + fromInput[1] * splat (high[3]);

        if (phases == 4)
        {
            inLeft = inLeft + (fromInput[2] * splat (high[4]) + fromInput[3] * splat (high[6]));
            inRight = inRight + (fromInput[2] * splat (high[5]) + fromInput[3] * splat (high[7]));
        }
        else if (phases == 3)
        {
            inLeft = inLeft + fromInput[2] * splat (high[4]);
            inRight = inRight + fromInput[2] * splat (high[5]);
        }

        left = step<Order> (toState, left, inLeft);
        right = step<Order> (toState, right, inRight);
        high += 2 * phases;
    }

    down.state = { left, right };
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
