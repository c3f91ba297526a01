# cmake/CheckLayers.cmake over a small tree of its own: each line that breaks a rule is named,
# nothing the rules allow is. Run with -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
set(cases
  # file | include | breaks a rule
  "src/app/Bad.cpp|<unistd.h>|yes"
  "src/app/Types.h|<sys/types.h>|no"
  "src/app/Mapped.cpp|<sys/mman.h>|yes"
  "src/base/ClockPosix.cpp|<unistd.h>|no"
  "src/base/ThreadsLinux.cpp|<pthread.h>|no"
  "src/base/ThreadsWindows.cpp|<windows.h>|no"
  "src/base/Threads.cpp|<windows.h>|yes"
  "src/results/Hash.cpp|<bcrypt.h>|yes"
  "src/runner/process/Runner.cpp|<sys/prctl.h>|no"
  "src/runner/client/Client.cpp|<sys/socket.h>|yes"
  "src/runner/client/ClientLinux.cpp|<sys/socket.h>|no"
  "src/sysinfo/SysInfoPlatformLinux.cpp|<cpuid.h>|no"
  "src/sysinfo/Text.cpp|<cpuid.h>|yes"
  "src/sysinfo/ProcessorInstructionsX86.cpp|<cpuid.h>|no"
  "tools/trelvik-kernel/Tool.cpp|<dlfcn.h>|yes"
  "tools/trelvik-kernel/ToolLinux.cpp|<dlfcn.h>|no"
  "bench/Bench.cpp|<signal.h>|no"
  "src/catalog/Catalog.cpp|<fnmatch.h>|no"
  "src/catalog/Catalog.h|\"runner/client/Plugins.h\"|no"
  "src/catalog/Upward.cpp|\"app/MainForm.h\"|yes"
  "src/validation/Qt.cpp|<QString>|yes")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 path)
  list(GET parts 1 header)
  file(WRITE "${WORK}/${path}" "#include ${header}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the rules:\n${out}${err}")
endif()
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 path)
  list(GET parts 1 header)
  list(GET parts 2 breaks)
  string(FIND "${err}" "${path}: #include ${header}" at)
  if(breaks STREQUAL "yes" AND at EQUAL -1)
    message(FATAL_ERROR "not named: ${path}: #include ${header}\n${err}")
  elseif(breaks STREQUAL "no" AND NOT at EQUAL -1)
    message(FATAL_ERROR "named, though allowed: ${path}: #include ${header}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
