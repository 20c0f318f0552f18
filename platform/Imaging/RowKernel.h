#pragma once

// Marks a function made of plain loops over pixel rows: it is compiled with
// full loop vectorisation, once for AVX2 and once for the baseline, and the
// best version is picked when the program loads. Results do not depend on
// the version (no fused multiply-add, no reordered sums).
//
// Sanitizer builds get the plain function: the loader runs the clones'
// resolver before the sanitizer's runtime is ready, and the instrumented
// resolver crashes there (ThreadSanitizer, AddressSanitizer). GCC names only
// some sanitizers in a macro, so the build says so too (QUORVANE_SANITIZED).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(QUORVANE_SANITIZED) \
    && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ROW_KERNEL __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define ROW_KERNEL
#endif
