/* The reference kernel's arithmetic, as static inline functions, so that a kernel built on them
 * computes exactly what the reference computes and is as fast as the built-in one. Plain C99.
 *
 * All values are 32-bit two's complement; sums and differences wrap on overflow (done on
 * unsigned values, so without undefined behaviour). Conversions of out-of-range values to
 * int32_t keep the low 32 bits, as GCC and Clang define them.
 */
#ifndef TRELVIK_IDCT_ARITH_H
#define TRELVIK_IDCT_ARITH_H

#include <stdint.h>

/* Plain C casts: a C++ file that includes this keeps its own warnings for its own code. */
#if defined(__GNUC__) && defined(__cplusplus)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#endif

/* Fixed-point scale of the multipliers and of the quantisation table (2^9). */
#define TRELVIK_CONST_SCALE 512

/* The multipliers: real value times 512, rounded. */
#define TRELVIK_FIX_0_298631336 153
#define TRELVIK_FIX_0_390180644 200
#define TRELVIK_FIX_0_541196100 277
#define TRELVIK_FIX_0_765366865 392
#define TRELVIK_FIX_0_899976223 461
#define TRELVIK_FIX_1_175875602 602
#define TRELVIK_FIX_1_501321110 769
#define TRELVIK_FIX_1_847759065 946
#define TRELVIK_FIX_1_961570560 1004
#define TRELVIK_FIX_2_053119869 1051
#define TRELVIK_FIX_2_562915447 1312
#define TRELVIK_FIX_3_072711026 1573

static inline int32_t trelvik_wrap_add(int32_t a, int32_t b) {
  return (int32_t)((uint32_t)a + (uint32_t)b);
}

static inline int32_t trelvik_wrap_sub(int32_t a, int32_t b) {
  return (int32_t)((uint32_t)a - (uint32_t)b);
}

/* Low 32 bits of the product. */
static inline int32_t trelvik_wrap_mul(int32_t a, int32_t b) {
  return (int32_t)((uint32_t)a * (uint32_t)b);
}

/* a x b formed at 64 bits, divided by 512 truncating toward zero, the low 32 bits: every
 * product of the reference is brought back to its value's scale at once this way. */
static inline int32_t trelvik_multiply_ref(int32_t a, int32_t b) {
  return (int32_t)((int64_t)a * (int64_t)b / TRELVIK_CONST_SCALE);
}

/* A value at scale 4096 (8 from the transform, 512 fixed point) to a sample: divided by 4096
 * truncating toward zero, level-shifted by 128, clamped to 0..255. */
static inline int32_t trelvik_range_limit(int32_t a) {
  const int32_t shifted = a / 4096 + 128;
  return shifted < 0 ? 0 : shifted > 255 ? 255 : shifted;
}

/* A dequantised coefficient: the coefficient times its table entry (already scaled by 512). */
static inline int32_t trelvik_dequantize(int16_t coef, int32_t quant) {
  return trelvik_wrap_mul((int32_t)coef, quant);
}

#if defined(__GNUC__) && defined(__cplusplus)
#pragma GCC diagnostic pop
#endif

#endif /* TRELVIK_IDCT_ARITH_H */
