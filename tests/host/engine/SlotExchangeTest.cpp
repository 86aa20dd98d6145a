// The slot fade and the exchange of instances at its zero point, to the sample.
#include "HostEngineFixture.h"

namespace BA::HostEngineTest
{
namespace
{
/** The output of a constant input 1 while slot 0 changes from gain `before` to gain
    `after`: the falling leg ends on a frame of gain 0 (the old instance's last), the
    rising leg starts on one (the new instance's first). */
std::vector<float> expectedExchange (int fadeLength, float before, float after, int numSamples)
{
    std::vector<float> expected;

    for (int i = 0; i < numSamples; ++i)
    {
        if (i < fadeLength)
            expected.push_back (before * (float) (fadeLength - 1 - i) / (float) fadeLength);
        else if (i < 2 * fadeLength)
            expected.push_back (after * (float) (i - fadeLength) / (float) fadeLength);
        else
            expected.push_back (after);
    }

    return expected;
}

void expectSamples (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR (actual[i], expected[i], 1.0e-5f) << "at sample " << i;
}
} // namespace

struct ExchangeCase
{
    double sampleRate;
    int blockSize;
};

class SlotExchangeTiming : public HostEngineTest, public ::testing::WithParamInterface<ExchangeCase>
{
};

TEST_P (SlotExchangeTiming, ExchangesAtTheSampleWhereTheFadeReachesZero)
{
    const auto [rate, blockSize] = GetParam();
    auto& host = makeProcessor (rate, blockSize);
    setSlot (0, gainSlotValue (1.0f));
    processConstant (host, 1.0f, 3 * (int) std::floor (rate * 0.05), blockSize); // settles the first exchange

    setSlot (0, gainSlotValue (0.5f));
    const auto fadeLength = (int) std::floor (rate * 0.05);
    const auto output = processConstant (host, 1.0f, 2 * fadeLength + 700, blockSize);

    expectSamples (output, expectedExchange (fadeLength, 1.0f, 0.5f, (int) output.size()));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, SlotExchangeTiming,
                          ::testing::Values (ExchangeCase { 48000.0, 512 },  // zero point inside a block
                                             ExchangeCase { 44100.0, 441 },  // ... at a block's end
                                             ExchangeCase { 48000.0, 1 }));

TEST_F (HostEngineTest, TwoSlotsChangedWithinOneFadeDipOnce)
{
    auto& host = makeProcessor (48000.0, 256);
    setSlot (0, gainSlotValue (1.0f));
    setSlot (1, gainSlotValue (1.0f));
    processConstant (host, 1.0f, 8192, 256);

    setSlot (0, gainSlotValue (0.5f));
    auto output = processConstant (host, 1.0f, 1024, 256);
    setSlot (1, gainSlotValue (0.5f));
    const auto rest = processConstant (host, 1.0f, 2 * 2400 + 500 - 1024, 256);
    output.insert (output.end(), rest.begin(), rest.end());

    expectSamples (output, expectedExchange (2400, 1.0f, 0.25f, (int) output.size()));
}

TEST_F (HostEngineTest, ARequestWhileTheFadeClimbsTurnsItRoundWhereItIs)
{
    auto& host = makeProcessor (48000.0, 100);
    setSlot (0, gainSlotValue (1.0f));
    processConstant (host, 1.0f, 8000, 100);

    setSlot (0, gainSlotValue (0.5f));
    processConstant (host, 1.0f, 2400 + 600, 100); // 600 frames into the rising leg
    setSlot (0, gainSlotValue (0.25f));
    const auto output = processConstant (host, 1.0f, 600, 100);

    // From gain 600/2400 it falls again, one step a frame, and reaches zero after 600.
    for (int i = 0; i < 600; ++i)
        ASSERT_NEAR (output[(size_t) i], 0.5f * (float) (599 - i) / 2400.0f, 1.0e-5f) << i;
}

TEST_F (HostEngineTest, ResetTakesAnOutstandingExchangeAtOnce)
{
    auto& host = makeProcessor();
    setSlot (0, gainSlotValue (1.0f));
    processConstant (host, 1.0f, 4096, 512);

    setSlot (0, gainSlotValue (0.5f));
    host.reset();

    // What plays is what the slot value names, from the first sample.
    const auto output = processConstant (host, 1.0f, 512, 512);
    EXPECT_FLOAT_EQ (output.front(), 0.5f);
    EXPECT_FLOAT_EQ (output.back(), 0.5f);
}

TEST_F (HostEngineTest, WithoutARampLengthTheExchangeHappensOnTheNextSample)
{
    auto& host = makeProcessor (48000.0, 64);
    setSlot (0, gainSlotValue (1.0f));
    processConstant (host, 1.0f, 9600, 64); // past the start-up ramps

    host.setRateAndBufferSizeDetails (0.0, 64); // a reset without a rate: no fade
    host.reset();
    setSlot (0, gainSlotValue (0.5f));
    const auto output = processConstant (host, 1.0f, 64, 64);
    EXPECT_FLOAT_EQ (output.front(), 0.5f);
    EXPECT_FLOAT_EQ (output.back(), 0.5f);
}

TEST_F (HostEngineTest, EverySlotReceivesTheBlocksMidi)
{
    auto& host = makeProcessor (48000.0, 256);
    setSlot (0, slotValueOf (midiPlugin));
    setSlot (1, slotValueOf (midiPlugin));
    setSlot (2, slotValueOf (midiPlugin));
    processConstant (host, 0.0f, 8192, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
    host.processBlock (buffer, midi);

    // Each of the three plug-ins adds 1 where it received the note.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 17), 3.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 17), 3.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 18), 0.0f);
}
} // namespace BA::HostEngineTest
