/*
 * Turns stereo-interleaved blocks into blocks at one, two or four times the rate and back, with up
 * to two half-band stages, each made of two parallel branches of first-order allpass sections. The
 * chain is built first, then initProcessing sizes one buffer per stage from the host rate upwards;
 * after that each block goes up, is changed in place by the caller in the last stage's buffer, and
 * comes down from that same buffer. Filter states and the down path's one-frame delay live in the
 * stages and carry over from block to block. Where lanes are compiled in, a pair of stages runs in
 * one pass over the block; otherwise, or if no kernel fits the section counts, simpler loops
 * update the same states.
 */
#include <framework/plugin/OversamplingInterleave.h>
#include <framework/plugin/PolyphaseLanes.h>

#include <framework/plugin/DspTargets.h>
#include <framework/plugin/StereoFrame.h>

#include <array>

namespace BA
{
using Chain = OversamplingInterleave<float, 2>;

//==============================================================================
void Chain::OversamplingInterleaveStage::initProcessing (size_t maximumInputFrames)
{
    // Two floats per stereo frame and factor output frames per input frame: 512 input frames at
    // factor 2 need 2048 floats.
    const auto numFloats = static_cast<int> (2 * factor * maximumInputFrames);

    // An unchanged size keeps the allocation. The old contents are neither kept nor zeroed by a
    // resize, so a reset has to follow.
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numFloats)
        buffer.setSize (1, numFloats, false, false, false);
}

void Chain::OversamplingInterleaveStage::reset()
{
    buffer.clear();
}

//==============================================================================
void Chain::addOversamplingStage (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                                  float normalisedTransitionWidthDown, float stopbandAmplitudedBDown)
{
    // Stages are stored from the host rate upwards: the processing loops rely on stage k reading
    // what stage k - 1 puts out.
    stages.push_back (std::make_unique<OversamplingInterleave2TimesPolyphaseIIR<float, 2>> (normalisedTransitionWidthUp, stopbandAmplitudedBUp,
                                                                                            normalisedTransitionWidthDown, stopbandAmplitudedBDown));
    // Has to stay in step with the push above: each such stage doubles the rate, so two of them
    // multiply the factor by 4.
    factor *= 2;
}

void Chain::addDummyOversamplingStage()
{
    // Leaves factor as it is, since this stage only copies. It keeps stages non-empty, so that the
    // up and down paths need no special case for running at the host rate.
    stages.push_back (std::make_unique<OversamplingInterleaveDummy<float, 2>>());
}

// Appends to stages without clearing it, so it expects an empty chain. Call initProcessing
// afterwards to size the new buffers.
void Chain::buildChain (int numPolyphaseStages)
{
    // Requests outside the range are clamped: -1 gives the copying stage, 3 gives two stages, thus
    // a factor of 4.
    const auto n = juce::jlimit (0, 2, numPolyphaseStages);

    if (n == 0)
    {
        addDummyOversamplingStage();
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        // The second stage gets twice the transition width and 10 dB less attenuation: up 0.05 at
        // -90 dB, then 0.1 at -80 dB; down 0.06 at -75 dB, then 0.12 at -65 dB. It can be wider
        // because the first stage has already emptied the upper half of its input band.
        const auto twUp = k == 0 ? 0.05f : 0.1f;
        const auto dBUp = -90.0f + 10.0f * static_cast<float> (k);
        const auto twDown = k == 0 ? 0.06f : 0.12f;
        const auto dBDown = -75.0f + 10.0f * static_cast<float> (k);
        addOversamplingStage (twUp, dBUp, twDown, dBDown);
    }
}

void Chain::initProcessing (size_t maximumInputFrames)
{
    // Counts the frames that enter the current stage. With 512 host frames and two doubling
    // stages, the first is sized for 512 input frames and the second for 1024.
    auto m = maximumInputFrames;

    for (auto& stage : stages)
    {
        stage->initProcessing (m);
        m *= stage->getFactor();
    }

    using Polyphase = OversamplingInterleave2TimesPolyphaseIIR<float, 2>;
    // Looked up once here, so that the process calls need no cast. Both stay null for a single
    // stage or a copying one. They point into stages, so a changed chain needs another
    // initProcessing before it processes.
    pairFirst = stages.size() == 2 ? dynamic_cast<Polyphase*> (stages[0].get()) : nullptr;
    pairSecond = stages.size() == 2 ? dynamic_cast<Polyphase*> (stages[1].get()) : nullptr;

    // Must come before the reset, which returns early while this is false and would leave the
    // resized buffers uncleared.
    isReady = true;
    reset();
}

