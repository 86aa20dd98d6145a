#pragma once

#include <framework/LevelMeasurement.h>
#include <framework/PluginProcessor.h>
#include <framework/ProductIdentities.h>

/** A product on the framework, built only for the tests: "power", one float and one
    choice parameter, a simple deterministic DSP (a ramped gain with a selectable
    polarity) and an editor on the framework's GUI, so the framework can be checked as a
    host and a user see it. */
class FrameworkTestProcessor : public BA::PluginProcessor
{
public:
    explicit FrameworkTestProcessor (const BA::ProductIdentity& productIdentity = BA::Products::FrameworkTest);

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** How many times processAudio ran, for tests of the block path. */
    std::atomic<int> processAudioCalls { 0 };

    /** The output level per channel, for the editor's meter. */
    BA::LevelMeasurement<float, 2> outputLevels;

private:
    std::atomic<float> targetGain { 1.0f };
    juce::SmoothedValue<float> gain { 1.0f };
};

/** The test plug-in in the newer MIDI-learn revision. */
class FrameworkTestMidiProcessor : public FrameworkTestProcessor
{
public:
    FrameworkTestMidiProcessor();
};
