// The rig host on a real audio device: a JACK server with the dummy driver, the holder
// on JUCE's JACK device, one JACK client that plays a stimulus into the host and one
// that records the host's output. The rig is the amplifier and a test gain with latency.
#include "../HostEngineFixture.h"

#include <jack/jack.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <cmath>

extern char** environ;

namespace BA::HostEngineTest
{
namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 256;
constexpr size_t recordLength = (size_t) sampleRate * 2;

/** A JACK server with the dummy driver, under a name of its own, stopped by its pid. */
class JackServer
{
public:
    JackServer()
        : name ("ba-test-" + std::to_string (getpid()))
    {
        // Synchronous, with a long client time-out: on a loaded machine a cycle waits for
        // every client instead of dropping one, so the recording has no holes.
        std::vector<std::string> args { "jackd", "--no-realtime", "--sync", "--timeout", "10000", "-n", name, "-d", "dummy",
                                        "-r", std::to_string (sampleRate), "-p", std::to_string (period) };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        // Started with its arguments, not through a shell.
        if (posix_spawnp (&pid, "jackd", nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid (pid, &status, WNOHANG) == 0; ++i)
                usleep (50000);
            if (waitpid (pid, &status, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
        }
    }

    jack_client_t* connect (const char* clientName) const
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            jack_status_t status {};
            if (auto* client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status, name.c_str()))
                return client;
            usleep (100000);
        }
        return nullptr;
    }

    pid_t pid = -1;
    std::string name;
};

/** Plays the stimulus and records, both on the server's frame clock from a start frame. */
struct Recorder
{
    std::vector<float> stimulus = std::vector<float> (recordLength, 0.0f);
    std::vector<float> recording = std::vector<float> (recordLength, 0.0f);
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<bool> armed { false };
    std::atomic<jack_nframes_t> lastFrame { 0 };
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;

    static int play (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Recorder*> (arg);
        auto* buffer = static_cast<float*> (jack_port_get_buffer (self.out, frames));
        const auto now = jack_last_frame_time (self.player);
        self.lastFrame = now;

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto index = (long long) now + i - (long long) self.startFrame.load();
            buffer[i] = self.armed && index >= 0 && index < (long long) recordLength ? self.stimulus[(size_t) index] : 0.0f;
        }
        return 0;
    }

    static int record (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Recorder*> (arg);
        const auto* buffer = static_cast<const float*> (jack_port_get_buffer (self.in, frames));
        const auto now = jack_last_frame_time (self.recorder);

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto index = (long long) now + i - (long long) self.startFrame.load();
            if (self.armed && index >= 0 && index < (long long) recordLength)
                self.recording[(size_t) index] = buffer[i];
        }
        return 0;
    }

    /** Plays the stimulus once and returns what came back. */
    std::vector<float> run (const std::vector<float>& signal)
    {
        armed = false;
        std::copy (signal.begin(), signal.end(), stimulus.begin());
        std::fill (recording.begin(), recording.end(), 0.0f);
        startFrame = lastFrame.load() + (jack_nframes_t) (4 * period);
        armed = true;
        test::runMessageLoopFor (std::chrono::milliseconds ((int) (1000 * recordLength / sampleRate) + 300));
        armed = false;
        return recording;
    }
};

int onsetOf (const std::vector<float>& signal, float threshold = 1.0e-3f)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs (signal[i]) > threshold)
            return (int) i;
    return -1;
}

std::vector<float> impulseAt (size_t position)
{
    std::vector<float> signal (recordLength, 0.0f);
    signal[position] = 0.5f;
    return signal;
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}
} // namespace