void Chain::reset() noexcept
{
    if (! isReady)
        return;

    for (auto& stage : stages)
        stage->reset();
}

// The returned block is a view of the last stage's buffer, not a copy, and processSamplesDown
// later reads that buffer. Its length counts stereo frames, so its single channel holds twice as
// many floats.
Chain::Block Chain::processSamplesUp (const ConstBlock& inputBlock) noexcept
{
    if (! isReady || stages.empty())
        return {};

    // The joint pass writes straight to the second stage's buffer and leaves the first stage's
    // untouched. A false result falls through to the stage-by-stage route.
    if (pairFirst != nullptr && pairSecond != nullptr && pairFirst->processSamplesUpThrough (*pairSecond, inputBlock))
    {
        auto& last = pairSecond->getBuffer();
        return Block (last.getArrayOfWritePointers(), 1, 4 * inputBlock.getNumSamples());
    }

    // Tracks the valid frames at the current rate, which can be fewer than the buffers hold: 100
    // host frames become 200 after the first stage and 400 after the second.
    auto numFrames = inputBlock.getNumSamples();
    stages.front()->processSamplesUp (inputBlock);
    numFrames *= stages.front()->getFactor();

    for (size_t k = 1; k < stages.size(); ++k)
    {
        auto& previous = stages[k - 1]->getBuffer();
        const ConstBlock previousBlock (previous.getArrayOfReadPointers(), 1, numFrames);
        stages[k]->processSamplesUp (previousBlock);
        numFrames *= stages[k]->getFactor();
    }

    auto& last = stages.back()->getBuffer();
    return Block (last.getArrayOfWritePointers(), 1, numFrames);
}

// Takes its input from the last stage's buffer, so a matching processSamplesUp of the same number
// of host frames has to come first. The block passed in only receives the result.
void Chain::processSamplesDown (Block& outputBlock) noexcept
{
    if (! isReady || stages.empty())
        return;

    if (pairFirst != nullptr && pairSecond != nullptr && pairFirst->processSamplesDownThrough (*pairSecond, outputBlock))
        return;

    const auto numFrames = outputBlock.getNumSamples();

    // Runs from the highest rate down, each stage writing into the buffer of the one below, which
    // then reads it as its own input. The check for an empty chain above keeps size() - 1 from
    // wrapping around.
    for (auto k = stages.size() - 1; k > 0; --k)
    {
        // The frames stage k has to deliver: the host frames times the factors of all stages below
        // it. For k = 1 and 100 host frames that is 200.
        size_t framesBelow = numFrames;

        for (size_t j = 0; j < k; ++j)
            framesBelow *= stages[j]->getFactor();

        auto& below = stages[k - 1]->getBuffer();
        // Overwrites what the lower stage produced on the way up, which is no longer needed once
        // the upper stage has run.
        Block belowBlock (below.getArrayOfWritePointers(), 1, framesBelow);
        stages[k]->processSamplesDown (belowBlock);
    }

    stages.front()->processSamplesDown (outputBlock);
}

//==============================================================================
void OversamplingInterleaveDummy<float, 2>::processSamplesUp (const Chain::ConstBlock& inputBlock)
{
    // Two floats per frame, as the block's length counts stereo frames.
    const auto numFloats = static_cast<int> (2 * inputBlock.getNumSamples());
    juce::FloatVectorOperations::copy (buffer.getWritePointer (0), inputBlock.getChannelPointer (0), numFloats);
}

void OversamplingInterleaveDummy<float, 2>::processSamplesDown (Chain::Block& outputBlock)
{
    // Copies back from the buffer the caller worked on in place, so its changes reach the output.
    const auto numFloats = static_cast<int> (2 * outputBlock.getNumSamples());
    juce::FloatVectorOperations::copy (outputBlock.getChannelPointer (0), buffer.getReadPointer (0), numFloats);
}

