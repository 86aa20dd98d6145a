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

/** The overdrive pedal with a clean blend: the clean path is levelled and low-passed;
    the drive path runs through a model of the pedal's gain circuit, the oversampled
    asymmetric clipper and voicing filters, and is added to it at about −20 dB; a treble
    shelf, the output level and the output coupling follow. Gain moves the gain circuit,
    the drive path's input high-pass and the clean level together. */
class HesperonAudioProcessor : public BA::PedalProcessor
{
public:
    HesperonAudioProcessor();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processFrames (float* frames, size_t numFrames) noexcept override  { processChain (frames, numFrames); }

    /** The drive path's share of the mix: 10^−0.992. */
    static float driveMix() noexcept;

    /** The gain circuit's third-order transfer function for a Gain position (0 .. 1):
        numerator and denominator in ascending powers of s. */
    static std::pair<BA::CubicPolynomial, BA::CubicPolynomial> gainCircuit (float p) noexcept;

    /** The gain circuit as a second-order then a first-order section. */
    static std::array<BA::CoeffValues<float>, 2> designGainCircuit (double sampleRate, float p) noexcept;

    /** The drive path's input high-pass (direct form) for a Gain position. */
    static BA::CoeffValues<float> designInputHighPass (double sampleRate, float p) noexcept;
    static float inputHighPassCorner (float p) noexcept;

    static float cleanLevelDecibels (float p) noexcept;
    static float outputDecibels (float p) noexcept;

    /** The treble shelf's Q and gain in decibels for a Treble position. */
    static std::pair<float, float> trebleSettings (float p) noexcept;

    /** The output coupling: a first-order high-pass low enough to leave everything above
        20 Hz within 0.05 dB, which keeps the clipper's offset and the input's DC off the
        output. */
    static constexpr float outputCouplingHz = 2.0f;

    int getOversamplingFactor() const noexcept  { return oversampler != nullptr ? oversampler->getFactor() : 0; }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processChain (float* frames, size_t numFrames) noexcept;

    void prepareChain (const juce::dsp::ProcessSpec& spec) override;
    void resetChain() noexcept override;
    void updateGain();
    void updateTreble();
    void updateOutput();

    const float driveMixGain = driveMix();
    std::atomic<float> gain { 0.5f }, treble { 0.5f }, output { 0.5f };

    BA::Pedal::Waveshaper waveshaper;
    std::unique_ptr<BA::OversamplingIIR> oversampler;
    BA::InterleaveIIR cleanLowPass, driveLowPass, peak1, peak2, peak3, driveShelf, peak4, outputCoupling;
    BA::InterleaveLattice inputHighPass, trebleShelf;
    BA::InterleaveIIRCrossfade3 gainStage;
    BA::InterleaveGain<float, 2> outputGain, cleanLevel;
    juce::HeapBlock<float> cleanBlock;
    BA::SerialUpdate gainUpdate, trebleUpdate, outputUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HesperonAudioProcessor)
};
