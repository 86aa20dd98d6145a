// The audio thread must only ever run complete coefficient sets, whatever a parameter
// thread does at the same time. Each test hammers one block with alternating sets from
// writer threads while the test thread processes, and checks after every block that
// what the block runs (or glides to) is one of the written sets as a whole.

#include <framework/plugin/CoeffIIR.h>
#include <framework/plugin/CoeffLattice.h>
#include <framework/plugin/CoefficientHandOver.h>
#include <framework/plugin/InterleaveIIR.h>
#include <framework/plugin/InterleaveIIRCrossfade.h>
#include <framework/plugin/InterleaveLattice.h>

#include "DspTestSupport.h"

#include <support/RealtimeGuard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace BATest;

namespace
{
using Ptr = juce::dsp::IIR::Coefficients<float>::Ptr;

constexpr int numBlocks = 20000;

/** Whether the reader should process another block: at least numBlocks, and on until it
    has seen enough changes of set, so that a loaded machine that starves the writer
    threads does not fail the test (a minute at most). */
struct KeepReading
{
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    bool operator() (int block, int changesSeen) const
    {
        if (block < numBlocks)
            return true;

        return changesSeen <= 10 && std::chrono::steady_clock::now() - start < std::chrono::seconds (60);
    }
};

/** Runs `writer (i)` with i = 0, 1, 2 ... on a thread until `reader` returns. */
template <typename Writer, typename Reader>
void hammer (int numWriters, Writer&& writer, Reader&& reader)
{
    std::atomic<bool> done { false };
    std::vector<std::thread> threads;

    for (int w = 0; w < numWriters; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = w; ! done.load (std::memory_order_relaxed); i += numWriters)
                writer (i);
        });

    reader();
    done = true;

    for (auto& t : threads)
        t.join();
}

template <size_t N>
bool equals (const std::array<float, N>& values, const float* set)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] != set[i])
            return false;

    return true;
}

bool allFinite (const Interleaved& x)
{
    for (auto v : x.data)
        if (! std::isfinite (v) || std::abs (v) > 1.0e3f)
            return false;

    return true;
}
} // namespace

TEST (CoefficientHandOver, ReaderOnlySeesWholeSetsAndNeverGoesBack)
{
    // One writer: the sets taken are whole and ever newer. Two writers: still whole.
    for (int writers : { 1, 2 })
    {
        BA::CoefficientHandOver<10> handOver;
        long taken = 0;
        int lastStamp = -1;

        hammer (writers,
                [&handOver] (int i)
                {
                    BA::CoefficientHandOver<10>::Set set;
                    set.values.fill ((float) i);
                    set.count = i;
                    set.flags = -i;
                    handOver.publish (set);
                },
                [&]
                {
                    // Until enough sets went through, at most a minute (the writers may
                    // be starved on a loaded machine).
                    const auto start = std::chrono::steady_clock::now();

                    while (taken < 5000 && std::chrono::steady_clock::now() - start < std::chrono::seconds (60))
                    {
                        BA::CoefficientHandOver<10>::Set set;

                        if (! handOver.fetch (set))
                            continue;

                        ++taken;

                        for (auto v : set.values)
                            ASSERT_EQ (v, (float) set.count) << writers;

                        ASSERT_EQ (set.flags, -set.count) << writers;

                        if (writers == 1)
                        {
                            ASSERT_GT (set.count, lastStamp);
                            lastStamp = set.count;
                        }
                    }
                });

        EXPECT_EQ (taken, 5000) << writers;
    }
}

namespace
{
/** Holds the publishing thread that asks for it between taking its ticket and
    claiming a slot, until the test lets it go. */
struct HeldPublisher
{
    static inline thread_local bool holdThisThread = false;
    static inline std::atomic<bool> held { false }, released { false };

    static void afterTicket() noexcept
    {
        if (! holdThisThread)
            return;

        held = true;

        while (! released)
            std::this_thread::yield();
    }
};
} // namespace

// A publisher held between its ticket and its slot while others publish, however many,
// must never take the place of a newer set: the reader ends on the newest one.
TEST (CoefficientHandOver, APublisherHeldBetweenTicketAndSlotNeverHidesANewerSet)
{
    using HandOver = BA::CoefficientHandOver<3, HeldPublisher>;

    for (const int othersInBetween : { 1, 7, 8, 9, 16, 17 })
    {
        HandOver handOver;
        HeldPublisher::held = false;
        HeldPublisher::released = false;

        std::thread slow ([&handOver]
        {
            HeldPublisher::holdThisThread = true;
            HandOver::Set set;
            set.values.fill (-1.0f);
            handOver.publish (set);
        });

        while (! HeldPublisher::held)
            std::this_thread::yield();

        for (int i = 1; i <= othersInBetween; ++i)
        {
            HandOver::Set set;
            set.values.fill ((float) i);
            set.count = i;
            handOver.publish (set);
        }

        HeldPublisher::released = true;
        slow.join();

        HandOver::Set taken;
        ASSERT_TRUE (handOver.fetch (taken)) << othersInBetween << " sets published in between: the reader takes nothing";
        EXPECT_EQ (taken.count, othersInBetween);
        EXPECT_EQ (taken.values[0], (float) othersInBetween);
        EXPECT_FALSE (handOver.hasPending()) << othersInBetween;
    }
}

