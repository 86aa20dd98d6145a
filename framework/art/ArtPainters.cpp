/*
 * Draws the hardware look of a control panel (knobs, switches, lamps, metal plates, screws,
 * scales, lettering) with plain vector and gradient fills. The paint functions draw straight into
 * a given graphics context and layer from back to front, so shadows come first and highlights
 * late; they leave their last colour, gradient or font set there. The make functions run such
 * drawing code once per frame through makeStrip and return one tall image. Angles run clockwise
 * from 12 o'clock, so a knob frame, its pointer and its printed scale share one convention. Random
 * texture comes from fixed or passed-in seeds, so drawing again with the same arguments repeats
 * the same grain.
 */
#include "ArtPainters.h"
#include "ArtRecipes.h"

#include <cmath>

namespace BA::Art
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Light falls from the top left: the direction, clockwise from 12 o'clock. */
constexpr float lightAngle = -pi * 0.25f;

juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

/** How much a surface facing the given direction catches the light, 0..1. */
float lightOn (float angle)
{
    // The cosine of the angle to the light is mapped from -1..1 to 0..1: facing the light at -45
    // degrees gives 1, straight up about 0.85, and the far side at 135 degrees gives 0.
    return 0.5f + 0.5f * std::cos (angle - lightAngle);
}

// The gradient depends on y only and spans exactly the given area. Callers fill shapes lying in
// that same area, so the top colour lands on the upper edge and the bottom colour on the lower
// one.
juce::ColourGradient verticalSheen (juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom)
{
    return juce::ColourGradient (top, area.getCentreX(), area.getY(), bottom, area.getCentreX(), area.getBottom(), false);
}

/** Spun metal reflects in two opposite bright lobes: fill a disc with thin wedges whose
    brightness follows the angle to the light. Rotation-invariant, so it stays put while a
    knob turns, as a real cap's reflection does. */
void paintSpunMetal (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour base)
{
    // One wedge covers 2 degrees, narrow enough for the flat-coloured steps to read as a smooth
    // sweep.
    constexpr int wedges = 180;

    for (int i = 0; i < wedges; ++i)
    {
        const auto a0 = twoPi * (float) i / (float) wedges;
        // The extra 0.01 radians make each wedge run slightly under the next. Without the overlap,
        // antialiasing along the shared edges would let the background show through as fine
        // spokes.
        const auto a1 = twoPi * (float) (i + 1) / (float) wedges + 0.01f;
        const auto mid = 0.5f * (a0 + a1);
        // The absolute value gives a lobe both towards and away from the light, and the sixth
        // power narrows it: 45 degrees off the axis only 0.125 of it is left.
        const auto lobe = std::pow (std::abs (std::cos (mid - lightAngle)), 6.0f);
        // Facing the light this gives 0.72 + 0.22 + 0.35 = 1.29, on the opposite side 0.85 and at
        // right angles 0.72, so both lobes stand out but the one towards the light is stronger.
        const auto shade = 0.72f + 0.22f * std::cos (mid - lightAngle) + 0.35f * lobe;

        juce::Path wedge;
        wedge.startNewSubPath (centre);
        // The corners reach one unit past the radius so that the straight outer edges of the
        // wedges still cover the whole circle. The result is a slightly larger polygon, which is
        // why callers set a round clip first.
        wedge.lineTo (polar (centre, radius + 1.0f, a0));
        wedge.lineTo (polar (centre, radius + 1.0f, a1));
        wedge.closeSubPath();

        g.setColour (base.withMultipliedBrightness (shade));
        g.fillPath (wedge);
    }

    // Machining rings: fine concentric lines of slightly varying strength.
    juce::Random random (0x5eed);

    // The step is at least 0.9 units, so small discs are not crowded with rings, and large ones
    // get at most 38. Because the seed is constant, the rings are the same in each frame of a
    // strip and do not flicker as a knob turns.
    for (auto r = radius * 0.06f; r < radius; r += juce::jmax (0.9f, radius / 40.0f))
    {
        const auto light = random.nextBool();
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (0.03f + 0.05f * random.nextFloat()));
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), 0.6f);
    }
}

