/*
 * Runs a stereo delay whose time comes from a millisecond knob or from a note at the host's tempo.
 * Parameter changes, tempo changes and finished state loads all lead to updateDelayTimes, which
 * works out the time in force and requests it from the delay line; feedback and mix travel to the
 * audio thread as separate atomic targets. When the sync switch picks a new note or time, that
 * choice stands in for the parameter until timerCallback has written it. The audio path copies the
 * input, delays and filters the copy, then blends it with the dry frames.
 */
#include "QSDelayAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <framework/plugin/CoeffIIR.h>

#include <cmath>
#include <limits>

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeAmount (const char* id, float highest, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                        juce::NormalisableRange<float> (0.0f, highest, 1.0f), defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withLabel (label)
                                                            .withStringFromValueFunction ([] (float value, int) { return juce::String (value, 1); }));
}

/** Echoes are counted until they have fallen this far below the first. */
constexpr double tailFloorDecibels = -96.0;

/** The family chain's own filters and fades settle within this time. */
constexpr double chainTailSeconds = 1.0;
} // namespace

QSDelayAudioProcessor::QSDelayAudioProcessor()
    : QSBaseAudioProcessor (BA::Products::QSDelay,
                            { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.25f), std::pow (10.0f, 1.0f) })
{
    // Must be set before prepareToPlay, as the line takes its buffer size from it.
    delayLine.maximumSeconds = maximumDelaySeconds;

    addPluginParameter (makeAmount ("Time", (float) (1000.0 * maximumDelaySeconds), 200.0f, "ms"));
    addPluginParameter (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "Note", 1 }, "Note",
        juce::StringArray { "1/16", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1/1" }, 0));
    addPluginParameter (makeAmount ("Feedback", 100.0f, 30.0f, "%"));
    addPluginParameter (makeAmount ("Offset", 100.0f, 10.0f, "%"));
    addPluginParameter (makeAmount ("Mix", 100.0f, 50.0f, "%"));
    addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Sync", 1 }, "Host Sync", false));

    timeValue = rawValue ("Time");
    noteValue = rawValue ("Note");
    feedbackValue = rawValue ("Feedback");
    offsetValue = rawValue ("Offset");
    mixValue = rawValue ("Mix");
    syncValue = rawValue ("Sync");
    // Starts from the parameter's own value, so that a first "Sync" callback without a real change
    // is not taken for a switch.
    syncOn = read (syncValue) >= 0.5f;

    initialiseProcessor (true);
}

QSDelayAudioProcessor::~QSDelayAudioProcessor() = default;

//==============================================================================
void QSDelayAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
    const auto frames = (size_t) juce::jmax (1, maximumExpectedSamplesPerBlock);

    // Two floats per frame. The middle stage copies a whole block in here, so a block must not be
    // longer than the size prepared for.
    wetBlock.allocate (2 * frames, true);

    // Set ahead of prepare, whose reset turns the cross-fade time into a number of frames.
    delayLine.setCrossfadeSeconds (rampSeconds);
    delayLine.prepare ({ rate, (juce::uint32) frames, 2 });

    wetLowPass.setCoefficients (BA::CoeffIIR<float>::designFirstOrderLowPass (rate, wetLowPassFrequency, 1.0f));
    wetLowPass.reset();

    QSBaseAudioProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void QSDelayAudioProcessor::reset()
{
    // A delay requested but not yet started takes effect here without a fade, since the line is
    // emptied.
    delayLine.reset();

    if (const auto rate = getPreparedRate(); rate > 0.0)
        mix.reset (rate, rampSeconds);

    // Jumps to the latest target, so that playback does not begin with a glide from an old mix.
    mix.setCurrentAndTargetValue (mixTarget.load (std::memory_order_relaxed));
    wetLowPass.reset();

    QSBaseAudioProcessor::reset();
}

//==============================================================================
void QSDelayAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "Sync")
    {
        // Comes before the update, which has to see the note or time that the switch chooses.
        syncChanged();
        updateDelayTimes();
    }
    else if (parameterID == "Time")
    {
        // A time of its own, from the host or the user, replaces one the switch chose.
        if (auto chosen = chosenTime.load(); chosen >= 0.0f && read (timeValue) != timeWhenChosen.load())
            chosenTime.compare_exchange_strong (chosen, -1.0f);

        updateDelayTimes();
    }
    else if (parameterID == "Note")
    {
        // A value equal to the remembered one is no edit and keeps the choice. The exchange clears
        // just the choice read here, so a newer one made meanwhile on another thread survives.
        if (auto chosen = chosenNote.load(); chosen >= 0 && read (noteValue) != noteWhenChosen.load())
            chosenNote.compare_exchange_strong (chosen, -1);

        updateDelayTimes();
    }
    else if (parameterID == "Offset")
    {
        updateDelayTimes();
    }
    else if (parameterID == "Feedback")
    {
        feedbackUpdate.run ([this] { delayLine.setFeedback (read (feedbackValue, 30.0f) / 100.0f); });
    }
    else if (parameterID == "Mix")
    {
        mixUpdate.run ([this] { mixTarget.store (juce::jlimit (0.0f, 1.0f, read (mixValue, 50.0f) / 100.0f), std::memory_order_relaxed); });
    }

    QSBaseAudioProcessor::parameterChanged (parameterID, newValue);
}

