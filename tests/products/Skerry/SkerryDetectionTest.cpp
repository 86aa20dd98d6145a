// What the detector reads through the whole processor (input, low-pass, ring, thread),
// for pure tones and plucked strings from the lowest bass string to 1.3 kHz, at the
// common rates.
#include "SkerryTestSupport.h"

using namespace SkerryTest;

namespace
{
struct Note
{
    const char* name;
    double frequency;
    bool guitarString; // an open string or its 12th fret: right from the first reading
};

const std::vector<Note>& notes()
{
    static const std::vector<Note> list {
        { "E1 (bass)", 41.20, false },
        { "E2", 82.41, true },   { "A2", 110.00, true },  { "D3", 146.83, true },
        { "G3", 196.00, true },  { "B3", 246.94, true },  { "E4", 329.63, true },
        { "E3", 164.81, true },  { "A3", 220.00, true },  { "D4", 293.66, true },
        { "G4", 392.00, true },  { "B4", 493.88, true },  { "E5", 659.26, true },
        { "1.3 kHz", 1300.00, false },
    };
    return list;
}
} // namespace

TEST (SkerryDetection, ReadsEveryStringWithinHalfACentOnceTheToneIsSteady)
{
    for (const auto rate : tableRates())
    {
        for (const auto timbre : { Timbre::sine, Timbre::plucked })
        {
            for (const auto& note : notes())
            {
                SCOPED_TRACE (std::string (note.name) + ", " + nameOf (timbre) + ", " + std::to_string ((int) rate) + " Hz");

                // The note starts with the first window; from the second on it is steady.
                DetectorRun run (rate);
                const auto readings = run.feedWindows (tone (timbre, note.frequency, rate), 4);

                for (size_t w = 1; w < readings.size(); ++w)
                    EXPECT_NEAR (centsBetween (readings[w], note.frequency), 0.0, 0.5) << "window " << w << ": " << readings[w] << " Hz";

                // A string never reads in another octave (or as another note), not even
                // in the window of its onset.
                if (note.guitarString && readings[0] != Yin::initialReading)
                {
                    EXPECT_NEAR (centsBetween (readings[0], note.frequency), 0.0, 50.0) << "onset window: " << readings[0] << " Hz";
                }
            }
        }
    }
}

TEST (SkerryDetection, PublishesNothingForSilenceNoiseOrTonesBelowTwentySevenHertz)
{
    for (const auto rate : tableRates())
    {
        juce::Random random (3);
        const std::vector<std::pair<const char*, Signal>> signals {
            { "silence", silence() },
            { "white noise", [random] (juce::int64) mutable { return 0.5 * (random.nextDouble() * 2.0 - 1.0); } },
            { "25 Hz sine", sine (25.0, rate) },
            { "25 Hz plucked", pluckedString (25.0, rate) },
            { "20 Hz plucked", pluckedString (20.0, rate) },
        };

        for (const auto& [name, signal] : signals)
        {
            DetectorRun run (rate);
            const auto readings = run.feedWindows (signal, 4);

            for (size_t w = 0; w < readings.size(); ++w)
                EXPECT_EQ (readings[w], Yin::initialReading) << name << " at " << rate << " Hz, window " << w;

            EXPECT_EQ (run.detector().getSmoothedFrequency(), Yin::smootherStart) << name << " at " << rate << " Hz";
        }
    }
}

TEST (SkerryDetection, FollowsANewNoteFromTheWindowAfterItsOnset)
{
    // Notes one after the other, each starting at an arbitrary point of a window: the
    // first window wholly inside a note reads that note.
    constexpr auto rate = 48000.0;
    DetectorRun run (rate);
    const std::vector<double> sequence { 110.0, 329.63, 82.41, 196.0, 246.94, 146.83 };
    juce::Random random (17);

    auto previous = pluckedString (sequence.back(), rate);
    run.feedWindows (previous, 1);

    for (const auto frequency : sequence)
    {
        // The last note rings on to an arbitrary point of a window; the new one starts there.
        run.feed (previous, random.nextInt (run.windowLength()));
        const auto onset = run.positionInWindow();

        run.startNote();
        previous = pluckedString (frequency, rate);
        const auto readings = run.feedWindows (previous, 2);
        EXPECT_NEAR (centsBetween (readings.back(), frequency), 0.0, 0.5) << frequency << " Hz, onset " << onset << " samples into a window";
    }
}
