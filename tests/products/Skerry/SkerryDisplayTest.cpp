// The display arithmetic: note, octave and cents of a frequency against the concert
// pitch and the transposition, and the choice between the raw and smoothed readings.
#include <SkerryDisplay.h>

#include <gtest/gtest.h>

#include <cmath>

using BA::Skerry::describePitch;
using BA::Skerry::PitchDisplay;

namespace
{
double frequencyOf (double semitonesFromA, double concertPitch, double cents = 0.0)
{
    return concertPitch * std::pow (2.0, (semitonesFromA + cents / 100.0) / 12.0);
}
} // namespace

TEST (SkerryDisplay, NamesNoteOctaveAndCentsAgainstConcertPitchAndTransposition)
{
    struct Case
    {
        double frequency;
        int concertPitch, transposition;
        const char* note;
        int index, octave;
        double cents;
    };

    const std::vector<Case> cases {
        { 440.0, 440, 0, "A4", 0, 4, 0.0 },
        { 82.4069, 440, 0, "E2", 7, 2, 0.0 },            // the low E string
        { 261.6256, 440, 0, "C4", 3, 4, 0.0 },           // middle C starts octave 4
        { 246.9417, 440, 0, "B3", 2, 3, 0.0 },           // and B just below it ends octave 3
        { 1318.51, 440, 0, "E6", 7, 6, 0.0 },
        { 41.2034, 440, 0, "E1", 7, 1, 0.0 },
        { frequencyOf (0, 440, 20.0), 440, 0, "A4", 0, 4, 20.0 },
        { frequencyOf (1, 440, -49.0), 440, 0, "A#4", 1, 4, -49.0 },
        { frequencyOf (0, 440, 49.0), 440, 0, "A4", 0, 4, 49.0 },
        { frequencyOf (0, 440, 51.0), 440, 0, "A#4", 1, 4, -49.0 }, // past half a semitone: the next note
        { 442.0, 442, 0, "A4", 0, 4, 0.0 },
        { 440.0, 442, 0, "A4", 0, 4, -7.85 },           // a higher concert pitch: the same A is flat
        { 415.0, 415, 0, "A4", 0, 4, 0.0 },             // below the settings' range the arithmetic still holds
        { 440.0, 440, 2, "G4", 10, 4, 0.0 },            // transposed two semitones: an A shows as G
        { frequencyOf (2, 440), 440, 2, "A4", 0, 4, 0.0 }, // and a B as A
        { 440.0, 440, -3, "C5", 3, 5, 0.0 },            // down three: an A shows as C, an octave up
        { frequencyOf (-9, 440), 440, 1, "B3", 2, 3, 0.0 }, // C4 down one semitone
        { 440.0, 440, 11, "A#3", 1, 3, 0.0 },
        { 440.0, 440, -11, "G#5", 11, 5, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto reading = describePitch ((float) c.frequency, (float) c.concertPitch, c.transposition);
        SCOPED_TRACE (std::to_string (c.frequency) + " Hz, A = " + std::to_string (c.concertPitch) + ", transposed " + std::to_string (c.transposition));

        ASSERT_TRUE (reading.valid);
        EXPECT_EQ (reading.getNoteWithOctave(), c.note);
        EXPECT_EQ (reading.noteIndex, c.index);
        EXPECT_EQ (reading.octave, c.octave);
        EXPECT_NEAR (reading.cents, c.cents, 0.01);
        EXPECT_EQ (reading.frequency, (float) c.frequency);
    }
}

TEST (SkerryDisplay, LabelsAndNeedleOfATunedAndAnOutOfTuneNote)
{
    const auto tuned = describePitch (440.0f, 440.0f, 0);
    EXPECT_EQ (tuned.getFrequencyText(), "440.00 Hz");
    EXPECT_EQ (tuned.getCentsText(), "0.00 Cents");
    EXPECT_EQ (tuned.getNeedlePosition(), 0.5f);

    // Under a cent off holds the needle in the centre; more moves it by cents ÷ 100.
    EXPECT_EQ (describePitch ((float) frequencyOf (0, 440, 0.9), 440.0f, 0).getNeedlePosition(), 0.5f);
    EXPECT_EQ (describePitch ((float) frequencyOf (0, 440, -0.9), 440.0f, 0).getNeedlePosition(), 0.5f);

    // The arithmetic is single precision: near A4 a semitone value resolves about
    // 0.01 cent, which the label's two decimals may show.
    const auto sharp = describePitch ((float) frequencyOf (0, 440, 25.0), 440.0f, 0);
    EXPECT_NEAR (sharp.getNeedlePosition(), 0.75f, 1.0e-3f);
    EXPECT_TRUE (sharp.getCentsText().endsWith (" Cents"));
    EXPECT_NEAR (sharp.getCentsText().getDoubleValue(), 25.0, 0.02);

    const auto flat = describePitch (82.0f, 440.0f, 0);
    EXPECT_EQ (flat.getFrequencyText(), "82.00 Hz");
    EXPECT_EQ (flat.getNoteWithOctave(), "E2");
    EXPECT_NEAR (flat.getCentsText().getDoubleValue(), 1200.0 * std::log2 (82.0 / 82.4069), 0.02);
    EXPECT_NEAR (flat.getNeedlePosition(), 0.5 + std::log2 (82.0 / 82.4069) * 12.0, 1.0e-3);
}

TEST (SkerryDisplay, AFrequencyThatIsNotPositiveGivesNoReading)
{
    for (const auto frequency : { 0.0f, -440.0f, std::nanf (""), INFINITY })
    {
        const auto reading = describePitch (frequency, 440.0f, 0);
        EXPECT_FALSE (reading.valid) << frequency;
        EXPECT_EQ (reading.getNoteWithOctave(), "");
    }

    EXPECT_FALSE (describePitch (440.0f, 0.0f, 0).valid);
}

TEST (SkerryDisplay, ShowsTheRawReadingOnceItHoldsItsNoteAndTheSmoothedOneAfterAChange)
{
    PitchDisplay display;

    // A new note: its raw reading has not held yet, so the smoothed one is shown.
    auto shown = display.update (300.0f, 330.0f, 440.0f, 0);
    EXPECT_EQ (shown.frequency, 300.0f);

    // The raw reading names the same note as at the last tick: shown as it is.
    shown = display.update (310.0f, 329.5f, 440.0f, 0);
    EXPECT_EQ (shown.frequency, 329.5f);
    EXPECT_EQ (shown.getNoteWithOctave(), "E4");

    // Another note: the smoothed reading again, then the raw one.
    shown = display.update (320.0f, 440.0f, 440.0f, 0);
    EXPECT_EQ (shown.frequency, 320.0f);
    shown = display.update (330.0f, 440.0f, 440.0f, 0);
    EXPECT_EQ (shown.frequency, 440.0f);
}
