#pragma once

#include <framework/plugin/CoeffIIR.h>

#include <array>

namespace BA::GravikV2
{

/** One designed section: the framework's allocation-free value type, so every design
    below may run on any thread, the audio thread included. */
using Section = CoeffValues<float>;

//==============================================================================
// The amplifier's controls. Knob values are normalised (0..1); values outside are
// clamped and NaN counts as 0.

/** 10^(dB/20), or 0 at −100 dB and below. */
float decibelsToGain (float decibels) noexcept;

/** The normalised knob value clamped to 0..1, NaN as 0. */
float clampUnit (float value) noexcept;

/** e^(2.4·x − 2.4)·x: the audio taper of the gain and master potentiometers and of the
    bass control. */
float audioTaper (float x) noexcept;

/** Master volume as a linear gain: 0 at 0, 1 at 1. */
float masterGain (float master) noexcept;

/** The output level with its fixed offset of +6.72 dB, as a linear gain (0 when
    the level is −100 dB or below). */
float outputGain (float outputDecibels) noexcept;

/** The gain control's input network as an analogue prototype (b0 + b1·s) / (a0 + a1·s + a2·s²),
    in double precision like every design of the amplifier. */
struct GainCircuitPrototype
{
    double b0 = 0, b1 = 0, a0 = 1, a1 = 0, a2 = 0;
};

GainCircuitPrototype gainCircuitPrototype (float gain) noexcept;

/** Level (dB) and corner (Hz) of the high-pass in front of the gain control. */
struct GainHighPassSettings
{
    float levelDecibels = 0, frequency = 0;
};

GainHighPassSettings gainHighPassSettings (float gain) noexcept;

struct GainDesign
{
    Section circuit;   // second order, unwarped (K = 2·fs)
    Section highPass;  // first order
};

GainDesign designGain (double sampleRate, float gain) noexcept;

/** The treble / middle / bass network's transfer function, numerator and denominator
    in ascending powers of s (the numerator has no constant term). */
struct ToneStackPolynomials
{
    CubicPolynomial numerator {}, denominator {};
};

ToneStackPolynomials toneStackPolynomials (float treble, float middle, float bass) noexcept;

/** The tone stack as two cascaded second-order sections, unwarped (K = 2·fs). */
std::array<Section, 2> designToneStack (double sampleRate, float treble, float middle, float bass) noexcept;

/** Corner (Hz), Q and level (dB) of the presence shelf; mode 0 is "Mid", 1 "High". */
struct PresenceSettings
{
    float frequency = 0, Q = 0, levelDecibels = 0;
};

PresenceSettings presenceSettings (float presence, float mode) noexcept;

/** True for the "High" voicing: the mode index, taken as the nearest integer, is 1 or more. */
bool isHighPresenceMode (float mode) noexcept;

Section designPresence (double sampleRate, float presence, float mode) noexcept;

/** The edge low shelf: −10 dB below about 340 Hz when on, flat when off. */
Section designEdge (double sampleRate, bool edgeOn) noexcept;

/** The fixed voicing sections at the host rate. */
struct FixedSections
{
    Section inputLowPass, lowPeak, midLowPass, bassPeak, outputLowPass;
};

FixedSections designFixedSections (double sampleRate) noexcept;

/** −3·s / (s + 2π·130): the coupling high-pass between the two triode stages, with the
    second stage's inverting gain, at the preamp's oversampled rate. */
Section designPreampHighPass (double preampRate) noexcept;

/** The 90 Hz Butterworth low-pass of the power amp's feedback, at its oversampled rate. */
Section designPowerLowPass (double powerAmpRate) noexcept;

} // namespace BA::GravikV2
