/*
 * Turns knob positions and a sample rate into linear gains and filter coefficients for the
 * amplifier. A design runs in two steps: a control-to-values function clamps the knob and gives
 * component values or shelf settings, then a design function passes these to the framework's IIR
 * designer. Keeping the steps apart lets the prototypes be evaluated without a sample rate.
 * Nothing here holds state between calls, so a result depends on the arguments alone and must be
 * requested again whenever a control or the rate changes.
 */
#include "GravikV2Coefficients.h"

#include <algorithm>
#include <cmath>

namespace BA::GravikV2
{
namespace
{
using Design = CoeffIIR<float>;

/** Linear interpolation in a table over equally spaced points of x in 0..1. */
template <size_t N>
float interpolate (const std::array<float, N>& table, float x) noexcept
{
    // With x = 1 the position equals the last index, so both i and j are limited to it: the result
    // is then the last entry and nothing past the table is read. For 11 points and x = 0.25 the
    // position is 2.5, halfway between entries 2 and 3.
    constexpr auto last = (int) N - 1;
    const auto position = (float) last * clampUnit (x);
    const auto i = std::min ((int) position, last);
    const auto j = std::min (i + 1, last);
    return table[(size_t) i] + (table[(size_t) j] - table[(size_t) i]) * (position - (float) i);
}
} // namespace

//==============================================================================
float decibelsToGain (float decibels) noexcept
{
    // The comparison is written so that NaN also takes the silent branch. −20 dB gives 0.1, while
    // −100 dB exactly gives 0 rather than 0.00001.
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

float clampUnit (float value) noexcept
{
    // NaN fails the first test and lands on 0.
    if (! (value > 0.0f))
        return 0.0f;

    return std::min (value, 1.0f);
}

float audioTaper (float x) noexcept
{
    // Does no clamping itself, so callers pass a value already in 0..1. The ends stay exact at 0
    // and 1, and the middle is pulled down: x = 0.5 gives e^−1.2 · 0.5, about 0.15.
    return std::exp (2.4f * x - 2.4f) * x;
}

float masterGain (float master) noexcept
{
    return audioTaper (clampUnit (master));
}

// The offset is added before the cut-off test, so silence begins at a setting of −106.72 dB, not
// −100 dB. A setting of 0 dB gives 10^0.336, about 2.17.
float outputGain (float outputDecibels) noexcept
{
    // NaN fails the comparison inside decibelsToGain and gives silence.
    return decibelsToGain (outputDecibels + 6.72f);
}

GainCircuitPrototype gainCircuitPrototype (float gain) noexcept
{
    // A 1 MΩ audio-taper potentiometer (legs Ra and Rb) behind a 220 kΩ resistor,
    // loaded by the valve's input network.
    const auto taper = (double) audioTaper (clampUnit (gain));
    // Ra and Rb always add up to 1 MΩ, which keeps a0 positive at every setting. At gain 0, Ra is
    // 0, so b0 and b1 vanish and the circuit passes nothing. At gain 1, Rb is 0, so b1 and a2
    // vanish and the prototype falls to first order.
    const auto Ra = taper * 1.0e6;
    const auto Rb = (1.0 - taper) * 1.0e6;
    const auto Rs = 220.0e3;

    GainCircuitPrototype p;
    p.b0 = Rs * Ra;
    p.b1 = 1.0e-10 * Rs * Ra * Rb;
    p.a0 = 2.0 * Rs * (Ra + Rb) + 4.84e10;
    p.a1 = 22.748 * (Ra + Rb) + 4.84 * Rb + 2.0 * 1.0e-10 * Rs * Ra * Rb;
    p.a2 = 22.748 * 1.0e-10 * Ra * Rb;
    return p;
}

GainHighPassSettings gainHighPassSettings (float gain) noexcept
{
    // Eleven points put one entry at each tenth of the gain knob. Gain 0.25 lies halfway between
    // −33.3 and −16.7 dB and gives −25 dB, with the corner still at 280 Hz.
    static constexpr std::array<float, 11> levels { -42.0f, -42.0f, -33.3f, -16.7f, -16.7f, -7.7f, 1.8f, 7.3f, 9.4f, 9.4f, 9.4f };
    static constexpr std::array<float, 11> corners { 280.0f, 280.0f, 280.0f, 280.0f, 240.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f, 200.0f };

    return { interpolate (levels, gain), interpolate (corners, gain) };
}

GainDesign designGain (double sampleRate, float gain) noexcept
{
    const auto p = gainCircuitPrototype (gain);
    const auto hp = gainHighPassSettings (gain);

    GainDesign d;
    // Coefficients are listed in ascending powers of s, so the zero closing the numerator is its
    // missing s² term. Reversing a list would describe another circuit.
    d.circuit = Design::designFromAnalog (sampleRate, -1.0, { p.b0, p.b1, 0.0 }, { p.a0, p.a1, p.a2 }, false);
    d.highPass = Design::designFirstOrderHighPass (sampleRate, hp.frequency, decibelsToGain (hp.levelDecibels));
    return d;
}

ToneStackPolynomials toneStackPolynomials (float treble, float middle, float bass) noexcept
{
    // Treble is squeezed into 0.03..1, so Rt2 never drops below 7.5 kΩ. A knob at 0.6 gives T =
    // 0.612, hence Rt1 = 97 kΩ and Rt2 = 153 kΩ.
    const auto T = (double) (clampUnit (treble) * 0.97f + 0.03f);
    const auto mid = (double) clampUnit (middle);
    const auto b = clampUnit (bass);

    const auto Rt1 = (1.0 - T) * 250.0e3;
    const auto Rt2 = T * 250.0e3;
    const auto Rm1 = (1.0 - mid) * 25.0e3;
    const auto Rm2 = mid * 25.0e3;
    // Only bass goes through the taper: a knob at 0.5 gives about 75 kΩ, not 250 kΩ.
    const auto Rv = (double) audioTaper (b) * 500.0e3;
    const auto R4 = 39.0e3;
    const auto RL = 500.0e3;
    const auto C1 = 560.0e-12;
    const auto C2 = 22.0e-9;
    const auto C2s = C2 * C2;

    ToneStackPolynomials p;
    auto& n = p.numerator;
    auto& d = p.denominator;

    // The zero constant term means that the network passes no DC, whatever the knobs say.
    n[0] = 0.0;
    n[1] = RL * (C1 * (Rv + Rt2 + Rm1 + Rm2) + C2 * (Rv + Rm1 + 2.0 * Rm2));
    n[2] = RL * (C1 * C2 * (Rv * Rt1 + Rv * Rt2 + Rv * Rm2 + 2.0 * Rv * R4 + Rt1 * Rm1 + 2.0 * Rt1 * Rm2
                            + Rt2 * Rm1 + 2.0 * Rt2 * Rm2 + 2.0 * Rt2 * R4 + Rm1 * Rm2 + 2.0 * Rm1 * R4 + 2.0 * Rm2 * R4)
                 + C2s * (Rv * Rm2 + Rm1 * Rm2));
    n[3] = RL * C1 * C2s * (Rv * Rt2 * R4 + Rv * Rt2 * Rm2 + Rv * Rt1 * Rm2 + Rv * Rm2 * R4
                            + Rm1 * Rt2 * Rm2 + Rm1 * Rt2 * R4 + Rm1 * Rt1 * Rm2 + Rm1 * Rm2 * R4);

    // Stays above zero for all knob positions, since RL alone adds 500 kΩ. The highest terms do
    // not: with bass at 0 and middle at 1, Rv and Rm1 are both 0, so n[3] and d[3] vanish together
    // and both polynomials drop to second degree.
    d[0] = Rv + Rt2 + RL + Rm1 + Rm2;
    d[1] = C2 * (Rv * RL + Rv * Rt2 + Rv * Rm2 + 2.0 * Rv * R4 + 2.0 * Rt2 * Rm2 + 2.0 * Rm2 * RL + 2.0 * Rt2 * R4
                 + 2.0 * R4 * RL + Rm1 * Rt2 + Rm1 * RL + Rm1 * Rm2 + 2.0 * Rm2 * R4 + 2.0 * Rm1 * R4)
         + C1 * (Rv * Rt1 + Rv * RL + Rt1 * Rt2 + Rt2 * RL + Rt1 * RL + Rt1 * Rm2 + Rm2 * RL + Rm1 * Rt1 + Rm1 * RL);
    d[2] = C2s * (Rv * Rt2 * Rm2 + Rv * RL * Rm2 + Rv * Rt2 * R4 + Rv * RL * R4 + Rv * Rm2 * R4
                  + Rm1 * Rt2 * Rm2 + Rm1 * RL * Rm2 + Rm1 * Rt2 * R4 + Rm1 * RL * R4 + Rm1 * Rm2 * R4)
         + C1 * C2 * (Rv * Rt1 * Rt2 + Rv * Rt2 * RL + Rv * Rt1 * RL + Rv * Rt1 * Rm2 + Rv * RL * Rm2
                      + 2.0 * Rv * Rt1 * R4 + 2.0 * Rv * RL * R4 + 2.0 * Rt1 * Rt2 * Rm2 + 2.0 * Rt2 * RL * Rm2
                      + 2.0 * Rt1 * RL * Rm2 + 2.0 * Rt1 * Rt2 * R4 + 2.0 * Rt2 * RL * R4 + 2.0 * Rt1 * RL * R4
                      + Rm1 * Rt1 * Rt2 + Rm1 * Rt2 * RL + Rm1 * Rt1 * RL + Rm1 * Rt1 * Rm2 + Rm1 * RL * Rm2
                      + 2.0 * Rt1 * Rm2 * R4 + 2.0 * Rm2 * RL * R4 + 2.0 * Rm1 * Rt1 * R4 + 2.0 * Rm1 * RL * R4);
    d[3] = C1 * C2s * (Rv * Rt2 * RL * Rm2 + Rv * Rt1 * Rt2 * Rm2 + Rv * Rt1 * RL * Rm2 + Rv * Rt1 * Rt2 * R4
                       + Rv * Rt2 * RL * R4 + Rv * Rt1 * RL * R4 + Rv * Rt1 * Rm2 * R4 + Rv * RL * Rm2 * R4
                       + Rm1 * Rt1 * Rt2 * Rm2 + Rm1 * Rt2 * RL * Rm2 + Rm1 * Rt1 * RL * Rm2 + Rm1 * Rt1 * Rt2 * R4
                       + Rm1 * Rt2 * RL * R4 + Rm1 * Rt1 * RL * R4 + Rm1 * Rt1 * Rm2 * R4 + Rm1 * RL * Rm2 * R4);
    return p;
}

std::array<Section, 2> designToneStack (double sampleRate, float treble, float middle, float bass) noexcept
{
    const auto p = toneStackPolynomials (treble, middle, bass);

    std::array<AnalogSection, 2> numerator {}, denominator {};
    // The factoring returns the overall gain separately. It goes into one numerator only, because
    // the sections run in cascade and their gains multiply.
    const auto gain = tfToSections (numerator, denominator, p.numerator, p.denominator);
    scaleSection (numerator[0], gain);

    std::array<Section, 2> sections;

    for (size_t i = 0; i < sections.size(); ++i)
        sections[i] = Design::designFromAnalog (sampleRate, -1.0, numerator[i], denominator[i], false);

    return sections;
}

bool isHighPresenceMode (float mode) noexcept
{
    // The choice index taken as the nearest integer; NaN reads as "Mid".
    return mode >= 0.5f;
}

PresenceSettings presenceSettings (float presence, float mode) noexcept
{
    static constexpr std::array<float, 5> frequencies { 1178.0f, 1178.0f, 1178.0f, 1178.0f, 1505.0f };
    static constexpr std::array<float, 5> levels { -7.5f, -5.6f, 0.0f, 3.3f, 8.2f };
    static constexpr std::array<float, 5> qs { 0.33f, 0.33f, 0.33f, 0.66f, 0.52f };

    // The braces follow the member order frequency, Q, level, not the order of the tables above.
    // Presence 0.64 is position 2.56: 1178 Hz, Q about 0.51 and 1.85 dB, which the lift below
    // turns into 7.85 dB.
    PresenceSettings s { interpolate (frequencies, presence), interpolate (qs, presence), interpolate (levels, presence) };

    // "High" moves the shelf up; both voicings lift it by 6 dB.
    if (isHighPresenceMode (mode))
        s.frequency += 2000.0f;

    s.levelDecibels += 6.0f;
    return s;
}

Section designPresence (double sampleRate, float presence, float mode) noexcept
{
    const auto s = presenceSettings (presence, mode);
    return Design::designHighShelf (sampleRate, s.frequency, s.Q, decibelsToGain (s.levelDecibels), 0.0f);
}

Section designEdge (double sampleRate, bool edgeOn) noexcept
{
    // Off is the same shelf at gain 1, so the section stays in the chain and a switch only changes
    // its coefficients.
    return Design::designLowShelf (sampleRate, 340.0f, 0.70710677f, edgeOn ? decibelsToGain (-10.0f) : 1.0f, 0.0f);
}

FixedSections designFixedSections (double sampleRate) noexcept
{
    // Positional initialisation: the order has to match the members of FixedSections, and as they
    // share one type a swap would still compile.
    return {
        Design::designFirstOrderLowPass (sampleRate, 4956.0f, 1.0f),
        Design::designPeak (sampleRate, 189.0f, 2.17f, decibelsToGain (2.7f)),
        Design::designFirstOrderLowPass (sampleRate, 12842.0f, 1.0f),
        Design::designPeak (sampleRate, 86.0f, 1.7f, decibelsToGain (4.3f)),
        Design::designFirstOrderLowPass (sampleRate, 13551.0f, 1.0f),
    };
}

Section designPreampHighPass (double preampRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;

    // Written as a negated test so that NaN is caught along with zero and negative rates.
    if (! (preampRate > 0.0))
        return Design::designIdentity (true);

    return Design::designFromAnalog (preampRate, 130.0, { 0.0, -3.0, 0.0 }, { twoPi * 130.0, 1.0, 0.0 }, true);
}

Section designPowerLowPass (double powerAmpRate) noexcept
{
    return Design::designLowPass (powerAmpRate, 90.0f, 0.70710677f, 1.0f);
}

} // namespace BA::GravikV2