void strokeBevel (juce::Graphics& g, juce::Rectangle<float> circle, float thickness, float lightAlpha, float darkAlpha)
{
    g.setGradientFill (verticalSheen (circle, juce::Colours::white.withAlpha (lightAlpha),
                                      juce::Colours::black.withAlpha (darkAlpha)));
    // A stroke is centred on its outline; pulling the ellipse in by half the thickness keeps the
    // whole bevel inside the circle.
    g.drawEllipse (circle.reduced (thickness * 0.5f), thickness);
}

// The grey levels run diagonally from the top left of bounds to its bottom right. They fall to
// 0.62 just before the middle and jump back to 0.82 just after it; that second bright band is what
// reads as polished metal rather than a plain shade. Brightness scales all four stops alike.
void fillChrome (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> bounds, float brightness)
{
    juce::ColourGradient chrome (juce::Colour::greyLevel (0.92f * brightness), bounds.getX(), bounds.getY(),
                                 juce::Colour::greyLevel (0.30f * brightness), bounds.getRight(), bounds.getBottom(),
                                 false);
    chrome.addColour (0.45, juce::Colour::greyLevel (0.62f * brightness));
    chrome.addColour (0.55, juce::Colour::greyLevel (0.82f * brightness));
    g.setGradientFill (chrome);
    g.fillPath (shape);
}
} // namespace

