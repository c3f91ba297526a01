/*
 * Provides a program's platform services on Linux through direct system calls, with messages on
 * standard error in place of dialogs. A command's priority is tried by SetCommandPriority on a
 * short-lived thread, stored, and then applied by RunOnWorker to each new worker, while the
 * calling thread goes on handling paint events. Settings calls load an INI file, find one key and,
 * for a write, replace the file. Posted handlers wait in a queue until ProcessPostedMessages runs
 * them.
 */
#include "app/LinuxPlatform.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <locale.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "app/Controls.h"
#include "base/AsciiCase.h"
#include "base/AtomicFile.h"
#include "base/Exceptions.h"

namespace trelvik {
namespace {

const char* PriorityName(TCommandPriority Priority) {
  switch (Priority) {
    case TCommandPriority::Idle:
      return "THREAD_PRIORITY_IDLE";
    case TCommandPriority::Highest:
      return "THREAD_PRIORITY_HIGHEST";
    case TCommandPriority::Normal:
      break;
  }
  return "THREAD_PRIORITY_NORMAL";
}

// The same text serves both places where a priority can be refused, the trial in
// SetCommandPriority and the worker itself.
std::string PriorityError(TCommandPriority Priority) {
  return std::string("SetThreadPriority to ") + PriorityName(Priority) + " failed";
}

// The nice value of the calling thread alone (Linux keeps one per thread).
id_t ThreadId() {
  // The id comes from a direct system call and is the kernel's thread id, which setpriority needs;
  // a pthread_t would not do.
  return static_cast<id_t>(syscall(SYS_gettid));
}

// Only spaces and tabs count as blanks. For " \tkey " the bounds are 2 and 4, which leaves "key";
// text of blanks alone returns early, before the npos position could be used in the arithmetic.
std::string Trim(const std::string& Text) {
  size_t b = Text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = Text.find_last_not_of(" \t");
  return Text.substr(b, e - b + 1);
}

// Comparing the sizes first also keeps the index valid for both strings in the loop.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  }
  return true;
}

// The raw text of Section/Key, or false when the file, section or key is missing.
bool ReadIniValue(const std::string& Path, const std::string& Section, const std::string& Key,
                  std::string& Value) {
  TStringList ini;
  try {
    ini.LoadFromFile(Path);
  } catch (const Exception&) {
    // A file that cannot be loaded is treated like a missing key, so the callers fall back to
    // their default.
    return false;
  }
  bool inSection = false;
  for (const auto& raw : ini.Lines) {
    const std::string line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      // The name is what stands between the brackets, trimmed; text after the closing bracket is
      // ignored. Each header sets the flag afresh, so a different section turns it off again.
      inSection = close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), Section);
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // There is no special case for comment lines: ";Size=3" is simply a key named ";Size" and does
    // not match "Size".
    if (SameText(Trim(line.substr(0, eq)), Key)) {
      Value = Trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// Replaces or adds Key in Section, creating both when missing; the file is replaced atomically.
void WriteIniValue(const std::string& Path, const std::string& Section, const std::string& Key,
                   const std::string& Value) {
  TStringList ini;
  try {
    ini.LoadFromFile(Path);
  } catch (const EFOpenError&) {
    // Only a missing file is created; one that exists but cannot be read is not replaced,
    // or its other sections would be lost.
    std::error_code ec;
    // The type is asked of the path itself, not of a link's target, so a link to a missing file is
    // left alone. The bare throw passes on the original open error.
    if (std::filesystem::symlink_status(Path, ec).type() != std::filesystem::file_type::not_found)
      throw;
    ini.Clear();
  }
  // -1 means not found. The section covers the lines after sectionLine and before sectionEnd; a
  // sectionEnd still at -1 after the loop means that it runs to the end of the file.
  int sectionLine = -1, sectionEnd = -1, keyLine = -1;
  for (int i = 0; i < ini.Count(); ++i) {
    const std::string line = Trim(ini.Lines[static_cast<size_t>(i)]);
    if (!line.empty() && line.front() == '[') {
      if (sectionLine >= 0 && sectionEnd < 0) sectionEnd = i;
      const size_t close = line.find(']');
      if (sectionLine < 0 && close != std::string::npos &&
          SameText(Trim(line.substr(1, close - 1)), Section))
        sectionLine = i;
      continue;
    }
    // Only the first section of that name is searched, and the first matching key in it is kept.
    // Reading also takes the first match, so it finds the line that is written here.
    if (sectionLine >= 0 && sectionEnd < 0 && keyLine < 0) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && SameText(Trim(line.substr(0, eq)), Key)) keyLine = i;
    }
  }
  const std::string entry = Key + "=" + Value;
  if (keyLine >= 0) {
    // The key keeps the spelling it has in the file; only its value changes.
    std::string& line = ini.Lines[static_cast<size_t>(keyLine)];
    // Blanks around the name and the equals sign are dropped: " Size = 3" with the new value 4
    // becomes "Size=4".
    line = Trim(line.substr(0, line.find('='))) + "=" + Value;
  } else if (sectionLine >= 0) {
    // The insertion point starts at the next header, or at the end of the file for the last
    // section.
    int at = sectionEnd < 0 ? ini.Count() : sectionEnd;
    // Keep the entry next to its section's last key, before blank lines that separate sections.
    while (at > sectionLine + 1 && Trim(ini.Lines[static_cast<size_t>(at) - 1]).empty()) --at;
    ini.Lines.insert(ini.Lines.begin() + at, entry);
  } else {
    ini.Add("[" + Section + "]");
    ini.Add(entry);
  }
  const std::filesystem::path dir = std::filesystem::path(Path).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    // The error code keeps this call from throwing; whether the file can be written is left to the
    // write below.
    std::filesystem::create_directories(dir, ec);
  }
  // Settings are a plain text file of the desktop: LF line ends.
  std::string text;
  for (const auto& line : ini.Lines) text += line + "\n";
  WriteFileAtomically(Path, text);
}

}  // namespace

