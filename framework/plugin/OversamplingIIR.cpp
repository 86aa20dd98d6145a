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

namespace
{
bool hasWideLanes() noexcept;
} // namespace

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

    wideLanes = hasWideLanes();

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

    for (auto* step : { &up, &down })
    {
        step->state = Lanes {};
        step->pending = {};
        step->halfway = false;
    }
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

        down.stateToState[k] = lanes (r.afterOne);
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
    up.inputToState2[1] = lanes (first.afterOne);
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
//
// With AVX the eight lanes are one register and each splat one instruction. SSE has
// no eight-lane shuffles (the compiler would take them apart through memory), so there
// the lanes are two four-lane halves, one per channel, shuffled each on its own.

namespace
{
using Lanes = float __attribute__ ((vector_size (32)));
using LaneIndex = int __attribute__ ((vector_size (32)));
using Half = float __attribute__ ((vector_size (16)));
using HalfIndex = int __attribute__ ((vector_size (16)));

/** Two interleaved frames, as read from a block. */
using FramePair = Half;

FramePair loadPair (const float* frames) noexcept
{
    FramePair p;
    std::memcpy (&p, frames, sizeof (p));
    return p;
}

struct WideLanes
{
    using Type = Lanes;

    static Type from (const Lanes& v) noexcept  { return v; }
    static Lanes toLanes (Type v) noexcept  { return v; }

    /** State value K of each channel across that channel's four lanes. */
    template <int K>
    static Type splat (Type v) noexcept
    {
        return __builtin_shuffle (v, LaneIndex { K, K, K, K, K + 4, K + 4, K + 4, K + 4 });
    }

    /** Frame F (0 or 1) of a pair: its left sample across the lower lanes, its right
        one across the upper. */
    template <int F>
    static Type splatFrame (FramePair p) noexcept
    {
        return __builtin_shufflevector (p, p, 2 * F, 2 * F, 2 * F, 2 * F, 2 * F + 1, 2 * F + 1, 2 * F + 1, 2 * F + 1);
    }

    static Type splatFrame (const float* frame) noexcept
    {
        const auto left = frame[0], right = frame[1];
        return Type { left, left, left, left, right, right, right, right };
    }

    /** A frame's high-rate outputs (the left channel's phases, then the right's),
        written interleaved. */
    static void storeFrames (float* high, Type outputs, int phases) noexcept
    {
        const auto interleaved = __builtin_shuffle (outputs, LaneIndex { 0, 4, 1, 5, 2, 6, 3, 7 });
        std::memcpy (high, &interleaved, 2 * sizeof (float) * (size_t) phases);
    }

    static float left (Type v) noexcept  { return v[0]; }
    static float right (Type v) noexcept  { return v[4]; }
};

struct HalfLanes
{
    struct Type
    {
        Half l, r;

        friend Type operator+ (Type a, Type b) noexcept  { return { a.l + b.l, a.r + b.r }; }
        friend Type operator* (Type a, Type b) noexcept  { return { a.l * b.l, a.r * b.r }; }
    };

    static Type from (const Lanes& v) noexcept
    {
        Type t;
        std::memcpy (&t.l, &v, sizeof (Half));
        std::memcpy (&t.r, reinterpret_cast<const char*> (&v) + sizeof (Half), sizeof (Half));
        return t;
    }

    static Lanes toLanes (Type v) noexcept
    {
        Lanes result;
        std::memcpy (&result, &v.l, sizeof (Half));
        std::memcpy (reinterpret_cast<char*> (&result) + sizeof (Half), &v.r, sizeof (Half));
        return result;
    }

    template <int K>
    static Type splat (Type v) noexcept
    {
        return { __builtin_shuffle (v.l, HalfIndex { K, K, K, K }), __builtin_shuffle (v.r, HalfIndex { K, K, K, K }) };
    }

    template <int F>
    static Type splatFrame (FramePair p) noexcept
    {
        return { __builtin_shuffle (p, HalfIndex { 2 * F, 2 * F, 2 * F, 2 * F }), __builtin_shuffle (p, HalfIndex { 2 * F + 1, 2 * F + 1, 2 * F + 1, 2 * F + 1 }) };
    }