//==============================================================================
void paintKnob (juce::Graphics& g, juce::Rectangle<float> area, float angle, const KnobStyle& style)
{
    // The knob is sized by the shorter side and centred, so a non-square area leaves free space
    // instead of stretching it. Only the grooves, the skirt mark and the pointer follow the angle;
    // shadows, sheens and bevels stay put because the light does not move.
    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();
    // The remaining 12 percent of the half size is room for the shadow. An area of 100 by 100
    // gives a radius of 44, with a shadow blur of 6 offset by 1 and 3.
    const auto radius = size * 0.5f * 0.88f;
    const auto skirt = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);

    // Soft shadow cast down and to the right.
    {
        juce::Path body;
        body.addEllipse (skirt);
        juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (size * 0.06f),
                          { juce::roundToInt (size * 0.012f), juce::roundToInt (size * 0.03f) })
            .drawForPath (g, body);
    }

    // Skirt: dark body, shaded from the top, knurled at its rim.
    g.setColour (style.skirt);
    g.fillEllipse (skirt);
    g.setGradientFill (verticalSheen (skirt, juce::Colours::white.withAlpha (0.16f), juce::Colours::black.withAlpha (0.45f)));
    g.fillEllipse (skirt);

    const auto knurlInner = radius * 0.84f;
    const auto grooveWidth = juce::jmax (0.6f, radius * 0.018f);

    // Each groove is a dark line followed by a light one half a pitch further on, which stands for
    // the ridge between two grooves. With 36 grooves the pitch is 10 degrees and the ridge sits 5
    // degrees on. With a count of zero the loop does not run, so nothing is divided by it.
    for (int k = 0; k < style.grooves; ++k)
    {
        const auto a = angle + twoPi * (float) k / (float) style.grooves;
        // The angle already includes the knob's rotation, so the ridges brighten as they pass the
        // top left and dim as they leave it, while the bright side of the rim stays where it is.
        const auto light = lightOn (a);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawLine ({ polar (centre, knurlInner, a), polar (centre, radius - 0.5f, a) }, grooveWidth * 1.3f);
        const auto lit = a + pi / (float) style.grooves;
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.22f * light));
        g.drawLine ({ polar (centre, knurlInner, lit), polar (centre, radius - 0.8f, lit) }, grooveWidth);
    }

    strokeBevel (g, skirt, juce::jmax (1.0f, radius * 0.03f), 0.35f, 0.6f);

    // Smooth flange between knurl and cap, with the skirt mark.
    const auto flange = juce::Rectangle<float> (2.0f * knurlInner, 2.0f * knurlInner).withCentre (centre);
    g.setColour (style.skirt.withMultipliedBrightness (0.9f));
    g.fillEllipse (flange);
    g.setGradientFill (verticalSheen (flange, juce::Colours::white.withAlpha (0.10f), juce::Colours::black.withAlpha (0.30f)));
    g.fillEllipse (flange);

    const auto capRadius = radius * style.capRatio;
    g.setColour (style.skirtMark);
    // The mark runs from just outside the cap to just inside the knurl, at 0.82 of the radius. A
    // capRatio of 0.6 gives a line from 0.64 to 0.82; at 0.78 both ends meet and no visible mark
    // is left.
    g.drawLine ({ polar (centre, capRadius + radius * 0.04f, angle), polar (centre, knurlInner - radius * 0.02f, angle) },
                juce::jmax (1.0f, radius * 0.05f));

    // Cap: spun metal with a bevelled edge and a shadow onto the flange.
    const auto cap = juce::Rectangle<float> (2.0f * capRadius, 2.0f * capRadius).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // Drawn before the cap and shifted down, so that the cap covers most of it and a dark crescent
    // remains along the lower edge.
    g.fillEllipse (cap.translated (0.0f, radius * 0.035f).expanded (radius * 0.01f));
    {
        // The clip trims the wedges that paintSpunMetal draws past the cap's edge. It is undone at
        // the end of this block, so the bevel and pointer below are drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addEllipse (cap);
        g.reduceClipRegion (clip);
        paintSpunMetal (g, centre, capRadius, style.cap);
        // darker towards the bottom: the cap is a shallow dome
        g.setGradientFill (verticalSheen (cap, juce::Colours::white.withAlpha (0.10f), juce::Colours::black.withAlpha (0.28f)));
        g.fillEllipse (cap);
    }
    strokeBevel (g, cap, juce::jmax (1.0f, radius * 0.035f), 0.55f, 0.5f);

    // Pointer line engraved into the cap.
    const auto from = polar (centre, capRadius * 0.22f, angle);
    const auto to = polar (centre, capRadius * 0.88f, angle);
    const auto width = juce::jmax (1.2f, radius * 0.07f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The dark copy lies 0.35 of the line width lower and goes down first; the pointer then covers
    // all but a thin edge, which gives the line its depth.
    g.drawLine ({ from.translated (0.0f, width * 0.35f), to.translated (0.0f, width * 0.35f) }, width * 1.1f);
    juce::Path pointer;
    pointer.addLineSegment ({ from, to }, width);
    g.setColour (style.pointer);
    // A very thin rounded stroke around the line's outline takes the sharpness off its four
    // corners before the inside is filled.
    g.strokePath (pointer, juce::PathStrokeType (width * 0.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath (pointer);
}

juce::Image makeStrip (int width, int frameHeight, int numFrames,
                       const std::function<void (juce::Graphics&, juce::Rectangle<float>, float)>& paintFrame)
{
    // Frames are stacked from top to bottom, frame i starting at i * frameHeight. The image is
    // cleared to transparent because the painters leave the corners of a frame bare and blend soft
    // shadows into them.
    juce::Image strip (juce::Image::ARGB, width, frameHeight * numFrames, true);
    juce::Graphics g (strip);

    for (int i = 0; i < numFrames; ++i)
    {
        // The first frame gets 0 and the last exactly 1: three frames give 0, 0.5 and 1. A single
        // frame gets 0, which avoids dividing by zero.
        const auto proportion = numFrames > 1 ? (float) i / (float) (numFrames - 1) : 0.0f;
        juce::Graphics::ScopedSaveState state (g);
        const auto frame = juce::Rectangle<int> (0, i * frameHeight, width, frameHeight);
        // Keeps shadows and glows from running into the neighbouring frame. The saved state
        // restores the clip for each turn; without that, the clips would intersect and later
        // frames would stay empty.
        g.reduceClipRegion (frame);
        // The rectangle is in strip coordinates, not relative to the frame, so a painter has to
        // place everything from it and not from 0, 0.
        paintFrame (g, frame.toFloat(), proportion);
    }

    return strip;
}

juce::Image makeKnobStrip (int frameSize, int numFrames, const KnobStyle& style)
{
    // The style can be captured by reference because makeStrip calls the painter only before it
    // returns. Both end angles get a frame of their own; 64 by 64 with 128 frames makes an image
    // 64 wide and 8192 high.
    return makeStrip (frameSize, frameSize, numFrames, [&style] (juce::Graphics& g, juce::Rectangle<float> frame, float p)
                      { paintKnob (g, frame, knobStartAngle + p * (knobEndAngle - knobStartAngle), style); });
}

//==============================================================================
juce::Image makeToggleSwitchStrip (int width, int frameHeight)
{
    return makeStrip (width, frameHeight, 2, [] (juce::Graphics& g, juce::Rectangle<float> frame, float p)
    {
        // With two frames the proportion is exactly 0 or 1, so the upper frame shows off and the
        // lower one on.
        const auto on = p > 0.5f;
        const auto centre = frame.getCentre();
        const auto w = frame.getWidth();
        // Half the height limits the unit because the lever needs the rest. At 40 by 100 the unit
        // is 40, the tip lies 40 from the centre and its ball adds 4.4, which stays within the 50
        // available.
        const auto unit = juce::jmin (w, frame.getHeight() * 0.5f);

        // Hex nut.
        juce::Path nut;
        const auto nutRadius = unit * 0.36f;
        for (int i = 0; i < 6; ++i)
        {
            // The extra 30 degrees put corners at the left and right and flat sides at the top and
            // bottom.
            const auto a = twoPi * (float) i / 6.0f + pi / 6.0f;
            const auto point = polar (centre, nutRadius, a);
            i == 0 ? nut.startNewSubPath (point) : nut.lineTo (point);
        }
        nut.closeSubPath();
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), juce::roundToInt (unit * 0.08f),
                          { 0, juce::roundToInt (unit * 0.03f) })
            .drawForPath (g, nut);
        fillChrome (g, nut, nut.getBounds(), 0.9f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.strokePath (nut, juce::PathStrokeType (juce::jmax (0.8f, unit * 0.012f)));

        // Bushing.
        const auto bushing = juce::Rectangle<float> (unit * 0.36f, unit * 0.36f).withCentre (centre);
        juce::Path ring;
        ring.addEllipse (bushing);
        fillChrome (g, ring, bushing, 0.75f);
        g.setColour (juce::Colour (0xff101010));
        g.fillEllipse (bushing.reduced (unit * 0.06f));

        // Bat lever, tilted up (on) or down (off), wider towards its rounded tip.
        const auto direction = on ? -1.0f : 1.0f;
        const auto length = frame.getHeight() * 0.40f;
        const auto tip = centre.translated (0.0f, direction * length);
        const auto baseHalf = unit * 0.07f;
        const auto tipRadius = unit * 0.11f;
        juce::Path bat;
        bat.startNewSubPath (centre.x - baseHalf, centre.y);
        bat.lineTo (tip.x - tipRadius * 0.8f, tip.y);
        bat.lineTo (tip.x + tipRadius * 0.8f, tip.y);
        bat.lineTo (centre.x + baseHalf, centre.y);
        bat.closeSubPath();
        bat.addEllipse (juce::Rectangle<float> (2.0f * tipRadius, 2.0f * tipRadius).withCentre (tip));
        bat.addEllipse (juce::Rectangle<float> (2.0f * baseHalf, 2.0f * baseHalf).withCentre (centre));

        juce::DropShadow (juce::Colours::black.withAlpha (0.8f), juce::roundToInt (unit * 0.06f),
                          { juce::roundToInt (unit * 0.04f), juce::roundToInt (unit * 0.07f) })
            .drawForPath (g, bat);

        const auto batBounds = bat.getBounds();
        // Both ends have y = 0 because the shading runs only across the lever. The brightest stop,
        // at 30 percent of the width, lies left of the axis yet still within the narrow base, so
        // the highlight runs along the whole lever.
        juce::ColourGradient rod (juce::Colour::greyLevel (0.45f), batBounds.getX(), 0.0f,
                                  juce::Colour::greyLevel (0.25f), batBounds.getRight(), 0.0f, false);
        rod.addColour (0.3, juce::Colour::greyLevel (0.97f));
        rod.addColour (0.55, juce::Colour::greyLevel (0.70f));
        g.setGradientFill (rod);
        g.fillPath (bat);

        const auto knob = juce::Rectangle<float> (2.0f * tipRadius, 2.0f * tipRadius).withCentre (tip);
        // A radial gradient: the first point is the bright centre, set towards the top left of the
        // ball, and the second fixes the distance at which the dark grey is reached.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, knob.getX() + knob.getWidth() * 0.35f,
                                                 knob.getY() + knob.getHeight() * 0.3f, juce::Colour::greyLevel (0.35f),
                                                 knob.getRight(), knob.getBottom(), true));
        g.fillEllipse (knob);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawEllipse (knob, juce::jmax (0.6f, unit * 0.01f));
    });
}

