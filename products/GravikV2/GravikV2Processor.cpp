/*
 * Runs the amplifier as a stereo plugin: parameters become atomically stored settings, the
 * settings become coefficients and gains, and audio passes through preamp, power amp and cabinet.
 * The amplifier works on interleaved two-channel frames in a buffer sized by prepareToPlay, with
 * the curves run at oversampled rates and the other filters at the host rate. A parameter change
 * is stored first, and an update method then redesigns the affected part from the stored values.
 * Preparation therefore has to set the rate and prepare the sections before the parameter handlers
 * run. Older saved states are completed before the base class receives them.
 */
#include "GravikV2Processor.h"

#include <framework/plugin/DspTargets.h>

#include "GravikV2Coefficients.h"

#include <GravikV2Resources.h>

#include <framework/BusLayoutRules.h>
#include <framework/ParameterText.h>
#include <framework/plugin/InterleaveChannels.h>

#include <cmath>
#include <limits>

namespace
{
using namespace BA::GravikV2;
using Design = BA::CoeffIIR<float>;

// Defaults as the product shipped them; floats as JUCE writes them.
constexpr const char* defaultState = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<GravikV2 lastUIWidth="1059" lastUIHeight="581" version="2.0.0">
  <PARAM id="Bass" value="4.099999904632568"/>
  <PARAM id="Cabinet" value="1.0"/>
  <PARAM id="Gain" value="7.199999809265137"/>
  <PARAM id="Master" value="3.400000095367432"/>
  <PARAM id="Middle" value="2.799999952316284"/>
  <PARAM id="Output" value="0.0"/>
  <PARAM id="Presence" value="6.400000095367432"/>
  <PARAM id="Treble" value="6.0"/>
  <PARAM id="power" value="1.0"/>
  <PARAM id="Edge" value="1.0"/>
  <PARAM id="PresenceMode" value="1.0"/>
</GravikV2>
)xml";

// These names spell the tag and attributes used in the built-in document. Both the lookup of
// defaults and replaceState depend on them, so they must stay in step with that text.
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier versionProperty ("version");

/** Reads the defaults from the built-in state: the first PARAM of each id. */
class DefaultState
{
public:
    // Parsing yields null if the text is not well-formed XML; find checks for this, and each
    // default then reads as 0.
    DefaultState() : xml (juce::parseXML (defaultState)) {}

    float getFloat (const juce::String& id) const
    {
        if (auto* param = find (id))
            return (float) param->getDoubleAttribute (valueProperty);

        return 0.0f;
    }

    bool getBool (const juce::String& id) const
    {
        return getFloat (id) >= 0.5f;
    }

    // Rounds because the document stores choice indices as decimal text: "1.0" becomes index 1.
    int getIndex (const juce::String& id) const
    {
        return juce::roundToInt (getFloat (id));
    }

private:
    // The returned element belongs to xml, so it is valid only while this object lives. Ids are
    // compared with case, and null means that no PARAM carries the id.
    const juce::XmlElement* find (const juce::String& id) const
    {
        if (xml == nullptr)
            return nullptr;

        for (auto* param : xml->getChildWithTagNameIterator (paramType.toString()))
            if (param->getStringAttribute (idProperty) == id)
                return param;

        return nullptr;
    }

    std::unique_ptr<juce::XmlElement> xml;
};

juce::AudioParameterFloatAttributes knobAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int) { return juce::String (value, 1); });
}

// The range of 0..10 is what the user and saved states see; parameterChanged divides by 10 before
// anything is designed. The id serves both to find the default and to name the parameter.
std::unique_ptr<juce::AudioParameterFloat> makeKnob (const juce::String& id, const juce::String& name, const DefaultState& defaults)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f),
                                                        defaults.getFloat (id), knobAttributes());
}

// JUCE maps a value to its proportion of the range raised to the skew. 0 dB lies at 120/132, about
// 0.909, and the skew comes out near 7.27, so that 0.909^7.27 = 0.5.
std::unique_ptr<juce::AudioParameterFloat> makeOutputParameter (const DefaultState& defaults)
{
    // Skewed so that 0 dB sits at the middle of the knob.
    const auto skew = (float) (std::log (0.5) / std::log (120.0 / 132.0));

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "Output", 1 }, "Output",
                                                        juce::NormalisableRange<float> (-120.0f, 12.0f, 0.1f, skew),
                                                        defaults.getFloat ("Output"), BA::ParameterText::decibelAttributes (-120.0f));
}

