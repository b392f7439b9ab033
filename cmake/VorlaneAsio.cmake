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
