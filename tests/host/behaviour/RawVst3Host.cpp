/*
 * Loads a VST3 bundle's shared library on Linux and drives one plug-in instance through plain SDK
 * calls. RawVst3Module::get finds the library, runs its entry function and picks the audio class
 * id out of the factory; RawVst3Plugin makes a component from that id and asks it for its
 * processor. Callers check valid() before anything else, then set up the buses and go through
 * activate, process and deactivate. Loaded modules stay in a static map, which keeps the library's
 * code mapped while instances use it.
 */
#include "RawVst3Host.h"

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter", "-Wextra-semi", "-Wzero-as-null-pointer-constant", "-Wextra")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace BA::HostTest
{
using namespace Steinberg;

std::string nameOf (Arrangement arrangement)
{
    return arrangement == Arrangement::mono ? "mono" : "stereo";
}

int channelCountOf (Arrangement arrangement)
{
    return arrangement == Arrangement::mono ? 1 : 2;
}

namespace
{
Vst::SpeakerArrangement speakersOf (Arrangement arrangement)
{
    return arrangement == Arrangement::mono ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
}

// The header keeps the factory as void*, so it needs no SDK types. The cast back is sound because
// get() stores a pointer that already has the type IPluginFactory*.
IPluginFactory* factoryOf (void* factory)
{
    return static_cast<IPluginFactory*> (factory);
}
} // namespace

//==============================================================================
RawVst3Module* RawVst3Module::get (const std::string& bundlePath, std::string& error)
{
    namespace fs = std::filesystem;
    static std::map<std::string, std::unique_ptr<RawVst3Module>> modules;

    // Only successful loads are in the map, so a bundle that failed is tried again on the next
    // call.
    if (auto found = modules.find (bundlePath); found != modules.end())
        return found->second.get();

    // <name>.vst3/Contents/<architecture>-linux/<name>.so
    std::string library;
    // With an error code the iterator doesn't throw: a missing Contents folder gives an empty
    // loop, and the check on library below reports it.
    std::error_code ignored;
    // "/x/Foo.vst3" gives "Foo", so the loop looks for Foo.so. The path must not end in a slash,
    // or the stem would be empty.
    const auto name = fs::path (bundlePath).stem().string();

    for (const auto& entry : fs::directory_iterator (fs::path (bundlePath) / "Contents", ignored))
        if (fs::exists (entry.path() / (name + ".so")))
            library = (entry.path() / (name + ".so")).string();

    if (library.empty())
    {
        error = "no module inside the bundle";
        return nullptr;
    }

    // The constructor is private, which rules out make_unique. From here on each early return
    // destroys the module, and its destructor undoes whatever was set up so far.
    std::unique_ptr<RawVst3Module> module (new RawVst3Module());
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call, and
    // RTLD_LOCAL keeps one plug-in's symbols from being bound by another's.
    module->library = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module->library == nullptr)
    {
        error = dlerror();
        return nullptr;
    }

    // Linux hosts call ModuleEntry with the library's handle before anything else.
    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (module->library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module->library, "GetPluginFactory"));

    if (entry == nullptr || getFactory == nullptr || ! entry (module->library))
    {
        error = "the module exports no ModuleEntry and GetPluginFactory, or ModuleEntry failed";
        return nullptr;
    }

    auto* factory = getFactory();
    module->factory = factory;

    if (factory == nullptr)
    {
        error = "GetPluginFactory returned nothing";
        return nullptr;
    }

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};

        // The class id is raw bytes that may contain zeros, so it is copied by length and not as a
        // string. If several classes match, the last one stays.
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            module->audioClassId.assign (std::begin (info.cid), std::end (info.cid));
    }

    if (module->audioClassId.empty())
    {
        error = "the factory has no audio class";
        return nullptr;
    }

    // The map owns the module. Map nodes don't move and nothing is erased, so the returned pointer
    // stays good as the map grows.
    return modules.emplace (bundlePath, std::move (module)).first->second.get();
}

// The order matters: the factory's code lives in the library, so it is released before ModuleExit,
// and dlclose comes last. The null checks let a half-loaded module pass through here.
RawVst3Module::~RawVst3Module()
{
    if (factory != nullptr)
        factoryOf (factory)->release();

    if (library != nullptr)
    {
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exit();

        dlclose (library);
    }
}

//==============================================================================
struct RawVst3Plugin::Interfaces
{
    Vst::HostApplication* host = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
};

