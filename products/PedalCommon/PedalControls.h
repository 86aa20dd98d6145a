#pragma once

#include <framework/plugin/InterleaveGain.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace BA::Pedal
{
/** A control table read at knob position p (0 .. 1, clamped): the table's points sit
    evenly over the knob's travel and are joined by straight lines. */
template <size_t NumPoints>
float interpolate (const std::array<float, NumPoints>& table, float p) noexcept
{
    static_assert (NumPoints >= 2);

    const auto x = juce::jlimit (0.0f, 1.0f, p) * (float) (NumPoints - 1);
    const auto k = std::min ((size_t) x, NumPoints - 1);
    const auto next = std::min (k + 1, NumPoints - 1);
    return table[k] + (table[next] - table[k]) * (x - (float) k);
}

/** The logarithmic ("audio") taper of the pedals' potentiometers: the fraction of the
    track's resistance at knob position p. */
inline float audioTaper (float p) noexcept
{
    return p * std::exp (2.4f * p - 2.4f);
}

/** A level in decibels as a gain: 10^(dB/20), silence at or below −100 dB. */
inline float decibelsToGain (float decibels) noexcept
{
    return InterleaveGain<float, 2>::decibelsToGain (decibels);
}

/** The output level knob of the drive pedals: −50 dB just above the bottom, 0 dB at the
    middle, +12 dB at the top, moved by the pedal's own offset; silent at or below 0.01. */
inline float outputLevelDecibels (float p, float offsetDecibels) noexcept
{
    static constexpr std::array<float, 3> levels { -50.0f, 0.0f, 12.0f };
    return p > 0.01f ? interpolate (levels, p) + offsetDecibels : -120.0f;
}
} // namespace BA::Pedal
