/*
 * Passes each libFuzzer input to the XM target, where a fault aborts.
 */
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvano::testing::fuzz_xm(data, size);
  return 0;
}
