/*
 * Checks the amplifier's filter designs by comparing the response of each digital section with an
 * analogue formula. A section is designed for a rate and control values, evaluated on the unit
 * circle by sectionResponse, and set against a prototype taken at the s which the bilinear map
 * assigns to the same frequency. Further tests hold the control tables, the master taper and the
 * output gain to fixed figures. The last test feeds out-of-range, NaN and infinite controls and
 * looks at coefficients and poles instead of responses. The tests share no mutable state, so they
 * can run in any order.
 */
#include "GravikV2TestSupport.h"

#include <GravikV2Coefficients.h>

#include <framework/plugin/CoeffIIR.h>

#include <functional>
#include <limits>
#include <string>

using namespace GravikV2Test;
namespace Amp = BA::GravikV2;

namespace
{
// Used by the stability test alone; the response tests start at 44100 Hz. At 8000 Hz the Nyquist
// limit is 4000 Hz, only just above the 3505 Hz presence corner, which makes it the hard case for
// a prewarped design.
const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

/** The response of a section as the sections run it: with the set's double-precision values. */
Complex sectionResponse (const Amp::Section& s, double frequency, double sampleRate)
{
    // This is z to the power -1 on the unit circle. At 0 Hz it is exactly 1, so the DC response is
    // the sum of the numerator over the sum of the denominator.
    const auto zi = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const auto c = [&s] (int i) { return s.preciseValue (i); };

    // The layout depends on the order. A first-order section holds b0, b1, a1, and a second-order
    // one b0, b1, b2, a1, a2, with a0 taken as 1. Index 2 is therefore a pole coefficient in one
    // and a zero coefficient in the other.
    if (s.isFirstOrder())
        return (c (0) + c (1) * zi) / (1.0 + c (2) * zi);

    return (c (0) + c (1) * zi + c (2) * zi * zi) / (1.0 + c (3) * zi + c (4) * zi * zi);
}

// Works on the single-precision values, unlike sectionResponse, so the rounded set has to be
// stable as well.
double poleRadius (const Amp::Section& s)
{
    const auto& c = s.values;

    if (s.isFirstOrder())
        return std::abs ((double) c[2]);

    // The poles are the roots of z * z + a1 * z + a2. The root is taken in complex numbers because
    // a negative discriminant is normal: a1 = -1.8 and a2 = 0.82 give 0.9 plus or minus 0.1j, a
    // radius of about 0.906.
    const auto a1 = (double) c[3], a2 = (double) c[4];
    const auto d = std::sqrt (Complex (a1 * a1 / 4.0 - a2));
    return std::max (std::abs (-a1 / 2.0 + d), std::abs (-a1 / 2.0 - d));
}

void expectFiniteAndStable (const Amp::Section& s)
{
    // Only the first count values belong to the section, so the loop stops there and not at the
    // end of the array.
    for (int i = 0; i < s.count; ++i)
        EXPECT_TRUE (std::isfinite (s.values[(size_t) i])) << "coefficient " << i;

    // A radius of exactly 1 fails too, since such a section would never decay. A NaN radius also
    // fails, because the comparison is then false.
    EXPECT_LT (poleRadius (s), 1.0);
}
} // namespace

