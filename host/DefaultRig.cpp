// The built-in rig the host opens when no rig file is named: the maker's noise gate,
// amplifier and delay, each at its own default settings.
#include "MorvanePluginHolder.h"

namespace BA
{
namespace
{
struct DefaultSlot
{
    // Counted from zero, as createDefaultRigXml compares it with its loop counter; slot 0 has no
    // entry and so starts empty.
    int slot;
    const char* name;
    const char* category;
};

constexpr DefaultSlot defaultSlots[] {
    { 1, "BA Quonset Noise Gate", "Fx|Dynamics" },
    { 2, "BA Gravik V2", "Fx|Distortion" },
    { 3, "BA Quonset Delay", "Fx|Delay" },
};

// Leaves the plug-in ids at zero; slotStateChanged looks for them once it has found the module.
juce::PluginDescription describe (const DefaultSlot& entry)
{
    juce::PluginDescription description;
    description.name = entry.name;
    description.descriptiveName = entry.name;
    description.pluginFormatName = "VST3";
    description.category = entry.category;
    description.manufacturerName = manufacturerName;
    description.version = "1.0.0";
    // A bare file name without a folder: slotStateChanged resolves it against the VST3 folder in
    // use.
    description.fileOrIdentifier = juce::String (entry.name) + ".vst3";
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
    return description;
}
} // namespace

std::unique_ptr<juce::XmlElement> createDefaultRigXml()
{
    juce::XmlElement state ("Morvane");

    const char* const windows[][3] {
        { "0", "1", "786 84 692 312" },
        { "1", "0", "114 444 802 249" },
        { "2", "0", "92 872 802 249" },
        { "3", "1", "1482 724 692 312" },
    };

    for (const auto& window : windows)
    {
        // The first column completes the attribute name, so the third row gives pluiginWindowShow2
        // and pluiginWindowPos2. The spelling is part of the stored key.
        state.setAttribute (juce::String ("pluiginWindowShow") + window[0], window[1]);
        state.setAttribute (juce::String ("pluiginWindowPos") + window[0], window[2]);
    }

    for (int slot = 0; slot < PluginHostProcessor::numSlots; ++slot)
    {
        juce::PluginDescription description;

        for (const auto& entry : defaultSlots)
            if (entry.slot == slot)
                description = describe (entry);

        // A slot without an entry gets an element too: its description has an empty
        // fileOrIdentifier, which slotStateChanged takes as a request to clear the slot.
        auto* exparam = state.createNewChildElement ("EXPARAM");
        exparam->setAttribute ("id", PluginHostProcessor::getSlotParameterID (slot));
        exparam->setAttribute ("value", PluginHostProcessor::createPluginSlotText (
                                            PluginHostProcessor::createDescriptionText (description), {}));
    }

    for (const auto& [id, value] : { std::pair { "InLevel", 0.0 }, std::pair { "OutLevel", 0.0 }, std::pair { "power", 1.0 } })
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    // The state is packed into JUCE's binary form and then Base64, because an XML attribute can
    // hold only text.
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (state, chunk);

    auto rig = std::make_unique<juce::XmlElement> ("RIG");
    rig->createNewChildElement ("STATE")->setAttribute ("value", chunk.toBase64Encoding());
    return rig;
}
} // namespace BA
