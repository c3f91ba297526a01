# trelvik-sandbox-bench: what the runner's namespaces and empty root cost to set up.
add_executable(trelvik-sandbox-bench ${CMAKE_CURRENT_SOURCE_DIR}/SandboxBench.cpp
  ${PROJECT_SOURCE_DIR}/src/runner/process/sandbox/NamespacesLinux.cpp)
target_include_directories(trelvik-sandbox-bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(trelvik-sandbox-bench PRIVATE trelvik_bench_cli trelvik_warnings)
trelvik_embed_version(trelvik-sandbox-bench)