// For sections that no parameter handler touches: they are cleared and given their coefficients
// once per prepare, when the rate may have changed.
void setFixed (BA::InterleaveIIR& section, const BA::CoeffValues<float>& coefficients) noexcept
{
    section.reset();
    section.setCoefficients (coefficients);
}

/** One part of a version: its leading digits as a number (0 when it has none). */
juce::int64 versionPart (const juce::String& part)
{
    // Stops at the first character that is not a digit: "2b1" counts as 2 and "beta" as 0. An
    // empty part is 0 as well, which lets compareVersions pad the shorter version.
    const auto digits = part.trim().initialSectionContainingOnly ("0123456789");
    return digits.isEmpty() ? 0 : juce::jmin (digits.getLargeIntValue(), (juce::int64) std::numeric_limits<int>::max());
}
} // namespace

//==============================================================================
GravikV2Processor::GravikV2Processor()
    : BA::PluginProcessor (BA::Products::GravikV2,
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      cabinet (cabinetLevelDecibels, GravikV2Resources::cabinet4x12_wav, (size_t) GravikV2Resources::cabinet4x12_wavSize)
{
    const DefaultState defaults;

    // The ids are repeated as literals in parameterChanged and as PARAM ids in the built-in
    // document. An id changed here alone would lose its default and no longer reach its update
    // method.
    addPluginParameter (makeKnob ("Gain", "Gain", defaults));
    addPluginParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Edge", 1 }, "Edge", defaults.getBool ("Edge")));
    addPluginParameter (makeKnob ("Treble", "Treble", defaults));
    addPluginParameter (makeKnob ("Middle", "Middle", defaults));
    addPluginParameter (makeKnob ("Bass", "Bass", defaults));
    addPluginParameter (makeKnob ("Master", "Master", defaults));
    addPluginParameter (makeKnob ("Presence", "Presence", defaults));
    // The order of the names gives the index its meaning: isHighPresenceMode takes 0 as "Mid" and
    // 1 as "High".
    addPluginParameter (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "PresenceMode", 1 }, "Presence Mode",
                                                                      juce::StringArray { "Mid", "High" }, defaults.getIndex ("PresenceMode")));
    // Index 0 has to remain "Bypass", because updateCabinet treats anything below 0.5 as such.
    addPluginParameter (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "Cabinet", 1 }, "Cabinet",
                                                                      juce::StringArray { "Bypass", "4x12 V30" }, defaults.getIndex ("Cabinet")));
    addPluginParameter (makeOutputParameter (defaults));

    initialiseProcessor (true);
}

GravikV2Processor::~GravikV2Processor() = default;

// Points to a string constant, so the caller must not free it and it stays valid for the life of
// the program.
const char* GravikV2Processor::getDefaultStateDocument() noexcept
{
    return defaultState;
}

juce::AudioProcessorEditor* GravikV2Processor::createEditor()
{
    // Ownership passes to the caller, as JUCE expects of createEditor.
    return new juce::GenericAudioProcessorEditor (*this);
}

bool GravikV2Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return BA::isMonoOrStereoEffectLayout (layouts);
}

