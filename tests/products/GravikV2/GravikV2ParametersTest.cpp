/*
 * Pins down what a host and a saved project see of the processor's parameters: their order,
 * ranges, defaults and texts, along with its identity, bus layouts and editor. Each test builds
 * its own processor and queries it without preparing it or running audio. Values appear on two
 * scales, a parameter's own units (7.2 on a knob, decibels at the output) and the 0 to 1 scale of
 * JUCE's host interface, so the checks convert before they compare.
 */
#include "GravikV2TestSupport.h"

using namespace GravikV2Test;

namespace
{
struct KnobCase
{
    const char* id;
    const char* name;
    // In knob units from 0 to 10, not on the normalised scale.
    float defaultValue;
};
} // namespace

TEST (GravikV2Parameters, AreTheTenControlsAndPowerInTheirOrder)
{
    GravikV2Processor p;
    juce::StringArray ids, names;

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        ids.add (ranged->paramID);
        names.add (ranged->getName (100));
    }

    // One joined string catches a missing, extra, renamed or moved parameter at once. Ids and
    // names are compared apart because they differ: "PresenceMode" is shown as "Presence Mode",
    // "power" as "Power".
    EXPECT_EQ (ids.joinIntoString (","), juce::String ("Gain,Edge,Treble,Middle,Bass,Master,Presence,PresenceMode,Cabinet,Output,power"));
    EXPECT_EQ (names.joinIntoString (","), juce::String ("Gain,Edge,Treble,Middle,Bass,Master,Presence,Presence Mode,Cabinet,Output,Power"));
}

TEST (GravikV2Parameters, KnobsRunFromZeroToTenInTenthsWithTheShippedDefaults)
{
    GravikV2Processor p;

    for (const auto& c : { KnobCase { "Gain", "Gain", 7.2f }, KnobCase { "Treble", "Treble", 6.0f },
                           KnobCase { "Middle", "Middle", 2.8f }, KnobCase { "Bass", "Bass", 4.1f },
                           KnobCase { "Master", "Master", 3.4f }, KnobCase { "Presence", "Presence", 6.4f } })
    {
        SCOPED_TRACE (c.id);
        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, c.id));
        ASSERT_NE (knob, nullptr);
        // Called through the base class because AudioParameterFloat makes its getDefaultValue and
        // getText overrides private.
        const juce::RangedAudioParameter& ranged = *knob;

        const auto& range = knob->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 10.0f);
        EXPECT_EQ (range.interval, 0.1f);
        // Skew 1 makes the knob linear: 4.1 sits at 0.41 on the normalised scale.
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_EQ (knob->get(), c.defaultValue);
        // The default is stored normalised (7.2 as 0.72), so the way back may round in the last
        // bits; the current value above is compared exactly.
        EXPECT_FLOAT_EQ (ranged.convertFrom0to1 (ranged.getDefaultValue()), c.defaultValue);
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (4.1f), 100), juce::String ("4.1"));
        // Whole numbers keep their decimal: the top of the range reads "10.0", not "10".
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (10.0f), 100), juce::String ("10.0"));
        EXPECT_EQ (knob->getLabel(), juce::String());
    }
}

TEST (GravikV2Parameters, SwitchesAndChoicesDefaultToEdgeOnHighPresenceAndTheCabinet)
{
    GravikV2Processor p;

    auto* edge = dynamic_cast<juce::AudioParameterBool*> (&parameter (p, "Edge"));
    ASSERT_NE (edge, nullptr);
    EXPECT_TRUE (edge->get());

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&parameter (p, "PresenceMode"));
    ASSERT_NE (mode, nullptr);
    // The order of the choices is part of the contract, since the parameter's value is the index:
    // 1 means "High" here and "4x12 V30" for the cabinet below.
    EXPECT_EQ (mode->choices, (juce::StringArray { "Mid", "High" }));
    EXPECT_EQ (mode->getIndex(), 1);

    auto* cabinet = dynamic_cast<juce::AudioParameterChoice*> (&parameter (p, "Cabinet"));
    ASSERT_NE (cabinet, nullptr);
    EXPECT_EQ (cabinet->choices, (juce::StringArray { "Bypass", "4x12 V30" }));
    EXPECT_EQ (cabinet->getIndex(), 1);

    EXPECT_TRUE (p.isParameterOn ("power"));
}

