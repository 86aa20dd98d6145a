#pragma once

namespace BA
{
/** Which revision of MIDI learn a product carries: the newer one hands the block's
    MIDI to MIDI learn and offers the MIDI Assign menu. */
enum class MidiRevision
{
    older,
    newer
};

/** The constants that tell one deliverable from another. */
struct ProductIdentity
{
    const char* displayName;  ///< shown to hosts, "BA " + product word
    const char* productCode;  ///< state type and root tag of the state XML
    const char* pluginCode;   ///< four characters, with the manufacturer code in the plug-in id
    const char* settingsName; ///< names the product's settings file
    const char* version;      ///< written as the state's "version"
    bool hasPowerParameter;
    MidiRevision midiRevision;
};

inline constexpr const char* manufacturerName = "Brantel Audio";
inline constexpr const char* manufacturerCode = "BrAd";
} // namespace BA
