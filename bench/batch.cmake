# trelvik-batch-bench: the program's /V of one plug-in, a whole process per run, with the
# processor clock known and as on the first run of a boot; programs given side by side.
add_executable(trelvik-batch-bench ${CMAKE_CURRENT_LIST_DIR}/BatchRunBench.cpp)
target_link_libraries(trelvik-batch-bench PRIVATE trelvik_bench_cli trelvik_base benchmark::benchmark
  trelvik_warnings)
target_compile_definitions(trelvik-batch-bench PRIVATE
  TRELVIK_TEMPLATE_PLUGIN="$<TARGET_FILE:template>")
add_dependencies(trelvik-batch-bench trelvik-runner template)
if(TRELVIK_GUI)
  add_dependencies(trelvik-batch-bench trelvik)
endif()
trelvik_embed_version(trelvik-batch-bench)
