# trelvik-bench: nanoseconds per block of every kernel, with libjpeg-turbo's IDCTs as peers.
find_package(JPEG REQUIRED)
add_executable(trelvik-bench
  ${CMAKE_CURRENT_LIST_DIR}/KernelBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KernelBenchJpeg.cpp)
target_link_libraries(trelvik-bench PRIVATE trelvik_idct benchmark::benchmark JPEG::JPEG
  trelvik_warnings)
