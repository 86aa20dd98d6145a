#pragma once

#include "Widgets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace BA
{
class PluginProcessor;

/** A component that creates knobs and switches and binds each to a host parameter by id.
    Attachments always die before the widgets they watch. */
class ParametersComponent : public juce::Component,
                            public juce::Timer
{
public:
    explicit ParametersComponent (PluginProcessor* processor);
    ~ParametersComponent() override;

    /** A new knob or slider (the caller owns it): component id = parameter id, no text box,
        bounds in design coordinates, image name = display name or, when empty, the id. */
    SliderEx* createSlider (const juce::String& parameterID, int x, int y, int width, int height,
                            juce::Slider::SliderStyle style, juce::LookAndFeel* lookAndFeel,
                            const juce::String& displayName = {}, int numFrames = -1);

    /** createSlider, shown, kept in controls and attached to its parameter (unbound when
        the processor has no parameter of that id). */
    SliderEx* addSlider (const juce::String& parameterID, int x, int y, int width, int height,
                         juce::Slider::SliderStyle style, juce::LookAndFeel* lookAndFeel,
                         const juce::String& displayName = {}, int numFrames = -1);

    /** A new switch (the caller owns it): image name = display name or the id. */
    ToggleButtonEx* createToggleButton (const juce::String& parameterID, int x, int y, int width, int height,
                                        juce::LookAndFeel* lookAndFeel, const juce::String& displayName = {});

    /** Shows the button, keeps it in controls and attaches it to the parameter. */
    ToggleButtonEx* addToggleButton (const juce::String& parameterID, ToggleButtonEx* button);

    void timerCallback() override {}

    PluginProcessor* getProcessor() const noexcept { return processor; }
    const juce::OwnedArray<juce::Component>& getControls() const noexcept { return controls; }

protected:
    PluginProcessor* processor;
    juce::OwnedArray<juce::Component> controls;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametersComponent)
};

/** The base of every main view: its design size is its picture's size divided by the
    scale divisor, children live in design coordinates, and one affine transform scales
    the whole view into the area the editor gives it. */
class ImageResizeView : public ParametersComponent
{
public:
    ImageResizeView (juce::LookAndFeel* lookAndFeel, PluginProcessor* processor, float scale);

    /** Fits the design rectangle into (x, y, w, h) with the placement flags. */
    virtual void setViewArea (float x, float y, float w, float h, int placement);

    void paint (juce::Graphics& g) override;

    /** The design size: the picture's size / scale (empty without a picture). */
    juce::Rectangle<float> getDesignBounds() const;

    juce::Image image;
    int imagePlacement = juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom;
    float scale;

private:
    /** The picture resampled once to the size it covers on screen, so that a repaint is a
        plain copy instead of a resampling of the full picture. */
    juce::Image screenImage, screenImageSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageResizeView)
};
} // namespace BA
