/*
 * Checks a two-channel oversampling chain that works on interleaved frames: left and right
 * alternate behind a single pointer, so a block of one channel and n samples covers 2n floats.
 * Chains are built, then given their block size, then run up and down. The up call leaves its
 * frames in storage owned by the chain and the down call reads them from there, which lets a test
 * inspect or replace them in between. Filter state carries over from block to block. Most results
 * are judged by projecting the output onto a known sine, others by exact comparison or against the
 * stages run singly.
 */
#include <framework/plugin/OversamplingInterleave.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Chain = BA::OversamplingInterleave<float, 2>;

// The stages must exist before initProcessing, which sizes a buffer for each of them from
// maximumFrames. Tests then pass blocks of at most that many frames.
std::unique_ptr<Chain> makeChain (int numPolyphaseStages, size_t maximumFrames)
{
    auto chain = std::make_unique<Chain>();
    chain->buildChain (numPolyphaseStages);
    chain->initProcessing (maximumFrames);
    return chain;
}

// Runs interleaved frames up and down in blocks; returns the down-sampled frames.
std::vector<float> roundTrip (Chain& chain, const std::vector<float>& input, size_t blockFrames)
{
    std::vector<float> output (input.size(), 0.0f);
    const auto numFrames = input.size() / 2;

    for (size_t start = 0; start < numFrames; start += blockFrames)
    {
        // The last block takes what is left: 200 frames in blocks of 64 run as 64, 64, 64 and 8.
        const auto n = std::min (blockFrames, numFrames - start);
        const float* in[] = { input.data() + 2 * start };
        float* out[] = { output.data() + 2 * start };
        // The block counts frames, not floats: one channel, n samples, with 2n floats behind the
        // pointer. This is also why the pointers above advance by 2 * start.
        const Chain::ConstBlock inBlock (in, 1, n);
        Chain::Block outBlock (out, 1, n);
        // The returned block is dropped here because processSamplesDown takes its input from the
        // chain itself; outBlock only says where the result goes and how many frames to write.
        chain.processSamplesUp (inBlock);
        chain.processSamplesDown (outBlock);
    }

    return output;
}

// The sine starts at phase zero on frame 0, the same reference measureTone uses, so a phase
// measured later is the shift added by the chain. A negative level flips the sign of that channel.
std::vector<float> interleavedSine (double cyclesPerSample, size_t numFrames, float leftLevel, float rightLevel)
{
    std::vector<float> frames (2 * numFrames);

    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto s = static_cast<float> (std::sin (2.0 * M_PI * cyclesPerSample * static_cast<double> (i)));
        frames[2 * i] = leftLevel * s;
        frames[2 * i + 1] = rightLevel * s;
    }

    return frames;
}

// Amplitude and phase of a known frequency in one channel of interleaved frames, by
// Hann-windowed projection onto sine and cosine over [first, end); the window keeps a
// strong tone from leaking into the measurement of a weak one nearby.
struct Tone { double amplitude, phase; };

// Frames are counted per channel, so first and end are frame indices, and end must lie above first
// or the weights sum to zero.
Tone measureTone (const float* frames, size_t channel, size_t first, size_t end, double cyclesPerSample)
{
    double s = 0.0, c = 0.0, weights = 0.0;
    const auto n = static_cast<double> (end - first);

    for (auto i = first; i < end; ++i)
    {
        // The half-sample offset makes the window symmetric with no zero weight at its ends. For
        // four frames the weights are about 0.146, 0.854, 0.854 and 0.146, which sum to 2.
        const auto w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (static_cast<double> (i - first) + 0.5) / n);
        // The angle runs on the absolute index, not on i - first, so the phase stays relative to
        // frame 0 however many settling frames are skipped.
        const auto angle = 2.0 * M_PI * cyclesPerSample * static_cast<double> (i);
        s += w * frames[2 * i + channel] * std::sin (angle);
        c += w * frames[2 * i + channel] * std::cos (angle);
        weights += w;
    }

    // For A·sin(angle + p) the sums come to about A·cos(p) and A·sin(p), each times half the total
    // weight. Hence the factor 2 restores A, and atan2 (c, s) gives p, negative for a delayed
    // tone. The amplitude carries no sign.
    return { 2.0 * std::hypot (s, c) / weights, std::atan2 (c, s) };
}

