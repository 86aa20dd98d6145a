/*
 * Supplies the fonts, colours and drawing routines that JUCE widgets call back into while they are
 * laid out and painted. The bar class sets colours once in its constructor and answers the font,
 * alert box and title-button callbacks. The product class builds on it and paints switches, knobs
 * and linear sliders by copying one frame out of a tall image. For these, the widget is cast to
 * its extended type, its image name is looked up in the matching map, the value is turned into a
 * frame number by a static helper, and that slice is stretched over the widget. A widget whose
 * name has no image in the map paints nothing.
 */
#include "PluginLookAndFeel.h"

#include "AlertIcons.h"
#include "EmbeddedTypeface.h"
#include "Widgets.h"

#include <cmath>

namespace BA
{
PluginBarLookAndFeel::PluginBarLookAndFeel()
    : questionIcon (createAlertIcon (questionAlertIcon)),
      warningIcon (createAlertIcon (warningAlertIcon)),
      infoIcon (createAlertIcon (infoAlertIcon))
{
    // Covers text that asks for the default sans-serif face; getTypefaceForFont below gives the
    // same typeface for fonts resolved through this object.
    setDefaultSansSerifTypeface (getEmbeddedTypeface());

    const juce::Colour dark (0xff151515), mid (0xff252525), grey (0xff555555);

    setColour (juce::ListBox::backgroundColourId, mid);
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::ListBox::textColourId, juce::Colour (0xffffffff));
    // Alpha 00 makes a colour fully transparent, so labels show whatever their parent painted. The
    // text editor outline below is switched off the same way.
    setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ResizableWindow::backgroundColourId, mid);
    setColour (juce::TooltipWindow::backgroundColourId, grey);
    setColour (juce::TooltipWindow::outlineColourId, grey);
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::backgroundColourId, dark);
    setColour (juce::ComboBox::buttonColourId, dark);
    setColour (juce::ComboBox::outlineColourId, dark);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::backgroundColourId, dark);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, dark);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, dark);
    setColour (juce::Slider::thumbColourId, dark);
    setColour (juce::PopupMenu::backgroundColourId, mid);
    // withBrightness replaces the brightness and does not scale it: mid is 0x25, about 0.15, and
    // becomes 0.3, roughly 77 of 255. The pressed text button colour below is derived from dark in
    // the same way.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, mid.withBrightness (0.3f));
    setColour (juce::TextButton::buttonColourId, dark);
    setColour (juce::TextButton::buttonOnColourId, dark.withBrightness (0.3f));
    setColour (juce::ScrollBar::thumbColourId, grey);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (0xffff2f2f));
    setColour (juce::AlertWindow::backgroundColourId, mid);
    setColour (juce::AlertWindow::outlineColourId, mid);
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xffffffff));
}

PluginBarLookAndFeel::~PluginBarLookAndFeel() = default;

juce::Typeface::Ptr PluginBarLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // The requested font is ignored, so a font naming another family or style still gets the
    // embedded typeface.
    return getEmbeddedTypeface();
}

juce::Font PluginBarLookAndFeel::getLabelFont (juce::Label& label)
{
    // Text follows the label's height up to a cap: a label 15 high gets 12, and from a height of
    // 20 upwards the size stays at 16.
    return getEmbeddedFont (juce::jmin (0.8f * (float) label.getHeight(), 16.0f));
}

juce::Font PluginBarLookAndFeel::getPopupMenuFont()
{
    return getEmbeddedFont (16.0f);
}

juce::Font PluginBarLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Only the height is taken from the stock font; the typeface is swapped for the embedded one.
    // Combo boxes do the same below.
    return getEmbeddedFont (LookAndFeel_V4::getTextButtonFont (button, buttonHeight).getHeight());
}

juce::Font PluginBarLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return getEmbeddedFont (LookAndFeel_V4::getComboBoxFont (box).getHeight());
}

juce::Font PluginBarLookAndFeel::getAlertWindowMessageFont()
{
    return getEmbeddedFont (15.0f);
}

