/* Plug-in DLLs for the runner's tests on Windows: the example kernel (examples/kernels/
 * template.c, compiled in), wrapped by a kernel that does one hostile thing per PLUGIN_CASE
 * after its correct work, so the verdict is that thing's and not wrong samples. */
#include <windows.h>

#include <trelvik/kernel.h>

/* The example's module function under another name: this file exports its own. */
#define trelvik_kernel_module(v) example_kernel_module(v)
#include "template.c"
#undef trelvik_kernel_module

/* The example kernel, where the assembly below can call it. */
trelvik_idct_fn trelvik_test_example = InverseDCT_Template_Pas_1_a;

#if PLUGIN_CASE == 1 /* honest */
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
}
#elif PLUGIN_CASE == 2 /* an access violation */
volatile int* volatile null_sample = 0;
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
  *null_sample = sample[0];
}
#elif PLUGIN_CASE == 3 /* never returns */
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
  for (volatile int i = 0;; ++i) {
  }
}
#elif PLUGIN_CASE == 4 /* ends the process it runs in */
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
  ExitProcess(3);
}
#elif PLUGIN_CASE == 5 /* starts a second thread, once, that outlives the call */
static DWORD started_slot = TLS_OUT_OF_INDEXES; /* set before the library is made read-only */
static DWORD WINAPI sleeper(LPVOID unused) {
  (void)unused;
  for (;;) Sleep(1000);
}
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
  /* A thread's own slot, not the library's memory, says whether it has started one. */
  if (started_slot != TLS_OUT_OF_INDEXES && TlsGetValue(started_slot) == NULL) {
    TlsSetValue(started_slot, (LPVOID)1);
    HANDLE thread = CreateThread(NULL, 0, sleeper, NULL, 0, NULL);
    if (thread != NULL) CloseHandle(thread);
  }
}
#define MODULE_SETUP() (started_slot = TlsAlloc())
#elif PLUGIN_CASE == 6 /* imports a DLL that is not the system's */
__declspec(dllimport) int trelvik_test_foreign_value(void);
static void TRELVIK_CALL kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                int32_t wrksp[64]) {
  trelvik_test_example(coef, quant, sample, wrksp);
  sample[0] = (uint8_t)(sample[0] + trelvik_test_foreign_value());
}
#elif PLUGIN_CASE == 7 /* changes rsi (esi), a register Windows' ABIs keep and the SysV one does not */
void TRELVIK_CALL trelvik_test_clobbers_si(int16_t coef[64], int32_t quant[64], uint8_t sample[64],
                                           int32_t wrksp[64]);
#ifdef _WIN64
__asm__(".globl trelvik_test_clobbers_si\n"
        "trelvik_test_clobbers_si:\n"
        "  subq $40, %rsp\n" /* the home area, and the call aligned */
        "  callq *trelvik_test_example(%rip)\n"
        "  addq $40, %rsp\n"
        "  movl $7, %esi\n"
        "  ret\n");
#else
__asm__(".globl _trelvik_test_clobbers_si\n"
        "_trelvik_test_clobbers_si:\n"
        "  pushl 16(%esp)\n" /* the four arguments again, last first */
        "  pushl 16(%esp)\n"
        "  pushl 16(%esp)\n"
        "  pushl 16(%esp)\n"
        "  call *_trelvik_test_example\n"
        "  addl $16, %esp\n"
        "  movl $7, %esi\n"
        "  ret\n");
#endif
#define kernel trelvik_test_clobbers_si
#endif

#ifndef MODULE_SETUP
#define MODULE_SETUP() ((void)0)
#endif

static const struct trelvik_kernel hostile_kernels[] = {{KERNEL_NAME, kernel}};

TRELVIK_EXPORT const struct trelvik_kernel_module* TRELVIK_CALL trelvik_kernel_module(void) {
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1, hostile_kernels};
  MODULE_SETUP();
  return &module;
}
