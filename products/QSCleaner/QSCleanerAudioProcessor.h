#pragma once

#include <QSBaseAudioProcessor.h>

#include <framework/ProductIdentities.h>
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>

/** The studio cleaner: "Rumbling" raises the corner of a second-order high-pass from
    20 Hz to 300 Hz, "Harsh" lowers the corner of a second-order low-pass from 15 kHz to
    1 kHz, each adding up to 3 dB of make-up gain as it cuts. A changed filter is
    cross-faded in, so turning a knob never clicks.
*/
class QSCleanerAudioProcessor : public QSBaseAudioProcessor
{
public:
    QSCleanerAudioProcessor();
    ~QSCleanerAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** A knob's normalised value (clamped to 0..1) bent so that its middle gives `centre`. */
    static float bend (float normalised, float centre) noexcept;

    /** The rumble high-pass for a "Rumbling" setting (normalised 0..1). */
    static BA::CoeffValues<float> designRumble (double sampleRate, float normalised) noexcept;

    /** The harshness low-pass for a "Harsh" setting (normalised 0..1). */
    static BA::CoeffValues<float> designHarsh (double sampleRate, float normalised) noexcept;

    /** The two filters, for inspection on the audio thread (or while it is stopped). */
    const BA::InterleaveIIRCrossfade& getRumbleFilter() const noexcept  { return rumble; }
    const BA::InterleaveIIRCrossfade& getHarshFilter() const noexcept  { return harsh; }

    static constexpr float rumbleCentre = 0.6f;
    static constexpr float harshCentre = 0.85f;
    static constexpr float maximumMakeUpDecibels = 3.0f;
    static constexpr float filterQ = 0.70710677f;

protected:
    void processEffect (float* frames, size_t numFrames) noexcept override  { processEffectFrames (frames, numFrames); }

private:
    // The chain proper, built for more than one processor (a virtual function cannot be).
    void processEffectFrames (float* frames, size_t numFrames) noexcept;

    BA::InterleaveIIRCrossfade rumble, harsh;

    std::atomic<float>* rumblingValue = nullptr;
    std::atomic<float>* harshValue = nullptr;
    BA::SerialUpdate rumbleUpdate, harshUpdate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QSCleanerAudioProcessor)
};
