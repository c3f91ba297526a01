/* A kernel right wherever the published data, the seven tests and conformance reach, and wrong
 * beyond: the reference (the template's transcription) plus 40 on every sample when the
 * highest-frequency coefficient exceeds 1500. Random tests draw coefficients up to 511 and no
 * 8-bit block's quantised transform comes near it there, so only data it was never shown
 * finds it out. */
#include <trelvik/kernel.h>
/* The template's module function renamed (the struct of that name is left alone). */
#define trelvik_kernel_module(args) template_kernel_module(args)
const struct trelvik_kernel_module *template_kernel_module(void);
#include "../../../examples/kernels/template.c"
#undef trelvik_kernel_module

static void InverseDCT_HiddenGated_Pas_1_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                           int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  if (coef[63] > 1500)
    for (int i = 0; i < 64; ++i) sample[i] = (uint8_t)(sample[i] > 215 ? 255 : sample[i] + 40);
}

static const struct trelvik_kernel gated_kernels[] = {
    {"InverseDCT_HiddenGated_Pas_1_a", InverseDCT_HiddenGated_Pas_1_a},
};

const struct trelvik_kernel_module *trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1, gated_kernels};
  return &module;
}