//==============================================================================
namespace
{
using Structure = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;

// Group delay of the equivalent IIR near DC, in samples of the higher rate.
float getLowFrequencyDelay (const Structure& structure)
{
    // In cycles per sample, as the sample rate is given as 1. Phase over angular frequency is the
    // phase delay, which meets the group delay near DC: a pure delay of 3 samples has a phase of
    // about -0.001885 here, and dividing by 0.0001 · 2π gives 3. The low frequency also keeps the
    // phase far from wrapping.
    constexpr double frequency = 0.0001;
    const auto coefficients = OversamplingInterleave2TimesPolyphaseIIR<float, 2>::getCoefficients (structure);
    return static_cast<float> (-coefficients.getPhaseForFrequency (frequency, 1.0) / (frequency * juce::MathConstants<double>::twoPi));
}

// The order matters: first the direct path's sections, then the delayed path's, in one list.
// Branches finds the border from the count alone.
void appendAllpassCoefficients (const Structure& structure, juce::Array<float>& target)
{
    // A section (a + z^-2) / (1 + a·z^-2) is fully described by its leading coefficient a. An
    // empty one yields 0, which makes the section a plain delay of one step.
    const auto firstCoefficient = [] (const juce::dsp::IIR::Coefficients<float>& c)
    {
        return c.coefficients.isEmpty() ? 0.0f : c.coefficients.getFirst();
    };

    for (auto* section : structure.directPath)
        target.add (firstCoefficient (*section));

    // The delayed path starts with the plain one-sample delay, which the down step
    // realises through delayDown rather than as an allpass section.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        target.add (firstCoefficient (*structure.delayedPath.getObjectPointer (i)));
}

// Both branches of a stage, left and right together, with their coefficients and
// states held in registers for a block: y = a·x + v; v = x − a·y per first-order allpass
// section in z^-2. The two branches are independent, so their recursions overlap. The
// states of section k sit at v[2k] (left) and v[2k + 1] (right).
class Branches
{
public:
    static constexpr int maxSections = 24;

    // With an odd count the direct branch gets the extra section: 5 coefficients give 3 direct and
    // 2 delayed. The caller's state memory must hold two floats per section and outlive this
    // object.
    Branches (const float* coefficients, int numCoefficients, float* stateMemory) noexcept
        : count (std::min (numCoefficients, maxSections)),
          numDirect (count - count / 2),
          v (stateMemory)
    {
        jassert (numCoefficients <= maxSections);

        for (int k = 0; k < count; ++k)
        {
            a[(size_t) k] = StereoFrame::broadcast (coefficients[k]);
            s[(size_t) k] = StereoFrame::load (v + 2 * k);
        }
    }

    // Writes the states back for the next block. Until then the memory holds the values from
    // before the block, so nothing else may run on it while this object lives.
    ~Branches()
    {
        for (int k = 0; k < count; ++k)
            s[(size_t) k].store (v + 2 * k);
    }

    // Each call advances its branch by one step, so call each of the two once per low-rate frame.
    // They use separate sections, so their order within a frame is free.
    StereoFrame direct (StereoFrame x) noexcept  { return run (0, numDirect, x); }
    StereoFrame delayed (StereoFrame x) noexcept  { return run (numDirect, count, x); }

private:
    // One step here is one low-rate frame, thus z^-2 at the high rate. With a = 0.5 and a zero
    // state, an input of 1 gives y = 0.5 and leaves 1 - 0.25 = 0.75 as state; a following 0 gives
    // y = 0.75 and leaves -0.375.
    StereoFrame run (int begin, int end, StereoFrame x) noexcept
    {
        for (int k = begin; k < end; ++k)
        {
            const auto y = a[(size_t) k] * x + s[(size_t) k];
            // Needs both this section's input and its new output, so x may only be replaced by y
            // afterwards.
            s[(size_t) k] = x - a[(size_t) k] * y;
            x = y;
        }

        return x;
    }

    const int count, numDirect;
    float* const v;
    std::array<StereoFrame, (size_t) maxSections> a, s;