//==============================================================================
// Every section of the amplifier, as it runs, follows its circuit or prototype through
// the bilinear map to 0.05 dB at every rate up to 384 kHz, down to DC: a 90 Hz corner
// at 384 kHz puts its poles a few millionths from z = 1.
TEST (GravikV2Coefficients, EverySectionFollowsItsAnalogueResponseUpTo384kHz)
{
    // Several of these are corners of the sections below (86, 90, 130, 189, 340, 3505 and 4956
    // Hz), so the points where a prewarped design has to be exact are among those checked.
    const double frequencies[] = { 0.0, 20.0, 43.0, 86.0, 90.0, 130.0, 189.0, 340.0, 1000.0, 3505.0, 4956.0, 12000.0 };

    struct Case
    {
        std::string name;
        Amp::Section section;
        std::function<Complex (Complex s)> prototype;
        // The corner in Hz at which the design is prewarped. A value of 0 or less selects the
        // plain constant 2 * fs, as the gain circuit does with -1.
        double warp;
    };

    const auto w = [] (double f) { return 2.0 * pi * f; };
    const auto peak = [] (Complex s, double wc, double Q, double g)
    {
        // At s = j * wc the terms s * s and wc * wc cancel, which leaves exactly g. At DC and far
        // above the corner the ratio is 1. The exponent 0.135 used below is a peak of 2.7 dB, and
        // 0.215 is 4.3 dB.
        return (s * s + g * (wc / Q) * s + wc * wc) / (s * s + (wc / Q) * s + wc * wc);
    };

    for (const auto fs : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto fixed = Amp::designFixedSections (fs);
        // The prototypes that capture by reference reach only w and peak, which are declared
        // outside the loop over the rates and so outlive this vector.
        std::vector<Case> cases {
            { "input low-pass", fixed.inputLowPass, [&] (Complex s) { return w (4956) / (s + w (4956)); }, 4956.0 },
            { "low peak", fixed.lowPeak, [&] (Complex s) { return peak (s, w (189), 2.17, std::pow (10.0, 0.135)); }, 189.0 },
            { "mid low-pass", fixed.midLowPass, [&] (Complex s) { return w (12842) / (s + w (12842)); }, 12842.0 },
            { "bass peak", fixed.bassPeak, [&] (Complex s) { return peak (s, w (86), 1.7, std::pow (10.0, 0.215)); }, 86.0 },
            { "output low-pass", fixed.outputLowPass, [&] (Complex s) { return w (13551) / (s + w (13551)); }, 13551.0 },
            { "preamp high-pass", Amp::designPreampHighPass (fs), [&] (Complex s) { return -3.0 * s / (s + w (130)); }, 130.0 },
            { "power low-pass", Amp::designPowerLowPass (fs),
              [&] (Complex s) { return w (90) * w (90) / (s * s + w (90) / 0.70710677 * s + w (90) * w (90)); }, 90.0 },
            { "edge on", Amp::designEdge (fs, true), [] (Complex s) { return lowShelfResponse (340.0, 0.70710677, std::pow (10.0, -0.5), s); }, 340.0 },
        };

        for (const auto g : { 0.0f, 0.35f, 0.72f, 1.0f })
        {
            const auto design = Amp::designGain (fs, g);
            // g is captured by value because the function is called after this loop has ended,
            // when a reference would dangle. The same holds for settings in the next loop.
            cases.push_back ({ "gain circuit " + std::to_string (g), design.circuit, [g] (Complex s) { return gainCircuitResponse (g, s); }, -1.0 });
        }

        for (const auto p : { 0.0f, 0.64f, 1.0f })
        {
            const auto settings = Amp::presenceSettings (p, 1.0f);
            cases.push_back ({ "presence " + std::to_string (p), Amp::designPresence (fs, p, 1.0f),
                               [settings] (Complex s) { return highShelfResponse (settings.frequency, settings.Q, std::pow (10.0, settings.levelDecibels / 20.0), s); },
                               settings.frequency });
        }

        for (const auto& c : cases)
        {
            for (const auto f : frequencies)
            {
                if (f > 0.45 * fs)
                    continue;

                // The prototype is evaluated where the map puts f, not at 2 * pi * f, so the
                // bending of the frequency axis does not count as an error. With the plain
                // constant, 12000 Hz at 44100 Hz lands near 16.1 kHz. DC maps to s = 0.
                const auto s = f > 0.0 ? bilinearS (f, fs, c.warp > 0.0 ? prewarpedK (fs, c.warp) : 2.0 * fs) : Complex (0.0);
                // Only magnitudes are compared, so the factor -3 of the preamp high-pass counts as
                // a gain of 3.
                const auto expected = std::abs (c.prototype (s));
                const auto actual = std::abs (sectionResponse (c.section, f, fs));

                // Zero has no finite value in decibels, so the cases with no output, such as the
                // high-pass at DC, get a small linear limit instead.
                if (expected == 0.0)
                    EXPECT_LT (actual, 1.0e-6) << c.name << " at " << f << " Hz, fs " << fs;
                else
                    EXPECT_NEAR (toDecibels (actual), toDecibels (expected), 0.05) << c.name << " at " << f << " Hz, fs " << fs;
            }
        }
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

        // Horner's scheme from the cube downwards: each pass multiplies by s and adds the next
        // lower coefficient, so index 0 ends up as the constant term.
        for (int k = 3; k >= 0; --k)
        {
            num = num * s + p.numerator[(size_t) k];
            den = den * s + p.denominator[(size_t) k];
        }

        EXPECT_NEAR (toDecibels (std::abs (num / den)), decibels, 0.5) << frequency << " Hz";
        // The reference formula has to meet the same figures, because the next test judges the
        // designed sections by it.
        EXPECT_NEAR (toDecibels (std::abs (toneStackResponse (0.6, 0.28, 0.41, s))), decibels, 0.5) << frequency << " Hz";
    }
}

