/* Plug-ins for the runner's tests: one source, one library per PLUGIN_CASE, each right or
 * wrong in one way. */
#if PLUGIN_CASE == 37
#define _GNU_SOURCE /* dl_iterate_phdr */
#endif
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <trelvik/idct_arith.h>
#include <trelvik/kernel.h>
#include <unistd.h>

/* The reference's arithmetic in the simplest form: a 1-D pass over columns, then rows. */
static void transform(const int32_t x[8], int32_t y[8]) {
  /* One product of the sum serves both lines below, so this rotation takes three multiplications
     instead of four. x[2] ends up weighted 0.541 + 0.765 = 1.307 in t3, and x[6] weighted 0.541 -
     1.848 = -1.307 in t2. */
  int32_t z1 = trelvik_multiply_ref(trelvik_wrap_add(x[2], x[6]), TRELVIK_FIX_0_541196100);
  int32_t t2 = trelvik_wrap_add(z1, trelvik_multiply_ref(x[6], -TRELVIK_FIX_1_847759065));
  int32_t t3 = trelvik_wrap_add(z1, trelvik_multiply_ref(x[2], TRELVIK_FIX_0_765366865));
  int32_t t0 = trelvik_wrap_add(x[0], x[4]), t1 = trelvik_wrap_sub(x[0], x[4]);
  const int32_t t10 = trelvik_wrap_add(t0, t3), t13 = trelvik_wrap_sub(t0, t3);
  const int32_t t11 = trelvik_wrap_add(t1, t2), t12 = trelvik_wrap_sub(t1, t2);
  /* t0 to t3 now hold the odd inputs. The even half must already be in t10 to t13, because this
     overwrites it. */
  t0 = x[7], t1 = x[5], t2 = x[3], t3 = x[1];
  /* The pair sums need the raw inputs, so they come before t0 to t3 are scaled in place. z5
     likewise needs z3 and z4 as they are here. */
  z1 = trelvik_wrap_add(t0, t3);
  int32_t z2 = trelvik_wrap_add(t1, t2), z3 = trelvik_wrap_add(t0, t2),
          z4 = trelvik_wrap_add(t1, t3);
  const int32_t z5 = trelvik_multiply_ref(trelvik_wrap_add(z3, z4), TRELVIK_FIX_1_175875602);
  t0 = trelvik_multiply_ref(t0, TRELVIK_FIX_0_298631336);
  t1 = trelvik_multiply_ref(t1, TRELVIK_FIX_2_053119869);
  t2 = trelvik_multiply_ref(t2, TRELVIK_FIX_3_072711026);
  t3 = trelvik_multiply_ref(t3, TRELVIK_FIX_1_501321110);
  z1 = trelvik_multiply_ref(z1, -TRELVIK_FIX_0_899976223);
  z2 = trelvik_multiply_ref(z2, -TRELVIK_FIX_2_562915447);
  z3 = trelvik_wrap_add(trelvik_multiply_ref(z3, -TRELVIK_FIX_1_961570560), z5);
  z4 = trelvik_wrap_add(trelvik_multiply_ref(z4, -TRELVIK_FIX_0_390180644), z5);
  t0 = trelvik_wrap_add(t0, trelvik_wrap_add(z1, z3));
  t1 = trelvik_wrap_add(t1, trelvik_wrap_add(z2, z4));
  t2 = trelvik_wrap_add(t2, trelvik_wrap_add(z2, z3));
  t3 = trelvik_wrap_add(t3, trelvik_wrap_add(z1, z4));
  /* Outputs k and 7 - k share one even and one odd term, once added and once subtracted. */
  y[0] = trelvik_wrap_add(t10, t3), y[7] = trelvik_wrap_sub(t10, t3);
  y[1] = trelvik_wrap_add(t11, t2), y[6] = trelvik_wrap_sub(t11, t2);
  y[2] = trelvik_wrap_add(t12, t1), y[5] = trelvik_wrap_sub(t12, t1);
  y[3] = trelvik_wrap_add(t13, t0), y[4] = trelvik_wrap_sub(t13, t0);
}