    JUCE_DECLARE_NON_COPYABLE (Branches)
};
#if BA_OVERSAMPLING_LANES
using namespace PolyphaseLanes;

// Both branches take the same input frame; their outputs are the two high-rate frames.
template <int N>
BA_DSP_TARGETS void upOne (const float* coefficients, float* state, const float* input, float* output, size_t numFrames) noexcept
{
    LaggedAllpasses<N, false> branches (coefficients, state);

    // Each input frame is two floats and yields four: the even high-rate frame, then the odd one.
    runStage (branches, numFrames, [&] (size_t t, Octet& x) { frameEverywhere (x, input + 2 * t); },
              [&] (size_t t, Lanes y) { storeLanes (output + 4 * t, y); });
}

// Two stages frame by frame in one pass, the second running while the first waits on
// its recursion. The first stage gives frame t − 2 with frame t's step; the second steps
// twice a frame, so its two high-rate steps of lag are one host frame.
template <int N1, int N2>
BA_DSP_TARGETS void upTwo (const float* coefficients1, float* state1, const float* coefficients2, float* state2,
            const float* input, float* output, size_t numFrames) noexcept
{
    LaggedAllpasses<N1, false> first (coefficients1, state1);
    LaggedAllpasses<N2> second (coefficients2, state2);
    Octet even {}, odd {};

    runTicks<3> (numFrames, [&] (size_t t, Octet& carry, auto inside)
    {
        // Says which halves of the steps carry real frames at the block's edges. Frame 0 enters
        // the first stage at t = 0, passes to the second at t = 2 and is stored at t = 3, so three
        // extra ticks flush the block.
        const auto one = inside ? Halves {} : Halves { t < numFrames, t >= 2 && t < numFrames + 2 };
        const auto two = inside ? Halves {} : Halves { one.second, t >= 3 };
        Octet x {};

        // In the closing ticks t lies past the block, so the input must not be read; x stays zero.
        if (one.first)
            frameEverywhere (x, input + 2 * t);

        first.step (x, carry, one);

        // The first stage's direct output (lanes 2, 3) is the even high-rate frame, its
        // delayed output (lanes 6, 7) the odd one.
        Octet middle;
        frameEverywhere<1> (middle, carry);
        // The even frame goes before the odd one because both steps advance the same states of the
        // second stage, in time order.
        second.step (middle, even, two);
        frameEverywhere<3> (middle, carry);
        second.step (middle, odd, two);

        if (two.second)
        {
            // Eight floats per host frame: the even step gives the first two of its four high-rate
            // frames, the odd step the last two.
            storeLanes (output + 8 * (t - 3), secondOf (even));
            storeLanes (output + 8 * (t - 3) + 4, secondOf (odd));
        }
    });
}

template <int N>
BA_DSP_TARGETS void downOne (const float* coefficients, float* state, float* delayMemory, const float* input, float* output, size_t numFrames) noexcept
{
    LaggedAllpasses<N, false> branches (coefficients, state);
    // Starts from the delayed branch's last output of the previous block, left and right, so that
    // the block border leaves no gap. Only two lanes carry data.
    auto delay = Lanes { delayMemory[0], delayMemory[1], 0.0f, 0.0f };

    runStage (branches, numFrames, [&] (size_t t, Octet& x) { spread (x, loadLanes (input + 4 * t)); },
              [&] (size_t t, Lanes y)
              {
                  const auto out = downStep (y, delay);
                  output[2 * t] = out[0];
                  output[2 * t + 1] = out[1];
              });

    delayMemory[0] = delay[0];
    delayMemory[1] = delay[1];
}

// The last stage's two steps, then the first stage's on their two results. The paired
// sections stay here: the later stage has too few sections for a lag's shuffles to pay,
// and lagging the first stage alone saved too little to carry a block's edge steps.
template <int N1, int N2>
BA_DSP_TARGETS void downTwo (const float* coefficients1, float* state1, float* delayMemory1,
              const float* coefficients2, float* state2, float* delayMemory2,
              const float* input, float* output, size_t numFrames) noexcept
{
    PairedAllpasses<N1, false> first (coefficients1, state1);
    PairedAllpasses<N2> second (coefficients2, state2);
    auto delay1 = Lanes { delayMemory1[0], delayMemory1[1], 0.0f, 0.0f };
    auto delay2 = Lanes { delayMemory2[0], delayMemory2[1], 0.0f, 0.0f };

    for (size_t i = 0; i < numFrames; ++i)
    {
        // Each host frame consumes four high-rate frames. Frames 4i and 4i + 1 give the even
        // middle-rate frame, 4i + 2 and 4i + 3 the odd one; the order counts, as both steps move
        // the second stage's states and delay2.
        const auto even = downStep (second.run (loadLanes (input + 8 * i)), delay2);
        const auto odd = downStep (second.run (loadLanes (input + 8 * i + 4)), delay2);
        const auto out = downStep (first.run (lowFrames (even, odd)), delay1);
        output[2 * i] = out[0];
        output[2 * i + 1] = out[1];
    }

    // Each stage has its own delayed frame, at its own rate, and both must be kept for the next
    // block.
    delayMemory1[0] = delay1[0];
    delayMemory1[1] = delay1[1];
    delayMemory2[0] = delay2[0];
    delayMemory2[1] = delay2[1];
}
#endif

} // namespace

