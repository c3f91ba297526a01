/* A kernel plug-in to start from: the reference IDCT, transcribed on idct_arith.h, so it
 * computes exactly the reference's samples. Rename the kernel (see kernel.h for the naming
 * convention), change the transform, and validate and time it with the program:
 *
 *   cc -O2 -fPIC -shared $(pkg-config --cflags trelvik-kernel) template.c -o mykernel.so
 *   (without the pkg-config file: -I include, the folder of trelvik/kernel.h)
 *   TRELVIK_KERNEL_PATH=./mykernel.so trelvik --kernels='*_Template_*' /V
 *   TRELVIK_KERNEL_PATH=./mykernel.so trelvik --kernels='*_Template_*' /B
 */
#include <trelvik/idct_arith.h>
#include <trelvik/kernel.h>

/* One 1-D transform of eight values in, eight out: the accurate integer IDCT's even and odd
 * parts, every product brought back to scale at once. */
static inline void idct_1d(const int32_t x[8], int32_t y[8]) {
  int32_t z1 = trelvik_multiply_ref(trelvik_wrap_add(x[2], x[6]), TRELVIK_FIX_0_541196100);
  int32_t tmp2 = trelvik_wrap_add(z1, trelvik_multiply_ref(x[6], -TRELVIK_FIX_1_847759065));
  int32_t tmp3 = trelvik_wrap_add(z1, trelvik_multiply_ref(x[2], TRELVIK_FIX_0_765366865));
  int32_t tmp0 = trelvik_wrap_add(x[0], x[4]);
  int32_t tmp1 = trelvik_wrap_sub(x[0], x[4]);
  const int32_t tmp10 = trelvik_wrap_add(tmp0, tmp3);
  const int32_t tmp13 = trelvik_wrap_sub(tmp0, tmp3);
  const int32_t tmp11 = trelvik_wrap_add(tmp1, tmp2);
  const int32_t tmp12 = trelvik_wrap_sub(tmp1, tmp2);

  tmp0 = x[7];
  tmp1 = x[5];
  tmp2 = x[3];
  tmp3 = x[1];
  z1 = trelvik_wrap_add(tmp0, tmp3);
  int32_t z2 = trelvik_wrap_add(tmp1, tmp2);
  int32_t z3 = trelvik_wrap_add(tmp0, tmp2);
  int32_t z4 = trelvik_wrap_add(tmp1, tmp3);
  const int32_t z5 = trelvik_multiply_ref(trelvik_wrap_add(z3, z4), TRELVIK_FIX_1_175875602);
  tmp0 = trelvik_multiply_ref(tmp0, TRELVIK_FIX_0_298631336);
  tmp1 = trelvik_multiply_ref(tmp1, TRELVIK_FIX_2_053119869);
  tmp2 = trelvik_multiply_ref(tmp2, TRELVIK_FIX_3_072711026);
  tmp3 = trelvik_multiply_ref(tmp3, TRELVIK_FIX_1_501321110);
  z1 = trelvik_multiply_ref(z1, -TRELVIK_FIX_0_899976223);
  z2 = trelvik_multiply_ref(z2, -TRELVIK_FIX_2_562915447);
  z3 = trelvik_wrap_add(trelvik_multiply_ref(z3, -TRELVIK_FIX_1_961570560), z5);
  z4 = trelvik_wrap_add(trelvik_multiply_ref(z4, -TRELVIK_FIX_0_390180644), z5);
  tmp0 = trelvik_wrap_add(tmp0, trelvik_wrap_add(z1, z3));
  tmp1 = trelvik_wrap_add(tmp1, trelvik_wrap_add(z2, z4));
  tmp2 = trelvik_wrap_add(tmp2, trelvik_wrap_add(z2, z3));
  tmp3 = trelvik_wrap_add(tmp3, trelvik_wrap_add(z1, z4));

  y[0] = trelvik_wrap_add(tmp10, tmp3);
  y[7] = trelvik_wrap_sub(tmp10, tmp3);
  y[1] = trelvik_wrap_add(tmp11, tmp2);
  y[6] = trelvik_wrap_sub(tmp11, tmp2);
  y[2] = trelvik_wrap_add(tmp12, tmp1);
  y[5] = trelvik_wrap_sub(tmp12, tmp1);
  y[3] = trelvik_wrap_add(tmp13, tmp0);
  y[4] = trelvik_wrap_sub(tmp13, tmp0);
}

/* The inner loops are unrolled (GCC and Clang take the pragma) so that -O2 keeps the eight
 * values in registers, as the built-in reference's hand-written passes do. */
static void TRELVIK_CALL InverseDCT_Template_Pas_1_a(int16_t coef[64], int32_t quant[64],
                                                     uint8_t sample[64], int32_t wrksp[64]) {
  int32_t x[8], y[8];
  /* Pass 1: the columns of dequantised coefficients into the workspace. */
  for (int c = 0; c < 8; ++c) {
    int ac = 0;
    #pragma GCC unroll 8
    for (int r = 1; r < 8; ++r) ac |= coef[8 * r + c];
    if (ac == 0) { /* a column without AC coefficients is its DC value throughout */
      const int32_t dc = trelvik_dequantize(coef[c], quant[c]);
      #pragma GCC unroll 8
      for (int r = 0; r < 8; ++r) wrksp[8 * r + c] = dc;
      continue;
    }
    #pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = trelvik_dequantize(coef[8 * r + c], quant[8 * r + c]);
    idct_1d(x, y);
    #pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) wrksp[8 * r + c] = y[r];
  }
  /* Pass 2: the rows of the workspace into samples. */
  for (int r = 0; r < 8; ++r) {
    const int32_t *row = &wrksp[8 * r];
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      const uint8_t dc = (uint8_t)trelvik_range_limit(row[0]);
      #pragma GCC unroll 8
      for (int c = 0; c < 8; ++c) sample[8 * r + c] = dc;
      continue;
    }
    idct_1d(row, y);
    #pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) sample[8 * r + c] = (uint8_t)trelvik_range_limit(y[c]);
  }
}

static const struct trelvik_kernel kernels[] = {
    {"InverseDCT_Template_Pas_1_a", InverseDCT_Template_Pas_1_a},
};

TRELVIK_EXPORT const struct trelvik_kernel_module *TRELVIK_CALL trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1, kernels};
  return &module;
}
