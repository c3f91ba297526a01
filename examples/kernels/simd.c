/* A SIMD kernel plug-in: the reference IDCT computed eight columns (AVX2) or four (SSE2) at a
 * time, with the same samples as the reference, bit for bit, for every input.
 *
 * Exactness comes from forming each product as the reference does. The reference multiplies a
 * 32-bit value v by a constant k at 64 bits and truncates v * k / 512 toward zero. Truncation is
 * odd-symmetric, so M(v, k) = sign(v) * floor(|v| * k / 512), and with |v| = h * 512 + l
 * (l < 512) floor(|v| * k / 512) = h * k + floor(l * k / 512): two products that fit 32 bits
 * (h * k only modulo 2^32, which is all the reference keeps). A negated constant is the
 * negated product. Where a pass's inputs are small enough for |v| * k to fit 32 bits, as they
 * are for JPEG data, the AVX2 kernel forms that product directly instead. 16-bit lanes, as
 * in libjpeg's SIMD IDCTs, cannot hold these values: the dequantised coefficients carry the
 * factor 512 and need up to 28 bits.
 *
 * The processor is asked once, in trelvik_kernel_module(): the AVX2 kernel is listed only
 * where the processor and the operating system support AVX2. Both names say SSE2, the type of
 * every SIMD kernel; the number tells them apart.
 *
 *   InverseDCT_Example_SSE2_1_a   SSE2, four lanes
 *   InverseDCT_Example_SSE2_2_a   AVX2, eight lanes
 */
#include <emmintrin.h>
#include <immintrin.h>
#include <string.h>
#include <trelvik/idct_arith.h>
#include <trelvik/kernel.h>

#define AVX2_FN __attribute__((target("avx2")))
/* Forced: left to itself the compiler calls the transforms out of line, with the eight vectors
 * passed through memory, and keeps the short loops below as loops over arrays on the stack. */
#define INLINE_FN static inline __attribute__((always_inline))
#define UNROLL _Pragma("GCC unroll 8")

/* The reference's one-dimensional transform on eight vectors, lane by lane: x in, y out.
 * MUL(v, k) is the reference's product for a positive constant k; the constants the reference
 * uses negated are applied as subtractions of the positive product. */
#define DEFINE_IDCT_1D(NAME, ATTR, V, ADD, SUB, MUL)                                  \
  ATTR INLINE_FN void NAME(const V x[8], V y[8]) {                                    \
    const V z1 = MUL(ADD(x[2], x[6]), TRELVIK_FIX_0_541196100);                       \
    const V e2 = SUB(z1, MUL(x[6], TRELVIK_FIX_1_847759065));                         \
    const V e3 = ADD(z1, MUL(x[2], TRELVIK_FIX_0_765366865));                         \
    const V e0 = ADD(x[0], x[4]);                                                     \
    const V e1 = SUB(x[0], x[4]);                                                     \
    const V tmp10 = ADD(e0, e3);                                                      \
    const V tmp13 = SUB(e0, e3);                                                      \
    const V tmp11 = ADD(e1, e2);                                                      \
    const V tmp12 = SUB(e1, e2);                                                      \
                                                                                      \
    const V z5 = MUL(ADD(ADD(x[7], x[3]), ADD(x[5], x[1])), TRELVIK_FIX_1_175875602); \
    const V o1 = MUL(ADD(x[7], x[1]), TRELVIK_FIX_0_899976223); /* negated */         \
    const V o2 = MUL(ADD(x[5], x[3]), TRELVIK_FIX_2_562915447); /* negated */         \
    const V o3 = SUB(z5, MUL(ADD(x[7], x[3]), TRELVIK_FIX_1_961570560));              \
    const V o4 = SUB(z5, MUL(ADD(x[5], x[1]), TRELVIK_FIX_0_390180644));              \
    const V t0 = ADD(SUB(MUL(x[7], TRELVIK_FIX_0_298631336), o1), o3);                \
    const V t1 = ADD(SUB(MUL(x[5], TRELVIK_FIX_2_053119869), o2), o4);                \
    const V t2 = ADD(SUB(MUL(x[3], TRELVIK_FIX_3_072711026), o2), o3);                \
    const V t3 = ADD(SUB(MUL(x[1], TRELVIK_FIX_1_501321110), o1), o4);                \
                                                                                      \
    y[0] = ADD(tmp10, t3);                                                            \
    y[7] = SUB(tmp10, t3);                                                            \
    y[1] = ADD(tmp11, t2);                                                            \
    y[6] = SUB(tmp11, t2);                                                            \
    y[2] = ADD(tmp12, t1);                                                            \
    y[5] = SUB(tmp12, t1);                                                            \
    y[3] = ADD(tmp13, t0);                                                            \
    y[4] = SUB(tmp13, t0);                                                            \
  }

