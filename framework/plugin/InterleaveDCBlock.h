#pragma once

#include <framework/plugin/InterleaveIIR.h>

namespace BA
{

/** Takes DC off a stereo-interleaved block: asymmetric waveshaping leaves a DC part
    (and a thump when the level changes), which this stage removes without touching
    what can be heard.

    A second-order Butterworth high-pass at `cornerFrequency` (5 Hz unless the owner
    sets another before prepare): at 20 Hz it takes 0.02 dB, a DC step dies out
    within about 0.2 s, and it adds no latency. It runs as a plain double-precision
    section, so its DC rejection does not depend on the rate (far below −150 dB up to
    384 kHz).
*/
class InterleaveDCBlock : public juce::dsp::ProcessorBase
{
public:
    static constexpr double defaultCornerFrequency = 5.0;

    /** The corner in Hz; takes effect at the next prepare. */
    void setCornerFrequency (double newCornerFrequency) noexcept  { cornerFrequency = newCornerFrequency; }
    double getCornerFrequency() const noexcept  { return cornerFrequency; }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        section.setCoefficients (CoeffIIR<float>::designHighPass (spec.sampleRate, (float) cornerFrequency, 0.70710677f, 1.0f));
        reset();
    }

    void reset() override  { section.reset(); }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) override
    {
        processContext (context);
    }

    template <typename ProcessContext>
    void processContext (const ProcessContext& context) noexcept
    {
        Interleaved::process (context, [this] (auto* input, auto* output, size_t frames) { process (input, output, frames); });
    }

    /** `frames` stereo frames from `input` to `output` (may be the same). Before the
        first prepare the block passes unchanged. */
    void process (const float* input, float* output, size_t frames) noexcept
    {
        section.processSecondOrder (input, output, frames);
    }

private:
    double cornerFrequency = defaultCornerFrequency;
    InterleaveIIR section { passThrough() };

    static InterleaveIIR passThrough() noexcept
    {
        InterleaveIIR identity;
        identity.setCoefficients (CoeffIIR<float>::designIdentity (false));
        return identity;
    }
};

} // namespace BA
