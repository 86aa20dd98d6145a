// Every registered product, in-process as the VST3 wrapper creates it, on a thread that
// stands in for the host's audio thread: processBlock and the parameter handlers must
// not allocate, free, lock or block there, at any rate and block size, and the output
// must stay finite and free of subnormals. (Through the VST3 wrapper this cannot be
// judged: JUCE's wrapper allocates and locks on every block itself.)
#include "AudioThreadCheck.h"
#include "TestSignals.h"

#include "ProductsUnderTest.h"

#include <framework/PluginProcessor.h>

#include <gtest/gtest.h>

using BA::Test::AudioThreadCheck;
using BA::Test::ChannelLayout;
using BA::Test::productsUnderTest;
using BA::Test::productTestName;
using BA::Test::Signal;

namespace
{
std::string rateText (double rate)
{
    return juce::String (rate, 0).toStdString() + " Hz";
}

/** Feeds a processor blocks of a signal on the audio thread, each processBlock checked,
    each output scanned for samples a host must never receive. */
class BlockFeeder
{
public:
    BlockFeeder (juce::AudioProcessor& processorToUse, AudioThreadCheck& checkToUse, ChannelLayout layoutToUse, double rateToUse)
        : processor (processorToUse), check (checkToUse), layout (layoutToUse), rate (rateToUse)
    {
    }

    void feed (Signal signal, const std::vector<int>& blockSizes, const std::string& what)
    {
        auto total = 0;
        auto largest = 0;

        for (auto size : blockSizes)
        {
            total += size;
            largest = juce::jmax (largest, size);
        }

        juce::AudioBuffer<float> input (layout.inputs, total);
        BA::Test::fillSignal (input, signal, rate, ++seed);

        const auto channels = juce::jmax (layout.inputs, layout.outputs);
        juce::AudioBuffer<float> work (channels, largest);
        auto start = 0;

        for (size_t b = 0; b < blockSizes.size(); ++b)
        {
            const auto size = blockSizes[b];
            work.clear();

            for (int c = 0; c < layout.inputs; ++c)
                work.copyFrom (c, 0, input, c, start, size);

            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, size);
            const auto describe = [&]
            {
                return "processBlock (" + rateText (rate) + ", " + layout.describe() + ", " + BA::Test::nameOf (signal) + ", "
                       + what + ", block " + std::to_string (b) + " of " + std::to_string (size) + " samples)";
            };

            if (withMidi)
                fillMidi (size);

            check.call ([&] { processor.processBlock (block, midi); }, describe);

            if (auto bad = BA::Test::findBadSample (block.getArrayOfReadPointers(), layout.outputs, size))
                check.addFault (describe() + ": " + bad->describe());

            start += size;
        }
    }

    std::vector<int> randomSizes (double seconds, int maximum = BA::Test::largestBlockSize)
    {
        return BA::Test::randomBlockSizes (juce::jmax (1, (int) (seconds * rate)), maximum, random);
    }

    /** Every block then carries what a keyboard, a controller and a host send: control and
        program changes (which MIDI learn may take), notes, pitch bend and a system-exclusive
        message longer than a short message's storage. */
    void sendMidiWithEveryBlock()
    {
        withMidi = true;
        midi.ensureSize (4096);
    }

private:
    /** Refills the buffer in place: the processor empties it, and its storage stays. */
    void fillMidi (int size)
    {
        static constexpr juce::uint8 sysex[24] = { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0xF7 };
        const auto last = juce::jmax (0, size - 1);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (int) (seed % 128)), 0);
        midi.addEvent (juce::MidiMessage::programChange (2, (int) (seed % 128)), last / 2);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), last / 2);
        midi.addEvent (sysex, (int) sizeof (sysex), last);
        midi.addEvent (juce::MidiMessage::controllerEvent (16, 74, 64), last);
        ++seed;
    }

    juce::AudioProcessor& processor;
    AudioThreadCheck& check;
    ChannelLayout layout;
    double rate;
    bool withMidi = false;
    juce::MidiBuffer midi;
    juce::Random random { 99 };
    juce::int64 seed = 0;
};