/* A block whose 63 AC coefficients are all zero gives 64 equal samples, the range-limited
 * dequantised DC coefficient, as the reference's two shortcuts do. */
INLINE_FN void fill_dc(const int16_t coef[64], const int32_t quant[64], uint8_t sample[64]) {
  memset(sample, trelvik_range_limit(trelvik_dequantize(coef[0], quant[0])), 64);
}

/* ---- SSE2: four lanes ---- */

/* The reference's product with a positive constant k: sign(v) * floor(|v| * k / 512), the
 * unsigned 32 x 32 -> 64-bit products formed for the even and the odd lanes. */
INLINE_FN __m128i mul_sse2(__m128i v, int32_t k) {
  const __m128i kk = _mm_set1_epi32(k);
  const __m128i s = _mm_srai_epi32(v, 31);
  const __m128i u = _mm_sub_epi32(_mm_xor_si128(v, s), s);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(u, kk), 9);
  const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(u, 32), kk), 32 - 9);
  const __m128i low = _mm_set_epi32(0, -1, 0, -1);
  const __m128i q = _mm_or_si128(_mm_and_si128(even, low), _mm_andnot_si128(low, odd));
  return _mm_sub_epi32(_mm_xor_si128(q, s), s);
}

DEFINE_IDCT_1D(idct_1d_sse2, , __m128i, _mm_add_epi32, _mm_sub_epi32, mul_sse2)

/* The low 32 bits of a x b in each lane. */
INLINE_FN __m128i mullo_sse2(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

INLINE_FN void transpose4_sse2(__m128i* a, __m128i* b, __m128i* c, __m128i* d) {
  const __m128i t0 = _mm_unpacklo_epi32(*a, *b);
  const __m128i t1 = _mm_unpacklo_epi32(*c, *d);
  const __m128i t2 = _mm_unpackhi_epi32(*a, *b);
  const __m128i t3 = _mm_unpackhi_epi32(*c, *d);
  *a = _mm_unpacklo_epi64(t0, t1);
  *b = _mm_unpackhi_epi64(t0, t1);
  *c = _mm_unpacklo_epi64(t2, t3);
  *d = _mm_unpackhi_epi64(t2, t3);
}

/* The reference's RangeLimit without the clamp, which the saturating packs do. */
INLINE_FN __m128i descale_sse2(__m128i a) {
  const __m128i bias = _mm_and_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(4095));
  return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(a, bias), 12), _mm_set1_epi32(128));
}

/* Whether every lane of the eight vectors is a multiple of 512 of magnitude at most 2^20. Pass 1
 * then truncates no product, and each operand divided by 512, or the sum of four, fits 16 bits:
 * one 16-bit multiply-add forms the product, the upper half of each lane meeting the
 * constant's zero upper half. */
