# trelvik-harness-bench: what the timing harness adds to the work it times, and what Validate All
# adds to the kernel and reference calls of its tests. Reads the data files beside it (bin/).
add_executable(trelvik-harness-bench ${CMAKE_CURRENT_LIST_DIR}/HarnessBench.cpp)
target_link_libraries(trelvik-harness-bench PRIVATE trelvik_bench_cli trelvik_app benchmark::benchmark
  trelvik_warnings)
trelvik_embed_version(trelvik-harness-bench)
