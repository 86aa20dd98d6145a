#pragma once

#include "DelaySmooth.h"

#include <QSBaseAudioProcessor.h>

#include <framework/ProductIdentities.h>

#include <array>

/** The studio delay: a stereo feedback delay of up to 1.5 s, its time set in
    milliseconds or, with "Host Sync", as a note value at the host's tempo; the second
    channel is shorter by "Offset" milliseconds. Only the echoes pass the family's analog
    stage and a 3 kHz low-pass; "Mix" blends them with the dry signal by a law that keeps
    the power about even.

    The host's tempo is read from its play head with every block, with or without an
    editor. Switching "Host Sync" keeps the audible delay as near as the notes allow:
    switched on, the note nearest to "Time" is chosen; switched off, "Time" takes the
    note's length. The delay follows at once; the chosen value is written to the
    parameter from the message thread, so that the host learns of it.
*/
class QSDelayAudioProcessor : public QSBaseAudioProcessor
{
public:
    QSDelayAudioProcessor();
    ~QSDelayAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Long enough for the echoes to die away below −96 dB; infinite when the feedback
        repeats them for ever. */
    double getTailLengthSeconds() const override;

    void replaceState (const juce::ValueTree& newState) override;
    void resetToDefaults() override;

    /** Writes a "Note" or "Time" that switching "Host Sync" chose to its parameter. */
    void timerCallback() override;

    //==============================================================================
    /** The length of note `index` ("1/16" .. "1/1") in seconds at the stored tempo,
        at most the longest delay; a tempo below 0.1 bpm counts as 120 bpm. */
    double noteToSeconds (int index) const noexcept;

    /** The note nearest to a delay in seconds at the stored tempo (the first of two
        equally near). */
    int nearestNote (double seconds) const noexcept;

    /** The tempo the notes are measured in (beats per minute). */
    double getTempo() const noexcept  { return tempo.load (std::memory_order_relaxed); }

    const BA::DelaySmooth<float, 2>& getDelayLine() const noexcept  { return delayLine; }

    static constexpr double maximumDelaySeconds = 1.5;
    static constexpr double defaultTempo = 120.0;
    static constexpr float wetLowPassFrequency = 3000.0f;

    /** Note lengths in whole notes, "1/16" to "1/1". */
    static constexpr std::array<double, 11> noteLengths { 1.0 / 16, 1.0 / 12, 1.0 / 8, 3.0 / 16, 1.0 / 6, 1.0 / 4,
                                                          3.0 / 8, 1.0 / 3, 1.0 / 2, 3.0 / 4, 1.0 };

protected:
    void startBlock (size_t numFrames) noexcept override;
    void processMiddle (float* frames, size_t numFrames) noexcept override  { processMiddleFrames (frames, numFrames); }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processMiddleFrames (float* frames, size_t numFrames) noexcept;

    void syncChanged();
    void updateDelayTimes();
    void applyDelayTimes (double milliseconds);
    double delayMilliseconds() const noexcept;
    int noteIndex() const noexcept;

    /** State loads set every parameter; none of those changes is a user's switch. */
    struct Restoring
    {
        explicit Restoring (QSDelayAudioProcessor& p);
        ~Restoring();
        QSDelayAudioProcessor& processor;
    };

    BA::InterleaveIIR wetLowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
    BA::DelaySmooth<float, 2> delayLine;
    juce::HeapBlock<float> wetBlock;

    std::atomic<double> tempo { defaultTempo };
    std::atomic<float> mixTarget { 0.0f };

    // "Host Sync" as the handlers last saw it, and a note or time chosen when it was
    // switched that the parameter does not hold yet (−1 for none), with the value the
    // parameter had then: a change of the parameter to anything else cancels it.
    std::atomic<bool> syncOn { false };
    std::atomic<int> chosenNote { -1 };
    std::atomic<float> noteWhenChosen { 0.0f };
    std::atomic<float> chosenTime { -1.0f };
    std::atomic<float> timeWhenChosen { 0.0f };
    std::atomic<int> restoring { 0 };

    std::atomic<float>* timeValue = nullptr;
    std::atomic<float>* noteValue = nullptr;
    std::atomic<float>* feedbackValue = nullptr;
    std::atomic<float>* offsetValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    BA::SerialUpdate delayUpdate, feedbackUpdate, mixUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QSDelayAudioProcessor)
};
