/*
 * Plans a power-of-two FFT once, then runs it pass by pass, whole or in slices. The constructor
 * lists the passes of each direction and fills the twiddle table; the const methods only read that
 * plan and change nothing but the caller's arrays. forward and inverse send whole passes through
 * forwardUnits and inverseUnits, which clip the unit range and hand it to the radix-4,
 * single-stage or SSE stage-pair kernel. Units of one pass touch disjoint points, so their order
 * is free, but a pass must be complete before the next one starts on the same data.
 */
#include <framework/plugin/SplitComplexFFT.h>
#include <framework/plugin/DspTargets.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // Left undefined on other targets, where #if reads it as 0. The constructor then plans no
 // stagePair pass, so the dispatchers can leave that branch out.
 #define BA_FFT_SSE 1
#endif

namespace BA
{
namespace
{
// Finds the smallest shift with 2^shift >= value, which is the exact logarithm only for a power of
// two: 8 gives 3, 1 gives 0.
size_t log2OfPowerOfTwo (size_t value) noexcept
{
    size_t shift = 0;

    while ((size_t { 1 } << shift) < value)
        ++shift;

    return shift;
}
} // namespace

SplitComplexFFT::SplitComplexFFT (int fftOrder)
    : size (size_t { 1 } << fftOrder), order (fftOrder), unitsPerPass (std::max<size_t> (1, (size_t { 1 } << fftOrder) / 16)),
      twiddleRe (size_t { 1 } << fftOrder), twiddleIm (size_t { 1 } << fftOrder)
{
    // The radix-4 pass works on whole groups of 4 points, so size 4 is the smallest that can be
    // planned; its plan is that pass alone.
    assert (fftOrder >= 2);

    // Forward: decimation in frequency down to spans of 4, the last two stages as one
    // radix-4 pass whose twiddles are only 1 and -i. Where SSE is there, pairs of stages
    // run in one pass over the data with the same arithmetic. The inverse runs the
    // mirror image.
    auto span = size / 2;
#if BA_FFT_SSE
    // A pair covers half-spans span and span / 2, hence the step by 4: size 1024 gives 512/256,
    // 128/64, 32/16 and 8/4. The limit is 8 because the smaller half-span must still fill one
    // register of four points.
    for (; span >= 8; span /= 4)
        forwardPasses.push_back ({ PassKind::stagePair, span });
#endif
    // After the pairs this adds at most one stage, of half-span 4, when the order is odd: size 512
    // pairs 256/128, 64/32 and 16/8 and leaves 4. Without SSE it plans every stage down to 4.
    for (; span >= 4; span /= 2)
        forwardPasses.push_back ({ PassKind::stage, span });

    forwardPasses.push_back ({ PassKind::radix4, 0 });

    inversePasses.push_back ({ PassKind::radix4, 0 });
    // The radix-4 pass has already done half-spans 1 and 2. Here a pair covers span and 2 * span,
    // so the single stage left by an odd order is the largest one: size 512 gives 4/8, 16/32,
    // 64/128, then 256. Both lists end up equally long, which getNumPasses relies on, as it
    // reports the forward count for either direction.
    span = 4;
#if BA_FFT_SSE
    for (; 2 * span < size; span *= 4)
        inversePasses.push_back ({ PassKind::stagePair, span });
#endif
    for (; span < size; span *= 2)
        inversePasses.push_back ({ PassKind::stage, span });

    // The tables of all half-spans lie end to end: h = 1 fills index 1, h = 2 fills 2 and 3, h = 4
    // fills 4 to 7, up to size - 1, so size entries are enough. For h = 4, j = 2 the angle is
    // -pi/2 and index 6 holds about (0, -1).
    for (size_t h = 1; h < size; h *= 2)
    {
        for (size_t j = 0; j < h; ++j)
        {
            // Each angle is computed directly in double rather than by repeated rotation, so
            // rounding errors do not build up along the table.
            const auto angle = -M_PI * static_cast<double> (j) / static_cast<double> (h);
            twiddleRe[h + j] = static_cast<float> (std::cos (angle));
            twiddleIm[h + j] = static_cast<float> (std::sin (angle));
        }
    }
}

// Mirrors the lowest `order` bits of k and ignores higher ones. With order 4, k = 3 (0011) gives
// 12 (1100). Applying it twice returns k, so it also maps a position back to its bin.
size_t SplitComplexFFT::getBitReversedIndex (size_t k) const noexcept
{
    size_t result = 0;

    for (int bit = 0; bit < order; ++bit)
        if ((k >> bit) & 1u)
            result |= size_t { 1 } << (order - 1 - bit);

    return result;
}

#if BA_FFT_SSE
namespace
{
struct Complex4
{
    __m128 re, im;
};

inline Complex4 load (const float* re, const float* im, size_t i) noexcept
{
    // Unaligned loads, because neither the caller's arrays nor the offsets into them are required
    // to be 16-byte aligned.
    return { _mm_loadu_ps (re + i), _mm_loadu_ps (im + i) };
}

inline void store (float* re, float* im, size_t i, Complex4 v) noexcept
{
    _mm_storeu_ps (re + i, v.re);
    _mm_storeu_ps (im + i, v.im);
}

// One forward butterfly: a' = a + b, b' = (a − b) · w, as the scalar stage computes it.
inline void forwardButterfly (Complex4& a, Complex4& b, Complex4 w) noexcept
{
    // Both differences are taken before a is overwritten, since b' needs the old a.
    const auto dr = _mm_sub_ps (a.re, b.re);
    const auto di = _mm_sub_ps (a.im, b.im);
    a.re = _mm_add_ps (a.re, b.re);
    a.im = _mm_add_ps (a.im, b.im);
    b.re = _mm_sub_ps (_mm_mul_ps (dr, w.re), _mm_mul_ps (di, w.im));
    b.im = _mm_add_ps (_mm_mul_ps (dr, w.im), _mm_mul_ps (di, w.re));
}

// One inverse butterfly: t = b · conj (w), b' = a − t, a' = a + t.
inline void inverseButterfly (Complex4& a, Complex4& b, Complex4 w) noexcept
{
    const auto tr = _mm_add_ps (_mm_mul_ps (b.re, w.re), _mm_mul_ps (b.im, w.im));
    const auto ti = _mm_sub_ps (_mm_mul_ps (b.im, w.re), _mm_mul_ps (b.re, w.im));
    // b is written first because it still needs the old a; t already holds all that is needed of
    // the old b.
    b.re = _mm_sub_ps (a.re, tr);
    b.im = _mm_sub_ps (a.im, ti);
    a.re = _mm_add_ps (a.re, tr);
    a.im = _mm_add_ps (a.im, ti);
}
} // namespace

// The forward stages of half-spans h and h/2 in one pass: the four points each
// butterfly pair touches stay in registers between the two stages. Each unit is one
// iteration (16 points); a group of 2h points has h/8 of them.
BA_DSP_TARGETS void SplitComplexFFT::forwardStagePair (float* re, float* im, size_t h, size_t firstUnit, size_t endUnit) const noexcept
{
    // q is the half-span of the second stage and a quarter of the group. h must be at least 8, or
    // perGroup would be 0 and the divisions below would fail.
    const auto q = h / 2;
    const auto perGroup = h / 8;
    const auto* wr = twiddleRe.data();
    const auto* wi = twiddleIm.data();

    // Unit u is iteration (u % perGroup) of group u / perGroup: one division per call.
    auto start = (firstUnit / perGroup) * 2 * h;
    // For h = 32 a group has 4 units, so unit 5 begins at start = 64, j = 4.
    auto j = (firstUnit % perGroup) * 4;

    for (auto u = firstUnit; u < endUnit; ++u, j += 4)
    {
        if (j == q)
        {
            j = 0;
            start += 2 * h;
        }

        const auto i = start + j;
        auto x0 = load (re, im, i), x1 = load (re, im, i + q), x2 = load (re, im, i + h), x3 = load (re, im, i + h + q);

        // First stage, half-span h: x0 meets x2 at twiddle index j, and x1 meets x3 a quarter
        // group further on, at index q + j.
        forwardButterfly (x0, x2, load (wr, wi, h + j));
        forwardButterfly (x1, x3, load (wr, wi, h + q + j));

        // Second stage, half-span q: the two halves of the group are now separate groups at the
        // same position j, so one twiddle serves both.
        const auto w = load (wr, wi, q + j);
        forwardButterfly (x0, x1, w);
        forwardButterfly (x2, x3, w);

        store (re, im, i, x0);
        store (re, im, i + q, x1);
        store (re, im, i + h, x2);
        store (re, im, i + h + q, x3);
    }
}

// The inverse stages of half-spans h and 2h in one pass; a group of 4h points has h/4
// iterations of 16 points.
BA_DSP_TARGETS void SplitComplexFFT::inverseStagePair (float* re, float* im, size_t h, size_t firstUnit, size_t endUnit) const noexcept
{
    // h must be at least 4 here, since the smaller stage comes first and j advances four points at
    // a time.
    const auto perGroup = h / 4;
    const auto* wr = twiddleRe.data();
    const auto* wi = twiddleIm.data();

    auto start = (firstUnit / perGroup) * 4 * h;
    auto j = (firstUnit % perGroup) * 4;

    for (auto u = firstUnit; u < endUnit; ++u, j += 4)
    {
        if (j == h)
        {
            j = 0;
            start += 4 * h;
        }

        const auto i = start + j;
        auto x0 = load (re, im, i), x1 = load (re, im, i + h), x2 = load (re, im, i + 2 * h), x3 = load (re, im, i + 3 * h);

        // The stages run in the opposite order to the forward pair: first half-span h, where two
        // neighbouring groups share w, then half-span 2h, whose table starts at 2h, so x1 and x3
        // at index h + j read from 3h + j.
        const auto w = load (wr, wi, h + j);
        inverseButterfly (x0, x1, w);
        inverseButterfly (x2, x3, w);

        inverseButterfly (x0, x2, load (wr, wi, 2 * h + j));
        inverseButterfly (x1, x3, load (wr, wi, 3 * h + j));

        store (re, im, i, x0);
        store (re, im, i + h, x1);
        store (re, im, i + 2 * h, x2);
        store (re, im, i + 3 * h, x3);
    }
}
#endif

int SplitComplexFFT::getPassWeight (bool inverseDirection, size_t pass) const noexcept
{
    const auto& passes = inverseDirection ? inversePasses : forwardPasses;
    // A pass number past the end counts as 1, like a single stage or the radix-4 pass.
    return pass < passes.size() && passes[pass].kind == PassKind::stagePair ? 2 : 1;
}

void SplitComplexFFT::forward (float* re, float* im) const noexcept
{
    for (size_t pass = 0; pass < forwardPasses.size(); ++pass)
        forwardUnits (re, im, pass, 0, unitsPerPass);
}

void SplitComplexFFT::inverse (float* re, float* im) const noexcept
{
    for (size_t pass = 0; pass < inversePasses.size(); ++pass)
        inverseUnits (re, im, pass, 0, unitsPerPass);
}

void SplitComplexFFT::forwardUnits (float* re, float* im, size_t pass, size_t firstUnit, size_t endUnit) const noexcept
{
    // Clipping lets a caller ask for more units than remain; an empty range or a pass past the end
    // does nothing.
    endUnit = std::min (endUnit, unitsPerPass);

    if (pass >= forwardPasses.size() || firstUnit >= endUnit)
        return;

    const auto [kind, h] = forwardPasses[pass];

    if (kind == PassKind::radix4)
        forwardRadix4 (re, im, firstUnit, endUnit);
    else if (kind == PassKind::stage)
        forwardStage (re, im, h, firstUnit, endUnit);
#if BA_FFT_SSE
    else
        forwardStagePair (re, im, h, firstUnit, endUnit);
#endif
}

void SplitComplexFFT::inverseUnits (float* re, float* im, size_t pass, size_t firstUnit, size_t endUnit) const noexcept
{
    endUnit = std::min (endUnit, unitsPerPass);

    if (pass >= inversePasses.size() || firstUnit >= endUnit)
        return;

    const auto [kind, h] = inversePasses[pass];

    if (kind == PassKind::radix4)
        inverseRadix4 (re, im, firstUnit, endUnit);
    else if (kind == PassKind::stage)
        inverseStage (re, im, h, firstUnit, endUnit);
#if BA_FFT_SSE
    else
        inverseStagePair (re, im, h, firstUnit, endUnit);
#endif
}

// One stage of half-span h: size/2 butterflies, 8 (16 points) to a unit; butterfly b is
// number b % h of group b / h. `run (start, firstJ, endJ)` does a run of one group.
template <typename Run>
void SplitComplexFFT::forEachGroupRun (size_t h, size_t firstUnit, size_t endUnit, Run&& run) const noexcept
{
    const auto shift = log2OfPowerOfTwo (h);
    // Two points make one butterfly, so point limits are halved. The size / 2 bound keeps the
    // range inside the array.
    const auto last = std::min (size / 2, endPoint (endUnit) / 2);

    for (auto b = firstPoint (firstUnit) / 2; b < last;)
    {
        const auto group = b >> shift;
        // A run stops at the group's end or the range's end. With h = 64, units 9 to 11 are
        // butterflies 72 to 87: group 1, start 128, j from 8 up to but not including 24. With h =
        // 4 each unit splits into two runs of a whole group.
        const auto end = std::min (last, (group + 1) * h);
        run (group * 2 * h, b & (h - 1), end - group * h);
        b = end;
    }
}

BA_DSP_TARGETS void SplitComplexFFT::forwardStage (float* re, float* im, size_t h, size_t firstUnit, size_t endUnit) const noexcept
{
    // Offset by h, so that j alone indexes this stage's twiddles. The __restrict promises hold
    // because j stays below h and the two halves of a group never overlap.
    const auto* __restrict wr = twiddleRe.data() + h;
    const auto* __restrict wi = twiddleIm.data() + h;

    forEachGroupRun (h, firstUnit, endUnit, [&] (size_t start, size_t firstJ, size_t endJ)
    {
        float* __restrict ar = re + start;
        float* __restrict ai = im + start;
        float* __restrict br = re + start + h;
        float* __restrict bi = im + start + h;

        for (auto j = firstJ; j < endJ; ++j)
        {
            const auto dr = ar[j] - br[j];
            const auto di = ai[j] - bi[j];
            ar[j] += br[j];
            ai[j] += bi[j];
            br[j] = dr * wr[j] - di * wi[j];
            bi[j] = dr * wi[j] + di * wr[j];
        }
    });
}

BA_DSP_TARGETS void SplitComplexFFT::inverseStage (float* re, float* im, size_t h, size_t firstUnit, size_t endUnit) const noexcept
{
    const auto* __restrict wr = twiddleRe.data() + h;
    const auto* __restrict wi = twiddleIm.data() + h;

    forEachGroupRun (h, firstUnit, endUnit, [&] (size_t start, size_t firstJ, size_t endJ)
    {
        float* __restrict ar = re + start;
        float* __restrict ai = im + start;
        float* __restrict br = re + start + h;
        float* __restrict bi = im + start + h;

        for (auto j = firstJ; j < endJ; ++j)
        {
            // b · conj (w)
            const auto tr = br[j] * wr[j] + bi[j] * wi[j];
            const auto ti = bi[j] * wr[j] - br[j] * wi[j];
            br[j] = ar[j] - tr;
            bi[j] = ai[j] - ti;
            ar[j] += tr;
            ai[j] += ti;
        }
    });
}

// Does half-spans 2 and 1 together on each group of 4. Inputs 1, 2, 3, 4 give y0 = 4, y1 = 6, y2 =
// -2, y3 = 2i and so 10, -2, -2 + 2i, -2 - 2i: bins 0, 2, 1, 3, the bit-reversed order.
BA_DSP_TARGETS void SplitComplexFFT::forwardRadix4 (float* re, float* im, size_t firstUnit, size_t endUnit) const noexcept
{
    auto s = firstPoint (firstUnit);
    const auto end = std::min (size, endPoint (endUnit));

#if BA_FFT_SSE
    // Four groups at a time: transposed, each register holds one element of four groups.
    for (; s + 16 <= end; s += 16)
    {
        auto r0 = _mm_loadu_ps (re + s), r1 = _mm_loadu_ps (re + s + 4), r2 = _mm_loadu_ps (re + s + 8), r3 = _mm_loadu_ps (re + s + 12);
        auto i0 = _mm_loadu_ps (im + s), i1 = _mm_loadu_ps (im + s + 4), i2 = _mm_loadu_ps (im + s + 8), i3 = _mm_loadu_ps (im + s + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);

        const auto y0r = _mm_add_ps (r0, r2), y0i = _mm_add_ps (i0, i2);
        const auto y1r = _mm_add_ps (r1, r3), y1i = _mm_add_ps (i1, i3);
        const auto y2r = _mm_sub_ps (r0, r2), y2i = _mm_sub_ps (i0, i2);
        const auto y3r = _mm_sub_ps (i1, i3), y3i = _mm_sub_ps (r3, r1);

        r0 = _mm_add_ps (y0r, y1r);
        i0 = _mm_add_ps (y0i, y1i);
        r1 = _mm_sub_ps (y0r, y1r);
        i1 = _mm_sub_ps (y0i, y1i);
        r2 = _mm_add_ps (y2r, y3r);
        i2 = _mm_add_ps (y2i, y3i);
        r3 = _mm_sub_ps (y2r, y3r);
        i3 = _mm_sub_ps (y2i, y3i);

        // Transposing again returns the results to memory order, one group per register.
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
        _mm_storeu_ps (re + s, r0);
        _mm_storeu_ps (re + s + 4, r1);
        _mm_storeu_ps (re + s + 8, r2);
        _mm_storeu_ps (re + s + 12, r3);
        _mm_storeu_ps (im + s, i0);
        _mm_storeu_ps (im + s + 4, i1);
        _mm_storeu_ps (im + s + 8, i2);
        _mm_storeu_ps (im + s + 12, i3);
    }
#endif

    // With SSE this loop only serves sizes 4 and 8, since otherwise units are whole blocks of 16
    // points.
    for (; s < end; s += 4)
    {
        const auto y0r = re[s] + re[s + 2], y0i = im[s] + im[s + 2];
        const auto y1r = re[s + 1] + re[s + 3], y1i = im[s + 1] + im[s + 3];
        const auto y2r = re[s] - re[s + 2], y2i = im[s] - im[s + 2];
        // (x1 - x3) · (-i)
        const auto y3r = im[s + 1] - im[s + 3], y3i = re[s + 3] - re[s + 1];

        re[s] = y0r + y1r;
        im[s] = y0i + y1i;
        re[s + 1] = y0r - y1r;
        im[s + 1] = y0i - y1i;
        re[s + 2] = y2r + y3r;
        im[s + 2] = y2i + y3i;
        re[s + 3] = y2r - y3r;
        im[s + 3] = y2i - y3i;
    }
}

// Undoes forwardRadix4 by taking half-span 1 first, then 2. Feeding back 10, -2, -2 + 2i, -2 - 2i
// gives 4, 8, 12, 16, four times the original input, as nothing is scaled.
BA_DSP_TARGETS void SplitComplexFFT::inverseRadix4 (float* re, float* im, size_t firstUnit, size_t endUnit) const noexcept
{
    auto s = firstPoint (firstUnit);
    const auto end = std::min (size, endPoint (endUnit));

#if BA_FFT_SSE
    for (; s + 16 <= end; s += 16)
    {
        auto r0 = _mm_loadu_ps (re + s), r1 = _mm_loadu_ps (re + s + 4), r2 = _mm_loadu_ps (re + s + 8), r3 = _mm_loadu_ps (re + s + 12);
        auto i0 = _mm_loadu_ps (im + s), i1 = _mm_loadu_ps (im + s + 4), i2 = _mm_loadu_ps (im + s + 8), i3 = _mm_loadu_ps (im + s + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);

        const auto y0r = _mm_add_ps (r0, r1), y0i = _mm_add_ps (i0, i1);
        const auto y1r = _mm_sub_ps (r0, r1), y1i = _mm_sub_ps (i0, i1);
        const auto y2r = _mm_add_ps (r2, r3), y2i = _mm_add_ps (i2, i3);
        const auto y3r = _mm_sub_ps (r2, r3), y3i = _mm_sub_ps (i2, i3);
        // Multiplying by +i only swaps the parts and negates one, so no multiplication is needed.
        const auto qr = _mm_sub_ps (_mm_setzero_ps(), y3i), qi = y3r;

        r0 = _mm_add_ps (y0r, y2r);
        i0 = _mm_add_ps (y0i, y2i);
        r2 = _mm_sub_ps (y0r, y2r);
        i2 = _mm_sub_ps (y0i, y2i);
        r1 = _mm_add_ps (y1r, qr);
        i1 = _mm_add_ps (y1i, qi);
        r3 = _mm_sub_ps (y1r, qr);
        i3 = _mm_sub_ps (y1i, qi);

        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
        _mm_storeu_ps (re + s, r0);
        _mm_storeu_ps (re + s + 4, r1);
        _mm_storeu_ps (re + s + 8, r2);
        _mm_storeu_ps (re + s + 12, r3);
        _mm_storeu_ps (im + s, i0);
        _mm_storeu_ps (im + s + 4, i1);
        _mm_storeu_ps (im + s + 8, i2);
        _mm_storeu_ps (im + s + 12, i3);
    }
#endif

    for (; s < end; s += 4)
    {
        const auto y0r = re[s] + re[s + 1], y0i = im[s] + im[s + 1];
        const auto y1r = re[s] - re[s + 1], y1i = im[s] - im[s + 1];
        const auto y2r = re[s + 2] + re[s + 3], y2i = im[s + 2] + im[s + 3];
        const auto y3r = re[s + 2] - re[s + 3], y3i = im[s + 2] - im[s + 3];
        // y3 · (+i)
        const auto qr = -y3i, qi = y3r;

        re[s] = y0r + y2r;
        im[s] = y0i + y2i;
        re[s + 2] = y0r - y2r;
        im[s + 2] = y0i - y2i;
        re[s + 1] = y1r + qr;
        im[s + 1] = y1i + qi;
        re[s + 3] = y1r - qr;
        im[s + 3] = y1i - qi;
    }
}
} // namespace BA
