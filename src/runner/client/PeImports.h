#pragma once
// The dependency rule for a Windows plug-in, read from the DLL's bytes as the program copied
// them: a plug-in may import only the system's DLLs and the C runtime, which every runner has
// loaded. Portable code over untrusted bytes: every offset and size in the file is checked
// before it is followed.

#include <cstdint>
#include <string>
#include <vector>

namespace trelvik {

// IMAGE_FILE_HEADER's Machine values a build can load.
enum class TPeMachine : uint16_t { I386 = 0x014C, Amd64 = 0x8664 };

// The machine of this build's programs (AMD64 for a 64-bit build, i386 for a 32-bit one).
TPeMachine BuildPeMachine();

// Why Bytes cannot be a plug-in for Machine, or empty: "is not a PE file", "is not a DLL",
// "is a DLL for i386, not for AMD64", "has PE headers that cannot be read", "gave an import
// table that cannot be read", "depends on NAME". Imports gets the DLLs it names, the ordinary
// imports and then the delay-loaded ones, in the file's order.
std::string PeImportProblem(const std::string& Bytes, TPeMachine Machine,
                            std::vector<std::string>& Imports);
// The same for this build's machine.
std::string PeImportProblem(const std::string& Bytes, std::vector<std::string>& Imports);

// KERNEL32.dll, msvcrt.dll, ntdll.dll, ucrtbase.dll, api-ms-win-crt-*.dll and
// api-ms-win-core-*.dll, in any case: the DLLs a plug-in may import.
bool IsSystemDll(const std::string& Name);

}  // namespace trelvik
