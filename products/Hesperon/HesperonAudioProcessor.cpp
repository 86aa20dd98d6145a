/*
 * Splits each stereo frame into a levelled, low-passed clean signal and a filtered, clipped drive
 * signal, then blends the two and shapes the sum in place. Knob changes travel one way:
 * parameterChanged stores a position from 0 to 1 in an atomic, the matching update designs
 * coefficients from it with the static functions, and the ramped sections pick them up.
 * processChain relies on the buffer and oversampler that prepareChain creates, so preparing must
 * come first. Within a block, the first pass fills cleanBlock and the last loop reads it back.
 */
#include "HesperonAudioProcessor.h"

#include <framework/plugin/LaggedSectionPairs.h>

#include <framework/plugin/DspTargets.h>

#include <PedalControls.h>

namespace
{
using Design = BA::CoeffIIR<float>;
using Lattice = BA::CoeffLattice<float>;

// At Gain, Treble positions 0, 0.25, 0.5, 0.75 and 1.
constexpr std::array<float, 5> gainTaper { 0.0f, 0.85f, 0.9f, 0.93f, 1.0f };
// In hertz. The first two entries are equal, so the corner stays at 2099 Hz over the first quarter
// of the knob, then falls and lets more bass into the gain circuit as Gain rises.
constexpr std::array<float, 5> inputHighPassCorners { 2099.0f, 2099.0f, 1276.0f, 700.0f, 600.0f };
constexpr std::array<float, 5> cleanLevels { -7.0f, -8.2f, -14.6f, -16.0f, -17.62f };
constexpr std::array<float, 5> trebleQs { 0.36f, 0.36f, 0.5f, 0.5f, 0.5f };
constexpr std::array<float, 5> trebleGains { -11.6f, -5.9f, 1.0f, 7.2f, 12.3f };

constexpr float trebleFrequency = 1486.0f;
constexpr float outputOffsetDecibels = 7.0f;
constexpr float twoPi = 6.2831855f;
} // namespace

HesperonAudioProcessor::HesperonAudioProcessor() : BA::PedalProcessor (BA::Products::Hesperon)
{
    // These names must match the strings tested in parameterChanged, or a knob would move without
    // reaching its section.
    addKnob ("Gain", "Gain");
    addKnob ("Treble", "Treble");
    addKnob ("Output", "Output");
    initialiseProcessor (true);
}

//==============================================================================
float HesperonAudioProcessor::driveMix() noexcept
{
    // About 0.102, or −19.84 dB. The member driveMixGain keeps the result from construction, so
    // the audio path never calls pow for it.
    return std::pow (10.0f, -0.992f);
}

std::pair<BA::CubicPolynomial, BA::CubicPolynomial> HesperonAudioProcessor::gainCircuit (float p) noexcept
{
    // The 100 kΩ gain pot, split at the wiper.
    const auto x = (double) BA::Pedal::interpolate (gainTaper, p);
    // At p = 0.5 the taper gives 0.9, so a is about 90 kΩ and b about 10 kΩ. At p = 0, a is 0: the
    // whole numerator and the cubic term vanish, so the circuit passes nothing.
    const auto a = 100000.0 * x, b = 100000.0 * (1.0 - x);

    // The decimals further down are products of three time constants: 10000 · 6.8e-8 = 0.00068,
    // 422000 · 3.9e-10 = 0.00016458 and 15000 · 8.2e-8 = 0.00123. Their pairwise products give
    // 1.119144e-7, 8.364e-7 and 2.024334e-7. A changed part value must therefore be carried
    // through every term that contains it, here and in both polynomials.
    const auto b3 = (b + 2000.0) * 6.8e-8 * 10000.0 * 3.9e-10 * 8.2e-8 * 422000.0 * 15000.0 * a;

    const BA::CubicPolynomial numerator {
        a * b + 2000.0 * a + 15000.0 * a + 422000.0 * a,
        a * (0.00068 * b + 1.36 + 10.2 + 286.96 + 0.00016458 * b + 0.32916 + 2.4687 + 519.06 + 0.00123 * b + 2.46),
        a * (1.119144e-7 * b + 0.0002238288 + 0.001678716 + 0.3529608 + 8.364e-7 * b + 0.0016728 + 2.024334e-7 * b + 0.0004048668),
        b3
    };

    // Both polynomials end in the same b3, so for a above 0 the gain tends to 1 at high
    // frequencies. At DC it is the ratio of the constant terms: with a = 90 kΩ and b = 10 kΩ,
    // 4.041e10 / 2.7e9, about 15 or 23.5 dB.
    const BA::CubicPolynomial denominator {
        10000.0 * b + a * b + 2000.0 * a + 15000.0 * a + 2.0e7 + 1.5e8,
        a * (0.00068 * b + 1.36 + 10.2 + 0.00016458 * b + 0.32916 + 2.4687 + 0.00123 * b + 2.46) + 1.6458 * b + 3291.6 + 24687.0 + 12.3 * b + 24600.0,
        a * (1.119144e-7 * b + 0.0002238288 + 0.001678716 + 8.364e-7 * b + 0.0016728 + 2.024334e-7 * b + 0.0004048668) + 0.002024334 * b + 4.048668,
        b3
    };

    return { numerator, denominator };
}

