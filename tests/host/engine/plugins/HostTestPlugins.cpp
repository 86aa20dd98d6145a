// Plug-ins that the rig host's tests load, built for the tests only and never installed.
// One source, four kinds (BA_HOST_TEST_PLUGIN_KIND):
//   1 gain: output = gain x input delayed by "latency" samples, which it reports
//   2 the same gain under another maker's name
//   3 a gain with a side-chain input bus
//   4 MIDI: adds 1 to every channel at each note-on it receives and sends no MIDI on
#include <juce_audio_processors/juce_audio_processors.h>

#ifndef BA_HOST_TEST_PLUGIN_KIND
 #error "BA_HOST_TEST_PLUGIN_KIND must be set"
#endif

namespace
{
// Fixed at compile time, so each build is one kind. Only kinds 3 and 4 are told apart in the code
// below; 1 and 2 behave alike.
constexpr int kind = BA_HOST_TEST_PLUGIN_KIND;
// Limits the parameter's range, the ring's size and a restored latency alike, so the delay can
// never outgrow the ring.
constexpr int maximumLatency = 8192;

class HostTestProcessor : public juce::AudioProcessor,
                          private juce::AudioProcessorParameter::Listener
{
public:
    HostTestProcessor()
        : juce::AudioProcessor (busesOfThisKind())
    {
        // addParameter hands ownership to the processor; the two pointers are only for access and
        // stay valid as long as it lives.
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 2.0f, 1.0f));
        addParameter (latency = new juce::AudioParameterInt (juce::ParameterID { "latency", 1 }, "Latency", 0, maximumLatency, 0));
        latency->addListener (this);
    }

    // The base class deletes the parameters after this body has run, so the listener can still be
    // removed here.
    ~HostTestProcessor() override { latency->removeListener (this); }

    using juce::AudioProcessor::processBlock;

    // Static because the base class constructor needs the result before this object's own members
    // exist.
    static BusesProperties busesOfThisKind()
    {
        auto buses = BusesProperties()
                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

        if (kind == 3)
            buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);

        return buses;
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return kind == 4; }
    bool producesMidi() const override { return kind == 4; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Looks at the main buses only; the side-chain's layout has no say in the answer.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }

    void prepareToPlay (double, int) override
    {
        // A delay of n samples needs n + 1 places, because the current sample is written before
        // the delayed one is read.
        ring.setSize (2, maximumLatency + 1);
        ring.clear();
        position = 0;
    }

    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The ring has two channels, and counting the main output bus keeps side-chain channels
        // out of the loop.
        const auto channels = juce::jmin (2, getMainBusNumOutputChannels(), buffer.getNumChannels());
        const auto g = gain->get();
        const auto delay = latency->get();
        const auto length = delay + 1;
        // Both channels must run through the same ring positions, so each starts here; the last
        // one leaves the position for the next block.
        auto start = position;

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            auto* delayed = ring.getWritePointer (channel);
            position = start;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // With latency 3 the length is 4: writing place 0 and reading place 1 returns the
                // sample written three steps earlier. With latency 0 both are place 0, so the
                // sample returns at once. The modulo on the write also brings the position back
                // into range after the latency was lowered.
                delayed[position % length] = samples[i];
                samples[i] = g * delayed[(position + 1) % length];
                position = (position + 1) % length;
            }
        }

        // Added after gain and delay, so a note counts as exactly 1 at its own sample position.
        // Three such plug-ins in a row at gain 1 give 3.
        if (kind == 4)
        {
            for (const auto event : midi)
                if (event.getMessage().isNoteOn())
                    for (int channel = 0; channel < channels; ++channel)
                        buffer.getWritePointer (channel)[event.samplePosition] += 1.0f;

            // A later plug-in can then see the note only if the host gives it the block's MIDI
            // itself.
            midi.clear();
        }
    }

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        juce::XmlElement state ("HOSTTEST");
        state.setAttribute ("gain", (double) gain->get());
        state.setAttribute ("latency", latency->get());
        copyXmlToBinary (state, destData);
    }

    // Unreadable data changes nothing, and a missing attribute falls back to its default.
    // Assigning a different latency notifies the listener, so the host learns the restored value
    // without a further call.
    void setStateInformation (const void* data, int sizeInBytes) override
    {
        if (auto state = getXmlFromBinary (data, sizeInBytes))
        {
            *gain = (float) state->getDoubleAttribute ("gain", 1.0);
            *latency = juce::jlimit (0, maximumLatency, state->getIntAttribute ("latency", 0));
        }
    }

private:
    // Reads the parameter itself because the value passed in is normalised to 0..1, not a number
    // of samples.
    void parameterValueChanged (int, float) override { setLatencySamples (latency->get()); }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterInt* latency = nullptr;
    juce::AudioBuffer<float> ring;
    int position = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HostTestProcessor();
}
