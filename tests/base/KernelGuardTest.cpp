#include "base/KernelGuard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <thread>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

volatile int* volatile gNull = nullptr;

// A real null write: the sanitizer's null check would stop it before the hardware does.
__attribute__((no_sanitize("undefined"))) void WriteNull(int value) {
  *gNull = value;
}

// Division through inline assembly, so the sanitizer's division check does not stop it first.
int DivideInHardware(int a, int b) {
#if defined(__x86_64__) || defined(__i386__)
  int q;
  asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(a), "r"(b) : "edx", "cc");
  return q;
#else
  (void)b;
  raise(SIGFPE);
  return a;
#endif
}

TEST(KernelGuard, HardwareFaultsBecomeErrorsOfTheCall) {
  struct Case {
    const char* name;
    void (*body)();
    int signal;
  };
  const Case cases[] = {
      {"null write", [] { WriteNull(1); }, SIGSEGV},
      {"division by zero",
       [] {
         volatile int z = 0;
         (void)DivideInHardware(1, z);
       },
       SIGFPE},
      {"trap", [] { __builtin_trap(); }, SIGILL},
  };
  for (const auto& c : cases) {
    try {
      Guarded(c.body);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EExternal& e) {
      EXPECT_EQ(e.SignalNumber, c.signal) << c.name;
    }
  }
  // The guard is usable again after a fault, and a clean body returns normally.
  int ran = 0;
  Guarded([&] { ran = 1; });
  EXPECT_EQ(ran, 1);
}

TEST(KernelGuard, DivisionByZeroMessage) {
  try {
    Guarded([] {
      volatile int z = 0;
      (void)DivideInHardware(7, z);
    });
    FAIL();
  } catch (const EExternal& e) {
    EXPECT_EQ(e.Message(), "Division by zero");
  }
}

TEST(KernelGuard, ExceptionsPassThroughAndGuardsNest) {
  EXPECT_THROW(Guarded([] { throw std::runtime_error("raised"); }), std::runtime_error);
  bool innerCaught = false;
  Guarded([&] {
    try {
      Guarded([] { WriteNull(2); });
    } catch (const EExternal&) {
      innerCaught = true;
    }
  });
  EXPECT_TRUE(innerCaught);
  // After the nested fault the outer guard still catches.
  EXPECT_THROW(Guarded([] { WriteNull(3); }), EExternal);
}

TEST(KernelGuard, EachThreadHasItsOwnGuard) {
  bool caught = false;
  std::thread t([&] {
    try {
      Guarded([] { WriteNull(4); });
    } catch (const EExternal&) {
      caught = true;
    }
  });
  t.join();
  EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace trelvik