// Works in three steps: strip the sign and the prefix, gather the digits as an unsigned magnitude,
// then apply the sign and check the int range. On failure Value keeps what it had, which the
// caller may rely on.
bool ParseIniInteger(const std::string& Text, int& Value) {
  std::string t = Trim(Text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  // The length limit counts leading zeros too, but not the sign or the prefix.
  if (t.empty() || t.size() > 20) return false;
  unsigned long long magnitude = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // For "$1F" the magnitude goes 1, then 1 * 16 + 15 = 31.
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  long long v;
  if (base == 16) {
    // Eight hexadecimal digits are a 32-bit pattern: $FFFFFFFF reads as -1.
    v = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    v = static_cast<long long>(magnitude);
  }
  // The sign is applied after the 32-bit pattern is read, so "-$FFFFFFFF" is the negation of -1
  // and gives 1. The 64-bit type lets INT32_MIN be negated without overflow before the range check
  // refuses it.
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int>(v);
  return true;
}

// Changes the calling thread itself, so it must run on the thread that is to do the work. Both
// callers give it a new thread, which leaves the priority of their own thread as it was.
bool ApplyThreadPriority(TCommandPriority Priority) {
  switch (Priority) {
    case TCommandPriority::Normal:
      return true;  // a fresh thread inherits the program's normal priority
    case TCommandPriority::Idle: {
      sched_param param{};
      // SCHED_IDLE accepts no static priority but 0.
      param.sched_priority = 0;
      return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    }
    case TCommandPriority::Highest: {
      // An ordinary user may not raise a priority; the normal 0, or failing that the thread's
      // own value, is the highest it gets then.
      if (setpriority(PRIO_PROCESS, ThreadId(), -5) == 0) return true;
      // The result is ignored on purpose: a refusal leaves the thread at the value it has, and
      // that still counts as success.
      setpriority(PRIO_PROCESS, ThreadId(), 0);
      return true;
    }
  }
  // Reached only by a value outside the three enumerators.
  return false;
}

TLinuxPlatform::TLinuxPlatform(std::vector<std::string> Arguments, std::string ConfigDir)
    : FArguments(std::move(Arguments)), FConfigDir(std::move(ConfigDir)) {
  if (FConfigDir.empty()) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty variable is treated as an unset one. If HOME gives nothing either, "./.config"
    // depends on the current directory.
    if (xdg && *xdg) {
      FConfigDir = xdg;
    } else {
      const char* home = std::getenv("HOME");
      FConfigDir = std::string(home && *home ? home : ".") + "/.config";
    }
  }
}

bool TLinuxPlatform::QueryPerformanceCounter(int64_t& Count) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
  // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005. The
  // unit must agree with the frequency reported below.
  Count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