// The floor keeps a silent measurement finite: a gain of zero reads as -240 dB instead of minus
// infinity.
double toDecibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

//==============================================================================
TEST (OversamplingInterleave, APassThroughChainReturnsTheFramesUnchanged)
{
    auto chain = makeChain (0, 64);
    EXPECT_EQ (chain->getOversamplingFactor(), 1u);
    // Zero polyphase stages still leave one stage in the chain, which passes frames through with
    // factor 1 and no latency.
    ASSERT_EQ (chain->getNumStages(), 1u);
    EXPECT_EQ (chain->getStage (0).getLatencyInSamples(), 0.0f);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (2 * 200);

    for (auto& s : input)
        s = noise (random);

    // The comparison is exact, and the 200 frames end in a short block of 8, so partial blocks are
    // covered too.
    EXPECT_EQ (roundTrip (*chain, input, 64), input);
}

TEST (OversamplingInterleave, ChainsHaveTheFactorOfTheirStages)
{
    EXPECT_EQ (makeChain (1, 16)->getOversamplingFactor(), 2u);
    EXPECT_EQ (makeChain (2, 16)->getOversamplingFactor(), 4u);
    // Requests outside 0 to 2 are clamped: 7 gives the same factor as 2, and -1 the same as 0.
    EXPECT_EQ (makeChain (7, 16)->getOversamplingFactor(), 4u);
    EXPECT_EQ (makeChain (-1, 16)->getOversamplingFactor(), 1u);
}

TEST (OversamplingInterleave, AFactorFourChainGivesFourTimesTheFramesAndWritesExactlyNBack)
{
    auto chain = makeChain (2, 64);
    std::vector<float> input (2 * 37, 0.25f);
    // Three frames more than the block are filled with a marker, so floats 74 to 79 reveal a write
    // past frame 37. The block is also shorter than the 64 frames prepared for.
    std::vector<float> output (2 * 40, -7.0f);

    const float* in[] = { input.data() };
    float* out[] = { output.data() };
    const auto up = chain->processSamplesUp (Chain::ConstBlock (in, 1, 37));
    EXPECT_EQ (up.getNumSamples(), 4u * 37u);
    EXPECT_EQ (up.getNumChannels(), 1u);

    Chain::Block outBlock (out, 1, 37);
    chain->processSamplesDown (outBlock);

    for (size_t i = 2 * 37; i < output.size(); ++i)
        EXPECT_EQ (output[i], -7.0f) << "float " << i << " beyond the block was written";
}

TEST (OversamplingInterleave, BeforeInitProcessingNothingIsProcessed)
{
    Chain chain;
    chain.buildChain (1);
    std::vector<float> frames (2 * 8, 0.5f);
    const float* in[] = { frames.data() };
    // Input and output are the same memory, so the final comparison shows that the down call
    // leaves the caller's frames alone rather than clearing them.
    float* out[] = { frames.data() };

    EXPECT_EQ (chain.processSamplesUp (Chain::ConstBlock (in, 1, 8)).getNumSamples(), 0u);
    Chain::Block outBlock (out, 1, 8);
    chain.processSamplesDown (outBlock);
    EXPECT_EQ (frames, std::vector<float> (2 * 8, 0.5f));
}

