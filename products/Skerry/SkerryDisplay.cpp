/*
 * Converts a frequency into a note, octave and cents deviation, and formats these for display.
 * describePitch does the arithmetic and leaves the reading invalid when the input cannot be
 * converted. PitchDisplay runs it on the raw frequency first and falls back to the smoothed one
 * when the note has changed, remembering the last raw note between calls.
 */
#include "SkerryDisplay.h"

#include <cmath>

namespace BA::Skerry
{
namespace
{
/** Starting at A, as the note index counts. */
constexpr const char* noteNames[] { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };

constexpr int semitoneOfConcertA = 1200;

// Integer division truncates towards zero, so -1 / 12 would give 0; here it gives -1, which
// octaves below the reference need.
int floorDivide (int value, int divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

int wrapNote (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}
} // namespace

PitchReading describePitch (float frequency, float concertPitch, int transposition) noexcept
{
    PitchReading reading;

    // The negated comparison also rejects NaN, which fails every ordering test.
    if (! (frequency > 0.0f && concertPitch > 0.0f) || ! std::isfinite (frequency) || ! std::isfinite (concertPitch))
        return reading;

    const auto s = 12.0f * std::log (frequency / concertPitch) / std::log (2.0f) + (float) semitoneOfConcertA;
    const auto nearest = std::floor (s + 0.5f);

    // Far outside anything audible the integer conversion below would overflow.
    if (! (std::abs (nearest - (float) semitoneOfConcertA) < 100000.0f))
        return reading;

    // Semitones from the concert A (A4) to the note shown, after the transposition.
    const auto shown = (int) nearest - semitoneOfConcertA - transposition;

    reading.valid = true;
    reading.noteIndex = wrapNote (shown);
    // With A at 440, 261.63 Hz gives shown = -9, hence C in octave 4; one semitone lower, -10
    // gives B in octave 3.
    reading.octave = 4 + floorDivide (shown + 9, 12); // the octave number changes at C, 9 semitones below A
    reading.semitones = s;
    reading.cents = (s - nearest) * 100.0f;
    reading.frequency = frequency;
    return reading;
}

const char* PitchReading::getNoteName() const noexcept
{
    return valid && noteIndex >= 0 && noteIndex < 12 ? noteNames[noteIndex] : "";
}

juce::String PitchReading::getNoteWithOctave() const
{
    return valid ? juce::String (getNoteName()) + juce::String (octave) : juce::String();
}

float PitchReading::getNeedlePosition() const noexcept
{
    // A deviation of -20 cents puts the needle at 0.3.
    const auto deviation = cents / 100.0f;
    return (std::abs (deviation) < 0.01f ? 0.0f : deviation) + 0.5f;
}

juce::String PitchReading::getFrequencyText() const
{
    return juce::String (frequency, 2) + " Hz";
}

juce::String PitchReading::getCentsText() const
{
    return juce::String (cents, 2) + " Cents";
}

//==============================================================================
PitchReading PitchDisplay::update (float smoothedFrequency, float rawFrequency, float concertPitch, int transposition) noexcept
{
    const auto raw = describePitch (rawFrequency, concertPitch, transposition);

    if (raw.valid && raw.noteIndex == previousRawIndex)
        return raw;

    // An invalid raw reading stores -1, so the next valid one counts as a change. Octaves are not
    // compared: a jump from A3 to A4 keeps the raw reading.
    previousRawIndex = raw.valid ? raw.noteIndex : -1;
    return describePitch (smoothedFrequency, concertPitch, transposition);
}
} // namespace BA::Skerry
