# The layer rule, checked over every #include "layer/..." line of the tree: a layer includes
# only its own headers and those of the layers it may depend on (docs/layers.md). Run with
#   cmake -DROOT=<source dir> -P cmake/CheckLayers.cmake
# It fails, naming each offending line, on an upward or sideways include, on a Qt header
# outside the shell, and on a header of the operating system's interface outside the platform
# files.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DROOT=<source dir>")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# Folder of the tree -> the layers whose headers it may include (its own always).
set(allowed_base "")
set(allowed_idct "")
set(allowed_sysinfo "base")
set(allowed_results "benchmark;sysinfo;base")
set(allowed_registry "idct;base")
set(allowed_accuracy "idct;base")
set(allowed_validation "idct;base")
set(allowed_benchmark "idct;base")
set(allowed_server "results;benchmark;sysinfo;base")
set(allowed_runner "accuracy;registry;validation;benchmark;idct;base")
set(allowed_catalog "runner;registry;idct;base")
set(allowed_app "catalog;results;runner;accuracy;registry;validation;benchmark;sysinfo;idct;base")
set(allowed_shell "app;catalog;results;runner;accuracy;registry;validation;benchmark;sysinfo;idct;base")
set(allowed_tools "server;catalog;results;runner;accuracy;registry;validation;benchmark;sysinfo;idct;base")
set(allowed_bench "app;server;catalog;results;runner;accuracy;registry;validation;benchmark;sysinfo;idct;base")
set(allowed_fuzz "app;server;catalog;results;runner;accuracy;registry;validation;benchmark;sysinfo;idct;base")
set(layers base idct accuracy sysinfo results registry validation benchmark runner catalog app shell server)

# The operating system's interface: headers that declare its calls (<sys/types.h> declares
# types only and may be used anywhere). In src/ and tools/ only platform files include them:
# files named *Posix.cpp, *Linux.cpp, *Windows.cpp, *Win32.cpp, a processor family's
# instructions (*X86.cpp) or an assembly file of one ABI
# (*X86_64.S, *Win64.S, *Win32.S, *X86.S), and the runner process (src/runner/process/),
# whose every part is confinement and fault handling.
set(os_header_regex
  "<(unistd|fcntl|dlfcn|signal|pthread|poll|sched|spawn|dirent|termios|pwd|grp|netdb|seccomp|ucontext|execinfo|cpuid|link)\\.h>|<(sys|linux|asm)/[A-Za-z0-9_/]+\\.h>|<(windows|winbase|winnt|winternl|winver|bcrypt|tlhelp32|psapi|shlobj|knownfolders|userenv|sddl|aclapi|imagehlp|dbghelp|io|process|direct|intrin)\\.h>")
set(platform_file_regex "(Posix|Linux|Windows|Win32|X86)\\.cpp$|(X86_64|X86|Win64|Win32)\\.S$|^src/runner/process/")

set(violations "")
foreach(area base idct accuracy sysinfo results registry validation benchmark runner catalog app shell server tools bench fuzz)
  if(area IN_LIST layers)
    set(dir "${ROOT}/src/${area}")
    set(own "${area}")
  else()
    set(dir "${ROOT}/${area}")
    set(own "")
  endif()
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp" "${dir}/*.c")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH where "${ROOT}" "${source}")
    set(platform_file FALSE)
    if(where MATCHES "${platform_file_regex}" OR NOT (area IN_LIST layers OR area STREQUAL "tools"))
      set(platform_file TRUE)  # bench/ and fuzz/ measure and attack: they may call the system
    endif()
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target IN_LIST layers AND NOT target STREQUAL own
           AND NOT target IN_LIST allowed_${area})
          list(APPEND violations "${where}: ${line} (${area} may not include ${target}/)")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<Q[A-Za-z]*>" AND NOT area STREQUAL "shell")
        list(APPEND violations "${where}: ${line} (Qt belongs to the shell)")
      elseif(line MATCHES "#[ \t]*include[ \t]*(${os_header_regex})" AND NOT platform_file
             AND NOT line MATCHES "<sys/types\\.h>")
        list(APPEND violations
          "${where}: ${line} (the operating system's interface belongs in platform files)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that break the layer rule (docs/layers.md):\n  ${text}")
endif()
message(STATUS "Layer rule holds")