TEST (OversamplingInterleave, InitProcessingReallocatesOnlyForANewSize)
{
    auto chain = makeChain (2, 128);
    auto* first = chain->getStage (0).getBuffer().getReadPointer (0);
    auto* second = chain->getStage (1).getBuffer().getReadPointer (0);
    // Buffer sizes are in floats: 2 channels × factor 4 × 128 frames gives 1024 for the second
    // stage. The first stage runs at factor 2 and needs half of that.
    EXPECT_EQ (chain->getStage (1).getBuffer().getNumSamples(), 2 * 4 * 128);

    chain->initProcessing (128);
    EXPECT_EQ (chain->getStage (0).getBuffer().getReadPointer (0), first);
    EXPECT_EQ (chain->getStage (1).getBuffer().getReadPointer (0), second);

    // Only sizes are compared after the change, since an allocator may return an address used
    // before and differing pointers are not guaranteed.
    chain->initProcessing (4096);
    EXPECT_EQ (chain->getStage (0).getBuffer().getNumSamples(), 2 * 2 * 4096);
    EXPECT_EQ (chain->getStage (1).getBuffer().getNumSamples(), 2 * 4 * 4096);
}

//==============================================================================
class PolyphaseChains : public ::testing::TestWithParam<int>
{
};

TEST_P (PolyphaseChains, ConstantInputSettlesToOne)
{
    auto chain = makeChain (GetParam(), 256);
    const auto output = roundTrip (*chain, std::vector<float> (2 * 4000, 1.0f), 256);

    // The filters start from zero state, so the first 3000 frames are left to settle and only the
    // last 1000 are checked.
    for (size_t i = 2 * 3000; i < output.size(); ++i)
        ASSERT_NEAR (output[i], 1.0f, 1.0e-5f) << "float " << i;
}

TEST_P (PolyphaseChains, LeftAndRightNeverMix)
{
    auto chain = makeChain (GetParam(), 100);
    std::mt19937 random (4);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (2 * 1000, 0.0f);

    for (size_t i = 0; i < 1000; ++i)
        input[2 * i] = noise (random);

    std::vector<float> output (input.size());

    // The loop is written out instead of calling roundTrip because the up-sampled frames are
    // checked between the two calls. The right input is exactly zero, so a single nonzero float
    // there can only come from the left.
    for (size_t start = 0; start < 1000; start += 100)
    {
        const float* in[] = { input.data() + 2 * start };
        float* out[] = { output.data() + 2 * start };
        const auto up = chain->processSamplesUp (Chain::ConstBlock (in, 1, 100));

        for (size_t i = 0; i < up.getNumSamples(); ++i)
            ASSERT_EQ (up.getSample (0, static_cast<int> (2 * i + 1)), 0.0f);

        Chain::Block outBlock (out, 1, 100);
        chain->processSamplesDown (outBlock);
    }

    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ (output[2 * i + 1], 0.0f);

    // A chain that wrote nothing would also pass the zero check above, so this demands some signal
    // on the left. At frequency zero the sine vanishes and the cosine is 1, which makes the
    // amplitude twice the windowed mean.
    EXPECT_GT (measureTone (output.data(), 0, 0, 1000, 0.0).amplitude + std::abs (output[2 * 500]), 0.0);
}

// Up and down together must pass the band below 0.4 × fs flat, for both channels.
TEST_P (PolyphaseChains, PassesTheBandBelowFourTenthsOfTheRate)
{
    for (const auto frequency : { 0.01, 0.1, 0.2, 0.3, 0.35, 0.4 })
    {
        // A new chain for each frequency keeps the ringing of the previous tone out of the
        // measurement.
        auto chain = makeChain (GetParam(), 512);
        // The channels differ in level and sign, so swapped channels would miss the expected 0.5
        // and 0.25. Only the second half is measured, after the filters have settled.
        const auto output = roundTrip (*chain, interleavedSine (frequency, 8192, 0.5f, -0.25f), 512);

        const auto left = measureTone (output.data(), 0, 4096, 8192, frequency);
        const auto right = measureTone (output.data(), 1, 4096, 8192, frequency);
        EXPECT_NEAR (toDecibels (left.amplitude / 0.5), 0.0, 0.01) << "at " << frequency << " × fs";
        EXPECT_NEAR (toDecibels (right.amplitude / 0.25), 0.0, 0.01) << "at " << frequency << " × fs";
    }
}

