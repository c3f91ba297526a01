/* Two SIMD kernel plug-ins: an SSE2 kernel with the reference's samples bit for bit, and a fast
 * AVX2 kernel within 1 of them (the tests' limit), exact wherever it leaves its fast path.
 *
 *   InverseDCT_Example_SSE2_1_a   SSE2, four 32-bit lanes, exact
 *   InverseDCT_Example_SSE2_2_a   AVX2, sixteen 16-bit lanes, within 1
 *
 * Both names say SSE2, the type of every SIMD kernel; the number tells them apart. The processor
 * is asked once, in trelvik_kernel_module(): the AVX2 kernel is listed only where the processor
 * and the operating system support AVX2.
 *
 * How the AVX2 kernel gets its speed, in the order that matters:
 *
 * 1. Pass 1 of the reference is exact integer arithmetic. The table entries are JPEG steps times
 *    512 and every constant is a multiple of 1/512, so the reference's products of dequantised
 *    coefficients drop nothing: its intermediate block is an integer combination of d = coef x
 *    step. Nothing in pass 1 needs rounding care, and any grouping of the sums gives the same
 *    values.
 *
 * 2. So pass 1 works on d in 16 bits. Each output is a sum of constant x input; interleaving two
 *    input rows as 16-bit pairs lets one vpmaddwd form k1 x a + k2 x b at 32 bits for eight
 *    columns. The reference's twelve products and their additions fold into twelve such
 *    multiply-adds per pass (idct_pairs_avx2 lists the combined constants), with inputs paired
 *    (0, 4), (2, 6), (1, 5), (3, 7) so the butterfly at the end shares the even and odd halves.
 *
 * 3. A guard keeps that exact: every table entry a step below 2^11 times 512 and every d below
 *    2^11 in magnitude (a JPEG of 8-bit samples stays below 1152), checked as one 16-bit multiply
 *    of 16 d whose upper half must be its sign. Any other block goes to the exact 32-bit path
 *    (idct_exact_avx2), so no input is wrong, only slower. Blocks with only a DC coefficient,
 *    a quarter of the benchmark data, skip both passes.
 *
 * 4. Pass 2 rounds, not the reference's way but within its limit. Its inputs are pass 1's sums
 *    divided by 256 (rounded, so they fit 16 bits under the guard), its products are not
 *    truncated one by one as the reference's are, and its last division drops 10 bits before
 *    the 16-bit packs. At the reference's scale of 4096 per sample step the error is at most
 *    128 x 3825 / 512 (3825 the largest sum of a row of constants) + 512 + the reference's own
 *    twelve truncations, below 1500: after the final truncation toward zero, which the kernel
 *    copies, no sample is more than 1 away. About half the blocks differ somewhere by 1.
 *
 * 5. No spills, few shuffles. Sixteen registers hold the block; the packs after pass 1 put
 *    columns c and c + 4 of a row side by side, so one 4 x 4 transpose of 32-bit pairs gives pass
 *    2 its inputs, and the output is packed to bytes and re-ordered in six shuffles. Loads are
 *    16 bytes wide where the caller has just written the block with 16-byte stores (a wider load
 *    across two stores waits for them to reach the cache). The exact path is kept out of line,
 *    so that its registers do not crowd the fast one.
 *
 * The exact paths (the SSE2 kernel, and the AVX2 fallback) form each product as the reference
 * does. The reference multiplies a 32-bit value v by a constant k at 64 bits and truncates
 * v * k / 512 toward zero. Truncation is odd-symmetric, so M(v, k) = sign(v) * floor(|v| * k /
 * 512), and with |v| = h * 512 + l (l < 512) floor(|v| * k / 512) = h * k + floor(l * k / 512):
 * two products that fit 32 bits (h * k only modulo 2^32, which is all the reference keeps). A
 * negated constant is the negated product. Where a pass's inputs are small enough for |v| * k
 * to fit 32 bits they form that product directly instead.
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

static void TRELVIK_CALL InverseDCT_Example_SSE2_1_a(int16_t coef[64], int32_t quant[64],
                                                     uint8_t sample[64], int32_t wrksp[64]) {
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

/* Bytes of four columns of four rows in each half, at 4 x column + row, made whole rows: the
 * bytes of b0 (columns 0..3) and b1 (columns 4..7) reordered to 4 x row + column, then
 * interleaved, so that each 64-bit quarter of lo and hi is one row, the first two rows of each
 * half in lo. */
