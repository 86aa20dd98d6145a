#include "GravikV2TestSupport.h"

#include <GravikV2Coefficients.h>

#include <framework/plugin/CoeffIIR.h>

#include <limits>

using namespace GravikV2Test;
namespace Amp = BA::GravikV2;

namespace
{
const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

Complex sectionResponse (const Amp::Section& s, double frequency, double sampleRate)
{
    const auto zi = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const auto& c = s.values;

    if (s.isFirstOrder())
        return ((double) c[0] + (double) c[1] * zi) / (1.0 + (double) c[2] * zi);

    return ((double) c[0] + (double) c[1] * zi + (double) c[2] * zi * zi) / (1.0 + (double) c[3] * zi + (double) c[4] * zi * zi);
}

double poleRadius (const Amp::Section& s)
{
    const auto& c = s.values;

    if (s.isFirstOrder())
        return std::abs ((double) c[2]);

    const auto a1 = (double) c[3], a2 = (double) c[4];
    const auto d = std::sqrt (Complex (a1 * a1 / 4.0 - a2));
    return std::max (std::abs (-a1 / 2.0 + d), std::abs (-a1 / 2.0 - d));
}

void expectSame (const Amp::Section& design, const BA::CoeffIIR<float>::Ptr& reference)
{
    ASSERT_NE (reference, nullptr);
    ASSERT_EQ (design.count, reference->coefficients.size());

    for (int i = 0; i < design.count; ++i)
        EXPECT_EQ (design.values[(size_t) i], reference->coefficients[i]) << "coefficient " << i;
}

void expectFiniteAndStable (const Amp::Section& s)
{
    for (int i = 0; i < s.count; ++i)
        EXPECT_TRUE (std::isfinite (s.values[(size_t) i])) << "coefficient " << i;

    EXPECT_LT (poleRadius (s), 1.0);
}
} // namespace

//==============================================================================
// The handlers design with the framework's allocation-free functions: the amplifier's
// sections must be exactly the framework factories' sets for its prototypes.
TEST (GravikV2Coefficients, DesignsEqualTheFrameworkFactoriesBitForBit)
{
    using C = BA::CoeffIIR<float>;

    for (const auto fs : { 0.0, -1.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);

        for (const auto g : { 0.0f, 0.3f, 0.72f, 1.0f })
        {
            const auto p = Amp::gainCircuitPrototype (g);
            const auto hp = Amp::gainHighPassSettings (g);
            const auto design = Amp::designGain (fs, g);
            expectSame (design.circuit, C::makeFromAnalog (fs, -1.0f, p.b0, p.b1, 0.0f, p.a0, p.a1, p.a2, false));
            expectSame (design.highPass, C::makeFirstOrderHighPass (fs, hp.frequency, Amp::decibelsToGain (hp.levelDecibels)));
        }

        for (const auto p : { 0.0f, 0.64f, 1.0f })
            for (const auto mode : { 0.0f, 1.0f })
            {
                const auto s = Amp::presenceSettings (p, mode);
                expectSame (Amp::designPresence (fs, p, mode), C::makeHighShelf (fs, s.frequency, s.Q, Amp::decibelsToGain (s.levelDecibels), 0.0f));
            }

        expectSame (Amp::designEdge (fs, true), C::makeLowShelf (fs, 340.0f, 0.70710677f, Amp::decibelsToGain (-10.0f), 0.0f));
        expectSame (Amp::designEdge (fs, false), C::makeLowShelf (fs, 340.0f, 0.70710677f, 1.0f, 0.0f));
    }
}

//==============================================================================
TEST (GravikV2Coefficients, ToneStackAtTheDefaultsHasTheCircuitsAnalogueResponse)
{
    const std::pair<double, double> expected[] = {
        { 20.0, -16.0 }, { 100.0, -8.0 }, { 400.0, -11.0 }, { 1000.0, -9.0 }, { 3000.0, -5.0 }, { 10000.0, -4.4 },
    };

    const auto p = Amp::toneStackPolynomials (0.6f, 0.28f, 0.41f);

    for (const auto& [frequency, decibels] : expected)
    {
        const Complex s (0.0, 2.0 * pi * frequency);
        Complex num = 0.0, den = 0.0;

        for (int k = 3; k >= 0; --k)
        {
            num = num * s + p.numerator[(size_t) k];
            den = den * s + p.denominator[(size_t) k];
        }

        EXPECT_NEAR (toDecibels (std::abs (num / den)), decibels, 0.5) << frequency << " Hz";
        EXPECT_NEAR (toDecibels (std::abs (toneStackResponse (0.6, 0.28, 0.41, s))), decibels, 0.5) << frequency << " Hz";
    }
}