const ChannelLayout stereo { 2, 2 };
} // namespace

//==============================================================================
class ProductRealtime : public ::testing::TestWithParam<const BA::RegisteredProduct*>
{
protected:
    void SetUp() override
    {
        // As the VST3 wrapper creates it: some behaviour (the program list) depends on it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor = GetParam()->create();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        ASSERT_NE (processor, nullptr);
        framework = dynamic_cast<BA::PluginProcessor*> (processor.get());
        ASSERT_NE (framework, nullptr) << code() << " is not built on BA::PluginProcessor";
        check = std::make_unique<AudioThreadCheck> (code());
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->releaseResources();

        processor.reset();
    }

    std::string code() const { return GetParam()->identity.productCode; }

    /** Prepares as a host does (on this, the message thread); false when the layout is refused. */
    bool prepare (ChannelLayout layout, double rate, int maximumBlockSize, bool releaseFirst = true)
    {
        if (releaseFirst)
            processor->releaseResources();

        if (layout.inputs != processor->getTotalNumInputChannels() || layout.outputs != processor->getTotalNumOutputChannels())
        {
            if (! releaseFirst)
                processor->releaseResources();

            if (! processor->checkBusesLayoutSupported (layout.toBusesLayout()) || ! processor->setBusesLayout (layout.toBusesLayout()))
                return false;
        }

        processor->setRateAndBufferSizeDetails (rate, maximumBlockSize);
        processor->prepareToPlay (rate, maximumBlockSize);
        return true;
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    BA::PluginProcessor* framework = nullptr;
    std::unique_ptr<AudioThreadCheck> check;
};

TEST_P (ProductRealtime, ProcessingEveryRateLayoutAndBlockSizeIsRealtimeSafeAndFinite)
{
    std::string accepted;

    for (const auto& layout : BA::Test::monoAndStereoLayouts())
    {
        for (auto rate : BA::Test::allSampleRates())
        {
            if (! prepare (layout, rate, BA::Test::largestBlockSize))
                break;

            if (rate == BA::Test::allSampleRates().front())
                accepted += " " + layout.describe();

            check->runOnAudioThread ([&]
            {
                BlockFeeder feeder (*processor, *check, layout, rate);

                // Silence straight after noise lets every tail decay towards the subnormals.
                feeder.feed (Signal::silence, feeder.randomSizes (0.02), "random sizes");
                feeder.feed (Signal::noise, feeder.randomSizes (0.1), "random sizes");
                feeder.feed (Signal::silence, feeder.randomSizes (0.25), "random sizes");
                feeder.feed (Signal::sine, feeder.randomSizes (0.1), "random sizes");
                feeder.feed (Signal::noise, BA::Test::blockSizeSweep(), "size sweep");
                feeder.feed (Signal::sine, std::vector<int> (256, 1), "single samples");
            });
        }
    }

    RecordProperty ("layouts", accepted);
    EXPECT_NE (accepted.find (stereo.describe()), std::string::npos) << "stereo in and out is refused";
    EXPECT_TRUE (check->isClean()) << check->report();
}

TEST_P (ProductRealtime, ParameterHandlersOnTheAudioThreadAreRealtimeSafe)
{
    auto& listener = static_cast<juce::AudioProcessorValueTreeState::Listener&> (*framework);

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.push_back (ranged);

    ASSERT_FALSE (parameters.empty());

    for (auto rate : BA::Test::allSampleRates())
    {
        ASSERT_TRUE (prepare (stereo, rate, BA::Test::largestBlockSize));

        check->runOnAudioThread ([&]
        {
            BlockFeeder feeder (*processor, *check, stereo, rate);
            juce::Random random (5);
            feeder.feed (Signal::noise, feeder.randomSizes (0.05), "before the changes");

            for (auto* parameter : parameters)
            {
                std::vector<float> normalised { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f };
                const auto steps = parameter->getNumSteps();

                if (parameter->isDiscrete() && steps >= 2 && steps <= 32)
                {
                    normalised.clear();
                    for (int step = 0; step < steps; ++step)
                        normalised.push_back ((float) step / (float) (steps - 1));
                }

                normalised.push_back (parameter->getDefaultValue());

                for (auto value : normalised)
                {
                    const auto plain = parameter->convertFrom0to1 (value);

                    // The parameter holds the value first, as it does when the wrapper
                    // applies automation, so a handler that reads the parameter itself
                    // sees the same value it is passed. That notification takes JUCE's
                    // own listener lock, so it runs unchecked; the handler then runs
                    // checked, as the automation's listener call would run it.
                    parameter->setValueNotifyingHost (value);

                    check->call ([&] { listener.parameterChanged (parameter->paramID, plain); },
                                 [&] { return "parameterChanged (\"" + parameter->paramID.toStdString() + "\", "
                                              + std::to_string (plain) + ") at " + rateText (rate); });

                    feeder.feed (Signal::noise, { 1 + random.nextInt (BA::Test::largestBlockSize) },
                                 "after " + parameter->paramID.toStdString() + " = " + std::to_string (plain));
                }
            }

            // Power back on (when there is power) and everything at its default, then on.
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

            feeder.feed (Signal::noise, feeder.randomSizes (0.1), "after the defaults came back");
        });
    }

    EXPECT_TRUE (check->isClean()) << check->report();
}

TEST_P (ProductRealtime, BlocksCarryingMidiAreRealtimeSafe)
{
    // Long enough without the message thread running that MIDI learn's queue overflows.
    ASSERT_TRUE (prepare (stereo, 48000.0, BA::Test::largestBlockSize));

    check->runOnAudioThread ([&]
    {
        BlockFeeder feeder (*processor, *check, stereo, 48000.0);
        feeder.sendMidiWithEveryBlock();
        feeder.feed (Signal::noise, feeder.randomSizes (0.5), "random sizes with MIDI");
        feeder.feed (Signal::silence, std::vector<int> (300, 1), "single samples with MIDI");
    });

    EXPECT_TRUE (check->isClean()) << check->report();
}

TEST_P (ProductRealtime, LongerBlocksThanPreparedAndNewRatesInBetweenStayClean)
{
    struct Step
    {
        double rate;
        int preparedSize;
        bool releaseFirst;
        std::vector<int> blockSizes;
    };

    const std::vector<Step> steps {
        { 48000.0, 64, true, { 64, 65, 128, 1000, 4096, 1, 63 } },
        { 96000.0, 256, false, { 256, 1024, 7, 3000, 257 } },
        { 8000.0, 16, false, { 17, 512, 16, 1 } },
        { 44100.0, 1024, true, { 1024, 2048, 100 } },
        { 192000.0, 1, false, { 1, 1, 2, 1024 } },
        { 22050.0, 512, false, { 8192, 512 } },
    };

    for (const auto& step : steps)
    {
        ASSERT_TRUE (prepare (stereo, step.rate, step.preparedSize, step.releaseFirst));

        check->runOnAudioThread ([&]
        {
            BlockFeeder feeder (*processor, *check, stereo, step.rate);
            const auto what = "prepared for " + std::to_string (step.preparedSize);
            feeder.feed (Signal::noise, step.blockSizes, what);
            feeder.feed (Signal::silence, step.blockSizes, what);
        });
    }

    EXPECT_TRUE (check->isClean()) << check->report();
}

INSTANTIATE_TEST_SUITE_P (Product, ProductRealtime, ::testing::ValuesIn (productsUnderTest()), productTestName);

// With no product, ProductRealtimeSetUp.ThereAreProductsToCheck is the one test that fails.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (ProductRealtime);

TEST (ProductRealtimeSetUp, ThereAreProductsToCheck)
{
    const auto* selected = std::getenv ("BA_PRODUCT");
    EXPECT_FALSE (productsUnderTest().empty()) << "no registered product"
                                               << (selected != nullptr ? std::string (" named ") + selected : std::string());
}
