# How every file of ours compiles asio (header-only, so each file makes its
# own copy of asio's inline functions and the linker keeps one of them).
#
# asio enables its coroutines under clang only with the experimental header,
# which libstdc++ does not ship; clang (the fuzz build) has the standard ones.
#
# asio picks how it allocates coroutine frames from the standard library's
# configuration as it stands when asio's first header comes: a file that
# includes asio before any standard header frees with `operator delete`
# what another file allocated with `aligned_alloc`. Fixing the choice for
# every file keeps allocation and release alike whatever the include order.
add_library(vorlane_asio INTERFACE)
target_compile_definitions(vorlane_asio INTERFACE
  ASIO_DISABLE_STD_ALIGNED_ALLOC=1
  $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>
  $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_STD_COROUTINE=1>)

# With the sanitizers g++ 12 inlines a coroutine frame's allocation through
# asio's `aligned_new` (`::operator new`) into the frame's class-level
# `operator delete`, which hands the block back to the same thread cache,
# and then takes the two for a mismatched pair; -Werror would stop the
# sanitized build on that false warning.
if(VORLANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vorlane_asio INTERFACE -Wno-mismatched-new-delete)
endif()
