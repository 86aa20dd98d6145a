#include "QSBaseAudioProcessor.h"

#include <framework/plugin/DspTargets.h>

#include <framework/BusLayoutRules.h>
#include <framework/ParameterText.h>
#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/InterleaveChannels.h>
#include <framework/plugin/PreampTable.h>

#include <array>
#include <cmath>

namespace
{
constexpr size_t curvePoints = 1025;

std::unique_ptr<juce::AudioParameterFloat> makeTrim (const char* id, const char* name)
{
    constexpr auto lowest = -15.0f;
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (lowest, 15.0f, 0.1f), 0.0f,
                                                        BA::ParameterText::decibelAttributes (lowest));
}
} // namespace

//==============================================================================
QSBaseAudioProcessor::QSBaseAudioProcessor (const BA::ProductIdentity& productIdentity, StageGains stageGains)
    : BA::PluginProcessor (productIdentity,
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      gains (stageGains),
      saturation ([] (float x) { return BA::PreampTable::evaluate (x); }, -1.0f, 1.0f, curvePoints)
{
    inputMeter.decaySeconds = 0.1;
    outputMeter.decaySeconds = 0.1;

    addPluginParameter (makeTrim ("InputTrimmer", "Input Trimmer"));
    addPluginParameter (makeTrim ("OutputTrimmer", "Output Trimmer"));
    addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "AnalogPower", 1 }, "Analog Power", true));

    inputTrimValue = rawValue ("InputTrimmer");
    outputTrimValue = rawValue ("OutputTrimmer");
    analogPowerValue = rawValue ("AnalogPower");
}

QSBaseAudioProcessor::~QSBaseAudioProcessor() = default;

std::atomic<float>* QSBaseAudioProcessor::rawValue (juce::StringRef parameterID)
{
    auto* value = parameters.getRawParameterValue (parameterID);
    jassert (value != nullptr); // only ids this processor added
    return value;
}

float QSBaseAudioProcessor::read (const std::atomic<float>* value, float fallback) noexcept
{
    if (value == nullptr)
        return fallback;

    const auto v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

juce::AudioProcessorEditor* QSBaseAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool QSBaseAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return BA::isMonoOrStereoEffectLayout (layouts);
}

int QSBaseAudioProcessor::getOversamplingFactor() const noexcept
{
    return oversampler != nullptr ? oversampler->getFactor() : 0;
}

//==============================================================================
void QSBaseAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is no usable number prepares everything as for no rate at all: the
    // designs give identities and the ramps jump.
    const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
    maxFrames = (size_t) juce::jmax (1, maximumExpectedSamplesPerBlock);
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) maxFrames, 2 };

    preparedRate = rate;
    workBlock.allocate (2 * maxFrames, true);

    inputMeter.prepare (spec);
    outputMeter.prepare (spec);

    for (auto* trim : { &inputTrim, &outputTrim })
    {
        trim->setRampSeconds (rampSeconds);
        trim->prepare (spec);
    }

    bias.gain = biasGain;
    bias.frequency = biasFrequency;
    bias.prepare (spec);

    makeUpHighPass.setCoefficients (BA::CoeffIIR<float>::designFirstOrderHighPass (rate, makeUpFrequency, gains.makeUp));
    makeUpHighPass.reset();

    oversampler = std::make_unique<BA::OversamplingIIR> (BA::OversamplingIIR::factorForSampleRate (rate));
    oversampler->prepare (spec);

    setPowerRampSeconds (rampSeconds);

    // Resets, then runs every parameter handler for the new rate.
    BA::PluginProcessor::prepareToPlay (sampleRate, (int) maxFrames);

    // The handlers have just set new targets: start on them rather than ramping from
    // the values a fresh instance holds (a fresh trim is silent), so that the first
    // block after a prepare plays at the current settings.
    reset();
}

void QSBaseAudioProcessor::reset()
{
    inputMeter.reset();
    outputMeter.reset();
    inputTrim.reset();
    outputTrim.reset();

    if (oversampler != nullptr)
        oversampler->reset();

    bias.reset();
    makeUpHighPass.reset();

    // The cross-fade steps once per oversampled frame, so that it lasts the ramp time.
    if (const auto rate = getPreparedRate(); rate > 0.0)
        analogFade.reset ((double) getOversamplingFactor() * rate, rampSeconds);

    analogFade.setCurrentAndTargetValue (analogTarget.load (std::memory_order_relaxed));

    BA::PluginProcessor::reset();
}

