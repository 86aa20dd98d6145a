#pragma once

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/CoefficientHandOver.h>
#include <framework/plugin/StereoFrame.h>

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <type_traits>

namespace BA
{

/** Access to a stereo-interleaved block: the frames (left, right, left, right ...)
    start at the first channel pointer of the view, and the view's sample count is the
    frame count. A view without channels has no frames. */
namespace Interleaved
{
    template <typename SampleType>
    size_t numFrames (const juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        return block.getNumChannels() > 0 ? block.getNumSamples() : 0;
    }

    template <typename SampleType>
    SampleType* frames (const juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        return block.getNumChannels() > 0 ? block.getChannelPointer (0) : nullptr;
    }

    /** Calls process (input, output, frames) with a processing context's interleaved
        blocks, unless they hold no frames; the blocks' raw forms take it from there. */
    template <typename ProcessContext, typename Process>
    void process (const ProcessContext& context, Process&& process) noexcept
    {
        const auto count = std::min (numFrames (context.getInputBlock()), numFrames (context.getOutputBlock()));

        if (count > 0)
            process (frames (context.getInputBlock()), frames (context.getOutputBlock()), count);
    }
} // namespace Interleaved

//==============================================================================
/** A first- or second-order section in transposed direct form II running on a
    stereo-interleaved block: one set of coefficients, a state per channel.

    The section computes in double precision: its coefficients, its state and every
    operation of a frame. The blocks stay single precision; each sample is widened on
    the way in and rounded once on the way out. In single precision the coefficients
    of poles next to z = 1 (a corner of tens of hertz at high rates) are only a few
    hundred rounding steps apart from each other, which moves the response by tenths
    of a decibel, and the recursion's rounding lets a high-pass pass DC at −40 dB; in
    double precision both are gone (a 20 Hz high-pass at 384 kHz rejects DC by far
    more than 150 dB) at the same cost on x86-64, where one register holds both
    channels either way.

    The coefficients are kept twice: in double precision for the processing, and as
    single-precision values in an embedded JUCE coefficient object (five values: b0,
    b1, b2, a1, a2; first-order use reads b0, b1, a1 from the first three) for those
    who read them. Replacing them never allocates. A fresh section holds five zeros and
    outputs silence. Not thread-safe: a fixed section is set in prepare only; sections
    whose coefficients change while audio runs are the smoothed and cross-fading kinds.
*/
class InterleaveIIR
{
public:
    static constexpr int maxCoefficients = 5;

    using PreciseCoefficients = std::array<double, (size_t) maxCoefficients>;
    using State = std::array<double, 4>;

    InterleaveIIR();