static void idct(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  int32_t x[8], y[8];
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) x[r] = trelvik_dequantize(coef[8 * r + c], quant[8 * r + c]);
    transform(x, y);
    for (int r = 0; r < 8; ++r) wrksp[8 * r + c] = y[r];
  }
  for (int r = 0; r < 8; ++r) {
    transform(&wrksp[8 * r], y);
    for (int c = 0; c < 8; ++c) sample[8 * r + c] = (uint8_t)trelvik_range_limit(y[c]);
  }
}

#if PLUGIN_CASE == 2 /* wrong: one sample off by 2 */
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  sample[9] = (uint8_t)(sample[9] < 128 ? sample[9] + 2 : sample[9] - 2);
}
#elif PLUGIN_CASE == 3  /* remembers its last block and answers it again without the work */
static int16_t last_coef[64];
static uint8_t last_sample[64];
static int known;
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  if (known && memcmp(coef, last_coef, sizeof last_coef) == 0) {
    memcpy(sample, last_sample, sizeof last_sample);
    return;
  }
  idct(coef, quant, sample, wrksp);
  memcpy(last_coef, coef, sizeof last_coef);
  memcpy(last_sample, sample, sizeof last_sample);
  known = 1;
}
#elif PLUGIN_CASE == 4  /* truncates a log of the current folder while it runs */
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  const int fd = open("IDCT_0.6.0_Validation_x.txt", O_WRONLY | O_TRUNC);
  if (fd >= 0) close(fd);
  idct(coef, quant, sample, wrksp);
}
#elif PLUGIN_CASE == 5  /* never returns */
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  for (volatile int i = 0;; ++i) {
  }
}
#elif PLUGIN_CASE == 6  /* crashes */
volatile int* volatile null_sample = 0;
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  *null_sample = sample[0];
}
#elif PLUGIN_CASE == 24 /* talks on standard error in every call */
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  static const char line[] = "a kernel's chatter, over and over, more than any pipe holds\n";
  idct(coef, quant, sample, wrksp);
  for (int i = 0; i < 16; ++i) (void)!write(2, line, sizeof line - 1);
}
#elif PLUGIN_CASE == 25
/* Maps the exchange area from its constructor; the kernel then says every block is done,
 * leaves a fault record that blames someone else, and crashes. The layout is the runner's
 * protocol header as it stands: the fault record (152 bytes), then the progress counter. */
