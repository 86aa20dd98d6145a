#include <framework/plugin/SplitComplexFFT.h>

#include <cassert>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define BA_FFT_SSE 1
#endif

namespace BA
{
SplitComplexFFT::SplitComplexFFT (int fftOrder)
    : size (size_t { 1 } << fftOrder), order (fftOrder), twiddleRe (size_t { 1 } << fftOrder), twiddleIm (size_t { 1 } << fftOrder)
{
    assert (fftOrder >= 2);

    for (size_t h = 1; h < size; h *= 2)
    {
        for (size_t j = 0; j < h; ++j)
        {
            const auto angle = -M_PI * static_cast<double> (j) / static_cast<double> (h);
            twiddleRe[h + j] = static_cast<float> (std::cos (angle));
            twiddleIm[h + j] = static_cast<float> (std::sin (angle));
        }
    }
}

size_t SplitComplexFFT::getBitReversedIndex (size_t k) const noexcept
{
    size_t result = 0;

    for (int bit = 0; bit < order; ++bit)
        if ((k >> bit) & 1u)
            result |= size_t { 1 } << (order - 1 - bit);

    return result;
}

void SplitComplexFFT::forward (float* re, float* im) const noexcept
{
    // Decimation in frequency down to spans of 4; the last two stages are done as one
    // radix-4 pass, where the twiddles are only 1 and -i.
    for (auto h = size / 2; h >= 4; h /= 2)
    {
        const auto* __restrict wr = twiddleRe.data() + h;
        const auto* __restrict wi = twiddleIm.data() + h;

        for (size_t start = 0; start < size; start += 2 * h)
        {
            float* __restrict ar = re + start;
            float* __restrict ai = im + start;
            float* __restrict br = re + start + h;
            float* __restrict bi = im + start + h;

            for (size_t j = 0; j < h; ++j)
            {
                const auto dr = ar[j] - br[j];
                const auto di = ai[j] - bi[j];
                ar[j] += br[j];
                ai[j] += bi[j];
                br[j] = dr * wr[j] - di * wi[j];
                bi[j] = dr * wi[j] + di * wr[j];
            }
        }
    }

    size_t s = 0;

#if BA_FFT_SSE
    // Four groups at a time: transposed, each register holds one element of four groups.
    for (; s + 16 <= size; s += 16)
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

    for (; s < size; s += 4)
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

void SplitComplexFFT::inverse (float* re, float* im) const noexcept
{
    size_t s = 0;

#if BA_FFT_SSE
    for (; s + 16 <= size; s += 16)
    {
        auto r0 = _mm_loadu_ps (re + s), r1 = _mm_loadu_ps (re + s + 4), r2 = _mm_loadu_ps (re + s + 8), r3 = _mm_loadu_ps (re + s + 12);
        auto i0 = _mm_loadu_ps (im + s), i1 = _mm_loadu_ps (im + s + 4), i2 = _mm_loadu_ps (im + s + 8), i3 = _mm_loadu_ps (im + s + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);

        const auto y0r = _mm_add_ps (r0, r1), y0i = _mm_add_ps (i0, i1);
        const auto y1r = _mm_sub_ps (r0, r1), y1i = _mm_sub_ps (i0, i1);
        const auto y2r = _mm_add_ps (r2, r3), y2i = _mm_add_ps (i2, i3);
        const auto y3r = _mm_sub_ps (r2, r3), y3i = _mm_sub_ps (i2, i3);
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

    for (; s < size; s += 4)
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

    for (size_t h = 4; h < size; h *= 2)
    {
        const auto* __restrict wr = twiddleRe.data() + h;
        const auto* __restrict wi = twiddleIm.data() + h;

        for (size_t start = 0; start < size; start += 2 * h)
        {
            float* __restrict ar = re + start;
            float* __restrict ai = im + start;
            float* __restrict br = re + start + h;
            float* __restrict bi = im + start + h;

            for (size_t j = 0; j < h; ++j)
            {
                // b · conj (w)
                const auto tr = br[j] * wr[j] + bi[j] * wi[j];
                const auto ti = bi[j] * wr[j] - br[j] * wi[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}
} // namespace BA