// A sine at f comes out of the up direction with its image at fs − f removed.
TEST_P (PolyphaseChains, UpSamplingRejectsTheImages)
{
    const auto factor = GetParam() == 1 ? 2.0 : 4.0;

    for (const auto frequency : { 0.05, 0.2, 0.4 })
    {
        auto chain = makeChain (GetParam(), 8192);
        const auto input = interleavedSine (frequency, 8192, 1.0f, 1.0f);
        const float* in[] = { input.data() };
        const auto up = chain->processSamplesUp (Chain::ConstBlock (in, 1, 8192));
        const auto* high = up.getChannelPointer (0);
        const auto numHigh = up.getNumSamples();

        // The same tone takes factor times as many samples per cycle at the high rate: 0.2 at
        // factor 4 becomes 0.05. The input level is 1, so the decibel values here are relative to
        // the tone.
        const auto wanted = measureTone (high, 0, numHigh / 2, numHigh, frequency / factor).amplitude;
        EXPECT_NEAR (toDecibels (wanted), 0.0, 0.01);

        // Images of the base rate (and, at factor 4, of twice the base rate).
        std::vector<double> images { (1.0 - frequency) / factor, (1.0 + frequency) / factor };

        // For 0.2 at factor 4 the list becomes 0.2, 0.3, 0.45 and 0.7 cycles per high-rate sample.
        // A frequency x above 0.5 reads as 1 - x, so 0.7 measures the tone at 0.3.
        if (factor == 4.0)
            images.insert (images.end(), { (2.0 - frequency) / factor, (3.0 - frequency) / factor });

        for (const auto image : images)
        {
            const auto level = measureTone (high, 0, numHigh / 2, numHigh, image).amplitude;
            EXPECT_LT (toDecibels (level), -75.0) << "image at " << image << " of the high rate, for " << frequency;
        }
    }
}

// The down direction must keep what lies above the base band out of it.
TEST_P (PolyphaseChains, DownSamplingRejectsAliases)
{
    const auto factor = GetParam() == 1 ? 2 : 4;
    const size_t numFrames = 4096;

    for (const auto alias : { 0.6, 0.75, 0.9 })
    {
        auto chain = makeChain (GetParam(), numFrames);
        const std::vector<float> silence (2 * numFrames, 0.0f);
        const float* in[] = { silence.data() };
        // Silence is sent up to obtain a writable block of the right length in the chain's own
        // storage, which the down call then reads.
        auto up = chain->processSamplesUp (Chain::ConstBlock (in, 1, numFrames));

        // Replace the up-sampled data by a tone that lands at 1 − alias after decimation.
        const auto highFrequency = alias / factor;
        // With alias 0.6 and factor 2 the tone sits at 0.3 of the high rate. Keeping every second
        // frame would turn it into 0.6 of the base rate, which folds to 0.4, the frequency
        // measured below.
        const auto tone = interleavedSine (highFrequency, numFrames * static_cast<size_t> (factor), 1.0f, 1.0f);
        std::copy (tone.begin(), tone.end(), up.getChannelPointer (0));

        std::vector<float> output (2 * numFrames);
        float* out[] = { output.data() };
        Chain::Block outBlock (out, 1, numFrames);
        chain->processSamplesDown (outBlock);

        const auto level = measureTone (output.data(), 0, numFrames / 2, numFrames, 1.0 - alias).amplitude;
        EXPECT_LT (toDecibels (level), -60.0) << "alias of " << alias << " × fs";
    }
}

