// The look-and-feels: colour table, typeface and fonts, alert icons, and which film-strip
// frame knobs, sliders and switches draw.
#include "GuiTestSupport.h"

#include <framework/gui/EmbeddedTypeface.h>
#include <framework/gui/MessageBoxes.h>
#include <framework/gui/PluginLookAndFeel.h>
#include <framework/gui/Widgets.h>

#include <ArtPainters.h>

#include <gtest/gtest.h>

using BA::PluginLookAndFeel;

// Pins each colour by its numeric id, so a changed or missing entry fails with the id printed in
// hex.
TEST (PluginBarLookAndFeel, SetsTheFixedColourTable)
{
    BA::PluginBarLookAndFeel lookAndFeel;

    // Pairs of colour id and expected ARGB value, compared with alpha: 0x00000000 means fully
    // transparent, not black.
    const std::pair<int, juce::uint32> table[] = {
        { 0x1002800, 0xff252525 }, { 0x1002810, 0xff000000 }, { 0x1002820, 0xffffffff }, { 0x1000282, 0x00000000 },
        { 0x1000280, 0x00000000 }, { 0x1005700, 0xff252525 }, { 0x1001b00, 0xff555555 }, { 0x1001c10, 0xff555555 },
        { 0x1001c00, 0xffffffff }, { 0x1000b00, 0xff151515 }, { 0x1000d00, 0xff151515 }, { 0x1000c00, 0xff151515 },
        { 0x1000205, 0x00000000 }, { 0x1000200, 0xff151515 }, { 0x1000640, 0xff151515 }, { 0x1000643, 0xff151515 },
        { 0x1001300, 0xff151515 }, { 0x1000700, 0xff252525 }, { 0x1000900, 0xff4c4c4c }, { 0x1000100, 0xff151515 },
        { 0x1000101, 0xff4c4c4c }, { 0x1000400, 0xff555555 }, { 0x1000540, 0xffff2f2f }, { 0x1001800, 0xff252525 },
        { 0x1001820, 0xff252525 }, { 0x1001810, 0xffffffff },
    };

    for (const auto& [id, argb] : table)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);
}

