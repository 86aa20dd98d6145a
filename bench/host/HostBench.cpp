// What the rig host itself costs at 48 kHz stereo: its block path with twelve empty slots,
// and with plug-ins loaded against the same plug-ins' own cost.
//
//   pctCore         percent of one core the rig takes while playing in real time
//   pluginsPctCore  percent of one core the same plug-ins take when run directly
//   overheadPct     how much more the rig costs than its plug-ins alone
//
// Run: ba_host_bench (its own program: it is built on the hosting build of JUCE)
#include <host/MorvaneAudioProcessor.h>

#include <framework/SettingsFile.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double benchRate = 48000.0;

double threadCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
}

/** Notes of a few harmonics each, peaks near -6 dBFS: enough to keep the plug-ins busy. */
juce::AudioBuffer<float> makeSignal()
{
    const auto length = (int) benchRate * 4;
    juce::AudioBuffer<float> signal (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (i % 18000) / benchRate;
        const auto f = 82.41 * (1 + (i / 18000) % 4);
        auto sample = 0.0;
        for (int h = 1; h <= 6; ++h)
            sample += std::sin (juce::MathConstants<double>::twoPi * f * h * t) * std::exp (-t * (1.0 + h)) / h;
        signal.setSample (0, i, (float) (0.3 * sample));
        signal.setSample (1, i, (float) (0.3 * sample));
    }

    return signal;
}

juce::File benchVst3Folder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", "/tmp")).getChildFile ("vst3");
}

juce::PluginDescription describe (const juce::String& bundleName)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, benchVst3Folder().getChildFile (bundleName + ".vst3").getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
}

bool waitForInstances (BA::PluginHostProcessor& host)
{
    for (int i = 0; i < 20000; ++i)
    {
        auto waiting = false;
        for (int slot = 0; slot < BA::PluginHostProcessor::numSlots; ++slot)
            waiting = waiting || host.isSlotInstanceRequested (slot);
        if (! waiting)
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return false;
}

const juce::StringArray rigPlugins { "BA Gravik V2", "BA Host Test Gain", "BA Gravik V2" };

void processRig (benchmark::State& state, bool withPlugins)
{
    const auto blockSize = (int) state.range (0);
    MorvaneAudioProcessor host;
    host.setRateAndBufferSizeDetails (benchRate, blockSize);
    host.prepareToPlay (benchRate, blockSize);

    // The same plug-ins, run directly, for their own cost.
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alone;

    if (withPlugins)
    {
        for (int slot = 0; slot < rigPlugins.size(); ++slot)
        {
            auto description = describe (rigPlugins[slot]);
            juce::String error;
            auto instance = formats.createPluginInstance (description, benchRate, blockSize, error);

            if (instance == nullptr)
            {
                state.SkipWithError (("cannot load " + rigPlugins[slot] + ": " + error).toRawUTF8());
                return;
            }

            instance->prepareToPlay (benchRate, blockSize);
            alone.push_back (std::move (instance));

            description.fileOrIdentifier = rigPlugins[slot] + ".vst3";
            host.getExtensionState().setValue (BA::PluginHostProcessor::getSlotParameterID (slot),
                                               BA::PluginHostProcessor::createPluginSlotText (
                                                   BA::PluginHostProcessor::createDescriptionText (description), {}));
        }

        if (! waitForInstances (host))
            state.SkipWithError ("the slots did not get their instances");
    }

    static const auto signal = makeSignal();
    const auto wrapAt = signal.getNumSamples() - blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto position = 0;

    const auto nextInput = [&]
    {
        buffer.copyFrom (0, 0, signal, 0, position, blockSize);
        buffer.copyFrom (1, 0, signal, 1, position, blockSize);
        position = position + blockSize > wrapAt ? 0 : position + blockSize;
    };

    // Past the fade-in of the slots and the start-up ramps.
    for (int i = 0; i < (int) benchRate / blockSize; ++i)
    {
        nextInput();
        host.processBlock (buffer, midi);
    }

    double rigSeconds = 0.0, aloneSeconds = 0.0;
    constexpr int batch = 32;

    for (auto _ : state)
    {
        // Batches of blocks in turn through the rig and through the plug-ins alone, so
        // that both see the same load on the machine.
        auto start = threadCpuSeconds();
        for (int i = 0; i < batch; ++i)
        {
            nextInput();
            host.processBlock (buffer, midi);
        }
        rigSeconds += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        for (int i = 0; i < batch; ++i)
        {
            nextInput();
            for (auto& instance : alone)
                instance->processBlock (buffer, midi);
        }
        aloneSeconds += threadCpuSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const auto audioSeconds = (double) state.iterations() * batch * blockSize / benchRate;
    state.counters["pctCore"] = 100.0 * rigSeconds / audioSeconds;

    if (withPlugins)
    {
        state.counters["pluginsPctCore"] = 100.0 * aloneSeconds / audioSeconds;
        state.counters["overheadPct"] = aloneSeconds > 0.0 ? 100.0 * (rigSeconds - aloneSeconds) / aloneSeconds : 0.0;
    }

    state.SetItemsProcessed (state.iterations() * batch * blockSize);
    host.releaseResources();
}

BENCHMARK_CAPTURE (processRig, host/empty, false)->Arg (128)->Arg (512);
BENCHMARK_CAPTURE (processRig, host/plugins, true)->Arg (128)->Arg (512);
} // namespace