// Group delay at DC of the polyphase half-band 0.5 · (A0(z²) + z⁻¹·A1(z²)) in samples of
// the high rate: each first-order allpass (a + z⁻²) / (1 + a·z⁻²) delays DC by
// 2 (1 − a) / (1 + a), and the two branches, equal in level at DC, average their delays.
double halfBandDelay (const juce::Array<float>& coefficients)
{
    const auto numCoefficients = coefficients.size();
    // The direct branch comes first in the array and takes the extra section when the count is
    // odd: five coefficients split into three direct and two delayed.
    const auto numDirect = numCoefficients - numCoefficients / 2;
    // The delayed branch starts at 1 for its z⁻¹. A single coefficient of 0.5 gives 0.667 direct
    // against 1 delayed, an average of about 0.833.
    double direct = 0.0, delayed = 1.0;

    for (int k = 0; k < numCoefficients; ++k)
    {
        const auto a = static_cast<double> (coefficients[k]);
        (k < numDirect ? direct : delayed) += 2.0 * (1.0 - a) / (1.0 + a);
    }

    return 0.5 * (direct + delayed);
}

TEST_P (PolyphaseChains, LatencyIsAPositiveFractionNearTheMeasuredDelay)
{
    auto chain = makeChain (GetParam(), 512);
    double reportedAtBaseRate = 0.0, analyticAtBaseRate = 0.0;
    double stageFactor = 1.0;

    for (size_t k = 0; k < chain->getNumStages(); ++k)
    {
        // The cast to a reference throws if a stage is of another type, so a pass-through stage
        // would fail the test instead of being skipped.
        auto& stage = dynamic_cast<BA::OversamplingInterleave2TimesPolyphaseIIR<float, 2>&> (chain->getStage (k));
        const auto latency = stage.getLatencyInSamples();
        EXPECT_GT (latency, 0.0f);
        EXPECT_NE (latency, std::round (latency));
        // Doubling comes before dividing because a stage's latency counts samples at its own
        // output rate: the first stage's figure is divided by 2, the second's by 4.
        stageFactor *= 2.0;
        reportedAtBaseRate += latency / stageFactor;
        analyticAtBaseRate += (halfBandDelay (stage.getCoefficientsUp()) + halfBandDelay (stage.getCoefficientsDown())) / stageFactor;
    }

    // Phase delay of a low tone through up and down, in samples of the base rate.
    constexpr double frequency = 0.002;
    const auto output = roundTrip (*chain, interleavedSine (frequency, 16384, 1.0f, 1.0f), 512);
    const auto tone = measureTone (output.data(), 0, 4096, 16384, frequency);
    // One frame of delay shifts this tone by about 0.0126 radians. Its period is 500 frames, so
    // the phase stays unambiguous for delays below 250. At so low a frequency the phase delay is
    // close to the group delay at DC that halfBandDelay computes.
    const auto delay = -tone.phase / (2.0 * M_PI * frequency);

    EXPECT_NEAR (delay, analyticAtBaseRate, 0.01);
    // The reported figure comes from the phase of the equivalent IIR, whose high-order
    // polynomials are formed in float: close to the true delay, not exact.
    EXPECT_NEAR (reportedAtBaseRate, analyticAtBaseRate, 0.15);
}

INSTANTIATE_TEST_SUITE_P (OneAndTwoStages, PolyphaseChains, ::testing::Values (1, 2));

