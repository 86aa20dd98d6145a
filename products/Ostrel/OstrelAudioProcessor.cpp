/*
 * Drives a stereo signal into an oversampled clipper and then darkens and levels it, all in place
 * on interleaved frames. Each knob has its own atomic, update function and serialised hand-over,
 * so a change redesigns only the sections that depend on it. Drive moves both the gain stage and
 * the low-pass ahead of the clipper, Filter the tone low-pass after it, and Level the gain near
 * the end. prepareChain must run before processChain, which uses the oversampler without testing
 * for it.
 */
#include "OstrelAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <PedalControls.h>

namespace
{
using Design = BA::CoeffIIR<float>;
using Lattice = BA::CoeffLattice<float>;

// At Drive positions 0, 0.25, 0.5, 0.75 and 1.
constexpr std::array<float, 5> driveLowPassCorners { 6471.0f, 4570.0f, 3212.0f, 2212.0f, 935.0f };

constexpr float twoPi = 6.2831855f;
} // namespace

OstrelAudioProcessor::OstrelAudioProcessor() : BA::PedalProcessor (BA::Products::Ostrel)
{
    // The names are also the identifiers that parameterChanged compares, so both places must
    // change together.
    addKnob ("Drive", "Drive");
    addKnob ("Filter", "Filter");
    addKnob ("Level", "Level");
    initialiseProcessor (true);
}

//==============================================================================
std::pair<BA::CubicPolynomial, BA::CubicPolynomial> OstrelAudioProcessor::driveStage (float p) noexcept
{
    // The 100 kΩ drive pot in the op-amp's feedback.
    const auto r = 100000.0 * (double) BA::Pedal::audioTaper (p);

    // The fixed numbers are time constants: 47 · 2.2e-6 = 0.0001034 and 560 · 4.7e-6 = 0.002632,
    // and 2.721488e-7 in a2 is their product. Changing one part value means changing each of these
    // as well.
    const auto a1 = r * 1.0e-10 + 0.0001034 + 0.002632;
    // The numerator repeats the denominator's terms and adds larger ones in r. At r = 100 kΩ, a1
    // is 0.0027454 and b1 is 0.6927454; as r nears 0 the two polynomials meet and the stage turns
    // flat.
    const auto b1 = r * 4.7e-6 + a1 + r * 2.2e-6;
    const auto a2 = 47.0 * r * 2.2e-6 * 1.0e-10 + 560.0 * r * 4.7e-6 * 1.0e-10 + 2.721488e-7;
    const auto b2 = 47.0 * r * 4.7e-6 * 2.2e-6 + a2 + 560.0 * r * 4.7e-6 * 2.2e-6;
    const auto a3 = 560.0 * r * 47.0 * 4.7e-6 * 2.2e-6 * 1.0e-10;

    // Ascending powers of s. The equal first and last terms hold the gain at 1 at DC and, with r
    // above 0, towards 1 at very high frequencies, so the boost lies between them.
    return { { 1.0, b1, b2, a3 }, { 1.0, a1, a2, a3 } };
}

std::array<BA::CoeffValues<float>, 2> OstrelAudioProcessor::designDriveStage (double sampleRate, float p) noexcept
{
    const auto [numerator, denominator] = driveStage (p);

    std::array<BA::AnalogSection, 2> n {}, d {};
    const auto g = BA::tfToSections (n, d, numerator, denominator);
    // The factoring returns the overall gain separately. It is folded into the first section's
    // numerator together with the stage's fixed gain, so neither needs a multiply of its own in
    // the audio loop.
    BA::scaleSection (n[0], g * (double) driveStageGain);

    const auto rate = (double) (float) sampleRate;
    return { Design::designFromAnalog (rate, -1.0f, (float) n[0][0], (float) n[0][1], (float) n[0][2],
                                       (float) d[0][0], (float) d[0][1], (float) d[0][2], false),
             Design::designFromAnalog (rate, -1.0f, (float) n[1][0], (float) n[1][1], (float) n[1][2],
                                       (float) d[1][0], (float) d[1][1], (float) d[1][2], true) };
}

