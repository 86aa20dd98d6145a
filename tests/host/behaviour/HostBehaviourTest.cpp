// Every bundle driven through the VST3 interfaces in the call sequences of the hosts guitar
// players use, each ending in the product's sound: not silence, not the dry input, and
// the same sound the plain set-up of the same buffers gives.
#include "RawVst3Host.h"

#include "../Vst3BundleFixture.h"

#include <cmath>
#include <sstream>

using namespace BA::HostTest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Silence played at the pace of a live host before the test signal, so that what a
    product prepares in the background (a cabinet response) and the glides it starts
    with are done before the sound is compared. */
constexpr double leadInSeconds = 0.3;

/** Plucked open strings with their overtones, the signal a guitar track carries. */
std::vector<float> guitarSignal()
{
    const double notes[] { 82.41, 110.0, 146.83, 196.0 };
    const auto noteLength = (int) (0.15 * sampleRate);
    std::vector<float> signal ((size_t) (noteLength * 4), 0.0f);

    for (size_t n = 0; n < 4; ++n)
    {
        for (int i = 0; i < noteLength; ++i)
        {
            const auto t = i / sampleRate;
            const auto phase = juce::MathConstants<double>::twoPi * notes[n] * t;
            const auto tone = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.3 * std::sin (3.0 * phase) + 0.1 * std::sin (5.0 * phase);
            signal[n * (size_t) noteLength + (size_t) i] = (float) (0.3 * std::exp (-8.0 * t) * tone);
        }
    }

    return signal;
}

Channels copiesOf (const std::vector<float>& signal, int channels)
{
    return Channels ((size_t) channels, signal);
}

/** The output of the signal on the first `fed` input channels (every one by default; the
    others silent), after the lead-in. */
Channels play (RawVst3Plugin& plugin, const std::vector<float>& signal, int inputs, int outputs, int fed = -1)
{
    const std::vector<float> silence ((size_t) (leadInSeconds * sampleRate), 0.0f);

    if (plugin.process (copiesOf (silence, inputs), outputs, blockSize, sampleRate).empty())
        return {};

    auto input = copiesOf (signal, inputs);
    for (auto channel = fed < 0 ? (size_t) inputs : (size_t) fed; channel < input.size(); ++channel)
        std::fill (input[channel].begin(), input[channel].end(), 0.0f);

    return plugin.process (input, outputs, blockSize);
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;

    for (auto v : x)
        sum += (double) v * v;

    return x.empty() ? 0.0 : std::sqrt (sum / (double) x.size());
}

double rmsOfDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());

    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d[i] = a[i] - b[i];

    return rms (d);
}

std::string decibels (double ratio)
{
    std::ostringstream text;
    text.precision (1);
    text << std::fixed << 20.0 * std::log10 (std::max (ratio, 1.0e-12)) << " dB";
    return text.str();
}

/** Below this the output counts as silence; a quiet product stays far above it. */
constexpr double silenceRms = 1.0e-4;

/** Two signals count as the same sound when they differ by less than this, relatively. */
constexpr double sameSoundRatio = 1.0e-3;

bool sameSound (const std::vector<float>& a, const std::vector<float>& b)
{
    return rmsOfDifference (a, b) <= sameSoundRatio * std::max (rms (b), silenceRms);
}

/** Channel counts of an arrangement and of the buffers a host hands over for it. */
struct ChannelCounts
{
    int inputs;
    int outputs;

    std::string describe() const
    {
        return std::to_string (inputs) + " in, " + std::to_string (outputs) + " out";
    }
};

Arrangement arrangementOf (int channels)
{
    return channels == 1 ? Arrangement::mono : Arrangement::stereo;
}

const std::vector<ChannelCounts>& plainSetUps()
{
    static const std::vector<ChannelCounts> setUps { { 1, 1 }, { 1, 2 }, { 2, 2 } };
    return setUps;
}
} // namespace