TEST (PluginBarLookAndFeel, EveryFontIsTheEmbeddedTypefaceAtFixedSizes)
{
    BA::PluginBarLookAndFeel bar;
    PluginLookAndFeel plugin;
    // The checks below compare pointers, so bar has to hand out this very object, not merely a
    // typeface of the same name.
    auto typeface = BA::getEmbeddedTypeface();

    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Lato");

    // A named bold font, one with only a size and a default one: name, style and size must make no
    // difference.
    for (const auto& font : { juce::Font ("Courier", 12.0f, juce::Font::bold), juce::Font (30.0f), juce::Font() })
        EXPECT_EQ (bar.getTypefaceForFont (font).get(), typeface.get());

    // Fonts that name no typeface resolve to it too, whatever component draws them.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), "Lato");

    // The label's height decides the font: 30 pixels give 16, while 10 pixels give 8, so the text
    // still fits.
    juce::Label tall, short_;
    tall.setSize (100, 30);
    short_.setSize (100, 10);
    EXPECT_FLOAT_EQ (bar.getLabelFont (tall).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (bar.getLabelFont (short_).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (bar.getPopupMenuFont().getHeight(), 16.0f);
    // The two look-and-feels differ here: 10 for the plug-in's menus, 16 for the bar's.
    EXPECT_FLOAT_EQ (plugin.getPopupMenuFont().getHeight(), 10.0f);
    EXPECT_EQ (bar.getDefaultScrollbarWidth(), 10);
}

TEST (PluginBarLookAndFeel, AlertIconsAreGreyShapesWithWhiteSymbols)
{
    // One message box per icon type: the grey shape fills the icon's middle, the white
    // symbol stands in it; type 0 has no icon.
    BA::PluginBarLookAndFeel lookAndFeel;
    // The boxes get their look-and-feel from this parent, so it is set here once and not on each
    // box.
    juce::Component row;
    row.setLookAndFeel (&lookAndFeel);
    row.setSize (4 * 300, 120);
    // Declared after row, so the boxes are destroyed first and leave a parent that still exists.
    std::vector<std::unique_ptr<BA::MsgBoxComponent>> boxes;

    for (int type = 0; type < 4; ++type)
    {
        boxes.push_back (std::make_unique<BA::MsgBoxComponent> ("Icon type " + juce::String (type), type));
        // Box n starts at x = 300 * n, which is why the pixel checks below add 300, 600 and 900 to
        // a position inside the box.
        boxes.back()->setBounds (type * 300, 0, 300, 120);
        row.addAndMakeVisible (*boxes.back());
    }

    // The background differs from the icons' grey, so a grey pixel can only come from a drawn
    // shape.
    const auto image = BA::test::screenshot ("alert_icons_none_question_warning_info", row, juce::Colour (0xff252525));
    const auto grey = juce::Colour (0xff555555);

    // Each icon is a 60 x 60 square centred in the box's first 20 % (60 x 120).
    EXPECT_NE (image.getPixelAt (12, 60), grey);       // none
    // The 60-pixel square centred in a height of 120 covers y 30 to 89, so y 60 is its middle row
    // and x 12 lies near its left edge.
    EXPECT_EQ (image.getPixelAt (300 + 12, 60), grey); // question: circle
    // A triangle is widest at its base, so it is sampled lower down than the other two shapes.
    EXPECT_EQ (image.getPixelAt (600 + 20, 80), grey); // warning: triangle
    EXPECT_EQ (image.getPixelAt (900 + 12, 60), grey); // information: hexagon

    // White symbols on the grey shapes.
    EXPECT_EQ (image.getPixelAt (300 + 30, 76), juce::Colours::white); // question dot
    // The symbols are all sampled in the centre column, x 30, each at a height where its own
    // strokes are solid.
    EXPECT_EQ (image.getPixelAt (600 + 30, 58), juce::Colours::white); // warning bar
    EXPECT_EQ (image.getPixelAt (900 + 30, 65), juce::Colours::white); // info stem
    row.setLookAndFeel (nullptr);
}

TEST (PluginBarLookAndFeel, TitleBarButtonsAreNamedAndShaped)
{
    BA::PluginBarLookAndFeel lookAndFeel;

    for (const auto& [type, name] : { std::pair { juce::DocumentWindow::closeButton, "close" },
                                      std::pair { juce::DocumentWindow::minimiseButton, "minimise" },
                                      std::pair { juce::DocumentWindow::maximiseButton, "maximise" } })
    {
        // The caller owns the button it gets back, hence the unique_ptr.
        std::unique_ptr<juce::Button> button (lookAndFeel.createDocumentWindowButton (type));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), name);
    }

    // 0 is none of the three button types, so there is no button to make and the result is null.
    EXPECT_EQ (lookAndFeel.createDocumentWindowButton (0), nullptr);
}

