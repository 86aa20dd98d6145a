/*
 * Runs a fuzz on interleaved stereo frames, in place, in three passes: input gain and voicing, two
 * clippers around a coupling filter at the raised rate, then high-pass, tone, peaks and volume.
 * prepareChain designs the fixed filters and picks the oversampling from the host rate, which also
 * sets the rate the coupling is designed for. parameterChanged stores a control in an atomic and
 * calls the update method that feeds the ramped gain or tone section. Filter memory lives in the
 * member sections and is borrowed by kernels for one pass at a time.
 */
#include "FelderAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <PedalControls.h>

namespace
{
using Design = BA::CoeffIIR<float>;

// Sustain and Volume: attenuation of the pots in dB at 0, 0.25, 0.5, 0.75 and 1.
constexpr std::array<float, 5> sustainAttenuation { 40.5f, 22.5f, 13.84f, 7.95f, 0.0f };
constexpr std::array<float, 5> volumeAttenuation { 41.01f, 24.46f, 15.1f, 6.93f, 0.0f };
// Unlike the two tables above, these are pot positions rather than decibels, and toneNetwork bends
// them further.
constexpr std::array<float, 5> toneTaper { 0.42f, 0.45f, 0.75f, 0.87f, 1.0f };

constexpr float padDecibels = 15.0f;
} // namespace

FelderAudioProcessor::FelderAudioProcessor() : BA::PedalProcessor (BA::Products::Felder)
{
    addKnob ("Sustain", "Sustain");
    addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Pad15dB", 1 }, "15 dB Pad", false));
    addKnob ("Tone", "Tone");
    addKnob ("Volume", "Volume");
    initialiseProcessor (true);
}

//==============================================================================
float FelderAudioProcessor::sustainDecibels (float p, bool padOn) noexcept
{
    // Position 0.5 gives 9 - 13.84 = -4.84 dB, or -19.84 dB with the pad; the ends of the travel
    // give -31.5 dB and 9 dB.
    return 9.0f - BA::Pedal::interpolate (sustainAttenuation, p) - (padOn ? padDecibels : 0.0f);
}

float FelderAudioProcessor::volumeLevel (float p) noexcept
{
    // The table stops at 41 dB of attenuation, which is still audible, so the lowest hundredth of
    // the travel is forced to silence. Position 0.5 gives 15.1 dB of attenuation, a gain of about
    // 0.176.
    return p < 0.01f ? 0.0f : BA::Pedal::decibelsToGain (-BA::Pedal::interpolate (volumeAttenuation, p));
}

std::array<double, 6> FelderAudioProcessor::toneNetwork (float p) noexcept
{
    const auto b = BA::Pedal::interpolate (toneTaper, p);
    // Bends the taper while keeping 1 at 1: b = 0.42 gives about 0.10 and b = 0.75 about 0.41, so
    // the wiper never reaches the pot's lower end.
    const auto t = (double) (b * std::exp (2.4f * b - 2.4f));

    // The 100 kΩ tone pot split at the wiper, between the two RC branches.
    const auto ra = (1.0 - t) * 100000.0, rb = t * 100000.0;
    constexpr double r1 = 22000.0, r2 = 39000.0, c1 = 4.0e-9, c2 = 1.0e-8;

    // At DC the gain is (ra + r1) / 161000, as the resistances always add up to 161 kΩ; at high
    // frequencies it reduces to rb / (ra + rb), which is t. Over the travel the bass thus falls
    // from about 0.69 to 0.14 while the treble rises from about 0.10 to 1.
    return { ra + r1,
             (ra + r2 + rb) * r1 * c1,
             rb * r1 * r2 * c2 * c1,
             ra + r1 + r2 + rb,
             ra * r1 * c1 + r1 * r2 * c2 + ra * r2 * c2 + r1 * r2 * c1 + rb * r1 * c1 + rb * r2 * c2,
             (ra + rb) * r1 * r2 * c2 * c1 };
}

BA::CoeffValues<float> FelderAudioProcessor::designTone (double sampleRate, float p) noexcept
{
    const auto n = toneNetwork (p);
    // The network is worked out in double and rounded to float only here, as the design call takes
    // floats.
    return Design::designFromAnalog ((double) (float) sampleRate, -1.0f, (float) n[0], (float) n[1], (float) n[2],
                                     (float) n[3], (float) n[4], (float) n[5], false);
}