class Vst3HostBehaviour : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        std::string error;
        module = RawVst3Module::get (GetParam().path, error);
        ASSERT_NE (module, nullptr) << GetParam().path << ": " << error;

        // The product's sound of a mono guitar on both channels, as a stereo track plays it.
        const auto reference = plain ({ 2, 2 });
        ASSERT_FALSE (reference.empty()) << "the plug-in refuses stereo in and out, or does not process";
        ASSERT_GT (rms (reference[0]), silenceRms) << "stereo in and out gives silence";

        // A product whose sound at its defaults is the dry signal cannot be told from a
        // host that passes the input through; the comparisons with plain set-ups still hold.
        productChangesTheSignal = ! sameSound (reference[0], dry);
    }

    std::unique_ptr<RawVst3Plugin> makePlugin()
    {
        auto plugin = std::make_unique<RawVst3Plugin> (*module);
        EXPECT_TRUE (plugin->valid()) << plugin->error();
        return plugin->valid() ? std::move (plugin) : nullptr;
    }

    /** The set-up's output from a fresh instance, or nothing when the plug-in refuses it. */
    Channels plain (ChannelCounts setUp)
    {
        auto plugin = makePlugin();

        if (plugin == nullptr || ! plugin->activateMainBuses (true)
            || ! plugin->setArrangements (arrangementOf (setUp.inputs), arrangementOf (setUp.outputs))
            || ! plugin->activate (sampleRate, blockSize))
            return {};

        return play (*plugin, dry, setUp.inputs, setUp.outputs);
    }

    /** What is wrong with the output for a host that listens to the first `listened`
        channels; expected, when given, is the sound those channels must carry. */
    std::string faultsOf (const Channels& output, size_t listened, const Channels* expected = nullptr) const
    {
        if (output.size() < listened)
            return "process() failed";

        std::string faults;

        for (size_t c = 0; c < listened; ++c)
        {
            const auto& channel = output[c];
            const auto name = "output " + std::to_string (c) + ": ";

            if (! std::all_of (channel.begin(), channel.end(), [] (float v) { return std::isfinite (v); }))
                faults += name + "not finite; ";
            else if (rms (channel) <= silenceRms)
                faults += name + "silence; ";
            else if (productChangesTheSignal && sameSound (channel, dry))
                faults += name + "the dry input; ";
            else if (expected != nullptr && c < expected->size() && ! sameSound (channel, (*expected)[c]))
                faults += name + "differs from the plain set-up by " + decibels (rmsOfDifference (channel, (*expected)[c]) / rms ((*expected)[c])) + "; ";
        }

        return faults;
    }

    RawVst3Module* module = nullptr;
    const std::vector<float> dry = guitarSignal();
    bool productChangesTheSignal = true;
};

// Ardour 7.3 on a mono track with strict I/O: it reads the buses' channel counts when it
// loads the plug-in, asks for stereo in (the track's one channel on both inputs) and mono
// out, ignores the answer, and hands over buffers of the channel counts it read.
TEST_P (Vst3HostBehaviour, ArdourMonoTrackWithStrictIoPlaysTheProductsSound)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);

    const ChannelCounts buffers { plugin->busChannelCount (true), plugin->busChannelCount (false) };
    ASSERT_TRUE (plugin->activateMainBuses (true));
    const auto accepted = plugin->setArrangements (Arrangement::stereo, Arrangement::mono);
    ASSERT_TRUE (plugin->activate (sampleRate, blockSize));

    const auto output = play (*plugin, dry, buffers.inputs, buffers.outputs);
    const auto expected = plain (buffers);
    ASSERT_FALSE (expected.empty()) << "the plug-in refuses its own buses, " << buffers.describe();

    // The track keeps the first output.
    EXPECT_EQ (faultsOf (output, 1, &expected), "")
        << "stereo in, mono out " << (accepted ? "accepted" : "refused") << ", then buffers of " << buffers.describe();
}

// Ardour 7.3 with a plug-in that takes MIDI: on a mono track it asks for the one input pin
// it connects (mono in; mono out with strict I/O, stereo out without), ignores the answer,
// and hands over buffers of the channel counts it read at load, the unconnected second
// input silent. Every output the track uses must carry the product's sound of the track's
// channel, the sound a stereo track with that channel on both sides gets.
TEST_P (Vst3HostBehaviour, ArdourMonoTrackPlaysTheProductsSoundThroughAPluginThatTakesMidi)
{
    {
        auto probe = makePlugin();
        ASSERT_NE (probe, nullptr);
        if (probe->eventBusCount (true) == 0)
            GTEST_SKIP() << "takes no MIDI: Ardour connects both inputs (see the strict I/O test)";
    }

    const auto expected = plain ({ 2, 2 });

    for (const auto output : { Arrangement::mono, Arrangement::stereo })
    {
        SCOPED_TRACE ("mono in, " + nameOf (output) + " out asked for");
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);

        const ChannelCounts buffers { plugin->busChannelCount (true), plugin->busChannelCount (false) };
        ASSERT_TRUE (plugin->activateMainBuses (true));
        const auto accepted = plugin->setArrangements (Arrangement::mono, output);
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));

        const auto result = play (*plugin, dry, buffers.inputs, buffers.outputs, 1);
        EXPECT_EQ (faultsOf (result, (size_t) channelCountOf (output), &expected), "")
            << (accepted ? "accepted" : "refused") << ", then buffers of " << buffers.describe() << " with the second input silent";

        // Moved to a stereo track: Ardour asks for both inputs, and the second one is
        // heard as it comes again (here silent), not replaced by the first.
        plugin->deactivate();
        plugin->setArrangements (Arrangement::stereo, Arrangement::stereo);
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));
        const auto stereo = play (*plugin, dry, buffers.inputs, buffers.outputs, 1);
        ASSERT_EQ (stereo.size(), 2u);
        EXPECT_GT (rms (stereo[0]), silenceRms);
        EXPECT_LT (rms (stereo[1]), 0.01 * rms (stereo[0])) << "the first input still feeds the second";
    }
}