std::array<BA::CoeffValues<float>, 2> HesperonAudioProcessor::designGainCircuit (double sampleRate, float p) noexcept
{
    const auto [numerator, denominator] = gainCircuit (p);

    std::array<BA::AnalogSection, 2> n {}, d {};
    // The factoring returns the overall gain apart from the sections, so it is multiplied into the
    // first numerator. Without that step the shape would be right but the level wrong.
    const auto g = BA::tfToSections (n, d, numerator, denominator);
    BA::scaleSection (n[0], g);

    // Rounds the rate to single precision before the design; usual rates such as 44100 or 96000
    // are whole numbers that a float holds exactly.
    const auto rate = (double) (float) sampleRate;
    return { Design::designFromAnalog (rate, -1.0f, (float) n[0][0], (float) n[0][1], (float) n[0][2],
                                       (float) d[0][0], (float) d[0][1], (float) d[0][2], false),
             Design::designFromAnalog (rate, -1.0f, (float) n[1][0], (float) n[1][1], (float) n[1][2],
                                       (float) d[1][0], (float) d[1][1], (float) d[1][2], true) };
}

float HesperonAudioProcessor::inputHighPassCorner (float p) noexcept
{
    return BA::Pedal::interpolate (inputHighPassCorners, p);
}

BA::CoeffValues<float> HesperonAudioProcessor::designInputHighPass (double sampleRate, float p) noexcept
{
    // Written as a negated test so that NaN is caught along with zero and negative rates. The
    // identity is first order, like the filter it stands in for.
    if (! (sampleRate > 0.0))
        return Design::designIdentity (true);

    // 10^−1.2915·s / (s + 2π·f): the input coupling into the gain circuit, with its loss.
    const auto f = inputHighPassCorner (p);
    // Coefficients go in ascending powers of s, numerator first: 0 + 0.0511·s over 2π·f + s. The
    // loss far above the corner is thus 25.83 dB.
    return Design::designFromAnalog (sampleRate, f, 0.0f, std::pow (10.0f, -1.2915f), 0.0f, twoPi * f, 1.0f, 0.0f, true);
}

float HesperonAudioProcessor::cleanLevelDecibels (float p) noexcept
{
    return BA::Pedal::interpolate (cleanLevels, p);
}

float HesperonAudioProcessor::outputDecibels (float p) noexcept
{
    return BA::Pedal::outputLevelDecibels (p, outputOffsetDecibels);
}

std::pair<float, float> HesperonAudioProcessor::trebleSettings (float p) noexcept
{
    // Half-way is not flat: position 0.5 gives a Q of 0.5 and +1 dB, while 0.25 gives 0.36 and
    // −5.9 dB.
    return { BA::Pedal::interpolate (trebleQs, p), BA::Pedal::interpolate (trebleGains, p) };
}

