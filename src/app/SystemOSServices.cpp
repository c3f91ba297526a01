/*
 * Keeps one command priority that each later worker run uses, and passes the file and program-name
 * queries to the namespace functions of the same names.
 */
#include "app/SystemOSServices.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/Exceptions.h"
#include "base/FileSystem.h"

namespace trelvik {

TSystemOSServices::TSystemOSServices(std::vector<std::string> Arguments)
    : FArguments(std::move(Arguments)) {}

void TSystemOSServices::SetCommandPriority(TCommandPriority Priority) {
  // Throwing ahead of the assignment leaves the earlier priority in force after a refusal.
  if (!CanApplyThreadPriority(Priority)) throw EOSError(PriorityError(Priority));
  FPriority = Priority;
}

void TSystemOSServices::RunOnWorker(const std::function<void()>& Fn,
                                    const std::function<void()>& Waiting) {
  RunOnWorkerThread(Fn, FPriority, Waiting);
}

bool TSystemOSServices::FileExists(const std::string& Path) {
  // Without the qualifier the name would find this member and recurse without end.
  return trelvik::FileExists(Path);
}

bool TSystemOSServices::RemoveFile(const std::string& Path) {
  return trelvik::RemoveFile(Path);
}

void TSystemOSServices::Exit(int Code) {
  // Comes before the flushes, so output it leaves in these streams is written too.
  if (FBeforeExit) FBeforeExit(Code);
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  std::exit(Code);
}

std::string TSystemOSServices::ProgramFileName() {
  return trelvik::ProgramFileName();
}

}  // namespace trelvik
