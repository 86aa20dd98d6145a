// The first-order section run four frames at a time in single precision, against the
// double-precision section it stands in for.
#include <framework/plugin/FirstOrderFourFrames.h>

#include <framework/plugin/CoeffIIR.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#if BA_FIRST_ORDER_FOUR_FRAMES
namespace
{
using Design = BA::CoeffIIR<float>;
using Eight = BA::FirstOrderFourFrames::Eight;

// Blocks through the kernel as a loop at a high rate runs it: groups of four frames,
// the rest one by one, the state saved into the section after each block and taken
// up again for the next.
void runInBlocks (BA::InterleaveIIR& section, std::vector<float>& frames, const std::vector<size_t>& blocks)
{
    size_t start = 0;

    for (size_t b = 0; start < frames.size() / 2; ++b)
    {
        const auto n = std::min (blocks[b % blocks.size()], frames.size() / 2 - start);
        auto* block = frames.data() + 2 * start;
        BA::FirstOrderFourFrames kernel (section);
        size_t i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Eight x;
            std::memcpy (&x, block + 2 * i, sizeof (x));
            kernel.run (x);
            std::memcpy (block + 2 * i, &x, sizeof (x));
        }

        for (; i < n; ++i)
            kernel.tick (BA::StereoFrame::load (block + 2 * i)).store (block + 2 * i);

        kernel.save (section);
        start += n;
    }
}

struct Case
{
    const char* name;
    double rate;
    BA::CoeffValues<float> coefficients;
};

std::vector<Case> cases()
{
    return { { "inverting 60 Hz high-pass at 4 × 44.1 kHz", 176400.0,
               Design::designFromAnalog (176400.0, 60.0f, 0.0f, -1.0f, 0.0f, 376.99112f, 1.0f, 0.0f, true) },
             { "inverting 60 Hz high-pass at 4 × 48 kHz", 192000.0,
               Design::designFromAnalog (192000.0, 60.0f, 0.0f, -1.0f, 0.0f, 376.99112f, 1.0f, 0.0f, true) },
             { "2 kHz low-pass at 48 kHz", 48000.0, Design::designFirstOrderLowPass (48000.0, 2000.0f, 1.0f) } };
}
} // namespace

// Noise in blocks of every remainder, the state carried through the section between
// them: the double-precision section's output to single-precision rounding.
TEST (FirstOrderFourFrames, FollowsTheDoublePrecisionSectionInBlocksOfEveryLength)
{
    for (const auto& c : cases())
    {
        BA::InterleaveIIR precise, fast;

        for (auto* section : { &precise, &fast })
            section->setCoefficients (c.coefficients);

        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> frames (2 * 48000);

        for (auto& s : frames)
            s = noise (random);

        auto expected = frames;
        precise.processFirstOrder (expected.data(), expected.data(), expected.size() / 2);
        runInBlocks (fast, frames, { 64, 1, 7, 256, 2, 3, 4, 129 });

        auto worst = 0.0f;

        for (size_t i = 0; i < frames.size(); ++i)
            worst = std::max (worst, std::abs (frames[i] - expected[i]));

        EXPECT_LT (worst, 2.0e-6f) << c.name;
        EXPECT_NEAR (fast.state[0], precise.state[0], 1.0e-5) << c.name;
        EXPECT_NEAR (fast.state[1], precise.state[1], 1.0e-5) << c.name;
    }
}

// The coupling high-pass between two clipping stages at four times the host rate must
// keep a constant offset out: it settles far below audibility.
TEST (FirstOrderFourFrames, AHighPassAtFourTimesTheHostRateRejectsDC)
{
    for (const auto& c : cases())
    {
        if (c.rate < 100000.0)
            continue;

        BA::InterleaveIIR section;
        section.setCoefficients (c.coefficients);
        std::vector<float> frames (2 * (size_t) c.rate, 1.0f);
        runInBlocks (section, frames, { 256 });

        for (size_t i = frames.size() - 2000; i < frames.size(); ++i)
            ASSERT_LT (std::abs (frames[i]), 3.0e-5f) << c.name << ", float " << i; // −90 dB
    }
}

// Left and right are separate channels in every lane of the group.
TEST (FirstOrderFourFrames, LeftAndRightNeverMix)
{
    BA::InterleaveIIR section;
    section.setCoefficients (cases()[0].coefficients);
    std::vector<float> frames (2 * 1001, 0.0f);

    for (size_t i = 0; i < 1001; ++i)
        frames[2 * i] = (i % 7) < 3 ? 0.5f : -0.25f;

    runInBlocks (section, frames, { 64, 5 });

    for (size_t i = 0; i < 1001; ++i)
        ASSERT_EQ (frames[2 * i + 1], 0.0f) << i;

    EXPECT_GT (std::abs (frames[2 * 1000]), 0.1f);
}
#endif