void QSDelayAudioProcessor::syncChanged()
{
    const auto on = read (syncValue) >= 0.5f;
    // Storing and fetching in one step lets a single caller see the change when several handlers
    // run at once.
    const auto was = syncOn.exchange (on);

    if (restoring.load() > 0)
    {
        // During a state load the loaded "Note" and "Time" count as they are, so nothing is chosen
        // in their place.
        chosenNote = -1;
        chosenTime = -1.0f;
        return;
    }

    if (on == was)
        return;

    // Keep what is heard: the note nearest to the time, or the time of the note.
    if (on)
    {
        chosenTime = -1.0f;
        // Stored before the choice itself: whoever sees a choice of 0 or more then compares
        // against the value that belongs to it.
        noteWhenChosen = read (noteValue);
        // With 200 ms at 120 bpm, "1/8 T" lasts 166.7 ms and "1/8" lasts 250 ms; the first is
        // nearer, so index 1 is chosen.
        chosenNote = nearestNote (read (timeValue, 200.0f) / 1000.0);
    }
    else
    {
        chosenNote = -1;
        const auto& range = getValueTreeState().getParameterRange ("Time");
        // Rounded to the knob's 1 ms steps and kept in its range, so the delay heard now equals
        // the value written later: "1/8 T" at 120 bpm becomes 167 ms.
        const auto time = range.snapToLegalValue ((float) (1000.0 * noteToSeconds (noteIndex())));
        timeWhenChosen = read (timeValue);
        chosenTime = juce::jlimit (range.start, range.end, time);
    }
}

