#pragma once

#include "MorvaneAudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <vector>

namespace BA
{
/**
    Connects the rig processor to the audio device and is the rig document.

    It owns the processor, the device manager and the audio-processor player, feeds the
    player through an adapter that cuts every device block into pieces no longer than the
    device's buffer size, is the play head that gives the hosted plug-ins the user's
    tempo, and reads and writes ".rig" files. Its settings ("audioSetup", "BmpHost",
    "recentFilterRigFiles") live in the processor's settings file.
*/
class MorvanePluginHolder : public juce::AudioIODeviceCallback,
                            public juce::AudioPlayHead,
                            public juce::FileBasedDocument,
                            public juce::AudioProcessorListener
{
public:
    struct ChannelConfiguration
    {
        constexpr ChannelConfiguration (int inputs = 0, int outputs = 0) noexcept : numInputs (inputs), numOutputs (outputs) {}

        int numInputs;
        int numOutputs;
    };

    /** With openDevice false nothing is registered with the device manager (for tests
        that feed the callbacks themselves). */
    MorvanePluginHolder (juce::Component* ownerWindow = nullptr,
                         const juce::String& preferredDefaultDeviceName = {},
                         const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup = nullptr,
                         juce::Array<ChannelConfiguration> channelConfigurations = {},
                         bool openDevice = true);
    ~MorvanePluginHolder() override;

    /** The program's holder, or null. */
    static MorvanePluginHolder* getInstance();

    static const char* const applicationName;

    //==============================================================================
    // Audio
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    virtual void createProcessor();
    virtual void deleteProcessor();
    void stopPlaying();
    void setupAudioDevices (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                            const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);
    void reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                 const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);

    MorvaneAudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    /** The audio callback registered with the device manager: cuts device blocks into
        pieces of at most the device's buffer size. */
    juce::AudioIODeviceCallback& getChunkingCallback() noexcept { return maxSizeEnforcer; }

    /** What the device manager said when it was last initialised (empty when fine). */
    const juce::String& getDeviceError() const noexcept { return deviceError; }

    //==============================================================================
    // Play head: the tempo only
    juce::Optional<PositionInfo> getPosition() const override;
    void setTempo (double beatsPerMinute);
    double getTempo() const noexcept { return tempo.load(); }

    //==============================================================================
    // The rig document
    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    std::unique_ptr<juce::XmlElement> createRigXml();
    void restoreRigXml (const juce::XmlElement& rig);

    /** Empties the rig and forgets the file. */
    void newRig();

    /** Loads the built-in rig of the maker's plug-ins. */
    void loadDefaultRig();

    /** The first argument that names an existing file (resolved against the current
        folder) is opened as the rig; without one the built-in rig is loaded. */
    void openStartupRig (const juce::StringArray& arguments);

    juce::StringArray getRecentFiles() const;

    /** While set, Open starts in the factory rig folder. */
    bool factoryFlag = false;
    static juce::File getFactoryRigFolder();

    /** The main window's title; onTitleChanged tells the window. */
    const juce::String& getWindowTitle() const noexcept { return windowTitle; }
    std::function<void (const juce::String&)> onTitleChanged;

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

private:
    class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (MorvanePluginHolder& holderToUse) : holder (holderToUse) {}

        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

    private:
        MorvanePluginHolder& holder;
        int maximumSize = 0;
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
    };

    void setWindowTitle (const juce::String& title);
    SettingsFile* getSettings() const;

    std::atomic<double> tempo { 120.0 };
    std::unique_ptr<MorvaneAudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<ChannelConfiguration> channelConfigurations;
    juce::Component* ownerWindow = nullptr;
    CallbackMaxSizeEnforcer maxSizeEnforcer { *this };
    juce::MidiOutput* playerMidiOutput = nullptr;
    juce::String deviceError;
    juce::String windowTitle;
    bool devicesRegistered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvanePluginHolder)
};

/** The built-in rig: the maker's noise gate, amplifier and delay in slots 1 to 3. */
std::unique_ptr<juce::XmlElement> createDefaultRigXml();
} // namespace BA