    static Type splatFrame (const float* frame) noexcept
    {
        return { Half {} + frame[0], Half {} + frame[1] };
    }

    static void storeFrames (float* high, Type outputs, int phases) noexcept
    {
        const auto first = __builtin_shuffle (outputs.l, outputs.r, HalfIndex { 0, 4, 1, 5 });
        std::memcpy (high, &first, sizeof (first));

        if (phases > 2)
        {
            const auto second = __builtin_shuffle (outputs.l, outputs.r, HalfIndex { 2, 6, 3, 7 });
            std::memcpy (high + 4, &second, 2 * sizeof (float) * (size_t) (phases - 2));
        }
    }

    static float left (Type v) noexcept  { return v.l[0]; }
    static float right (Type v) noexcept  { return v.r[0]; }
};

/** The matrices of a direction in registers (or wherever the compiler keeps them). */
template <typename L, size_t N>
std::array<typename L::Type, N> columnsOf (const std::array<Lanes, N>& columns) noexcept
{
    std::array<typename L::Type, N> result;

    for (size_t i = 0; i < N; ++i)
        result[i] = L::from (columns[i]);

    return result;
}

template <typename L, int Order>
struct Splats
{
    using T = typename L::Type;

    explicit Splats (T state) noexcept
        : v0 (L::template splat<0> (state)), v1 (L::template splat<1> (state)),
          v2 (Order > 2 ? L::template splat<2> (state) : T {}), v3 (Order > 2 ? L::template splat<3> (state) : T {})
    {
    }

    T apply (const std::array<T, 4>& columns, T input) const noexcept
    {
        const auto head = columns[0] * v0 + (columns[1] * v1 + input);

        if constexpr (Order == 2)
            return head;
        else
            return head + (columns[2] * v2 + columns[3] * v3);
    }