juce::Image makeLedStrip (int size, juce::Colour colour)
{
    return makeStrip (size, size, 2, [colour] (juce::Graphics& g, juce::Rectangle<float> frame, float p)
    {
        const auto on = p > 0.5f;
        const auto s = juce::jmin (frame.getWidth(), frame.getHeight());
        const auto centre = frame.getCentre();
        const auto bezel = juce::Rectangle<float> (s * 0.84f, s * 0.84f).withCentre (centre);
        // Reduced on each side, so the lens is 0.84 - 0.28 = 0.56 of the size across and a ring
        // 0.14 wide remains as the bezel.
        const auto lens = bezel.reduced (s * 0.14f);

        juce::Path ring;
        ring.addEllipse (bezel);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), juce::roundToInt (s * 0.06f), { 0, juce::roundToInt (s * 0.03f) })
            .drawForPath (g, ring);
        fillChrome (g, ring, bezel, 0.85f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.fillEllipse (lens.expanded (s * 0.02f));

        if (on)
        {
            // Lowering the saturation of the centre makes it nearly white, as a bright lamp looks,
            // while the colour itself shows towards the rim.
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.9f).withSaturation (0.4f), centre.x, centre.y - s * 0.05f,
                                                     colour.darker (0.2f), lens.getRight(), lens.getBottom(), true));
            g.fillEllipse (lens);
            // glow spilling over the bezel
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.55f), centre.x, centre.y,
                                                     colour.withAlpha (0.0f), frame.getRight(), centre.y, true));
            g.fillEllipse (frame);
        }
        else
        {
            // The unlit lens keeps a trace of its hue: darker (1.6) leaves about 38 percent of
            // each colour component at the centre and darker (4.0) leaves 20 percent at the far
            // corner.
            g.setGradientFill (juce::ColourGradient (colour.darker (1.6f), centre.x, centre.y,
                                                     colour.darker (4.0f), lens.getRight(), lens.getBottom(), true));
            g.fillEllipse (lens);
        }

        // Specular highlight on the dome.
        const auto spot = juce::Rectangle<float> (lens.getWidth() * 0.45f, lens.getHeight() * 0.3f)
                              .withCentre ({ centre.x - lens.getWidth() * 0.12f, centre.y - lens.getHeight() * 0.22f });
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (on ? 0.85f : 0.45f), spot.getCentreX(), spot.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), spot.getCentreX(), spot.getBottom(), false));
        g.fillEllipse (spot);
    });
}

