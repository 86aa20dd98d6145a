/*
 * Shows a picture scaled to the component with a version label on top, and hides on a mouse press.
 * The label is a child of the picture view, so its bounds are in that view's coordinates; a null
 * processor leaves it empty.
 */
#include "AboutBox.h"

#include <framework/PluginProcessor.h>

namespace BA
{
AboutBox::AboutBox (PluginProcessor* processor, const juce::Image& picture, int labelX, int labelY, int labelWidth,
                    int labelHeight, juce::Colour labelColour)
{
    pictureView = std::make_unique<ImageResizeView> (nullptr, processor, 2.0f);
    pictureView->image = picture;
    addAndMakeVisible (*pictureView);

    const auto version = processor != nullptr ? juce::String (processor->getProductIdentity().version) : juce::String();
    versionLabel = std::make_unique<juce::Label> (juce::String(), version);
    versionLabel->setColour (juce::Label::textColourId, labelColour);
    versionLabel->setBounds (labelX, labelY, labelWidth, labelHeight);
    pictureView->addAndMakeVisible (*versionLabel);

    // A press on the picture or the label closes the box too.
    pictureView->addMouseListener (this, true);
}

AboutBox::~AboutBox()
{
    // The listener goes first, while the view still exists. Deleting the view only detaches the
    // label, which is owned here and deleted last.
    pictureView->removeMouseListener (this);
    pictureView.reset();
    versionLabel.reset();
}

void AboutBox::mouseDown (const juce::MouseEvent&)
{
    // Only hides; the box stays alive for its owner to show again or delete.
    setVisible (false);
}

void AboutBox::resized()
{
    pictureView->setViewArea (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), juce::RectanglePlacement::centred);
}
} // namespace BA
