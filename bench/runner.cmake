# trelvik-runner-bench: kernels in a runner process against kernels in this process.
add_executable(trelvik-runner-bench ${CMAKE_CURRENT_SOURCE_DIR}/RunnerBench.cpp)
target_link_libraries(trelvik-runner-bench PRIVATE trelvik_bench_cli trelvik_runner_client trelvik_registry
  trelvik_benchmark trelvik_idct benchmark::benchmark trelvik_warnings)
add_dependencies(trelvik-runner-bench trelvik-runner)
trelvik_embed_version(trelvik-runner-bench)
