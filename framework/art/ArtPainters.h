#pragma once

// The drawing kit behind every product's pictures: knobs, switches, LEDs, panels, screws
// and lettering. All of it is deterministic (fixed seeds for textures), so a build draws
// the same pixels every time.

#include <juce_graphics/juce_graphics.h>

namespace BA::Art
{
/** Pointer travel of the film-strip knobs, the same as JUCE's rotary default: from 7
    o'clock (frame 0) to 5 o'clock (last frame), clockwise. */
inline constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.2f;
inline constexpr float knobEndAngle = juce::MathConstants<float>::pi * 2.8f;

struct KnobStyle
{
    juce::Colour skirt { 0xff1c1c1e };     ///< knurled outer ring
    juce::Colour cap { 0xffb9bcc2 };       ///< machined top
    juce::Colour pointer { 0xfff4f1e8 };   ///< line on the cap
    juce::Colour skirtMark { 0xfff4f1e8 }; ///< mark on the skirt
    int grooves = 48;                      ///< knurl grooves around the skirt
    float capRatio = 0.66f;                ///< cap radius / skirt radius
};

/** One knob frame at the given pointer angle (radians, clockwise from 12 o'clock),
    filling the square area with its shadow. */
void paintKnob (juce::Graphics& g, juce::Rectangle<float> area, float angle, const KnobStyle& style);

/** A vertical film strip of square knob frames, frame i at proportion i / (frames - 1). */
juce::Image makeKnobStrip (int frameSize, int numFrames, const KnobStyle& style);

/** A two-frame strip (off above on) of a chrome toggle switch on a hex nut: frame 0 the
    lever down, frame 1 the lever up. */
juce::Image makeToggleSwitchStrip (int width, int frameHeight);

/** A two-frame strip (off above on) of a round LED in a chrome bezel. */
juce::Image makeLedStrip (int size, juce::Colour colour);

/** A two-frame strip (off above on) of a momentary foot switch seen from above: frame 1
    pressed in. */
juce::Image makeFootSwitchStrip (int width, int frameHeight);

/** Brushed metal: horizontal grain over a vertical sheen, in the given base colour. */
void paintBrushedMetal (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, juce::uint32 seed);

/** Fine grain over a dark vertical gradient: the backdrop around the main view. */
void paintTexturedBackdrop (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom,
                            juce::uint32 seed);

/** A face plate: rounded rectangle with a bevelled edge, filled by the given painter. */
void paintPlateEdge (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** A slotted screw head. */
void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);

/** Dial marks around a knob position: numbered ticks from 0 to 10 along the knob travel. */
void paintKnobScale (juce::Graphics& g, juce::Point<float> centre, float innerRadius, float outerRadius,
                     juce::Colour colour, bool withNumbers);

/** Text printed on the panel, with a thin shadow that makes it read on any plate. */
void paintPrintedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                       juce::Colour colour, juce::Justification justification, float kerning = 0.08f);

/** A recessed black window (for meters and displays) with an inner shadow. */
void paintRecess (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** A vertical film strip from a frame painter: frame i gets i / (frames - 1). */
juce::Image makeStrip (int width, int frameHeight, int numFrames,
                       const std::function<void (juce::Graphics&, juce::Rectangle<float>, float)>& paintFrame);
} // namespace BA::Art
