#!/usr/bin/env python3
"""Writes the built-in cabinet impulse response of the amplifier: a closed-back 4x12
cabinet with 12-inch speakers, as a RIFF/WAVE file (PCM, 1 channel, 44100 Hz, 24-bit,
8820 frames = 0.2 s, standard 44-byte header, 26504 bytes).

The response is synthesised, deterministically, from a cascade of second-order sections
(each minimum phase) that draw the speaker's curve: the cabinet's low-end resonance, the
low-mid dip, the broad presence bump, the cone break-up peaks and notches and the steep
roll-off above about 5 kHz. A few short, darkened reflections (back panel, baffle edge,
floor) and a faint diffuse decay follow.

Usage: make-cabinet-ir.py OUTPUT.wav
"""
import math
import struct
import sys

RATE = 44100
FRAMES = 8820


def biquad(kind, f0, q, gain_db=0.0):
    """RBJ cookbook coefficients (b0, b1, b2, a1, a2), normalised by a0."""
    w0 = 2.0 * math.pi * f0 / RATE
    cw, sw = math.cos(w0), math.sin(w0)
    alpha = sw / (2.0 * q)
    a = 10.0 ** (gain_db / 40.0)
    if kind == "peak":
        b = (1 + alpha * a, -2 * cw, 1 - alpha * a)
        d = (1 + alpha / a, -2 * cw, 1 - alpha / a)
    elif kind == "lowpass":
        b = ((1 - cw) / 2, 1 - cw, (1 - cw) / 2)
        d = (1 + alpha, -2 * cw, 1 - alpha)
    elif kind == "highpass":
        b = ((1 + cw) / 2, -(1 + cw), (1 + cw) / 2)
        d = (1 + alpha, -2 * cw, 1 - alpha)
    else:
        raise ValueError(kind)
    return (b[0] / d[0], b[1] / d[0], b[2] / d[0], d[1] / d[0], d[2] / d[0])


def run(section, x):
    b0, b1, b2, a1, a2 = section
    s1 = s2 = 0.0
    y = []
    for v in x:
        out = b0 * v + s1
        s1 = b1 * v - a1 * out + s2
        s2 = b2 * v - a2 * out
        y.append(out)
    return y


def one_pole_lowpass(x, f0):
    k = math.exp(-2.0 * math.pi * f0 / RATE)
    state = 0.0
    y = []
    for v in x:
        state = (1.0 - k) * v + k * state
        y.append(state)
    return y


def delayed(x, samples):
    return [0.0] * samples + x[: len(x) - samples]


def speaker_response():
    sections = [
        biquad("highpass", 92.0, 0.9),             # closed-back low-end limit
        biquad("peak", 105.0, 1.6, 5.0),           # cabinet resonance
        biquad("peak", 450.0, 1.0, -3.5),          # low-mid dip
        biquad("peak", 1250.0, 3.5, 3.0),          # first cone break-up
        biquad("peak", 1800.0, 5.0, -5.0),         # break-up notch
        biquad("peak", 2600.0, 0.8, 5.0),          # presence bump
        biquad("peak", 3600.0, 5.0, 4.0),          # upper break-up peak
        biquad("peak", 4400.0, 6.0, -9.0),         # upper notch
        biquad("lowpass", 5200.0, 0.54),           # steep roll-off: three sections
        biquad("lowpass", 5200.0, 0.63),
        biquad("lowpass", 5200.0, 0.90),
    ]
    y = [1.0] + [0.0] * (FRAMES - 1)
    for section in sections:
        y = run(section, y)
    return y


def diffuse_decay(seed=0x2468ACE1):
    """Faint, dark, exponentially decaying noise from a fixed linear congruential generator."""
    state = seed
    noise = []
    for n in range(FRAMES):
        state = (1103515245 * state + 12345) & 0x7FFFFFFF
        value = state / 0x3FFFFFFF - 1.0
        t = n / RATE
        onset = min(1.0, max(0.0, (t - 0.002) / 0.004))
        noise.append(value * onset * math.exp(-t / 0.022))
    return run(biquad("lowpass", 3000.0, 0.7), one_pole_lowpass(noise, 4000.0))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)

    direct = speaker_response()
    dark = one_pole_lowpass(direct, 2500.0)
    reflections = [(20, 0.30, dark), (84, -0.16, dark), (141, 0.10, direct), (243, -0.07, dark)]
    response = list(direct)
    for delay, level, source in reflections:
        for n, v in enumerate(delayed(source, delay)):
            response[n] += level * v

    peak = max(abs(v) for v in response)
    tail = diffuse_decay()
    tail_peak = max(abs(v) for v in tail)
    for n in range(FRAMES):
        response[n] += tail[n] * (0.006 * peak / tail_peak)

    # End at silence: a half-cosine fade over the last 20 ms.
    fade = int(0.02 * RATE)
    for i in range(fade):
        response[FRAMES - fade + i] *= 0.5 * (1.0 + math.cos(math.pi * (i + 1) / fade))

    scale = 0.89 / max(abs(v) for v in response)
    full_scale = (1 << 23) - 1
    frames = bytearray()
    for v in response:
        q = max(-full_scale - 1, min(full_scale, int(round(v * scale * full_scale))))
        frames += struct.pack("<i", q)[:3]

    data_size = len(frames)
    header = b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 3, 3, 24)
    header += b"data" + struct.pack("<I", data_size)

    with open(sys.argv[1], "wb") as f:
        f.write(header + frames)


if __name__ == "__main__":
    main()
