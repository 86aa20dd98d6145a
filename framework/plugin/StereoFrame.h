#pragma once

#include <cmath>

// Defining BA_STEREO_FRAME_SSE as 0 selects the plain path on any processor (to test it).
#ifndef BA_STEREO_FRAME_SSE
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define BA_STEREO_FRAME_SSE 1
 #else
  #define BA_STEREO_FRAME_SSE 0
 #endif
#endif

#if BA_STEREO_FRAME_SSE
 #include <emmintrin.h>
#endif

namespace BA
{

/** Left and right of one frame of a stereo-interleaved block, processed together.

    On x86-64 the pair sits in the low half of one SSE register (the upper half stays
    zero), so a filter's left and right channels cost one instruction per operation
    instead of two; elsewhere it is two plain floats. Each operation rounds exactly as
    the same scalar operation on each channel, so code written with it gives the same
    results, bit for bit, on every path.
*/
struct StereoFrame
{
#if BA_STEREO_FRAME_SSE
    __m128 value;

    static StereoFrame load (const float* frame) noexcept
    {
        return { _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (frame)) };
    }

    void store (float* frame) const noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (frame), value);
    }

    static StereoFrame broadcast (float v) noexcept  { return { _mm_setr_ps (v, v, 0.0f, 0.0f) }; }
    static StereoFrame of (float left, float right) noexcept  { return { _mm_setr_ps (left, right, 0.0f, 0.0f) }; }
    static StereoFrame zero() noexcept  { return { _mm_setzero_ps() }; }

    /** The sign bits cleared. */
    StereoFrame abs() const noexcept  { return { _mm_and_ps (value, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))) }; }

    float left() const noexcept  { return _mm_cvtss_f32 (value); }
    float right() const noexcept  { return _mm_cvtss_f32 (_mm_shuffle_ps (value, value, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend StereoFrame operator+ (StereoFrame a, StereoFrame b) noexcept  { return { _mm_add_ps (a.value, b.value) }; }
    friend StereoFrame operator- (StereoFrame a, StereoFrame b) noexcept  { return { _mm_sub_ps (a.value, b.value) }; }
    friend StereoFrame operator* (StereoFrame a, StereoFrame b) noexcept  { return { _mm_mul_ps (a.value, b.value) }; }
#else
    float l, r;

    static StereoFrame load (const float* frame) noexcept  { return { frame[0], frame[1] }; }

    void store (float* frame) const noexcept
    {
        frame[0] = l;
        frame[1] = r;
    }

    static StereoFrame broadcast (float v) noexcept  { return { v, v }; }
    static StereoFrame of (float left, float right) noexcept  { return { left, right }; }
    static StereoFrame zero() noexcept  { return { 0.0f, 0.0f }; }

    StereoFrame abs() const noexcept  { return { std::fabs (l), std::fabs (r) }; }

    float left() const noexcept  { return l; }
    float right() const noexcept  { return r; }

    friend StereoFrame operator+ (StereoFrame a, StereoFrame b) noexcept  { return { a.l + b.l, a.r + b.r }; }
    friend StereoFrame operator- (StereoFrame a, StereoFrame b) noexcept  { return { a.l - b.l, a.r - b.r }; }
    friend StereoFrame operator* (StereoFrame a, StereoFrame b) noexcept  { return { a.l * b.l, a.r * b.r }; }
#endif
};


/** Left and right of one frame in double precision, for the filter sections: on x86-64
    one SSE2 register (the same instruction count and latency as the single-precision
    pair), elsewhere two plain doubles. Frames are read from and written to the
    single-precision blocks with one conversion each; each operation rounds exactly as
    the same scalar operation on each channel. */
struct StereoFrameDouble
{
#if BA_STEREO_FRAME_SSE
    __m128d value;

    static StereoFrameDouble load (const float* frame) noexcept  { return from (StereoFrame::load (frame)); }
    void store (float* frame) const noexcept  { toFloat().store (frame); }

    static StereoFrameDouble from (StereoFrame frame) noexcept  { return { _mm_cvtps_pd (frame.value) }; }
    StereoFrame toFloat() const noexcept  { return { _mm_cvtpd_ps (value) }; }

    static StereoFrameDouble broadcast (double v) noexcept  { return { _mm_set1_pd (v) }; }
    static StereoFrameDouble of (double left, double right) noexcept  { return { _mm_setr_pd (left, right) }; }

    double left() const noexcept  { return _mm_cvtsd_f64 (value); }
    double right() const noexcept  { return _mm_cvtsd_f64 (_mm_unpackhi_pd (value, value)); }

    friend StereoFrameDouble operator+ (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { _mm_add_pd (a.value, b.value) }; }
    friend StereoFrameDouble operator- (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { _mm_sub_pd (a.value, b.value) }; }
    friend StereoFrameDouble operator* (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { _mm_mul_pd (a.value, b.value) }; }
#else
    double l, r;

    static StereoFrameDouble load (const float* frame) noexcept  { return { (double) frame[0], (double) frame[1] }; }
    void store (float* frame) const noexcept  { toFloat().store (frame); }

    static StereoFrameDouble from (StereoFrame frame) noexcept  { return { (double) frame.left(), (double) frame.right() }; }
    StereoFrame toFloat() const noexcept  { return StereoFrame::of ((float) l, (float) r); }

    static StereoFrameDouble broadcast (double v) noexcept  { return { v, v }; }
    static StereoFrameDouble of (double left, double right) noexcept  { return { left, right }; }

    double left() const noexcept  { return l; }
    double right() const noexcept  { return r; }

    friend StereoFrameDouble operator+ (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { a.l + b.l, a.r + b.r }; }
    friend StereoFrameDouble operator- (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { a.l - b.l, a.r - b.r }; }
    friend StereoFrameDouble operator* (StereoFrameDouble a, StereoFrameDouble b) noexcept  { return { a.l * b.l, a.r * b.r }; }
#endif
};

} // namespace BA
