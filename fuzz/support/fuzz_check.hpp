#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant a target checks. A broken one aborts, which libFuzzer reports
// as a crash and keeps the input; assert() would vanish in release builds.
#define VORLANE_FUZZ_CHECK(condition)                                                        \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