//==============================================================================
void QSBaseAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "InputTrimmer")
    {
        inputTrimUpdate.run ([this]
                             {
                                 if (const auto v = inputTrimValue->load(); std::isfinite (v))
                                     inputTrim.setGainDecibels (v);
                             });
    }
    else if (parameterID == "OutputTrimmer")
    {
        outputTrimUpdate.run ([this]
                              {
                                  if (const auto v = outputTrimValue->load(); std::isfinite (v))
                                      outputTrim.setGainDecibels (v);
                              });
    }
    else if (parameterID == "AnalogPower")
    {
        analogUpdate.run ([this] { analogTarget.store (read (analogPowerValue, 1.0f) >= 0.5f ? 1.0f : 0.0f); });
    }

    BA::PluginProcessor::parameterChanged (parameterID, newValue);
}

//==============================================================================
void QSBaseAudioProcessor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&)
{
    processPieces (block);
}

BA_DSP_TARGETS void QSBaseAudioProcessor::processPieces (juce::dsp::AudioBlock<float> block) noexcept
{
    auto* frames = workBlock.get();

    if (frames == nullptr || maxFrames == 0)
        return;

    // In pieces of at most pieceFrames host frames: the oversampled work of a piece then
    // stays in the first-level cache from one stage to the next. (A block longer than
    // prepared, which the framework never hands over, is processed whole the same way.)
    const auto piece = juce::jmin (maxFrames, pieceFrames);

    startBlock (block.getNumSamples());

    for (size_t start = 0; start < block.getNumSamples(); start += piece)
    {
        const auto numFrames = juce::jmin (piece, block.getNumSamples() - start);
        auto host = block.getSubBlock (start, numFrames);

        // Non-finite input samples become silence here, before any state can hold them.
        BA::Interleaved::fromChannels (host, (size_t) getTotalNumInputChannels(), frames, numFrames);
        inputTrim.process (frames, frames, numFrames);
        inputMeter.processInterleaved (frames, numFrames);

        processMiddle (frames, numFrames);

        outputTrim.process (frames, frames, numFrames);
        outputMeter.processInterleaved (frames, numFrames);
        deinterleave (frames, host, numFrames);
    }
}

void QSBaseAudioProcessor::processMiddle (float* frames, size_t numFrames) noexcept
{
    processEffect (frames, numFrames);
    processAnalogStage (frames, numFrames);
}

void QSBaseAudioProcessor::processEffect (float*, size_t) noexcept
{
}

void QSBaseAudioProcessor::startBlock (size_t) noexcept
{
}

void QSBaseAudioProcessor::deinterleave (const float* frames, juce::dsp::AudioBlock<float>& block, size_t numFrames) const noexcept
{
    const auto outputs = juce::jmin ((size_t) getTotalNumOutputChannels(), block.getNumChannels());

    // A mono output receives the chain's second channel: the frames seen from their
    // right sample on.
    if (outputs == 1)
        BA::Interleaved::toChannels (frames + 1, numFrames, block, 1);
    else
        BA::Interleaved::toChannels (frames, numFrames, block, outputs);
}

//==============================================================================
BA_DSP_TARGETS void QSBaseAudioProcessor::processAnalogStage (float* frames, size_t numFrames) noexcept
{
    if (oversampler == nullptr)
        return;

    bias.process (frames, frames, numFrames, gains.drive);

    const auto high = oversampler->processUp (frames, numFrames);

    if (auto* h = BA::Interleaved::frames (high))
        saturate (h, BA::Interleaved::numFrames (high));

    oversampler->processDown (frames, numFrames);
    makeUpHighPass.processFirstOrder (frames, frames, numFrames);
}

void QSBaseAudioProcessor::saturate (float* samples, size_t numFrames) noexcept
{
    if (const auto target = analogTarget.load (std::memory_order_relaxed); target != analogFade.getTargetValue())
        analogFade.setTargetValue (target);

    const auto clean = gains.clean;
    const auto count = 2 * numFrames;

    if (! analogFade.isSmoothing())
    {
        // Settled: w·T(x) + (1 − w)·k3·x with w = 1 or 0 is exactly one of the two.
        const auto w = analogFade.getCurrentValue();

        if (w >= 1.0f)
        {
            saturation.process (samples, samples, count);
            return;
        }

        if (w <= 0.0f)
        {
            juce::FloatVectorOperations::multiply (samples, clean, (int) count);
            return;
        }
    }

    // Cross-fading: the curve for a run of frames, then the mix frame by frame.
    constexpr size_t runFrames = 64;
    alignas (16) std::array<float, 2 * runFrames> curve;

    for (size_t done = 0; done < numFrames; done += runFrames)
    {
        const auto n = juce::jmin (runFrames, numFrames - done);
        auto* x = samples + 2 * done;

        saturation.process (x, curve.data(), 2 * n);

        for (size_t i = 0; i < n; ++i)
        {
            const auto w = analogFade.getNextValue();

            for (size_t c = 0; c < 2; ++c)
            {
                auto& sample = x[2 * i + c];
                sample = w * curve[2 * i + c] + (1.0f - w) * (clean * sample);
            }
        }
    }
}
