#pragma once
// What the runner takes from its system, one file per platform (RunnerHostLinux.cpp, ...): its
// arguments' handles, the areas and the channel the program gave it, its walls, and the stop of
// a timed run. Runner.cpp, the same everywhere, calls these.

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/Threads.h"
#include "runner/process/Runner.h"
#include "runner/protocol/RunnerProtocol.h"
#include "validation/TestData.h"

namespace trelvik::runner {

struct TArguments {
  bool Help = false;
  bool Version = false;
  bool List = false;
  bool PrintPolicy = false;
  bool RequireConfinement = false;
  std::string Kernel;
  TCommandPriority Priority = TCommandPriority::Normal;
  std::vector<std::string> Plugins;
  bool PluginOnFd = false;  // the one plug-in's bytes are on PluginFd; Plugins names it
  // Windows: the handles the runner was given, in the order of the descriptors 3 to 7, then its
  // stops' events (Stopped, Go), in hexadecimal.
  std::string Handles;
};

// The data sets and the exchange area as a job runner sees them.
struct TAreas {
  std::span<const TTestData> ValidateSets;
  std::span<const TTestData> BenchmarkSets;
  std::span<const TTestData> Inputs;  // the program's own blocks
  std::span<TBlockOutput> Outputs;
  TExchangeHeader* Header = nullptr;
  std::span<TsdSampleBlock> Log;  // the sample log of timing jobs, when the program gave one
};

// What the runner runs without, for the program (empty: every wall is up), and whether a wall
// this system offers could not be raised.
struct TWallsDown {
  std::string Note;
  bool Failed = false;
  void Add(const std::string& Text) { Note += (Note.empty() ? "" : "; ") + Text; }
};

// Takes the handles the program gave (Args.Handles on Windows), before the first is used.
bool TakeHandles(const TArguments& Args, std::string& Error);
// --print-policy: the walls the runner lives behind, as a table.
void PrintWalls(std::FILE* Out);
// The process's own limits, before the areas are mapped: its descriptors, core files, death
// with its parent, no new privileges. False: Error says why it cannot run.
bool PrepareProcess(std::string& Error);
// The areas as mapped, not yet checked: the data read-only, the exchange area and the sample log
// (when given) read-write.
struct TMappedAreas {
  const unsigned char* Data = nullptr;
  size_t DataSize = 0;
  unsigned char* Exchange = nullptr;
  size_t ExchangeSize = 0;
  unsigned char* Log = nullptr;
  size_t LogSize = 0;
};
// Maps them; why they cannot be, or empty.
std::string MapGivenAreas(TMappedAreas& Areas);
// The areas' handles go once they are mapped: no second mapping of them (writable here,
// executable there) can ever be made.
void CloseAreaHandles();
// Every wall, before a plug-in is opened: its constructors run behind them already.
TWallsDown Confine(const TArguments& Args, const TWallSet& Walls);
// A plug-in named by its path is found at the same absolute path inside the runner's walls.
void MakeAbsolute(std::vector<std::string>& Files);
// Loaded: the plug-in's bytes need no handle any more.
void ClosePluginHandle();
// A kernel that calls exit() ends the runner at once with that status, before the exit handlers
// of a sealed plug-in (which write to its memory) could crash.
void EndAtExitBeforeHandlers();

// The control channel: one request in (its size, at most Size; 0 when the program went away),
// one reply out.
long ReadRequest(void* Buffer, size_t Size);
bool WriteReply(const void* Bytes, size_t Size);
// One line of a listing, on the listing channel.
void WriteListingLine(const std::string& Line);
[[noreturn]] void EndRunner(int Code);

// The timed runs' stops: noted once before the first job (the runner's one thread), then each
// stop lasts until the program lets the runner go on.
void NoteStopTarget();
void StopForTheProgram();

}  // namespace trelvik::runner
