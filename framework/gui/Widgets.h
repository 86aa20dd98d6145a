#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace BA
{
class PluginProcessor;

/** What the film-strip look-and-feel needs of a widget: the name its image is registered under. */
struct ImageRef
{
    juce::String imageName;
};

/** What MIDI learn needs of a widget: the processor that owns its parameter. */
struct MidiLearnImp
{
    PluginProcessor* processor = nullptr;
};

/** The framework's knob or slider: drawn from a film strip by PluginLookAndFeel,
    optionally reversed (it turns the other way while its parameter keeps its range). */
class SliderEx : public juce::Slider,
                 public ImageRef,
                 public MidiLearnImp
{
public:
    SliderEx() = default;

    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    /** Frames in the film strip; below 1 means image height / image width. */
    int numFrames = -1;
    bool reversed = false;
    /** The image is a thumb moving along the track instead of a film strip. */
    bool thumbImage = false;
    /** Placement flags of the value pop-up (juce::BubbleComponent::BubblePlacement). */
    int popupPlacement = juce::BubbleComponent::below | juce::BubbleComponent::left;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderEx)
};

/** The framework's two-state switch, drawn from a two-frame strip by PluginLookAndFeel. */
class ToggleButtonEx : public juce::ToggleButton,
                       public ImageRef,
                       public MidiLearnImp
{
public:
    ToggleButtonEx() = default;

    /** Drawn as held down while the mouse holds it, whatever its toggle state (foot switches). */
    bool momentary = false;
    /** The two frames swap: the first shows "on" (LEDs wired the other way). */
    bool invertedImage = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonEx)
};
} // namespace BA
