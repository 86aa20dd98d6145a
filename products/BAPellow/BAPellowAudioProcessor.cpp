/*
 * Runs an overdrive on interleaved stereo frames, in place. prepareChain designs the fixed filters
 * for the host rate and builds the oversampler and the clean buffer; processChain relies on both,
 * so it must come first. A knob change is stored in an atomic by parameterChanged, and the
 * matching update method turns it into coefficients or a gain for a ramped section. processChain
 * splits the input, clips the drive path at the oversampler's rate and blends it with the buffered
 * clean path on the way through tone and level.
 */
#include "BAPellowAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <PedalControls.h>

namespace
{
using Design = BA::CoeffIIR<float>;

constexpr float levelOffsetDecibels = 3.0f;

BA::CoeffValues<float> designPrototype (double sampleRate, const std::array<float, 6>& h) noexcept
{
    // The rate is rounded to float before the design; the usual rates, such as 44100 or 96000, are
    // exact in float and pass unchanged.
    return Design::designFromAnalog ((double) (float) sampleRate, -1.0f, h[0], h[1], h[2], h[3], h[4], h[5], false);
}
} // namespace

BAPellowAudioProcessor::BAPellowAudioProcessor() : BA::PedalProcessor (BA::Products::BAPellow)
{
    // The IDs must match the strings tested in parameterChanged; a knob with another ID would
    // reach the base class but no part of the chain.
    addKnob ("Drive", "Drive");
    addKnob ("Tone", "Tone");
    addKnob ("Level", "Level");
    initialiseProcessor (true);
}

//==============================================================================
std::array<float, 6> BAPellowAudioProcessor::driveStage (float p) noexcept
{
    // The 500 kΩ drive pot in the op-amp's feedback with 51 kΩ, 4.7 kΩ, 47 nF and 51 pF.
    const auto r = BA::Pedal::audioTaper (p) * 500000.0f;
    // Used for both s² coefficients, which is what makes the gain return to 1 at high frequencies;
    // the two leading ones do the same at DC.
    const auto gamma = (r + 51000.0f) * 4700.0f * 4.7e-8f * 5.1e-11f;
    // The gain peaks at beta1 / alpha1, where the s² terms cancel the constants. For r = 0 that is
    // 0.00262 / 0.000224, about 11.7, near 6.6 kHz; for r = 500 kΩ it is about 105, near 2 kHz.
    // More resistance thus raises the hump and moves it down.
    const auto beta1 = r * 4.7e-8f + 0.002620501f + r * 5.1e-11f;
    const auto alpha1 = r * 5.1e-11f + 2.601e-6f + 0.0002209f;
    return { 1.0f, beta1, gamma, 1.0f, alpha1, gamma };
}

BA::CoeffValues<float> BAPellowAudioProcessor::designDrive (double sampleRate, float p) noexcept
{
    return designPrototype (sampleRate, driveStage (p));
}

std::array<float, 6> BAPellowAudioProcessor::toneNetwork (float p) noexcept
{
    // The 25 kΩ tone pot, reversed, over 1 % to 100 % of its travel.
    const auto u = 1.0f - (0.01f + 0.99f * juce::jlimit (0.0f, 1.0f, p));
    // u runs from 0.99 at p = 0 down to 0 at p = 1, so the pot never quite reaches its far end on
    // one side.
    const auto t = BA::Pedal::audioTaper (u);
    const auto ra = t * 25000.0f, rb = (1.0f - t) * 25000.0f;

    // The zero first term blocks DC. ra + rb is 25 kΩ at every position, so only the terms with ra
    // or rb alone, or their product, move. Towards high frequencies the gain is the ratio of the
    // s² terms: about 0.99 with rb = 0 and 0.671 / 0.122, about 5.5, with ra = 0.
    return { 0.0f,
             (ra + rb) * 100000.0f * 1.0e-6f,
             (ra * rb + 1000.0f * rb + 220.0f * rb + 220.0f * ra) * 100000.0f * 1.0e-6f * 2.2e-7f,
             ra + rb,
             0.001f * ra + 0.001f * rb + 2.2e-7f * ra * rb + 4.84e-5f * rb + 4.84e-5f * ra + 0.1f * rb + 0.1f * ra,
             (1000.0f * ra * rb + 220000.0f * rb + 220000.0f * ra + 100000.0f * ra * rb + 2.2e7f * rb + 2.2e7f * ra) * 1.0e-6f * 2.2e-7f };
}

BA::CoeffValues<float> BAPellowAudioProcessor::designTone (double sampleRate, float p) noexcept
{
    return designPrototype (sampleRate, toneNetwork (p));
}

float BAPellowAudioProcessor::levelDecibels (float p) noexcept
{
    return BA::Pedal::outputLevelDecibels (p, levelOffsetDecibels);
}

//==============================================================================
void BAPellowAudioProcessor::prepareChain (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    // Two floats per stereo frame. processChain writes one clean frame per input frame, so a block
    // must not exceed maximumBlockSize.
    cleanBlock.allocate (2 * (size_t) spec.maximumBlockSize, true);

    setFixed (inputHighPass, Design::designHighPass (fs, 193.0f, 0.70710677f, 1.0f));
    setFixed (cleanLowPass, Design::designFirstOrderLowPass (fs, 12913.0f, 1.0f));
    // The factor is about 0.067, so the drive stage's peak gain of 11.7 to 105 comes to at most
    // about 0.8 to 7 ahead of the clipper.
    setFixed (driveLowPass, Design::designFirstOrderLowPass (fs, 7817.0f, std::pow (10.0f, -1.1735f)));
    setFixed (outputLowPass, Design::designFirstOrderLowPass (fs, 1029.0f, 1.0f));

    driveSection.prepare (spec, rampSeconds);

    levelGain.setRampSeconds (rampSeconds);
    levelGain.prepare (spec);

    toneSection.setRampSeconds (rampSeconds);
    toneSection.prepare (spec);

    // Rebuilt on each prepare because the factor depends on the host rate. The old object is
    // destroyed here, so processChain must not be running.
    oversampler = std::make_unique<BA::OversamplingIIR> (BA::OversamplingIIR::factorForSampleRate (fs));
    oversampler->prepare (spec);
}

