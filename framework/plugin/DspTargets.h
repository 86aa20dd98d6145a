#pragma once

/** Put BA_DSP_TARGETS in front of the definition of an out-of-line function that runs on
    the audio thread for every frame (a filter pass, an oversampler direction, a product's
    chain). The compiler then builds it twice, for the processors of the last ten years
    (x86-64-v3: AVX2 and fused multiply-add) and for every x86-64 processor, and the
    loader picks the one the machine runs when the plug-in is loaded. Everything the
    function calls that the compiler can see is inlined into it (flatten) and so built the
    same way: the kernels written with StereoFrame and plain arithmetic get the wider
    instructions without a second source. A virtual function cannot be built twice: its
    override forwards to a non-virtual function that carries the mark.

    The two builds may round differently (a fused multiply-add rounds once where a
    multiplication and an addition round twice), so results agree between machines to
    rounding, not bit for bit.

    Only where the toolchain makes the choice at load time (GCC on x86-64 ELF); elsewhere,
    and when BA_DSP_TARGET_CLONES is defined as 0, the macro is empty. ThreadSanitizer
    builds go without: its instrumentation of the loader's choice runs before its runtime
    is set up and crashes.
*/
#ifndef BA_DSP_TARGET_CLONES
 #if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && (__GNUC__ >= 12) \
     && ! defined(__SANITIZE_THREAD__)
  #define BA_DSP_TARGET_CLONES 1
 #else
  #define BA_DSP_TARGET_CLONES 0
 #endif
#endif

#if BA_DSP_TARGET_CLONES
 #define BA_DSP_TARGETS __attribute__ ((target_clones ("arch=x86-64-v3", "default"), flatten))
#else
 #define BA_DSP_TARGETS
#endif

/** Where a function needs a body of its own for the wider processors (written with AVX2
    intrinsics), it is defined twice instead, with internal linkage:
        BA_DSP_LEVEL ("arch=x86-64-v3") void f (...) { ... }   // only where BA_DSP_LEVELS
        BA_DSP_LEVEL ("default") void f (...) { ... }
    and the loader picks one the same way. Without BA_DSP_LEVELS only the plain body is
    built, with no mark. */
#if BA_DSP_TARGET_CLONES
 #define BA_DSP_LEVELS 1
 #define BA_DSP_LEVEL(level) __attribute__ ((target (level)))
#else
 #define BA_DSP_LEVELS 0
#endif