INLINE_FN int small_multiples_sse2(const __m128i v[8]) {
  __m128i bits = _mm_setzero_si128();
  UNROLL
  for (int i = 0; i < 8; ++i) /* v ^ (v >> 31) is |v| - 1 for a negative v */
    bits = _mm_or_si128(bits, _mm_xor_si128(v[i], _mm_srai_epi32(v[i], 31)));
  const __m128i low = _mm_set1_epi32(TRELVIK_CONST_SCALE - 1);
  __m128i any = _mm_andnot_si128(_mm_set1_epi32((1 << 20) - 1), bits);
  UNROLL
  for (int i = 0; i < 8; ++i) any = _mm_or_si128(any, _mm_and_si128(v[i], low));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

INLINE_FN __m128i mul_exact_sse2(__m128i v, int32_t k) {
  return _mm_madd_epi16(v, _mm_set1_epi32(k));
}

DEFINE_IDCT_1D(idct_1d_exact_sse2, , __m128i, _mm_add_epi32, _mm_sub_epi32, mul_exact_sse2)

INLINE_FN int dc_only_sse2(const int16_t coef[64]) {
  __m128i any = _mm_and_si128(_mm_loadu_si128((const __m128i*)coef),
                              _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
  UNROLL
  for (int i = 1; i < 8; ++i)
    any = _mm_or_si128(any, _mm_loadu_si128((const __m128i*)(coef + 8 * i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

static void InverseDCT_Example_SSE2_1_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                        int32_t wrksp[64]) {
  (void)wrksp; /* the intermediate block stays in registers */
  if (dc_only_sse2(coef)) {
    fill_dc(coef, quant, sample);
    return;
  }
  __m128i x[8], y[8], col[2][8];
  /* Pass 1, columns 4h..4h+3 in the lanes: x[r] is row r of the dequantised coefficients. */
  UNROLL
  for (int h = 0; h < 2; ++h) {
    UNROLL
    for (int r = 0; r < 8; ++r) {
      const __m128i c16 = _mm_loadl_epi64((const __m128i*)(coef + 8 * r + 4 * h));
      const __m128i c32 = _mm_srai_epi32(_mm_unpacklo_epi16(c16, c16), 16);
      x[r] = mullo_sse2(c32, _mm_loadu_si128((const __m128i*)(quant + 8 * r + 4 * h)));
    }
    if (small_multiples_sse2(x)) {
      /* The inputs that only enter products (all but x[0] and x[4]) go in divided by 512. */
      __m128i d[8];
      UNROLL
      for (int i = 0; i < 8; ++i) d[i] = i % 4 == 0 ? x[i] : _mm_srai_epi32(x[i], 9);
      idct_1d_exact_sse2(d, y);
    } else {
      idct_1d_sse2(x, y);
    }
    /* Transposed: col[h][4g + j] holds column 4h + j of rows 4g .. 4g + 3. */
    transpose4_sse2(&y[0], &y[1], &y[2], &y[3]);
    transpose4_sse2(&y[4], &y[5], &y[6], &y[7]);
    UNROLL
    for (int k = 0; k < 8; ++k) col[h][k] = y[k];
  }
  /* Pass 2, rows 4g..4g+3 in the lanes: x[k] is column k of those rows. */
  UNROLL
  for (int g = 0; g < 2; ++g) {
    UNROLL
    for (int k = 0; k < 8; ++k) x[k] = col[k >> 2][4 * g + (k & 3)];
    idct_1d_sse2(x, y);
    UNROLL
    for (int k = 0; k < 8; ++k) y[k] = descale_sse2(y[k]);
    transpose4_sse2(&y[0], &y[1], &y[2], &y[3]);
    transpose4_sse2(&y[4], &y[5], &y[6], &y[7]);
    /* y[r] holds columns 0..3 of row 4g + r, y[4 + r] columns 4..7. */
    UNROLL
    for (int r = 0; r < 4; r += 2) {
      const __m128i lo = _mm_packs_epi32(y[r], y[4 + r]);
      const __m128i hi = _mm_packs_epi32(y[r + 1], y[5 + r]);
      _mm_storeu_si128((__m128i*)(sample + 8 * (4 * g + r)), _mm_packus_epi16(lo, hi));
    }
  }
}

/* ---- AVX2: eight lanes ---- */

AVX2_FN INLINE_FN __m256i mul_avx2(__m256i v, int32_t k) {
  const __m256i kk = _mm256_set1_epi32(k);
  const __m256i u = _mm256_abs_epi32(v); /* INT32_MIN stays 2^31, read as unsigned */
  const __m256i h = _mm256_srli_epi32(u, 9);
  const __m256i l = _mm256_and_si256(u, _mm256_set1_epi32(511));
  /* l * k < 2^20: one 16-bit multiply-add per lane (the upper halves are zero). */
  const __m256i q =
      _mm256_add_epi32(_mm256_mullo_epi32(h, kk), _mm256_srli_epi32(_mm256_madd_epi16(l, kk), 9));
  return _mm256_sign_epi32(q, v); /* v = 0 gives 0, as it must */
}

DEFINE_IDCT_1D(idct_1d_avx2, AVX2_FN, __m256i, _mm256_add_epi32, _mm256_sub_epi32, mul_avx2)

/* The same product when |v| * k < 2^32: the low 32 bits of |v| * k are then all of it. */
AVX2_FN INLINE_FN __m256i mul_small_avx2(__m256i v, int32_t k) {
  const __m256i q =
      _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(v), _mm256_set1_epi32(k)), 9);
  return _mm256_sign_epi32(q, v);
}

DEFINE_IDCT_1D(idct_1d_small_avx2, AVX2_FN, __m256i, _mm256_add_epi32, _mm256_sub_epi32,
               mul_small_avx2)

/* Inputs of a pass below 2^20 in magnitude keep every product's operand (at most the sum of
 * four inputs) times its constant below 2^32, as mul_small_avx2 needs (2^22 x 602,
 * 2^21 x 1312, 2^20 x 1573). */
#define SMALL_INPUT_BITS 20

/* Whether every lane of the eight vectors is below 2^SMALL_INPUT_BITS in magnitude, and, with
 * low_bits 511, a multiple of 512 besides. */
AVX2_FN INLINE_FN int small_avx2(const __m256i v[8], int32_t low_bits) {
  __m256i bits = _mm256_abs_epi32(v[0]); /* INT32_MIN keeps its top bit */
  UNROLL
  for (int i = 1; i < 8; ++i) bits = _mm256_or_si256(bits, _mm256_abs_epi32(v[i]));
  return _mm256_testz_si256(bits, _mm256_set1_epi32(-(1 << SMALL_INPUT_BITS) | low_bits));
}

/* The product of a multiple of 512 given as v / 512: no truncation. For the values small_avx2
 * lets through, v / 512 (and the sum of four) fits 16 bits, so one 16-bit multiply-add forms
 * it, the upper half of each lane meeting the constant's zero upper half. */
AVX2_FN INLINE_FN __m256i mul_exact_avx2(__m256i v, int32_t k) {
  return _mm256_madd_epi16(v, _mm256_set1_epi32(k));
}

DEFINE_IDCT_1D(idct_1d_exact_avx2, AVX2_FN, __m256i, _mm256_add_epi32, _mm256_sub_epi32,
               mul_exact_avx2)

/* A pass with the cheap products where its inputs allow them. */
AVX2_FN INLINE_FN void idct_pass_avx2(const __m256i x[8], __m256i y[8]) {
  if (small_avx2(x, 0))
    idct_1d_small_avx2(x, y);
  else
    idct_1d_avx2(x, y);
}

/* Pass 1 besides: dequantised coefficients are multiples of 512 when the table's entries are
 * (JPEG steps x 512). Every product is then exact, and the inputs that only enter products
 * (all but x[0] and x[4]) go in divided by 512. */
AVX2_FN INLINE_FN void idct_pass1_avx2(const __m256i x[8], __m256i y[8]) {
  if (small_avx2(x, TRELVIK_CONST_SCALE - 1)) {
    __m256i d[8];
    UNROLL
    for (int i = 0; i < 8; ++i) d[i] = i % 4 == 0 ? x[i] : _mm256_srai_epi32(x[i], 9);
    idct_1d_exact_avx2(d, y);
  } else {
    idct_pass_avx2(x, y);
  }
}

AVX2_FN INLINE_FN void transpose8_avx2(__m256i r[8]) {
  __m256i t[8], u[8];
  UNROLL
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  UNROLL
  for (int i = 0; i < 2; ++i) {
    u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  UNROLL
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x20);
    r[4 + i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x31);
  }
}

AVX2_FN INLINE_FN __m256i descale_avx2(__m256i a) {
  const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(4095));
  return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(a, bias), 12), _mm256_set1_epi32(128));
}

