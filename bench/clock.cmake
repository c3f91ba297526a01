# trelvik-clock-bench: the processor clock measured both ways, interleaved, to show the short
# measurement of an invariant time-stamp counter gives the busy wait's figure within 0.1 %.
add_executable(trelvik-clock-bench ${CMAKE_CURRENT_LIST_DIR}/ClockBench.cpp)
target_link_libraries(trelvik-clock-bench PRIVATE trelvik_bench_cli trelvik_sysinfo trelvik_warnings)
trelvik_embed_version(trelvik-clock-bench)