TEST (GravikV2Coefficients, ToneStackSectionsFollowTheCircuitThroughTheUnwarpedBilinearMap)
{
    const double frequencies[] = { 30.0, 100.0, 250.0, 640.0, 1000.0, 2500.0, 6000.0, 12000.0 };
    const float settings[] = { 0.0f, 0.03f, 0.28f, 0.5f, 0.77f, 1.0f };

    for (const auto fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto t : settings)
            for (const auto mid : settings)
                for (const auto b : settings)
                {
                    const auto sections = Amp::designToneStack (fs, t, mid, b);

                    for (const auto f : frequencies)
                    {
                        if (f >= 0.45 * fs)
                            continue;

                        const auto digital = sectionResponse (sections[0], f, fs) * sectionResponse (sections[1], f, fs);
                        const auto analogue = toneStackResponse (t, mid, b, bilinearS (f, fs, 2.0 * fs));

                        // Single-precision sections lose a little accuracy where the
                        // frequency is a tiny fraction of the rate.
                        const auto tolerance = f / fs < 0.001 ? 0.15 : 0.02;
                        EXPECT_NEAR (toDecibels (std::abs (digital)), toDecibels (std::abs (analogue)), tolerance)
                            << "fs " << fs << " t " << t << " mid " << mid << " b " << b << " at " << f << " Hz";
                    }
                }
    }
}

TEST (GravikV2Coefficients, ToneStackBlocksDirectCurrentAtEverySetting)
{
    const float settings[] = { 0.0f, 0.1f, 0.41f, 0.9f, 1.0f };

    for (const auto t : settings)
        for (const auto mid : settings)
            for (const auto b : settings)
            {
                EXPECT_EQ (Amp::toneStackPolynomials (t, mid, b).numerator[0], 0.0);

                const auto sections = Amp::designToneStack (48000.0, t, mid, b);
                const auto dc = std::abs (sectionResponse (sections[0], 0.0, 48000.0) * sectionResponse (sections[1], 0.0, 48000.0));
                EXPECT_LT (dc, 1.0e-4) << t << " " << mid << " " << b;
            }
}

//==============================================================================
TEST (GravikV2Coefficients, GainHighPassFollowsItsTablesFrom280HzAtMinus42DbTo200HzAtPlus9Db)
{
    struct Case
    {
        float gain, level, corner;
    };

    const Case cases[] = {
        { 0.0f, -42.0f, 280.0f }, { 0.05f, -42.0f, 280.0f }, { 0.25f, -25.0f, 280.0f }, { 0.35f, -16.7f, 260.0f },
        { 0.72f, 7.72f, 200.0f }, { 1.0f, 9.4f, 200.0f }, { 1.5f, 9.4f, 200.0f }, { -1.0f, -42.0f, 280.0f },
    };

    for (const auto& c : cases)
    {
        const auto s = Amp::gainHighPassSettings (c.gain);
        EXPECT_NEAR (s.levelDecibels, c.level, 1.0e-4) << c.gain;
        EXPECT_NEAR (s.frequency, c.corner, 1.0e-3) << c.gain;
    }

    // The designed section: the level well above the corner, 3 dB less at the corner.
    for (const auto& c : { cases[0], cases[5] })
    {
        const auto hp = Amp::designGain (48000.0, c.gain).highPass;
        ASSERT_TRUE (hp.isFirstOrder());
        EXPECT_NEAR (toDecibels (std::abs (sectionResponse (hp, c.corner, 48000.0))), c.level - 3.0103, 0.01);
        EXPECT_NEAR (toDecibels (std::abs (sectionResponse (hp, 20000.0, 48000.0))), c.level, 0.02);
        EXPECT_LT (std::abs (sectionResponse (hp, 0.0, 48000.0)), 1.0e-6);
    }
}

TEST (GravikV2Coefficients, GainCircuitFollowsTheCircuitThroughTheUnwarpedBilinearMap)
{
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto g : { 0.05f, 0.3f, 0.5f, 0.72f, 0.9f, 1.0f })
        {
            const auto circuit = Amp::designGain (fs, g).circuit;
            ASSERT_FALSE (circuit.isFirstOrder());

            for (const auto f : { 50.0, 300.0, 1000.0, 5000.0, 15000.0 })
                EXPECT_NEAR (toDecibels (std::abs (sectionResponse (circuit, f, fs))),
                             toDecibels (std::abs (gainCircuitResponse (g, bilinearS (f, fs, 2.0 * fs)))), 0.01)
                    << "fs " << fs << " g " << g << " at " << f << " Hz";
        }

    // At zero the potentiometer grounds the signal.
    const auto silent = Amp::designGain (48000.0, 0.0f).circuit;
    EXPECT_EQ (silent.values[0], 0.0f);
    EXPECT_EQ (silent.values[1], 0.0f);
    EXPECT_EQ (silent.values[2], 0.0f);
}

