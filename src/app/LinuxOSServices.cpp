/*
 * Implements the operating-system services mostly by forwarding to the functions in base/, turning
 * their results into the booleans and exceptions of the interface. The one setting that links
 * calls is the command priority: SetCommandPriority stores it and later RunOnWorker calls use it.
 */
#include "app/LinuxOSServices.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"

namespace trelvik {

TLinuxOSServices::TLinuxOSServices(std::vector<std::string> Arguments)
    : FArguments(std::move(Arguments)) {}

bool TLinuxOSServices::QueryPerformanceCounter(int64_t& Count) {
  return QueryMonotonicCounter(Count) == 0;
}

bool TLinuxOSServices::QueryPerformanceFrequency(int64_t& Frequency) {
  return QueryMonotonicFrequency(Frequency) == 0;
}

void TLinuxOSServices::SetCommandPriority(TCommandPriority Priority) {
  // The check comes before the assignment, so a refused priority leaves the previous one in force.
  if (!CanApplyThreadPriority(Priority)) throw EOSError(PriorityError(Priority));
  FPriority = Priority;
}

void TLinuxOSServices::RunOnWorker(const std::function<void()>& Fn,
                                   const std::function<void()>& Waiting) {
  RunOnWorkerThread(Fn, FPriority, Waiting);
}

bool TLinuxOSServices::FileExists(const std::string& Path) {
  // The qualified name is needed: a plain FileExists here would find this member and call itself
  // without end.
  return trelvik::FileExists(Path);
}

bool TLinuxOSServices::RemoveFile(const std::string& Path) {
  return trelvik::RemoveFile(Path);
}

void TLinuxOSServices::Exit(int Code) {
  // The handler runs before the flushes, so what it prints is flushed too.
  if (FBeforeExit) FBeforeExit(Code);
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  std::exit(Code);
}

std::string TLinuxOSServices::ProgramFileName() {
  return trelvik::ProgramFileName();
}

TDateTimeText TLinuxOSServices::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // An empty name takes the locale from the environment without changing the program's own.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  char date[128] = {}, time[128] = {};
  if (user) {
    strftime_l(date, sizeof date, "%x", &local, user);
    strftime_l(time, sizeof time, "%X", &local, user);
    freelocale(user);
  } else {
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%X", &local);
  }
  return {date, time};
}

}  // namespace trelvik
