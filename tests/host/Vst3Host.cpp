/*
 * Finds the VST3 bundles on disk, loads them through JUCE's hosting classes and translates between
 * the host's view of a plug-in and the product's own. A test gets its bundles from findBundles,
 * turns one into a live instance with loadPlugin, and hands that instance to the parameter and
 * state helpers. Parameters are matched by hash, because the host knows a product's text id just
 * as a decimal number. State passes through two layers: the host's XML document, and inside it the
 * plug-in's own chunk as base64. readFactoryClasses goes round JUCE and asks the module itself,
 * which gives the tests a second source to compare the scan with.
 */
#include "Vst3Host.h"

#include <host/KnownProducts.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace BA::HostTest
{
std::string Bundle::testName() const
{
    auto text = name;

    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // bytes above 127. Two bundles whose names differ just in replaced characters would get the
    // same test name, and GoogleTest needs them distinct.
    for (auto& c : text)
        if (! std::isalnum ((unsigned char) c))
            c = '_';

    return text;
}

std::string getBundleFolder()
{
    // A variable that is set but empty counts as unset, so the build's folder is used.
    if (const auto* folder = std::getenv ("BA_VST3_DIR"); folder != nullptr && *folder != 0)
        return folder;

    return BA_VST3_BUILD_DIR;
}

std::string getSelectedBundleName()
{
    if (const auto* name = std::getenv ("BA_VST3_BUNDLE"); name != nullptr)
        return name;

    return {};
}

std::vector<Bundle> findBundles()
{
    namespace fs = std::filesystem;

    std::vector<Bundle> bundles;
    std::error_code error;
    const auto selected = getSelectedBundleName();

    // With the error code overload a missing folder gives an empty list instead of an exception.
    // That matters because the list is made while GoogleTest registers the parameterized tests,
    // outside the body of a test.
    for (const auto& entry : fs::directory_iterator (getBundleFolder(), error))
    {
        const auto& path = entry.path();

        // A bundle is a folder, so a plain file with the extension is passed over.
        if (! entry.is_directory() || path.extension() != ".vst3")
            continue;

        const auto name = path.stem().string();

        if (selected.empty() || name == selected)
            bundles.push_back ({ path.string(), name });
    }

    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort (bundles.begin(), bundles.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    return bundles;
}

const std::vector<const ProductIdentity*>& getIdentityTable()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<const ProductIdentity*> table = KnownProducts::identityTable();
    return table;
}

const std::vector<const ProductIdentity*>& getBuiltProducts()
{
    static const std::vector<const ProductIdentity*> built = KnownProducts::builtProducts();
    return built;
}

const ProductIdentity* findIdentityByDisplayName (const juce::String& displayName)
{
    for (const auto* identity : getIdentityTable())
        if (displayName == identity->displayName)
            return identity;

    return nullptr;
}

//==============================================================================
LoadedPlugin loadPlugin (const Bundle& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.path);

    // Zero types, from an unreadable bundle for example, end here just as several do, and the
    // count goes into the message.
    if (types.size() != 1)
    {
        loaded.error = "the bundle holds " + juce::String (types.size()) + " plug-ins instead of one";
        return loaded;
    }

    // A copy, because the OwnedArray deletes its descriptions when this function returns.
    loaded.description = *types.getFirst();
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);

    // Keeps the promise that a null instance comes with a reason, even when JUCE gives none.
    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "no instance was created";

    return loaded;
}

