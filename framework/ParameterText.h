#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace BA::ParameterText
{
/** Levels at or below this many decibels read as silence ("-oo"). */
inline constexpr float minusInfinityDecibels = -119.0f;

/** A level's value text: "-oo" below −119 dB, otherwise the value with one decimal and
    its unit, as "-6.5 dB". The text carries the unit, so a parameter that shows it has
    no unit label (hosts append the label to the text). */
inline juce::String decibels (float value)
{
    return value < minusInfinityDecibels ? juce::String ("-oo") : juce::String (value, 1) + " dB";
}

/** Reads a level typed by a user or a host: "-oo" is `silence`, otherwise the number
    the text starts with (a trailing "dB" is allowed). */
inline float decibelsFromText (const juce::String& text, float silence)
{
    const auto trimmed = text.trim();
    return trimmed.startsWith ("-oo") ? silence : trimmed.getFloatValue();
}

/** Attributes of a level parameter whose lowest value `silence` means no signal. */
inline juce::AudioParameterFloatAttributes decibelAttributes (float silence)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int) { return decibels (value); })
        .withValueFromStringFunction ([silence] (const juce::String& text) { return decibelsFromText (text, silence); });
}
} // namespace BA::ParameterText
