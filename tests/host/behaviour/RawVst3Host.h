#pragma once

// A VST3 host written against the SDK's interfaces, with nothing of JUCE's hosting in
// between, so that a test can make exactly the calls a given host makes, in its order,
// and hand the plug-in the buffers that host hands it.

#include <memory>
#include <string>
#include <vector>

namespace BA::HostTest
{
/** One channel of audio per vector. */
using Channels = std::vector<std::vector<float>>;

/** The speaker arrangements a guitar host asks for. */
enum class Arrangement
{
    mono,
    stereo
};

std::string nameOf (Arrangement arrangement);
int channelCountOf (Arrangement arrangement);

/** The bundle's module, loaded once for the whole program (hosts keep a module loaded
    while any of its plug-ins lives). */
class RawVst3Module
{
public:
    /** The module of this bundle, loaded on first use; null with the reason on failure. */
    static RawVst3Module* get (const std::string& bundlePath, std::string& error);

    ~RawVst3Module();

private:
    RawVst3Module() = default;
    friend class RawVst3Plugin;

    void* library = nullptr;
    void* factory = nullptr; // Steinberg::IPluginFactory*
    std::vector<char> audioClassId;
};

/** One instance of the module's audio class: its IComponent and IAudioProcessor. */
class RawVst3Plugin
{
public:
    /** Creates and initialises an instance; valid() tells whether that worked. */
    explicit RawVst3Plugin (RawVst3Module& module);
    ~RawVst3Plugin();

    bool valid() const noexcept;
    std::string error() const { return failure; }

    /** Channel count of the main audio bus as getBusInfo reports it now. */
    int busChannelCount (bool isInput) const;

    /** Number of event (MIDI) buses in a direction. */
    int eventBusCount (bool isInput) const;

    /** activateBus on the main input and output buses. */
    bool activateMainBuses (bool state);

    /** setBusArrangements with one input and one output bus; true for kResultTrue. */
    bool setArrangements (Arrangement input, Arrangement output);

    /** getBusArrangement of the main bus, as a channel count (0 when it fails). */
    int arrangementChannelCount (bool isInput) const;

    /** setupProcessing, setActive (true) and setProcessing (true). */
    bool activate (double sampleRate, int maximumBlockSize);

    /** setProcessing (false) and setActive (false). */
    void deactivate();

    /** Processes the input in blocks of at most blockSize through process(), with one
        input bus of input.size() channels and one output bus of outputChannels channels,
        the output buffers filled with the input (or its first channel) beforehand, as a
        host working in place would leave them. Returns the output. With sampleRate
        above 0 the blocks come no faster than a live host at that rate sends them. */
    Channels process (const Channels& input, int outputChannels, int blockSize, double sampleRate = 0.0);

private:
    struct Interfaces;
    std::unique_ptr<Interfaces> interfaces;
    std::string failure;
    bool active = false;
};
} // namespace BA::HostTest
