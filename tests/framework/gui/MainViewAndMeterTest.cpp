// Main views scaled from their picture, widgets bound to parameters, and the level meter.
#include "GuiTestSupport.h"

#include <framework/gui/ImageResizeView.h>
#include <framework/gui/LevelMeter.h>
#include <framework/gui/PluginLookAndFeel.h>

#include <FrameworkTestProcessor.h>

#include <gtest/gtest.h>

TEST (ImageResizeView, FitsItsDesignRectangleIntoTheAreaWithOneUniformScale)
{
    FrameworkTestProcessor processor;
    BA::ImageResizeView view (nullptr, &processor, 2.0f);
    view.image = juce::Image (juce::Image::ARGB, 1000, 600, true);

    view.setViewArea (0.0f, 0.0f, 1000.0f, 276.0f, juce::RectanglePlacement::centred);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));

    const auto shown = view.getBoundsInParent();
    EXPECT_EQ (shown.getHeight(), 276);
    EXPECT_EQ (shown.getWidth(), 460); // 500 * 0.92
    EXPECT_EQ (shown.getX(), 270);     // centred horizontally
    EXPECT_EQ (shown.getY(), 0);

    // At the bottom, horizontally centred.
    view.setViewArea (0.0f, 24.0f, 600.0f, 600.0f, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom);
    EXPECT_EQ (view.getBoundsInParent(), juce::Rectangle<int> (0, 264, 600, 360));

    // No picture: an empty view.
    BA::ImageResizeView empty (nullptr, &processor, 2.0f);
    empty.setViewArea (0.0f, 0.0f, 300.0f, 300.0f, juce::RectanglePlacement::centred);
    EXPECT_TRUE (empty.getBounds().isEmpty());
}

TEST (ParametersComponent, BindsWidgetsByIdAndLeavesUnknownIdsUnboundButShown)
{
    FrameworkTestProcessor processor;
    BA::PluginLookAndFeel lookAndFeel;
    auto view = std::make_unique<BA::ImageResizeView> (&lookAndFeel, &processor, 2.0f);

    auto* level = view->addSlider ("Level", 10, 20, 36, 36, juce::Slider::RotaryHorizontalVerticalDrag, &lookAndFeel);
    auto* ghost = view->addSlider ("NoSuchParameter", 50, 20, 36, 36, juce::Slider::RotaryHorizontalVerticalDrag, &lookAndFeel,
                                   "knob");
    auto* polarity = view->addToggleButton ("Polarity", view->createToggleButton ("Polarity", 0, 0, 20, 20, &lookAndFeel));

    EXPECT_EQ (level->imageName, "Level");
    EXPECT_EQ (level->getComponentID(), "Level");
    EXPECT_EQ (level->getBounds(), juce::Rectangle<int> (10, 20, 36, 36));
    EXPECT_EQ (level->getTextBoxWidth(), 0);
    EXPECT_EQ (ghost->imageName, "knob");
    EXPECT_TRUE (ghost->isVisible());
    EXPECT_EQ (view->getControls().size(), 3);

    // Bound both ways: the parameter moves the knob and the knob moves the parameter.
    auto* parameter = processor.getValueTreeState().getParameter ("Level");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
    EXPECT_NEAR (level->getValue(), 0.0, 1.0e-3);
    level->setValue (-12.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.getParameterValue ("Level"), -12.0f, 1.0e-3f);

    polarity->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.isParameterOn ("Polarity"));

    // The view dies with its widgets bound; the parameters keep changing afterwards.
    view.reset();
    parameter->setValueNotifyingHost (0.25f);
    processor.getValueTreeState().getParameter ("Polarity")->setValueNotifyingHost (0.0f);
}

//==============================================================================
TEST (LevelMeter, MapsGainsToBarHeightsOnItsDecibelScale)
{
    BA::LevelMeter meter (-54.0f, 0.0f);
    meter.setNumChannels (2);

    struct Case
    {
        float gain, expected;
    };

    for (const auto& c : { Case { 1.0f, 1.0f }, Case { 0.5f, 1.0f - 6.0206f / 54.0f }, Case { 0.0f, 0.0f },
                           Case { 1.0e-9f, 0.0f }, Case { 4.0f, 1.0f }, Case { -1.0f, 0.0f }, Case { std::nanf (""), 0.0f } })
    {
        meter.setLevel (0, c.gain);
        EXPECT_NEAR (meter.getNormalisedLevel (0), c.expected, 1.0e-3f) << "gain " << c.gain;
    }

    // Channels outside the meter are ignored.
    meter.setLevel (2, 1.0f);
    meter.setLevel (-1, 1.0f);
    EXPECT_EQ (meter.getNumChannels(), 2);
}

TEST (LevelMeter, PaintsOneBarPerChannelWithItsGradientAndGap)
{
    BA::LevelMeter meter (-54.0f, 0.0f);
    meter.setNumChannels (3);
    meter.setSize (18, 100);
    meter.setLevel (0, 1.0f);
    meter.setLevel (1, 0.5f);
    meter.setLevel (2, 0.0f);

    const auto image = BA::test::screenshot ("level_meter_three_channels", meter, juce::Colour (0xff3050a0));
    const auto backdrop = juce::Colour (0xff3050a0);

    // Bars at x 0, 6 and 12, each 5 pixels wide: the sixth column of each is the gap.
    for (auto x : { 5, 11, 17 })
        EXPECT_EQ (image.getPixelAt (x, 50), backdrop) << x;

    // Full bar: red at the top, yellow near it, green at the bottom.
    EXPECT_GT (image.getPixelAt (2, 0).getRed(), 240);
    EXPECT_LT (image.getPixelAt (2, 0).getGreen(), 40);
    EXPECT_GT (image.getPixelAt (2, 8).getGreen(), 200);
    EXPECT_GT (image.getPixelAt (2, 8).getRed(), 200);
    EXPECT_GT (image.getPixelAt (2, 99).getGreen(), 100);
    EXPECT_LT (image.getPixelAt (2, 99).getRed(), 20);

    // Half gain: about 0.889 of the height lit (88 pixels), the rest black.
    EXPECT_EQ (image.getPixelAt (8, 10), juce::Colour (0xff000000));
    EXPECT_NE (image.getPixelAt (8, 13), juce::Colour (0xff000000));

    // Silence: an empty, black bar.
    EXPECT_EQ (image.getPixelAt (14, 99), juce::Colour (0xff000000));

    // Owners may make the unlit part transparent and widen the gap.
    meter.backgroundColour = juce::Colour (0x00000000);
    meter.barGap = 2;
    const auto clear = BA::test::screenshot ("level_meter_transparent_gap2", meter, backdrop);
    EXPECT_EQ (clear.getPixelAt (14, 50), backdrop);
    EXPECT_EQ (clear.getPixelAt (4, 50), backdrop);
}