juce::Font PluginBarLookAndFeel::getAlertWindowTitleFont()
{
    return getEmbeddedFont (17.0f).boldened();
}

void PluginBarLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                       juce::DirectoryContentsDisplayComponent* contents,
                                                       juce::FilePreviewComponent* preview, juce::ComboBox* currentPath,
                                                       juce::TextEditor* filename, juce::Button* goUpButton)
{
    // Names the V2 layout directly, which skips the version LookAndFeel_V4 would otherwise supply.
    LookAndFeel_V2::layoutFileBrowserComponent (browser, contents, preview, currentPath, filename, goUpButton);
}

void PluginBarLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                         juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    // The icon square is at most 100 wide. With extra components or more than two buttons it is
    // also held to the text height plus 50, so a text area 30 high gives at most 80.
    auto iconSize = juce::jmin (alert.getHeight() + 20, 100);

    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = juce::jmin (textArea.getHeight() + 50, iconSize);

    // Stays 0 for an alert without an icon, so its text uses the whole text area.
    auto shift = 0;
    const auto type = alert.getAlertType();

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        auto* icon = type == juce::MessageBoxIconType::WarningIcon ? warningIcon.get() : questionIcon.get();

        // The drawable is tested first, so a null icon leaves a gap while the text is still drawn.
        if (icon != nullptr)
            icon->drawWithin (g, juce::Rectangle<int> (20, 0, iconSize, iconSize).toFloat(), juce::RectanglePlacement::centred, 1.0f);

        // Equals the icon's left margin of 20 plus its largest size of 100. It is used even when
        // the icon is smaller, so the text starts at the same offset for each alert type that has
        // an icon.
        shift = 120;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textArea.withTrimmedLeft (shift).toFloat());

    // Drawn last, so the one-pixel frame lies on top of the background, icon and text.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

juce::Button* PluginBarLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Shapes are built in a unit square. Their absolute size does not matter, because paintButton
    // scales them to fit the button; only the proportions and the line thickness relative to the
    // length count.
    juce::Path shape;
    constexpr auto thickness = 0.15f;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        // The caller takes ownership of the returned button. The same path is passed twice because
        // this button looks alike in both toggle states.
        return new PluginBarLookAndFeel_DocumentWindowButton ("close", juce::Colours::white, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new PluginBarLookAndFeel_DocumentWindowButton ("minimise", juce::Colours::white, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);

        // Shown while the button is toggled on, in place of the plus sign. It uses a 0 to 100
        // scale with a stroke of 30, which fits beside the unit-square shapes because each path is
        // scaled on its own.
        juce::Path fullscreen;
        fullscreen.startNewSubPath (45.0f, 100.0f);
        fullscreen.lineTo (0.0f, 100.0f);
        fullscreen.lineTo (0.0f, 0.0f);
        fullscreen.lineTo (100.0f, 0.0f);
        fullscreen.lineTo (100.0f, 45.0f);
        fullscreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        // Source and destination are the same path: the outline replaces the line, since
        // paintButton fills paths and does not stroke them.
        juce::PathStrokeType (30.0f).createStrokedPath (fullscreen, fullscreen);

        return new PluginBarLookAndFeel_DocumentWindowButton ("maximise", juce::Colours::white, shape, fullscreen);
    }

    return nullptr;
}

//==============================================================================
PluginBarLookAndFeel_DocumentWindowButton::PluginBarLookAndFeel_DocumentWindowButton (const juce::String& name,
                                                                                     juce::Colour c,
                                                                                     const juce::Path& normal,
                                                                                     const juce::Path& toggled)
    : juce::Button (name), colour (c), normalShape (normal), toggledShape (toggled)
{
}

