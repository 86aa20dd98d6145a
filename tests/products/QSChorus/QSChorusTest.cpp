#include <QSChorusAudioProcessor.h>
#include <QSTestSupport.h>

using namespace QSTest;

namespace
{
const QSBaseAudioProcessor::StageGains chorusGains { std::pow (10.0f, -0.75f), std::pow (10.0f, -0.05f), std::pow (10.0f, 0.95f) };

std::unique_ptr<QSChorusAudioProcessor> makeChorus (double rate, float rateKnob, float depthKnob, int blockSize = 256)
{
    auto p = std::make_unique<QSChorusAudioProcessor>();
    set (*p, "AnalogPower", 0.0f);
    set (*p, "Rate", rateKnob);
    set (*p, "Depth", depthKnob);
    prepare (*p, rate, blockSize);
    return p;
}

/** The copy's filters: 390 Hz high-pass, two 3.4 kHz low-passes (the second +2 dB) and a
    −10 dB peak at 1541 Hz. */
Complex wetResponse (double f, double rate)
{
    const auto q = 0.70710677;
    const auto peak = digital ([] (Complex s, double w)
                               {
                                   const auto g = std::pow (10.0, -0.5);
                                   return (s * s + w * s + w * w) / (s * s + (1.0 / g) * w * s + w * w);
                               },
                               f, rate, 1541.0);
    return highPass2 (f, rate, 390.0, q) * lowPass2 (f, rate, 3400.0, q) * lowPass2 (f, rate, 3400.0, q, std::pow (10.0, 0.1)) * peak;
}

/** Unit impulses every `spacing` samples from `first` on. */
juce::AudioBuffer<float> impulses (int samples, int first, int spacing)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();

    for (int i = first; i < samples; i += spacing)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.5f);

    return b;
}

/** Where each impulse's delayed copy comes out, in samples after the impulse: the lag at
    which the output best matches the copy's shape, taken from a run without sweep whose
    lag is the base delay. Sub-sample by a parabola through the best three lags. */
std::vector<double> echoLags (const juce::AudioBuffer<float>& swept, const juce::AudioBuffer<float>& unswept,
                              int first, int spacing, int baseDelay, int searchFrom, int searchTo)
{
    constexpr int before = 40, after = 160;
    std::vector<double> shape;

    for (int m = -before; m < after; ++m)
        shape.push_back (unswept.getSample (0, first + baseDelay + m));

    const auto correlation = [&] (int impulse, int lag)
    {
        auto sum = 0.0;
        for (int m = -before; m < after; ++m)
            sum += shape[(size_t) (m + before)] * swept.getSample (0, impulse + lag + m);
        return sum;
    };

    std::vector<double> lags;

    for (int impulse = first; impulse + searchTo + after < swept.getNumSamples(); impulse += spacing)
    {
        auto best = searchFrom;

        for (int lag = searchFrom; lag <= searchTo; ++lag)
            if (correlation (impulse, lag) > correlation (impulse, best))
                best = lag;

        const auto a = correlation (impulse, best - 1), b = correlation (impulse, best), c = correlation (impulse, best + 1);
        lags.push_back (best + 0.5 * (a - c) / (a - 2.0 * b + c));
    }

    return lags;
}

/** The sweep's triangle at a phase 0 .. 2π: −1 at 0, 1 at π, read as the chorus reads
    it, from 128 points over −π .. π with linear interpolation (so its tip, between two
    points, is cut a little). */
double triangleAt (double phase)
{
    const auto exact = [] (double x) { return x < 0.0 ? 1.0 + x * 2.0 / pi : 1.0 - x * 2.0 / pi; };
    const auto position = phase / (2.0 * pi) * 127.0;
    const auto k = std::min (126, (int) position);
    const auto x0 = -pi + 2.0 * pi * k / 127.0, x1 = -pi + 2.0 * pi * (k + 1) / 127.0;
    return exact (x0) + (exact (x1) - exact (x0)) * (position - k);
}
} // namespace

//==============================================================================
TEST (QSChorusParameters, AreRateAndDepthFromZeroToTen)
{
    QSChorusAudioProcessor p;
    EXPECT_EQ (parameterIds (p), juce::String ("InputTrimmer,OutputTrimmer,AnalogPower,Rate,Depth,power"));

    for (const auto& [id, defaultValue] : { std::pair { "Rate", 1.0f }, { "Depth", 3.0f } })
    {
        SCOPED_TRACE (id);
        auto* knob = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, id));
        ASSERT_NE (knob, nullptr);
        const juce::RangedAudioParameter& ranged = *knob;
        EXPECT_EQ (knob->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (knob->getNormalisableRange().end, 10.0f);
        EXPECT_EQ (knob->getNormalisableRange().interval, 0.1f);
        EXPECT_EQ (knob->get(), defaultValue);
        EXPECT_EQ (knob->getLabel(), juce::String());
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (2.5f), 100), juce::String ("2.5"));
    }

    EXPECT_FLOAT_EQ (QSChorusAudioProcessor::rateFor (0.0f), 0.315f);
    EXPECT_FLOAT_EQ (QSChorusAudioProcessor::rateFor (1.0f), 3.65f);
}