//==============================================================================
TEST (PluginLookAndFeel, RotaryFrameIndexStaysInTheStrip)
{
    // A knob at p on a travel from pMin to pMax. The frame is the share of the travel covered,
    // times frames - 1, plus 0.5, truncated.
    struct Case
    {
        int frames;
        // pMin may be larger than pMax. For 65 frames, (0.5 - 1) / (0 - 1) = 0.5, and 64 * 0.5 +
        // 0.5 = 32.5 gives frame 32.
        double p, pMin, pMax;
        int expected;
    };

    // Positions beyond the travel stop at the first or last frame: 1.5 on 65 frames would come to
    // 96 and is held at 64. NaN has to give 0, since converting it to an int is undefined in C++.
    const Case cases[] = {
        { 100, 0.5, 0.0, 1.0, 50 }, // 99 * 0.5 + 0.5 truncated
        { 100, 0.0, 0.0, 1.0, 0 },  { 100, 1.0, 0.0, 1.0, 99 },
        { 65, 0.5, 1.0, 0.0, 32 },  // a reversed knob's mirrored mapping gives the same frame
        { 1, 0.7, 0.0, 1.0, 0 },    // one frame
        { 65, 0.3, 0.5, 0.5, 0 },   // empty travel: no division by zero
        { 65, 1.5, 0.0, 1.0, 64 },  { 65, -0.5, 0.0, 1.0, 0 },
        { 65, std::nan (""), 0.0, 1.0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginLookAndFeel::rotaryFrameIndex (c.frames, c.p, c.pMin, c.pMax), c.expected)
            << c.frames << " frames at " << c.p << " of " << c.pMin << ".." << c.pMax;
}

TEST (PluginLookAndFeel, LinearFrameIndexOfReversedAndOffsetRangesStaysInTheStrip)
{
    // A value in a range, and whether the strip runs backwards over it.
    struct Case
    {
        int frames;
        double value, minimum, maximum;
        bool reversed;
        int expected;
    };

    // Reversing mirrors the value inside its range. 12 in 10..20 becomes 10 + 20 - 12 = 18, which
    // is 0.8 of the way, so frame 8 of 0..10. Unreversed, -5 in -10..0 is halfway and gives 5, and
    // 3 in 0..1 is held at the last frame, 10.
    const Case cases[] = {
        { 11, 0.0, 0.0, 1.0, false, 0 },   { 11, 1.0, 0.0, 1.0, false, 10 },  { 11, 0.5, 0.0, 1.0, false, 5 },
        { 11, 0.0, 0.0, 1.0, true, 10 },   { 11, 1.0, 0.0, 1.0, true, 0 },
        // A range that does not start at 0, reversed: the mirror stays inside the range.
        { 11, 20.0, 10.0, 20.0, true, 0 }, { 11, 10.0, 10.0, 20.0, true, 10 }, { 11, 12.0, 10.0, 20.0, true, 8 },
        { 11, -5.0, -10.0, 0.0, false, 5 }, { 11, -10.0, -10.0, 0.0, true, 10 },
        { 11, 5.0, 5.0, 5.0, false, 0 },   // empty range
        { 1, 0.3, 0.0, 1.0, false, 0 },    { 11, 3.0, 0.0, 1.0, false, 10 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginLookAndFeel::linearFrameIndex (c.frames, c.value, c.minimum, c.maximum, c.reversed), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << (c.reversed ? " reversed" : "");
}

namespace
{
// Widgets that draw from coded strips, where the red value of a pixel is the frame number. A test
// paints a widget, reads one pixel and knows which frame was chosen.
struct StripFixture : public ::testing::Test
{
    // The names are the keys the widgets ask for through imageName. Frame numbers have to fit the
    // eight-bit red channel, which the largest strip, with 100 frames, does.
    StripFixture()
    {
        lookAndFeel.rotaryStrips.set ("knob", BA::test::makeCodedStrip (100, 20, 20));
        lookAndFeel.linearStrips.set ("fader", BA::test::makeCodedStrip (11, 10, 30));
        lookAndFeel.buttonStrips.set ("switch", BA::test::makeCodedStrip (2, 10, 10));
    }

    // Detaches the components while the look-and-feel they point at still exists.
    ~StripFixture() override
    {
        for (auto& c : components)
            c->setLookAndFeel (nullptr);
    }

    // Creates a component that the fixture owns and that uses its look-and-feel. The reference
    // stays valid when more are made, because the vector moves the pointers, not the components.
    template <typename C>
    C& make()
    {
        components.push_back (std::make_unique<C>());
        components.back()->setLookAndFeel (&lookAndFeel);
        return static_cast<C&> (*components.back());
    }

    // Declared before components, so it is destroyed after them.
    PluginLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<juce::Component>> components;
};
} // namespace

// The same frames are expected in both directions. Reversing flips the knob's position and the two
// ends of its travel together, so the flips cancel out and the minimum still shows frame 0.
TEST_F (StripFixture, KnobsDrawTheFrameOfTheirValueMirroredWhenReversed)
{
    auto& knob = make<BA::SliderEx>();
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Without a text box the knob has the whole 40 x 40 area, and the pixel at (20, 20) is its
    // centre.
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.imageName = "knob";
    knob.setRange (-24.0, 12.0);
    knob.setBounds (0, 0, 40, 40);

    for (const auto reversed : { false, true })
    {
        knob.reversed = reversed;

        // -6 lies 18 into a range of 36, which is 0.5, and 99 * 0.5 + 0.5 truncated is 50.
        for (const auto& [value, frame] : { std::pair { -24.0, 0 }, std::pair { -6.0, 50 }, std::pair { 12.0, 99 } })
        {
            knob.setValue (value, juce::dontSendNotification);
            const auto image = BA::test::paintAlone (knob);
            EXPECT_EQ (BA::test::codedFrameAt (image, 20, 20), frame) << value << (reversed ? " reversed" : "");
        }
    }

    // A reversed knob sits at the end of its travel at the minimum, and turns the other way.
    knob.reversed = true;
    EXPECT_DOUBLE_EQ (knob.valueToProportionOfLength (-24.0), 1.0);
    // On a reversed knob a larger proportion means a smaller value.
    EXPECT_GT (knob.proportionOfLengthToValue (0.25), knob.proportionOfLengthToValue (0.75));
}

// Calls the drawing function directly with the slot's size. The slot is 14 pixels taller than
// wide, so centring alone would put the top at 7; the expected square sits one pixel further up
// and left, at (-1, 6).
TEST_F (StripFixture, KnobInATallSlotIsASquareAtItsCentre)
{
    auto& knob = make<BA::SliderEx>();
    knob.imageName = "knob";
    knob.setBounds (0, 0, 36, 50);

    // Starts out transparent, so an alpha of 0 marks a pixel that was not drawn on.
    juce::Image image (juce::Image::ARGB, 36, 50, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, 36, 50, 0.0f, 0.0f, 1.0f, knob);

    // Square (-1, 6, 36, 36): rows 6..41 and columns 0..34 drawn, the rest untouched.
    EXPECT_EQ (image.getPixelAt (10, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 6).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (10, 41).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (10, 42).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (34, 20).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (35, 20).getAlpha(), 0);
}

// The range starts at 10, not 0, so the mirror has to use both ends: 10 becomes 20 and shows the
// last frame, 10, while 20 becomes 10 and shows frame 0.
TEST_F (StripFixture, LinearStripsOfReversedOffsetRangesNeverLeaveTheStrip)
{
    auto& fader = make<BA::SliderEx>();
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    fader.imageName = "fader";
    fader.reversed = true;
    fader.setRange (10.0, 20.0);
    // The size of one strip frame, so a frame covers the fader exactly.
    fader.setBounds (0, 0, 10, 30);

    for (const auto& [value, frame] : { std::pair { 10.0, 10 }, std::pair { 15.0, 5 }, std::pair { 20.0, 0 } })
    {
        fader.setValue (value, juce::dontSendNotification);
        const auto image = BA::test::paintAlone (fader);

        // The whole slider shows one frame of the strip, top to bottom.
        EXPECT_EQ (BA::test::codedFrameAt (image, 5, 0), frame) << value;
        // Checked together with row 0: a strip shifted by part of a frame would show two different
        // frames at the two ends.
        EXPECT_EQ (BA::test::codedFrameAt (image, 5, 29), frame) << value;
    }
}

// Frame 1 shows when exactly one of on and inverted is true, so a switch that is on and inverted
// is back at frame 0.
TEST_F (StripFixture, SwitchesShowTheirStateFrameSwappedWhenInverted)
{
    auto& button = make<BA::ToggleButtonEx>();
    button.imageName = "switch";
    button.setBounds (0, 0, 20, 20);

    struct Case
    {
        bool on, inverted;
        int frame;
    };

    for (const auto& c : { Case { false, false, 0 }, Case { true, false, 1 }, Case { false, true, 1 }, Case { true, true, 0 } })
    {
        button.invertedImage = c.inverted;
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (BA::test::codedFrameAt (BA::test::paintAlone (button), 10, 10), c.frame)
            << (c.on ? "on" : "off") << (c.inverted ? " inverted" : "");
    }

    // A momentary switch shows whether it is held, not its state.
    button.invertedImage = false;
    button.momentary = true;
    // The state is on, which would give frame 1 on an ordinary switch. Frame 0 therefore shows
    // that the state was ignored, as nothing holds the button down.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (BA::test::codedFrameAt (BA::test::paintAlone (button), 10, 10), 0);

    // No strip under its name: nothing drawn.
    button.imageName = "missing";
    // paintAlone starts from a transparent image, so an alpha of 0 means the button painted
    // nothing here.
    EXPECT_EQ (BA::test::paintAlone (button).getPixelAt (10, 10).getAlpha(), 0);
}

//==============================================================================
TEST (GeneratedArt, KnobSwitchAndLedStripsHaveTheirFrameLayout)
{
    BA::Art::KnobStyle style;
    // 65 square frames stacked downwards, which gives a height of 160 * 65 = 10400.
    const auto knob = BA::Art::makeKnobStrip (160, 65, style);
    EXPECT_EQ (knob.getWidth(), 160);
    EXPECT_EQ (knob.getHeight(), 160 * 65);

    // Two frames of 150 pixels, one per position; the LED strip likewise has two of 64.
    const auto toggle = BA::Art::makeToggleSwitchStrip (80, 150);
    const auto led = BA::Art::makeLedStrip (64, juce::Colours::red);
    EXPECT_EQ (toggle.getHeight(), 300);
    EXPECT_EQ (led.getHeight(), 128);

    // The frames differ: the pointer turns, the lever flips, the LED lights.
    EXPECT_NE (knob.getClippedImage ({ 0, 0, 160, 160 }).getPixelAt (65, 100),
               knob.getClippedImage ({ 0, 64 * 160, 160, 160 }).getPixelAt (65, 100));
    // The centres of the two LED frames: y 96 is 64 + 32, in the second, lit one. The margin of
    // 0.3 asks for a clear difference, not just any.
    EXPECT_GT (led.getPixelAt (32, 96).getBrightness(), led.getPixelAt (32, 32).getBrightness() + 0.3f);

    // A contact sheet of frames 0, 16, 32, 48 and 64 on a panel, the switch and the LED.
    juce::Image sheet (juce::Image::ARGB, 5 * 170 + 2 * 90, 170, true);
    juce::Graphics g (sheet);
    // Painted first, because the frames are drawn over it.
    BA::Art::paintBrushedMetal (g, sheet.getBounds().toFloat(), juce::Colour (0xff34363a), 7);

    // Every sixteenth frame; the last, 4 * 16 = 64, is the final one of the 65. Each sits in a
    // cell of 170 pixels, which leaves 10 between neighbours.
    for (int i = 0; i < 5; ++i)
        g.drawImageAt (knob.getClippedImage ({ 0, i * 16 * 160, 160, 160 }), 5 + i * 170, 5);

    // The five knobs take up 5 * 170 = 850 pixels, so the switch and the LED start there, with
    // their second frames 90 pixels further right.
    g.drawImageAt (toggle.getClippedImage ({ 0, 0, 80, 150 }), 5 * 170 + 5, 10);
    g.drawImageAt (toggle.getClippedImage ({ 0, 150, 80, 150 }), 5 * 170 + 95, 10);
    g.drawImageAt (led.getClippedImage ({ 0, 0, 64, 64 }), 5 * 170 + 10, 100);
    g.drawImageAt (led.getClippedImage ({ 0, 64, 64, 64 }), 5 * 170 + 100, 100);
    // The sheet is only for looking at; no check reads it.
    BA::test::saveScreenshot ("art_knob_switch_led_frames", sheet);
}
