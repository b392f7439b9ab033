# The libFuzzer route. clang (clang-19 on Debian 12, with libclang-rt-19-dev)
# compiles our libraries against the system's libstdc++ with coverage and
# AddressSanitizer + UndefinedBehaviorSanitizer; only the fuzz executables link
# libFuzzer's driver, so every other program of this build stays a plain
# sanitised program.

# How long `ctest -L fuzz` runs each target when VORLANE_FUZZ_SECONDS is not
# set in the environment: long enough to try the seeds and their near
# neighbours, short enough for every CI run.
set(VORLANE_FUZZ_DEFAULT_SECONDS 15 CACHE STRING "Seconds each fuzz test runs by default")

# Instruments everything defined after the call in this directory and below.
macro(vorlane_fuzz_instrument)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORLANE_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-19)")
  endif()
  # A sanitiser finding must stop the input at once so libFuzzer reports it
  # as a crash; a report that merely continues would pass the test.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endmacro()

set(VORLANE_FUZZ_SOURCE_DIR "${PROJECT_SOURCE_DIR}/fuzz")
set(VORLANE_FUZZ_BINARY_DIR "${PROJECT_BINARY_DIR}/fuzz")
set(VORLANE_FUZZ_RUNNER "${VORLANE_FUZZ_SOURCE_DIR}/run-fuzzer")
# `cmake --build <dir> --target fuzzers` builds every target.
add_custom_target(fuzzers)

# vorlane_add_fuzzer(<name> SOURCES <files...> LIBRARIES <targets...>)
# Builds fuzz/<name>_fuzz in the build folder (the sources define
# LLVMFuzzerTestOneInput), takes its seeds from fuzz/corpus/<name>/ in the
# source tree, and registers the ctest test fuzz_<name> (label "fuzz"), which
# runs the target on a copy of those seeds, so a crash fails the test run.
function(vorlane_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vorlane_add_fuzzer(${name} SOURCES <files...> LIBRARIES <targets...>)")
  endif()
  set(target ${name}_fuzz)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORLANE_FUZZ_BINARY_DIR}")
  add_dependencies(fuzzers ${target})

  set(corpus "${VORLANE_FUZZ_SOURCE_DIR}/corpus/${name}")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in ${corpus}")
  endif()
  add_test(NAME fuzz_${name}
           COMMAND bash "${VORLANE_FUZZ_RUNNER}" "$<TARGET_FILE:${target}>" "${corpus}"
                   "${VORLANE_FUZZ_BINARY_DIR}/runs/${name}" "${VORLANE_FUZZ_DEFAULT_SECONDS}")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
endfunction()
