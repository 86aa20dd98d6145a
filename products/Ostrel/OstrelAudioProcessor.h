#pragma once

#include <PedalCurve.h>
#include <PedalProcessor.h>

#include <framework/ProductIdentities.h>
#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/InterleaveLattice.h>
#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/SerialUpdate.h>

#include <memory>

/** The distortion pedal: an input high-pass, a model of the pedal's op-amp drive stage
    and a drive-dependent low-pass (Drive), the oversampled asymmetric clipper, a tone
    low-pass (Filter), fixed voicing filters, the output level (Level) and the output
    coupling. */
class OstrelAudioProcessor : public BA::PedalProcessor
{
public:
    OstrelAudioProcessor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processFrames (float* frames, size_t numFrames) noexcept override  { processChain (frames, numFrames); }

    /** The drive stage's transfer function for a Drive position (0 .. 1), ascending
        powers of s, before its fixed gain of 0.07. */
    static std::pair<BA::CubicPolynomial, BA::CubicPolynomial> driveStage (float p) noexcept;
    static std::array<BA::CoeffValues<float>, 2> designDriveStage (double sampleRate, float p) noexcept;
    static constexpr float driveStageGain = 0.07f;

    /** The low-pass after the drive stage (direct form): second order, Q 0.7071, +4.31 dB. */
    static BA::CoeffValues<float> designDriveLowPass (double sampleRate, float p) noexcept;
    static float driveLowPassCorner (float p) noexcept;

    /** The tone low-pass corner for a Filter position: about 32 kHz at 0, 475 Hz at 1. */
    static float toneCorner (float p) noexcept;

    static float levelDecibels (float p) noexcept;

    /** As the overdrive's: keeps the clipper's offset off the output, flat above 20 Hz. */
    static constexpr float outputCouplingHz = 2.0f;

    int getOversamplingFactor() const noexcept  { return oversampler != nullptr ? oversampler->getFactor() : 0; }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processChain (float* frames, size_t numFrames) noexcept;

    void prepareChain (const juce::dsp::ProcessSpec& spec) override;
    void resetChain() noexcept override;
    void updateDrive();
    void updateFilter();
    void updateLevel();

    std::atomic<float> drive { 0.5f }, filter { 0.5f }, level { 0.5f };

    BA::Pedal::Waveshaper waveshaper;
    std::unique_ptr<BA::OversamplingIIR> oversampler;
    BA::InterleaveIIR inputHighPass, outputLowPass, peak1, peak2, outputCoupling;
    BA::InterleaveLattice toneLowPass, driveLowPass;
    BA::InterleaveIIRCrossfade3 driveStageSection;
    BA::InterleaveGain<float, 2> levelGain;
    BA::SerialUpdate driveUpdate, filterUpdate, levelUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};