float OstrelAudioProcessor::driveLowPassCorner (float p) noexcept
{
    return BA::Pedal::interpolate (driveLowPassCorners, p);
}

BA::CoeffValues<float> OstrelAudioProcessor::designDriveLowPass (double sampleRate, float p) noexcept
{
    // The negated test catches NaN as well as zero and negative rates. The identity is second
    // order, to match the filter designed below.
    if (! (sampleRate > 0.0))
        return Design::designIdentity (false);

    const auto f = driveLowPassCorner (p);
    const auto g = std::pow (10.0f, 0.2155f);
    const auto q = 0.70710677f;
    const auto w = twoPi * f;
    // Dividing through by q gives g·w² / (w² + (w/q)·s + s²), a second-order low-pass with a Q of
    // 0.7071 and a DC gain of 10^0.2155, about 1.64 or +4.31 dB. At half Drive its corner is 3212
    // Hz.
    return Design::designFromAnalog (sampleRate, f, q * g * w * w, 0.0f, 0.0f, q * w * w, w, q, false);
}

float OstrelAudioProcessor::toneCorner (float p) noexcept
{
    // The tone pot's position through its skewed (0.3) taper, 100 kΩ + 1.5 kΩ into 3.3 nF.
    const auto b = std::pow (juce::jlimit (0.0f, 1.0f, p), 1.0f / 0.3f);
    // Turning Filter up lowers the corner: about 32 kHz at 0, where only the 1.5 kΩ remains and
    // keeps the divisor above zero, and about 475 Hz at 1. At 0.5, b is 0.0992, which gives 11.4
    // kΩ and about 4220 Hz.
    return 1.0f / ((100000.0f * b + 1500.0f) * twoPi * 3.3e-9f);
}

float OstrelAudioProcessor::levelDecibels (float p) noexcept
{
    return BA::Pedal::outputLevelDecibels (p, 0.0f);
}

//==============================================================================
void OstrelAudioProcessor::prepareChain (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    setFixed (inputHighPass, Design::designFirstOrderHighPass (fs, 86.0f, 1.0f));
    // The pass-band gain of −27.47 dB is part of this filter, so the level after the clipper
    // changes if the section is replaced or bypassed.
    setFixed (outputLowPass, Design::designFirstOrderLowPass (fs, 6471.0f, std::pow (10.0f, -1.3735f)));
    setFixed (peak1, Design::designPeak (fs, 1276.0f, 0.75f, std::pow (10.0f, -0.235f)));
    setFixed (peak2, Design::designPeak (fs, 10867.0f, 1.3f, std::pow (10.0f, 0.08f)));
    setFixed (outputCoupling, Design::designFirstOrderHighPass (fs, outputCouplingHz, 1.0f));

    driveStageSection.setRampSeconds (rampSeconds);
    driveStageSection.prepare (spec);

    toneLowPass.prepare (spec, rampSeconds);
    driveLowPass.prepare (spec, rampSeconds);

    levelGain.setRampSeconds (rampSeconds);
    levelGain.prepare (spec);

    // Built anew on each prepare because the factor depends on the sample rate. This allocates, so
    // it belongs here and not in the audio path.
    oversampler = std::make_unique<BA::OversamplingIIR> (BA::OversamplingIIR::factorForSampleRate (fs));
    oversampler->prepare (spec);
}

void OstrelAudioProcessor::resetChain() noexcept
{
    toneLowPass.reset();
    driveLowPass.reset();

    for (auto* s : { &inputHighPass, &outputLowPass, &peak1, &peak2, &outputCoupling })
        s->reset();

    driveStageSection.reset();

    // A reset may come before the first prepare, when there is no oversampler yet.
    if (oversampler != nullptr)
        oversampler->reset();

    levelGain.reset();
}

//==============================================================================
void OstrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Drive")
    {
        // Maps the knob's 0 to 10 onto 0 to 1, so 2.5 becomes 0.25. It is stored first because the
        // update reads the atomic, not newValue.
        drive = newValue / 10.0f;
        updateDrive();
    }
    else if (parameterID == "Filter")
    {
        filter = newValue / 10.0f;
        updateFilter();
    }
    else if (parameterID == "Level")
    {
        level = newValue / 10.0f;
        updateLevel();
    }

    BA::PedalProcessor::parameterChanged (parameterID, newValue);
}