// A host that follows the rules asks what the plug-in chose after a refusal and sends
// buffers of that arrangement.
TEST_P (Vst3HostBehaviour, HostThatAsksAfterARefusalPlaysTheProductsSound)
{
    const std::vector<std::pair<Arrangement, Arrangement>> requests {
        { Arrangement::stereo, Arrangement::mono }, // Ardour's mono track with strict I/O
        { Arrangement::mono, Arrangement::mono },
        { Arrangement::mono, Arrangement::stereo },
    };

    for (const auto& [input, output] : requests)
    {
        SCOPED_TRACE ("asked for " + nameOf (input) + " in, " + nameOf (output) + " out");
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->activateMainBuses (true));

        ChannelCounts chosen { channelCountOf (input), channelCountOf (output) };

        if (! plugin->setArrangements (input, output))
            chosen = { plugin->arrangementChannelCount (true), plugin->arrangementChannelCount (false) };

        ASSERT_TRUE (chosen.inputs > 0 && chosen.outputs > 0) << "getBusArrangement fails after the refusal";
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));
        const auto result = play (*plugin, dry, chosen.inputs, chosen.outputs);

        const auto expected = plain (chosen);
        ASSERT_FALSE (expected.empty()) << "the plug-in refuses the arrangement it reported, " << chosen.describe();
        EXPECT_EQ (faultsOf (result, (size_t) chosen.outputs, &expected), "") << chosen.describe();
    }
}

// Mono to mono, mono to stereo and stereo to stereo, each asked for before activation.
TEST_P (Vst3HostBehaviour, EveryArrangementSetUpBeforeActivationPlaysTheProductsSound)
{
    std::string accepted;

    for (const auto& setUp : plainSetUps())
    {
        SCOPED_TRACE (setUp.describe());
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->activateMainBuses (true));

        if (! plugin->setArrangements (arrangementOf (setUp.inputs), arrangementOf (setUp.outputs)))
            continue;

        accepted += " " + setUp.describe() + ";";
        EXPECT_EQ (plugin->arrangementChannelCount (true), setUp.inputs);
        EXPECT_EQ (plugin->arrangementChannelCount (false), setUp.outputs);
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));

        const auto output = play (*plugin, dry, setUp.inputs, setUp.outputs);
        EXPECT_EQ (faultsOf (output, (size_t) setUp.outputs), "");
    }

    RecordProperty ("accepted", accepted);
}

// Hosts change a track's arrangement by deactivating the plug-in, asking for the new one
// and activating it again; the instance must then sound as a fresh one set up that way.
TEST_P (Vst3HostBehaviour, ChangeOfArrangementBetweenActivationsPlaysTheProductsSound)
{
    const std::vector<std::pair<ChannelCounts, ChannelCounts>> changes {
        { { 2, 2 }, { 1, 1 } },
        { { 1, 1 }, { 2, 2 } },
        { { 1, 2 }, { 1, 1 } },
        { { 2, 2 }, { 1, 2 } },
    };

    for (const auto& [first, second] : changes)
    {
        SCOPED_TRACE (first.describe() + ", then " + second.describe());
        const auto expected = plain (second);

        if (expected.empty() || plain (first).empty())
            continue; // the product does not play one of them

        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->activateMainBuses (true));
        ASSERT_TRUE (plugin->setArrangements (arrangementOf (first.inputs), arrangementOf (first.outputs)));
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));
        EXPECT_EQ (faultsOf (play (*plugin, dry, first.inputs, first.outputs), (size_t) first.outputs), "");

        plugin->deactivate();
        ASSERT_TRUE (plugin->setArrangements (arrangementOf (second.inputs), arrangementOf (second.outputs)));
        ASSERT_TRUE (plugin->activate (sampleRate, blockSize));

        const auto output = play (*plugin, dry, second.inputs, second.outputs);
        EXPECT_EQ (faultsOf (output, (size_t) second.outputs, &expected), "");
    }
}

BA_FOR_EVERY_BUNDLE (Vst3HostBehaviour);

TEST (Vst3HostBehaviourBundles, ThereIsABundleToDrive)
{
    ASSERT_FALSE (findBundles().empty()) << "No VST3 bundle"
                                         << (getSelectedBundleName().empty() ? std::string() : " named \"" + getSelectedBundleName() + "\"")
                                         << " in " << getBundleFolder() << ": nothing was driven";
}
