# trelvik-judge-bench: jobs per hour with one and two judges on disjoint cores, and the server's
# cost per judged record beside a self-reported upload.
if(TARGET trelvik_server AND TARGET trelvik-judge)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRELVIK_JUDGE_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(trelvik-judge-bench ${CMAKE_CURRENT_LIST_DIR}/JudgeBench.cpp)
  target_link_libraries(trelvik-judge-bench PRIVATE trelvik_bench_cli trelvik_server
    PkgConfig::TRELVIK_JUDGE_BENCH_HTTPLIB trelvik_warnings)
  add_dependencies(trelvik-judge-bench trelvik-judge)
  trelvik_embed_version(trelvik-judge-bench)
endif()