AVX2_FN INLINE_FN void interleave_rows_avx2(__m256i b0, __m256i b1, __m256i* lo, __m256i* hi) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                         8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i s0 = _mm256_shuffle_epi8(b0, order);
  const __m256i s1 = _mm256_shuffle_epi8(b1, order);
  *lo = _mm256_unpacklo_epi32(s0, s1);
  *hi = _mm256_unpackhi_epi32(s0, s1);
}

/* The exact AVX2 transform: the reference's samples for any input. The fast kernel below hands
 * it every block its 16-bit lanes cannot hold. */
AVX2_FN __attribute__((noinline)) static void idct_exact_avx2(const int16_t coef[64],
                                                              const int32_t quant[64],
                                                              uint8_t sample[64]) {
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
  __m256i lo, hi; /* rows 0, 1 | rows 4, 5 and rows 2, 3 | rows 6, 7 */
  interleave_rows_avx2(b0, b1, &lo, &hi);
  _mm256_storeu_si256((__m256i*)sample, _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256((__m256i*)(sample + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

/* ---- AVX2, fast: 16-bit pairs and one multiply-add per product ---- */

/* A 32-bit lane holding the 16-bit values lo (low half) and hi (high half): what one
 * _mm256_madd_epi16 multiplies by a pair of constants and adds, lo * klo + hi * khi. */
#define PAIR(lo, hi) ((int32_t)(((uint32_t)(uint16_t)(hi) << 16) | (uint16_t)(lo)))

/* The lanes of a pair vector are the columns (pass 1) or rows (pass 2) in this order. Any order
 * works for the transform; this one lets the saturating pack after pass 1 put columns c and
 * c + 4 of a row side by side, which are the pairs pass 2 needs. */
#define LANE_COLUMNS 0, 4, 1, 5, 2, 6, 3, 7

/* Rows a and b of the coefficients as a pair vector: lane i holds (a, b) of column LANE_COLUMNS[i].
 */
AVX2_FN INLINE_FN __m256i coef_pair_avx2(const int16_t coef[64], int a, int b) {
  const __m256i rows = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(coef + 8 * a))),
      _mm_loadu_si128((const __m128i*)(coef + 8 * b)), 1);
  /* 32-bit pieces (two columns each): columns 0, 1, 4, 5 of both rows to the low half, 2, 3, 6, 7
   * to the high half; then the words of a and b side by side. */
  const __m256i pieces =
      _mm256_permutevar8x32_epi32(rows, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  return _mm256_shuffle_epi8(
      pieces, _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15, 0, 1, 8, 9, 4,
                               5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15));
}

/* 16 times the JPEG steps of table rows a and b (entries step x 512, step below 2^11) as a pair
 * vector. */
AVX2_FN INLINE_FN __m256i step_pair_avx2(__m256i qa, __m256i qb) {
  const __m256i natural = _mm256_or_si256(_mm256_srli_epi32(qa, 5), _mm256_slli_epi32(qb, 16 - 5));
  return _mm256_permutevar8x32_epi32(natural, _mm256_setr_epi32(LANE_COLUMNS));
}

/* The one-dimensional transform on pair vectors of inputs (0, 4), (2, 6), (1, 5), (3, 7), each
 * output a sum of multiply-adds with the reference's constants combined (bias added to all):
 *   even: 512 (x0 +- x4) and 669 x2 + 277 x6, 277 x2 - 669 x6
 *   odd:  y = 710 x1 + 602 x3 + 402 x5 + 141 x7 and its rotations
 * The reference computes the same sums, but rounds after each of its twelve products. */
AVX2_FN INLINE_FN void idct_pairs_avx2(__m256i p04, __m256i p26, __m256i p15, __m256i p37,
                                       int32_t bias, __m256i y[8]) {
#define MADD(p, lo, hi) _mm256_madd_epi16(p, _mm256_set1_epi32(PAIR(lo, hi)))
  const __m256i b = _mm256_set1_epi32(bias);
  const __m256i e0 = _mm256_add_epi32(MADD(p04, 512, 512), b);
  const __m256i e1 = _mm256_add_epi32(MADD(p04, 512, -512), b);
  const __m256i a = MADD(p26, 669, 277);
  const __m256i c = MADD(p26, 277, -669);
  const __m256i tmp10 = _mm256_add_epi32(e0, a);
  const __m256i tmp13 = _mm256_sub_epi32(e0, a);
  const __m256i tmp11 = _mm256_add_epi32(e1, c);
  const __m256i tmp12 = _mm256_sub_epi32(e1, c);
  /* x1, x3, x5, x7 with 512 sqrt(2) cos(k pi / 16) for k = 1, 3, 5, 7: 710, 602, 402, 141. */
  const __m256i tmp3 = _mm256_add_epi32(MADD(p15, 710, 402), MADD(p37, 602, 141));
  const __m256i tmp2 = _mm256_add_epi32(MADD(p15, 602, -710), MADD(p37, -141, -402));
  const __m256i tmp1 = _mm256_add_epi32(MADD(p15, 402, 141), MADD(p37, -710, 602));
  const __m256i tmp0 = _mm256_add_epi32(MADD(p15, 141, 602), MADD(p37, -402, -710));
#undef MADD
  y[0] = _mm256_add_epi32(tmp10, tmp3);
  y[7] = _mm256_sub_epi32(tmp10, tmp3);
  y[1] = _mm256_add_epi32(tmp11, tmp2);
  y[6] = _mm256_sub_epi32(tmp11, tmp2);
  y[2] = _mm256_add_epi32(tmp12, tmp1);
  y[5] = _mm256_sub_epi32(tmp12, tmp1);
  y[3] = _mm256_add_epi32(tmp13, tmp0);
  y[4] = _mm256_sub_epi32(tmp13, tmp0);
}

/* Pass 1 works on 16 times the dequantised coefficients; this many bits of its sums are dropped,
 * so that pass 2 gets the reference's intermediate values divided by 256. */
#define PASS1_SHIFT 12

AVX2_FN static void TRELVIK_CALL InverseDCT_Example_SSE2_2_a(int16_t coef[64], int32_t quant[64],
                                                             uint8_t sample[64],
                                                             int32_t wrksp[64]) {
  (void)wrksp; /* the intermediate block stays in registers */
  const __m256i c[4] = {coef_pair_avx2(coef, 0, 4), coef_pair_avx2(coef, 2, 6),
                        coef_pair_avx2(coef, 1, 5), coef_pair_avx2(coef, 3, 7)};
  const __m256i ac = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_and_si256(c[0], _mm256_setr_epi32(PAIR(0, -1), -1, -1, -1, -1, -1, -1, -1)), c[1]),
      _mm256_or_si256(c[2], c[3]));
  if (_mm256_testz_si256(ac, ac)) {
    fill_dc(coef, quant, sample);
    return;
  }

  /* The guard: every table entry a step below 2^11 times 512, and 16 times every dequantised
   * coefficient within 16 bits (so the coefficient is below 2^11 in magnitude). Anything else
   * goes to the exact 32-bit transform. */
  __m256i d[4], quant_bits = _mm256_setzero_si256(), wide = _mm256_setzero_si256();
  static const int first_row[4] = {0, 2, 1, 3}; /* pairs (0, 4), (2, 6), (1, 5), (3, 7) */
  UNROLL
  for (int i = 0; i < 4; ++i) {
    const __m256i qa = load_2x128_avx2(quant + 8 * first_row[i]);
    const __m256i qb = load_2x128_avx2(quant + 8 * (first_row[i] + 4));
    quant_bits = _mm256_or_si256(quant_bits, _mm256_or_si256(qa, qb));
    const __m256i steps = step_pair_avx2(qa, qb);
    d[i] = _mm256_mullo_epi16(c[i], steps);
    /* A product fits 16 bits when its upper half is the sign of its lower half. */
    wide = _mm256_or_si256(
        wide, _mm256_xor_si256(_mm256_mulhi_epi16(c[i], steps), _mm256_srai_epi16(d[i], 15)));
  }
  const __m256i off_scale = _mm256_and_si256(quant_bits, _mm256_set1_epi32(-(1 << 20) | 511));
  if (!_mm256_testz_si256(_mm256_or_si256(wide, off_scale), _mm256_set1_epi32(-1))) {
    idct_exact_avx2(coef, quant, sample);
    return;
  }

  /* Pass 1, exact: the reference's products of multiples of 512 drop nothing, so these sums are
   * 16 times its intermediate values; rounded to 1/256 of them, they fit 16 bits (below
   * 2^11 x 3825 / 256 in magnitude, 3825 the largest sum of a row of constants). */
  __m256i y[8];
  idct_pairs_avx2(d[0], d[1], d[2], d[3], 1 << (PASS1_SHIFT - 1), y);
  UNROLL
  for (int k = 0; k < 8; ++k) y[k] = _mm256_srai_epi32(y[k], PASS1_SHIFT);
  /* z[i] holds rows 2i and 2i + 1; its 32-bit lanes are the pairs of columns (0, 4), (1, 5) of
   * row 2i, then of row 2i + 1, in the low half, (2, 6), (3, 7) in the high half. */
  __m256i z[4];
  UNROLL
  for (int i = 0; i < 4; ++i) z[i] = _mm256_packs_epi32(y[2 * i], y[2 * i + 1]);
  /* Transposed: each pair of columns for all eight rows, the rows in lanes 0, 2, 4, 6, 1, 3, 5, 7.
   */
  const __m256i t0 = _mm256_unpacklo_epi32(z[0], z[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(z[0], z[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(z[2], z[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(z[2], z[3]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2); /* (0, 4) even rows | (2, 6) even rows */
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2); /* (1, 5) even rows | (3, 7) even rows */
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3); /* the same, odd rows */
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);

  /* Pass 2 at 2 x 4096 the sample scale: truncated toward zero as the reference's last step is,
   * and level-shifted. */
  idct_pairs_avx2(_mm256_permute2x128_si256(u0, u2, 0x20), _mm256_permute2x128_si256(u0, u2, 0x31),
                  _mm256_permute2x128_si256(u1, u3, 0x20), _mm256_permute2x128_si256(u1, u3, 0x31),
                  0, y);
  /* The last division by 2^13 in two steps: by 2^10 rounding down (which moves a sum by less
   * than 2^10, within the error above) and packed to 16 bits, saturating where the sample
   * clamps anyway; then by 8 toward zero, in 16-bit lanes, twice as many at a time. */
  __m256i w[4];
  UNROLL
  for (int i = 0; i < 4; ++i) {
    const __m256i t =
        _mm256_packs_epi32(_mm256_srai_epi32(y[2 * i], 10), _mm256_srai_epi32(y[2 * i + 1], 10));
    w[i] = _mm256_adds_epi16(_mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(t), 3), t),
                             _mm256_set1_epi16(128));
  }
  /* w[i] holds columns 2i and 2i + 1, the rows in the lane order above. Packed to bytes
   * (clamped to 0..255), b0 holds columns 0..3 and b1 columns 4..7 at byte 4j + i of each half,
   * for the i-th row of the half; a byte shuffle makes that 4i + j, and interleaving the two
   * gives whole rows. */
  const __m256i b0 = _mm256_packus_epi16(w[0], w[1]);
  const __m256i b1 = _mm256_packus_epi16(w[2], w[3]);
  __m256i lo, hi; /* rows 0, 2 | rows 1, 3 and rows 4, 6 | rows 5, 7 */
  interleave_rows_avx2(b0, b1, &lo, &hi);
  _mm256_storeu_si256((__m256i*)sample, _mm256_permute4x64_epi64(lo, _MM_SHUFFLE(3, 1, 2, 0)));
  _mm256_storeu_si256((__m256i*)(sample + 32),
                      _mm256_permute4x64_epi64(hi, _MM_SHUFFLE(3, 1, 2, 0)));
}

/* ---- The module ---- */

static const struct trelvik_kernel all_kernels[] = {
    {"InverseDCT_Example_SSE2_1_a", InverseDCT_Example_SSE2_1_a},
    {"InverseDCT_Example_SSE2_2_a", InverseDCT_Example_SSE2_2_a},
};

/* Chosen here, once: the library's writable memory is sealed after loading, and a kernel
 * keeps no state, so nothing is decided lazily in a kernel. */
TRELVIK_EXPORT const struct trelvik_kernel_module* TRELVIK_CALL trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module with_avx2 = {TRELVIK_KERNEL_ABI, 2, all_kernels};
  static const struct trelvik_kernel_module sse2_only = {TRELVIK_KERNEL_ABI, 1, all_kernels};
  return __builtin_cpu_supports("avx2") ? &with_avx2 : &sse2_only;
}