    /** Copies up to five values of the set (the first three for a first-order set);
        the slots beyond the set's count become 0. A designed set brings its values in
        double precision. */
    void setCoefficients (const CoeffValues<float>& newCoefficients) noexcept;
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& newCoefficients) noexcept;
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>::Ptr& newCoefficients) noexcept;
    void setCoefficients (const float* values, int count) noexcept;
    void setPreciseCoefficients (const double* values, int count) noexcept;

    void copyCoefficientsFrom (const InterleaveIIR& other) noexcept;
    void copyStateFrom (const InterleaveIIR& other) noexcept;

    /** The coefficients rounded to single precision, and as the section runs them. */
    const float* getCoefficients() const noexcept  { return coefficients.getRawCoefficients(); }
    const juce::dsp::IIR::Coefficients<float>& getCoefficientObject() const noexcept  { return coefficients; }
    const PreciseCoefficients& getPreciseCoefficients() const noexcept  { return precise; }

    /** Zeroes the state of both channels. */
    void reset() noexcept;

    template <typename ProcessContext>
    void processFirstOrder (const ProcessContext& context) noexcept
    {
        process<1> (context);
    }

    template <typename ProcessContext>
    void processSecondOrder (const ProcessContext& context) noexcept
    {
        process<2> (context);
    }

    /** Raw forms: `frames` stereo frames from `input` to `output` (may be the same). */
    void processFirstOrder (const float* input, float* output, size_t frames) noexcept;
    void processSecondOrder (const float* input, float* output, size_t frames) noexcept;

    /** Order 1 or 2; any other order copies the input. */
    void process (int order, const float* input, float* output, size_t frames) noexcept;

    /** Two second-order sections in series, `first` then `second`, in one pass: the
        same values as two processSecondOrder calls, but the second section's recursion
        runs while the first one's waits for its previous result. */
    static void processCascade (InterleaveIIR& first, InterleaveIIR& second,
                                const float* input, float* output, size_t frames) noexcept;

    /** Sections in series frame by frame in one pass, with their coefficients and states
        in registers: each section's recursion runs while the others wait on theirs. The
        signal stays in double precision from the first section to the last (rounded to
        float once, at the end), which is more exact than a pass per section and saves
        two conversions per section and frame. Kernels are FirstOrderKernel or
        SecondOrderKernel; the caller saves their states back afterwards. Input and
        output may be the same memory. */
    template <typename... Kernels>
    static void runSeries (const float* input, float* output, size_t frames, Kernels&... kernels) noexcept;

    /** [s1 left, s1 right, s2 left, s2 right]. */
    State state {};

    //==============================================================================
    /** A section's coefficients and state held in registers for a run of frames, for
        loops that run several stages frame by frame; save() writes the state back.

        tick() is one frame of the transposed direct form II with its state update
        written in terms of the old state rather than the new output:
            y = b0·x + s1,  s1 = (b1 − a1·b0)·x + s2 − a1·s1,  s2 = (b2 − a2·b0)·x − a2·s1,
        the same filter and the same state, but the recursion from one frame to the
        next is one multiply and one subtraction instead of waiting for y first, which
        about halves the time of a section that waits on its own recursion. The price is
        that DC rejection and the level near DC hang on the two differences b1 − a1·b0
        and b2 − a2·b0, which nearly cancel where the poles sit next to z = 1: in single
        precision their rounding let a 20 Hz high-pass at 48 kHz pass DC at −39 dB; in
        double precision it is below −200 dB. Every direct-form section (plain,
        cascaded, cross-faded, smoothed with coefficients that change per frame, and the
        oversampler's) runs these kernels, so they all agree bit for bit.
    */
    struct FirstOrderKernel
    {
        explicit FirstOrderKernel (const InterleaveIIR& section) noexcept
            : FirstOrderKernel (section.precise.data(), section.state)
        {
        }

        /** c: b0, b1, a1. */
        FirstOrderKernel (const double* c, const State& state) noexcept
            : s (StereoFrameDouble::of (state[0], state[1]))
        {
            setCoefficients (c);
        }

        void setCoefficients (const double* c) noexcept
        {
            b0 = StereoFrameDouble::broadcast (c[0]);
            c1 = StereoFrameDouble::broadcast (c[1] - c[2] * c[0]);
            a1 = StereoFrameDouble::broadcast (c[2]);
        }

        StereoFrameDouble tick (StereoFrameDouble x) noexcept
        {
            const auto y = b0 * x + s;
            s = c1 * x - a1 * s;
            return y;
        }

        StereoFrame tick (StereoFrame x) noexcept  { return tick (StereoFrameDouble::from (x)).toFloat(); }

        void save (InterleaveIIR& section) const noexcept  { save (section.state); }

        void save (State& state) const noexcept
        {
            state[0] = s.left();
            state[1] = s.right();
        }

        StereoFrameDouble b0 {}, c1 {}, a1 {}, s;
    };

    struct SecondOrderKernel
    {
        explicit SecondOrderKernel (const InterleaveIIR& section) noexcept
            : SecondOrderKernel (section.precise.data(), section.state)
        {
        }

        /** c: b0, b1, b2, a1, a2. */
        SecondOrderKernel (const double* c, const State& state) noexcept
            : s1 (StereoFrameDouble::of (state[0], state[1])),
              s2 (StereoFrameDouble::of (state[2], state[3]))
        {
            setCoefficients (c);
        }

        void setCoefficients (const double* c) noexcept
        {
            b0 = StereoFrameDouble::broadcast (c[0]);
            c1 = StereoFrameDouble::broadcast (c[1] - c[3] * c[0]);
            c2 = StereoFrameDouble::broadcast (c[2] - c[4] * c[0]);
            a1 = StereoFrameDouble::broadcast (c[3]);
            a2 = StereoFrameDouble::broadcast (c[4]);
        }

        StereoFrameDouble tick (StereoFrameDouble x) noexcept
        {
            const auto y = b0 * x + s1;
            const auto next = c1 * x + s2 - a1 * s1;
            s2 = c2 * x - a2 * s1;
            s1 = next;
            return y;
        }

        StereoFrame tick (StereoFrame x) noexcept  { return tick (StereoFrameDouble::from (x)).toFloat(); }

        void save (InterleaveIIR& section) const noexcept  { save (section.state); }

        void save (State& state) const noexcept
        {
            state = { s1.left(), s1.right(), s2.left(), s2.right() };
        }

        StereoFrameDouble b0 {}, c1 {}, c2 {}, a1 {}, a2 {}, s1, s2;
    };