TEST (GravikV2Coefficients, ToneStackSectionsFollowTheCircuitThroughTheUnwarpedBilinearMap)
{
    const double frequencies[] = { 30.0, 100.0, 250.0, 640.0, 1000.0, 2500.0, 6000.0, 12000.0 };
    const float settings[] = { 0.0f, 0.03f, 0.28f, 0.5f, 0.77f, 1.0f };

    for (const auto fs : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const auto t : settings)
            for (const auto mid : settings)
                for (const auto b : settings)
                {
                    // Six settings for each of three knobs give 216 stacks per rate, including the
                    // ends of the travel, where parts of the circuit's polynomials can vanish.
                    const auto sections = Amp::designToneStack (fs, t, mid, b);

                    for (const auto f : frequencies)
                    {
                        if (f >= 0.45 * fs)
                            continue;

                        // The stack is third order and runs as two sections in series, so their
                        // responses multiply. Neither section has to match anything by itself.
                        const auto digital = sectionResponse (sections[0], f, fs) * sectionResponse (sections[1], f, fs);
                        // The constant is 2 * fs with no prewarping, so the treble is shifted at
                        // low rates in the reference too. A design prewarped at some frequency
                        // would fail here.
                        const auto analogue = toneStackResponse (t, mid, b, bilinearS (f, fs, 2.0 * fs));

                        EXPECT_NEAR (toDecibels (std::abs (digital)), toDecibels (std::abs (analogue)), 0.02)
                            << "fs " << fs << " t " << t << " mid " << mid << " b " << b << " at " << f << " Hz";
                    }
                }
    }
}

TEST (GravikV2Coefficients, ToneStackBlocksDirectCurrentAtEverySettingAndRate)
{
    const float settings[] = { 0.0f, 0.1f, 0.41f, 0.9f, 1.0f };

    for (const auto fs : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const auto t : settings)
            for (const auto mid : settings)
                for (const auto b : settings)
                {
                    // The constant term has to be an exact zero, as it is what places a zero at
                    // DC. After the split into sections only rounding may remain, hence the limit
                    // of -100 dB below instead of equality.
                    EXPECT_EQ (Amp::toneStackPolynomials (t, mid, b).numerator[0], 0.0);

                    const auto sections = Amp::designToneStack (fs, t, mid, b);
                    const auto dc = std::abs (sectionResponse (sections[0], 0.0, fs) * sectionResponse (sections[1], 0.0, fs));
                    EXPECT_LT (toDecibels (dc), -100.0) << fs << " " << t << " " << mid << " " << b;
                }
}

TEST (GravikV2Coefficients, GainHighPassFollowsItsTablesFrom280HzAtMinus42DbTo200HzAtPlus9Db)
{
    struct Case
    {
        float gain, level, corner;
    };

    // The last two rows lie outside the knob's range and must give the end values: 1.5 reads like
    // 1.0, and -1.0 like 0.0. The level is also flat from 0.0 to 0.05.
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
        // Only the two ends of the knob are designed here, gain 0.0 and gain 1.0.
        const auto hp = Amp::designGain (48000.0, c.gain).highPass;
        ASSERT_TRUE (hp.isFirstOrder());
        // A first-order high-pass passes 1 / sqrt (2) at its corner, which is -3.0103 dB. At gain
        // 1.0 that makes 9.4 - 3.0103 = 6.3897 dB at 200 Hz.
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
            // Stops the test if the design changes its order, since the values would then have
            // another layout.
            ASSERT_FALSE (circuit.isFirstOrder());

            for (const auto f : { 50.0, 300.0, 1000.0, 5000.0, 15000.0 })
                EXPECT_NEAR (toDecibels (std::abs (sectionResponse (circuit, f, fs))),
                             toDecibels (std::abs (gainCircuitResponse (g, bilinearS (f, fs, 2.0 * fs)))), 0.01)
                    << "fs " << fs << " g " << g << " at " << f << " Hz";
        }

    // At zero the potentiometer grounds the signal.
    const auto silent = Amp::designGain (48000.0, 0.0f).circuit;
    // Exact zeros in the numerator give true silence from a cleared state; a tiny remainder would
    // still be amplified by the stages behind it.
    EXPECT_EQ (silent.values[0], 0.0f);
    EXPECT_EQ (silent.values[1], 0.0f);
    EXPECT_EQ (silent.values[2], 0.0f);
}

