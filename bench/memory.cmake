# trelvik-memory-bench: the shared memory trelvik-measure timing lends its runners, with kernels
# that try to keep theirs against honest ones (the test tree's plug-ins).
add_executable(trelvik-memory-bench ${CMAKE_CURRENT_SOURCE_DIR}/MemoryBench.cpp)
target_link_libraries(trelvik-memory-bench PRIVATE trelvik_bench_cli trelvik_warnings)
trelvik_embed_version(trelvik-memory-bench)