void PluginBarLookAndFeel_DocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Grey is the fallback for a button outside a resizable window, or in a window with another
    // look. Otherwise the colour is read from the look at each paint, so a changed
    // titleButtonBackground shows at the next repaint.
    auto background = juce::Colour (0xff808080);

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* bar = dynamic_cast<PluginBarLookAndFeel*> (&window->getLookAndFeel()))
            background = bar->titleButtonBackground;

    g.fillAll (background);

    auto drawColour = (! isEnabled() || down) ? colour.withAlpha (0.6f) : colour;

    // Hovering inverts the button: the symbol's colour fills the area and the symbol takes the
    // background colour. This must follow the first fill, because a pressed or disabled button
    // uses a 0.6 alpha colour that blends with what is beneath.
    if (highlighted)
    {
        g.fillAll (drawColour);
        drawColour = background;
    }

    g.setColour (drawColour);

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const auto h = (float) getHeight();
    // A centred square based on the height, inset by 30 percent on each side: a button 20 high
    // leaves 8 for the symbol, whatever its width.
    const auto square = juce::Rectangle<float> (h, h).withCentre (getLocalBounds().toFloat().getCentre()).reduced (h * 0.3f);
    g.fillPath (shape, shape.getTransformToScaleToFit (square, true));
}

//==============================================================================
juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return getEmbeddedFont (10.0f);
}

int PluginLookAndFeel::rotaryFrameIndex (int numFrames, double p, double pMin, double pMax) noexcept
{
    const auto travel = pMax - pMin;

    // Covers what the division cannot take: a zero or near-zero travel, NaN and infinities. The
    // absolute value lets a travel that runs downwards through.
    if (numFrames < 2 || ! std::isfinite (p) || ! std::isfinite (travel) || std::abs (travel) < 1.0e-12)
        return 0;

    // Adding 0.5 before floor rounds to the nearest frame. With 101 frames over 0 to 1, p = 0.254
    // gives 25.9 and so frame 25; p = 0.256 gives 26.1 and frame 26.
    const auto index = (double) (numFrames - 1) * (p - pMin) / travel + 0.5;
    return juce::jlimit (0, numFrames - 1, (int) std::floor (index));
}

int PluginLookAndFeel::linearFrameIndex (int numFrames, double value, double minimum, double maximum, bool reversed) noexcept
{
    const auto range = maximum - minimum;

    if (numFrames < 2 || ! std::isfinite (value) || ! std::isfinite (range) || std::abs (range) < 1.0e-12)
        return 0;

    // Mirrored inside the range, so a range that does not start at 0 stays inside the strip.
    const auto v = reversed ? maximum + minimum - value : value;
    // Rounds up, unlike the knob version, so frame 0 is kept for the minimum itself. With 11
    // frames over 0 to 10, a value of 0.1 already gives frame 1. Reversed over 2 to 10, a value of
    // 2 is mirrored to 10 and gives the last frame.
    const auto index = std::ceil ((double) (numFrames - 1) * (v - minimum) / range);
    return juce::jlimit (0, numFrames - 1, (int) index);
}

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Plain JUCE toggle buttons carry no image name, so they fall back to the stock drawing.
    auto* ex = dynamic_cast<ToggleButtonEx*> (&button);

    if (ex == nullptr)
    {
        LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
        return;
    }

    // contains comes first because getReference on a HashMap adds an empty entry for a key it does
    // not find. The slider methods check in the same order.
    const auto* image = buttonStrips.contains (ex->imageName) ? &buttonStrips.getReference (ex->imageName) : nullptr;

    if (image == nullptr || ! image->isValid())
        return;

    const auto frameHeight = juce::roundToInt (image->getHeight() * 0.5);
    // A momentary switch follows the mouse press, others their toggle state. The upper half of the
    // image is off and the lower half on; invertedImage swaps them through the != test.
    const auto state = ex->momentary ? button.isDown() : button.getToggleState();
    const auto sourceY = state != ex->invertedImage ? frameHeight : 0;

    g.drawImage (*image, 0, 0, button.getWidth(), button.getHeight(), 0, sourceY, image->getWidth(), frameHeight);
}

