# What both mingw-w64 toolchain files share; TRELVIK_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${TRELVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_ASM_COMPILER ${TRELVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_RC_COMPILER ${TRELVIK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TRELVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs carry their runtime (libstdc++, libgcc, winpthread) inside, so they start from
# any folder without DLLs beside them; plug-in DLLs link libgcc statically for the same reason.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc")
# Tests and build steps run the programs under Wine, in a prefix of the build's own (made on
# first use), without Wine's messages and without the Mono and Gecko installers it would offer.
find_program(TRELVIK_WINE wine REQUIRED)
find_program(TRELVIK_ENV env REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELVIK_ENV} WINEPREFIX=${CMAKE_BINARY_DIR}/wine
  WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${TRELVIK_WINE})
