#pragma once

#include "Yin.h"

#include <framework/BusLayoutRules.h>
#include <framework/PluginProcessor.h>
#include <framework/ProductIdentities.h>
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveChannels.h>
#include <framework/plugin/InterleaveGain.h>
#include <framework/plugin/InterleaveIIR.h>

/** The pitch detector: the audio passes through untouched (or is muted with a
    click-free fade), and a low-passed copy feeds the detector thread, whose readings the
    editor shows against the concert pitch and transposition of the product settings.

    There is no power switch: the framework keeps the product on. "Mute" may change on
    any thread; its target reaches the audio thread through the gain stage's atomic.
*/
class SkerryAudioProcessor : public BA::PluginProcessor
{
public:
    SkerryAudioProcessor();
    ~SkerryAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override  { return BA::isMonoOrStereoEffectLayout (layouts); }

    double getTailLengthSeconds() const override  { return 1.0; }
    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override  { return false; }
    bool hasEditor() const override  { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    //==============================================================================
    void processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer& midi) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The detector's low-pass: a second-order section with H(s) = gain·w² / (s² +
        (w/Q)·s + w²), pre-warped at the corner; two of them in series feed the detector. */
    static BA::CoeffValues<float> makeLowPass (double sampleRate, float frequency, float Q, float gain) noexcept;

    const Yin& getDetector() const noexcept  { return detector; }

    //==============================================================================
    // The display settings, kept in the product settings file (message thread).

    /** The frequency of A in Hz, 400 to 480 (440 when unset or out of range). */
    int getConcertPitch() const;
    void setConcertPitch (int hertz);

    /** One Hz up or down, 480 wrapping round to 400 and back. Returns the new value. */
    int stepConcertPitch (bool up);

    /** The transposition in semitones, −11 to 11 (0 when unset or out of range). */
    int getTransposition() const;
    void setTransposition (int semitones);

    /** One semitone up or down, 11 wrapping round to −11 and back. Returns the new value. */
    int stepTransposition (bool up);

    static constexpr int defaultConcertPitch = 440, lowestConcertPitch = 400, highestConcertPitch = 480;
    static constexpr int highestTransposition = 11;

    //==============================================================================
    static constexpr double rampSeconds = 0.05;
    static constexpr double smootherSeconds = 0.5;
    static constexpr double analysisRate = 22050.0;
    static constexpr float detectorLowPassFrequency = 500.0f;

private:
    void setMuteTarget (bool muted) noexcept;

    Yin detector;
    BA::InterleaveGain<float, 2> muteGain;
    BA::InterleaveIIR lowPass1, lowPass2;

    // The interleaved block the low-passes run on, and the detector's planar feed.
    juce::HeapBlock<float> interleaved;
    juce::AudioBuffer<float> detectorFeed;
    size_t maxFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkerryAudioProcessor)
};