TEST (GravikV2Parameters, OutputPutsZeroDecibelsAtTheMiddleOfTheKnob)
{
    GravikV2Processor p;
    auto* output = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, "Output"));
    ASSERT_NE (output, nullptr);

    const auto& range = output->getNormalisableRange();
    EXPECT_EQ (range.start, -120.0f);
    EXPECT_EQ (range.end, 12.0f);
    EXPECT_EQ (range.interval, 0.1f);
    // Zero decibels lies 120/132 = 0.909 of the way up the range. The skew that moves this point
    // to one half is log (0.5) / log (0.909) = 7.2725.
    EXPECT_NEAR (range.skew, 7.2725, 1.0e-4);
    EXPECT_NEAR (output->convertTo0to1 (0.0f), 0.5f, 1.0e-6);
    EXPECT_EQ (output->get(), 0.0f);
}

TEST (GravikV2Parameters, OutputShowsMinusInfinityBelowMinus119AndOneDecimalInDecibelsAbove)
{
    GravikV2Processor p;
    auto& output = parameter (p, "Output");

    // The two values around the limit show where the text switches: −119.1 already reads "-oo",
    // −119.0 still reads as a number. With this skew −119 dB is only about 4e-16 on the normalised
    // scale, yet must survive the trip through it.
    const std::pair<float, const char*> cases[] = {
        { -120.0f, "-oo" }, { -119.1f, "-oo" }, { -119.0f, "-119.0 dB" }, { -6.5f, "-6.5 dB" },
        { 0.0f, "0.0 dB" }, { 3.3f, "3.3 dB" }, { 12.0f, "12.0 dB" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (output.getText (output.convertTo0to1 (value), 100), juce::String (text)) << value;

    // Text typed by a user goes the other way: "-oo" must land exactly on the bottom of the range,
    // and the unit after a number must not disturb the parsing.
    EXPECT_EQ (output.convertFrom0to1 (output.getValueForText ("-oo")), -120.0f);
    EXPECT_NEAR (output.convertFrom0to1 (output.getValueForText ("-6.5 dB")), -6.5f, 1.0e-4);
}

TEST (GravikV2Parameters, DefaultsComeFromTheBuiltInStateDocument)
{
    const auto xml = juce::parseXML (GravikV2Processor::getDefaultStateDocument());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("GravikV2"));
    // The version of the state document, which is not the product version that IdentityAndTail
    // checks.
    EXPECT_EQ (xml->getStringAttribute ("version"), juce::String ("2.0.0"));
    EXPECT_EQ (xml->getIntAttribute ("lastUIWidth"), 1059);
    EXPECT_EQ (xml->getIntAttribute ("lastUIHeight"), 581);

    GravikV2Processor p;

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        SCOPED_TRACE (id);
        auto& ranged = parameter (p, id);
        // The document holds values in the parameter's own units, so the normalised default is
        // converted before the comparison.
        EXPECT_FLOAT_EQ (ranged.convertFrom0to1 (ranged.getDefaultValue()), (float) param->getDoubleAttribute ("value"));
    }
}

TEST (GravikV2Parameters, IdentityAndTail)
{
    GravikV2Processor p;
    EXPECT_EQ (p.getName(), juce::String ("BA Gravik V2"));
    EXPECT_EQ (p.getStateTypeName(), juce::String ("GravikV2"));
    EXPECT_STREQ (p.getProductIdentity().version, "3.0.2");
    EXPECT_EQ (p.getTailLengthSeconds(), 1.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
}

TEST (GravikV2Layouts, AcceptMonoAndStereoPairsAndLayoutsWithoutInputOrOutput)
{
    GravikV2Processor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    // One bus in each direction; a disabled channel set stands for a side the host does not
    // connect.
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (p.isBusesLayoutSupported (layout (mono, mono)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (none, stereo)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (stereo, none)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (none, mono)));

    // Mono may widen to stereo, but stereo is not folded down to mono, and one surround side is
    // enough to refuse a layout.
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (surround, surround)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (stereo, surround)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (mono, surround)));

    // Asking about layouts has not changed the current one: the processor still has its default
    // stereo pair.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (GravikV2Parameters, HostsGetAGenericEditorForNow)
{
    GravikV2Processor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    // An editor refers to its processor even while it is being destroyed, so it has to go first.
    editor.reset();
}