// A factor-four chain runs its two stages in one pass each way; stage by stage through the
// stages' own calls must give the same frames, up and down, block after block.
TEST (OversamplingInterleave, TwoStagesInOnePassEqualTheStagesOneAfterTheOther)
{
    auto chain = makeChain (2, 64);
    // Both chains have the same design but separate states, and both see the same frames in every
    // block, so their outputs can be compared throughout.
    auto stages = makeChain (2, 64);
    auto& first = stages->getStage (0);
    auto& second = stages->getStage (1);

    std::mt19937 random (6);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const size_t frames : { 64u, 1u, 17u, 64u, 3u })
    {
        std::vector<float> input (2 * frames), output (2 * frames), expected (2 * frames);

        for (auto& s : input)
            s = noise (random);

        const float* in[] = { input.data() };
        const auto up = chain->processSamplesUp (Chain::ConstBlock (in, 1, frames));

        first.processSamplesUp (Chain::ConstBlock (in, 1, frames));
        const float* middle[] = { first.getBuffer().getReadPointer (0) };
        // The second stage reads what the first left in its buffer, already twice as many frames.
        // Its own output has 4 × frames frames, or 8 × frames floats, which is the range compared
        // next.
        second.processSamplesUp (Chain::ConstBlock (middle, 1, 2 * frames));

        for (size_t i = 0; i < 8 * frames; ++i)
            ASSERT_NEAR (up.getChannelPointer (0)[i], second.getBuffer().getReadPointer (0)[i], 1.0e-6f) << "up, float " << i;

        // Something else than the up-sampled frames on the way down, as a stage between would leave.
        for (size_t i = 0; i < 8 * frames; ++i)
            up.getChannelPointer (0)[i] = second.getBuffer().getWritePointer (0)[i] = noise (random);

        float* out[] = { output.data() };
        Chain::Block outBlock (out, 1, frames);
        chain->processSamplesDown (outBlock);

        // Going down, the order reverses: the second stage writes into the first stage's buffer,
        // since that is where the first stage's down call looks for its input.
        Chain::Block middleBlock (first.getBuffer().getArrayOfWritePointers(), 1, 2 * frames);
        second.processSamplesDown (middleBlock);
        float* ex[] = { expected.data() };
        Chain::Block expectedBlock (ex, 1, frames);
        first.processSamplesDown (expectedBlock);

        for (size_t i = 0; i < 2 * frames; ++i)
            ASSERT_NEAR (output[i], expected[i], 1.0e-6f) << "down, float " << i;
    }
}

// Designs of any length run, also those longer than the stages the chains are built from.
TEST (OversamplingInterleave, AStageWithASteepDesignPassesTheBandAndRejectsTheImage)
{
    for (const auto& [transitionWidth, stopband] : { std::pair { 0.01f, -100.0f }, { 0.05f, -40.0f } })
    {
        Chain chain;
        chain.addOversamplingStage (transitionWidth, stopband, transitionWidth, stopband);
        chain.initProcessing (256);

        constexpr double frequency = 0.2;
        const auto input = interleavedSine (frequency, 8192, 0.5f, 0.5f);
        const auto output = roundTrip (chain, input, 256);
        EXPECT_NEAR (toDecibels (measureTone (output.data(), 1, 4096, 8192, frequency).amplitude / 0.5), 0.0, 0.01) << stopband;

        const float* in[] = { input.data() };
        const auto up = chain.processSamplesUp (Chain::ConstBlock (in, 1, 256));
        const auto image = measureTone (up.getChannelPointer (0), 0, 0, 512, (1.0 - frequency) / 2.0).amplitude;
        // The limit follows the design, -94 dB for the first and -34 dB for the second. The level
        // is absolute, for an input tone of 0.5.
        EXPECT_LT (toDecibels (image), stopband + 6.0) << stopband;
    }
}

TEST (OversamplingInterleave, TheFactorFourChainUsesTheRelaxedSecondStage)
{
    auto two = makeChain (1, 16);
    auto four = makeChain (2, 16);
    auto& first = dynamic_cast<BA::OversamplingInterleave2TimesPolyphaseIIR<float, 2>&> (four->getStage (0));
    auto& second = dynamic_cast<BA::OversamplingInterleave2TimesPolyphaseIIR<float, 2>&> (four->getStage (1));
    auto& only = dynamic_cast<BA::OversamplingInterleave2TimesPolyphaseIIR<float, 2>&> (two->getStage (0));

    EXPECT_EQ (first.getCoefficientsUp(), only.getCoefficientsUp());
    // The second stage starts from twice the base rate, where the wanted band fills at most a
    // quarter of the rate and the images lie further off. A wider transition is enough there, and
    // that takes fewer sections.
    EXPECT_LT (second.getCoefficientsUp().size(), first.getCoefficientsUp().size());
    EXPECT_LT (second.getCoefficientsDown().size(), first.getCoefficientsDown().size());
}
} // namespace

