#pragma once

// The amplifier's built-in resources, generated at build time.
namespace GravikV2Resources
{
/** The cabinet impulse response "4x12 V30": RIFF/WAVE, PCM, 1 channel, 44100 Hz,
    24-bit, 8820 frames (26504 bytes). */
extern const unsigned char cabinet4x12_wav[];
extern const int cabinet4x12_wavSize;
} // namespace GravikV2Resources
