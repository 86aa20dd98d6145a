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

/** What MIDI learn needs of a widget: the processor that owns its parameter. In the
    newer MIDI-learn revision a right-click on the widget opens the controller dialog of
    its parameter (the widget's component id) instead of moving it. */
struct MidiLearnImp
{
    PluginProcessor* processor = nullptr;

    /** Whether a press is a right-click that opens MIDI learn for this widget. */
    bool opensMidiLearn (const juce::MouseEvent& event) const;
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

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** Frames in the film strip; below 1 means image height / image width. */
    int numFrames = -1;
    bool reversed = false;
    /** The image is a thumb moving along the track instead of a film strip. */
    bool thumbImage = false;
    /** Placement flags of the value pop-up (juce::BubbleComponent::BubblePlacement). */
    int popupPlacement = juce::BubbleComponent::below | juce::BubbleComponent::left;

private:
    /** A right-click that opened MIDI learn: its drag and release must not move the
        knob (a linear slider would jump to the pointer). */
    bool learnClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderEx)
};

/** The framework's two-state switch, drawn from a two-frame strip by PluginLookAndFeel. */
class ToggleButtonEx : public juce::ToggleButton,
                       public ImageRef,
                       public MidiLearnImp
{
public:
    ToggleButtonEx() = default;

    void mouseDown (const juce::MouseEvent& event) override;
    /** A right-button release is dropped, so a right-click never switches the button. */
    void mouseUp (const juce::MouseEvent& event) override;

    /** Drawn as held down while the mouse holds it, whatever its toggle state (foot switches). */
    bool momentary = false;
    /** The two frames swap: the first shows "on" (LEDs wired the other way). */
    bool invertedImage = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonEx)
};
} // namespace BA