/* 32 bytes as two 16-byte loads: the caller has most likely just copied the block in with
 * 16-byte stores, and a 32-byte load across two of them is not forwarded from the stores but
 * waits for them to reach the cache, which costs more than the extra instruction. */
AVX2_FN INLINE_FN __m256i load_2x128_avx2(const void* p) {
  const __m128i* q = (const __m128i*)p;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(q)), _mm_loadu_si128(q + 1),
                                 1);
}

AVX2_FN INLINE_FN int dc_only_avx2(const int16_t coef[64]) {
  const __m256i not_dc =
      _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i any = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(load_2x128_avx2(coef), not_dc), load_2x128_avx2(coef + 16)),
      _mm256_or_si256(load_2x128_avx2(coef + 32), load_2x128_avx2(coef + 48)));
  return _mm256_testz_si256(any, any);
}

AVX2_FN static void InverseDCT_Example_SSE2_2_a(int16_t coef[64], int32_t quant[64],
                                                uint8_t sample[64], int32_t wrksp[64]) {
  (void)wrksp; /* the intermediate block stays in registers */
  if (dc_only_avx2(coef)) {
    fill_dc(coef, quant, sample);
    return;
  }
  __m256i x[8], y[8];
  /* Pass 1, the eight columns in the lanes: x[r] is row r of the dequantised coefficients. */
  UNROLL
  for (int r = 0; r < 8; ++r)
    x[r] =
        _mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(coef + 8 * r))),
                           load_2x128_avx2(quant + 8 * r));
  idct_pass1_avx2(x, y);
  /* Pass 2, the eight rows in the lanes: x[k] is column k of the intermediate block. */
  transpose8_avx2(y);
  idct_pass_avx2(y, x);
  UNROLL
  for (int k = 0; k < 8; ++k) x[k] = descale_avx2(x[k]);

  /* x[k] holds column k, lane r row r. The saturating packs clamp to 0..255 and leave, in
   * each 128-bit half, the bytes of columns 0..3 (b[0]) or 4..7 (b[1]) at 4k + r for rows
   * 0..3 (low half) or 4..7 (high half); a byte shuffle makes that 4r + k, and interleaving
   * the two gives whole rows. */
  const __m256i b0 =
      _mm256_packus_epi16(_mm256_packs_epi32(x[0], x[1]), _mm256_packs_epi32(x[2], x[3]));
  const __m256i b1 =
      _mm256_packus_epi16(_mm256_packs_epi32(x[4], x[5]), _mm256_packs_epi32(x[6], x[7]));
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                         8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i s0 = _mm256_shuffle_epi8(b0, order);
  const __m256i s1 = _mm256_shuffle_epi8(b1, order);
  const __m256i lo = _mm256_unpacklo_epi32(s0, s1); /* rows 0, 1 | rows 4, 5 */
  const __m256i hi = _mm256_unpackhi_epi32(s0, s1); /* rows 2, 3 | rows 6, 7 */
  _mm256_storeu_si256((__m256i*)sample, _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256((__m256i*)(sample + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

/* ---- The module ---- */

static const struct trelvik_kernel all_kernels[] = {
    {"InverseDCT_Example_SSE2_1_a", InverseDCT_Example_SSE2_1_a},
    {"InverseDCT_Example_SSE2_2_a", InverseDCT_Example_SSE2_2_a},
};

/* Chosen here, once: the library's writable memory is sealed after loading, and a kernel
 * keeps no state, so nothing is decided lazily in a kernel. */
const struct trelvik_kernel_module* trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module with_avx2 = {TRELVIK_KERNEL_ABI, 2, all_kernels};
  static const struct trelvik_kernel_module sse2_only = {TRELVIK_KERNEL_ABI, 1, all_kernels};
  return __builtin_cpu_supports("avx2") ? &with_avx2 : &sse2_only;
}
