#include "SkerryAudioProcessor.h"

#include <framework/SettingsFile.h>

#include <cmath>
#include <limits>

namespace
{
const juce::String muteID ("Mute");
const juce::Identifier concertPitchKey ("concertA");
const juce::Identifier transpositionKey ("transpose");

/** A stored integer setting, or the fallback when it is missing, not a number or out of
    range (a settings file edited by hand, or written by something else). */
int readSetting (const BA::SettingsFile* settings, const juce::Identifier& key, int lowest, int highest, int fallback)
{
    if (settings == nullptr || ! settings->containsKey (key.toString()))
        return fallback;

    const auto text = settings->getValue (key.toString()).trim();
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

    if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
        return fallback;

    const auto value = text.getIntValue();
    return value >= lowest && value <= highest ? value : fallback;
}

int wrapStep (int value, bool up, int lowest, int highest)
{
    const auto next = value + (up ? 1 : -1);
    return next > highest ? lowest : (next < lowest ? highest : next);
}
} // namespace

//==============================================================================
SkerryAudioProcessor::SkerryAudioProcessor()
    : BA::PluginProcessor (BA::Products::Skerry,
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Run on its own, the plug-in starts muted so that it does not feed the guitar
    // straight back to the speakers.
    const auto standalone = wrapperType == wrapperType_Standalone;
    addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { muteID, 1 }, muteID, standalone));

    initialiseProcessor (false);
    resetToDefaults();

    // No ramp from silence at the first prepare: the stage starts where "Mute" stands.
    muteGain.setRampSeconds (rampSeconds);
    setMuteTarget (isParameterOn (muteID));
}

SkerryAudioProcessor::~SkerryAudioProcessor() = default;

juce::AudioProcessorEditor* SkerryAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

BA::CoeffValues<float> SkerryAudioProcessor::makeLowPass (double sampleRate, float frequency, float Q, float gain) noexcept
{
    return BA::CoeffIIR<float>::designLowPass (sampleRate, frequency, Q, gain);
}

//==============================================================================
void SkerryAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    setPowerRampSeconds (rampSeconds);

    muteGain.setRampSeconds (rampSeconds);
    muteGain.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });

    // The ring holds a second of audio (and always two windows and two blocks).
    const auto oneSecond = (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() / 4, sampleRate);
    detector.prepare (oneSecond, sampleRate, analysisRate, maxBlock);

    maxFrames = (size_t) maxBlock;
    interleaved.allocate (2 * maxFrames, true);
    detectorFeed.setSize (2, maxBlock);
    detectorFeed.clear();

    const auto lowPass = makeLowPass (sampleRate, detectorLowPassFrequency, 0.70710677f, std::pow (10.0f, 0.0f / 20.0f));

    for (auto* section : { &lowPass1, &lowPass2 })
    {
        section->reset();
        section->setCoefficients (lowPass);
    }

    BA::PluginProcessor::prepareToPlay (sampleRate, maxBlock);
}

void SkerryAudioProcessor::reset()
{
    lowPass1.reset();
    lowPass2.reset();
    detector.resetSmoother (smootherSeconds);
    muteGain.reset();

    BA::PluginProcessor::reset();
}

//==============================================================================
void SkerryAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == muteID)
        setMuteTarget (newValue >= 0.5f);

    BA::PluginProcessor::parameterChanged (parameterID, newValue);
}

void SkerryAudioProcessor::setMuteTarget (bool muted) noexcept
{
    muteGain.setGain (muted ? 0.0f : 1.0f);
}

//==============================================================================
void SkerryAudioProcessor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&)
{
    const auto numFrames = block.getNumSamples();

    if (numFrames == 0 || maxFrames == 0)
        return;

    const auto inputs = juce::jmin ((size_t) getTotalNumInputChannels(), block.getNumChannels());
    const auto outputs = juce::jmin ((size_t) getTotalNumOutputChannels(), block.getNumChannels());
    auto* frames = interleaved.get();
    juce::dsp::AudioBlock<float> feedBlock (detectorFeed);
    const float* feed[] { detectorFeed.getReadPointer (0), detectorFeed.getReadPointer (1) };

    // The framework hands over at most the prepared size; a longer block (a direct
    // call) is fed in pieces that fit the work blocks.
    for (size_t start = 0; start < numFrames; start += maxFrames)
    {
        const auto n = juce::jmin (maxFrames, numFrames - start);

        // A sample that is not a finite number would stay in the low-pass states for
        // good: the detector hears silence in its place.
        BA::Interleaved::fromChannels (block.getSubBlock (start, n), inputs, frames, n);
        BA::InterleaveIIR::processCascade (lowPass1, lowPass2, frames, frames, n);

        auto feedPiece = feedBlock.getSubBlock (0, n);
        BA::Interleaved::toChannels (frames, n, feedPiece, 2);

        // Left + right for a stereo input, channel 0 alone for a mono one.
        detector.push (feed, inputs > 1 ? 2 : 1, (int) n);
    }

    // Only the output is muted; the detector keeps hearing the input.
    if (outputs > 0)
        muteGain.processChannels (block.getSubsetChannelBlock (0, outputs));
}

//==============================================================================
int SkerryAudioProcessor::getConcertPitch() const
{
    return readSetting (getProductSettings(), concertPitchKey, lowestConcertPitch, highestConcertPitch, defaultConcertPitch);
}

void SkerryAudioProcessor::setConcertPitch (int hertz)
{
    if (auto* settings = getProductSettings())
        settings->setValue (concertPitchKey.toString(), juce::jlimit (lowestConcertPitch, highestConcertPitch, hertz));
}

int SkerryAudioProcessor::stepConcertPitch (bool up)
{
    const auto next = wrapStep (getConcertPitch(), up, lowestConcertPitch, highestConcertPitch);
    setConcertPitch (next);
    return next;
}

int SkerryAudioProcessor::getTransposition() const
{
    return readSetting (getProductSettings(), transpositionKey, -highestTransposition, highestTransposition, 0);
}

void SkerryAudioProcessor::setTransposition (int semitones)
{
    if (auto* settings = getProductSettings())
        settings->setValue (transpositionKey.toString(), juce::jlimit (-highestTransposition, highestTransposition, semitones));
}

int SkerryAudioProcessor::stepTransposition (bool up)
{
    const auto next = wrapStep (getTransposition(), up, -highestTransposition, highestTransposition);
    setTransposition (next);
    return next;
}
