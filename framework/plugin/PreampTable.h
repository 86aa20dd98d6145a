#pragma once

#include <array>

namespace BA
{

/** The preamp valve's transfer curve as 1023 values over x = −1 .. 1 (index i stands
    for x = −1 + 2·i/1022). The amplifier's preamp and the studio effects' analog stage
    both saturate through it.

    The curve is generated, not measured: a shape-preserving cubic through the anchor
    rows below, so that it passes exactly through each of them, rises steeply through
    0, slowly on the negative side, peaks at index 644 and falls gently to the end.
*/
struct PreampTable
{
    static constexpr int size = 1023;

    struct Anchor
    {
        int index;
        float value;
    };

    static constexpr std::array<Anchor, 14> anchors { {
        { 0, -0.9021471f },
        { 200, -0.7991081f },
        { 400, -0.6852459f },
        { 470, -0.5791646f },
        { 490, -0.3626084f },
        { 505, -0.1144063f },
        { 511, 0.0f },
        { 515, 0.0812768f },
        { 530, 0.3808360f },
        { 560, 0.8239620f },
        { 600, 0.9961314f },
        { 644, 1.0000001f },
        { 800, 0.9831991f },
        { 1022, 0.9035169f },
    } };

    /** The 1023 values. */
    static const std::array<float, size>& values();

    /** The table read at x, linearly interpolated; x is clamped to −1 .. 1. */
    static float evaluate (float x) noexcept;
};

} // namespace BA