//==============================================================================
void GravikV2Processor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host announcing 0 samples still gets buffers for one frame, and processAmplifier gets a
    // usable piece length.
    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 2 };

    // Has to be stored before the base class runs the parameter handlers below, since the update
    // methods read it for each design.
    designRate = sampleRate;

    setupOversampling (spec);

    maxFrames = (size_t) maxBlock;
    // Two floats per frame, left and right interleaved, also when the layout is mono. Pieces are
    // never longer than maxFrames, so one buffer serves them all.
    workBlock.allocate (2 * maxFrames, true);

    setupFixedFilters (spec);

    setPowerRampSeconds (rampSeconds);

    for (auto* g : { &outputGain, &masterGain })
    {
        g->setRampSeconds (rampSeconds);
        g->prepare (spec);
    }

    gainCircuit.setRampSeconds (rampSeconds);
    gainCircuit.prepare (spec);
    toneStack.setRampSeconds (rampSeconds);
    toneStack.prepare (spec);

    dcBlock.prepare (spec);

    // The chosen response is built by the cabinet's prepare, so that it plays from the
    // first sample: the parameter pass below comes too late for that.
    if (auto* choice = getValueTreeState().getRawParameterValue ("Cabinet"))
        cabinetChoice = choice->load();

    updateCabinet();
    cabinet.prepare (spec);

    // Resets, then runs every parameter handler: coefficients, gains and the cabinet
    // response for the new rate.
    BA::PluginProcessor::prepareToPlay (sampleRate, maxBlock);

    // There is no sound yet to fade from: every section starts on the settings the pass
    // just handed it, so the first block after a prepare is at full level.
    startOnCurrentSettings();
}

// Must follow the parameter pass, as it ends the transitions which that pass started. The shelves
// and gains settle through reset, whereas the gain circuit and tone stack keep a waiting set that
// they have to be told to take.
void GravikV2Processor::startOnCurrentSettings() noexcept
{
    for (auto* s : { &edgeShelf, &gainHighPass, &presenceShelf })
        s->reset();

    outputGain.reset();
    masterGain.reset();
    gainCircuit.takeWaitingSetWithoutFade();
    toneStack.takeWaitingSetWithoutFade();
}

void GravikV2Processor::setupOversampling (const juce::dsp::ProcessSpec& spec)
{
    // The preamp runs at the full factor and the power amp at the reduced one, so each has its own
    // oversampler and its own rate for filter design.
    const auto factor = BA::OversamplingIIR::factorForSampleRate (spec.sampleRate);
    const auto halfFactor = BA::OversamplingIIR::halfFactor (factor);

    // Holds the cubed signal at the power amp's rate for both channels: 512 frames at a factor of
    // 4 need 2 · 512 · 4 = 4096 floats.
    powerAmpBlock.allocate (2 * (size_t) spec.maximumBlockSize * (size_t) halfFactor, true);

    preampOversampler = std::make_unique<BA::OversamplingIIR> (factor);
    powerAmpOversampler = std::make_unique<BA::OversamplingIIR> (halfFactor);
    preampOversampler->prepare (spec);
    powerAmpOversampler->prepare (spec);

    // Filters placed between processUp and processDown run at these rates. Designed for the host
    // rate, their corners would move up by the oversampling factor.
    const auto preampRate = (double) factor * spec.sampleRate;
    const auto powerAmpRate = (double) halfFactor * spec.sampleRate;

    waveshaper.sensitivity = 0.2f;
    waveshaper.envelopeCutoff = 10.0f;
    // Only the address is handed over, so curves has to stay alive and in place for as long as the
    // waveshaper is used.
    waveshaper.lookUpTable = &curves.getPreamp();
    waveshaper.prepare ({ preampRate, (juce::uint32) factor * spec.maximumBlockSize, 2 });

    setFixed (preampHighPass, designPreampHighPass (preampRate));
    setFixed (powerLowPass, designPowerLowPass (powerAmpRate));
}

void GravikV2Processor::setupFixedFilters (const juce::dsp::ProcessSpec& spec)
{
    const auto fixed = designFixedSections (spec.sampleRate);

    setFixed (inputLowPass, fixed.inputLowPass);
    setFixed (lowPeak, fixed.lowPeak);
    setFixed (midLowPass, fixed.midLowPass);
    setFixed (bassPeak, fixed.bassPeak);
    setFixed (outputLowPass, fixed.outputLowPass);

    // These three are only prepared here; their coefficients depend on knobs and arrive with the
    // parameter pass at the end of prepareToPlay.
    for (auto* s : { &edgeShelf, &gainHighPass, &presenceShelf })
        s->prepare (spec, rampSeconds);
}

// Buffers and oversamplers stay allocated until the next prepareToPlay replaces them.
void GravikV2Processor::releaseResources()
{
}

