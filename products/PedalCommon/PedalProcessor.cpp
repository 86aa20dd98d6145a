/*
 * Carries host blocks through a pedal's chain: preparation sizes one interleaved work buffer, then
 * each audio callback copies a piece in, lets the derived pedal process it in place and copies it
 * out. Preparation has to come first, because the buffer and the piece length are set only there.
 */
#include "PedalProcessor.h"

#include <framework/BusLayoutRules.h>
#include <framework/plugin/DspTargets.h>
#include <framework/plugin/InterleaveChannels.h>

namespace BA
{
PedalProcessor::PedalProcessor (const ProductIdentity& productIdentity)
    : PluginProcessor (productIdentity,
                       BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

bool PedalProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isMonoOrStereoEffectLayout (layouts);
}

juce::AudioProcessorEditor* PedalProcessor::createEditor()
{
    // The caller takes ownership of the returned editor.
    return new juce::GenericAudioProcessorEditor (*this);
}

void PedalProcessor::addKnob (const juce::String& parameterID, const juce::String& name)
{
    addPluginParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterID, 1 }, name,
                                                                     juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), 5.0f));
}

void PedalProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // At least 1, since processPieces advances by this amount and a step of 0 would never end. A
    // host maximum of 64 gives 64, one of 1000 gives 256.
    workFrames = juce::jmin ((size_t) maxBlock, pieceFrames);
    workBlock.allocate (2 * workFrames, true);
    // Stored before the base class runs the parameter handlers, so getDesignRate() already returns
    // the new rate to them.
    designRate = sampleRate;

    prepareChain ({ sampleRate, (juce::uint32) workFrames, 2 });
    setPowerRampSeconds (rampSeconds);

    // Resets, then runs every parameter handler: every section is designed for the new rate.
    PluginProcessor::prepareToPlay (sampleRate, maxBlock);
}

void PedalProcessor::reset()
{
    resetChain();
    PluginProcessor::reset();
}

void PedalProcessor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&)
{
    processPieces (block);
}

BA_DSP_TARGETS void PedalProcessor::processPieces (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto inputs = juce::jmin ((size_t) getTotalNumInputChannels(), block.getNumChannels());
    const auto outputs = juce::jmin ((size_t) getTotalNumOutputChannels(), block.getNumChannels());
    auto* frames = workBlock.get();

    // Without an output there is nothing to produce, and no channel may be written.
    if (outputs == 0 || frames == nullptr)
        return;

    // With 256-frame pieces, 600 frames run as 256, 256 and 88, so even a block longer than
    // announced cannot overrun the work buffer.
    for (size_t start = 0; start < block.getNumSamples(); start += workFrames)
    {
        const auto n = juce::jmin (workFrames, block.getNumSamples() - start);
        auto piece = block.getSubBlock (start, n);

        // Inputs and outputs share the block's channels, so the piece is read in full before
        // toChannels overwrites it.
        Interleaved::fromChannels (piece, inputs, frames, n);
        processFrames (frames, n);
        Interleaved::toChannels (frames, n, piece, outputs);
    }
}
} // namespace BA
