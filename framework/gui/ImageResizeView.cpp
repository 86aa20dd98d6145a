/*
 * Creates parameter-bound widgets and draws the background picture they sit on. Widgets are placed
 * once in design coordinates, the picture's size divided by scale; setViewArea then gives the view
 * those bounds and a transform into the target area, so a resize moves no child. paint works out
 * how many physical pixels the view covers under that transform and keeps a copy of the picture
 * resampled to that size until the size or the picture changes.
 */
#include "ImageResizeView.h"

#include <framework/PluginProcessor.h>

namespace BA
{
ParametersComponent::ParametersComponent (PluginProcessor* p) : processor (p) {}

ParametersComponent::~ParametersComponent()
{
    // An attachment unregisters from its widget when destroyed, so it must go while controls still
    // owns a live one.
    sliderAttachments.clear();
    buttonAttachments.clear();
    controls.clear();
    stopTimer();
}

SliderEx* ParametersComponent::createSlider (const juce::String& parameterID, int x, int y, int width, int height,
                                             juce::Slider::SliderStyle style, juce::LookAndFeel* lookAndFeelToUse,
                                             const juce::String& displayName, int numFrames)
{
    auto* slider = new SliderEx();
    slider->setComponentID (parameterID);
    slider->setSliderStyle (style);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider->setBounds (x, y, width, height);
    slider->imageName = displayName.isNotEmpty() ? displayName : parameterID;
    slider->numFrames = numFrames;
    // With null the widget uses its parent's look-and-feel.
    slider->setLookAndFeel (lookAndFeelToUse);
    slider->processor = processor;
    return slider;
}

SliderEx* ParametersComponent::addSlider (const juce::String& parameterID, int x, int y, int width, int height,
                                          juce::Slider::SliderStyle style, juce::LookAndFeel* lookAndFeelToUse,
                                          const juce::String& displayName, int numFrames)
{
    auto* slider = createSlider (parameterID, x, y, width, height, style, lookAndFeelToUse, displayName, numFrames);
    addAndMakeVisible (slider);
    // controls owns the slider from here on; the returned pointer is for access only.
    controls.add (slider);

    auto* attachment = processor != nullptr && processor->getValueTreeState().getParameter (parameterID) != nullptr
                           ? new juce::AudioProcessorValueTreeState::SliderAttachment (processor->getValueTreeState(),
                                                                                       parameterID, *slider)
                           : nullptr;
    // A null is stored for an unbound slider too, so that entry i belongs to the i-th addSlider
    // call.
    sliderAttachments.add (attachment);
    return slider;
}

ToggleButtonEx* ParametersComponent::createToggleButton (const juce::String& parameterID, int x, int y, int width,
                                                         int height, juce::LookAndFeel* lookAndFeelToUse,
                                                         const juce::String& displayName)
{
    auto* button = new ToggleButtonEx();
    button->imageName = displayName.isNotEmpty() ? displayName : parameterID;
    button->setComponentID (parameterID);
    button->setLookAndFeel (lookAndFeelToUse);
    button->setBounds (x, y, width, height);
    button->processor = processor;
    return button;
}

ToggleButtonEx* ParametersComponent::addToggleButton (const juce::String& parameterID, ToggleButtonEx* button)
{
    if (button != nullptr)
        addAndMakeVisible (button);

    // Takes ownership of the button. A null is kept as well, here and in buttonAttachments, so
    // positions follow the order of the calls.
    controls.add (button);

    auto* attachment = button != nullptr && processor != nullptr
                               && processor->getValueTreeState().getParameter (parameterID) != nullptr
                           ? new juce::AudioProcessorValueTreeState::ButtonAttachment (processor->getValueTreeState(),
                                                                                       parameterID, *button)
                           : nullptr;
    buttonAttachments.add (attachment);
    return button;
}

//==============================================================================
ImageResizeView::ImageResizeView (juce::LookAndFeel*, PluginProcessor* p, float scaleDivisor)
    : ParametersComponent (p), scale (scaleDivisor)
{
}

juce::Rectangle<float> ImageResizeView::getDesignBounds() const
{
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones.
    if (! image.isValid() || ! (scale > 0.0f))
        return {};

    // A 1600 by 1200 picture with a scale of 2 gives a design of 800 by 600.
    return { (float) image.getWidth() / scale, (float) image.getHeight() / scale };
}

void ImageResizeView::setViewArea (float x, float y, float w, float h, int placement)
{
    const auto design = getDesignBounds();
    const juce::Rectangle<float> target (x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h));

    // Set before the early return, so a view without a picture shrinks to nothing instead of
    // keeping old bounds.
    setBounds (design.toNearestInt());

    if (design.isEmpty() || target.isEmpty())
    {
        // There is no ratio to fit with an empty rectangle, so the previous transform is replaced
        // by the identity.
        setTransform ({});
        return;
    }

    // An 800 by 600 design fitted into 1200 by 900 is scaled by 1.5.
    setTransform (juce::RectanglePlacement (placement).getTransformToFit (design, target));
}

void ImageResizeView::paint (juce::Graphics& g)
{
    if (! image.isValid() || getWidth() < 1 || getHeight() < 1)
        return;

    // The view's bounds are the picture's proportions, so the picture covers them exactly.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The factor includes the view's own transform and the display's scale: 800 units at 1.5 cover
    // 1200 pixels.
    const auto width = juce::roundToInt ((float) getWidth() * pixelScale);
    const auto height = juce::roundToInt ((float) getHeight() * pixelScale);

    // Beyond twice the picture's width or height it is drawn directly, which limits the cached
    // copy to four times the picture's pixels.
    if (width < 1 || height < 1 || width > image.getWidth() * 2 || height > image.getHeight() * 2)
    {
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement (imagePlacement));
        return;
    }

    // Images compare by the pixel data they share, not by content: assigning another image renews
    // the copy, painting into the same one doesn't. Holding screenImageSource also keeps the old
    // data alive, so a new image can't be mistaken for it.
    if (screenImageSource != image || screenImage.getWidth() != width || screenImage.getHeight() != height)
    {
        screenImage = image.rescaled (width, height, juce::Graphics::mediumResamplingQuality);
        screenImageSource = image;
    }

    // The scale undoes the context's own: 800 / 1200 times 1.5 is 1, so each cached pixel lands on
    // one screen pixel.
    if (width == getWidth() && height == getHeight())
        g.drawImageAt (screenImage, 0, 0);
    else
        g.drawImageTransformed (screenImage, juce::AffineTransform::scale ((float) getWidth() / (float) width,
                                                                          (float) getHeight() / (float) height));
}
} // namespace BA
