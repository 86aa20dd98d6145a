/*
 * Checks the delay's timing, feedback, mix and tempo sync by rendering impulses, noise and tones
 * and looking at where and how loud the echoes come out. Most tests hear the echoes alone and find
 * them at the impulse's position, plus the chain's own peak offset, plus the delay in whole
 * samples. Others read the delay line directly, whose current delay is the target of a running
 * fade. Changes to time, note or tempo reach the line at a block end and fade over 2400 frames, so
 * tests render blocks between a change and its check. Parameter changes that follow a sync switch
 * arrive only when the timer callback is called.
 */
#include <QSDelayAudioProcessor.h>
#include <QSTestSupport.h>

#include <limits>
#include <vector>
#include <thread>

using namespace QSTest;

namespace
{
constexpr double rate = 48000.0;

/** Parameter values, set in this order. */
using Settings = std::vector<std::pair<juce::String, float>>;

/** A delay whose echoes are the only output (Mix 100), through a linear analog stage. */
std::unique_ptr<QSDelayAudioProcessor> makeDelay (const Settings& settings, int blockSize = 256, int inputs = 2, int outputs = 2)
{
    auto p = std::make_unique<QSDelayAudioProcessor>();
    set (*p, "AnalogPower", 0.0f);
    set (*p, "Mix", 100.0f);
    set (*p, "Feedback", 0.0f);

    // Applied after the defaults above, so a caller can override them, as the mix tests do with
    // "Mix" and "AnalogPower".
    for (const auto& [id, value] : settings)
        set (*p, id, value);

    // Comes last so that the delay line starts at the requested time without a fade.
    prepare (*p, rate, blockSize, inputs, outputs);
    return p;
}

juce::AudioBuffer<float> impulse (int samples, int at = 0, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();

    for (int c = 0; c < channels; ++c)
        b.setSample (c, at, 0.5f);

    return b;
}

/** Index of the largest magnitude in [from, to). */
int peakIndex (const juce::AudioBuffer<float>& b, int channel, int from = 0, int to = -1)
{
    // A negative end stands for the end of the buffer.
    to = to < 0 ? b.getNumSamples() : to;
    auto best = from;

    // The strict comparison keeps the earliest of equal peaks; in a silent range the result is
    // simply `from`.
    for (int i = from; i < to; ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;

    return best;
}

/** Where the chain puts the peak of an echo of no delay: the offset of every echo's peak
    from its tap. */
int chainPeak()
{
    // Measured once and kept. With both taps at 0 and the impulse at sample 0, the peak's index is
    // the chain's own offset, which the tests add to each expected position.
    static const auto offset = []
    {
        auto p = makeDelay ({ { "Time", 0.0f }, { "Offset", 0.0f } });
        return peakIndex (render (*p, impulse (4800)), 0);
    }();

    return offset;
}

/** A play head that reports a position, with or without a tempo. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Gives two different cases: no position at all here, or below a position whose tempo may
        // be absent.
        if (! hasPosition)
            return {};

        PositionInfo info;

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }

    bool hasPosition = true;
    std::optional<double> bpm;
};

void runBlocks (juce::AudioProcessor& p, int samples, int blockSize = 256)
{
    juce::AudioBuffer<float> silence (2, samples);
    silence.clear();
    render (p, silence, blockSize);
}

int samplesFor (double milliseconds)
{
    // Rounds down to whole samples: an eighth triplet at 90 bpm is 222.22 ms, or 10666.67 samples,
    // and gives 10666.
    return (int) std::floor (milliseconds * rate / 1000.0);
}
} // namespace

//==============================================================================
TEST (QSDelayParameters, AreTimeNoteFeedbackOffsetMixAndHostSync)
{
    QSDelayAudioProcessor p;
    EXPECT_EQ (parameterIds (p), juce::String ("InputTrimmer,OutputTrimmer,AnalogPower,Time,Note,Feedback,Offset,Mix,Sync,power"));

    struct Case
    {
        const char* id;
        float end, defaultValue;
        const char* label;
    };

    for (const auto& c : { Case { "Time", 1500.0f, 200.0f, "ms" }, Case { "Feedback", 100.0f, 30.0f, "%" },
                           Case { "Offset", 100.0f, 10.0f, "%" }, Case { "Mix", 100.0f, 50.0f, "%" } })
    {
        SCOPED_TRACE (c.id);
        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, c.id));
        ASSERT_NE (knob, nullptr);
        // The text is read through the base class because AudioParameterFloat keeps its getText
        // override private.
        const juce::RangedAudioParameter& ranged = *knob;
        EXPECT_EQ (knob->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (knob->getNormalisableRange().end, c.end);
        EXPECT_EQ (knob->getNormalisableRange().interval, 1.0f);
        EXPECT_EQ (knob->get(), c.defaultValue);
        EXPECT_EQ (knob->getLabel(), juce::String (c.label));
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (c.defaultValue), 100), juce::String (c.defaultValue, 1));
    }

    auto* note = dynamic_cast<juce::AudioParameterChoice*> (&parameter (p, "Note"));
    ASSERT_NE (note, nullptr);
    // The order matters beyond the display: other tests select notes by index, such as 3 for "1/8
    // D", 5 for "1/4" and 8 for "1/2".
    EXPECT_EQ (note->choices.joinIntoString (","), juce::String ("1/16,1/8 T,1/8,1/8 D,1/4 T,1/4,1/4 D,1/2 T,1/2,1/2 D,1/1"));
    EXPECT_EQ (note->getIndex(), 0);

    auto* sync = dynamic_cast<juce::AudioParameterBool*> (&parameter (p, "Sync"));
    ASSERT_NE (sync, nullptr);
    EXPECT_EQ (sync->getName (100), juce::String ("Host Sync"));
    EXPECT_FALSE (sync->get());
}

//==============================================================================
TEST (QSDelayEchoes, TimeSetsTheFirstChannelAndOffsetShortensTheSecond)
{
    struct Case
    {
        float time, offset;
        // Each percent of offset takes 1 ms off the second channel, and the result stops at 0: 200
        // − 10 = 190, 1500 − 100 = 1400, but 5 − 10 gives 0.
        double first, second; // ms
    };

    for (const auto& c : { Case { 200.0f, 10.0f, 200.0, 190.0 }, Case { 5.0f, 10.0f, 5.0, 0.0 }, Case { 1500.0f, 100.0f, 1500.0, 1400.0 },
                           Case { 333.0f, 0.0f, 333.0, 333.0 } })
    {
        SCOPED_TRACE (std::to_string (c.time) + " ms, offset " + std::to_string (c.offset));
        auto p = makeDelay ({ { "Time", c.time }, { "Offset", c.offset } });
        // 1.6 s leaves room for the longest echo, 1500 ms after the impulse.
        const auto out = render (*p, impulse ((int) (1.6 * rate), 100));

        EXPECT_EQ (peakIndex (out, 0), 100 + chainPeak() + samplesFor (c.first));
        EXPECT_EQ (peakIndex (out, 1), 100 + chainPeak() + samplesFor (c.second));
    }
}

TEST (QSDelayEchoes, SyncedNotesFollowTheHostsTempoUpToTheLongestDelay)
{
    struct Case
    {
        std::optional<double> bpm;
        int note;
        // A quarter note lasts 60 / bpm seconds, a triplet two thirds of its plain note and a
        // dotted note one and a half times it. At 140 bpm "1/8 D" is 0.75 × 60 / 140 = 0.321 s,
        // the same as 0.375 s scaled from 120 bpm. Results above 1.5 s are cut to 1.5 s.
        double seconds;
    };

    const Case cases[] = {
        { 120.0, 5, 0.5 },           // "1/4" at 120 bpm
        { 120.0, 10, 1.5 },          // "1/1" would be 2 s
        { 40.0, 5, 1.5 },            // "1/4" at 40 bpm, exactly the longest
        { 40.0, 6, 1.5 },            // "1/4 D" and longer notes stop there
        { 40.0, 7, 1.5 },
        { 90.0, 1, 2.0 / 9.0 },      // "1/8 T" at 90 bpm
        { 140.0, 3, 0.375 * 120.0 / 140.0 },
        { std::nullopt, 5, 0.5 },    // a position without a tempo: 120 bpm
        { 0.05, 5, 0.5 },            // below 0.1 bpm: 120 bpm
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.bpm ? std::to_string (*c.bpm) : std::string ("no")) + " bpm, note " + std::to_string (c.note));
        auto p = makeDelay ({ { "Sync", 1.0f }, { "Note", (float) c.note }, { "Offset", 0.0f } });
        TestPlayHead head;
        head.bpm = c.bpm;
        p->setPlayHead (&head);

        // The first block reads the tempo; its end starts the new delay.
        runBlocks (*p, 256);
        // Can be read right after one block because the line reports the delay it is fading to,
        // not the one it is leaving.
        EXPECT_EQ (p->getDelayLine().getCurrentDelay (0), samplesFor (1000.0 * c.seconds));
        EXPECT_EQ (p->getDelayLine().getCurrentDelay (1), samplesFor (1000.0 * c.seconds));
        // The processor holds a plain pointer and `head`, declared later, is destroyed first, so
        // the pointer is cleared before the scope ends.
        p->setPlayHead (nullptr);
    }
}

TEST (QSDelayEchoes, ASyncedEchoComesAQuarterNoteLateAt120Bpm)
{
    auto p = makeDelay ({ { "Sync", 1.0f }, { "Note", 5.0f } });
    TestPlayHead head;
    head.bpm = 120.0;
    p->setPlayHead (&head);
    // 9600 samples, four fades long, so that the delay has settled before the impulse goes in.
    runBlocks (*p, (int) (0.2 * rate));

    const auto out = render (*p, impulse ((int) rate, 100));
    EXPECT_EQ (peakIndex (out, 0), 100 + chainPeak() + samplesFor (500.0));
}

TEST (QSDelayEchoes, WithoutAPlayHeadTheLastTempoStays)
{
    auto p = makeDelay ({ { "Sync", 1.0f }, { "Note", 5.0f } });
    // The tempo before any play head has reported one.
    EXPECT_EQ (p->getTempo(), 120.0);

    TestPlayHead head;
    head.bpm = 90.0;
    p->setPlayHead (&head);
    runBlocks (*p, 256);
    EXPECT_EQ (p->getTempo(), 90.0);

    p->setPlayHead (nullptr);
    runBlocks (*p, 4096);
    EXPECT_EQ (p->getTempo(), 90.0);

    // A play head without a position must act like no play head: the tempo stays at 90 instead of
    // going back to 120.
    head.hasPosition = false;
    p->setPlayHead (&head);
    runBlocks (*p, 4096);
    EXPECT_EQ (p->getTempo(), 90.0);
    EXPECT_EQ (p->getDelayLine().getCurrentDelay (0), samplesFor (1000.0 * 60.0 / 90.0));
    p->setPlayHead (nullptr);
}

//==============================================================================
TEST (QSDelayFeedback, EachEchoIsTheFeedbackTimesTheOneBefore)
{
    for (const auto feedback : { 25.0f, 50.0f, 90.0f, 100.0f })
    {
        SCOPED_TRACE (feedback);
        auto p = makeDelay ({ { "Time", 50.0f }, { "Feedback", feedback } });
        const auto out = render (*p, impulse ((int) (1.1 * rate), 100));
        const auto spacing = samplesFor (50.0);
        // The first echo is the reference for the second. Later ones are compared with their
        // predecessor, so the test checks the loop's gain per pass, whatever the level of the
        // first echo.
        auto previous = std::abs (out.getSample (0, 100 + chainPeak() + spacing));

        // Twenty echoes 2400 samples apart end near sample 48100, inside the 52800 rendered.
        for (int echo = 2; echo <= 20; ++echo)
        {
            const auto level = std::abs (out.getSample (0, 100 + chainPeak() + echo * spacing));
            ASSERT_NEAR (level / previous, feedback / 100.0f, 1.0e-3) << "echo " << echo;
            previous = level;
        }
    }
}

TEST (QSDelayFeedback, TheLoopStaysBoundedForEverySetting)
{
    // The inputs that make a loop grow: DC into a tap of no delay, and a tone the comb
    // of a 200 ms loop rings at (every multiple of 5 Hz), for 20 s at full feedback.
    struct Case
    {
        float time, offset;
        // 1000 Hz is the 200th multiple of 5 Hz, so in a 200 ms loop each pass returns in phase
        // with the input.
        double frequency;
    };

    for (const auto& c : { Case { 0.0f, 0.0f, 1000.0 }, Case { 5.0f, 10.0f, 1000.0 }, Case { 200.0f, 10.0f, 1000.0 },
                           Case { 1.0f, 0.0f, 1000.0 }, Case { 200.0f, 0.0f, 0.0 } })
    {
        SCOPED_TRACE (std::to_string (c.time) + " ms, offset " + std::to_string (c.offset) + ", " + std::to_string (c.frequency) + " Hz");

        // Run with the analog stage linear and with it switched on, because the bound must hold in
        // both.
        for (const auto analog : { 0.0f, 1.0f })
        {
            auto p = makeDelay ({ { "Time", c.time }, { "Offset", c.offset }, { "Feedback", 100.0f }, { "AnalogPower", analog } }, 1024);
            auto input = sine (rate, c.frequency, 0.5, (int) (20.0 * rate));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    input.setSample (ch, i, input.getSample (ch, i) + 0.2f);

            const auto out = render (*p, input, 1024);
            EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 8.0f);
            EXPECT_LT (out.getMagnitude (0, (int) (19.0 * rate), (int) rate), 8.0f);
        }
    }
}

TEST (QSDelayFeedback, ATapOfNoDelayRepeatsNothing)
{
    // Time below Offset puts the second channel's tap at 0: that channel plays its input
    // once, whatever the feedback.
    auto looped = makeDelay ({ { "Time", 5.0f }, { "Offset", 10.0f }, { "Feedback", 100.0f } });
    auto plain = makeDelay ({ { "Time", 5.0f }, { "Offset", 10.0f }, { "Feedback", 0.0f } });
    const auto input = sine (rate, 440.0, 0.5, (int) rate);

    const auto a = render (*looped, input);
    const auto b = render (*plain, input);
    // Only the second channel is compared: the first has a tap at 5 ms and does repeat with
    // feedback.
    EXPECT_TRUE (BA::Test::bitIdentical (a.getReadPointer (1), b.getReadPointer (1), a.getNumSamples()));
}

//==============================================================================
TEST (QSDelayMix, ZeroIsTheDryInputHundredTheEchoesAndFiftyThreeQuartersOfEach)
{
    juce::Random random (4);
    // 400 ms ends before the first possible echo, also in the second channel, where the default
    // offset brings it forward to 490 ms.
    juce::AudioBuffer<float> input (2, (int) (0.4 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    // No echo reaches the output within 500 ms: what comes out is the dry part alone.
    for (const auto& [mix, dryGain] : { std::pair { 0.0f, 1.0f }, { 50.0f, 0.75f }, { 100.0f, 0.0f } })
    {
        SCOPED_TRACE (mix);
        // The analog stage is on here, yet the dry part must still be an exact multiple of the
        // input, so the comparison below allows no tolerance.
        auto p = makeDelay ({ { "Time", 500.0f }, { "Feedback", 50.0f }, { "Mix", mix }, { "AnalogPower", 1.0f } });
        const auto out = render (*p, input);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), dryGain * input.getSample (c, i)) << "channel " << c << ", sample " << i;
    }

    // And the echoes come in at 0.75 at the middle.
    auto half = makeDelay ({ { "Time", 50.0f }, { "Mix", 50.0f } });
    auto full = makeDelay ({ { "Time", 50.0f }, { "Mix", 100.0f } });
    const auto pulse = impulse ((int) (0.2 * rate), 100);
    // Both renders have their first echo at this sample, so dividing them cancels the chain's gain
    // and leaves the mix gain alone.
    const auto echo = 100 + chainPeak() + samplesFor (50.0);
    EXPECT_NEAR (render (*half, pulse).getSample (0, echo) / render (*full, pulse).getSample (0, echo), 0.75, 1.0e-6);
}

//==============================================================================
TEST (QSDelayFades, ANewTimeWaitsForTheRunningFadeAndOnlyTheLastOneIsTaken)
{
    auto p = makeDelay ({ { "Time", 200.0f }, { "Offset", 0.0f } }, 64);
    // A reference, so the checks below follow the line's state as blocks are rendered.
    const auto& line = p->getDelayLine();
    EXPECT_FALSE (line.isFading()) << "a prepared delay starts at its time";
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (200.0));

    set (*p, "Time", 300.0f);
    // One block is enough: the request is taken at its end, and the fade's 2400 frames count from
    // there.
    runBlocks (*p, 64, 64);
    ASSERT_TRUE (line.isFading());
    EXPECT_EQ (line.getPreviousDelay (0), samplesFor (200.0));
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (300.0));

    // These 1920 frames all fall inside the running fade, so each new time replaces the one
    // waiting and 300 ms stays the target.
    for (const auto time : { 400.0f, 500.0f, 600.0f })
    {
        set (*p, "Time", time);
        runBlocks (*p, 640, 64);
        EXPECT_EQ (line.getCurrentDelay (0), samplesFor (300.0)) << time;
    }

    // The fade of 2400 frames ends at a block end; the last request starts there.
    runBlocks (*p, 2400 - 64 - 3 * 640 + 64, 64);
    // The 480 frames just rendered bring the count to 1920 + 480 = 2400. The new fade starts from
    // 300 ms and goes straight to 600 ms; 400 and 500 ms were never taken.
    ASSERT_TRUE (line.isFading());
    EXPECT_EQ (line.getPreviousDelay (0), samplesFor (300.0));
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (600.0));

    runBlocks (*p, 2400, 64);
    EXPECT_FALSE (line.isFading());
    EXPECT_FALSE (line.hasWaitingRequest());
}

//==============================================================================
TEST (QSDelayChannels, AMonoInputGivesChannelsThatDifferOnlyByTheOffset)
{
    // Without feedback (with it, each channel repeats at its own delay).
    auto p = makeDelay ({ { "Time", 100.0f }, { "Offset", 10.0f }, { "Mix", 50.0f }, { "AnalogPower", 1.0f } }, 256, 1, 2);
    juce::Random random (6);
    juce::AudioBuffer<float> mono (1, (int) rate);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, 0.5f * (random.nextFloat() - 0.5f));

    const auto out = render (*p, mono);
    // 480 samples, the lead of the second channel's 90 ms tap over the first one's 100 ms.
    const auto shift = samplesFor (10.0);

    // The dry parts are equal; the echoes of the first channel are those of the second,
    // 10 ms later.
    for (int i = shift; i < out.getNumSamples(); ++i)
    {
        // At Mix 50 the dry gain is 0.75, so this subtraction leaves the echoes. The second
        // channel is read `shift` samples earlier, with the dry input taken at that same earlier
        // sample.
        const auto first = out.getSample (0, i) - 0.75f * mono.getSample (0, i);
        const auto second = out.getSample (1, i - shift) - 0.75f * mono.getSample (0, i - shift);
        // The subtraction rounds differently in the two channels, hence a small tolerance instead
        // of equality.
        ASSERT_NEAR (first, second, 1.0e-5f) << "sample " << i;
    }
}

TEST (QSDelayChannels, AMonoOutputCarriesTheSecondChannelsEchoes)
{
    auto p = makeDelay ({ { "Time", 200.0f }, { "Offset", 10.0f } }, 256, 1, 1);
    const auto out = render (*p, impulse ((int) (0.3 * rate), 100, 1));
    ASSERT_EQ (out.getNumChannels(), 1);
    // 190 ms is 200 ms less the offset, which only the second channel's tap has; the first
    // channel's would peak at 200 ms.
    EXPECT_EQ (peakIndex (out, 0), 100 + chainPeak() + samplesFor (190.0));
}

//==============================================================================
TEST (QSDelaySync, SwitchingKeepsTheAudibleDelayAsNearAsTheNotesAllow)
{
    auto p = makeDelay ({ { "Time", 400.0f }, { "Offset", 0.0f } });
    const auto& line = p->getDelayLine();

    // On: "1/8 D" (375 ms at 120 bpm) is the note nearest to 400 ms. The delay takes it
    // at once; the parameter follows from the message thread.
    set (*p, "Sync", 1.0f);
    runBlocks (*p, 256);
    // Next to 400 ms, "1/8 D" is 25 ms away, "1/4 T" (333 ms) 67 ms and "1/4" (500 ms) 100 ms.
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (375.0));
    // Called by hand in place of the running timer; it writes the chosen note to the parameter.
    p->timerCallback();
    EXPECT_EQ (get (*p, "Note"), 3.0f);
    // Longer than a fade, to show that the parameter's own change does not move the delay again.
    runBlocks (*p, 4096);
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (375.0));

    // Off again: "Time" becomes 375 ms.
    set (*p, "Sync", 0.0f);
    runBlocks (*p, 4096);
    // The delay holds at 375 ms although "Time" still says 400 until the callback below.
    EXPECT_EQ (line.getCurrentDelay (0), samplesFor (375.0));
    p->timerCallback();
    EXPECT_EQ (get (*p, "Time"), 375.0f);
}

TEST (QSDelaySync, AutomationOnAnotherThreadKeepsTheDelayToo)
{
    auto p = makeDelay ({ { "Time", 130.0f }, { "Offset", 0.0f } });

    // As a host's automation on its audio thread: no parameter is written there.
    std::thread automation ([&] { parameter (*p, "Sync").setValueNotifyingHost (1.0f); });
    // The join makes sure the switch has happened before the next check, while keeping it off this
    // thread.
    automation.join();

    EXPECT_EQ (get (*p, "Note"), 0.0f);
    runBlocks (*p, 256);
    // 130 ms is nearest to 125 ms; the next note, "1/8 T", lasts 167 ms.
    EXPECT_EQ (p->getDelayLine().getCurrentDelay (0), samplesFor (125.0)); // "1/16"

    // While synced, "Time" does not set the delay. Switching back must therefore keep the note's
    // 1000 ms and overwrite this 700, even though no block runs between the note change and the
    // switch.
    set (*p, "Time", 700.0f);
    parameter (*p, "Note").setValueNotifyingHost (parameter (*p, "Note").convertTo0to1 (8.0f));
    std::thread back ([&] { parameter (*p, "Sync").setValueNotifyingHost (0.0f); });
    back.join();

    runBlocks (*p, 4096);
    EXPECT_EQ (p->getDelayLine().getCurrentDelay (0), samplesFor (1000.0)); // "1/2"
    p->timerCallback();
    EXPECT_EQ (get (*p, "Time"), 1000.0f);
}

TEST (QSDelaySync, LoadingAStateKeepsItsNoteAndTime)
{
    QSDelayAudioProcessor source;
    set (source, "Time", 400.0f);
    set (source, "Note", 5.0f);
    set (source, "Sync", 1.0f);
    // Completes the pending switch; run later, it would overwrite the "1/4" set next.
    source.timerCallback(); // the switch chose "1/8 D"...
    set (source, "Note", 5.0f); // ...and the user went on to "1/4"
    juce::MemoryBlock state;
    source.getStateInformation (state);

    auto p = makeDelay ({ { "Time", 200.0f }, { "Note", 0.0f } });
    p->setStateInformation (state.getData(), (int) state.getSize());
    // Loading turns "Sync" from off to on. Treated as a user's switch, that would make this
    // callback replace the stored note with the one nearest to the old delay.
    p->timerCallback();

    EXPECT_EQ (get (*p, "Note"), 5.0f);
    EXPECT_EQ (get (*p, "Time"), 400.0f);
    runBlocks (*p, 4096);
    EXPECT_EQ (p->getDelayLine().getCurrentDelay (0), samplesFor (500.0));
}

//==============================================================================
TEST (QSDelayTail, CoversTheEchoesAndIsInfiniteWhenTheyNeverDie)
{
    struct Case
    {
        float time, feedback;
        // At 50 % an echo loses 6.02 dB per pass, so 96 dB takes 16 repeats after the first echo:
        // 17 × 0.2 s. At 99 % the loss is 0.0873 dB, which takes 1100 repeats, or 1101 echoes of 1
        // s. Without feedback one echo counts, and a time of 0 leaves just the extra second.
        double seconds;
    };

    // Echoes down to −96 dB below the first, and a second for the chain itself.
    for (const auto& c : { Case { 200.0f, 0.0f, 0.2 + 1.0 }, Case { 200.0f, 50.0f, 0.2 * 17 + 1.0 }, Case { 0.0f, 50.0f, 1.0 },
                           Case { 1000.0f, 99.0f, 1.0 * 1101 + 1.0 } })
    {
        // Not prepared on purpose of the check: the tail comes from the parameters alone.
        QSDelayAudioProcessor p;
        set (p, "Time", c.time);
        set (p, "Feedback", c.feedback);
        EXPECT_NEAR (p.getTailLengthSeconds(), c.seconds, 1.0e-9) << c.time << " ms, " << c.feedback << " %";
    }

    QSDelayAudioProcessor endless;
    set (endless, "Feedback", 100.0f);
    EXPECT_EQ (endless.getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    // What a host renders after the input ends holds every echo above −96 dB.
    auto p = makeDelay ({ { "Time", 100.0f }, { "Feedback", 60.0f } });
    // 60 % loses 4.44 dB per pass: 22 repeats and the first echo make 2.3 s, and the extra second
    // gives 3.3 s.
    const auto tail = p->getTailLengthSeconds();
    // Renders one second beyond the tail, which is the stretch checked against −96 dB.
    const auto out = render (*p, impulse ((int) ((tail + 1.0) * rate), 100));
    const auto first = std::abs (out.getSample (0, 100 + chainPeak() + samplesFor (100.0)));
    const auto end = 100 + (int) (tail * rate);
    EXPECT_LT (out.getMagnitude (0, end, out.getNumSamples() - end), first * std::pow (10.0f, -96.0f / 20.0f));
    // Looks from 500 to 100 ms before the tail's end, where echoes must still be sounding;
    // otherwise a loop that had stopped early would pass the check above.
    EXPECT_GT (out.getMagnitude (0, end - samplesFor (500.0), samplesFor (400.0)), 0.0f);
}
