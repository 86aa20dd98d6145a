#include <QSNoiseGateAudioProcessor.h>
#include <QSTestSupport.h>

using namespace QSTest;

namespace
{
constexpr double rate = 48000.0;

using Gate = BA::InterleaveNoiseGate<float, 2>;

/** A gate prepared at 48 kHz with the given threshold and range (linear). */
std::unique_ptr<Gate> makeGate (float threshold, float range, int blockSize = 256)
{
    auto gate = std::make_unique<Gate>();
    gate->setRampSeconds (0.05);
    gate->prepare ({ rate, (juce::uint32) blockSize, 2 });
    gate->setThreshold (threshold);
    gate->setRangeGain (range);
    return gate;
}

/** Interleaved frames of a sine on both channels, from sample `start` on. */
std::vector<float> sineFrames (double frequency, double amplitude, int frames, int start = 0)
{
    std::vector<float> x (2 * (size_t) frames);

    for (int i = 0; i < frames; ++i)
        x[2 * (size_t) i] = x[2 * (size_t) i + 1] = (float) (amplitude * std::sin (2.0 * pi * frequency * (start + i) / rate));

    return x;
}

/** Runs frames through the gate in blocks of 256, in place. */
void run (Gate& gate, std::vector<float>& frames)
{
    const auto total = frames.size() / 2;

    for (size_t start = 0; start < total; start += 256)
        gate.process (frames.data() + 2 * start, frames.data() + 2 * start, std::min<size_t> (256, total - start));
}

/** The gate's gain once settled: output over input of a sine, over the last 0.1 s of
    a one-second run. */
double settledGain (Gate& gate, double frequency, double amplitude)
{
    const auto frames = (int) rate;
    const auto in = sineFrames (frequency, amplitude, frames);
    auto out = in;
    run (gate, out);

    auto num = 0.0, den = 0.0;
    for (size_t k = in.size() - 2 * (size_t) (0.1 * rate); k < in.size(); ++k)
    {
        num += (double) out[k] * in[k];
        den += (double) in[k] * in[k];
    }

    return num / den;
}

/** The band the envelope is taken from: first-order 350 Hz high-pass, 3960 Hz low-pass. */
double sideChainGain (double frequency)
{
    return std::abs (highPass1 (frequency, rate, 350.0) * lowPass1 (frequency, rate, 3960.0));
}

/** The envelope a sine settles to: its rectified mean after the side-chain band. */
double envelopeOf (double frequency, double amplitude)
{
    return 2.0 / pi * amplitude * sideChainGain (frequency);
}

double dB (double decibels)  { return std::pow (10.0, decibels / 20.0); }
} // namespace

//==============================================================================
TEST (QSNoiseGateBlock, OpensOnlyWhenTheBandLimitedEnvelopeExceedsTheThreshold)
{
    const auto range = (float) dB (-30.0);

    for (const auto frequency : { 1000.0, 200.0, 6000.0 })
    {
        for (const auto amplitude : { 1.0e-4, 1.0e-2, 0.5 })
        {
            SCOPED_TRACE (std::to_string (frequency) + " Hz, amplitude " + std::to_string (amplitude));
            const auto envelope = envelopeOf (frequency, amplitude);

            auto below = makeGate ((float) (envelope * dB (-1.0)), range);
            EXPECT_NEAR (settledGain (*below, frequency, amplitude), 1.0, 1.0e-3);

            auto above = makeGate ((float) (envelope * dB (1.0)), range);
            EXPECT_NEAR (settledGain (*above, frequency, amplitude), range, 1.0e-4);
        }
    }
}

TEST (QSNoiseGateBlock, ALowNoteNeedsAbout21DecibelsMoreToOpenTheGate)
{
    // The first-order 350 Hz high-pass of the side chain takes 30 Hz down by about 21 dB
    // against a note in the band.
    const auto extra = 20.0 * std::log10 (sideChainGain (1000.0) / sideChainGain (30.0));
    EXPECT_NEAR (extra, 21.0, 0.5);

    const auto threshold = (float) envelopeOf (1000.0, 0.001);
    const auto range = (float) dB (-30.0);

    auto quiet = makeGate (threshold, range);
    EXPECT_NEAR (settledGain (*quiet, 30.0, 0.001 * dB (extra - 1.5)), range, 1.0e-4);

    auto loud = makeGate (threshold, range);
    EXPECT_NEAR (settledGain (*loud, 30.0, 0.001 * dB (extra + 1.5)), 1.0, 2.0e-3);
}

