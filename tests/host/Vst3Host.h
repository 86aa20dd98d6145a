#pragma once

// Loading the built VST3 bundles through JUCE's own VST3 hosting, as a host would, and
// the few facts about JUCE's VST3 layers that a host-side check needs.

#include <framework/ProductIdentity.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BA::HostTest
{
/** One bundle in the bundle folder. */
struct Bundle
{
    std::string path;
    std::string name; ///< the file name without ".vst3": the product's display name

    /** A GoogleTest-safe name ("BA Gravik V2" -> "BA_Gravik_V2"). */
    std::string testName() const;
};

/** The folder with the build's bundles: BA_VST3_DIR from the environment, or the build's. */
std::string getBundleFolder();

/** The bundle BA_VST3_BUNDLE names (one CTest entry per bundle sets it), or empty for all. */
std::string getSelectedBundleName();

/** Every bundle in the folder, by name; only the selected one when one is selected. */
std::vector<Bundle> findBundles();

/** Every row of the identity table, and the products this build made bundles of. */
const std::vector<const ProductIdentity*>& getIdentityTable();
const std::vector<const ProductIdentity*>& getBuiltProducts();
const ProductIdentity* findIdentityByDisplayName (const juce::String& displayName);

//==============================================================================
/** A plug-in loaded from a bundle, with the description the scan gave. */
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** Scans the bundle and creates an instance of its one plug-in; on failure, instance is
    null and error says why. */
LoadedPlugin loadPlugin (const Bundle& bundle, double sampleRate = 48000.0, int blockSize = 1024);

/** What the bundle's own factory says about its classes, read without JUCE. */
struct FactoryClass
{
    std::array<unsigned char, 16> classId;
    std::string category;
    std::string name;
};

std::vector<FactoryClass> readFactoryClasses (const Bundle& bundle, juce::String& error);

/** JUCE's hash of a class id, as it fills PluginDescription::uniqueId (big-endian words,
    "FUID" order) and deprecatedUid (the bytes as signed chars). */
int uniqueIdOf (const std::array<unsigned char, 16>& classId);
int deprecatedUidOf (const std::array<unsigned char, 16>& classId);

//==============================================================================
/** The VST3 parameter id JUCE's wrapper gives a parameter id: the 31-bit string hash. */
juce::uint32 vst3ParameterIdOf (const juce::String& parameterID);

/** The id a host stores for a parameter: the decimal VST3 parameter id. */
juce::String hostedIdOf (const juce::AudioProcessorParameter& parameter);

/** The wrapper's own parameters (bypass, program, the 2080 MIDI controller stand-ins),
    which are not the product's. */
bool isWrapperParameter (const juce::AudioPluginInstance& instance, const juce::AudioProcessorParameter& parameter);

/** The product's parameters as the host sees them, in the host's order. */
std::vector<juce::AudioProcessorParameter*> getProductParameters (const juce::AudioPluginInstance& instance);

/** The hosted parameter for a product parameter id, or null. */
juce::AudioProcessorParameter* findParameter (const juce::AudioPluginInstance& instance, const juce::String& parameterID);

/** A normalised value of the parameter that is not its default, on its step grid. */
float nonDefaultValueOf (const juce::AudioProcessorParameter& parameter);

//==============================================================================
/** The plug-in's own state chunk, as its component hands it to the host (with the
    wrapper's private trailer, which the plug-in never sees). */
juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& instance);

/** Hands the plug-in's component exactly these bytes as its state. */
void setPluginChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk);

/** The XML of a chunk in copyXmlToBinary form, or null. */
std::unique_ptr<juce::XmlElement> xmlOfChunk (const juce::MemoryBlock& chunk);
juce::MemoryBlock chunkOfXml (const juce::XmlElement& xml);

/** The PARAM children of a state: id -> value text. */
std::map<juce::String, juce::String> paramValuesOf (const juce::XmlElement& state);

/** The plug-in's saved state as XML (never null: an empty element when it has none). */
std::unique_ptr<juce::XmlElement> savedStateOf (juce::AudioPluginInstance& instance);

/** The normalised value of every product parameter, by VST3 id. */
std::map<juce::String, float> hostValuesOf (const juce::AudioPluginInstance& instance);
} // namespace BA::HostTest
