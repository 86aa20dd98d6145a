#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace BA
{
/** Vertical level bars on a decibel scale, one per channel. It shows the last levels it
    was given (it does not decay by itself) and repaints only when one moves. */
class LevelMeter : public juce::Component
{
public:
    LevelMeter (float minimumDb, float maximumDb);

    void setNumChannels (int numChannels);
    int getNumChannels() const noexcept { return (int) levels.size(); }

    /** A linear gain for a channel; ignored for a channel outside the meter. */
    void setLevel (int channel, float gain);

    /** The normalised level (0..1) a channel shows. */
    float getNormalisedLevel (int channel) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour backgroundColour { 0xff000000 };
    juce::Colour topColour { 0xffff0000 };
    juce::Colour middleColour { 0xffffff00 };
    juce::Colour bottomColour { 0xff008000 };
    int barGap = 1;

private:
    float minimumDb, maximumDb;
    juce::NormalisableRange<float> range;
    std::vector<float> levels;
    juce::ColourGradient gradient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace BA