int FelderAudioProcessor::numOversamplingStages (double sampleRate) noexcept
{
    if (sampleRate > 100000.0)
        return 0;

    // 48 kHz gets two stages and 96 kHz one, so both clip at 192 kHz.
    return sampleRate > 50000.0 && sampleRate < 100000.0 ? 1 : 2;
}

int FelderAudioProcessor::getOversamplingFactor() const noexcept
{
    // 0 means that prepareChain has not run yet; without any stage the object still exists.
    return oversampler != nullptr ? (int) oversampler->getOversamplingFactor() : 0;
}

//==============================================================================
void FelderAudioProcessor::prepareChain (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    setFixed (preLowPass, Design::designLowPass (fs, 644.0f, 0.70710677f, 1.0f));
    // The factor is about 2.79, or 8.9 dB, ahead of the clippers; the two peaks after them cut by
    // 2.1 dB and 3.2 dB.
    setFixed (prePeak, Design::designPeak (fs, 889.0f, 0.72f, std::pow (10.0f, 0.445f)));
    setFixed (postPeak1, Design::designPeak (fs, 316.0f, 0.84f, std::pow (10.0f, -0.105f)));
    setFixed (postPeak2, Design::designPeak (fs, 12159.0f, 0.88f, std::pow (10.0f, -0.16f)));
    // Asymmetric clipping shifts the signal's mean, and this removes the resulting DC before the
    // tone network and the volume.
    setFixed (outputHighPass, Design::designFirstOrderHighPass (fs, 10.0f, 1.0f));

    toneSection.setRampSeconds (rampSeconds);
    toneSection.prepare (spec);

    for (auto* gain : { &sustainGain, &volumeGain })
    {
        gain->setRampSeconds (rampSeconds);
        gain->prepare (spec);
    }

    const auto stages = numOversamplingStages (fs);
    // Built and sized in a local first, so the member never holds a half-prepared chain.
    auto chain = std::make_unique<BA::OversamplingInterleave<float, 2>>();
    chain->buildChain (stages);
    chain->initProcessing (spec.maximumBlockSize);
    oversampler = std::move (chain);

    // −s / (s + 2π·60): the coupling between the two transistor stages, which also
    // inverts the signal, so that the second stage clips the other half-wave harder.
    const auto highRate = (double) (1 << stages) * fs;

    // Designed for the raised rate, for example 4 × 48000 = 192000, because it runs between the
    // clippers. Both s² coefficients are zero, which lets processChain use a first-order kernel. A
    // rate of zero gets an identity instead, without a design that depends on the rate.
    if (highRate > 0.0)
        setFixed (coupling, Design::designFromAnalog (highRate, 60.0f, 0.0f, -1.0f, 0.0f, 376.99112f, 1.0f, 0.0f, true));
    else
        setFixed (coupling, Design::designIdentity (true));
}

void FelderAudioProcessor::resetChain() noexcept
{
    for (auto* s : { &preLowPass, &prePeak, &postPeak1, &postPeak2, &outputHighPass, &coupling })
        s->reset();

    toneSection.reset();

    // A reset may come before the first prepareChain, when there is no chain to clear.
    if (oversampler != nullptr && oversampler->isReadyToProcess())
        oversampler->reset();

    sustainGain.reset();
    volumeGain.reset();
}

//==============================================================================
void FelderAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Sustain")
    {
        sustain = newValue / 10.0f;
        updateSustain();
    }
    else if (parameterID == "Pad15dB")
    {
        // A switch arrives as 0 or 1 and isn't scaled like the knobs. It shares one gain with
        // Sustain, so either control recomputes that gain from both atomics.
        pad = newValue;
        updateSustain();
    }
    else if (parameterID == "Tone")
    {
        tone = newValue / 10.0f;
        updateTone();
    }
    else if (parameterID == "Volume")
    {
        volume = newValue / 10.0f;
        updateVolume();
    }

    BA::PedalProcessor::parameterChanged (parameterID, newValue);
}

void FelderAudioProcessor::updateSustain()
{
    sustainUpdate.run ([this] { sustainGain.setGainDecibels (sustainDecibels (sustain.load(), pad.load() >= 0.5f)); });
}

