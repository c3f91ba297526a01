# The checked call of the target's ABI: which registers a kernel must keep is the ABI's.
# Sets TRELVIK_CHECKED_CALL_SOURCES; included by the runner's build and by the tests that call
# it in their own process.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_trelvik_checked_call_abi Win64)
elseif(WIN32)
  set(_trelvik_checked_call_abi Win32)
else()
  set(_trelvik_checked_call_abi X86_64)
endif()
set(TRELVIK_CHECKED_CALL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CheckedCall${_trelvik_checked_call_abi}.S
  ${CMAKE_CURRENT_LIST_DIR}/CheckedCall.cpp)
