// A failed property in a fuzz target: the message goes to stderr and the
// process aborts, which libFuzzer records as a crash with its input.
#ifndef ARLIMAT_FUZZ_FUZZ_CHECK_H_
#define ARLIMAT_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                             \
  do {                                                               \
    if (!(cond)) {                                                   \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, \
                   __LINE__, #cond);                                 \
      std::abort();                                                  \
    }                                                                \
  } while (0)

#endif  // ARLIMAT_FUZZ_FUZZ_CHECK_H_