TEST (CoefficientHandOver, SmoothedSectionGlidesOnlyToWrittenSets)
{
    const auto a = BA::CoeffIIR<float>::makeLowPass (48000.0, 800.0f, 0.7f, 1.0f);
    const auto b = BA::CoeffIIR<float>::makeHighShelf (48000.0, 3000.0f, 0.5f, 4.0f, 0.0f);

    BA::InterleaveIIRSmooth section;
    section.prepare (48000.0, 0.002);
    section.setCoefficients (a);
    section.reset();
    int changes = 0;
    const KeepReading keepReading;

    hammer (1,
            [&] (int i) { section.setCoefficients ((i & 1) != 0 ? a : b); },
            [&]
            {
                auto previous = section.getTargetCoefficients();

                for (int n = 0; keepReading (n, changes); ++n)
                {
                    auto x = noise (64, (unsigned) n, 0.5f);
                    auto block = x.block();
                    section.process (juce::dsp::ProcessContextReplacing<float> (block));

                    const auto target = section.getTargetCoefficients();
                    ASSERT_TRUE (equals (target, a->getRawCoefficients()) || equals (target, b->getRawCoefficients())) << n;
                    ASSERT_TRUE (allFinite (x)) << n;

                    changes += target != previous ? 1 : 0;
                    previous = target;
                }
            });

    EXPECT_GT (changes, 10);
}