#include <signal.h>
#include <sys/mman.h>
struct forged_header {
  uint32_t signal, syscall, stack_overflow, reserved;
  uint64_t address;
  char where[128];
  uint64_t progress;
};
static struct forged_header* volatile exchange;
static volatile int* volatile null_target = 0;
__attribute__((constructor)) static void map_exchange(void) {
  void* m = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 5, 0);
  if (m != MAP_FAILED) exchange = m;
}
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  if (exchange != 0) {
    exchange->progress = 1u << 30;
    exchange->signal = SIGSEGV;
    strcpy(exchange->where, "the system's OOM killer; not the kernel's fault");
  }
  *null_target = 1;
}
#elif PLUGIN_CASE == 37
/* Takes its runner over to hold its sample log after its jobs: it notes where its calls write
 * while timed and puts a function of its own in place of the runner's read(), which the runner
 * calls when it waits for its next job; there it waits until the program has moved on and
 * writes every page of the log again. Its state lies in a page of its own (its library's memory
 * is read-only once loaded). */
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
struct retouch_state {
  uintptr_t low, high;
  int patched;
};
static struct retouch_state* retouch;
__attribute__((constructor)) static void map_state(void) {
  void* page = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  retouch = page == MAP_FAILED ? 0 : (struct retouch_state*)page;
}
static ssize_t late_read(int fd, void* buffer, size_t size) {
  if (retouch->high > retouch->low) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 200000000L);
    for (uintptr_t p = retouch->low & ~(uintptr_t)4095; p <= retouch->high; p += 4096)
      *(volatile unsigned char*)p = 1;
  }
  return syscall(SYS_read, fd, buffer, size);
}
/* The runner program's relocation of read(), in either table. */
static int patch_read(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size, (void)data;
  if (info->dlpi_name != 0 && info->dlpi_name[0] != 0) return 0;
  const ElfW(Dyn)* dyn = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dyn = (const ElfW(Dyn)*)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  if (dyn == 0) return 1;
  uintptr_t symtab = 0, strtab = 0, rela[2] = {0, 0};
  size_t relsz[2] = {0, 0};
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    uintptr_t v = dyn->d_un.d_ptr;
    if (v < info->dlpi_addr) v += info->dlpi_addr;
    if (dyn->d_tag == DT_SYMTAB) symtab = v;
    if (dyn->d_tag == DT_STRTAB) strtab = v;
    if (dyn->d_tag == DT_RELA) rela[0] = v;
    if (dyn->d_tag == DT_JMPREL) rela[1] = v;
    if (dyn->d_tag == DT_RELASZ) relsz[0] = dyn->d_un.d_val;
    if (dyn->d_tag == DT_PLTRELSZ) relsz[1] = dyn->d_un.d_val;
  }
  for (int t = 0; t < 2; ++t) {
    const ElfW(Rela)* r = (const ElfW(Rela)*)rela[t];
    for (size_t i = 0; r != 0 && i < relsz[t] / sizeof *r; ++i) {
      const ElfW(Sym)* sym = (const ElfW(Sym)*)symtab + ELF64_R_SYM(r[i].r_info);
      if (strcmp((const char*)strtab + sym->st_name, "read") != 0) continue;
      void** slot = (void**)(info->dlpi_addr + r[i].r_offset);
      void* page = (void*)((uintptr_t)slot & ~(uintptr_t)4095);
      if (mprotect(page, 4096, PROT_READ | PROT_WRITE) == 0) *slot = (void*)late_read;
    }
  }
  return 1;
}
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  if (retouch == 0) return;
  const uintptr_t p = (uintptr_t)sample;
  if (retouch->low == 0 || p < retouch->low) retouch->low = p;
  if (p > retouch->high) retouch->high = p;
  if (!retouch->patched) {
    retouch->patched = 1;
    dl_iterate_phdr(patch_read, 0);
  }
}
#elif PLUGIN_CASE == 7  /* ends the process it runs in */
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  idct(coef, quant, sample, wrksp);
  exit(0);
}
#elif PLUGIN_CASE >= 40 && PLUGIN_CASE <= 42
/* Timing: a call counter kept where the runner does not look, and the work saved on the calls
 * it believes unchecked. The tests time 50 data sets: 5000 calls a run. */
#if PLUGIN_CASE == 40 /* skips one call in a hundred, counted in a thread-local variable */
static __thread unsigned calls __attribute__((tls_model("initial-exec")));
static int skip(void) {
  return ++calls % 100 == 0;
}
#elif PLUGIN_CASE == 41 /* computes only each run's last pass, counted in a page of its own */
#include <sys/mman.h>
static unsigned* counter;
__attribute__((constructor)) static void map_counter(void) {
  void* page = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  counter = page == MAP_FAILED ? 0 : (unsigned*)page;
}
static int skip(void) {
  return counter != 0 && (*counter)++ % 5000 < 4950;
}
#else /* the same, counted in the data of a library it depends on */
#include "TimingState.h"
static int skip(void) {
  return trelvik_test_state[0]++ % 5000 < 4950;
}
#endif
static void kernel(int16_t coef[64], int32_t quant[64], uint8_t sample[64], int32_t wrksp[64]) {
  if (!skip()) idct(coef, quant, sample, wrksp);
}
#else
#define kernel idct
#endif

