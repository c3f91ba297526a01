# cpack in a Windows build: trelvik-VERSION-win32.zip or -win64.zip, one folder that holds the
# programs (each finds its runner, its data files and its "kernels" folder beside its own file),
# the data files the Linux build made, the plug-in headers, the example plug-ins as DLLs with
# their sources, and a README for Windows.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TRELVIK_WINDOWS_ARCH win64)
else()
  set(TRELVIK_WINDOWS_ARCH win32)
endif()

foreach(program trelvik trelvikw trelvik-runner trelvik-kernel trelvik-measure trelvik-data)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
if(TRELVIK_DATA_FILES_FROM)
  install(FILES ${TRELVIK_DATA_FILES_FROM}/IDCTValidateData.txt
    ${TRELVIK_DATA_FILES_FROM}/IDCTBenchmarkData.txt DESTINATION .)
endif()
# Plug-ins dropped here are found by every user of this folder.
install(DIRECTORY DESTINATION kernels)
install(FILES ${PROJECT_SOURCE_DIR}/include/trelvik/kernel.h
  ${PROJECT_SOURCE_DIR}/include/trelvik/idct_arith.h DESTINATION include/trelvik)
# The examples lie apart from "kernels", so they load only when named, as on Linux.
foreach(example template simd)
  if(TARGET ${example})
    install(TARGETS ${example} LIBRARY DESTINATION examples)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/kernels/${example}.c DESTINATION examples)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME trelvik)
set(CPACK_PACKAGE_VERSION ${TRELVIK_VERSION_SHORT})
# CPack leaves CPACK_PACKAGE_FILE_NAME set to the source package's name: the tests read this.
set(TRELVIK_WINDOWS_PACKAGE trelvik-${TRELVIK_VERSION_SHORT}-${TRELVIK_WINDOWS_ARCH})
set(CPACK_PACKAGE_FILE_NAME ${TRELVIK_WINDOWS_PACKAGE})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The build keeps its debug information; a user's zip has none (a sixth of the size).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