private:
    template <int Order, typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (Order, input, output, frames); });
    }

    juce::dsp::IIR::Coefficients<float> coefficients;
    PreciseCoefficients precise {};
};

//==============================================================================
/** Five linearly smoothed coefficient slots with their lock-free hand-over, shared by
    the smoothed direct-form section and the smoothed lattice section.

    setCoefficients publishes a complete set from any thread; the audio thread takes
    the newest one at the start of its next block and glides every used slot to it over
    floor(sampleRate × rampSeconds) frames.
*/
class SmoothedCoefficients
{
public:
    static constexpr int numSlots = 5;

    /** Owner's prepare: sets the rate, takes the ramp time when it differs, resets. */
    void prepare (double newSampleRate, double newRampSeconds) noexcept;

    /** Ends any glide at its target (taking a waiting set first). Only when prepared. */
    void reset() noexcept;

    /** Any thread. order = (count − 1) / 2; the targets change only when prepared and
        3 ≤ count ≤ 6. */
    void setCoefficients (const float* values, int count) noexcept;
    void setCoefficients (const CoeffValues<float>& values) noexcept;

    /** Audio thread, once per block: takes a waiting set. */
    void update() noexcept;

    /** Audio thread: the order of the last set taken (1 or 2 to process). */
    int getOrder() const noexcept  { return order; }

    bool isSmoothing() const noexcept;

    /** Audio thread, for kernels that step the glide frame by frame (inline, so that
        their frame loops hold no call): whether any of the first Count slots glides,
        their current values, and their next values. */
    template <size_t Count>
    bool glides() const noexcept
    {
        for (size_t k = 0; k < Count; ++k)
            if (values[k].isSmoothing())
                return true;

        return false;
    }

    template <size_t Count>
    std::array<double, Count> currentValues() const noexcept
    {
        std::array<double, Count> result {};

        for (size_t k = 0; k < Count; ++k)
            result[k] = values[k].getCurrentValue();

        return result;
    }

    template <size_t Count>
    std::array<double, Count> nextValues() noexcept
    {
        std::array<double, Count> result {};

        for (size_t k = 0; k < Count; ++k)
            result[k] = values[k].getNextValue();

        return result;
    }

    std::array<float, numSlots> getCurrentValues() const noexcept;
    std::array<float, numSlots> getTargetValues() const noexcept;

    double getSampleRate() const noexcept  { return sampleRate.load (std::memory_order_relaxed); }
    double getRampSeconds() const noexcept  { return rampSeconds; }

    /** In double precision, like the sections that read them. */
    std::array<juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>, numSlots> values;

private:
    void take (const CoefficientHandOver<numSlots>::Set& set) noexcept;
    void publish (const CoefficientHandOver<numSlots>::Set& set) noexcept;

    std::atomic<double> sampleRate { 0.0 };
    double rampSeconds = 0.0;
    int order = 0;
    CoefficientHandOver<numSlots> handOver;
};

//==============================================================================
/** What the smoothed direct-form section and the smoothed lattice section share: the
    five gliding slots with their lock-free hand-over, prepare, reset, the coefficient
    setters and the per-channel state. The derived sections supply the arithmetic of
    a frame.
*/
class SmoothedSection
{
public:
    /** Owner's prepare: rate and ramp time (0.05 s in every product); zeroes the state. */
    void prepare (double sampleRate, double rampSeconds) noexcept;
    void prepare (const juce::dsp::ProcessSpec& spec, double rampSeconds) noexcept;

    /** Ends any glide at its target and zeroes the state. */
    void reset() noexcept;

    /** Any thread; never allocates. The order becomes (count − 1) / 2 in every case;
        the targets change only when prepared and the set holds 3 to 6 values (so an
        empty set leaves the block unprocessed). */
    void setCoefficients (const CoeffValues<float>& newCoefficients) noexcept;
    void setCoefficients (const float* values, int count) noexcept;
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& newCoefficients) noexcept;
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>::Ptr& newCoefficients) noexcept;

    /** Audio thread: the order of the last set taken (1 or 2 are processed). */
    int getOrder() const noexcept  { return smoothed.getOrder(); }

    /** [s1 left, s1 right, s2 left, s2 right]. */
    InterleaveIIR::State state {};

