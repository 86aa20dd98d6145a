/*
 * Turns one knob into a pair of filter sections and runs them after a fixed input section. A knob
 * change stores the pedal position, interpolates six tables at that position, designs both
 * sections from the result and hands them to the cross-fading filter. The audio path reads only
 * those finished sections, so no design work happens per block.
 */
#include "VantleAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <PedalControls.h>

namespace
{
using Design = BA::CoeffIIR<float>;

// The pedal's six positions, 0 to 1 in steps of 0.2.
constexpr std::array<float, 6> peakFrequencies { 250.0f, 268.0f, 379.0f, 726.0f, 1095.0f, 1185.0f };
constexpr std::array<float, 6> peakQs { 12.3f, 12.23f, 7.61f, 6.04f, 4.72f, 3.97f };
constexpr std::array<float, 6> peakDecibels { 25.0f, 25.0f, 24.1f, 22.3f, 21.7f, 21.7f };
// Same index, same pedal position across all six tables. This one is uneven: it stays at 3141 Hz
// up to 0.4, dips at 0.6, then leaps from 2888 to 16214 Hz by 0.8.
constexpr std::array<float, 6> shelfFrequencies { 3141.0f, 3141.0f, 3141.0f, 2888.0f, 16214.0f, 18940.0f };
constexpr std::array<float, 6> shelfQs { 0.49f, 0.49f, 0.49f, 0.49f, 0.49f, 0.77f };
constexpr std::array<float, 6> shelfDecibels { -24.5f, -22.8f, -20.8f, -20.4f, -18.4f, -16.3f };
} // namespace

VantleAudioProcessor::VantleAudioProcessor() : BA::PedalProcessor (BA::Products::Vantle)
{
    addKnob ("Filter", "Filter");
    initialiseProcessor (true);
}

VantleAudioProcessor::FilterSettings VantleAudioProcessor::filterSettings (float p) noexcept
{
    using BA::Pedal::interpolate;
    return { interpolate (peakFrequencies, p), interpolate (peakQs, p), interpolate (peakDecibels, p),
             interpolate (shelfFrequencies, p), interpolate (shelfQs, p), interpolate (shelfDecibels, p) };
}

std::array<BA::CoeffValues<float>, 2> VantleAudioProcessor::designFilter (double sampleRate, float p) noexcept
{
    const auto s = filterSettings (p);
    return { Design::designPeak (sampleRate, s.peakFrequency, s.peakQ, BA::Pedal::decibelsToGain (s.peakDecibels)),
             Design::designLowShelf (sampleRate, s.shelfFrequency, s.shelfQ, BA::Pedal::decibelsToGain (s.shelfDecibels), 0.0f) };
}

BA::CoeffValues<float> VantleAudioProcessor::designInput (double sampleRate) noexcept
{
    // The last argument is a linear gain: 10^(10/20) = 10^0.5, about 3.16.
    return Design::designFirstOrderHighPass (sampleRate, 234.0f, std::pow (10.0f, 0.5f));
}

void VantleAudioProcessor::prepareChain (const juce::dsp::ProcessSpec& spec)
{
    setFixed (inputSection, designInput (spec.sampleRate));

    // Silent until the handlers run at the end of prepare: the filter then fades in.
    pedalFilter.setRampSeconds (rampSeconds);
    pedalFilter.prepare (spec);
}

void VantleAudioProcessor::resetChain() noexcept
{
    inputSection.reset();
    pedalFilter.reset();
}

void VantleAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Filter")
    {
        // Stored before updateFilter, which reads the position from this member. Knob value 5
        // gives 0.5, between the third and fourth table entries.
        pedal = newValue / 10.0f;
        updateFilter();
    }

    BA::PedalProcessor::parameterChanged (parameterID, newValue);
}

void VantleAudioProcessor::updateFilter()
{
    filterUpdate.run ([this]
                      {
                          // The position is loaded inside the serialised run, not passed in, so a
                          // run that starts late still designs for the newest value.
                          const auto sections = designFilter (getDesignRate(), pedal.load());
                          pedalFilter.setCoefficients (sections[0], sections[1]);
                      });
}

BA_DSP_TARGETS void VantleAudioProcessor::processChain (float* frames, size_t numFrames) noexcept
{
    BA::InterleaveIIR::FirstOrderKernel input (inputSection);
    pedalFilter.processAfter (input, frames, frames, numFrames);
    // The kernel works on its own filter state during the block; without this save the next block
    // would not continue from it.
    input.save (inputSection);
}