TEST (QSNoiseGateBlock, RangeSetsTheGainOfTheClosedGate)
{
    // Threshold above any level the sine reaches: closed.
    for (const auto& [rangeDecibels, gain] : { std::pair { 30.0f, 0.031622777 }, { 6.0f, 0.50118723 }, { 0.0f, 1.0 }, { 100.0f, 0.0 } })
    {
        auto gate = makeGate (1.0f, QSNoiseGateAudioProcessor::rangeGainFor (rangeDecibels));
        EXPECT_NEAR (settledGain (*gate, 1000.0, 0.5), gain, 1.0e-5) << rangeDecibels << " dB";
    }
}

TEST (QSNoiseGateBlock, OpensAndClosesAlongThe100HzLowPass)
{
    const auto range = 0.1f;
    const auto amplitude = 0.3;
    const auto open = (float) (envelopeOf (1000.0, amplitude) * dB (-6.0));
    const auto closed = (float) (envelopeOf (1000.0, amplitude) * dB (6.0));
    auto gate = makeGate (open, range);

    auto settle = sineFrames (1000.0, amplitude, (int) rate);
    run (*gate, settle);

    // The reference gain filter: the bilinear first-order low-pass at 100 Hz.
    const auto n = std::tan (pi * 100.0 / rate);
    const auto b = n / (n + 1.0), a = (n - 1.0) / (n + 1.0);
    auto state = 0.0, previousTarget = 1.0, gain = 1.0;

    // 1.0 → closed → open again, each for a tenth of a second, from block boundaries.
    const auto step = (int) (0.1 * rate);
    auto position = (int) rate;

    for (const auto& [threshold, target] : { std::pair { closed, (double) range }, { open, 1.0 } })
    {
        gate->setThreshold (threshold);
        auto x = sineFrames (1000.0, amplitude, step, position);
        auto y = x;
        run (*gate, y);

        // The filter had settled at the previous target.
        state = previousTarget - b * previousTarget;

        for (int i = 0; i < step; ++i)
        {
            gain = b * target + state;
            state = b * target - a * gain;
            ASSERT_NEAR (y[2 * (size_t) i], x[2 * (size_t) i] * gain, 1.0e-5) << "sample " << i << " towards " << target;
        }

        // A tenth of the way after about 1.6 ms already, fully there long before the end.
        EXPECT_NEAR (gain, target, 1.0e-6);
        previousTarget = target;
        position += step;
    }
}

TEST (QSNoiseGateBlock, NoThresholdOpensForAnySignalButNotForDigitalSilence)
{
    const auto range = (float) dB (-30.0);
    auto gate = makeGate (QSNoiseGateAudioProcessor::thresholdFor (-100.0f), range);
    EXPECT_EQ (QSNoiseGateAudioProcessor::thresholdFor (-100.0f), 0.0f);
    EXPECT_GT (QSNoiseGateAudioProcessor::thresholdFor (-99.0f), 0.0f);

    // Digital silence leaves the envelope at exactly 0: a tone starts from the closed
    // gate's gain (the gain filter's first step away from it), and the gate then opens
    // for it however quiet it is.
    std::vector<float> silence (2 * (size_t) (0.1 * rate), 0.0f);
    run (*gate, silence);
    auto x = sineFrames (1000.0, 1.0e-7, 64, 1);
    auto y = x;
    run (*gate, y);
    const auto firstStep = std::tan (pi * 100.0 / rate) / (std::tan (pi * 100.0 / rate) + 1.0);
    EXPECT_NEAR (y[0] / x[0], range + firstStep * (1.0 - range), 1.0e-5);

    EXPECT_NEAR (settledGain (*gate, 1000.0, 1.0e-7), 1.0, 1.0e-3);
}