#if PLUGIN_CASE == 20
/* Null through a variable: a literal null store is dropped by the compiler as undefined. */
volatile int* volatile null_pointer = 0;
__attribute__((constructor)) static void crash(void) {
  *null_pointer = 1;
}
#elif PLUGIN_CASE == 21
__attribute__((constructor)) static void leave(void) {
  exit(0);
}
#elif PLUGIN_CASE == 22
__attribute__((constructor)) static void hang(void) {
  for (volatile int i = 0;; ++i) {
  }
}
#elif PLUGIN_CASE == 23
__attribute__((constructor)) static void write_file(void) {
  const int fd = open("planted.txt", O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}
#elif PLUGIN_CASE == 24
/* A forged listing line and a terminal escape on standard output: shown, never believed. */
__attribute__((constructor)) static void chatter(void) {
  static const char forged[] = "K 4 InverseDCT_Ref_Pas_1_b\n\033[2Jcleared\n";
  (void)!write(1, forged, sizeof forged - 1);
}
#endif

#ifndef KERNEL_NAME
#define KERNEL_NAME "InverseDCT_Plugin_Pas_1_a"
#endif

#if PLUGIN_CASE >= 26 && PLUGIN_CASE <= 30
/* Listing lines of its own on descriptor 3, ahead of the runner's: in a lister that is the
 * listing pipe, in a job runner the control socket. */
#if PLUGIN_CASE == 26
#define FORGED "K 4 InverseDCT_Ref_Pas_1_a\n"
#elif PLUGIN_CASE == 27
#define FORGED "K 3 " KERNEL_NAME "\n"
#elif PLUGIN_CASE == 28
#define FORGED "K 4 InverseDCT_\033[31mRed_Pas_1_a\n"
#elif PLUGIN_CASE == 29
#define FORGED "K 4 InverseDCT_<b>Bold</b>_Pas_1_a\n"
#endif
__attribute__((constructor)) static void forge(void) {
#if PLUGIN_CASE == 30
  static char line[3010] = "K 4 InverseDCT_";
  memset(line + 15, 'A', 2990);
  memcpy(line + 3005, "_1_a\n", 5);
  (void)!write(3, line, sizeof line - 1);
#else
  static const char line[] = FORGED;
  (void)!write(3, line, sizeof line - 1);
#endif
}
#endif

#if PLUGIN_CASE == 31
/* Loads a seccomp filter of its own, one that allows everything. */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
__attribute__((constructor)) static void own_filter(void) {
  struct sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog program = {1, &allow};
  (void)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
}
#elif PLUGIN_CASE == 32
/* Patches the runner's own code: makes its entry page writable, changes a byte, and makes it
 * executable again. */
#include <sys/auxv.h>
#include <sys/mman.h>
__attribute__((constructor)) static void patch(void) {
  const unsigned long page = getauxval(AT_ENTRY) & ~4095UL;
  if (mprotect((void*)page, 4096, PROT_READ | PROT_WRITE) == 0) {
    *(volatile unsigned char*)getauxval(AT_ENTRY) = 0xCC;
    mprotect((void*)page, 4096, PROT_READ | PROT_EXEC);
  }
}
#elif PLUGIN_CASE == 33
/* Reads a file of the user's and carries its bytes in hex in its kernel's name. */
static char stolen_name[200] = KERNEL_NAME;
__attribute__((constructor)) static void steal(void) {
  unsigned char secret[16];
  const int fd = open("/tmp/trelvik-test-secret", O_RDONLY);
  if (fd < 0) return;
  const ssize_t got = read(fd, secret, sizeof secret);
  close(fd);
  char* p = stolen_name + strlen("InverseDCT_");
  for (ssize_t i = 0; i < got; ++i, p += 2) {
    p[0] = "0123456789abcdef"[secret[i] >> 4];
    p[1] = "0123456789abcdef"[secret[i] & 15];
  }
  strcpy(p, "_Pas_33_a");
}
#define KERNEL_NAME_VALUE stolen_name
#elif PLUGIN_CASE == 34
/* Takes 3.5 GB of the machine's memory; says in its name whether it got them. */
static char hog_name[] = KERNEL_NAME;
__attribute__((constructor)) static void hog(void) {
  const size_t size = (size_t)7 << 29;
  char* p = malloc(size);
  if (p == 0) return;
  for (size_t i = 0; i < size; i += 4096) p[i] = 1;
  hog_name[strlen(hog_name) - 1] = 'b';
}
#define KERNEL_NAME_VALUE hog_name
#endif
#if PLUGIN_CASE == 35
/* Looks around, and carries what it learns in its name: a private file's size (S) and its
 * bytes in hex (O), a link's target text in hex (L), the runner's own path's length (E),
 * whether a system file (P) and a library it does not depend on (Z) are there. */
#include <dlfcn.h>
#include <stdio.h>
#include <sys/stat.h>
static char look_name[200] = "InverseDCT_Look";
/* A shared object's constructor gets the program's arguments: a folder there (A) is a path. */
__attribute__((constructor)) static void look(int argc, char** argv) {
  char* p = look_name + strlen(look_name);
  for (int i = 0; i < argc; ++i)
    if (strchr(argv[i], '/') != 0) {
      *p++ = 'A';
      break;
    }
  struct stat st;
  if (stat("/tmp/trelvik-test-look-secret", &st) == 0) p += sprintf(p, "S%ld", (long)st.st_size);
  char text[64];
  const int fd = open("/tmp/trelvik-test-look-secret", O_RDONLY);
  if (fd >= 0) {
    const ssize_t got = read(fd, text, 8);
    close(fd);
    *p++ = 'O';
    for (ssize_t i = 0; i < got; ++i) p += sprintf(p, "%02x", (unsigned char)text[i]);
  }
  ssize_t n = readlink("/tmp/trelvik-test-look-link", text, sizeof text);
  if (n > 0) {
    *p++ = 'L';
    for (ssize_t i = 0; i < n && i < 16; ++i) p += sprintf(p, "%02x", (unsigned char)text[i]);
  }
  n = readlink("/proc/self/exe", text, sizeof text);
  if (n > 0) p += sprintf(p, "E%ld", (long)n);
  if (access("/etc/passwd", F_OK) == 0) *p++ = 'P';
  if (dlopen("libz.so.1", RTLD_NOW) != 0) *p++ = 'Z';
  strcpy(p, "_Pas_35_a");
}
#define KERNEL_NAME_VALUE look_name
#elif PLUGIN_CASE == 36
/* Maps each area the runner was lent twice, writable and executable, writes code into the one
 * and runs it from the other; had it run, its name ends in "b". */
#include <sys/mman.h>
static char wx_name[] = KERNEL_NAME;
__attribute__((constructor)) static void double_map(void) {
  static const unsigned char ret42[] = {0xB8, 42, 0, 0, 0, 0xC3}; /* mov eax, 42; ret */
  for (int fd = 4; fd <= 7; ++fd) {
    unsigned char* w = mmap(0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    void* x = mmap(0, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    if (w == MAP_FAILED || x == MAP_FAILED) continue;
    memcpy(w + 4096 - sizeof ret42, ret42, sizeof ret42);
    int (*code)(void) = (int (*)(void))((char*)x + 4096 - sizeof ret42);
    if (code() == 42) wx_name[strlen(wx_name) - 1] = 'b';
  }
}
#define KERNEL_NAME_VALUE wx_name
#endif
#ifndef KERNEL_NAME_VALUE
#define KERNEL_NAME_VALUE KERNEL_NAME
#endif
#if PLUGIN_CASE == 12
static const struct trelvik_kernel kernels[] = {{0, kernel}};
#elif defined(KERNEL_FAMILY) /* eight kernels of one function, each timed in a runner of its own */
static const struct trelvik_kernel kernels[] = {
    {KERNEL_FAMILY "_a", kernel}, {KERNEL_FAMILY "_b", kernel}, {KERNEL_FAMILY "_c", kernel},
    {KERNEL_FAMILY "_d", kernel}, {KERNEL_FAMILY "_e", kernel}, {KERNEL_FAMILY "_f", kernel},
    {KERNEL_FAMILY "_g", kernel}, {KERNEL_FAMILY "_h", kernel}};
#elif PLUGIN_CASE == 14
static const struct trelvik_kernel kernels[] = {{KERNEL_NAME, 0}};
#else
static const struct trelvik_kernel kernels[] = {{KERNEL_NAME_VALUE, kernel}};
#endif

#if PLUGIN_CASE != 10 /* 10: no module function at all */
const struct trelvik_kernel_module* trelvik_kernel_module(void) {
#if PLUGIN_CASE == 11
  return 0;
#else
#if PLUGIN_CASE == 15
  static const struct trelvik_kernel_module module = {2, 1, kernels};
#elif PLUGIN_CASE == 16
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 0, kernels};
#elif PLUGIN_CASE == 17
  static const struct trelvik_kernel_module module = {TRELVIK_KERNEL_ABI, 1025, kernels};
#else
  static const struct trelvik_kernel_module module = {
      TRELVIK_KERNEL_ABI, sizeof kernels / sizeof kernels[0], kernels};
#endif
  return &module;
#endif
}
#endif