juce::Image makeFootSwitchStrip (int width, int frameHeight)
{
    return makeStrip (width, frameHeight, 2, [] (juce::Graphics& g, juce::Rectangle<float> frame, float p)
    {
        const auto pressed = p > 0.5f;
        const auto s = juce::jmin (frame.getWidth(), frame.getHeight());
        const auto centre = frame.getCentre();
        const auto nutArea = juce::Rectangle<float> (s * 0.86f, s * 0.86f).withCentre (centre);

        juce::Path nut;
        for (int i = 0; i < 6; ++i)
        {
            // Without the offset used for the toggle's nut, the corners point up and down here and
            // the flat sides are left and right.
            const auto point = polar (centre, nutArea.getWidth() * 0.5f, twoPi * (float) i / 6.0f);
            i == 0 ? nut.startNewSubPath (point) : nut.lineTo (point);
        }
        nut.closeSubPath();
        juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (s * 0.05f), { 0, juce::roundToInt (s * 0.03f) })
            .drawForPath (g, nut);
        fillChrome (g, nut, nutArea, 0.85f);

        // Pressing is shown by three small changes together: at a size of 100 the cap shrinks from
        // 56 to 50, moves down by 1, and its shadow offset drops from 3.5 to 1, so it seems to sit
        // closer to the nut.
        const auto capSize = s * (pressed ? 0.50f : 0.56f);
        const auto cap = juce::Rectangle<float> (capSize, capSize).withCentre (centre.translated (0.0f, pressed ? s * 0.01f : 0.0f));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillEllipse (cap.translated (0.0f, s * (pressed ? 0.01f : 0.035f)).expanded (s * 0.01f));
        juce::Path capPath;
        capPath.addEllipse (cap);
        fillChrome (g, capPath, cap, pressed ? 0.75f : 1.0f);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (capPath);
            // The disc's radius is 0.42 of the cap's width rather than 0.5, which leaves a ring of
            // the chrome fill visible as a polished rim.
            paintSpunMetal (g, cap.getCentre(), cap.getWidth() * 0.42f, juce::Colour::greyLevel (pressed ? 0.6f : 0.75f));
        }
        strokeBevel (g, cap, juce::jmax (1.0f, s * 0.02f), 0.6f, 0.6f);
    });
}

