#pragma once

#include "ImageResizeView.h"
#include "MessageBoxes.h"

#include <memory>

namespace BA
{
/** The product's About picture over the darkened editor, with the version written into
    it; it hides itself on the first mouse press anywhere on it. */
class AboutBox : public TransparentBackground
{
public:
    /** The label bounds are in the picture's design coordinates (picture size / 2). */
    AboutBox (PluginProcessor* processor, const juce::Image& picture, int labelX, int labelY, int labelWidth,
              int labelHeight, juce::Colour labelColour);
    ~AboutBox() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;

    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<ImageResizeView> pictureView;
};
} // namespace BA
