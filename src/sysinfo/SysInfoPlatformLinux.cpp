// The real platform: the processor's instructions (ProcessorInstructionsX86.cpp) and Linux
// calls. On other processors there is no CPUID, so identification reports an unknown processor
// and everything else still works.

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "sysinfo/ProcessorInstructions.h"
#include "sysinfo/SysInfoPlatform.h"

namespace trelvik {
namespace {

// The processors of the calling thread's affinity mask, in ascending order. The mask grows
// until the kernel accepts its size, so there is no limit on the number of processors.
int AllowedProcessors(std::vector<uint32_t>& Processors) {
  constexpr size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;
  for (size_t words = 16; words <= (size_t{1} << 16); words *= 2) {
    std::vector<unsigned long> mask(words, 0);
    if (sched_getaffinity(0, words * sizeof(unsigned long),
                          reinterpret_cast<cpu_set_t*>(mask.data())) == 0) {
      Processors.clear();
      for (size_t i = 0; i < words * kBitsPerWord; ++i)
        if ((mask[i / kBitsPerWord] >> (i % kBitsPerWord)) & 1UL)
          Processors.push_back(static_cast<uint32_t>(i));
      return 0;
    }
    if (errno != EINVAL) return errno;
  }
  return EINVAL;
}

// A pthread that waits at a gate until it is resumed, so it can be bound to its processor
// before it runs a single instruction of the routine.
struct TGatedThread {
  pthread_t Thread{};
  TThreadRoutine Routine = nullptr;
  void* Param = nullptr;
  std::mutex Lock;
  std::condition_variable Gate;  // Go or Cancelled changed
  std::condition_variable Ended;
  bool Go = false;
  bool Cancelled = false;
  bool Done = false;
  bool Joined = false;
};

void* GatedThreadMain(void* Arg) {
  auto* t = static_cast<TGatedThread*>(Arg);
  {
    std::unique_lock<std::mutex> lock(t->Lock);
    t->Gate.wait(lock, [t] { return t->Go || t->Cancelled; });
    if (!t->Go) return nullptr;
  }
  t->Routine(t->Param);
  {
    std::lock_guard<std::mutex> lock(t->Lock);
    t->Done = true;
  }
  t->Ended.notify_all();
  return nullptr;
}

TGatedThread* FromHandle(TThreadHandle Handle) {
  return reinterpret_cast<TGatedThread*>(Handle);
}

class TLinuxSysInfoPlatform final : public TProcessorSysInfoPlatform {
 public:
  int QueryPerformanceFrequency(int64_t& Frequency) override {
    return QueryMonotonicFrequency(Frequency);
  }

  int QueryPerformanceCounter(int64_t& Count) override { return QueryMonotonicCounter(Count); }

  int LogicalProcessorCount(uint32_t& Count) override {
    std::vector<uint32_t> processors;
    if (int e = AllowedProcessors(processors); e != 0) return e;
    Count = static_cast<uint32_t>(processors.size());
    return 0;
  }

  int CreateSuspendedThread(TThreadRoutine Routine, void* Param, TThreadHandle& Handle) override {
    auto* t = new TGatedThread;
    t->Routine = Routine;
    t->Param = Param;
    if (int e = pthread_create(&t->Thread, nullptr, GatedThreadMain, t); e != 0) {
      delete t;
      return e;
    }
    Handle = reinterpret_cast<TThreadHandle>(t);
    return 0;
  }

  int SetThreadProcessor(TThreadHandle Handle, uint32_t Index) override {
    std::vector<uint32_t> processors;
    if (int e = AllowedProcessors(processors); e != 0) return e;
    if (Index >= processors.size()) return EINVAL;
    constexpr size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;
    const uint32_t cpu = processors[Index];
    std::vector<unsigned long> mask(cpu / kBitsPerWord + 1, 0);
    mask[cpu / kBitsPerWord] = 1UL << (cpu % kBitsPerWord);
    return pthread_setaffinity_np(FromHandle(Handle)->Thread, mask.size() * sizeof(unsigned long),
                                  reinterpret_cast<cpu_set_t*>(mask.data()));
  }

  int ResumeThread(TThreadHandle Handle) override {
    TGatedThread* t = FromHandle(Handle);
    {
      std::lock_guard<std::mutex> lock(t->Lock);
      t->Go = true;
    }
    t->Gate.notify_one();
    return 0;
  }

  int WaitForThreads(const std::vector<TThreadHandle>& Handles, uint32_t TimeoutMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (TThreadHandle h : Handles) {
      TGatedThread* t = FromHandle(h);
      if (t == nullptr || t->Joined) continue;
      {
        std::unique_lock<std::mutex> lock(t->Lock);
        if (!t->Ended.wait_until(lock, deadline, [t] { return t->Done; })) return ETIMEDOUT;
      }
      // It has finished its routine; the join only collects it.
      if (int e = pthread_join(t->Thread, nullptr); e != 0) return e;
      t->Joined = true;
    }
    return 0;
  }

  void CloseThread(TThreadHandle Handle) override {
    TGatedThread* t = FromHandle(Handle);
    if (t == nullptr) return;
    if (!t->Joined) {
      // A thread never resumed is let go without running; one that was resumed runs only a
      // few instructions, so waiting for it here is short and keeps its slot alive meanwhile.
      {
        std::lock_guard<std::mutex> lock(t->Lock);
        if (!t->Go) t->Cancelled = true;
      }
      t->Gate.notify_one();
      pthread_join(t->Thread, nullptr);
    }
    delete t;
  }

  int Uname(TUnameInfo& Info) override {
    utsname u{};
    if (uname(&u) != 0) return errno;
    Info.Release = u.release;
    Info.Machine = u.machine;
    Info.NodeName = u.nodename;
    return 0;
  }

  std::optional<std::string> ReadOSRelease() override {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
      try {
        return ReadWholeFile(path);
      } catch (const EFOpenError&) {
        // missing or unreadable: the next one
      }
    }
    return std::nullopt;
  }

  std::string ProgramFileName() override { return trelvik::ProgramFileName(); }
};

}  // namespace

TSysInfoPlatform& RealSysInfoPlatform() {
  static TLinuxSysInfoPlatform real;
  return real;
}

}  // namespace trelvik