//==============================================================================
void HesperonAudioProcessor::prepareChain (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    // Two floats per frame, left and right interleaved. processChain writes one clean frame for
    // each input frame, so a block must not exceed maximumBlockSize.
    cleanBlock.allocate (2 * (size_t) spec.maximumBlockSize, true);

    // These sections depend on the sample rate but on no knob, so they are designed here and not
    // in the update functions. Gains are written as powers of ten whose exponent is decibels over
    // 20: −0.235 is −4.7 dB and 0.37 is +7.4 dB.
    setFixed (cleanLowPass, Design::designFirstOrderLowPass (fs, 3461.0f, 1.0f));
    setFixed (driveLowPass, Design::designLowPass (fs, 6748.0f, 0.70710677f, 1.0f));
    setFixed (peak1, Design::designPeak (fs, 367.0f, 0.68f, std::pow (10.0f, -0.235f)));
    setFixed (peak2, Design::designPeak (fs, 946.0f, 0.84f, std::pow (10.0f, 0.265f)));
    setFixed (peak3, Design::designPeak (fs, 2851.0f, 0.84f, std::pow (10.0f, 0.105f)));
    setFixed (driveShelf, Design::designFirstOrderHighShelf (fs, 3985.0f, std::pow (10.0f, -1.235f)));
    setFixed (peak4, Design::designPeak (fs, 12159.0f, 0.93f, std::pow (10.0f, 0.37f)));
    setFixed (outputCoupling, Design::designFirstOrderHighPass (fs, outputCouplingHz, 1.0f));

    inputHighPass.prepare (spec, rampSeconds);
    trebleShelf.prepare (spec, rampSeconds);

    gainStage.setRampSeconds (rampSeconds);
    gainStage.prepare (spec);

    for (auto* g : { &outputGain, &cleanLevel })
    {
        g->setRampSeconds (rampSeconds);
        g->prepare (spec);
    }

    oversampler = std::make_unique<BA::OversamplingIIR> (BA::OversamplingIIR::factorForSampleRate (fs));
    oversampler->prepare (spec);
}

void HesperonAudioProcessor::resetChain() noexcept
{
    inputHighPass.reset();
    trebleShelf.reset();

    for (auto* s : { &cleanLowPass, &driveLowPass, &peak1, &peak2, &peak3, &driveShelf, &peak4, &outputCoupling })
        s->reset();

    gainStage.reset();

    // The oversampler exists only once prepareChain has run, so a reset before that has to skip
    // it.
    if (oversampler != nullptr)
        oversampler->reset();

    outputGain.reset();
    cleanLevel.reset();
}

//==============================================================================
void HesperonAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Gain")
    {
        // Knobs run from 0 to 10, so 5 becomes 0.5. The store comes before the update, which reads
        // the atomic and would otherwise design for the old position.
        gain = newValue / 10.0f;
        updateGain();
    }
    else if (parameterID == "Treble")
    {
        treble = newValue / 10.0f;
        updateTreble();
    }
    else if (parameterID == "Output")
    {
        output = newValue / 10.0f;
        updateOutput();
    }

    BA::PedalProcessor::parameterChanged (parameterID, newValue);
}

void HesperonAudioProcessor::updateGain()
{
    gainUpdate.run ([this]
                    {
                        const auto rate = getDesignRate();
                        // Read once per run, so the gain circuit, the high-pass and the clean
                        // level are designed for the same position even if the knob moves
                        // meanwhile. Loading inside the lambda lets a repeated run see the newest
                        // value.
                        const auto p = gain.load();
                        const auto sections = designGainCircuit (rate, p);
                        gainStage.setCoefficients (sections[0], sections[1]);
                        inputHighPass.setCoefficients (Lattice::designFromIIR (designInputHighPass (rate, p)));
                        cleanLevel.setGainDecibels (cleanLevelDecibels (p));
                    });
}

void HesperonAudioProcessor::updateTreble()
{
    trebleUpdate.run ([this]
                      {
                          const auto [q, decibels] = trebleSettings (treble.load());
                          trebleShelf.setCoefficients (Lattice::designHighShelf (getDesignRate(), trebleFrequency, q,
                                                                                 BA::Pedal::decibelsToGain (decibels), 0.0f));
                      });
}

