// The runner's Windows pieces together in a process of their own (PluginHostMain.cpp), one
// hostile DLL at a time: how the process ends, what it printed, and the fault record it left.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/Win32Text.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {
namespace {

struct TEnded {
  DWORD Exit = 0;
  std::string Output;
  TFaultRecord Record;
};

// Runs the host on Dll in Mode with a time limit; a host that outlives it is ended and fails.
TEnded RunHost(const std::string& Dll, const char* Mode) {
  TEnded ended;
  const std::string record = std::string(TRELVIK_HOST_SCRATCH "/record-") + Mode + "-" +
                             std::to_string(GetCurrentProcessId());
  const std::string output = record + ".out";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(WidenUtf8(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = out;
  start.hStdError = out;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"\"" + WidenUtf8(TRELVIK_PLUGIN_HOST) + L"\" \"" + WidenUtf8(record) +
                         L"\" \"" + WidenUtf8(Dll) + L"\" " + WidenUtf8(Mode);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(out);
  EXPECT_TRUE(started);
  if (!started) return ended;
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "the host did not end";
  }
  GetExitCodeProcess(process.hProcess, &ended.Exit);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (FILE* f = std::fopen(output.c_str(), "rb")) {
    char buffer[4096];
    ended.Output.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  if (FILE* f = std::fopen(record.c_str(), "rb")) {
    if (std::fread(&ended.Record, sizeof ended.Record, 1, f) != 1) ended.Record = {};
    std::fclose(f);
  }
  std::remove(output.c_str());
  std::remove(record.c_str());
  return ended;
}

std::string Plugin(const char* Name) {
  return std::string(TRELVIK_WINDOWS_PLUGINS "/") + Name;
}

#ifdef _WIN64
constexpr const char* kClobbered = "clobbered rsi";
#else
constexpr const char* kClobbered = "clobbered esi";
#endif

TEST(PluginHostTest, EachPluginEndsTheHostAsItShould) {
  struct TCase {
    const char* Dll;
    const char* Mode;
    DWORD Exit;
    std::string Output;  // what the output starts with
  };
  const TCase cases[] = {
      {"honest.dll", "call", 0, "kept the convention; sample 138; threads started 0"},
      {"clobber.dll", "call", 0, std::string(kClobbered) + "; sample 138; threads started 0"},
      {"threads.dll", "call", 0, "kept the convention; sample 138; threads started 1"},
      // Its own exit code, though its library was sealed before the process ended.
      {"exits.dll", "call", 3, ""},
      {"honest.dll", "list", 0, "InverseDCT_WinHonest_Pas_1_a"},
      // Its import is refused by the program's check; the loader finds it nowhere either,
      // though it lies beside the plug-in.
      {"foreign.dll", "list", 2, "rejected: not a loadable library: "},
      {"trelvik-foreign.dll", "list", 2, "rejected: has no trelvik_kernel_module"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Dll) + " " + c.Mode);
    const TEnded ended = RunHost(Plugin(c.Dll), c.Mode);
    EXPECT_EQ(ended.Exit, c.Exit);
    EXPECT_EQ(ended.Output.substr(0, c.Output.size()), c.Output) << ended.Output;
    EXPECT_EQ(ended.Record.Signal, 0u);
  }
}

TEST(PluginHostTest, AFaultEndsTheHostWithItsCodeAndItsRecord) {
  // A kernel writing through a null pointer: the plug-in named as the program named it.
  const TEnded crash = RunHost(Plugin("crash.dll"), "call");
  EXPECT_EQ(crash.Exit, DWORD{EXCEPTION_ACCESS_VIOLATION});
  EXPECT_EQ(crash.Record.Signal, DWORD{EXCEPTION_ACCESS_VIOLATION});
  EXPECT_EQ(crash.Record.Address, 0u);
  EXPECT_EQ(crash.Record.StackOverflow, 0u);
  EXPECT_EQ(std::string(crash.Record.Where).rfind("named.dll+0x", 0), 0u) << crash.Record.Where;

  // A write into the plug-in's library once it is sealed.
  const TEnded write = RunHost(Plugin("honest.dll"), "write");
  EXPECT_EQ(write.Exit, DWORD{EXCEPTION_ACCESS_VIOLATION});
  unsigned long long at = 0;
  ASSERT_EQ(std::sscanf(write.Output.c_str(), "writing at %llx", &at), 1) << write.Output;
  EXPECT_EQ(write.Record.Address, at);
  EXPECT_EQ(std::string(write.Record.Where).rfind("trelvik-test-plugin-host.exe+0x", 0), 0u)
      << write.Record.Where;

  const TEnded overflow = RunHost(Plugin("honest.dll"), "overflow");
  EXPECT_EQ(overflow.Exit, DWORD{EXCEPTION_STACK_OVERFLOW});
  EXPECT_EQ(overflow.Record.Signal, DWORD{EXCEPTION_STACK_OVERFLOW});
  EXPECT_EQ(overflow.Record.StackOverflow, 1u);
}

}  // namespace
}  // namespace trelvik::runner
