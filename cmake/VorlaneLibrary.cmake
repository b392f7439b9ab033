# vorlane_add_tests(<library target> <test sources...>)
# One test binary per library; every test carries the library's name as its
# ctest label so `ctest -L <library>` runs just that library.
function(vorlane_add_tests target)
  set(test_target ${target}_tests)
  add_executable(${test_target} ${ARGN})
  target_link_libraries(${test_target} PRIVATE ${target} vorlane_testing GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${test_target}
    PROPERTIES LABELS ${target}
    DISCOVERY_TIMEOUT 60)
endfunction()
