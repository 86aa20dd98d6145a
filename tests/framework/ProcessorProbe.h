/*
 * Supplies a small concrete processor for the framework tests, along with helpers that push
 * constant audio through it. Its overrides write down what the base class passes to them, and
 * tests read those public records directly. The records grow until a test clears them, so clear
 * them after the setup and before the step being examined. Parameter changes go in through
 * setValueOf and come back through parameterChanged, while audio goes in through run and reaches
 * processAudio by way of processBlock.
 */
#pragma once

#include <framework/PluginProcessor.h>
#include <framework/ProductIdentities.h>

#include <testplugin/FrameworkTestProcessor.h>

#include <vector>

namespace BA::Test
{
/** A product whose DSP halves the signal and that records what the framework does to
    it: every parameterChanged call, every block it is given, every MIDI message. */
class ProcessorProbe : public PluginProcessor
{
public:
    struct Options
    {
        bool withPower = true;
        juce::AudioChannelSet input = juce::AudioChannelSet::stereo();
        juce::AudioChannelSet output = juce::AudioChannelSet::stereo();
        /** The test plug-in's identity by default; FrameworkTestMidi carries the newer
            MIDI-learn revision. */
        const ProductIdentity* identity = &Products::FrameworkTest;
    };

    ProcessorProbe() : ProcessorProbe (Options {}) {}

    // The base class is built first, from the identity and the buses, so options.identity must not
    // be null and makeBuses has to be static.
    explicit ProcessorProbe (Options options)
        : PluginProcessor (*options.identity, makeBuses (options))
    {
        // Tests depend on these defaults: Gain 7.2, Mode at index 1 ("B") and Switch on.
        addPluginParameter (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "Gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), 7.2f));
        addPluginParameter (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { "Mode", 1 }, "Mode", juce::StringArray { "A", "B", "C" }, 1));
        addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Switch", 1 }, "Switch", true));
        initialiseProcessor (options.withPower);
    }

    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&) override
    {
        ++processAudioCalls;
        largestBlock = juce::jmax (largestBlock, block.getNumSamples());
        seenChannels = block.getNumChannels();

        // Compared before the gain is applied, to show what the framework delivered. With a single
        // channel or an empty block the flag keeps its earlier value.
        if (block.getNumChannels() > 1 && block.getNumSamples() > 0)
            channelsEqualOnEntry = std::equal (block.getChannelPointer (0),
                                               block.getChannelPointer (0) + block.getNumSamples(),
                                               block.getChannelPointer (1));
        // The block is a view of the caller's samples, so this changes them in place although it
        // is passed by value.
        block.multiplyBy (0.5f);
    }

    void parameterChanged (const juce::String& id, float value) override
    {
        changes.push_back ({ id, value });
        PluginProcessor::parameterChanged (id, value);
    }

    void handleMidiMessage (const juce::MidiMessage& message) override
    {
        handledMidi.push_back (message);
        // With forwardMidi off the message is still recorded, but the framework's own handling is
        // skipped.
        if (forwardMidi)
            PluginProcessor::handleMidiMessage (message);
    }

    void exParameterChanged (const juce::String& id, const juce::var& value) override
    {
        exChanges.push_back ({ id, value });
    }

    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Takes the value in the parameter's own range and normalises it, as JUCE expects: Gain 5.0
    // becomes 0.5 and Mode 2 becomes 1.0. The id must exist, because the pointer is not checked.
    void setValueOf (const juce::String& id, float valueInOwnRange)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (valueInOwnRange));
    }

    int processAudioCalls = 0;
    size_t largestBlock = 0;
    size_t seenChannels = 0;
    bool channelsEqualOnEntry = false;
    bool forwardMidi = true;
    std::vector<std::pair<juce::String, float>> changes;
    std::vector<std::pair<juce::String, juce::var>> exChanges;
    std::vector<juce::MidiMessage> handledMidi;

private:
    static BusesProperties makeBuses (const Options& options)
    {
        BusesProperties buses;
        // A disabled input set leaves the bus out altogether, which gives a processor with outputs
        // only.
        if (! options.input.isDisabled())
            buses = buses.withInput ("Input", options.input, true);
        return buses.withOutput ("Output", options.output, true);
    }
};

/** Fills every channel with a constant. */
inline void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
}

/** Processes numSamples samples in blocks of blockSize and returns channel 0 of the output. */
inline std::vector<float> run (juce::AudioProcessor& processor, int numSamples, int blockSize, float input = 1.0f, int channels = 2)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (channels, n, false, false, true);
        // Filled anew for each block, since processBlock has overwritten the buffer with its
        // output.
        fill (buffer, input);
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }

    return out;
}
} // namespace BA::Test