void GravikV2Processor::reset()
{
    for (auto* s : { &edgeShelf, &gainHighPass, &presenceShelf })
        s->reset();

    for (auto* s : { &inputLowPass, &lowPeak, &midLowPass, &bassPeak, &outputLowPass, &preampHighPass, &powerLowPass })
        s->reset();

    outputGain.reset();
    masterGain.reset();
    dcBlock.reset();
    waveshaper.reset();
    gainCircuit.reset();
    toneStack.reset();

    // The oversamplers are created in setupOversampling, so a reset that comes before the first
    // prepare finds null pointers here.
    for (auto* o : { preampOversampler.get(), powerAmpOversampler.get() })
        if (o != nullptr)
            o->reset();

    cabinet.reset();

    BA::PluginProcessor::reset();
}

// Returns 0 until the processor has been prepared, which callers can tell apart from a real
// factor.
int GravikV2Processor::getPreampOversamplingFactor() const noexcept
{
    return preampOversampler != nullptr ? preampOversampler->getFactor() : 0;
}

int GravikV2Processor::getPowerAmpOversamplingFactor() const noexcept
{
    return powerAmpOversampler != nullptr ? powerAmpOversampler->getFactor() : 0;
}

//==============================================================================
void GravikV2Processor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // In every branch the member is written before the update method is called, because that
    // method takes no argument and designs from the members. Knobs arrive as 0..10 and are stored
    // as 0..1, so a Gain of 7.2 becomes 0.72.
    if (parameterID == "Gain")
    {
        gain = newValue / 10.0f;
        updateGain();
    }
    else if (parameterID == "Edge")
    {
        // Stored as the raw float; the on/off decision at 0.5 is made in updateEdge.
        edge = newValue;
        updateEdge();
    }
    else if (parameterID == "Master")
    {
        master = newValue / 10.0f;
        updateMaster();
    }
    else if (parameterID == "Treble")
    {
        treble = newValue / 10.0f;
        updateToneStack();
    }
    else if (parameterID == "Middle")
    {
        middle = newValue / 10.0f;
        updateToneStack();
    }
    else if (parameterID == "Bass")
    {
        bass = newValue / 10.0f;
        updateToneStack();
    }
    else if (parameterID == "Presence")
    {
        presence = newValue / 10.0f;
        updatePresence();
    }
    else if (parameterID == "PresenceMode")
    {
        presenceMode = newValue;
        updatePresence();
    }
    else if (parameterID == "Output")
    {
        outputDecibels = newValue;
        updateOutput();
    }
    else if (parameterID == "Cabinet")
    {
        cabinetChoice = newValue;
        updateCabinet();
    }

    // Runs for every id, including those with no branch above, so the base class sees each change.
    BA::PluginProcessor::parameterChanged (parameterID, newValue);
}

// The rate and knob are loaded inside the lambda, so a design uses what is stored when it runs
// rather than the value that triggered it. The circuit and its high-pass come from one gain
// reading and thus belong to the same knob position.
void GravikV2Processor::updateGain()
{
    gainUpdate.run ([this]
                    {
                        const auto design = designGain (designRate.load(), gain.load());
                        gainCircuit.setCoefficients (design.circuit);
                        gainHighPass.setCoefficients (design.highPass);
                    });
}

void GravikV2Processor::updateEdge()
{
    edgeUpdate.run ([this] { edgeShelf.setCoefficients (designEdge (designRate.load(), edge.load() >= 0.5f)); });
}

// Treble, middle and bass enter the same polynomials, so moving one changes both sections. They
// are designed together and handed over in a single call, as a section from one setting paired
// with one from another would not be a tone stack setting at all.
void GravikV2Processor::updateToneStack()
{
    toneStackUpdate.run ([this]
                         {
                             const auto sections = designToneStack (designRate.load(), treble.load(), middle.load(), bass.load());
                             toneStack.setCoefficients (sections[0], sections[1]);
                         });
}

// The knob and the mode share this update because both decide the frequency of the one shelf.
void GravikV2Processor::updatePresence()
{
    presenceUpdate.run ([this] { presenceShelf.setCoefficients (designPresence (designRate.load(), presence.load(), presenceMode.load())); });
}