protected:
    SmoothedCoefficients smoothed;
};

//==============================================================================
/** A section with gliding values held in registers for a run of frames, for loops that
    run several stages frame by frame: the section's plain arithmetic (a kernel with
    setCoefficients, tick and save, built from NumValues values and a state) plus the
    glide, which re-sets the values every frame while it runs. The sections' own
    Kernel types are this with their arithmetic; constructed from a section they take
    the block's waiting set first, as the section's process() does.

    A block that starts settled runs with its values fixed in registers, at the cost of
    a plain section and a branch that it always skips. A kernel whose order is not the
    section's passes the frames through unchanged and leaves state and glide alone, as
    a section without a set does.
*/
template <typename Arithmetic, size_t NumValues>
class GlidingKernel
{
public:
    GlidingKernel (SmoothedCoefficients& values, const InterleaveIIR::State& state, int order) noexcept
        : smoothed (values),
          matches (values.getOrder() == order),
          gliding (matches && values.template glides<NumValues>()),
          arithmetic (matches ? values.template currentValues<NumValues>().data() : identity.data(),
                      matches ? state : InterleaveIIR::State {})
    {
    }

    StereoFrameDouble tick (StereoFrameDouble x) noexcept
    {
        if (__builtin_expect (gliding, false))
        {
            arithmetic.setCoefficients (smoothed.template nextValues<NumValues>().data());
            gliding = smoothed.template glides<NumValues>();
        }

        return arithmetic.tick (x);
    }

    /** A frame of a single-precision block: widened, processed and rounded, as a
        pass of the section's process() over the block would. */
    StereoFrame tick (StereoFrame x) noexcept  { return tick (StereoFrameDouble::from (x)).toFloat(); }

    void save (InterleaveIIR::State& state) const noexcept
    {
        if (matches)
            arithmetic.save (state);
    }

private:
    // Passes a frame through in every arithmetic used here: b0 = 1 (direct form) or
    // t0 = 1 (lattice), everything else 0, from a zero state.
    static constexpr std::array<double, NumValues> identity = [] { std::array<double, NumValues> v {}; v[0] = 1.0; return v; }();

    SmoothedCoefficients& smoothed;
    bool matches, gliding;
    Arithmetic arithmetic;
};

//==============================================================================
/** A section whose coefficients glide linearly to new values, frame by frame, instead
    of jumping: order 1 uses b0, b1, a1, order 2 b0, b1, b2, a1, a2. Intermediate sets
    are not tested for stability; the glide is meant for neighbouring settings. */
class InterleaveIIRSmooth : public SmoothedSection
{
public:
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    void process (const float* input, float* output, size_t frames) noexcept;

    /** Audio thread: the coefficients the next frame would start from, and the ones
        the glide is heading for. */
    std::array<float, 5> getCurrentCoefficients() const noexcept  { return smoothed.getCurrentValues(); }
    std::array<float, 5> getTargetCoefficients() const noexcept  { return smoothed.getTargetValues(); }

    /** The section as a kernel for frame loops (see GlidingKernel): Kernel<1> runs a
        first-order set, Kernel<2> a second-order one, with process()'s values. */
    template <int Order>
    class Kernel : public GlidingKernel<std::conditional_t<Order == 1, InterleaveIIR::FirstOrderKernel, InterleaveIIR::SecondOrderKernel>,
                                        Order == 1 ? 3 : 5>
    {
    public:
        static_assert (Order == 1 || Order == 2);

        explicit Kernel (InterleaveIIRSmooth& section) noexcept
            : Kernel::GlidingKernel (section.takeWaitingSet(), section.state, Order)
        {
        }

        using Kernel::GlidingKernel::save;
        void save (InterleaveIIRSmooth& section) const noexcept  { save (section.state); }
    };

private:
    SmoothedCoefficients& takeWaitingSet() noexcept
    {
        smoothed.update();
        return smoothed;
    }

    template <typename Kernel, size_t NumValues>
    void run (const float* input, float* output, size_t frames) noexcept;
};

//==============================================================================
template <typename... Kernels>
void InterleaveIIR::runSeries (const float* input, float* output, size_t frames, Kernels&... kernels) noexcept
{
    for (size_t i = 0; i < frames; ++i)
    {
        auto x = StereoFrameDouble::load (input + 2 * i);
        ((x = kernels.tick (x)), ...);
        x.store (output + 2 * i);
    }
}

} // namespace BA
