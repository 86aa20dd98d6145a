/*
 * Checks a convolution engine against a slow reference sum and against three results known in
 * advance: an impulse, silence after a reset, and an empty response. The tests build the engine
 * from a response buffer, then pass float channel pointers to process, with input and output the
 * same memory. Random data comes from fixed seeds, so a failing run can be repeated exactly.
 */
#include <framework/plugin/ConvolutionEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The envelope falls from 1 at the first sample to about 0.05 (e to the power −3) at the last,
// whatever the length. One generator fills the channels in turn, so two channels of one buffer
// hold different noise.
juce::AudioBuffer<float> makeDecayingNoise (int numChannels, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> response (numChannels, length);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            response.setSample (c, i, noise (random) * std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (length)));

    return response;
}

// Plain time-domain convolution in double precision: the reference. Each non-zero input
// sample adds the response it starts, so sparse inputs are cheap.
std::vector<double> convolveDirect (const float* x, int numSamples, const float* h, int length)
{
    // Only numSamples outputs are kept. The inner loop stops at m + k < numSamples, so the tail
    // that would ring on past the input is cut off, as it is in the engine's output.
    std::vector<double> y (static_cast<size_t> (numSamples), 0.0);

    for (int m = 0; m < numSamples; ++m)
    {
        if (x[m] == 0.0f)
            continue;

        for (int k = 0; k < length && m + k < numSamples; ++k)
            y[static_cast<size_t> (m + k)] += static_cast<double> (h[k]) * static_cast<double> (x[m]);
    }

    return y;
}

struct Case
{
    int responseLength;
    int responseChannels;
    int signalChannels;
    // Acts only when responseChannels is 2.
    bool identicalChannels;
};

class ConvolutionEngineAgainstDirectForm : public ::testing::TestWithParam<Case>
{
};

TEST_P (ConvolutionEngineAgainstDirectForm, MatchesDirectConvolutionForIrregularCallSizes)
{
    const auto param = GetParam();
    auto response = makeDecayingNoise (param.responseChannels, param.responseLength, 3);

    // The generator never gives two equal channels by itself, so channel 0 is copied over channel
    // 1 to get a stereo response with the same content on both sides.
    if (param.identicalChannels && param.responseChannels == 2)
        response.copyFrom (1, 0, response, 0, 0, param.responseLength);

    BA::ConvolutionEngine engine (response);

    // 3000 samples more than the response, so the last part of the output depends on every
    // response sample.
    const int numSamples = param.responseLength + 3000;
    auto input = makeDecayingNoise (param.signalChannels, numSamples, 5);
    input.applyGain (4.0f);

    // Long responses: a sparse input (every 37th sample) keeps the reference quick.
    if (param.responseLength > 10000)
        for (int c = 0; c < param.signalChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (i % 37 != 0)
                    input.setSample (c, i, 0.0f);
    // The engine overwrites its buffer, while the reference still needs the untouched input
    // afterwards.
    juce::AudioBuffer<float> output (input);

    // Calls of every size from 1 up, in place, crossing every partition boundary.
    std::mt19937 random (9);
    std::uniform_int_distribution<int> callSize (1, 700);

    for (int done = 0; done < numSamples;)
    {
        // The last call is cut to what is left, so the sizes add up to exactly numSamples.
        const auto n = std::min (numSamples - done, callSize (random));
        // Rebuilt for each call because the pointers must start at the first unprocessed sample.
        std::vector<float*> channels;

        for (int c = 0; c < param.signalChannels; ++c)
            channels.push_back (output.getWritePointer (c, done));

        engine.process (channels.data(), channels.data(), param.signalChannels, n);
        done += n;
    }

    for (int c = 0; c < param.signalChannels; ++c)
    {
        // A mono response serves both signal channels: with one response channel, c = 1 gives
        // min(1, 0) = 0.
        const auto responseChannel = std::min (c, param.responseChannels - 1);
        const auto expected = convolveDirect (input.getReadPointer (c), numSamples, response.getReadPointer (responseChannel), param.responseLength);

        double peak = 0.0, worst = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            peak = std::max (peak, std::abs (expected[static_cast<size_t> (i)]));
            worst = std::max (worst, std::abs (expected[static_cast<size_t> (i)] - output.getSample (c, i)));
        }

        // The tolerance grows with the signal but never drops below 2e-6: a peak of 50 allows
        // 1e-4, a peak of 0.1 still allows 2e-6.
        EXPECT_LT (worst, 2.0e-6 * std::max (1.0, peak)) << "channel " << c << ", peak " << peak;
    }
}