//==============================================================================
void paintBrushedMetal (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, juce::uint32 seed)
{
    g.setColour (base);
    g.fillRect (area);

    // All streaks come from this one sequence, so an added, removed or reordered draw changes the
    // whole pattern for a given seed. So does another width of the area, since it alters how many
    // draws a row takes.
    juce::Random random ((juce::int64) seed);

    for (auto y = area.getY(); y < area.getBottom(); y += 1.0f)
    {
        // Each row starts up to 200 units left of the area, otherwise the first streaks would all
        // begin at the left edge and form a visible column.
        auto x = area.getX() - random.nextFloat() * 200.0f;

        while (x < area.getRight())
        {
            const auto length = 30.0f + random.nextFloat() * 260.0f;
            const auto light = random.nextBool();
            g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (0.015f + 0.05f * random.nextFloat()));
            // Cuts off what sticks out at either side. A streak from -120 with length 90 ends
            // before an area starting at 0, so its intersection is empty and it leaves no mark.
            g.fillRect (juce::Rectangle<float> (x, y, length, 1.0f).getIntersection (area));
            // Length is at least 30, so the row always advances and the loop ends; the gap of up
            // to 40 lets the base colour show.
            x += length + random.nextFloat() * 40.0f;
        }
    }

    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.16f), area.getX(), area.getY(),
                                juce::Colours::black.withAlpha (0.22f), area.getX(), area.getBottom(), false);
    sheen.addColour (0.35, juce::Colours::white.withAlpha (0.02f));
    sheen.addColour (0.6, juce::Colours::transparentBlack);
    g.setGradientFill (sheen);
    g.fillRect (area);
}

void paintTexturedBackdrop (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom,
                            juce::uint32 seed)
{
    g.setGradientFill (verticalSheen (area, top, bottom));
    g.fillRect (area);

    juce::Random random ((juce::int64) seed);
    const auto cells = area.toNearestInt();

    for (int y = cells.getY(); y < cells.getBottom(); y += 2)
        for (int x = cells.getX(); x < cells.getRight(); x += 2)
        {
            // One number is drawn for each 2 by 2 cell, used or not. Below 0.17 the cell gets a
            // white speck, from there to 0.35 a black one, and about 65 percent stay plain, so the
            // backdrop keeps its average brightness.
            const auto v = random.nextFloat();

            if (v < 0.35f)
            {
                g.setColour ((v < 0.17f ? juce::Colours::white : juce::Colours::black).withAlpha (0.035f));
                g.fillRect (x, y, 2, 2);
            }
        }
}

void paintPlateEdge (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (area.reduced (0.5f), cornerSize, 1.0f);
    g.setGradientFill (verticalSheen (area, juce::Colours::white.withAlpha (0.45f), juce::Colours::white.withAlpha (0.05f)));
    // The highlight follows the dark outline one unit further in, and its corner radius is one
    // smaller so that the two curves stay parallel.
    g.drawRoundedRectangle (area.reduced (1.5f), cornerSize - 1.0f, 1.2f);
}

