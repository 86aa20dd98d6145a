// The test plug-in's pictures: a brushed-metal face plate with a level knob, a polarity
// switch, a power LED and an output meter window, the backdrop around it and the About
// picture. Sizes are twice the design size (the main view's scale divisor is 2).
#include "../FrameworkTestLayout.h"

#include <ArtPainters.h>
#include <ArtRecipes.h>

using namespace BA::Art;
namespace Layout = FrameworkTestLayout;

namespace
{
const juce::Colour printColour (0xffe9e4d8);
const juce::Colour accent (0xffd9a441);

// Converts design coordinates to picture pixels: the knob at 80, 120 with size 90 becomes 160, 240
// with size 180.
juce::Rectangle<float> twice (juce::Rectangle<int> designBounds)
{
    return (designBounds.toFloat() * 2.0f);
}

// Draws ticks and numbers to the left of the meter. The numbers end at 18 pixels from its edge and
// the ticks start at 14, which leaves a gap of 4.
void paintMeterScale (juce::Graphics& g, juce::Rectangle<float> meter)
{
    for (auto db : { 0, -6, -12, -18, -24, -36, -54 })
    {
        // Linear in decibels, with 0 at the top and -54 at the bottom, the same range the view
        // gives its LevelMeter. With the meter at y 250 and 180 high, -18 dB lands at 250 + 180 *
        // 18 / 54 = 310. A change to either range must be made in both places.
        const auto y = meter.getY() + meter.getHeight() * (float) -db / 54.0f;
        g.setColour (printColour.withAlpha (0.8f));
        g.drawLine (meter.getX() - 14.0f, y, meter.getX() - 4.0f, y, 2.0f);
        paintPrintedText (g, juce::String (db), { meter.getX() - 64.0f, y - 10.0f, 46.0f, 20.0f }, 17.0f,
                          printColour.withAlpha (0.85f), juce::Justification::centredRight, 0.0f);
    }
}
} // namespace

BA_ART_RECIPE (knob_png)
{
    KnobStyle style;
    style.cap = juce::Colour (0xffc4c7cc);
    // An odd count of 65 frames gives the knob an exact middle frame, number 32 of 0 to 64.
    return makeKnobStrip (Layout::knobFrameSize, Layout::knobFrames, style);
}

BA_ART_RECIPE (switch_png)
{
    return makeToggleSwitchStrip (Layout::switchBounds.getWidth() * 2, Layout::switchBounds.getHeight() * 2);
}

BA_ART_RECIPE (led_png)
{
    // Four times the design size, not two: 16 becomes 64 pixels.
    return makeLedStrip (Layout::ledBounds.getWidth() * 4, juce::Colour (0xffff2a1a));
}

BA_ART_RECIPE (background_png)
{
    const auto size = Layout::designSize * 2;
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    const auto plate = image.getBounds().toFloat();

    {
        // Limits the clip to the metal. The image starts transparent, so the corners outside the
        // rounded shape stay transparent, and the edge below is painted with the full clip
        // restored.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (plate, 18.0f);
        g.reduceClipRegion (shape);
        paintBrushedMetal (g, plate, juce::Colour (0xff34363a), 0x0b1e55);
    }
    paintPlateEdge (g, plate, 18.0f);

    // Each screw moves 26 pixels inwards from its corner: 0, 0 gives 26, 26 and 1000, 600 gives
    // 974, 574. The last argument comes to 0.4 on the left and 1.4 on the right, so the two sides
    // differ.
    for (auto corner : { plate.getTopLeft(), plate.getTopRight(), plate.getBottomLeft(), plate.getBottomRight() })
        paintScrew (g, corner + juce::Point<float> (corner.x < 1.0f ? 26.0f : -26.0f, corner.y < 1.0f ? 26.0f : -26.0f),
                    10.0f, 0.4f + corner.x * 0.001f);

    // Header: maker and product.
    paintPrintedText (g, "BRANTEL AUDIO", { 60.0f, 30.0f, 400.0f, 36.0f }, 26.0f, accent, juce::Justification::centredLeft, 0.22f);
    paintPrintedText (g, "FRAMEWORK TEST", { 60.0f, 64.0f, 500.0f, 30.0f }, 20.0f, printColour.withAlpha (0.8f),
                      juce::Justification::centredLeft, 0.3f);
    g.setColour (accent.withAlpha (0.7f));
    g.fillRect (60.0f, 104.0f, (float) size.getWidth() - 120.0f, 2.0f);

    // Level knob: its dial and name.
    const auto knob = twice (Layout::knobBounds);
    // The knob's radius is 90 pixels here, so the scale runs from 98 to 110, just outside the area
    // the live knob covers.
    paintKnobScale (g, knob.getCentre(), knob.getWidth() * 0.5f + 8.0f, knob.getWidth() * 0.5f + 20.0f, printColour, true);
    // LEVEL, POLARITY and OUTPUT all take their height from the knob's bottom, 420 + 44 = 464,
    // because the three controls end at different heights and the names should share one line.
    paintPrintedText (g, "LEVEL", knob.withY (knob.getBottom() + 44.0f).withHeight (30.0f), 24.0f, printColour,
                      juce::Justification::centred, 0.25f);

    // Polarity switch: its positions and name.
    const auto toggle = twice (Layout::switchBounds);
    paintPrintedText (g, "INV", toggle.withY (toggle.getY() - 34.0f).withHeight (26.0f), 18.0f, printColour,
                      juce::Justification::centred, 0.2f);
    paintPrintedText (g, "NORM", toggle.withY (toggle.getBottom() + 6.0f).withHeight (26.0f), 18.0f, printColour,
                      juce::Justification::centred, 0.2f);
    // The switch is only 80 pixels wide, so the text area is widened to 260 around the same
    // centre.
    paintPrintedText (g, "POLARITY", toggle.withSizeKeepingCentre (260.0f, 30.0f).withY (knob.getBottom() + 44.0f), 24.0f,
                      printColour, juce::Justification::centred, 0.25f);

    // Output meter window with its scale.
    const auto meter = twice (Layout::meterBounds);
    // Reaches 10 pixels, 5 design units, past the meter on each side, so a rim stays visible
    // around the live component.
    paintRecess (g, meter.expanded (10.0f), 6.0f);
    paintMeterScale (g, meter);
    paintPrintedText (g, "OUTPUT", meter.withY (knob.getBottom() + 44.0f).withHeight (30.0f).withSizeKeepingCentre (200.0f, 30.0f),
                      24.0f, printColour, juce::Justification::centred, 0.25f);

    // Power LED.
    const auto led = twice (Layout::ledBounds);
    // The text area runs from 734 to 850 and is right-aligned, ending 14 pixels before the LED at
    // 864.
    paintPrintedText (g, "POWER", led.withX (led.getX() - 130.0f).withWidth (116.0f), 18.0f, printColour,
                      juce::Justification::centredRight, 0.2f);
    return image;
}

