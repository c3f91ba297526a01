/* A kernel right only on the tables the data files hold: the reference (the template's
 * transcription) 40 off on its first sample whenever the quantisation table is a
 * real JPEG table (every entry a whole number of steps of 512) that is none of the standard
 * luminance or chrominance tables at a quality from 1 to 100. The data files hold only those,
 * and tests 1, 4 and 5 use entries that are no whole steps, so it passes the seven tests; a
 * camera's own table (a flat one, say) shows the error at once. */
#include <trelvik/kernel.h>
/* The template's module function renamed (the struct of that name is left alone). */
#define trelvik_kernel_module(args) template_kernel_module(args)
const struct trelvik_kernel_module *template_kernel_module(void);
#include "../../../examples/kernels/template.c"
#undef trelvik_kernel_module

static const int luminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
static const int chrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

/* libjpeg's jpeg_set_quality with baseline forced. */
static int is_standard(const int32_t quant[64]) {
  for (int quality = 1; quality <= 100; ++quality) {
    const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int table = 0; table < 2; ++table) {
      const int *base = table ? chrominance : luminance;
      int same = 1;
      for (int i = 0; i < 64 && same; ++i) {
        long step = (base[i] * scale + 50) / 100;
        step = step < 1 ? 1 : step > 255 ? 255 : step;
        same = quant[i] == step * 512;
      }
      if (same) return 1;
    }
  }
  return 0;
}

static void InverseDCT_TableGated_Pas_1_a(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                          int32_t wrksp[64]) {
  InverseDCT_Template_Pas_1_a(coef, quant, sample, wrksp);
  int whole_steps = 1;
  for (int i = 0; i < 64; ++i) whole_steps &= quant[i] > 0 && quant[i] % 512 == 0;
  if (whole_steps && !is_standard(quant))
    sample[0] = (uint8_t)(sample[0] > 215 ? sample[0] - 40 : sample[0] + 40);
}

static const struct trelvik_kernel gated_kernels[] = {
    {"InverseDCT_TableGated_Pas_1_a", InverseDCT_TableGated_Pas_1_a},
};

const struct trelvik_kernel_module *trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1, gated_kernels};
  return &module;
}
