#pragma once
// The kernel modules' export lists, each in its module's registration order. The modules know
// nothing of the registry; the program's start-up registers these lists in module order:
// reference, (CPU identification), (main window), GMV, PQ, KW.

#include <span>

#include "idct/IDCTTypes.h"

namespace trelvik {

std::span<const TKernelExport> ReferenceKernels();  // "InverseDCT_Ref_Pas_1_a"
std::span<const TKernelExport> GmvKernels();        // GMV 6 .. 12
std::span<const TKernelExport> PqKernels();         // PQ 2
std::span<const TKernelExport> KwKernels();         // KW 1

}  // namespace trelvik
