#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant must stop the run so libFuzzer keeps the input; abort()
// is caught by its deadly-signal handler like any sanitizer report. The
// message comes first so a crash log says which promise failed.
#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);    \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)
