# 32-bit Windows with Debian's mingw-w64 (the posix-thread compilers). The i686 compilers emit
# no SSE2 unless told, and the kernels and the timing harness need it.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(TRELVIK_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_ASM_FLAGS_INIT "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