std::vector<FactoryClass> readFactoryClasses (const Bundle& bundle, juce::String& error)
{
    namespace fs = std::filesystem;

    // <name>.vst3/Contents/<architecture>-linux/<name>.so
    std::string library;
    // A bundle without Contents is not reported here: the loop does not run, and the empty library
    // path below gives the error.
    std::error_code ignored;

    for (const auto& entry : fs::directory_iterator (fs::path (bundle.path) / "Contents", ignored))
    {
        const auto candidate = entry.path() / (bundle.name + ".so");

        if (fs::exists (candidate))
            library = candidate.string();
    }

    if (library.empty())
    {
        error = "no module inside the bundle";
        return {};
    }

    // RTLD_LOCAL keeps the module's symbols out of the lookup for other libraries, since each
    // bundle exports the same entry point name.
    auto* handle = dlopen (library.c_str(), RTLD_LAZY | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return {};
    }

    std::vector<FactoryClass> classes;
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();

    if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
    {
        if (auto* factory = getFactory())
        {
            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
            {
                Steinberg::PClassInfo info {};

                // A class whose information can't be read is left out, so the result may be
                // shorter than countClasses.
                if (factory->getClassInfo (i, &info) != Steinberg::kResultOk)
                    continue;

                FactoryClass c;
                std::copy (std::begin (info.cid), std::end (info.cid), c.classId.begin());
                c.category = info.category;
                c.name = info.name;
                classes.push_back (c);
            }

            // The factory's code lives in the module, so it must be released before dlclose. The
            // collected classes hold copies of the id and texts and outlive the unloading.
            factory->release();
        }
    }
    else
    {
        error = "the module exports no GetPluginFactory";
    }

    dlclose (handle);
    return classes;
}

namespace
{
juce::uint32 bigEndianWord (const std::array<unsigned char, 16>& bytes, size_t offset)
{
    // The first byte is the most significant: 01 02 03 04 gives 0x01020304. Each byte is widened
    // to unsigned before the shift, since shifting a large byte as a signed int could overflow.
    return ((juce::uint32) bytes[offset] << 24) | ((juce::uint32) bytes[offset + 1] << 16)
           | ((juce::uint32) bytes[offset + 2] << 8) | (juce::uint32) bytes[offset + 3];
}
} // namespace

int uniqueIdOf (const std::array<unsigned char, 16>& classId)
{
    juce::uint32 value = 0;

    // Unsigned arithmetic wraps, which the hash relies on. The words 1, 2, 3, 4 give 1, then 33,
    // 1026 and 31810.
    for (size_t word = 0; word < 4; ++word)
        value = value * 31 + bigEndianWord (classId, word * 4);

    return (int) value;
}

int deprecatedUidOf (const std::array<unsigned char, 16>& classId)
{
    juce::uint32 value = 0;

    // The signed char step changes the result for bytes above 127: 0xff adds minus one, not 255.
    // Leaving it out would break the match with JUCE's value.
    for (auto byte : classId)
        value = value * 31 + (juce::uint32) (signed char) byte;

    return (int) value;
}

//==============================================================================
juce::uint32 vst3ParameterIdOf (const juce::String& parameterID)
{
    juce::uint32 hash = 0;

    // Walks characters, not bytes: "ab" gives 97, then 97 * 31 + 98 = 3105.
    for (auto p = parameterID.getCharPointer(); ! p.isEmpty();)
        hash = hash * 31 + (juce::uint32) p.getAndAdvance();

    // The wrapper clears the top bit: some hosts take parameter ids as signed.
    return hash & 0x7fffffffu;
}

namespace
{
constexpr juce::uint32 fourCC (const char (&text)[5])
{
    // The array reference accepts just four characters and their terminator: "byps" becomes
    // 0x62797073.
    return ((juce::uint32) text[0] << 24) | ((juce::uint32) text[1] << 16) | ((juce::uint32) text[2] << 8) | (juce::uint32) text[3];
}

juce::uint32 vst3IdOf (const juce::AudioProcessorParameter& parameter)
{
    // A parameter without a hosted id gives empty text and so 0, which matches none of the
    // wrapper's ids.
    return (juce::uint32) hostedIdOf (parameter).getLargeIntValue();
}
} // namespace

juce::String hostedIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

bool isWrapperParameter (const juce::AudioPluginInstance& instance, const juce::AudioProcessorParameter& parameter)
{
    // The ids JUCE's VST3 wrapper gives its own parameters: "byps", "prst", and, in a
    // build that takes MIDI, one parameter per MIDI channel and controller from "mcm\0"
    // on (the wrapper's comment calls it 'mdm*', its value is 0x6d636d00).
    constexpr auto bypassId = fourCC ("byps");
    constexpr auto programId = fourCC ("prst");
    // The space is a placeholder for the fourth character; the mask clears it, turning 0x6d636d20
    // into 0x6d636d00.
    constexpr auto midiControllerFirstId = fourCC ("mcm ") & 0xffffff00u;
    constexpr juce::uint32 midiControllerCount = 16 * 130;

    const auto id = vst3IdOf (parameter);

    // The pointer comparison catches the bypass parameter whatever its id is. The controller range
    // is half open, from 0x6d636d00 up to but not including 0x6d637520.
    return &parameter == instance.getBypassParameter() || id == bypassId || id == programId
           || (id >= midiControllerFirstId && id < midiControllerFirstId + midiControllerCount);
}