TEST_F (HostEngineTest, TheRigRunsOnAJackDevice)
{
    JackServer server;
    ASSERT_GT (server.pid, 0) << "jackd could not be started";
    setenv ("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    Recorder rec;
    rec.player = server.connect ("ba-play");
    rec.recorder = server.connect ("ba-rec");
    ASSERT_NE (rec.player, nullptr) << "no JACK server " << server.name;
    ASSERT_NE (rec.recorder, nullptr);
    rec.out = jack_port_register (rec.player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rec.in = jack_port_register (rec.recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (rec.player, &Recorder::play, &rec);
    jack_set_process_callback (rec.recorder, &Recorder::record, &rec);
    ASSERT_EQ (jack_activate (rec.player), 0);
    ASSERT_EQ (jack_activate (rec.recorder), 0);

    writeHostSetting ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                    "audioInputDeviceName=\"system\" audioDeviceRate=\"48000\"/>");
    {
        using Channels = MorvanePluginHolder::ChannelConfiguration;
        const juce::Array<Channels> channels { Channels { 1, 1 }, Channels { 1, 2 }, Channels { 2, 2 } };
        MorvanePluginHolder holder (nullptr, {}, nullptr, channels, true);
        auto* device = holder.getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << holder.getDeviceError();
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), period);

        // Stimulus into the host's input, the host's output into the recorder.
        const auto hostInputs = jack_get_ports (rec.player, "JUCEJack:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        const auto hostOutputs = jack_get_ports (rec.player, "JUCEJack:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        ASSERT_NE (hostInputs, nullptr);
        ASSERT_NE (hostOutputs, nullptr);
        ASSERT_EQ (jack_connect (rec.player, jack_port_name (rec.out), hostInputs[0]), 0);
        ASSERT_EQ (jack_connect (rec.recorder, hostOutputs[0], jack_port_name (rec.in)), 0);
        jack_free (hostInputs);
        jack_free (hostOutputs);

        auto& host = *holder.getProcessor();

        // Without a rig: the path through the device alone.
        const auto through = rec.run (impulseAt (1000));
        const auto baseDelay = onsetOf (through) - 1000;
        ASSERT_GE (baseDelay, 0) << "nothing came back through the host";

        // The rig: the amplifier, then a gain of 0.5 with 100 samples of latency.
        host.getExtensionState().setValue ("guessPlugin0", slotValueOf (amplifierPlugin));
        host.getExtensionState().setValue ("guessPlugin1", gainSlotValue (0.5f, 100));
        ASSERT_TRUE (waitForInstances (host));
        ASSERT_TRUE (reachesLatency (host, 1, 100));
        test::runMessageLoopFor (std::chrono::milliseconds (500)); // the exchange and the latency report
        ASSERT_NE (host.getSlotInstance (0), nullptr) << host.getSlotError (0).toStdString();
        ASSERT_NE (host.getSlotInstance (1), nullptr) << host.getSlotError (1).toStdString();

        const auto rigLatency = host.getLatencySamples();
        EXPECT_GE (rigLatency, 100);

        // Processing: a sine burst comes back shaped by the amplifier, not as a copy.
        std::vector<float> burst (recordLength, 0.0f);
        for (size_t i = 2000; i < 2000 + (size_t) sampleRate / 4; ++i)
            burst[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / sampleRate);
        const auto shaped = rec.run (burst);
        const auto onset = onsetOf (shaped);
        ASSERT_GE (onset, 2000 + baseDelay + 100);

        double difference = 0.0, energy = 0.0;
        const auto delay = (size_t) (baseDelay + rigLatency);
        for (size_t i = 4000; i < 2000 + (size_t) sampleRate / 4; ++i)
        {
            energy += shaped[i] * shaped[i];
            difference += std::pow (shaped[i] - 0.5f * burst[i - delay], 2.0f);
        }
        std::cout << "device path " << baseDelay << " samples, rig latency " << rigLatency << " samples, output energy "
                  << energy << ", difference from a delayed copy " << difference << "\n";
        EXPECT_GT (energy, 1.0);
        EXPECT_GT (difference, 0.1 * energy);

        // Switched off, the dry path keeps the rig's latency.
        setParameter (host, "power", 0.0f);
        test::runMessageLoopFor (std::chrono::milliseconds (200));
        const auto dry = rec.run (impulseAt (1000));
        EXPECT_EQ (onsetOf (dry) - 1000, baseDelay + rigLatency);
        EXPECT_NEAR (dry[(size_t) onsetOf (dry)], 0.5f, 1.0e-6f);
    }

    jack_client_close (rec.player);
    jack_client_close (rec.recorder);
}
} // namespace BA::HostEngineTest
