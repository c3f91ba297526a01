#pragma once
// The judge's machine: the CPUs it may run on, how busy others keep them, and the private key
// file. A fair time needs CPUs nobody else uses: the judge waits while they are busy.

#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// The CPUs this process may run on (its affinity, as taskset sets it).
std::vector<int> AllowedCpus();

// The busy share of Cpus over Seconds, from /proc/stat, while this judge itself sleeps: the
// load of everything else. Nothing when /proc/stat cannot be read.
std::optional<double> OthersLoad(const std::vector<int>& Cpus, double Seconds);

// --- JudgeMachineLinux.cpp ---
int ThisProcessId();
// Writes Text to a new file only its owner may read; refuses to replace a file.
void WritePrivateFile(const std::string& Path, const std::string& Text);

}  // namespace trelvik