BA_ART_RECIPE (backdrop_png)
{
    // Only seen where the main view leaves the editor uncovered: small, and stretched.
    const auto size = Layout::designSize / 2;
    // 250 by 162 is half the editor's default 500 by 324; the added 12 rows keep that aspect, so
    // stretching does not distort it.
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight() + 12, true);
    juce::Graphics g (image);
    paintTexturedBackdrop (g, image.getBounds().toFloat(), juce::Colour (0xff1d1e21), juce::Colour (0xff0c0c0d), 0xbacd);
    return image;
}

BA_ART_RECIPE (about_png)
{
    const auto size = Layout::designSize * 2;
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();

    {
        // The clip rounds the backdrop's corners and also cuts the strings, whose ends lie 20
        // pixels beyond both sides.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (area, 22.0f);
        g.reduceClipRegion (shape);
        paintTexturedBackdrop (g, area, juce::Colour (0xff26282c), juce::Colour (0xff0e0f11), 0xab0);

        // A sweep of strings across the picture.
        for (int i = 0; i < 6; ++i)
        {
            juce::Path string;
            // From the first string to the sixth, y goes from 380 to 460, opacity from 0.10 to
            // 0.35 and thickness from 1.5 to 4 pixels.
            const auto y = 380.0f + (float) i * 16.0f;
            string.startNewSubPath (-20.0f, y + 40.0f);
            string.cubicTo (300.0f, y - 60.0f, 700.0f, y + 80.0f, area.getRight() + 20.0f, y - 30.0f);
            g.setColour (accent.withAlpha (0.10f + 0.05f * (float) i));
            g.strokePath (string, juce::PathStrokeType (1.5f + 0.5f * (float) i));
        }
    }
    paintPlateEdge (g, area, 22.0f);

    // Logo mark: a ring with a waveform through it.
    const juce::Point<float> logo (200.0f, 230.0f);
    g.setColour (accent);
    g.drawEllipse (juce::Rectangle<float> (150.0f, 150.0f).withCentre (logo), 8.0f);
    juce::Path wave;
    // Sixty steps need 61 points, so that t reaches both 0 and 1.
    for (int i = 0; i <= 60; ++i)
    {
        const auto t = (float) i / 60.0f;
        const auto x = logo.x - 58.0f + 116.0f * t;
        // One and a half sine cycles under a half-sine envelope, which pins both ends to the
        // centre line. At t = 0.5 the product is -1, so y is 230 + 34 = 264, the largest swing.
        // The wave spans x 142 to 258, inside the ring's inner radius of 71.
        const auto y = logo.y - 34.0f * std::sin (t * juce::MathConstants<float>::twoPi * 1.5f) * std::sin (t * juce::MathConstants<float>::pi);
        // The first point has to open the sub-path; a lineTo on an empty path would draw from the
        // origin.
        i == 0 ? wave.startNewSubPath (x, y) : wave.lineTo (x, y);
    }
    g.strokePath (wave, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    paintPrintedText (g, "Brantel Audio", { 320.0f, 160.0f, 640.0f, 80.0f }, 72.0f, juce::Colours::white,
                      juce::Justification::centredLeft, 0.02f);
    paintPrintedText (g, "FRAMEWORK TEST", { 324.0f, 250.0f, 640.0f, 40.0f }, 30.0f, accent,
                      juce::Justification::centredLeft, 0.3f);

    // The side view gets these same bounds for its label, so the printed word ends 10 pixels
    // before them, at 470, and leaves the area itself empty.
    const auto label = twice (Layout::aboutLabelBounds);
    paintPrintedText (g, "Version", label.withX (label.getX() - 150.0f).withWidth (140.0f), label.getHeight() * 0.8f,
                      juce::Colour (0xffb8b8b8), juce::Justification::centredRight, 0.05f);
    paintPrintedText (g, "Plug-in framework test instrument. Not for sale.", { 60.0f, 520.0f, 880.0f, 30.0f }, 20.0f,
                      juce::Colour (0xff8a8a8a), juce::Justification::centred, 0.05f);
    return image;
}