void QSDelayAudioProcessor::timerCallback()
{
    // On the message thread, outside any callback of the host's: the host learns of
    // the value as of a user's edit.
    const auto write = [this] (const char* id, float value)
    {
        if (auto* parameter = getValueTreeState().getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
    };

    if (auto note = chosenNote.load(); note >= 0)
    {
        // No gesture is sent to the host when the parameter already holds the note.
        if (noteIndex() != note)
            write ("Note", (float) note);

        // Cleared after the write, not before, so that the delay does not fall back to the old
        // note in between. If a newer choice has replaced this one, it stays for the next call.
        chosenNote.compare_exchange_strong (note, -1);
    }

    if (auto time = chosenTime.load(); time >= 0.0f)
    {
        if (read (timeValue) != time)
            write ("Time", time);

        chosenTime.compare_exchange_strong (time, -1.0f);
    }

    QSBaseAudioProcessor::timerCallback();
}

QSDelayAudioProcessor::Restoring::Restoring (QSDelayAudioProcessor& p) : processor (p)
{
    // A count rather than a flag, so that nested or overlapping loads keep the guard up until the
    // last one ends.
    ++processor.restoring;
}

QSDelayAudioProcessor::Restoring::~Restoring()
{
    // The loaded switch is where the next one starts from.
    processor.syncOn = read (processor.syncValue) >= 0.5f;
    // Choices are dropped while the guard is still up; the update comes last and so works from the
    // loaded parameters alone.
    processor.chosenNote = -1;
    processor.chosenTime = -1.0f;
    --processor.restoring;
    processor.updateDelayTimes();
}

void QSDelayAudioProcessor::replaceState (const juce::ValueTree& newState)
{
    // Lives until the base class has returned, so its destructor sees the complete new state.
    const Restoring restoringState (*this);
    QSBaseAudioProcessor::replaceState (newState);
}

void QSDelayAudioProcessor::resetToDefaults()
{
    const Restoring restoringState (*this);
    QSBaseAudioProcessor::resetToDefaults();
}

//==============================================================================
double QSDelayAudioProcessor::noteToSeconds (int index) const noexcept
{
    auto bpm = tempo.load (std::memory_order_relaxed);

    // Written as a negated comparison so that NaN, which fails every comparison, also gets the
    // default tempo.
    if (! (bpm >= 0.1) || ! std::isfinite (bpm))
        bpm = defaultTempo;

    // A whole note is four beats of 60 / bpm seconds: "1/4" at 120 bpm gives 0.25 * 240 / 120 =
    // 0.5 s. At 60 bpm "1/1" would last 4 s and is held to 1.5 s.
    const auto seconds = noteLengths[(size_t) juce::jlimit (0, (int) noteLengths.size() - 1, index)] * 60.0 * 4.0 / bpm;
    return juce::jlimit (0.0, maximumDelaySeconds, seconds);
}

// Looks at the whole table, as its lengths are not in rising order (3/8 stands before 1/3). Notes
// cut to the longest delay can tie: at 120 bpm both "1/2 D" and "1/1" give 1.5 s, and the strict
// comparison keeps "1/2 D".
int QSDelayAudioProcessor::nearestNote (double seconds) const noexcept
{
    auto best = 0;

    for (int i = 1; i < (int) noteLengths.size(); ++i)
        if (std::abs (noteToSeconds (i) - seconds) < std::abs (noteToSeconds (best) - seconds))
            best = i;

    return best;
}

int QSDelayAudioProcessor::noteIndex() const noexcept
{
    return juce::jlimit (0, (int) noteLengths.size() - 1, juce::roundToInt (read (noteValue)));
}

// The time in force: a pending choice goes before the parameter, so the echoes follow the switch
// without waiting for the timer.
double QSDelayAudioProcessor::delayMilliseconds() const noexcept
{
    if (read (syncValue) >= 0.5f)
    {
        const auto chosen = chosenNote.load();
        return 1000.0 * noteToSeconds (chosen >= 0 ? chosen : noteIndex());
    }

    const auto chosen = chosenTime.load();
    return chosen >= 0.0f ? (double) chosen : (double) read (timeValue, 200.0f);
}

void QSDelayAudioProcessor::updateDelayTimes()
{
    // The time is read inside the update, not before it, so that a run that had to wait still
    // applies the current settings.
    delayUpdate.run ([this] { applyDelayTimes (delayMilliseconds()); });
}

void QSDelayAudioProcessor::applyDelayTimes (double milliseconds)
{
    // "Offset" takes milliseconds off the second channel; shorter than nothing is no delay.
    const auto rate = getPreparedRate();
    // The same bound as the line's own longest delay, 72000 samples at 48 kHz.
    const auto limit = std::floor (rate * maximumDelaySeconds);
    const auto offset = (double) read (offsetValue, 10.0f);

    const auto samples = [&] (double ms)
    {
        // At 48 kHz, 200 ms with an offset of 10 gives 9600 and 9120 samples. A time of 5 ms with
        // that offset gives -240 for the second channel, which becomes 0.
        const auto d = std::floor (ms * rate / 1000.0);
        return rate > 0.0 && d >= 0.0 ? (int) std::min (limit, d) : 0;
    };

    delayLine.requestDelays ({ samples (milliseconds), samples (milliseconds - offset) });
}

// Measures the first channel, whose delay is the longer one because the offset is not negative.
double QSDelayAudioProcessor::getTailLengthSeconds() const
{
    const auto gain = juce::jlimit (0.0, 1.0, (double) read (feedbackValue, 30.0f) / 100.0);
    const auto seconds = juce::jlimit (0.0, maximumDelaySeconds, delayMilliseconds() / 1000.0);

    // A tap of no delay feeds nothing back, so just the rest of the chain rings on.
    if (seconds <= 0.0)
        return chainTailSeconds;

    // Also keeps the division below away from log (1), which is 0.
    if (gain >= 1.0)
        return std::numeric_limits<double>::infinity();

    // Each echo is `gain` times the one before.
    auto echoes = 1.0;

    // Solves gain^n = -96 dB for n and rounds up. A gain of 0.3 needs 9.18, so 10 repeats after
    // the first echo; at 200 ms the tail is 0.2 * 11 + 1 = 3.2 s.
    if (gain > 0.0)
        echoes += std::ceil ((tailFloorDecibels / 20.0) * std::log (10.0) / std::log (gain));

    return seconds * echoes + chainTailSeconds;
}

//==============================================================================
void QSDelayAudioProcessor::startBlock (size_t) noexcept
{
    auto* head = getPlayHead();

    // Without a play head or a position the last known tempo stays; a position that lacks a tempo
    // sets the default instead.
    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    auto bpm = position->getBpm().orFallback (defaultTempo);

    if (! std::isfinite (bpm))
        bpm = defaultTempo;

    // Recomputed here rather than later on the message thread: the echoes follow the
    // tempo from the next block, also in an offline render.
    if (bpm != tempo.exchange (bpm, std::memory_order_relaxed) && read (syncValue) >= 0.5f)
        updateDelayTimes();
}

BA_DSP_TARGETS void QSDelayAudioProcessor::processMiddleFrames (float* frames, size_t numFrames) noexcept
{
    auto* wet = wetBlock.get();

    // Before the first prepare there is no buffer, and the frames pass through as they came.
    if (wet == nullptr)
        return;

    // Only the echoes go through the analog stage and the low-pass; the dry signal is
    // the trimmed input.
    std::copy (frames, frames + 2 * numFrames, wet);
    delayLine.process (wet, wet, numFrames);
    processAnalogStage (wet, numFrames);
    wetLowPass.processFirstOrder (wet, wet, numFrames);

    // The smoother is steered from here, and other threads reach it through the atomic target, so
    // a new mix starts its glide at a block boundary.
    if (const auto target = mixTarget.load (std::memory_order_relaxed); target != mix.getTargetValue())
        mix.setTargetValue (target);

    if (! mix.isSmoothing())
    {
        const auto w = mix.getTargetValue();
        // The dry signal is scaled in place before the echoes are added; the other order would
        // scale the echoes too. A mix of 0 gives gains of 1 dry and 0 wet, a mix of 1 the reverse.
        juce::FloatVectorOperations::multiply (frames, 1.0f - w * w, (int) (2 * numFrames));
        juce::FloatVectorOperations::addWithMultiply (frames, wet, 1.0f - (1.0f - w) * (1.0f - w), (int) (2 * numFrames));
        return;
    }

    // At the middle both are at 0.75: the sum of two unrelated signals keeps about
    // the power of either.
    for (size_t i = 0; i < numFrames; ++i)
    {
        // Advanced once per frame, not per sample, so both channels share one gain and the glide
        // keeps its length.
        const auto w = mix.getNextValue();
        const auto wetGain = 1.0f - (1.0f - w) * (1.0f - w);
        const auto dryGain = 1.0f - w * w;

        for (size_t c = 0; c < 2; ++c)
            frames[2 * i + c] = wetGain * wet[2 * i + c] + dryGain * frames[2 * i + c];
    }
}