// Lengths 19200 and 35666 take the sparse input. At 35666 the signal has 38666 samples, of which
// 1046 per channel are non-zero.
INSTANTIATE_TEST_SUITE_P (Responses, ConvolutionEngineAgainstDirectForm,
                          ::testing::Values (Case { 1, 1, 1, false },
                                             Case { 7, 1, 2, false },
                                             Case { 64, 1, 2, false },
                                             Case { 65, 1, 2, false },
                                             Case { 128, 2, 2, true },
                                             Case { 1500, 2, 2, false },
                                             Case { 4852, 1, 2, false },
                                             Case { 4852, 1, 1, false },
                                             Case { 19200, 1, 2, false },
                                             Case { 9000, 2, 2, false },
                                             Case { 35666, 1, 2, false }));

TEST (ConvolutionEngine, AnImpulseComesOutAsTheResponseFromTheFirstSample)
{
    const auto response = makeDecayingNoise (1, 3000, 21);
    BA::ConvolutionEngine engine (response);

    std::vector<float> left (4000, 0.0f), right (4000, 0.0f);
    left[0] = 1.0f;
    // A different sign and level on the right shows up swapped or mixed channels, though both
    // share one response.
    right[0] = -0.5f;
    float* channels[] = { left.data(), right.data() };
    // One call of 4000 samples outlasts the 3000-sample response, so the last 1000 outputs must be
    // zero within the tolerance.
    engine.process (channels, channels, 2, 4000);

    for (int i = 0; i < 4000; ++i)
    {
        const auto h = i < 3000 ? response.getSample (0, i) : 0.0f;
        ASSERT_NEAR (left[static_cast<size_t> (i)], h, 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (right[static_cast<size_t> (i)], -0.5f * h, 1.0e-6f) << "sample " << i;
    }
}

TEST (ConvolutionEngine, ResetForgetsThePreviousSignal)
{
    const auto response = makeDecayingNoise (1, 2000, 4);
    BA::ConvolutionEngine engine (response);

    std::vector<float> loud (1000, 1.0f);
    float* loudChannels[] = { loud.data() };
    // 1000 samples into a 2000-sample response leave a tail of 1999 more. Without the reset it
    // would sound in the next call, and 3000 samples of silence are long enough to show all of it.
    engine.process (loudChannels, loudChannels, 1, 1000);
    engine.reset();

    std::vector<float> silence (3000, 0.0f);
    float* silentChannels[] = { silence.data() };
    engine.process (silentChannels, silentChannels, 1, 3000);

    EXPECT_TRUE (std::all_of (silence.begin(), silence.end(), [] (float s) { return s == 0.0f; }));
}

TEST (ConvolutionEngine, AnEmptyResponsePassesTheSignalThrough)
{
    // No channels and no samples. The plain sum over an empty response would be silence, so
    // pass-through is a separate rule of the engine, checked here for exact equality.
    BA::ConvolutionEngine engine (juce::AudioBuffer<float> {});

    std::vector<float> signal { 0.25f, -1.0f, 0.5f, 0.0f, 0.125f };
    const auto original = signal;
    float* channels[] = { signal.data() };
    engine.process (channels, channels, 1, static_cast<int> (signal.size()));

    EXPECT_EQ (signal, original);
}
} // namespace