bool TLinuxPlatform::QueryPerformanceFrequency(int64_t& Frequency) {
  timespec ts{};
  // The call only tests that the clock exists. Its resolution is not used, because the counter is
  // in nanoseconds however finely the clock ticks.
  if (clock_getres(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
  Frequency = 1000000000;
  return true;
}

void TLinuxPlatform::SetCommandPriority(TCommandPriority Priority) {
  bool applied = false;
  // The trial needs its own thread because an ordinary user may be unable to undo a lowered
  // priority on the calling one. The join must come before applied is read.
  std::thread probe([&] { applied = ApplyThreadPriority(Priority); });
  probe.join();
  if (!applied) throw EOSError(PriorityError(Priority));
  FPriority = Priority;
}

// Runs Fn on a new thread and returns only when it has ended, so the locals captured by reference
// outlive the worker. An exception from Fn is raised again here, on the calling thread.
void TLinuxPlatform::RunOnWorker(const std::function<void()>& Fn) {
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr error;
  // Copied before the worker starts, so a priority change made while paint events are handled does
  // not touch this run.
  const TCommandPriority priority = FPriority;
  std::thread worker([&] {
    try {
      if (!ApplyThreadPriority(priority)) throw EOSError(PriorityError(priority));
      Fn();
    } catch (...) {
      // An exception that left the thread's function would end the program, so it is stored for
      // the caller, a refused priority included.
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    doneSignal.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      // The lock is released while painting, so the worker can set done without waiting for a slow
      // repaint.
      lock.unlock();
      ProcessPaintEvents();
      lock.lock();
      // The predicate is tested before sleeping, so a signal sent during painting is not missed.
      // Otherwise the wait ends after 20 ms at the latest, and painting gets another turn.
      doneSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
  }
  worker.join();
  // The error is read only after the join, when the worker can no longer write it.
  if (error) std::rethrow_exception(error);
}

int TLinuxPlatform::MessageBox(const std::string& Text, const std::string& Caption,
                               unsigned /*Buttons*/) {
  std::cerr << Caption << ": " << Text << std::endl;
  // The answer is IDOK whatever buttons were asked for, so a caller that asks a question goes on
  // as if OK had been chosen.
  return IDOK;
}

void TLinuxPlatform::ShowErrorBox(const std::string& Message) {
  std::cerr << "Error: " << Message << std::endl;
}

std::optional<std::string> TLinuxPlatform::SaveDialog(const TSaveDialogOptions& Options) {
  std::cerr << "Save: no dialog without a display; " << Options.FileName << " not saved"
            << std::endl;
  // An empty result tells the caller that no file name was chosen.
  return std::nullopt;
}

void TLinuxPlatform::Print(const std::string& /*Title*/, const std::vector<std::string>& /*Lines*/,
                           const std::string& /*FontName*/, int /*FontSize*/,
                           const std::vector<int>& /*TabStops*/) {
  // Printing is refused with an exception, so the caller must be ready to catch it.
  throw Exception("There is no default printer currently selected");
}

void TLinuxPlatform::ShowAboutBox() {
  std::cerr << "About: Product Name: Trelvik" << std::endl;
}

std::string TLinuxPlatform::SettingsPath(const std::string& FileName) const {
  if (FileName.find('/') != std::string::npos) return FileName;
  return FConfigDir + "/" + FileName;
}

int TLinuxPlatform::ReadInteger(const std::string& FileName, const std::string& Section,
                                const std::string& Key, int Default) {
  std::string text;
  int value = Default;
  if (!ReadIniValue(SettingsPath(FileName), Section, Key, text)) return Default;
  return ParseIniInteger(text, value) ? value : Default;
}

bool TLinuxPlatform::ReadBool(const std::string& FileName, const std::string& Section,
                              const std::string& Key, bool Default) {
  // Goes through the integer path: "1", "-1" and "$2" are true and "0" is false, while text that
  // is no number gives the default.
  return ReadInteger(FileName, Section, Key, Default ? 1 : 0) != 0;
}

void TLinuxPlatform::WriteInteger(const std::string& FileName, const std::string& Section,
                                  const std::string& Key, int Value) {
  WriteIniValue(SettingsPath(FileName), Section, Key, std::to_string(Value));
}

void TLinuxPlatform::WriteBool(const std::string& FileName, const std::string& Section,
                               const std::string& Key, bool Value) {
  // Written as digits because ReadBool parses an integer and would not understand "true".
  WriteIniValue(SettingsPath(FileName), Section, Key, Value ? "1" : "0");
}

bool TLinuxPlatform::FileExists(const std::string& Path) {
  struct stat st {};
  // stat follows links, so a link to a file counts as a file and a dangling link does not. A
  // directory gives false, as does a path that cannot be examined.
  return stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TLinuxPlatform::DeleteFile(const std::string& Path) {
  // unlink removes a link itself and not its target, and it refuses directories.
  return unlink(Path.c_str()) == 0;
}

void TLinuxPlatform::Exit(int Code) {
  std::cout.flush();
  std::cerr.flush();
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(Code);
}

std::string TLinuxPlatform::ProgramFileName() {
  std::error_code ec;
  // The kernel keeps this link to the running executable, so the result does not depend on argv[0]
  // or the current directory. An empty string means that the link could not be read.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

void TLinuxPlatform::PostMessage(std::function<void()> Handler) {
  FPosted.push_back(std::move(Handler));
}

void TLinuxPlatform::ProcessPostedMessages() {
  while (!FPosted.empty()) {
    // The handler is taken out of the queue before it runs, so it may post others. Those run in
    // this same loop, after the ones already waiting, and one that keeps posting itself keeps the
    // loop from ending.
    std::function<void()> handler = std::move(FPosted.front());
    FPosted.pop_front();
    try {
      handler();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());  // the general handler: the error is shown, the program goes on
    }
  }
}

TDateTimeText TLinuxPlatform::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Builds a locale object from the user's environment for these two calls alone; the program's
  // global locale stays as it is. If the environment names an unknown locale, the result is null
  // and the global one formats the text instead.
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
