#pragma once

#include <framework/PluginProcessor.h>
#include <framework/plugin/InterleaveIIR.h>

#include <atomic>

namespace BA
{
/** The processor base of the pedals: one input and one output bus (stereo by default;
    mono, mono to stereo and stereo accepted, or either side without channels), knobs
    of 0 to 10 in steps of 0.1, a one-second tail, no MIDI, the 0.05 s ramps, and the
    path of a host block through the pedal's chain.

    The chain runs on a stereo-interleaved work block (a mono input twice), filled from
    the input channels with any sample that is not a finite number as silence, and is
    written back to the output channels only. A host block is run in pieces of at most
    pieceFrames frames, so that each piece's oversampled work stays in the first-level
    cache (8 KB at four times the rate) and the cost per frame does not grow with the
    host's block size; pieces of that length also keep the fixed cost of each of the
    chain's passes (loading and saving states, the start of each recursion) small.

    Parameter handlers may run on any thread (VST3 hosts deliver automation on the
    audio thread): the pedals keep the knob positions in atomics, design their sections
    into plain values with the allocation-free design functions and hand them over
    through the sections' lock-free hand-over.
*/
class PedalProcessor : public PluginProcessor
{
public:
    static constexpr double rampSeconds = 0.05;
    static constexpr size_t pieceFrames = 256;

    explicit PedalProcessor (const ProductIdentity& productIdentity);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override  { return 1.0; }
    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override  { return false; }
    bool hasEditor() const override  { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}

    /** Prepares the chain for pieces of the block size (at most pieceFrames), sets the
        power ramp, then lets the framework reset and run every parameter handler. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) final;

    /** Resets the chain, then the framework's power ramp. */
    void reset() final;

    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) final;

    /** The chain alone, in place on interleaved frames (at most the prepared piece). */
    virtual void processFrames (float* frames, size_t numFrames) noexcept = 0;

    /** The rate the sections are designed for: the last prepared one, 0 before. */
    double getDesignRate() const noexcept  { return designRate.load(); }

protected:
    /** A knob: 0 to 10, step 0.1, linear, default 5, JUCE's default attributes. */
    void addKnob (const juce::String& parameterID, const juce::String& name);

    /** Gives a fixed section its values and a zeroed state (in prepare only). */
    static void setFixed (InterleaveIIR& section, const CoeffValues<float>& values) noexcept
    {
        section.setCoefficients (values);
        section.reset();
    }

    /** Sizes and clears the chain for the spec (host rate, frames per piece, 2 channels). */
    virtual void prepareChain (const juce::dsp::ProcessSpec& pieceSpec) = 0;

    /** Zeroes every state and ends every ramp and fade at its target. */
    virtual void resetChain() noexcept = 0;

private:
    // The block loop proper, built for more than one processor (a virtual function cannot be).
    void processPieces (juce::dsp::AudioBlock<float> block) noexcept;

    std::atomic<double> designRate { 0.0 };
    juce::HeapBlock<float> workBlock;
    size_t workFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalProcessor)
};
} // namespace BA