// Each step needs the one before it, and the first failure leaves its reason in failure and the
// processor null. The destructor then releases only what was obtained.
RawVst3Plugin::RawVst3Plugin (RawVst3Module& module)
    : interfaces (std::make_unique<Interfaces>())
{
    auto& i = *interfaces;
    i.host = new Vst::HostApplication();

    void* object = nullptr;

    if (factoryOf (module.factory)->createInstance (module.audioClassId.data(), Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
    {
        failure = "the factory made no IComponent";
        return;
    }

    i.component = static_cast<Vst::IComponent*> (object);

    if (i.component->initialize (i.host) != kResultOk)
    {
        failure = "IComponent::initialize failed";
        return;
    }

    object = nullptr;

    if (i.component->queryInterface (Vst::IAudioProcessor::iid, &object) != kResultOk || object == nullptr)
    {
        failure = "the component is no IAudioProcessor";
        return;
    }

    i.processor = static_cast<Vst::IAudioProcessor*> (object);
}

// Stops processing first, then lets go of the processor before terminating the component it came
// from. The host goes last because the component was initialised with it.
RawVst3Plugin::~RawVst3Plugin()
{
    auto& i = *interfaces;
    deactivate();

    if (i.processor != nullptr)
        i.processor->release();

    if (i.component != nullptr)
    {
        i.component->terminate();
        i.component->release();
    }

    if (i.host != nullptr)
        i.host->release();
}

bool RawVst3Plugin::valid() const noexcept
{
    // The processor is the last thing the constructor obtains, so a non-null one means that every
    // earlier step worked.
    return interfaces->processor != nullptr;
}

int RawVst3Plugin::busChannelCount (bool isInput) const
{
    Vst::BusInfo info {};

    if (interfaces->component->getBusInfo (Vst::kAudio, isInput ? Vst::kInput : Vst::kOutput, 0, info) != kResultOk)
        return 0;

    return info.channelCount;
}

int RawVst3Plugin::eventBusCount (bool isInput) const
{
    return interfaces->component->getBusCount (Vst::kEvent, isInput ? Vst::kInput : Vst::kOutput);
}

bool RawVst3Plugin::activateMainBuses (bool state)
{
    auto& component = *interfaces->component;
    // When the input bus refuses, the output bus is not touched, so false can mean that just one
    // of the two changed state.
    return component.activateBus (Vst::kAudio, Vst::kInput, 0, state) == kResultOk
           && component.activateBus (Vst::kAudio, Vst::kOutput, 0, state) == kResultOk;
}

bool RawVst3Plugin::setArrangements (Arrangement input, Arrangement output)
{
    auto in = speakersOf (input);
    auto out = speakersOf (output);
    return interfaces->processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue;
}

int RawVst3Plugin::arrangementChannelCount (bool isInput) const
{
    Vst::SpeakerArrangement arrangement = 0;

    if (interfaces->processor->getBusArrangement (isInput ? Vst::kInput : Vst::kOutput, 0, arrangement) != kResultOk)
        return 0;

    // An arrangement is a bit mask with one bit per speaker, so the count is the number of set
    // bits: 2 for kStereo.
    return Vst::SpeakerArr::getChannelCount (arrangement);
}

// The setup has to be given while the component is inactive, hence before setActive. It fixes
// real-time mode, 32-bit samples and the largest block, so process() must be called with a
// blockSize no greater than maximumBlockSize.
bool RawVst3Plugin::activate (double sampleRate, int maximumBlockSize)
{
    auto& i = *interfaces;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

    if (i.processor->setupProcessing (setup) != kResultOk || i.component->setActive (true) != kResultOk)
        return false;

    active = true;

    // Some plug-ins answer setProcessing with kNotImplemented; hosts go on regardless.
    i.processor->setProcessing (true);
    return true;
}

// Undoes activate in reverse order. The flag makes a second call harmless, and lets the destructor
// call this on an instance whose interfaces are still null.
void RawVst3Plugin::deactivate()
{
    if (! active)
        return;

    interfaces->processor->setProcessing (false);
    interfaces->component->setActive (false);
    active = false;
}

Channels RawVst3Plugin::process (const Channels& input, int outputChannels, int blockSize, double sampleRate)
{
    // The first channel sets the length, so all input channels must be equally long.
    const auto numSamples = input.empty() ? 0 : (int) input.front().size();
    Channels output ((size_t) outputChannels);

    for (size_t c = 0; c < output.size(); ++c)
        output[c] = input[std::min (c, input.size() - 1)];

    std::vector<float*> in (input.size());
    std::vector<float*> out (output.size());
    Channels inputCopy = input; // the plug-in may write to its input buffers

    for (auto start = 0; start < numSamples; start += blockSize)
    {
        // 1000 samples in blocks of 512 give lengths of 512 and 488; the last block is simply
        // shorter.
        const auto length = std::min (blockSize, numSamples - start);

        for (size_t c = 0; c < in.size(); ++c)
            in[c] = inputCopy[c].data() + start;

        for (size_t c = 0; c < out.size(); ++c)
            out[c] = output[c].data() + start;

        Vst::AudioBusBuffers inputBus;
        inputBus.numChannels = (int32) in.size();
        inputBus.channelBuffers32 = in.data();

        Vst::AudioBusBuffers outputBus;
        outputBus.numChannels = (int32) out.size();
        outputBus.channelBuffers32 = out.data();

        // The fields not set here keep their null defaults, so the plug-in gets no parameter
        // changes, events or process context.
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;

        if (interfaces->processor->process (data) != kResultOk)
            return {};

        // 480 samples at 48000 Hz wait 10 ms. The wait comes on top of the processing time.
        if (sampleRate > 0.0)
            std::this_thread::sleep_for (std::chrono::duration<double> (length / sampleRate));
    }

    return output;
}
} // namespace BA::HostTest