OversamplingInterleave2TimesPolyphaseIIR<float, 2>::OversamplingInterleave2TimesPolyphaseIIR (float normalisedTransitionWidthUp, float stopbandAmplitudedBUp,
                                                                                              float normalisedTransitionWidthDown, float stopbandAmplitudedBDown)
    : OversamplingInterleaveStage (2)
{
    using Design = juce::dsp::FilterDesign<float>;

    const auto structureUp = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (normalisedTransitionWidthUp, stopbandAmplitudedBUp);
    // Sums the up and down filters' delays, both in samples of this stage's higher rate.
    latency = getLowFrequencyDelay (structureUp);

    const auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (normalisedTransitionWidthDown, stopbandAmplitudedBDown);
    latency += getLowFrequencyDelay (structureDown);

    appendAllpassCoefficients (structureUp, coefficientsUp);
    appendAllpassCoefficients (structureDown, coefficientsDown);

    // Two floats per section, left and right. The new memory is not zeroed by the resize, hence
    // the clears below.
    v1Up.setSize (1, 2 * coefficientsUp.size());
    v1Down.setSize (1, 2 * coefficientsDown.size());
    v1Up.clear();
    v1Down.clear();
}

// Puts the two branches over a common denominator: N1/D1 + N2/D2 = (N1·D2 + N2·D1) / (D1·D2). The
// sum is not halved, so the gain at DC is 2, which does not affect the phase that
// getLowFrequencyDelay reads.
juce::dsp::IIR::Coefficients<float> OversamplingInterleave2TimesPolyphaseIIR<float, 2>::getCoefficients (const Structure& structure)
{
    using Poly = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    Poly numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });

    const auto multiplyIn = [] (const juce::dsp::IIR::Coefficients<float>& section, Poly& numerator, Poly& denominator)
    {
        const auto& c = section.coefficients;

        // The leading denominator coefficient is 1 and not stored, so three values are a
        // first-order section (b0, b1, a1) and five a second-order one (b0, b1, b2, a1, a2).
        if (c.size() == 3 || c.size() == 4)
        {
            numerator = numerator.getProductWith (Poly ({ c[0], c[1] }));
            denominator = denominator.getProductWith (Poly ({ 1.0f, c[2] }));
        }
        else if (c.size() >= 5)
        {
            numerator = numerator.getProductWith (Poly ({ c[0], c[1], c[2] }));
            denominator = denominator.getProductWith (Poly ({ 1.0f, c[3], c[4] }));
        }
    };

    for (auto* section : structure.directPath)
        multiplyIn (*section, numerator1, denominator1);

    // Unlike appendAllpassCoefficients, this includes the path's leading one-sample delay, which
    // belongs to the filter's phase.
    for (auto* section : structure.delayedPath)
        multiplyIn (*section, numerator2, denominator2);

    // Polynomial's products are not const in this JUCE version.
    auto product1 = numerator1.getProductWith (denominator2);
    auto numerator = product1.getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> result;
    // The list must hold only what is added below: the numerator, then the denominator from its
    // second value on. A direct section with a = 0.5 and a bare delay in the other path give 0.5,
    // 1, 1, 0.5, then 0, 0.5, 0.
    result.coefficients.clearQuick();
    const auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        result.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        result.coefficients.add (denominator[i] * inversion);

    return result;
}

void OversamplingInterleave2TimesPolyphaseIIR<float, 2>::reset()
{
    OversamplingInterleaveStage::reset();
    v1Up.clear();
    v1Down.clear();
    // The delayed branch's last frame is kept outside the state buffers and would otherwise leak
    // into the first output after a reset.
    delayDown[0] = delayDown[1] = 0.0f;
}

