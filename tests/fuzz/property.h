#ifndef BRACKENWOLD_TESTS_FUZZ_PROPERTY_H_
#define BRACKENWOLD_TESTS_FUZZ_PROPERTY_H_

#include <cstdio>
#include <cstdlib>

namespace brackenwold::fuzz {

// Stops the fuzzer with the broken property named, so that libFuzzer saves
// the input that broke it.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

}  // namespace brackenwold::fuzz

#endif  // BRACKENWOLD_TESTS_FUZZ_PROPERTY_H_