//==============================================================================
TEST (QSNoiseGateParameters, AreThresholdAndRangeInDecibelsWithTheUnitInTheTextOnly)
{
    QSNoiseGateAudioProcessor p;
    EXPECT_EQ (parameterIds (p), juce::String ("InputTrimmer,OutputTrimmer,AnalogPower,Threshold,Range,power"));

    struct Case
    {
        const char* id;
        float start, end, defaultValue;
        std::vector<std::pair<float, const char*>> texts;
    };

    const Case cases[] = {
        { "Threshold", -120.0f, 0.0f, -90.0f, { { -120.0f, "-oo" }, { -119.0f, "-119.0 dB" }, { -90.0f, "-90.0 dB" }, { 0.0f, "0.0 dB" } } },
        { "Range", 0.0f, 100.0f, 30.0f, { { 0.0f, "0.0 dB" }, { 30.0f, "30.0 dB" }, { 100.0f, "100.0 dB" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, c.id));
        ASSERT_NE (knob, nullptr);
        const juce::RangedAudioParameter& ranged = *knob;

        EXPECT_EQ (knob->getName (100), juce::String (c.id));
        EXPECT_EQ (knob->getNormalisableRange().start, c.start);
        EXPECT_EQ (knob->getNormalisableRange().end, c.end);
        EXPECT_EQ (knob->getNormalisableRange().interval, 1.0f);
        EXPECT_EQ (knob->get(), c.defaultValue);

        // A host shows the text followed by the label: the unit must be in one of them.
        EXPECT_EQ (knob->getLabel(), juce::String());

        for (const auto& [value, text] : c.texts)
            EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (value), 100), juce::String (text)) << value;
    }
}

TEST (QSNoiseGateProcessor, DefaultsPassASignalAboveTheThresholdAndAttenuateOneBelowBy30Decibels)
{
    // −90 dB: an envelope above about 3.2e−5 opens the gate.
    const auto threshold = std::pow (10.0, -90.0 / 20.0);
    EXPECT_NEAR (QSNoiseGateAudioProcessor::thresholdFor (-90.0f), threshold, 1.0e-9);

    QSNoiseGateAudioProcessor open, closed, reference;
    set (reference, "Range", 0.0f);

    for (auto* p : { &open, &closed, &reference })
    {
        set (*p, "AnalogPower", 0.0f);
        prepare (*p, rate, 256);
    }

    const auto amplitudeFor = [&] (double decibels) { return threshold * dB (decibels) / envelopeOf (1000.0, 1.0); };
    const auto passing = std::abs (measureGain (open, rate, 1000.0, amplitudeFor (2.0)));
    const auto attenuated = std::abs (measureGain (closed, rate, 1000.0, amplitudeFor (-2.0)));
    const auto chain = std::abs (measureGain (reference, rate, 1000.0, amplitudeFor (-2.0)));

    EXPECT_NEAR (passing / chain, 1.0, 1.0e-3);
    EXPECT_NEAR (attenuated / chain, dB (-30.0), 1.0e-4);
}

TEST (QSNoiseGateProcessor, TheEnvelopeIsTakenAfterTheInputTrim)
{
    // 3 dB below the threshold: closed; 6 dB more input trim: open.
    const auto threshold = -60.0f;
    const auto amplitude = std::pow (10.0, threshold / 20.0) * dB (-3.0) / envelopeOf (1000.0, 1.0);

    QSNoiseGateAudioProcessor untrimmed, trimmed, reference;
    set (trimmed, "InputTrimmer", 6.0f);
    set (reference, "InputTrimmer", 6.0f);
    set (reference, "Range", 0.0f);

    for (auto* p : { &untrimmed, &trimmed, &reference })
    {
        set (*p, "Threshold", threshold);
        set (*p, "AnalogPower", 0.0f);
        prepare (*p, rate, 256);
    }

    const auto chain = std::abs (measureGain (reference, rate, 1000.0, amplitude));
    EXPECT_NEAR (std::abs (measureGain (trimmed, rate, 1000.0, amplitude)) / chain, 1.0, 1.0e-3);
    EXPECT_NEAR (std::abs (measureGain (untrimmed, rate, 1000.0, amplitude)) * dB (6.0) / chain, dB (-30.0), 1.0e-4);
}
