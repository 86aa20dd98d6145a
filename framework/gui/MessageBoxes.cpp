/*
 * Draws the backdrop behind dialogs and lays out two kinds of message box, one with a single line
 * and one with scrolling text. The shared base constructor makes the icon, and each box's resized
 * places it in the left fifth with the text to its right.
 */
#include "MessageBoxes.h"

#include "AlertIcons.h"

namespace BA
{
void TransparentBackground::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour));
}

//==============================================================================
AlertBoxComponent::AlertBoxComponent (int iconType)
{
    // Without a drawable, icon stays null; both resized methods test for that, yet still keep its
    // column free.
    if (auto drawable = createAlertIcon (iconType))
    {
        icon = std::make_unique<SvgComponent> (std::move (drawable));
        addAndMakeVisible (*icon);
    }
}

AlertBoxComponent::~AlertBoxComponent() = default;

AlertBoxComponent::SvgComponent::SvgComponent (std::unique_ptr<juce::Drawable> d) : drawable (std::move (d))
{
    // Lets clicks on the icon, and on anything inside it, reach the component behind.
    setInterceptsMouseClicks (false, false);
}

AlertBoxComponent::SvgComponent::~SvgComponent() = default;

void AlertBoxComponent::SvgComponent::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
MsgBoxComponent::MsgBoxComponent (const juce::String& message, int iconType) : AlertBoxComponent (iconType)
{
    label.setJustificationType (juce::Justification::centred);
    setMessage (message);
    addAndMakeVisible (label);
}

MsgBoxComponent::~MsgBoxComponent() = default;

void MsgBoxComponent::setMessage (const juce::String& text)
{
    // Longer text is cut off without a mark, and the label's listeners are not told of the change.
    label.setText (text.substring (0, maximumMessageLength), juce::dontSendNotification);
}

void MsgBoxComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto iconWidth = juce::jmin ((int) ((float) w * 0.2f), w);

    if (icon != nullptr)
        icon->setBounds (0, 0, iconWidth, h);

    const auto y = juce::jmin (h / 2 - 10, h);
    label.setBounds (iconWidth, y, w - iconWidth, juce::jmin (h - y, 20));
}

//==============================================================================
MsgBoxScrollComponent::MsgBoxScrollComponent (const juce::String& message) : AlertBoxComponent (warningAlertIcon)
{
    textBox.setMultiLine (true, true);
    textBox.setReadOnly (true);
    textBox.setScrollbarsShown (true);
    textBox.setText (message.substring (0, maximumMessageLength), false);
    addAndMakeVisible (textBox);
}

MsgBoxScrollComponent::~MsgBoxScrollComponent() = default;

void MsgBoxScrollComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto iconWidth = juce::jmin ((int) ((float) w * 0.2f), w);

    if (icon != nullptr)
        icon->setBounds (0, 0, iconWidth, h);

    // A box of 300 x 200 gives the icon 60 and the text 230 x 160 from x = 70, y = 20. The clamps
    // keep the sizes from going negative in a tiny box.
    const auto rest = juce::jmax (0, w - iconWidth);
    const auto gap = juce::jmin (rest, 10);
    textBox.setBounds (iconWidth + gap, 20, rest - gap, juce::jmax (0, h - 40));
}
} // namespace BA
