/*
 * Checks a stage that removes DC from interleaved stereo, at sample rates from 44.1 to 384 kHz.
 * Signals run through it in place, block after block, so the filter state carries over from one
 * call to the next. The results are judged by mean and level, by the measured gain at single
 * frequencies, and by a single impulse for delay and crosstalk.
 */
#include <framework/plugin/InterleaveDCBlock.h>

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace BATest;

namespace
{
const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
} // namespace

// A signal with a DC part, as an asymmetric waveshaper leaves it: the DC is gone once
// the stage has settled, the sine is untouched.
TEST (InterleaveDCBlock, TakesTheDcOffASignalAtEveryRate)
{
    for (const auto fs : rates)
    {
        BA::InterleaveDCBlock block;
        block.prepare ({ fs, 512, 2 });

        const auto total = (size_t) fs * 2;
        double sum = 0.0, squares = 0.0;
        size_t counted = 0;

        for (size_t start = 0; start < total; start += 512)
        {
            // The last block may be shorter: at 44.1 kHz, 88200 frames leave 136 after 172 blocks
            // of 512.
            Interleaved x (std::min<size_t> (512, total - start));

            for (size_t i = 0; i < x.frames; ++i)
                x.left (i) = x.right (i) = (float) (0.07 + 0.59 * std::sin (2.0 * pi * 100.0 * (double) (start + i) / fs));

            block.process (x.data.data(), x.data.data(), x.frames);

            for (size_t i = 0; i < x.frames; ++i)
            {
                // The first of the two seconds is left for settling. The second one holds exactly
                // 100 periods of the sine, which therefore adds nothing to the mean.
                if (start + i < total / 2)
                    continue;

                sum += x.left (i);
                squares += (double) x.left (i) * x.left (i);
                ++counted;
                ASSERT_EQ (x.left (i), x.right (i));
            }
        }

        const auto mean = sum / (double) counted;
        const auto rms = std::sqrt (squares / (double) counted);
        // The rms is about 0.417, so the mean must stay below about 0.0004, against 0.07 at the
        // input.
        EXPECT_LT (std::abs (mean), 1.0e-3 * rms) << fs;
        EXPECT_NEAR (toDecibels (rms / (0.59 / std::sqrt (2.0))), 0.0, 0.01) << fs;
    }
}

TEST (InterleaveDCBlock, LeavesEverythingFromTwentyHertzUpWithinATenthOfADecibel)
{
    for (const auto fs : rates)
    {
        BA::InterleaveDCBlock block;
        block.prepare ({ fs, 4096, 2 });

        for (const auto f : { 20.0, 30.0, 100.0, 1000.0, 15000.0 })
        {
            // Nothing resets the block between frequencies, so each measurement starts from the
            // state the previous one left.
            const auto gain = measureResponse ([&] (Interleaved& x) { block.process (x.data.data(), x.data.data(), x.frames); }, fs, f, 0.5);
            EXPECT_NEAR (toDecibels (std::abs (gain)), 0.0, 0.1) << f << " Hz, fs " << fs;
        }

        const auto dc = measureResponse ([&] (Interleaved& x) { block.process (x.data.data(), x.data.data(), x.frames); }, fs, 0.0, 2.0);
        EXPECT_LT (toDecibels (std::abs (dc)), -150.0) << fs;
    }
}

TEST (InterleaveDCBlock, AddsNoLatencyAndPassesTheBlockBeforePrepare)
{
    BA::InterleaveDCBlock unprepared;
    const auto original = noise (64, 7);
    auto x = original;
    auto view = x.block();
    unprepared.process (juce::dsp::ProcessContextReplacing<float> (view));
    EXPECT_EQ (x.data, original.data);

    BA::InterleaveDCBlock block;
    block.prepare ({ 48000.0, 64, 2 });
    Interleaved impulse (64);
    impulse.left (0) = 1.0f;
    block.process (impulse.data.data(), impulse.data.data(), impulse.frames);

    // A delay of even one frame would leave 0 here. The tolerance allows for the small part of the
    // impulse that a DC-removing filter takes away at once.
    EXPECT_NEAR (impulse.left (0), 1.0f, 1.0e-3f);
    EXPECT_EQ (impulse.right (0), 0.0f);
}
