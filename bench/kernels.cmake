# trelvik-bench: nanoseconds per block of every kernel, with libjpeg-turbo's IDCTs as peers, on
# the data file beside it (bin/) and on a synthetic image; plug-ins from TRELVIK_KERNEL_PATH,
# loaded into its own process.
find_package(JPEG REQUIRED)
add_executable(trelvik-bench
  ${CMAKE_CURRENT_LIST_DIR}/KernelBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KernelBenchJpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KernelBenchPlugins.cpp)
target_include_directories(trelvik-bench PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(trelvik-bench PRIVATE trelvik_bench_cli trelvik_idct trelvik_benchmark trelvik_validation
  trelvik_catalog benchmark::benchmark JPEG::JPEG ${CMAKE_DL_LIBS} trelvik_warnings)
trelvik_embed_version(trelvik-bench)
