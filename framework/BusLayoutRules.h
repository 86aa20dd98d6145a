#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace BA
{
/** The layouts a guitar effect with one input and one output bus accepts: mono in and
    out, mono in with stereo out, stereo in and out, and any layout whose main input or
    main output has no channels (hosts ask with one side empty while they probe).
    Stereo in with mono out is refused: the effect would have to drop a channel. */
inline bool isMonoOrStereoEffectLayout (const juce::AudioProcessor::BusesLayout& layouts)
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.size() == 0 || out.size() == 0)
        return true;

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}
} // namespace BA