namespace
{
// A design of the given number of allpass sections, from 3 to 9: at this transition width
// each 10 dB of stop band takes one more.
void addStageOf (Chain& chain, int count)
{
    // Three sections correspond to -30 dB, five to -50 dB and nine to -90 dB. The mapping holds
    // for this transition width only, so changing either number means checking the counts again.
    const auto stopband = -30.0f - 10.0f * static_cast<float> (count - 3);
    chain.addOversamplingStage (0.02f, stopband, 0.02f, stopband);
}

// The up-sampled frames of every block and the down-sampled ones, one after the other.
std::vector<float> upAndDownInBlocks (const std::vector<int>& counts, const std::vector<float>& input, size_t blockFrames)
{
    Chain chain;

    for (const auto count : counts)
        addStageOf (chain, count);

    chain.initProcessing (blockFrames);
    std::vector<float> up, down (input.size());

    for (size_t start = 0; start < input.size() / 2; start += blockFrames)
    {
        const auto n = std::min (blockFrames, input.size() / 2 - start);
        const float* in[] = { input.data() + 2 * start };
        float* out[] = { down.data() + 2 * start };
        const auto high = chain.processSamplesUp (Chain::ConstBlock (in, 1, n));
        // The frames are copied before the next up call reuses the chain's storage. The end
        // pointer is doubled because getNumSamples counts frames of two floats.
        up.insert (up.end(), high.getChannelPointer (0), high.getChannelPointer (0) + 2 * high.getNumSamples());
        Chain::Block outBlock (out, 1, n);
        chain.processSamplesDown (outBlock);
    }

    // Up-sampled frames come first, then the down-sampled ones: 120 input frames through two
    // stages give 960 floats followed by 240. The layout does not depend on blockFrames, so
    // results for different cuts compare index by index.
    up.insert (up.end(), down.begin(), down.end());
    return up;
}
} // namespace

// Where the host cuts its blocks leaves no trace, bit for bit, for every count of sections
// the stages are built for, in one stage and as either stage of two.
TEST (OversamplingInterleave, BlocksOfAnySizeGiveTheSameFramesAsOneBlock)
{
    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (2 * 120);

    for (auto& s : input)
        s = noise (random);

    for (int count = 3; count <= 9; ++count)
    {
        // Pairing count with 12 - count keeps both within 3 to 9, as in 3 with 9 or 4 with 8, and
        // over the loop each count appears in the first and in the second position.
        for (const auto& counts : { std::vector<int> { count }, { count, 12 - count } })
        {
            {
                Chain chain;

                for (const auto c : counts)
                    addStageOf (chain, c);

                for (size_t k = 0; k < counts.size(); ++k)
                {
                    // This confirms that the designs really have the intended numbers of sections.
                    // Otherwise a change in the design routine could leave some counts untested
                    // while the comparison below still passed.
                    const auto& stage = dynamic_cast<BA::OversamplingInterleave2TimesPolyphaseIIR<float, 2>&> (chain.getStage (k));
                    ASSERT_EQ (stage.getCoefficientsUp().size(), counts[k]);
                    ASSERT_EQ (stage.getCoefficientsDown().size(), counts[k]);
                }
            }

            const auto whole = upAndDownInBlocks (counts, input, 120);

            // Each run builds a new chain from zero state, so the cut is the only difference.
            // Sizes that do not divide 120 also end in a shorter block: 7 gives seventeen full
            // blocks and one of a single frame.
            for (size_t blockFrames = 1; blockFrames <= 9; ++blockFrames)
            {
                const auto cut = upAndDownInBlocks (counts, input, blockFrames);

                for (size_t i = 0; i < whole.size(); ++i)
                    ASSERT_EQ (cut[i], whole[i]) << "sections " << counts[0] << " then " << counts.back()
                                                 << ", blocks of " << blockFrames << ", float " << i;
            }
        }
    }
}