void FelderAudioProcessor::updateTone()
{
    toneUpdate.run ([this] { toneSection.setCoefficients (designTone (getDesignRate(), tone.load())); });
}

void FelderAudioProcessor::updateVolume()
{
    // Set as a linear gain because silence, a gain of 0, has no finite decibel value.
    volumeUpdate.run ([this] { volumeGain.setGain (volumeLevel (volume.load())); });
}

//==============================================================================
BA_DSP_TARGETS void FelderAudioProcessor::processChain (float* frames, size_t numFrames) noexcept
{
    // The input gain and the voicing before the clippers in one pass, and everything
    // after them in another, so that the sections' recursions overlap; between the
    // sections of a pass the signal stays in double precision.
    {
        // The gain works on float frames; the signal is widened after it and rounded again when
        // the peak's result is stored.
        BA::InterleaveGain<float, 2>::Kernel gain (sustainGain);
        BA::InterleaveIIR::SecondOrderKernel lowPass (preLowPass), peak (prePeak);

        for (size_t i = 0; i < numFrames; ++i)
            peak.tick (lowPass.tick (BA::StereoFrameDouble::from (gain.tick (BA::StereoFrame::load (frames + 2 * i))))).store (frames + 2 * i);

        lowPass.save (preLowPass);
        peak.save (prePeak);
    }

    if (oversampler != nullptr)
    {
        // The block claims one channel of numFrames samples, yet each of these is a stereo pair,
        // so it covers 2 * numFrames floats. Code that reads it as plain mono would see only half.
        const juce::dsp::AudioBlock<const float> input (&frames, 1, numFrames);
        auto high = oversampler->processSamplesUp (input);

        if (auto* h = high.getNumChannels() > 0 ? high.getChannelPointer (0) : nullptr)
        {
           #if BA_FIRST_ORDER_FOUR_FRAMES
            // Either kernel is built from coupling and saved back to it, so the filter's memory
            // carries on from block to block whichever is compiled in.
            BA::FirstOrderFourFrames between (coupling);
           #else
            BA::InterleaveIIR::FirstOrderKernel between (coupling);
           #endif
            // Clips, filters through the coupling and clips again in one call. The count is in
            // frames here, unlike a plain count of floats.
            waveshaper.processTwiceAround (h, high.getNumSamples(), between);
            between.save (coupling);
        }

        juce::dsp::AudioBlock<float> output (&frames, 1, numFrames);
        oversampler->processSamplesDown (output);
    }

    {
        // The high-pass hands the tone control a double-precision frame, which stays so
        // through the peaks; the level rounds once.
        struct Input
        {
            BA::InterleaveIIR::FirstOrderKernel highPass;
            BA::StereoFrameDouble tick (BA::StereoFrame x) noexcept  { return highPass.tick (BA::StereoFrameDouble::from (x)); }
        };

        struct Output
        {
            BA::InterleaveIIR::SecondOrderKernel peak1, peak2;
            BA::InterleaveGain<float, 2>::Kernel gain;

            // The peaks run in double, and the rounding comes just before the gain, which takes
            // float frames.
            BA::StereoFrame tick (BA::StereoFrameDouble x) noexcept  { return gain.tick (peak2.tick (peak1.tick (x)).toFloat()); }
            // Widens a float frame and forwards it, so both kinds follow the same path through the
            // peaks.
            BA::StereoFrame tick (BA::StereoFrame x) noexcept  { return tick (BA::StereoFrameDouble::from (x)); }
        };

        Input input { BA::InterleaveIIR::FirstOrderKernel (outputHighPass) };
        Output output { BA::InterleaveIIR::SecondOrderKernel (postPeak1), BA::InterleaveIIR::SecondOrderKernel (postPeak2),
                        BA::InterleaveGain<float, 2>::Kernel (volumeGain) };
        // Reads and writes the same buffer: each frame passes input, tone and output before its
        // place is overwritten.
        toneSection.processBetween (input, output, frames, frames, numFrames);
        // The kernels inside the two structs are copies of their own, so their state must go back
        // before the scope ends.
        input.highPass.save (outputHighPass);
        output.peak1.save (postPeak1);
        output.peak2.save (postPeak2);
    }
}