//==============================================================================
TEST (GravikV2Coefficients, PresenceShelfSettingsAtTheEndsOfTheKnob)
{
    const auto top = Amp::presenceSettings (1.0f, 1.0f);
    EXPECT_FLOAT_EQ (top.frequency, 3505.0f);
    EXPECT_FLOAT_EQ (top.Q, 0.52f);
    EXPECT_FLOAT_EQ (top.levelDecibels, 14.2f);

    const auto bottom = Amp::presenceSettings (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (bottom.frequency, 1178.0f);
    EXPECT_FLOAT_EQ (bottom.Q, 0.33f);
    EXPECT_FLOAT_EQ (bottom.levelDecibels, -1.5f);

    // The mode index is taken as the nearest integer.
    EXPECT_FLOAT_EQ (Amp::presenceSettings (0.0f, 0.49f).frequency, 1178.0f);
    EXPECT_FLOAT_EQ (Amp::presenceSettings (0.0f, 0.5f).frequency, 3178.0f);
    EXPECT_FLOAT_EQ (Amp::presenceSettings (0.0f, std::numeric_limits<float>::quiet_NaN()).frequency, 1178.0f);

    // Between the table points the values are interpolated linearly.
    const auto between = Amp::presenceSettings (0.875f, 0.0f);
    EXPECT_NEAR (between.frequency, 1341.5f, 1.0e-3);
    EXPECT_NEAR (between.Q, 0.59f, 1.0e-6);
    EXPECT_NEAR (between.levelDecibels, 5.75f + 6.0f, 1.0e-5);
}

TEST (GravikV2Coefficients, PresenceShelfFollowsItsPrototypePrewarpedAtItsCorner)
{
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto p : { 0.0f, 0.3f, 0.64f, 1.0f })
            for (const auto high : { false, true })
            {
                const auto shelf = Amp::designPresence (fs, p, high ? 1.0f : 0.0f);

                for (const auto f : { 100.0, 1000.0, 3000.0, 8000.0, 16000.0 })
                    EXPECT_NEAR (toDecibels (std::abs (sectionResponse (shelf, f, fs))),
                                 toDecibels (std::abs (presenceResponse (p, high, f, fs))), 0.01)
                        << "fs " << fs << " p " << p << " high " << high << " at " << f << " Hz";
            }
}

TEST (GravikV2Coefficients, EdgeLowersTheLowsByTenDecibelsWhenOnAndIsFlatWhenOff)
{
    const auto off = Amp::designEdge (48000.0, false);
    const auto on = Amp::designEdge (48000.0, true);

    for (const auto f : { 10.0, 100.0, 340.0, 1000.0, 10000.0 })
        EXPECT_NEAR (std::abs (sectionResponse (off, f, 48000.0)), 1.0, 1.0e-6) << f;

    for (const auto f : { 10.0, 100.0, 340.0, 1000.0, 10000.0 })
    {
        const auto s = bilinearS (f, 48000.0, prewarpedK (48000.0, 340.0));
        EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, f, 48000.0))),
                     toDecibels (std::abs (lowShelfResponse (340.0, 0.70710677, std::pow (10.0, -0.5), s))), 0.01)
            << f;
    }

    EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, 10.0, 48000.0))), -10.0, 0.05);
    EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, 10000.0, 48000.0))), 0.0, 0.05);
}

TEST (GravikV2Coefficients, MasterAndOutputLevels)
{
    EXPECT_EQ (Amp::masterGain (1.0f), 1.0f);
    EXPECT_EQ (Amp::masterGain (0.0f), 0.0f);
    EXPECT_NEAR (Amp::masterGain (0.34f), std::exp (2.4 * 0.34 - 2.4) * 0.34, 1.0e-6);
    EXPECT_EQ (Amp::masterGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    EXPECT_NEAR (Amp::outputGain (0.0f), 2.1677, 1.0e-4);
    EXPECT_NEAR (Amp::outputGain (-6.72f), 1.0, 1.0e-6);
    EXPECT_NEAR (Amp::outputGain (12.0f), std::pow (10.0, 18.72 / 20.0), 1.0e-4);
    EXPECT_EQ (Amp::outputGain (-120.0f), 0.0f);
    EXPECT_EQ (Amp::outputGain (-106.72f), 0.0f);
    EXPECT_GT (Amp::outputGain (-106.6f), 0.0f);
    EXPECT_EQ (Amp::outputGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

//==============================================================================
TEST (GravikV2Coefficients, EveryControlGivesFiniteStableSectionsAtEveryRate)
{
    const float values[] = { 0.0f, 0.01f, 0.03f, 0.25f, 0.5f, 0.75f, 0.97f, 0.99f, 1.0f, -1.0f, 2.0f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };

    for (const auto fs : rates)
    {
        SCOPED_TRACE (fs);

        for (const auto v : values)
        {
            const auto gainDesign = Amp::designGain (fs, v);
            expectFiniteAndStable (gainDesign.circuit);
            expectFiniteAndStable (gainDesign.highPass);
            expectFiniteAndStable (Amp::designPresence (fs, v, 0.0f));
            expectFiniteAndStable (Amp::designPresence (fs, v, 1.0f));

            for (const auto mid : values)
                for (const auto b : { 0.0f, 0.41f, 1.0f, v })
                    for (const auto& section : Amp::designToneStack (fs, v, mid, b))
                        expectFiniteAndStable (section);
        }

        expectFiniteAndStable (Amp::designEdge (fs, true));
        expectFiniteAndStable (Amp::designEdge (fs, false));
    }

    for (const auto fs : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        for (const auto& section : Amp::designToneStack (fs, 0.5f, 0.5f, 0.5f))
            EXPECT_EQ (section.values, (std::array<float, 5> { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
}
