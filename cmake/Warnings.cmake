# Warnings every target of ours gets; trelvik_warnings is linked privately.
add_library(trelvik_warnings INTERFACE)
target_compile_options(trelvik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
if(TRELVIK_WERROR)
  target_compile_options(trelvik_warnings INTERFACE -Werror)
endif()

if(TRELVIK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TRELVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Adds a GoogleTest executable to CTest; tests are discovered from the binary.
include(GoogleTest)
function(trelvik_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock trelvik_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(test_properties)
  if(T_LABELS)
    list(APPEND test_properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    # One VAR=VALUE entry (the discovery script does not keep lists intact).
    list(APPEND test_properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_RESOURCE_LOCK)
    # Tests that share one thing (a display they take pictures of) run one at a time.
    list(APPEND test_properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(test_properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${test_properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
