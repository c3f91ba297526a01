#pragma once
// The rows a stored record gives: its uploader's machine, the record itself and one row per
// kernel line for the rankings. A record is its uploader's claim, so every row carries the
// uploader: a machine is known per uploader and a record is stored per (SHA-256, uploader),
// and nothing another uploader sends can land on these rows.

#include <cstdint>
#include <string>

#include "results/ResultsFile.h"
#include "server/Database.h"

namespace trelvik {

struct TUploaderInfo {
  std::string Name;
  bool Trusted = false;
};

// The machine Run names for Uploader (MachineId), and its row unless it is there already.
std::string RecordMachineId(const TRunResult& Run, const std::string& Uploader);
void InsertMachine(TDatabase& Db, const TRunResult& Run, const std::string& Uploader);

// Stores Run as Uploader's, with its machine's row,, received at Received (ISO 8601); false when
// that uploader stored a record of the same canonical form before.
bool InsertRecordRows(TDatabase& Db, const TRunResult& Run, const TUploaderInfo& Uploader,
                      const std::string& Received);

// The machine a record names, for its uploader: the hash of the uploader's name, the CPU
// signature, brand, core count and the hash of the host name, 16 hexadecimal digits. Machine
// ids are public and host names may be too, so another uploader can name the same processor
// and host but never reach this id.
std::string MachineId(const std::string& Uploader, uint32_t Signature, const std::string& Brand,
                      int Cores, const std::string& HostName);

// A kernel as the rankings tell kernels apart: a plug-in by the SHA-256 of its file's bytes and
// its name in the file, a built-in by its name with the program version and build that made it.
std::string KernelKey(const TRunResult& Run, const TKernelResult& K);
// The key as the 16 hexadecimal digits that name a kernel's page.
std::string KernelId(const std::string& Key);

}  // namespace trelvik