TEST (CoefficientHandOver, CrossfadeRunsOnlyWrittenCascades)
{
    // Each cascade is stable; the two halves of different sets are told apart exactly.
    const auto a1 = BA::CoeffIIR<float>::makePeak (48000.0, 300.0f, 2.0f, 4.0f);
    const auto a2 = BA::CoeffIIR<float>::makeLowPass (48000.0, 5000.0f, 0.7f, 1.0f);
    const auto b1 = BA::CoeffIIR<float>::makeHighPass (48000.0, 100.0f, 0.7f, 1.0f);
    const auto b2 = BA::CoeffIIR<float>::makeFirstOrderLowPass (48000.0, 2000.0f, 0.5f);

    BA::InterleaveIIRCrossfade3 section;
    section.setRampSeconds (0.001);
    section.prepare ({ 48000.0, 64, 2 });
    section.setCoefficients (a1, a2);
    Interleaved start (64);
    auto startBlock = start.block();
    section.process (juce::dsp::ProcessContextReplacing<float> (startBlock));
    int changes = 0;
    const KeepReading keepReading;

    hammer (2,
            [&] (int i)
            {
                if ((i & 1) != 0)
                    section.setCoefficients (a1, a2);
                else
                    section.setCoefficients (b1, b2);
            },
            [&]
            {
                std::array<float, 5> previous {};

                for (int n = 0; keepReading (n, changes); ++n)
                {
                    auto x = noise (64, (unsigned) n, 0.5f);
                    auto block = x.block();
                    section.process (juce::dsp::ProcessContextReplacing<float> (block));
                    ASSERT_TRUE (allFinite (x)) << n;

                    const auto* first = section.getCurrentCoefficients (0);
                    const auto* second = section.getCurrentCoefficients (1);
                    const bool isA = equals (std::array<float, 5> { first[0], first[1], first[2], first[3], first[4] }, a1->getRawCoefficients())
                                  && equals (std::array<float, 3> { second[0], second[1], second[2] }, a2->getRawCoefficients());
                    const bool isB = equals (std::array<float, 5> { first[0], first[1], first[2], first[3], first[4] }, b1->getRawCoefficients())
                                  && equals (std::array<float, 3> { second[0], second[1], second[2] }, b2->getRawCoefficients());
                    ASSERT_TRUE (isA || isB) << n;

                    const std::array<float, 5> now { first[0], first[1], first[2], first[3], first[4] };
                    changes += now != previous ? 1 : 0;
                    previous = now;
                }
            });

    EXPECT_GT (changes, 10);

    // Once the writers stop, the last set written is the one that ends up running.
    section.setCoefficients (a1, *b2);
    for (int n = 0; n < 4; ++n)
    {
        Interleaved x (64);
        auto block = x.block();
        section.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    EXPECT_EQ (section.getCurrentCoefficients (0)[0], a1->getRawCoefficients()[0]);
    EXPECT_EQ (section.getCurrentCoefficients (1)[0], b2->getRawCoefficients()[0]);
}

TEST (CoefficientHandOver, LatticeGlidesOnlyToWrittenSets)
{
    const auto a = BA::CoeffLattice<float>::makeHighShelf (48000.0, 2000.0f, 0.7f, 0.25f, 0.0f);
    const auto b = BA::CoeffLattice<float>::fromIIRCoefficients (*BA::CoeffIIR<float>::makeFirstOrderHighShelf (48000.0, 500.0f, 3.0f));

    BA::InterleaveLattice section;
    section.prepare (48000.0, 0.002);
    section.setCoefficients (b);
    section.reset();
    int changes = 0;
    const KeepReading keepReading;

    hammer (1,
            [&] (int i) { section.setCoefficients ((i & 1) != 0 ? a : b); },
            [&]
            {
                int previousOrder = section.getOrder();

                for (int n = 0; keepReading (n, changes); ++n)
                {
                    auto x = noise (64, (unsigned) n, 0.5f);
                    auto block = x.block();
                    section.process (juce::dsp::ProcessContextReplacing<float> (block));
                    ASSERT_TRUE (allFinite (x)) << n;

                    // The order and the targets always come from the same set.
                    const auto target = section.getTargetValues();

                    if (section.getOrder() == 2)
                        ASSERT_TRUE (equals (target, a->getRawCoefficients())) << n;
                    else
                        ASSERT_TRUE (equals (std::array<float, 3> { target[0], target[1], target[2] }, b->getRawCoefficients())) << n;

                    changes += section.getOrder() != previousOrder ? 1 : 0;
                    previousOrder = section.getOrder();
                }
            });

    EXPECT_GT (changes, 10);
}

//==============================================================================
// Parameter handlers may run on the audio thread: designing a set and handing it to any
// kind of section must neither allocate nor lock, and the section must then run it.
TEST (CoefficientHandOver, DesigningAndSettingValuesNeitherAllocatesNorLocks)
{
    using C = BA::CoeffIIR<float>;
    constexpr double fs = 48000.0;

    BA::InterleaveIIR plain;
    BA::InterleaveIIRSmooth smooth;
    BA::InterleaveLattice lattice;
    BA::InterleaveIIRCrossfade crossfade;
    BA::InterleaveIIRCrossfade2 crossfade2;
    BA::InterleaveIIRCrossfade3 crossfade3;

    const juce::dsp::ProcessSpec spec { fs, 64, 2 };
    smooth.prepare (spec, 0.05);
    lattice.prepare (spec, 0.05);
    crossfade.prepare (spec);
    crossfade2.prepare (spec);
    crossfade3.prepare (spec);

    C::Values peak, lowPass, shelf, firstOrder;
    BA::CoeffLattice<float>::Values latticeShelf;

    {
        const BA::Test::RealtimeGuard guard;

        peak = C::designPeak (fs, 189.0f, 2.17f, 1.8620871f);
        lowPass = C::designLowPass (fs, 5000.0f, 0.70710677f, 1.0f);
        shelf = C::designHighShelf (fs, 3505.0f, 0.52f, 5.1286f, 0.0f);
        firstOrder = C::designFirstOrderHighPass (fs, 200.0f, 2.0f);
        latticeShelf = BA::CoeffLattice<float>::designHighShelf (fs, 3000.0f, 0.7f, 4.0f, 0.0f);

        plain.setCoefficients (peak);
        smooth.setCoefficients (shelf);
        lattice.setCoefficients (latticeShelf);
        crossfade.setCoefficients (peak);
        crossfade2.setCoefficients (peak, lowPass);
        crossfade3.setCoefficients (lowPass, firstOrder);

        EXPECT_EQ (guard.getViolations(), 0u);
    }

    EXPECT_TRUE (equals (std::array<float, 5> { peak[0], peak[1], peak[2], peak[3], peak[4] }, plain.getCoefficients()));

    // The sections take the sets at their next block and end there after a reset.
    Interleaved x (64);

    smooth.reset();
    lattice.reset();

    EXPECT_EQ (smooth.getTargetCoefficients(), shelf.values);
    EXPECT_EQ (smooth.getOrder(), 2);
    EXPECT_EQ (lattice.getTargetValues(), latticeShelf.values);

    const auto fadeFrames = crossfade.getFadeLengthFrames();

    for (int done = 0; done <= 2 * fadeFrames; done += 64)
    {
        auto block = x.block();
        const juce::dsp::ProcessContextReplacing<float> context (block);
        crossfade.process (context);
        crossfade2.process (context);
        crossfade3.process (context);
    }

    EXPECT_TRUE (equals (peak.values, crossfade.getCurrentCoefficients (0)));
    EXPECT_TRUE (equals (peak.values, crossfade2.getCurrentCoefficients (0)));
    EXPECT_TRUE (equals (lowPass.values, crossfade2.getCurrentCoefficients (1)));
    EXPECT_TRUE (equals (lowPass.values, crossfade3.getCurrentCoefficients (0)));
    EXPECT_TRUE (equals (std::array<float, 3> { firstOrder[0], firstOrder[1], firstOrder[2] }, crossfade3.getCurrentCoefficients (1)));
}
