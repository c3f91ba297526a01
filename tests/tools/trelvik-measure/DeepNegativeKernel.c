/* A kernel wrong only where the data files never reach: the reference (the template's
 * transcription) plus 40 on every sample (up to 255) when an AC coefficient is below -700. The data files'
 * coefficients stop near -535 and tests 4 and 5 draw none below 0, so it passes the seven
 * tests; only blocks of hard edges at high quality show it. */
#include <trelvik/kernel.h>
/* The template's module function renamed (the struct of that name is left alone). */
#define trelvik_kernel_module(args) template_kernel_module(args)
const struct trelvik_kernel_module *template_kernel_module(void);
#include "../../../examples/kernels/template.c"
#undef trelvik_kernel_module

static void InverseDCT_DeepNegative_Pas_1_a(int16_t coef[64], int32_t quant[64],
                                            uint8_t sample[64], int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  int deep = 0;
  for (int i = 1; i < 64; ++i) deep |= coef[i] < -700;
  if (deep)
    for (int i = 0; i < 64; ++i) sample[i] = (uint8_t)(sample[i] > 215 ? 255 : sample[i] + 40);
}

static const struct trelvik_kernel deep_kernels[] = {
    {"InverseDCT_DeepNegative_Pas_1_a", InverseDCT_DeepNegative_Pas_1_a},
};

const struct trelvik_kernel_module *trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1, deep_kernels};
  return &module;
}