void BAPellowAudioProcessor::resetChain() noexcept
{
    driveSection.reset();

    for (auto* s : { &inputHighPass, &cleanLowPass, &driveLowPass, &outputLowPass })
        s->reset();

    toneSection.reset();

    // Null until the first prepareChain. The clean buffer needs no clearing, as each block writes
    // it before reading it.
    if (oversampler != nullptr)
        oversampler->reset();

    levelGain.reset();
}

//==============================================================================
void BAPellowAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Drive")
    {
        // Knobs run from 0 to 10 and the curves from 0 to 1, so 5 becomes 0.5. The store must
        // precede the update, which reads the atomic back.
        drive = newValue / 10.0f;
        updateDrive();
    }
    else if (parameterID == "Tone")
    {
        tone = newValue / 10.0f;
        updateTone();
    }
    else if (parameterID == "Level")
    {
        level = newValue / 10.0f;
        updateLevel();
    }

    BA::PedalProcessor::parameterChanged (parameterID, newValue);
}

void BAPellowAudioProcessor::updateDrive()
{
    // The value is loaded inside the lambda, so a run uses the newest position rather than the one
    // that triggered it.
    driveUpdate.run ([this] { driveSection.setCoefficients (designDrive (getDesignRate(), drive.load())); });
}

void BAPellowAudioProcessor::updateTone()
{
    toneUpdate.run ([this] { toneSection.setCoefficients (designTone (getDesignRate(), tone.load())); });
}

void BAPellowAudioProcessor::updateLevel()
{
    levelUpdate.run ([this] { levelGain.setGainDecibels (levelDecibels (level.load())); });
}

//==============================================================================
BA_DSP_TARGETS void BAPellowAudioProcessor::processChain (float* frames, size_t numFrames) noexcept
{
    auto* clean = cleanBlock.get();

    // The input high-pass feeds both paths' low-passes, and the drive path's goes on
    // into the drive stage, all in one pass.
    {
        BA::InterleaveIIR::SecondOrderKernel highPass (inputHighPass);
        BA::InterleaveIIR::FirstOrderKernel cleanPath (cleanLowPass), drivePath (driveLowPass);
        BA::InterleaveIIRSmooth::Kernel<2> driveStage (driveSection);

        for (size_t i = 0; i < numFrames; ++i)
        {
            // Loaded before either store, since the drive path's result overwrites this same
            // frame.
            const auto x = highPass.tick (BA::StereoFrameDouble::load (frames + 2 * i));
            cleanPath.tick (x).store (clean + 2 * i);
            driveStage.tick (drivePath.tick (x)).store (frames + 2 * i);
        }

        // The kernels carry the filter memory through the loop; without saving it, the next block
        // would resume from old state and click.
        highPass.save (inputHighPass);
        cleanPath.save (cleanLowPass);
        drivePath.save (driveLowPass);
        driveStage.save (driveSection);
    }

    const auto high = oversampler->processUp (frames, numFrames);

    // The waveshaper counts single samples, not frames: 64 frames at a factor of 4 are 256
    // high-rate frames, hence 512 samples.
    if (auto* h = BA::Interleaved::frames (high))
        waveshaper.process (h, 2 * BA::Interleaved::numFrames (high));

    oversampler->processDown (frames, numFrames);

    // The blend, the tone network, the output low-pass and the level in one pass, in
    // double precision from the blend to the level.
    {
        struct Blend
        {
            // Each call consumes one clean frame, so it must be called once per frame and in
            // order, or the two paths drift apart.
            BA::StereoFrameDouble tick (BA::StereoFrame drive) noexcept
            {
                const auto dry = BA::StereoFrameDouble::load (cleanIn);
                cleanIn += 2;
                return BA::StereoFrameDouble::from (drive) * driveGain + dry * cleanGain;
            }

            const float* cleanIn;
            BA::StereoFrameDouble driveGain, cleanGain;
        };

        struct Output
        {
            // Both precisions are accepted because the tone section decides which kind of frame it
            // hands on.
            BA::StereoFrameDouble tick (BA::StereoFrameDouble x) noexcept  { return gain.tick (lowPass.tick (x)); }
            BA::StereoFrame tick (BA::StereoFrame x) noexcept  { return gain.tick (lowPass.tick (x)); }

            BA::InterleaveIIR::FirstOrderKernel lowPass;
            BA::InterleaveGain<float, 2>::Kernel gain;
        };

        Blend blend { clean, BA::StereoFrameDouble::broadcast ((double) driveMix), BA::StereoFrameDouble::broadcast ((double) cleanMix) };
        Output output { BA::InterleaveIIR::FirstOrderKernel (outputLowPass), BA::InterleaveGain<float, 2>::Kernel (levelGain) };
        toneSection.processBetween (blend, output, frames, frames, numFrames);
        output.lowPass.save (outputLowPass);
    }
}