void HesperonAudioProcessor::updateOutput()
{
    outputUpdate.run ([this] { outputGain.setGainDecibels (outputDecibels (output.load())); });
}

//==============================================================================
BA_DSP_TARGETS void HesperonAudioProcessor::processChain (float* frames, size_t numFrames) noexcept
{
    using Second = BA::InterleaveIIR::SecondOrderKernel;
    using First = BA::InterleaveIIR::FirstOrderKernel;

    auto* clean = cleanBlock.get();

    // The clean path (level and low-pass, kept for the blend), then the drive path's
    // input high-pass, low-pass and gain circuit, in one pass in double precision. The
    // clean low-pass runs here rather than in the longer pass after the clipper, which
    // is the slower of the two per stage.
    {
        struct DriveInput
        {
            BA::StereoFrameDouble tick (BA::StereoFrame x) noexcept
            {
                // Level and low-pass act on the clean copy only; the drive path below starts again
                // from the untouched x. The pointer moves two floats per call, so tick must run
                // once per frame and in order.
                cleanPath.tick (level.tick (BA::StereoFrameDouble::from (x))).store (cleanOut);
                cleanOut += 2;
                return lowPass.tick (highPass.tick (BA::StereoFrameDouble::from (x)));
            }

            BA::InterleaveGain<float, 2>::Kernel level;
            First cleanPath;
            float* cleanOut;
            BA::InterleaveLattice::Kernel<1> highPass;
            Second lowPass;
        };

        // An aggregate: the initialisers must follow the order in which the members are declared.
        DriveInput input { BA::InterleaveGain<float, 2>::Kernel (cleanLevel), First (cleanLowPass), clean,
                           BA::InterleaveLattice::Kernel<1> (inputHighPass), Second (driveLowPass) };
        gainStage.processAfter (input, frames, frames, numFrames);
        // The kernels are locals that carry the filter state through the loop. Saving it back lets
        // the next block continue where this one ended, without a jump at the boundary.
        input.cleanPath.save (cleanLowPass);
        input.highPass.save (inputHighPass);
        input.lowPass.save (driveLowPass);
    }

    const auto high = oversampler->processUp (frames, numFrames);

    // The count is in samples, two per frame: 256 oversampled frames make 512. The clipper works
    // in place on the oversampler's own block, which is how processDown gets the shaped signal
    // without being handed it.
    if (auto* h = BA::Interleaved::frames (high))
        waveshaper.process (h, 2 * BA::Interleaved::numFrames (high));

    oversampler->processDown (frames, numFrames);

    // The drive path's voicing peaks in one pass, the first two beside the last two one
    // frame behind (fixed sections in series: their order does not change the response),
    // then the drive shelf, the blend with the clean path, the treble shelf, the output
    // level and the output coupling in another.
    {
        BA::LaggedSectionPairs<2> peaks ({ &peak1, &peak2 }, { &peak3, &peak4 });
        peaks.process (frames, numFrames);
        // The lists repeat the constructor's order, so each section gets its own state back.
        peaks.save ({ &peak1, &peak2 }, { &peak3, &peak4 });
    }

    {
        First shelf (driveShelf), coupling (outputCoupling);
        BA::InterleaveLattice::Kernel<2> trebleSection (trebleShelf);
        BA::InterleaveGain<float, 2>::Kernel level (outputGain);
        const auto mix = BA::StereoFrameDouble::broadcast ((double) driveMixGain);

        for (size_t i = 0; i < numFrames; ++i)
        {
            // Only the drive signal passes the shelf and the mix gain; the clean frame of the same
            // index joins after them. From the treble shelf on, both share one path.
            const auto drive = shelf.tick (BA::StereoFrameDouble::load (frames + 2 * i));
            const auto dry = BA::StereoFrameDouble::load (clean + 2 * i);
            coupling.tick (level.tick (trebleSection.tick (drive * mix + dry))).store (frames + 2 * i);
        }

        shelf.save (driveShelf);
        trebleSection.save (trebleShelf);
        coupling.save (outputCoupling);
    }
}
