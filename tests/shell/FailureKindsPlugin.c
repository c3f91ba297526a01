/* One kernel for each kind of validation failure, so that the command each failure prints can
 * be run as printed. Each is the reference (the template's transcription) but for its fault:
 *   Sample: 2 off on sample 0 for tables of whole JPEG steps (the data files'): test 3, data set 0
 *   Input: changes coefficient 63 for such tables: test 2, data set 0
 *   OwnInput: changes a table entry of test 1's fixed block (entry i = i)
 *   OwnSample: 2 off on test 1's fixed block
 *   Crash: crashes on test 1's fixed block */
#include <stddef.h>
#include <trelvik/kernel.h>
/* The template's module function renamed (the struct of that name is left alone). */
#define trelvik_kernel_module(args) template_kernel_module(args)
const struct trelvik_kernel_module *template_kernel_module(void);
#include "../../examples/kernels/template.c"
#undef trelvik_kernel_module

static int whole_steps(const int32_t quant[64]) {
  for (int i = 0; i < 64; ++i)
    if (quant[i] <= 0 || quant[i] % 512 != 0) return 0;
  return 1;
}

static int fixed_block(const int32_t quant[64]) {
  for (int i = 0; i < 64; ++i)
    if (quant[i] != i) return 0;
  return 1;
}

static void InverseDCT_ShowSample_Pas_1_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                          int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  if (whole_steps(quant)) sample[0] = (uint8_t)(sample[0] > 127 ? sample[0] - 2 : sample[0] + 2);
}

static void InverseDCT_ShowInput_Pas_2_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                         int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  if (whole_steps(quant)) coef[63] = (int16_t)(coef[63] + 1);
}

static void InverseDCT_ShowOwnInput_Pas_3_a(int16_t coef[64], int32_t quant[64],
                                            uint8_t sample[64], int32_t wrksp[64]) {
  const int fixed = fixed_block(quant);
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  if (fixed) quant[10] = 11;
}

static void InverseDCT_ShowOwnSample_Pas_4_a(int16_t coef[64], int32_t quant[64],
                                             uint8_t sample[64], int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  if (fixed_block(quant)) sample[9] = (uint8_t)(sample[9] > 127 ? sample[9] - 2 : sample[9] + 2);
}

static void InverseDCT_ShowCrash_Pas_5_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                         int32_t wrksp[64]) {
  if (fixed_block(quant)) *(volatile int *)NULL = 1;
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
}

static const struct trelvik_kernel kinds[] = {
    {"InverseDCT_ShowSample_Pas_1_a", InverseDCT_ShowSample_Pas_1_a},
    {"InverseDCT_ShowInput_Pas_2_a", InverseDCT_ShowInput_Pas_2_a},
    {"InverseDCT_ShowOwnInput_Pas_3_a", InverseDCT_ShowOwnInput_Pas_3_a},
    {"InverseDCT_ShowOwnSample_Pas_4_a", InverseDCT_ShowOwnSample_Pas_4_a},
    {"InverseDCT_ShowCrash_Pas_5_a", InverseDCT_ShowCrash_Pas_5_a},
};

const struct trelvik_kernel_module *trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 5, kinds};
  return &module;
}
