# trelvik-loader-bench: the test-data loader's throughput and peak memory on the benchmark
# data file beside it (bin/), with `LC_ALL=C wc -w` and `cat` over the same file as yardsticks,
# and the old serial load, the read and the SHA-256 alone beside it.
add_executable(trelvik-loader-bench ${CMAKE_CURRENT_LIST_DIR}/LoaderBench.cpp)
target_link_libraries(trelvik-loader-bench PRIVATE trelvik_bench_cli trelvik_validation benchmark::benchmark
  trelvik_warnings)
trelvik_embed_version(trelvik-loader-bench)