//==============================================================================
TEST (GravikV2Coefficients, PresenceShelfSettingsAtTheEndsOfTheKnob)
{
    // The first argument is the knob, the second the mode index passed as a float.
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
    // A half rounds up to mode 1, and a NaN index must give the figures of mode 0.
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
                // The design takes the mode as a float, the reference as a flag. presenceResponse
                // gets the frequency and rate instead of s, so the caller does no mapping here.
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
        // The design is prewarped at 340 Hz, so the reference must use the same constant; with 2 *
        // fs the two curves would drift apart.
        const auto s = bilinearS (f, 48000.0, prewarpedK (48000.0, 340.0));
        EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, f, 48000.0))),
                     toDecibels (std::abs (lowShelfResponse (340.0, 0.70710677, std::pow (10.0, -0.5), s))), 0.01)
            << f;
    }

    // The plain figures are checked as well, so that a mistake shared by design and reference
    // would show: 10 to the power -0.5 is -10 dB in the lows, and the highs stay at 0 dB.
    EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, 10.0, 48000.0))), -10.0, 0.05);
    EXPECT_NEAR (toDecibels (std::abs (sectionResponse (on, 10000.0, 48000.0))), 0.0, 0.05);
}

TEST (GravikV2Coefficients, MasterAndOutputLevels)
{
    EXPECT_EQ (Amp::masterGain (1.0f), 1.0f);
    EXPECT_EQ (Amp::masterGain (0.0f), 0.0f);
    // The taper is g * exp (2.4 * g - 2.4): 0.34 gives about 0.0698, or -23.1 dB. It meets 0 and 1
    // exactly at the ends.
    EXPECT_NEAR (Amp::masterGain (0.34f), std::exp (2.4 * 0.34 - 2.4) * 0.34, 1.0e-6);
    EXPECT_EQ (Amp::masterGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    // A fixed 6.72 dB is added to the control, so 0 dB gives 10 to the power 0.336, about 2.1677,
    // and -6.72 dB gives unity.
    EXPECT_NEAR (Amp::outputGain (0.0f), 2.1677, 1.0e-4);
    EXPECT_NEAR (Amp::outputGain (-6.72f), 1.0, 1.0e-6);
    EXPECT_NEAR (Amp::outputGain (12.0f), std::pow (10.0, 18.72 / 20.0), 1.0e-4);
    EXPECT_EQ (Amp::outputGain (-120.0f), 0.0f);
    // The mute starts where the sum reaches -100 dB, that value included: -106.72 + 6.72 = -100 is
    // silent, while -106.6 leaves -99.88 and still passes signal.
    EXPECT_EQ (Amp::outputGain (-106.72f), 0.0f);
    EXPECT_GT (Amp::outputGain (-106.6f), 0.0f);
    EXPECT_EQ (Amp::outputGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

//==============================================================================
TEST (GravikV2Coefficients, EveryControlGivesFiniteStableSectionsAtEveryRate)
{
    // Besides the normal travel this holds values below and above it, NaN and infinity, because a
    // control must not be able to make a filter unstable or fill it with NaN.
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

    // A rate that is zero, negative or NaN gives a section of 1 followed by zeros, which passes
    // its input unchanged.
    for (const auto fs : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        for (const auto& section : Amp::designToneStack (fs, 0.5f, 0.5f, 0.5f))
            EXPECT_EQ (section.values, (std::array<float, 5> { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
}