TEST (QSChorusComb, NoDepthAddsTheFilteredCopy20MillisecondsLateWhateverTheRate)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto rateKnob : { 0.0f, 10.0f })
        {
            auto p = makeChorus (rate, rateKnob, 0.0f);

            // 882 samples at 44.1 kHz, 960 at 48 kHz.
            const auto base = std::floor (0.02 * rate);
            EXPECT_EQ (p->getBaseDelaySamples(), (int) base);

            for (const auto f : { 100.0, 300.0, 777.0, 1000.0, 1541.0, 2500.0, 5000.0 })
            {
                const auto comb = 1.0 + wetResponse (f, rate) * std::polar (1.0, -2.0 * pi * f * base / rate);
                const auto expected = cleanStageResponse (f, rate, chorusGains) * comb;
                const auto measured = measureGain (*p, rate, f, 0.1);

                EXPECT_NEAR (decibels (std::abs (measured)), decibels (std::abs (expected)), 0.05)
                    << rate << " Hz rate, Rate " << rateKnob << ", " << f << " Hz";
            }
        }
    }
}

TEST (QSChorusSweep, FullDepthSweepsTheDelayBetween13And27MillisecondsAtTheRatesFrequency)
{
    constexpr double rate = 48000.0;
    constexpr int first = 480, spacing = 1440; // an impulse every 30 ms
    const auto base = 960;
    const auto depth = 0.007 * rate;

    for (const auto& [rateKnob, seconds] : { std::pair { 0.0f, 3.5 }, { 10.0f, 1.2 } })
    {
        SCOPED_TRACE ("Rate " + std::to_string (rateKnob));
        const auto input = impulses ((int) (seconds * rate), first, spacing);

        auto unswept = makeChorus (rate, rateKnob, 0.0f);
        auto swept = makeChorus (rate, rateKnob, 10.0f);
        const auto lags = echoLags (render (*swept, input), render (*unswept, input), first, spacing, base,
                                    (int) (0.012 * rate), (int) (0.028 * rate));
        ASSERT_GT (lags.size(), 30u);

        // The sweep starts at phase 0 (the triangle's low point) with the first sample
        // after prepare; each copy comes out where the delay at that moment reaches it.
        const auto frequency = QSChorusAudioProcessor::rateFor (rateKnob / 10.0f);
        auto lowest = 1.0e9, highest = 0.0;

        for (size_t k = 0; k < lags.size(); ++k)
        {
            const auto impulse = first + (double) k * spacing;
            auto expected = (double) base;

            for (int iteration = 0; iteration < 20; ++iteration)
                expected = base + depth * triangleAt (std::fmod (2.0 * pi * frequency * (impulse + expected) / rate, 2.0 * pi));

            EXPECT_NEAR (lags[k], expected, 1.0) << "impulse " << k;
            lowest = std::min (lowest, lags[k]);
            highest = std::max (highest, lags[k]);
        }

        // Slow enough for the impulses to catch the turns of the sweep.
        if (rateKnob == 0.0f)
        {
            EXPECT_NEAR (lowest / rate, 0.013, 0.0005);
            EXPECT_NEAR (highest / rate, 0.027, 0.0005);
        }
    }
}

