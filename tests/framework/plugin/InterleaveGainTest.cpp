/*
 * Checks a gain stage that moves linearly to each new target over a set ramp time. Targets arrive
 * through setGain() or setGainDecibels(), and the audio passes through process(),
 * processChannels() or a Kernel ticked frame by frame, all of which must follow the same ramp.
 * Calling reset() after setting a target skips the ramp, which is how many of the tests reach a
 * known starting gain. Processing is in place, so a buffer used again holds the earlier output
 * unless it is refilled.
 */
#include <framework/plugin/InterleaveGain.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

using namespace BATest;

namespace
{
using Gain = BA::InterleaveGain<float, 2>;

void run (Gain& gain, Interleaved& x)
{
    auto block = x.block();
    gain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

TEST (InterleaveGain, FreshStageIsSilentAndTakesItsFirstTargetAtOnceBeforePrepare)
{
    Gain gain;
    auto x = noise (16, 1);
    run (gain, x);

    for (auto v : x.data)
        ASSERT_EQ (v, 0.0f);

    // Neither prepare() nor reset() has run, yet there must be no ramp from the silence before:
    // the very first sample already has the full 0.5.
    gain.setGain (0.5f);
    const auto original = noise (16, 2);
    auto y = original;
    run (gain, y);

    for (size_t i = 0; i < y.data.size(); ++i)
        EXPECT_EQ (y.data[i], 0.5f * original.data[i]);
}

TEST (InterleaveGain, RampReachesTheTargetAfterExactlyTheRampLengthAndHolds)
{
    // 0.05 s is 2400 frames at 48 kHz and 2205 at 44.1 kHz.
    for (auto [fs, frames] : { std::pair { 48000.0, 2400 }, std::pair { 44100.0, 2205 } })
    {
        Gain gain;
        gain.setRampSeconds (0.05);
        gain.prepare ({ fs, 512, 2 });
        gain.setGain (1.0f);
        // Without this the stage would still be on its way to 1, and the ramp below would not
        // start from there.
        gain.reset();

        gain.setGain (0.25f);
        Interleaved x ((size_t) frames + 100, 1.0f);
        run (gain, x); // larger than the prepared block: processed in pieces

        for (size_t k = 0; k < (size_t) frames; k += 101)
        {
            // The first frame already has one step applied: at 48 kHz, frame 0 gets 1 - 0.75 /
            // 2400 = 0.9996875.
            const auto expected = 1.0f - 0.75f * (float) (k + 1) / (float) frames;
            EXPECT_NEAR (x.left (k), expected, 1.0e-4f) << k; // steps accumulate in float
            EXPECT_EQ (x.left (k), x.right (k));
        }

        EXPECT_GT (x.left ((size_t) frames - 2), 0.25f);
        // The last frame of the ramp must equal the target exactly, whatever rounding the steps
        // before it gathered.
        EXPECT_EQ (x.left ((size_t) frames - 1), 0.25f);

        for (size_t k = (size_t) frames; k < x.frames; ++k)
            ASSERT_EQ (x.left (k), 0.25f);
    }
}

TEST (InterleaveGain, UnityIsBitExactAndDecibelsBelowMinus100AreSilence)
{
    Gain gain;
    gain.prepare ({ 48000.0, 64, 2 });
    gain.setGainDecibels (0.0f);
    gain.reset();

    const auto original = noise (64, 3);
    auto x = original;
    run (gain, x);
    EXPECT_EQ (x.data, original.data);

    // The limit itself counts as silence: -100 dB gives 0, while -99.9 dB still gives a small
    // positive gain.
    EXPECT_EQ (Gain::decibelsToGain (-100.0f), 0.0f);
    EXPECT_EQ (Gain::decibelsToGain (-140.0f), 0.0f);
    EXPECT_GT (Gain::decibelsToGain (-99.9f), 0.0f);
    EXPECT_NEAR (Gain::decibelsToGain (6.72f), 2.1677f, 1.0e-4f);

    // As a plain power of ten this would be about 2.2e-6. It has to become a true 0, so that the
    // output is exact silence.
    gain.setGainDecibels (-113.28f);
    gain.reset();
    EXPECT_EQ (gain.getGain(), 0.0f);
    run (gain, x);

    for (auto v : x.data)
        ASSERT_EQ (v, 0.0f);
}

TEST (InterleaveGain, ResetDuringARampJumpsToTheTarget)
{
    Gain gain;
    gain.prepare ({ 48000.0, 64, 2 });
    // After prepare() a first target is approached by a ramp from 0, and 64 frames are too few to
    // finish it, so the reset comes in the middle.
    gain.setGain (2.0f);
    Interleaved x (64, 1.0f);
    run (gain, x);
    ASSERT_TRUE (gain.isSmoothing());

    gain.reset();
    EXPECT_FALSE (gain.isSmoothing());
    std::fill (x.data.begin(), x.data.end(), 1.0f);
    run (gain, x);
    EXPECT_EQ (x.left (0), 2.0f);
}

TEST (InterleaveGain, NewTargetMidRampStartsAFreshRampFromTheValueReached)
{
    Gain gain;
    gain.prepare ({ 48000.0, 4096, 2 });
    gain.setGain (1.0f);
    // At the default ramp time, 1200 frames are half of the 2400-frame ramp from 0 to 1, hence
    // 0.5.
    Interleaved x (1200, 1.0f);
    run (gain, x);
    const auto reached = x.left (1199);
    EXPECT_NEAR (reached, 0.5f, 1.0e-5f);

    gain.setGain (0.0f);
    Interleaved y (2400, 1.0f);
    run (gain, y);
    // The new ramp takes the full 2400 frames again, with a step of reached / 2400: from 0.5 the
    // first frame gets about 0.49979, and frame 2399 is exactly 0.
    EXPECT_NEAR (y.left (0), reached - reached / 2400.0f, 1.0e-6f);
    EXPECT_EQ (y.left (2399), 0.0f);
}

TEST (InterleaveGain, TargetSetFromAnotherThreadIsPickedUpAtTheNextBlock)
{
    Gain gain;
    gain.setRampSeconds (0.0);
    gain.prepare ({ 48000.0, 64, 2 });

    std::thread writer ([&gain] { gain.setGain (0.75f); });
    // Joining first ensures that the target is stored before the block runs, so the result does
    // not depend on thread timing.
    writer.join();

    Interleaved x (8, 1.0f);
    run (gain, x);
    EXPECT_EQ (x.left (0), 0.75f);
    EXPECT_EQ (gain.getGain(), 0.75f);

    gain.setGain (std::numeric_limits<float>::quiet_NaN());
    run (gain, x);
    // The buffer was not refilled: it held 0.75 from the first run, and the unchanged gain makes
    // that 0.5625.
    EXPECT_EQ (x.left (7), 0.75f * 0.75f) << "a non-finite target is ignored";
}

TEST (InterleaveGain, OnHostChannelsTheRampIsOneGainPerFrameUnityLeavesThemAndZeroClearsThem)
{
    // Three planar channels, 48 kHz, 0.05 s: 2400 frames, in blocks longer and shorter
    // than the prepared 512.
    Gain gain;
    gain.setRampSeconds (0.05);
    gain.prepare ({ 48000.0, 512, 2 });
    gain.setGain (1.0f);
    gain.reset();

    juce::AudioBuffer<float> input (3, 3000);
    juce::Random random (4);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    // Settled at unity: the channels keep their bits, NaN included.
    auto unity = input;
    unity.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    const auto expectedUnity = unity;
    gain.processChannels (juce::dsp::AudioBlock<float> (unity));
    // The bytes are compared because NaN never equals itself.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (std::memcmp (unity.getReadPointer (c), expectedUnity.getReadPointer (c), sizeof (float) * 3000), 0) << c;

    // The fade to 0: frame i gets 1 − (i + 1) / 2400 on every channel, then exact 0.
    gain.setGain (0.0f);
    auto fading = input;
    juce::dsp::AudioBlock<float> block (fading);
    gain.processChannels (block.getSubBlock (0, 1000));
    // The ramp must carry on across the calls: this part starts at frame 1000 with 1 - 1001 /
    // 2400, about 0.583, and reaches 0 inside the block.
    gain.processChannels (block.getSubBlock (1000, 2000));

    for (int i = 0; i < 3000; i += 37)
    {
        const auto g = i < 2400 ? 1.0f - (float) (i + 1) / 2400.0f : 0.0f;

        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR (fading.getSample (c, i), g * input.getSample (c, i), 1.0e-4f) << "frame " << i << ", channel " << c;
    }

    // Settled at 0: silence, whatever the input held.
    juce::AudioBuffer<float> spoiled (2, 64);
    // Infinity times 0 is NaN, so a plain multiplication would fail here: at gain 0 the samples
    // have to be overwritten.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (spoiled.getWritePointer (c), std::numeric_limits<float>::infinity(), 64);

    gain.processChannels (juce::dsp::AudioBlock<float> (spoiled));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (spoiled.getSample (c, i), 0.0f);
}

// Products run the stage as a kernel inside their own frame loops: in blocks of any size,
// through ramps, new targets mid-ramp, a mute and settled stretches it must give what
// process() gives, bit for bit, on single-precision frames and (rounded once at the
// end, the product of two floats being exact in double) on double-precision ones.
TEST (InterleaveGain, KernelInAFrameLoopGivesProcessValuesThroughRamps)
{
    for (const bool precise : { false, true })
    {
        Gain viaKernel, viaProcess;

        for (auto* g : { &viaKernel, &viaProcess })
        {
            g->setRampSeconds (0.05);
            g->prepare ({ 48000.0, 64, 2 });
            g->setGain (1.0f);
            g->reset();
        }

        const auto input = noise (12000, 9);
        auto a = input, b = input;
        const size_t blockSizes[] { 37, 64, 1, 200, 5 };
        const float targets[] { 0.25f, 2.0f, 0.0f, 0.7f };

        for (size_t done = 0, k = 0; done < input.frames; ++k)
        {
            const auto n = std::min (blockSizes[k % std::size (blockSizes)], input.frames - done);

            // Five blocks make 307 frames, so the target set at k % 50 == 9 arrives 307 frames
            // into the ramp begun at 4. The next change is 2763 frames later, which leaves 363
            // settled frames after that ramp.
            if (k % 50 == 4 || k % 50 == 9)
                for (auto* g : { &viaKernel, &viaProcess })
                    g->setGain (targets[(k / 50 * 2 + (k % 50 == 9)) % std::size (targets)]);

            auto* x = a.data.data() + 2 * done;
            // Constructed after the setGain() calls, so a new target takes effect in the same
            // block as in the twin.
            Gain::Kernel kernel (viaKernel);

            for (size_t i = 0; i < n; ++i)
            {
                if (precise)
                    kernel.tick (BA::StereoFrameDouble::load (x + 2 * i)).store (x + 2 * i);
                else
                    kernel.tick (BA::StereoFrame::load (x + 2 * i)).store (x + 2 * i);
            }

            viaProcess.process (b.data.data() + 2 * done, b.data.data() + 2 * done, n);
            done += n;
        }

        EXPECT_EQ (a.data, b.data) << (precise ? "double" : "float");
        // Equal samples are not enough: the ramp position must also have got back from the kernels
        // into the stage.
        EXPECT_EQ (viaKernel.getCurrentValue(), viaProcess.getCurrentValue());
    }
}