void OstrelAudioProcessor::updateDrive()
{
    driveUpdate.run ([this]
                     {
                         const auto rate = getDesignRate();
                         // One read serves both designs, so the stage and its low-pass agree on
                         // the position even when the knob moves during the run.
                         const auto p = drive.load();
                         const auto sections = designDriveStage (rate, p);
                         driveStageSection.setCoefficients (sections[0], sections[1]);
                         driveLowPass.setCoefficients (Lattice::designFromIIR (designDriveLowPass (rate, p)));
                     });
}

void OstrelAudioProcessor::updateFilter()
{
    filterUpdate.run ([this]
                      {
                          // Designed in direct form, then converted, because toneLowPass is a
                          // lattice section and takes lattice coefficients.
                          const auto lowPass = Design::designFirstOrderLowPass (getDesignRate(), toneCorner (filter.load()), 1.0f);
                          toneLowPass.setCoefficients (Lattice::designFromIIR (lowPass));
                      });
}

void OstrelAudioProcessor::updateLevel()
{
    levelUpdate.run ([this] { levelGain.setGainDecibels (levelDecibels (level.load())); });
}

//==============================================================================
BA_DSP_TARGETS void OstrelAudioProcessor::processChain (float* frames, size_t numFrames) noexcept
{
    // The input high-pass, the drive stage and its low-pass in one pass, in double
    // precision from the first to the last.
    {
        // Adapts the first-order kernel to the stage's input: it widens the incoming frame to
        // double before filtering. The low-pass needs no such wrapper, as it receives frames that
        // are already double.
        struct HighPass
        {
            BA::StereoFrameDouble tick (BA::StereoFrame x) noexcept  { return kernel.tick (BA::StereoFrameDouble::from (x)); }

            BA::InterleaveIIR::FirstOrderKernel kernel;
        };

        HighPass highPass { BA::InterleaveIIR::FirstOrderKernel (inputHighPass) };
        BA::InterleaveLattice::Kernel<2> lowPass (driveLowPass);
        // Each frame runs through highPass, the drive stage and lowPass in turn. Source and
        // destination are the same buffer.
        driveStageSection.processBetween (highPass, lowPass, frames, frames, numFrames);
        // The kernels hold the running filter state, and saving it lets the next block carry on
        // without a break.
        highPass.kernel.save (inputHighPass);
        lowPass.save (driveLowPass);
    }

    const auto high = oversampler->processUp (frames, numFrames);

    // The waveshaper counts samples, not frames, hence the factor of 2 for the interleaved pair.
    // It alters the oversampler's block in place, and processDown then filters that block back
    // into frames.
    if (auto* h = BA::Interleaved::frames (high))
        waveshaper.process (h, 2 * BA::Interleaved::numFrames (high));

    oversampler->processDown (frames, numFrames);

    // The tone control, the output voicing, the level and the output coupling in one
    // pass in double precision.
    {
        BA::InterleaveLattice::Kernel<1> tone (toneLowPass);
        BA::InterleaveIIR::FirstOrderKernel lowPass (outputLowPass), coupling (outputCoupling);
        BA::InterleaveIIR::SecondOrderKernel p1 (peak1), p2 (peak2);
        BA::InterleaveGain<float, 2>::Kernel gain (levelGain);

        for (size_t i = 0; i < numFrames; ++i)
        {
            // The calls nest, so the order reads from the inside out: tone, output low-pass, first
            // peak, second peak.
            const auto voiced = p2.tick (p1.tick (lowPass.tick (tone.tick (BA::StereoFrameDouble::load (frames + 2 * i)))));
            coupling.tick (gain.tick (voiced)).store (frames + 2 * i);
        }

        tone.save (toneLowPass);
        lowPass.save (outputLowPass);
        p1.save (peak1);
        p2.save (peak2);
        coupling.save (outputCoupling);
    }
}
