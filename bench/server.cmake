# trelvik-server-bench: concurrent uploaders against the service over loopback, records per
# second and the 99th-percentile latency, and a check that every acknowledged record is stored
# exactly once.
if(TARGET trelvik_server)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRELVIK_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(trelvik-server-bench ${CMAKE_CURRENT_LIST_DIR}/ServerLoadBench.cpp)
  target_link_libraries(trelvik-server-bench PRIVATE trelvik_bench_cli trelvik_server
    PkgConfig::TRELVIK_BENCH_HTTPLIB trelvik_warnings)
  trelvik_embed_version(trelvik-server-bench)
endif()

# trelvik-leaderboard-bench: GET / over a database of 100,000 runs, its answer times and the
# service's peak memory.
if(TARGET trelvik_server)
  add_executable(trelvik-leaderboard-bench ${CMAKE_CURRENT_LIST_DIR}/LeaderboardBench.cpp)
  target_link_libraries(trelvik-leaderboard-bench PRIVATE trelvik_bench_cli trelvik_server
    PkgConfig::TRELVIK_BENCH_HTTPLIB trelvik_warnings)
  trelvik_embed_version(trelvik-leaderboard-bench)
endif()
