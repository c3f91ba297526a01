# trelvik-stats-bench: the repeated-timing statistics over the built-in kernels on the benchmark
# data file beside it (bin/): two runs, their rankings with ties, resolution and overhead.
add_executable(trelvik-stats-bench ${CMAKE_CURRENT_LIST_DIR}/TimingStatsBench.cpp)
target_link_libraries(trelvik-stats-bench PRIVATE trelvik_bench_cli trelvik_benchmark trelvik_registry
  trelvik_validation trelvik_sysinfo trelvik_warnings)
trelvik_embed_version(trelvik-stats-bench)