TEST (QSChorusSweep, ANewDepthGlidesInOver50Milliseconds)
{
    constexpr double rate = 48000.0;
    constexpr int first = 480, spacing = 1440;
    const auto base = 960;
    const auto input = impulses ((int) (0.6 * rate), first, spacing);

    auto unswept = makeChorus (rate, 10.0f, 0.0f);
    auto swept = makeChorus (rate, 10.0f, 0.0f);
    const auto reference = render (*unswept, input);

    // The depth jumps from 0 to full at the second impulse's block.
    const auto head = render (*swept, impulses (first + spacing - 64, first, spacing));
    set (*swept, "Depth", 10.0f);
    const auto tail = render (*swept, [&]
    {
        juce::AudioBuffer<float> rest (2, input.getNumSamples() - head.getNumSamples());
        for (int c = 0; c < 2; ++c)
            rest.copyFrom (c, 0, input, c, head.getNumSamples(), rest.getNumSamples());
        return rest;
    }());

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        output.copyFrom (c, 0, head, c, 0, head.getNumSamples());
        output.copyFrom (c, head.getNumSamples(), tail, c, 0, tail.getNumSamples());
    }

    const auto lags = echoLags (output, reference, first, spacing, base, (int) (0.012 * rate), (int) (0.028 * rate));
    const auto change = (double) head.getNumSamples();

    EXPECT_NEAR (lags[0], base, 0.2);

    // Within the ramp the sweep can reach only as far as the depth has come.
    for (size_t k = 1; k < lags.size(); ++k)
    {
        const auto at = first + (double) k * spacing + lags[k];
        const auto reach = 0.007 * rate * juce::jlimit (0.0, 1.0, (at - change) / 2400.0);
        EXPECT_LE (std::abs (lags[k] - base), reach + 1.0) << "impulse " << k;
    }

    auto widest = 0.0;
    for (auto lag : lags)
        widest = std::max (widest, std::abs (lag - base));

    EXPECT_GT (widest, 0.005 * rate) << "full depth reached after the ramp";
}

TEST (QSChorusChannels, EqualInputsGiveEqualOutputs)
{
    constexpr double rate = 44100.0;
    juce::Random random (3);
    juce::AudioBuffer<float> noise (1, (int) rate);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);

    QSChorusAudioProcessor stereo, monoIn;
    set (stereo, "Depth", 10.0f);
    set (monoIn, "Depth", 10.0f);
    prepare (stereo, rate, 512, 2, 2);
    prepare (monoIn, rate, 512, 1, 2);

    for (auto* p : { &stereo, &monoIn })
    {
        const auto out = render (*p, noise, 512);
        EXPECT_TRUE (BA::Test::bitIdentical (out.getReadPointer (0), out.getReadPointer (1), out.getNumSamples()));
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f);
    }
}

namespace
{
/** A host's transport, rolling from a sample position. */
struct RollingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        return info;
    }

    bool playing = true;
    juce::int64 position = 0;
};

/** Renders blocks with the play head advancing by each block, as a host's would. */
juce::AudioBuffer<float> renderRolling (QSChorusAudioProcessor& p, RollingPlayHead& head, const juce::AudioBuffer<float>& input, int blockSize = 256)
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (2, n);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, n);

        p.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, n);

        if (head.playing)
            head.position += n;
    }

    return output;
}
} // namespace

TEST (QSChorusSweep, APassagePlayedFromTheSameSongPositionSoundsTheSame)
{
    // Renders of the same passage, an offline bounce twice or a take recorded again,
    // must not depend on how long the chorus ran before the transport started.
    constexpr double rate = 48000.0;
    juce::Random random (8);
    juce::AudioBuffer<float> passage (2, (int) rate), silence (2, (int) (0.37 * rate));
    silence.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < passage.getNumSamples(); ++i)
            passage.setSample (c, i, random.nextFloat() - 0.5f);

    auto first = makeChorus (rate, 6.0f, 10.0f);
    auto second = makeChorus (rate, 6.0f, 10.0f);
    RollingPlayHead firstHead, secondHead;
    first->setPlayHead (&firstHead);
    second->setPlayHead (&secondHead);

    // The second one idles, stopped, for a while before the transport starts.
    secondHead.playing = false;
    renderRolling (*second, secondHead, silence);

    firstHead.position = secondHead.position = 96000;
    secondHead.playing = true;
    const auto a = renderRolling (*first, firstHead, passage);
    const auto b = renderRolling (*second, secondHead, passage);

    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (BA::Test::bitIdentical (a.getReadPointer (c), b.getReadPointer (c), a.getNumSamples())) << c;

    // The sweep is where it would be had it run from the song's start: a transport that
    // rolls into the passage sounds (nearly) the same as one started at it.
    auto rolledIn = makeChorus (rate, 6.0f, 10.0f);
    RollingPlayHead rolledHead;
    rolledIn->setPlayHead (&rolledHead);
    juce::AudioBuffer<float> lead (2, 96000);
    lead.clear();
    renderRolling (*rolledIn, rolledHead, lead);
    const auto r = renderRolling (*rolledIn, rolledHead, passage);

    auto difference = 0.0, level = 0.0;
    for (int i = 0; i < r.getNumSamples(); ++i)
    {
        difference += std::pow (r.getSample (0, i) - a.getSample (0, i), 2.0);
        level += std::pow (a.getSample (0, i), 2.0);
    }

    EXPECT_LT (difference / level, 1.0e-4);

    for (auto* p : { first.get(), second.get(), rolledIn.get() })
        p->setPlayHead (nullptr);
}
