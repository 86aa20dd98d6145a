#pragma once

#include <juce_core/juce_core.h>

namespace BA::Skerry
{
/** What the display shows for one frequency. */
struct PitchReading
{
    bool valid = false;      ///< false for a frequency that is not a positive finite number
    int noteIndex = -1;      ///< 0 = A, then ascending semitones, after the transposition
    int octave = 0;          ///< scientific pitch notation: the concert A is A4, C4 is middle C
    float semitones = 0.0f;  ///< semitones above the concert A, plus 1200
    float cents = 0.0f;      ///< deviation from the nearest note, −50 to 50
    float frequency = 0.0f;  ///< the frequency shown, Hz

    /** "A", "A#", "B", "C" ... "G#". */
    const char* getNoteName() const noexcept;

    /** The note name with its octave, such as "A4" or "C#3". */
    juce::String getNoteWithOctave() const;

    /** The needle's position 0..1 (0.5 in the centre): a deviation below one cent reads
        as none, so that a tuned string holds the needle still. */
    float getNeedlePosition() const noexcept;

    /** "440.00 Hz" */
    juce::String getFrequencyText() const;

    /** "-3.20 Cents" */
    juce::String getCentsText() const;
};

/** The reading of a frequency against the concert pitch of A (Hz) and a transposition in
    semitones (a positive one shows the note that many semitones lower), in single
    precision: s = 12 · ln (f ÷ A) ÷ ln 2 + 1200, the note is s rounded to the nearest
    integer, the cents are what is left over. */
PitchReading describePitch (float frequency, float concertPitch, int transposition) noexcept;

/** The display's choice between the detector's two readings, once per tick: a raw
    reading that names the same note as at the previous tick is shown as it is; after a
    change of note the smoothed reading is shown until the raw one holds still. */
class PitchDisplay
{
public:
    PitchReading update (float smoothedFrequency, float rawFrequency, float concertPitch, int transposition) noexcept;

private:
    int previousRawIndex = -1;
};
} // namespace BA::Skerry