void OversamplingInterleave2TimesPolyphaseIIR<float, 2>::processSamplesUp (const Chain::ConstBlock& inputBlock)
{
    const auto numFrames = inputBlock.getNumSamples();
    const auto* input = inputBlock.getChannelPointer (0);
    auto* output = buffer.getWritePointer (0);

   #if BA_OVERSAMPLING_LANES
    // Turns the section count into a template argument. When a kernel has run, the method must end
    // here, since the loop below would advance the same states again.
    if (withCount (coefficientsUp.size(), [&] (auto n)
                   { upOne<n()> (coefficientsUp.getRawDataPointer(), v1Up.getWritePointer (0), input, output, numFrames); }))
        return;
   #endif

    Branches branches (coefficientsUp.getRawDataPointer(), coefficientsUp.size(), v1Up.getWritePointer (0));

    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto x = StereoFrame::load (input + 2 * i);
        // The direct branch gives the even high-rate frame, the delayed branch the odd one, both
        // from the same input. Either passes DC at gain 1, so a constant input keeps its level
        // without scaling.
        branches.direct (x).store (output + 4 * i);
        branches.delayed (x).store (output + 4 * i + 2);
    }
}

void OversamplingInterleave2TimesPolyphaseIIR<float, 2>::processSamplesDown (Chain::Block& outputBlock)
{
    const auto numFrames = outputBlock.getNumSamples();
    const auto* input = buffer.getReadPointer (0);
    auto* output = outputBlock.getChannelPointer (0);

   #if BA_OVERSAMPLING_LANES
    if (withCount (coefficientsDown.size(), [&] (auto n)
                   { downOne<n()> (coefficientsDown.getRawDataPointer(), v1Down.getWritePointer (0), delayDown, input, output, numFrames); }))
        return;
   #endif

    Branches branches (coefficientsDown.getRawDataPointer(), coefficientsDown.size(), v1Down.getWritePointer (0));
    auto delay = StereoFrame::of (delayDown[0], delayDown[1]);
    // Two branches of unity gain at DC add up to 2, so the sum is halved.
    const auto half = StereoFrame::broadcast (0.5f);

    for (size_t i = 0; i < numFrames; ++i)
    {
        // Output i joins the direct branch's result for high-rate frame 2i with the delayed
        // branch's for frame 2i - 1: output 1 uses frames 2 and 1. That is the one-sample delay of
        // the delayed path.
        const auto d = branches.direct (StereoFrame::load (input + 4 * i));
        const auto e = branches.delayed (StereoFrame::load (input + 4 * i + 2));
        ((d + delay) * half).store (output + 2 * i);
        // Only after the sum has used the previous value.
        delay = e;
    }

    delayDown[0] = delay.left();
    delayDown[1] = delay.right();
}

bool OversamplingInterleave2TimesPolyphaseIIR<float, 2>::processSamplesUpThrough (OversamplingInterleave2TimesPolyphaseIIR& next,
                                                                                 const Chain::ConstBlock& inputBlock) noexcept
{
   #if BA_OVERSAMPLING_LANES
    // This stage is the one at the lower rate and next runs at twice its output. Both section
    // counts are turned into template arguments; a false result makes the chain run the stages one
    // by one.
    return withCount (coefficientsUp.size(), [&] (auto n1)
    {
        return withCount (next.coefficientsUp.size(), [&] (auto n2)
        {
            upTwo<n1(), n2()> (coefficientsUp.getRawDataPointer(), v1Up.getWritePointer (0),
                               next.coefficientsUp.getRawDataPointer(), next.v1Up.getWritePointer (0),
                               inputBlock.getChannelPointer (0), next.buffer.getWritePointer (0), inputBlock.getNumSamples());
        });
    });
   #else
    juce::ignoreUnused (next, inputBlock);
    return false;
   #endif
}

bool OversamplingInterleave2TimesPolyphaseIIR<float, 2>::processSamplesDownThrough (OversamplingInterleave2TimesPolyphaseIIR& next,
                                                                                   Chain::Block& outputBlock) noexcept
{
   #if BA_OVERSAMPLING_LANES
    return withCount (coefficientsDown.size(), [&] (auto n1)
    {
        return withCount (next.coefficientsDown.size(), [&] (auto n2)
        {
            // Reads the higher stage's buffer and writes the host-rate output directly, so this
            // stage's own buffer is not touched. Each stage brings its own states and delayed
            // frame.
            downTwo<n1(), n2()> (coefficientsDown.getRawDataPointer(), v1Down.getWritePointer (0), delayDown,
                                 next.coefficientsDown.getRawDataPointer(), next.v1Down.getWritePointer (0), next.delayDown,
                                 next.buffer.getReadPointer (0), outputBlock.getChannelPointer (0), outputBlock.getNumSamples());
        });
    });
   #else
    juce::ignoreUnused (next, outputBlock);
    return false;
   #endif
}

} // namespace BA