void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle)
{
    const auto head = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (head.translated (0.0f, radius * 0.15f).expanded (radius * 0.08f));
    juce::Path shape;
    shape.addEllipse (head);
    fillChrome (g, shape, head, 0.85f);
    strokeBevel (g, head, juce::jmax (0.6f, radius * 0.08f), 0.6f, 0.5f);

    const auto a = polar (centre, radius * 0.78f, slotAngle);
    // Half a turn from the first end, so the slot passes through the centre; adding pi to
    // slotAngle gives the same slot.
    const auto b = polar (centre, radius * 0.78f, slotAngle + pi);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    // The light line goes first and slightly lower. The dark slot then covers it except for its
    // lower edge, which looks like the lit wall of the cut.
    g.drawLine ({ a.translated (0.0f, radius * 0.1f), b.translated (0.0f, radius * 0.1f) }, radius * 0.22f);
    g.setColour (juce::Colour (0xff1a1a1a));
    g.drawLine ({ a, b }, radius * 0.22f);
}

void paintKnobScale (juce::Graphics& g, juce::Point<float> centre, float innerRadius, float outerRadius,
                     juce::Colour colour, bool withNumbers)
{
    const auto ticks = 21;

    for (int i = 0; i < ticks; ++i)
    {
        const auto p = (float) i / (float) (ticks - 1);
        // The same mapping as in makeKnobStrip, so the pointer of a frame with equal proportion
        // lines up with its tick: tick 10 is p = 0.5, the middle of the travel.
        const auto a = knobStartAngle + p * (knobEndAngle - knobStartAngle);
        const auto major = i % 2 == 0;
        const auto outer = major ? outerRadius : innerRadius + (outerRadius - innerRadius) * 0.6f;
        g.setColour (colour.withMultipliedAlpha (major ? 1.0f : 0.7f));
        g.drawLine ({ polar (centre, innerRadius, a), polar (centre, outer, a) }, major ? 1.6f : 1.0f);

        if (withNumbers && major)
        {
            // Numbers stand outside outerRadius, so the caller has to leave room. With radii 50
            // and 60 the height is 12 and the text is centred at 60 + 10.2; the lower limit of 7
            // keeps the digits of small scales readable.
            const auto h = juce::jmax (7.0f, (outerRadius - innerRadius) * 1.2f);
            const auto at = polar (centre, outerRadius + h * 0.85f, a);
            g.setFont (font (h));
            // Major ticks have even indices, so halving them labels the scale 0 to 10.
            g.drawText (juce::String (i / 2), juce::Rectangle<float> (h * 2.0f, h).withCentre (at),
                        juce::Justification::centred, false);
        }
    }
}

void paintPrintedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                       juce::Colour colour, juce::Justification justification, float kerning)
{
    g.setFont (font (height, kerning));
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The dark copy is printed first, at least 0.6 units lower so that it still shows under small
    // text: height 10 gives 0.6, height 20 gives 1.2. Passing false cuts off text that is too long
    // without an ellipsis.
    g.drawText (text, area.translated (0.0f, juce::jmax (0.6f, height * 0.06f)), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

void paintRecess (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (juce::Colour (0xff050505));
    g.fillRoundedRectangle (area, cornerSize);
    g.setGradientFill (verticalSheen (area, juce::Colours::black.withAlpha (0.9f), juce::Colours::transparentBlack));
    g.fillRoundedRectangle (area.withHeight (juce::jmin (area.getHeight(), 8.0f)), cornerSize);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // The lit lower lip lies just below the area, so a clip set exactly to the area would remove
    // it. It is shortened by the corner size at both ends to follow only the straight part of the
    // edge: width 100 with corners of 6 gives a line from 6 to 94.
    g.drawLine ({ area.getBottomLeft().translated (cornerSize, 0.5f), area.getBottomRight().translated (-cornerSize, 0.5f) }, 1.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (area, cornerSize, 1.0f);
}
} // namespace BA::Art