void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                          juce::Slider& slider)
{
    auto* ex = dynamic_cast<SliderEx*> (&slider);

    if (ex == nullptr || ! rotaryStrips.contains (ex->imageName))
        return;

    const auto& image = rotaryStrips.getReference (ex->imageName);

    if (! image.isValid() || image.getWidth() < 1)
        return;

    // Frames are squares stacked vertically, so the width gives the frame size: an image 64 by
    // 6400 holds 100 frames. An image wider than it is tall yields 0 and draws nothing.
    const auto frameSize = image.getWidth();
    const auto numFrames = image.getHeight() / frameSize;

    if (numFrames < 1)
        return;

    // Works on proportions of the slider's length, not raw values, so a skewed slider turns its
    // knob evenly along its travel.
    const auto p = slider.valueToProportionOfLength (slider.getValue());
    const auto pMin = slider.valueToProportionOfLength (slider.getMinimum());
    const auto pMax = slider.valueToProportionOfLength (slider.getMaximum());
    const auto index = rotaryFrameIndex (numFrames, p, pMin, pMax);

    // The largest square that fits, placed around the centre less one pixel. An area of 60 by 40
    // at 0, 0 gives radius 20, left 9, top -1 and side 40.
    const auto radius = (float) juce::jmin (width, height) / 2.0f;
    const auto left = (int) ((float) x + (float) width / 2.0f - radius - 1.0f);
    const auto top = (int) ((float) y + (float) height / 2.0f - radius - 1.0f);
    const auto side = 2 * (int) radius;

    g.drawImage (image, left, top, side, side, 0, index * frameSize, frameSize, frameSize);
}

void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    auto* ex = dynamic_cast<SliderEx*> (&slider);

    if (ex == nullptr || ! linearStrips.contains (ex->imageName))
        return;

    const auto& image = linearStrips.getReference (ex->imageName);

    if (! image.isValid() || image.getWidth() < 1)
        return;

    // A thumb image is a single picture that moves with sliderPos, not a strip. It is drawn at
    // half its pixel size, so a quarter of its length centres it: 60 tall at position 100 covers
    // 85 to 115. Styles other than the two handled here draw nothing.
    if (ex->thumbImage)
    {
        const auto w = image.getWidth(), h = image.getHeight();

        if (style == juce::Slider::LinearVertical)
            g.drawImage (image, 0, juce::roundToInt (sliderPos - (float) h / 4.0f), w / 2, h / 2, 0, 0, w, h);
        else if (style == juce::Slider::LinearHorizontal)
            g.drawImage (image, juce::roundToInt (sliderPos - (float) w / 4.0f), 0, w / 2, h / 2, 0, 0, w, h);

        return;
    }

    // Without a frame count from the slider, frames are taken to be square and counted from the
    // image's proportions.
    auto numFrames = ex->numFrames;

    if (numFrames < 1)
        numFrames = juce::roundToInt ((double) image.getHeight() / image.getWidth());

    if (numFrames < 1)
        return;

    const auto frameHeight = juce::roundToInt ((double) image.getHeight() / numFrames);
    const auto index = linearFrameIndex (numFrames, slider.getValue(), slider.getMinimum(), slider.getMaximum(), ex->reversed);

    g.drawImage (image, 0, 0, slider.getWidth(), slider.getHeight(), 0, index * frameHeight, image.getWidth(), frameHeight);
}

juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Must come before the base call, which copies these slider colours into the label it creates.
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00ffffff));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00ffffff));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));

    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (getEmbeddedFont (11.0f));
    return label;
}

juce::Font PluginLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return getEmbeddedFont (12.0f);
}

int PluginLookAndFeel::getSliderPopupPlacement (juce::Slider& slider)
{
    // An extended slider chooses its own popup side; others keep the stock placement.
    if (auto* ex = dynamic_cast<SliderEx*> (&slider))
        return ex->popupPlacement;

    return LookAndFeel_V4::getSliderPopupPlacement (slider);
}
} // namespace BA
