#pragma once

#include "GravikV2Curves.h"

#include <framework/PluginProcessor.h>
#include <framework/ProductIdentities.h>
#include <framework/plugin/CabSection.h>
#include <framework/plugin/InterleaveDCBlock.h>
#include <framework/plugin/DynLookUpTable.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/OversamplingIIR.h>
#include <framework/plugin/SerialUpdate.h>

#include <array>
#include <atomic>
#include <memory>

/** The guitar amplifier: an oversampled preamp and power amp modelled on a valve
    amplifier's circuit, a tone stack, presence and edge voicings, master and output
    levels, and a cabinet convolution.

    Parameter handlers may run on any thread, the audio thread included: they store the
    new value, design the affected sections into plain values on the stack and hand
    them to the sections through the sections' lock-free hand-over. Nothing on that path
    allocates, locks or waits; the cabinet response is built off the audio thread.
*/
class GravikV2Processor : public BA::PluginProcessor
{
public:
    GravikV2Processor();
    ~GravikV2Processor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override  { return 1.0; }
    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override  { return false; }
    bool hasEditor() const override  { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    //==============================================================================
    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) override;
    void replaceState (const juce::ValueTree& newState) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The amplifier up to its output level, without the cabinet, in place on the
        host channels of a block. */
    void processAmplifier (juce::dsp::AudioBlock<float> block) noexcept;

    //==============================================================================
    /** Compares dotted version strings part by part as numbers ("1.10.0" is newer than
        "1.9.9"); missing parts count as 0 and a part that is not a number reads as 0,
        so an empty or non-numeric version is older than any release. Returns −1, 0
        or 1. */
    static int compareVersions (const juce::String& first, const juce::String& second);

    /** States saved before this version get the edge shelf off and the "Mid" presence
        voicing, which is how they sounded. */
    static constexpr const char* firstVersionWithVoicings = "2.0.0";

    /** The built-in default state, from which every parameter takes its default. */
    static const char* getDefaultStateDocument() noexcept;

    /** Oversampling factors of the preamp and the power amp (0 before prepare). */
    int getPreampOversamplingFactor() const noexcept;
    int getPowerAmpOversamplingFactor() const noexcept;

    const BA::GravikV2::Curves& getCurves() const noexcept  { return curves; }

    static constexpr double rampSeconds = 0.05;

    /** The amplifier runs a host block in pieces of at most this many frames. */
    static constexpr size_t pieceFrames = 64;
    static constexpr float cabinetLevelDecibels = -15.0f;
    static constexpr float outputOffsetDecibels = 6.72f;

private:
    void setupOversampling (const juce::dsp::ProcessSpec& spec);
    void setupFixedFilters (const juce::dsp::ProcessSpec& spec);
    void startOnCurrentSettings() noexcept;

    void updateGain();
    void updateEdge();
    void updateToneStack();
    void updatePresence();
    void updateMaster();
    void updateOutput();
    void updateCabinet();

    void processAmplifierPiece (juce::dsp::AudioBlock<float> block) noexcept;
    void processPreamp (float* frames, size_t numFrames) noexcept;
    void processPowerAmp (float* frames, size_t numFrames) noexcept;

    //==============================================================================
    // The values the handlers last received: knobs normalised to 0..1, "Output" in dB,
    // switches and choices as their value or index.
    std::atomic<float> gain { 0.0f }, treble { 0.0f }, middle { 0.0f }, bass { 0.0f };
    std::atomic<float> master { 0.0f }, presence { 0.0f }, presenceMode { 0.0f };
    std::atomic<float> edge { 0.0f }, outputDecibels { 0.0f }, cabinetChoice { 0.0f };
    std::atomic<double> designRate { 0.0 };

    BA::GravikV2::Curves curves;

    BA::InterleaveGain<float, 2> outputGain, masterGain;
    BA::InterleaveDCBlock dcBlock;
    BA::DynLookUpTable<float, 2, BA::TabulatedCurve> waveshaper;

    BA::InterleaveIIRSmooth gainHighPass, edgeShelf, presenceShelf;
    BA::InterleaveIIR inputLowPass, lowPeak, midLowPass, bassPeak, outputLowPass;
    BA::InterleaveIIR preampHighPass, powerLowPass;
    BA::InterleaveIIRCrossfade gainCircuit;
    BA::InterleaveIIRCrossfade2 toneStack;

    std::unique_ptr<BA::OversamplingIIR> preampOversampler, powerAmpOversampler;

    juce::HeapBlock<float> workBlock, powerAmpBlock;
    size_t maxFrames = 0;

    BA::CabSection cabinet;

    // Each group of sections is designed and handed over by one thread at a time, and
    // always once more after the last change: see SerialUpdate.
    BA::SerialUpdate gainUpdate, edgeUpdate, toneStackUpdate, presenceUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GravikV2Processor)
};
