# A test that calls GTEST_SKIP exits 0; ctest reports it as skipped rather
# than passed when its output carries GoogleTest's skip marker, so a missing
# tool shows in the summary instead of hiding among the passes.
set(VORLANE_GTEST_SKIPPED "\\[  SKIPPED \\]")

# vorlane_add_tests(<library target> <test sources...>)
# One test binary per library; every test carries the library's name as its
# ctest label so `ctest -L <library>` runs just that library. With
# VORLANE_TESTS off the target still exists, so a library's CMakeLists.txt may
# still set its properties, but it is neither built by default nor registered.
function(vorlane_add_tests target)
  set(test_target ${target}_tests)
  if(NOT VORLANE_TESTS)
    add_executable(${test_target} EXCLUDE_FROM_ALL ${ARGN})
    target_link_libraries(${test_target} PRIVATE ${target} vorlane_testing GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  add_executable(${test_target} ${ARGN})
  target_link_libraries(${test_target} PRIVATE ${target} vorlane_testing GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${test_target}
    PROPERTIES LABELS ${target} SKIP_REGULAR_EXPRESSION ${VORLANE_GTEST_SKIPPED}
    DISCOVERY_TIMEOUT 60)
endfunction()
