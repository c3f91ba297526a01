/* The contract of a Trelvik kernel plug-in: a shared library that exports
 * trelvik_kernel_module(), which lists the kernels it carries. Plain C99, usable from C++.
 *
 * A kernel is one 8x8 inverse DCT with dequantisation folded in:
 *   coef    64 quantised DCT coefficients, natural (row-major) order, not zig-zag. Read only.
 *   quant   64 quantisation table entries, each the JPEG quantisation step times 512
 *           (the fixed-point scale of the reference). Read only.
 *   sample  64 output samples, row-major, level-shifted by 128 and clamped to 0..255. The
 *           kernel writes all 64.
 *   wrksp   64 ints of scratch owned by the caller; the kernel may use it as it likes.
 * A kernel passes validation when it leaves coef and quant unchanged and every sample lies
 * within 1 of the reference kernel's (InverseDCT_Ref_Pas_1_a; idct_arith.h gives its
 * arithmetic).
 *
 * A kernel must not: write outside its four buffers; keep state between calls (its library's
 * writable memory is made read-only once it is loaded, and it gets no new memory while it
 * runs: the workspace is its scratch); call exit or abort; start threads; open files, sockets
 * or processes; install signal handlers; leave MXCSR, the x87 control word, the direction flag
 * or a callee-saved register changed. A kernel that does any of it fails, with the reason.
 *
 * Names follow "InverseDCT_<author>_<type>_<number>_<variant>": author a short name of your
 * own; type one of Pas, IA32, MMX, SSE, SSE2, SSE3 (SSE2 for a SIMD kernel); number a decimal
 * integer; variant a letter (a..d mark variants of one kernel that differ only in alignment).
 * Example: "InverseDCT_Ada_SSE2_3_a". Names are unique among all kernels the program sees.
 */
#ifndef TRELVIK_KERNEL_H
#define TRELVIK_KERNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRELVIK_KERNEL_ABI 1

/* How a plug-in exports trelvik_kernel_module and how its kernels are called. On Windows the
 * plug-in is a DLL: the function is exported from it, and on 32-bit Windows every function of
 * the contract is __cdecl (whatever a compiler's default, such as MSVC's /Gz, would be). */
#if defined(_WIN32)
#define TRELVIK_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define TRELVIK_EXPORT __attribute__((visibility("default")))
#else
#define TRELVIK_EXPORT
#endif
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define TRELVIK_CALL __cdecl
#else
#define TRELVIK_CALL
#endif

typedef void(TRELVIK_CALL* trelvik_idct_fn)(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                            int32_t wrksp[64]);

struct trelvik_kernel {
  const char* name;
  trelvik_idct_fn function;
};

struct trelvik_kernel_module {
  uint32_t abi;   /* TRELVIK_KERNEL_ABI */
  uint32_t count; /* 1 .. 1024 */
  const struct trelvik_kernel* kernels;
};

/* Exported by every plug-in (C linkage, default visibility; on Windows exported from the DLL).
 * Called once, after loading. Define it with TRELVIK_EXPORT and TRELVIK_CALL as declared here,
 * and each kernel with TRELVIK_CALL.
 * In C++ the function hides the struct's name: write "struct trelvik_kernel_module". */
#if defined(__GNUC__) && defined(__cplusplus)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
TRELVIK_EXPORT const struct trelvik_kernel_module* TRELVIK_CALL trelvik_kernel_module(void);
#if defined(__GNUC__) && defined(__cplusplus)
#pragma GCC diagnostic pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* TRELVIK_KERNEL_H */