void GravikV2Processor::updateMaster()
{
    // The full qualification is needed: inside the class the plain name means the gain stage
    // member and hides the free function. updateOutput does the same for outputGain.
    masterGain.setGain (BA::GravikV2::masterGain (master.load()));
}

void GravikV2Processor::updateOutput()
{
    outputGain.setGain (BA::GravikV2::outputGain (outputDecibels.load()));
}

// "Bypass" loads a unit impulse instead of skipping the cabinet, so processAudio runs the same
// path for both choices. Besides the parameter handler, prepareToPlay calls this once
// cabinetChoice has been filled.
void GravikV2Processor::updateCabinet()
{
    // Both loads only post a request; the response is built off the audio thread.
    if (cabinetChoice.load() < 0.5f)
        cabinet.loadUnitImpulse();
    else
        cabinet.loadImpulseResponse();
}

//==============================================================================
void GravikV2Processor::processAudio (juce::dsp::AudioBlock<float> block, juce::MidiBuffer&)
{
    // The amplifier replaces the block's contents first, so the cabinet filters its finished
    // output, level control included. The cabinet takes the block whole, not in the amplifier's
    // pieces.
    processAmplifier (block);
    cabinet.setNonRealtime (isNonRealtime());

    // The cabinet was prepared for two channels, so it must not be handed more; a mono layout
    // gives it one.
    const auto outputs = juce::jmin ((size_t) getTotalNumOutputChannels(), block.getNumChannels(), (size_t) 2);

    if (outputs > 0)
    {
        auto cabinetBlock = block.getSubsetChannelBlock (0, outputs);
        cabinet.process (juce::dsp::ProcessContextReplacing<float> (cabinetBlock));
    }
}

void GravikV2Processor::processAmplifier (juce::dsp::AudioBlock<float> block) noexcept
{
    // In pieces of at most pieceFrames host frames: the oversampled work of a piece then
    // stays in the first-level cache from one stage to the next, so the cost per frame
    // does not grow with the host's block size. A block longer than prepared (the
    // framework never hands one over) is processed whole the same way.
    const auto piece = juce::jmin (maxFrames, pieceFrames);

    // Without the test for a positive piece, a length of 0 would never advance start and the loop
    // would not end. With pieces of 64, a block of 150 frames is handled as 64, 64 and 22.
    for (size_t start = 0; piece > 0 && start < block.getNumSamples(); start += piece)
        processAmplifierPiece (block.getSubBlock (start, juce::jmin (piece, block.getNumSamples() - start)));
}

BA_DSP_TARGETS void GravikV2Processor::processAmplifierPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numFrames = block.getNumSamples();
    // Both counts are also limited by the block, which may carry fewer channels than the layout
    // announces.
    const auto inputs = juce::jmin ((size_t) getTotalNumInputChannels(), block.getNumChannels());
    const auto outputs = juce::jmin ((size_t) getTotalNumOutputChannels(), block.getNumChannels());

    // Without output channels there is nothing to produce, and nothing may be written.
    if (numFrames == 0 || outputs == 0 || workBlock.get() == nullptr)
        return;

    auto* frames = workBlock.get();

    // The amplifier hears silence for a missing input and for samples that are not
    // finite numbers.
    BA::Interleaved::fromChannels (block, inputs, frames, numFrames);

    // Both stages work in place on the same frames, and the preamp must come first: its last step,
    // the master gain, sets the level that reaches the power amp.
    processPreamp (frames, numFrames);
    processPowerAmp (frames, numFrames);

    // The push-pull curves are not symmetric: what they leave at DC goes here.
    dcBlock.process (frames, frames, numFrames);
    outputGain.process (frames, frames, numFrames);

    BA::Interleaved::toChannels (frames, numFrames, block, outputs);
}