    T v0, v1, v2, v3;
};

/** The input's part of a step: the phase columns weighted by `count` (at least 2)
    interleaved high-rate frames, read two at a time. Inlined also where nothing
    flattens the callers: a call per step would cost more than its arithmetic. */
template <typename L, size_t NumColumns>
__attribute__ ((always_inline)) inline typename L::Type inputPart (const std::array<typename L::Type, NumColumns>& columns, const float* high, int count) noexcept
{
    auto pair = loadPair (high);
    auto sum = columns[0] * L::template splatFrame<0> (pair) + columns[1] * L::template splatFrame<1> (pair);

    for (int p = 2; p + 1 < count; p += 2)
    {
        pair = loadPair (high + 2 * p);
        sum = sum + (columns[(size_t) p] * L::template splatFrame<0> (pair) + columns[(size_t) p + 1] * L::template splatFrame<1> (pair));
    }

    if (count % 2 != 0)
        sum = sum + columns[(size_t) count - 1] * L::template splatFrame<1> (loadPair (high + 2 * count - 4));

    return sum;
}

// A block may end between the two frames of a step. The first frame's outputs are
// then produced at once and its input kept; the next block completes the step from the
// same state with the same arithmetic, so that the output does not depend on how the
// host cuts its blocks.

template <typename L, int Order, typename Step>
void upsampleWith (Step& step, int phases, const float* input, float* high, size_t frames) noexcept
{
    using S = Splats<L, Order>;
    const auto toState2 = columnsOf<L> (step.stateToState2);
    const auto toOutputs = columnsOf<L> (step.stateToOutputs);
    const auto toOutputs2 = columnsOf<L> (step.stateToOutputs2);
    const auto firstToState2 = L::from (step.inputToState2[0]);
    const auto secondToState2 = L::from (step.inputToState2[1]);
    const auto inToOutputs = L::from (step.inputToOutputs);
    const auto inToOutputs2 = L::from (step.inputToOutputs2);
    auto state = L::from (step.state);

    // Two host frames (interleaved) → their 2·N high-rate frames.
    const auto twoFrames = [&] (const float* in, float* firstOutputs, float* secondOutputs)
    {
        const auto pair = loadPair (in);
        const auto first = L::template splatFrame<0> (pair);
        const auto second = L::template splatFrame<1> (pair);
        const S z (state);

        L::storeFrames (firstOutputs, z.apply (toOutputs, inToOutputs * first), phases);
        L::storeFrames (secondOutputs, z.apply (toOutputs2, inToOutputs2 * first + inToOutputs * second), phases);
        state = z.apply (toState2, firstToState2 * first + secondToState2 * second);
    };

    size_t i = 0;

    if (step.halfway && frames > 0)
    {
        const float in[4] = { step.pending[0], step.pending[1], input[0], input[1] };
        float done[8];
        twoFrames (in, done, high);
        step.halfway = false;
        high += 2 * phases;
        i = 1;
    }

    for (; i + 1 < frames; i += 2)
    {
        twoFrames (input + 2 * i, high, high + 2 * phases);
        high += 4 * phases;
    }

    if (i < frames)
    {
        const auto in = L::splatFrame (input + 2 * i);
        L::storeFrames (high, S (state).apply (toOutputs, inToOutputs * in), phases);
        step.pending[0] = input[2 * i];
        step.pending[1] = input[2 * i + 1];
        step.halfway = true;
    }

    step.state = L::toLanes (state);
}

template <typename L, int Order, typename Step>
void downsampleWith (Step& step, int phases, const float* high, float* output, size_t frames) noexcept
{
    using S = Splats<L, Order>;
    const auto toState = columnsOf<L> (step.stateToState);
    const auto toState2 = columnsOf<L> (step.stateToState2);
    const auto fromInput = columnsOf<L> (step.inputToState);
    const auto fromInput2 = columnsOf<L> (step.inputToState2);
    const auto direct = step.direct;
    auto state = L::from (step.state);

    // Only the first output of each frame is kept: it is read off the state (lane 0 of
    // each channel) plus the first input's direct path.
    const auto keep = [direct] (float* out, typename L::Type z, const float* in)
    {
        out[0] = L::left (z) + direct * in[0];
        out[1] = L::right (z) + direct * in[1];
    };

    // 2·N high-rate frames (interleaved) → two kept host frames.
    const auto twoFrames = [&] (const float* in, float* firstOutput, float* secondOutput)
    {
        const S z (state);
        keep (firstOutput, state, in);
        keep (secondOutput, z.apply (toState, inputPart<L> (fromInput, in, phases)), in + 2 * phases);
        state = z.apply (toState2, inputPart<L> (fromInput2, in, 2 * phases));
    };

    const auto frameFloats = 2 * (size_t) phases;
    size_t j = 0;

    if (step.halfway && frames > 0)
    {
        float in[16], done[2];
        std::memcpy (in, step.pending.data(), frameFloats * sizeof (float));
        std::memcpy (in + frameFloats, high, frameFloats * sizeof (float));
        twoFrames (in, done, output);
        step.halfway = false;
        high += frameFloats;
        j = 1;
    }

    for (; j + 1 < frames; j += 2)
    {
        twoFrames (high, output + 2 * j, output + 2 * j + 2);
        high += 2 * frameFloats;
    }

    if (j < frames)
    {
        keep (output + 2 * j, state, high);
        std::memcpy (step.pending.data(), high, frameFloats * sizeof (float));
        step.halfway = true;
    }

    step.state = L::toLanes (state);
}

/** Whether the code running is the AVX build of this file's callers. */
bool hasWideLanes() noexcept
{
   #if defined(__AVX2__)
    return true;
   #elif BA_DSP_TARGET_CLONES
    static const bool wide = __builtin_cpu_supports ("x86-64-v3");
    return wide;
   #else
    return false;
   #endif
}
} // namespace

// Phases is the factor where it is known at compile time (2 and 4, the factors the
// products use); 0 reads it at run time. Order is the cascade's: 2 or 4 state values.
template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::upsample (const float* input, float* high, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;

    if (wideLanes)
        upsampleWith<WideLanes, Order> (up, phases, input, high, frames);
    else
        upsampleWith<HalfLanes, Order> (up, phases, input, high, frames);
}

template <int Phases, int Order>
BA_DSP_TARGETS void OversamplingIIR::downsample (const float* high, float* output, size_t frames) noexcept
{
    const auto phases = Phases > 0 ? Phases : factor;

    if (wideLanes)
        downsampleWith<WideLanes, Order> (down, phases, high, output, frames);
    else
        downsampleWith<HalfLanes, Order> (down, phases, high, output, frames);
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