std::vector<juce::AudioProcessorParameter*> getProductParameters (const juce::AudioPluginInstance& instance)
{
    // The pointers belong to the instance and must not be used after it is gone.
    std::vector<juce::AudioProcessorParameter*> result;

    for (auto* parameter : instance.getParameters())
        if (! isWrapperParameter (instance, *parameter))
            result.push_back (parameter);

    return result;
}

juce::AudioProcessorParameter* findParameter (const juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    // The host's id is decimal text, so the wanted id is hashed and written the same way before
    // comparing.
    const auto wanted = juce::String (vst3ParameterIdOf (parameterID));

    for (auto* parameter : getProductParameters (instance))
        if (hostedIdOf (*parameter) == wanted)
            return parameter;

    return nullptr;
}

float nonDefaultValueOf (const juce::AudioProcessorParameter& parameter)
{
    const auto defaultValue = parameter.getDefaultValue();
    // The target lies at least 0.375 from the default, so a continuous parameter clearly moves:
    // 0.5 leads to 0.125, and 0.2 to 0.875.
    const auto target = defaultValue >= 0.5f ? 0.125f : 0.875f;
    const auto steps = parameter.getNumSteps();

    // Fewer than two steps would also make the divisor below zero.
    if (! parameter.isDiscrete() || steps < 2)
        return target;

    // On the grid, and on a different step from the default's.
    const auto last = (float) (steps - 1);
    // With five steps and a default of 0.25, the target 0.875 * 4 = 3.5 rounds to step 4 and the
    // result is 1.0; the default sits on step 1.
    auto step = std::round (target * last);

    if (juce::approximatelyEqual (step, std::round (defaultValue * last)))
        step = step > 0.0f ? step - 1.0f : step + 1.0f;

    return step / last;
}

//==============================================================================
// JUCE's VST3 host keeps the component's and the controller's states as base64 text
// in one XML document: the component's is the plug-in's own chunk.
namespace
{
const juce::Identifier hostStateTag { "VST3PluginState" };
const juce::String componentTag { "IComponent" };
} // namespace

juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    juce::MemoryBlock chunk;

    // If the host's data is no XML or has no component entry, the chunk stays empty.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName (componentTag))
            chunk.fromBase64Encoding (component->getAllSubText());

    return chunk;
}

void setPluginChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    juce::XmlElement hostState (hostStateTag);
    // This is JUCE's own base64 form, which starts with the length. getPluginChunk reads it back
    // with the matching call; a standard encoder would not fit.
    hostState.createNewChildElement (componentTag)->addTextElement (chunk.toBase64Encoding());

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (hostState, data);
    instance.setStateInformation (data.getData(), (int) data.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOfChunk (const juce::MemoryBlock& chunk)
{
    // The binary form carries the length of its text, so bytes after the XML, such as the
    // wrapper's trailer, do not disturb the parsing.
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

juce::MemoryBlock chunkOfXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (xml, chunk);
    return chunk;
}

std::map<juce::String, juce::String> paramValuesOf (const juce::XmlElement& state)
{
    std::map<juce::String, juce::String> values;

    // With a repeated id the last value wins, so a check for duplicates has to walk the elements
    // itself.
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");

    return values;
}

std::unique_ptr<juce::XmlElement> savedStateOf (juce::AudioPluginInstance& instance)
{
    if (auto xml = xmlOfChunk (getPluginChunk (instance)))
        return xml;

    return std::make_unique<juce::XmlElement> ("NoState");
}

std::map<juce::String, float> hostValuesOf (const juce::AudioPluginInstance& instance)
{
    std::map<juce::String, float> values;

    for (auto* parameter : getProductParameters (instance))
        values[hostedIdOf (*parameter)] = parameter->getValue();

    return values;
}
} // namespace BA::HostTest
