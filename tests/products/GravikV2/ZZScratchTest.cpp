/*
 * Prints, without asserting anything, the gain in decibels of a 1 kHz sine at amplitudes from 1e-7
 * to just below 2e-2, in two modes.
 */
#include "GravikV2TestSupport.h"
using namespace GravikV2Test;
TEST (Scratch, GainVsLevel)
{
    for (const auto* mode : { "default", "edgeoff" })
    for (double a = 1e-7; a < 2e-2; a *= 1.5)
    {
        auto p = makePrepared (48000.0);
        if (std::string (mode) == "edgeoff") { set (*p, "Edge", 0.0f); p->prepareToPlay (48000.0, 256); }
        const auto g = std::abs (measureSine (*p, 48000.0, 1000.0, a)) / a;
        printf ("%s %g %.4f dB\n", mode, a, toDecibels (g));
    }
}