BA_DSP_TARGETS void GravikV2Processor::processPreamp (float* frames, size_t numFrames) noexcept
{
    inputLowPass.processFirstOrder (frames, frames, numFrames);
    edgeShelf.process (frames, frames, numFrames);
    gainHighPass.process (frames, frames, numFrames);
    // Last step at the host rate ahead of the curves, so the gain knob sets how hard they are
    // driven.
    gainCircuit.process (frames, frames, numFrames);

    // The raised signal is edited in place through h, and processDown then reads it back from the
    // oversampler, since it is given only the destination. Work on a copy would be lost.
    const auto high = preampOversampler->processUp (frames, numFrames);
    auto* h = BA::Interleaved::frames (high);
    const auto highFrames = BA::Interleaved::numFrames (high);
    // The curves treat each float alone and take a count of samples, whereas the filters keep
    // history per channel and take frames. 64 frames at a factor of 8 make 512 high frames and
    // 1024 high samples.
    const auto highSamples = 2 * highFrames;

    if (h != nullptr)
    {
        // The preamp curve, −5, the preamp curve again: the two triode stages.
        curves.applyPreampStages (h, highSamples);

        // The coupling high-pass, then the envelope waveshaper, in one pass.
        waveshaper.process (h, h, highFrames, &preampHighPass);
    }

    preampOversampler->processDown (frames, numFrames);

    // From here the processing is linear and adds no new harmonics, so it runs at the host rate.
    toneStack.process (frames, frames, numFrames);
    lowPeak.processSecondOrder (frames, frames, numFrames);
    midLowPass.processFirstOrder (frames, frames, numFrames);
    masterGain.process (frames, frames, numFrames);
}

BA_DSP_TARGETS void GravikV2Processor::processPowerAmp (float* frames, size_t numFrames) noexcept
{
    const auto high = powerAmpOversampler->processUp (frames, numFrames);
    auto* h = BA::Interleaved::frames (high);
    const auto highFrames = BA::Interleaved::numFrames (high);
    const auto highSamples = 2 * highFrames;

    if (h != nullptr)
    {
        auto* work = powerAmpBlock.get();

        // y = push-pull(x), work = cube(y), then y + low-passed work.
        curves.applyPowerAmpStages (h, work, highSamples);
        // Filters only the copy in work, so h still holds the push-pull result when the two are
        // added. The order matters, as adding first would mix in the unfiltered cube.
        powerLowPass.processSecondOrder (work, work, highFrames);
        juce::FloatVectorOperations::add (h, work, (int) highSamples);
    }

    powerAmpOversampler->processDown (frames, numFrames);

    // Back at the host rate; these sections shape the result of the curves and do not affect how
    // hard they are driven.
    presenceShelf.process (frames, frames, numFrames);
    bassPeak.processSecondOrder (frames, frames, numFrames);
    outputLowPass.processFirstOrder (frames, frames, numFrames);
}

//==============================================================================
int GravikV2Processor::compareVersions (const juce::String& first, const juce::String& second)
{
    // Parts are compared as numbers, so "1.10" comes after "1.9", which a text comparison would
    // reverse. An index past the end of a StringArray yields an empty string, which counts as 0,
    // so "2.0" equals "2.0.0". The result is −1, 0 or 1.
    juce::StringArray a, b;
    a.addTokens (first, ".", {});
    b.addTokens (second, ".", {});

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = versionPart (a[i]);
        const auto y = versionPart (b[i]);

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

void GravikV2Processor::replaceState (const juce::ValueTree& newState)
{
    // A ValueTree is a handle to shared data, so children appended below also appear in the tree
    // the caller passed in.
    auto state = newState;
    // A state without a version gives an empty string, which compares as 0 and so counts as older
    // than any version with a part above 0.
    const auto version = state.getProperty (versionProperty).toString();

    if (compareVersions (version, firstVersionWithVoicings) < 0)
    {
        // Before the edge shelf and the "High" presence voicing existed the amplifier
        // sounded as with both off. A state that names them anyway keeps its values.
        for (const auto* id : { "Edge", "PresenceMode" })
        {
            // Each id is checked separately, so a state naming only one of them gains just the
            // other. The built-in defaults have both switched on, which is why off has to be
            // written explicitly.
            if (! state.getChildWithProperty (idProperty, id).isValid())
            {
                juce::ValueTree param (paramType);
                // The null argument means no undo manager, so the added entries cannot be undone
                // as a user edit.
                param.setProperty (idProperty, id, nullptr);
                param.setProperty (valueProperty, 0, nullptr);
                state.appendChild (param, nullptr);
            }
        }
    }

    BA::PluginProcessor::replaceState (state);
}
